// The supervision object of one device (CIOParameter) and its diagnostic subscriber: the device's
// state codes, its start and stop, the once-a-second watch, restarts and critical errors.
#include "station/supervisor/supervisor_p.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoparameter.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/components/dllloaders.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"
#include "runtime/records/enumnames.h"
#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <QApplication>
#include "platform/win/threads.h"

using runtime::detail::cp1251;

namespace devicesupervisor {

namespace {
constexpr auto kPageName = cp1251(u8"Устройство");
constexpr auto kUnknown = cp1251(u8"Кто его знает");
constexpr auto kNoInterface = cp1251(u8"Нет интерфейса");
constexpr auto kStandingStill = cp1251(u8"Стоит, а должен работать");
constexpr auto kProbation = cp1251(u8"Прошел испытательный срок.Гашу счетчик восстановлений.");
constexpr auto kNoAfx = cp1251(u8"Запуск невозможен т.к. не проинициализирован AFX");
constexpr auto kQueued = cp1251(u8"Поставил в очередь на запуск");
constexpr auto kCritical = cp1251(u8"Устройство %s \nработает с критическими ошибками и будет выгружено");
constexpr auto kCaptionUlvo = cp1251(u8"УЛВО");
constexpr auto kUnknownNotice = cp1251(u8"неопознаное уведомление");
constexpr auto kInvalidStop = cp1251(u8"Вызов (%p)->ReleaseDevice  this is invalid");

constexpr ulvo::TraceColor kColour0 = ulvo::TraceColor(0);

CDescribeOfIUDevice* asDevice(CDescribe* d)
{
    return d && d->typeDescribe == IDI_EDescribeOfIUDevice ? static_cast<CDescribeOfIUDevice*>(d) : nullptr;
}

bool diagIsNone(const CGID_Par& id) { return (id.AsValue() & 0xFFFFu) == 0xFFFFu; }

CString eventText(const CValueEvent& e)
{
    CString text;
    e.String(text);
    return text;
}
} // namespace

CIOParameter::CIOParameter(CRegistratorFrame* frame, const CGID_IUDevice& gid) : m_pFrame(frame), m_Gid(gid), m_Diag(this)
{
    m_DiagId.AsRef() = 0xFFFFFFFFu;
    if (ulvo::ITracePage* threadPage = frame->m_pThread->m_pPage)
        m_pPage = threadPage->createPage(1000, kPageName.data(), nullptr);
}

CIOParameter::~CIOParameter()
{
    CIOParameter::Release();
    m_Diag.Release();
    if (m_pPage)
        m_pPage->release();
}

// ---- subscription life

int CIOParameter::AfterCreate(void* user)
{
    if (m_pParameter) {
        m_pParameter->SetMode(ParamModeValue | ParamModeProperty);
        m_pParameter->SetReaction(m_pFrame->Window(), kDeviceBase, reinterpret_cast<UINT_PTR>(this));
    }
    return CParameter::AfterCreate(user);
}

int CIOParameter::AfterOpen()
{
    CDescribeOfIUDevice* r = Record();
    for (int i = 0; !r && i < 40; ++i) {
        Trace("AfterOpen() wait describe", rgb(255, 255, 0));
        Sleep(50);
        r = Record();
    }
    CDescribeOfIUDevice copy;
    const bool have = r && Snapshot(copy);
    Trace("AfterOpen()", RecordNameText(have ? &copy : nullptr).GetString(), rgb(0, 255, 0));
    if (have) {
        EditRecord([](CDescribeOfIUDevice& live) { live.restartCounter = 0; }, false); // in memory only
        copy.restartCounter = 0;
        OnChgProperty(&copy);
    }
    return 1;
}

int CIOParameter::BeforeRelease()
{
    if (m_pParameter) {
        m_pParameter->SetMode(0);
        m_pParameter->SetReaction(nullptr, 0, 0);
    }
    CDescribeOfIUDevice copy;
    CDescribeOfIUDevice* r = Snapshot(copy) ? &copy : nullptr;
    Trace("BeforeRelease()", RecordNameText(r).GetString(), kColour0);
    // A device whose record is gone is stopped too: nothing else would ever stop it.
    if (r || (m_Flags & FlagAttached))
        Detach(r);
    return 1;
}

CDescribeOfIUDevice* CIOParameter::Record()
{
    CDescribe* d = nullptr;
    if (!m_pParameter || m_pParameter->GetDescribe(&d) != 0)
        return nullptr;
    return asDevice(d);
}

void CIOParameter::WriteBack()
{
    if (m_pParameter)
        m_pParameter->UpdateDescribe();
}

// The live record is the data server's: other threads read and write it under the record lock,
// so the supervision works on copies and changes single words of the live record under the lock.
bool CIOParameter::Snapshot(CDescribeOfIUDevice& out)
{
    CRecordLockGuard hold;
    CDescribeOfIUDevice* r = Record();
    if (!r)
        return false;
    std::memcpy(static_cast<void*>(&out), r, sizeof out);
    return true;
}

bool CIOParameter::EditRecord(const std::function<void(CDescribeOfIUDevice&)>& edit, bool writeBack)
{
    // The write-back commits under the same lock, which comes before the data server's others.
    CRecordLockGuard hold;
    CDescribeOfIUDevice* r = Record();
    if (!r)
        return false;
    edit(*r);
    if (writeBack)
        WriteBack();
    return true;
}

void CIOParameter::OnChgProperty()
{
    CDescribeOfIUDevice copy;
    if (Snapshot(copy))
        OnChgProperty(&copy);
}

// ---- the record

void CIOParameter::OnChgProperty(CDescribeOfIUDevice* r)
{
    if (!r)
        return;
    const CString name = fieldText(r->name);
    const auto type = static_cast<std::int32_t>(r->type);
    if (name != m_Name || !m_TypeKnown || type != m_Type) {
        m_Name = name;
        m_Type = type;
        m_TypeKnown = true;
        if (m_pPage) {
            CString caption;
            caption.Format("%s:%s", CreateShortNameTypeIUDevice(r->type), m_Name.GetString());
            m_pPage->setName(caption.GetString());
        }
    }
    if (!m_pParameter)
        return;
    if (r->isEnableWork() && r->isEnableExecute) {
        if (m_Flags & FlagAttached)
            CheckAndApply(r);
        else
            Attach(r);
    } else if (m_Flags & FlagAttached) {
        Detach(r);
    }
}

void CIOParameter::Attach(CDescribeOfIUDevice* r)
{
    InitialiseFromRecord(r);
    // A user tool works while it is open, which its record, left on when the user closes its
    // window, does not tell: it is marked when it starts and unmarked when it stops.
    const bool tool = static_cast<std::int32_t>(r->type) == TypeUserTool;
    const bool marked = (r->status & CDescribe::StatusWork) != 0;
    if (r->isEnableWork() && !marked && !tool) {
        r->SetStatusBit(CDescribe::StatusWork, true);
        MarkWorking(true);
    } else if (tool && marked && !m_pOwnerObject) {
        r->SetStatusBit(CDescribe::StatusWork, false);
        MarkWorking(false);
    }
    m_Flags |= FlagAttached;
}

void CIOParameter::Detach(CDescribeOfIUDevice* r)
{
    Stop();
    if (r && (r->status & CDescribe::StatusWork)) {
        r->SetStatusBit(CDescribe::StatusWork, false);
        MarkWorking(false);
    }
    m_Flags &= ~FlagAttached;
    ReleaseRegistration();
}

void CIOParameter::MarkWorking(bool working)
{
    // Written back only when it changed: every write is told to the record's subscribers.
    CRecordLockGuard hold;
    CDescribeOfIUDevice* r = Record();
    if (!r || ((r->status & CDescribe::StatusWork) != 0) == working)
        return;
    r->SetStatusBit(CDescribe::StatusWork, working);
    WriteBack();
}

void CIOParameter::Register()
{
    if (!m_pRegistration && !m_Component.IsEmpty())
        m_pFrame->Register(m_pRegistration, m_Component);
}

void CIOParameter::ReleaseRegistration() { m_pFrame->Unregister(m_pRegistration); }

int CIOParameter::InitialiseFromRecord(CDescribeOfIUDevice* r)
{
    if (m_pOwnerObject)
        return 1;
    m_Type = static_cast<std::int32_t>(r->type);
    m_SleepLimit = static_cast<std::int32_t>(r->borderSleepingForExit);
    m_Queue = static_cast<std::int32_t>(r->dequeExecute);
    m_Level = static_cast<std::int32_t>(r->levelAccess);
    m_AutoRun = static_cast<std::int32_t>(r->isAutoRun);
    m_Component = fieldText(r->nameDevice);
    if (!diagIsNone(r->gidDiagParameter) && !m_Diag.IsBound()) {
        m_DiagId = r->gidDiagParameter;
        m_Diag.Create(m_DiagId, m_pFrame);
    }
    Register();
    ApplyRecordChanges(r);
    // At the station's start a device starts again when it was started when the station stopped.
    // A user tool whose record is turned on while the station runs (its "enable work" in the
    // explorer's device table) is opened: that is what turning it on asks for, also when its
    // window was closed before (which cleared the mark).
    if (m_Type != TypeUserService && (r->startedMark || (m_Type == TypeUserTool && m_pFrame->StationRunning())))
        QueueStart();
    return m_pOwnerObject != nullptr;
}

bool CIOParameter::RecordUnchanged(CDescribeOfIUDevice* r)
{
    return m_Type == static_cast<std::int32_t>(r->type) && m_Queue == static_cast<std::int32_t>(r->dequeExecute) &&
           m_SleepLimit == static_cast<std::int32_t>(r->borderSleepingForExit) &&
           m_Level == static_cast<std::int32_t>(r->levelAccess) && m_AutoRun == static_cast<std::int32_t>(r->isAutoRun) &&
           m_Component == fieldText(r->nameDevice) && m_DiagId == r->gidDiagParameter;
}

void CIOParameter::CheckAndApply(CDescribeOfIUDevice* r)
{
    if (!RecordUnchanged(r))
        ApplyRecordChanges(r);
}

void CIOParameter::ApplyRecordChanges(CDescribeOfIUDevice* r)
{
    m_Queue = static_cast<std::int32_t>(r->dequeExecute);
    m_SleepLimit = static_cast<std::int32_t>(r->borderSleepingForExit);
    m_Level = static_cast<std::int32_t>(r->levelAccess);
    m_AutoRun = static_cast<std::int32_t>(r->isAutoRun);
    m_Type = static_cast<std::int32_t>(r->type);
    if (!(m_DiagId == r->gidDiagParameter)) {
        if (m_Diag.IsBound())
            m_Diag.Release();
        m_DiagId.AsRef() = 0xFFFFFFFFu;
    }
    const CString component = fieldText(r->nameDevice);
    if (component != m_Component) {
        ReleaseRegistration();
        m_Component = component;
        Register();
        r->restartCounter = 0;
        EditRecord([](CDescribeOfIUDevice& live) { live.restartCounter = 0; });
        if (m_pOwnerObject)
            QueueStop();
    }
}

// ---- publication

void CIOParameter::Publish(std::int32_t code)
{
    const std::int32_t oldCode = m_Code;
    const int oldSleep = m_Sleep;
    m_Sleep = (code == StateIdle || (m_Type == TypeUserService && code == StateHidden)) ? oldSleep + 1 : 0;
    m_Code = code;
    m_Refresh = 0;
    CValueEvent e(_Now().m_Ticks, static_cast<std::uint32_t>(code), 1);
    if (m_pParameter && (m_Flags & FlagAttached)) {
        m_pParameter->FireValueEvent(&e);
        if (m_Diag.IsBound())
            m_Diag.m_pParameter->FireValueEvent(&e);
    }
    if (code != oldCode || m_Sleep != oldSleep) {
        CString text = eventText(e);
        if (m_Sleep != 0) {
            CString timer;
            timer.Format(" timer=%d", m_Sleep);
            text += timer;
        }
        Trace("Fire Event", text.GetString(), rgb(128, 128, 128));
    }
}

// ---- notifications of the device

void CIOParameter::OnDeviceNotifyState(LPARAM code)
{
    struct Row {
        const char* word;
        int counter; // 0 clears, 1 adds one, -1 leaves it
        ulvo::TraceColor colour;
    };
    static const Row rows[] = {
        {"", -1, rgb(255, 0, 0)},
        {"execWantClose", 0, rgb(255, 0, 0)},
        {"execStateStarted", 0, rgb(0, 255, 0)},
        {"execStateStandUp", -1, rgb(128, 255, 128)},
        {"execStateSleep", 1, rgb(128, 255, 128)},
        {"execStateOk", 1, rgb(192, 192, 192)},
        {"execStateError", 1, rgb(255, 0, 0)},
        {"execStateCriticalError", 0, rgb(255, 0, 0)},
        {"execStateHide", 1, rgb(255, 0, 0)},
    };
    const bool known = code >= 1 && code <= 8;
    const Row& row = known ? rows[code] : Row{kUnknownNotice.data(), -1, rgb(255, 0, 0)};
    m_Silence = 0;
    CString text;
    text.Format("OnDeviceNotifyState %s ntf=%d=%s", m_Gid.String().GetString(), static_cast<int>(code), row.word);
    Trace(text.GetString(), row.colour);
    if (row.counter == 0)
        m_Notifications = 0;
    else if (row.counter == 1)
        ++m_Notifications;
    switch (code) {
    case 1:
        if (m_Type == TypeUserService)
            Publish(StateHide);
        else
            StopRequest();
        break;
    case 2: OnStarted(); break;
    case 4: Publish(StateIdle); break;
    case 5: Publish(StateWorking); break;
    case 6: OnError(); break;
    case 7: OnCriticalError(); break;
    case 8: Publish(StateHidden); break;
    default: break;
    }
}

void CIOParameter::OnStarted()
{
    m_Sleep = 0;
    auto it = m_pFrame->m_Owners.find(m_Gid.AsValue());
    if (it != m_pFrame->m_Owners.end()) {
        if (IIUDevice* inner = it->second->m_Relay.GetInner())
            inner->Initialize();
        Publish(StateStarting);
        EditRecord([&](CDescribeOfIUDevice& live) {
            live.startedMark = 1;
            if (m_Type == TypeUserTool && (m_Flags & FlagAttached))
                live.SetStatusBit(CDescribe::StatusWork, true);
        });
        Trace("OnStarted", m_Name.GetString(), rgb(255, 255, 128));
    }
    m_pFrame->StartQueueContinue();
}

void CIOParameter::OnError() { Publish(StateError); }

void CIOParameter::StopRequest()
{
    if (m_AutoRun) {
        Publish(StateHide);
        return;
    }
    EditRecord([](CDescribeOfIUDevice& live) { live.startedMark = 0; });
    QueueStop();
}

void CIOParameter::OnCriticalError()
{
    Publish(StateCritical);
    const bool edited = EditRecord([](CDescribeOfIUDevice& live) {
        live.restartCounter = static_cast<std::uint16_t>(live.restartCounter + 1);
        live.startedMark = 0;
    });
    CDescribeOfIUDevice copy;
    if (edited && Snapshot(copy))
        Detach(&copy);
    CString text;
    text.Format(kCritical.data(), m_Name.GetString());
    // The box is never waited for on this thread (it is marked so): it is answered at once.
    ReportUlvoError(text.GetString(), kCaptionUlvo.data(), 7);
}

// ---- the watch

void CIOParameter::Tick()
{
    if (!(m_Flags & FlagAttached))
        return;
    if (m_pOwnerObject) {
        const CString notice = m_pOwnerObject->NotifyText();
        if (notice.Find("bad:") >= 0)
            Publish(StateCritical);
        Trace(notice.GetString(), kColour0);
        if (m_Code != StateSilent) {
            const int before = m_Silence++;
            if (before > 2)
                Publish(StateSilent);
        }
    }
    if (m_AutoRun) {
        if (m_Code == StateStopped) {
            Trace(kStandingStill.data());
            CDescribeOfIUDevice copy;
            if (Snapshot(copy) && copy.restartCounter < copy.restartLimit && solution::GetAppInstance())
                QueueStart();
        }
    } else if ((m_Type == TypeUserTool && m_Code == StateHidden) ||
               (m_SleepLimit != 0 && m_SleepLimit != -1 && m_Sleep >= m_SleepLimit)) {
        StopRequest();
    }
    if (m_pParameter && m_Notifications > 60) {
        m_Notifications = 0;
        CDescribeOfIUDevice copy;
        if (Snapshot(copy) && copy.restartCounter != 0) {
            Trace(kProbation.data());
            EditRecord([](CDescribeOfIUDevice& live) { live.restartCounter = 0; });
        }
    }
    const int before = m_Refresh++;
    if (before > 2)
        Publish(m_Code);
}

// ---- commands

void CIOParameter::OnEvent(const CValueEvent& e)
{
    Trace("OnEvent", eventText(e).GetString(), rgb(0, 0, 255));
    if (e.m_Value == static_cast<std::uint32_t>(CommandStart))
        QueueStart();
    else if (e.m_Value == static_cast<std::uint32_t>(CommandStop))
        StopRequest();
    if (m_Diag.IsBound())
        m_Diag.m_pParameter->FireValueEvent(&e);
}

void CIOParameter::OnVector(CVectorEvent* v)
{
    if (!v)
        return;
    for (unsigned i = 0; i < v->Count(); ++i)
        OnEvent((*v)[i]);
}

void CIOParameter::SendValue(std::int32_t value)
{
    CParameter sender;
    if (!sender.Create(m_Gid, nullptr))
        return;
    CValueEvent e(_Now().m_Ticks, static_cast<std::uint32_t>(value), 1);
    if (sender.m_pParameter)
        sender.m_pParameter->FireValueEvent(&e);
    sender.Release();
}

// ---- queues and the device's life

void CIOParameter::QueueStart()
{
    // Once the shut-down has begun a start request neither starts the device nor keeps a running
    // one from its queued stop.
    if (!m_pFrame->StartsAllowed())
        return;
    if (m_pOwnerObject) {
        if (m_Flags & FlagQueuedStop)
            m_pFrame->LeaveStop(this);
        return;
    }
    // A user tool shows windows: it needs the process's application object (the host's GUI mode).
    if (m_Type == TypeUserTool && !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Trace(kNoAfx.data());
        return;
    }
    if (!(m_Flags & FlagQueuedStart) && !m_pFrame->QueueStart(this))
        return;
    Trace(kQueued.data());
}

void CIOParameter::QueueStop()
{
    if (!m_pOwnerObject) {
        if (m_Flags & FlagQueuedStart)
            m_pFrame->LeaveStart(this);
        return;
    }
    if (!(m_Flags & FlagQueuedStop))
        m_pFrame->QueueStop(this);
}

void CIOParameter::StartFromQueue()
{
    Record();
    Start();
    m_pFrame->LeaveStart(this);
}

int CIOParameter::Start()
{
    if (m_pOwnerObject)
        return 1;
    CDescribeOfIUDevice copy;
    if (!Snapshot(copy))
        return 0;
    CSupervisedDevice* owner = CSupervisedDevice::FindOrCreate(m_pFrame, copy, true);
    if (!owner)
        return 0;
    const int opened = owner->CreateAndOpen();
    // The link made by the opening holds the owner object; the reference of the lookup above is
    // given back in both cases (on failure it was the last one).
    owner->ReleaseDirect();
    if (opened && m_pOwnerObject) {
        m_Notifications = 0;
        m_pFrame->LeaveStart(this);
        return 1;
    }
    return 0;
}

void CIOParameter::Stop()
{
    if (!m_pOwnerObject)
        return;
    if (m_pFrame->FindSupervision(m_Gid) != this) {
        CString text;
        text.Format(kInvalidStop.data(), static_cast<void*>(this));
        traceCommon(text.GetString(), rgb(255, 128, 128));
        return;
    }
    CSupervisedDevice* owner = m_pOwnerObject;
    m_pOwnerObject = nullptr;
    owner->Release();
    Publish(StateStopped);
    if (m_Type == TypeUserTool)
        MarkWorking(false);
    m_pFrame->LeaveStop(this);
}

// ---- texts and traces

CString CIOParameter::NameText()
{
    CDescribeOfIUDevice copy;
    return (m_Flags & FlagAttached) && Snapshot(copy) ? fieldText(copy.name) : CString(kNoInterface.data());
}

CString CIOParameter::RecordNameText(CDescribeOfIUDevice* r) { return r ? fieldText(r->name) : CString(kUnknown.data()); }

void CIOParameter::Trace(const char* text) { Trace(text, kColour0); }

void CIOParameter::Trace(const char* text, ulvo::TraceColor color)
{
    if (m_pPage)
        m_pPage->trace(text, color);
    else
        traceThread(text, color);
}

void CIOParameter::Trace(const char* text, const char* text2, ulvo::TraceColor color)
{
    if (m_pPage)
        m_pPage->trace(text, text2, color);
    else
        ulvo::Tracer::traceThreadPage(text, text2, color);
}

// ---- the diagnostic subscriber

int CNotifyStateIUDevice::AfterCreate(void* user)
{
    if (m_pParameter) {
        m_pParameter->SetMode(ParamModeValue);
        m_pParameter->SetReaction(m_pOwner->m_pFrame->Window(), kDiagBase, reinterpret_cast<UINT_PTR>(m_pOwner));
    }
    return CParameter::AfterCreate(user);
}

int CNotifyStateIUDevice::AfterOpen()
{
    // The parameter's record is written in place: under the record lock, with its write-back.
    CRecordLockGuard hold;
    CDescribe* d = nullptr;
    if (!m_pParameter || m_pParameter->GetDescribe(&d) != 0 || !d || d->typeDescribe != IDI_EDescribeOfParameter)
        return 1;
    auto* p = static_cast<CDescribeOfParameter*>(d);
    if (p->type != CDescribeOfParameter::TypeDiscrete || p->propertyLogic.count == 20)
        return 1;
    for (int i = 0; i < 20; ++i) {
        auto& item = p->propertyLogic.items[i];
        std::memset(item.caption, 0, sizeof item.caption);
        std::strncpy(item.caption, CreateNameStateIUDevice(static_cast<EStateIUDevice>(i)), 9);
        const std::uint8_t code = (i >= 1 && i <= 7) || i == 10 ? 7 : i == 11 ? 5 : 1;
        item.state = static_cast<std::uint8_t>((item.state & 0xE0) | code);
    }
    p->propertyLogic.count = 20;
    m_pParameter->UpdateDescribe();
    return 1;
}

int CNotifyStateIUDevice::BeforeRelease()
{
    if (m_pParameter)
        m_pParameter->SetReaction(nullptr, 0, 0);
    return 1;
}

} // namespace devicesupervisor
