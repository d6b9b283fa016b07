// OutflowEventFeeder, the outflow event controller: every change of the state code of a parameter
// that names an outflow parameter becomes an event of that outflow parameter (value = the changed
// parameter's identifier, time and state of the change), fired into it in vectors of at most 50,
// at least once a second and when the outflow parameter closes.
//
// Objects (device thread only, from its private heap):
//   CMainFrame     the filtered parameter list, the outflow objects (map by identifier, owned),
//                  the set of attached parameters;
//   COutflowEvent  one per outflow parameter: its own subscription, the attached CPar (not owned),
//                  the buffer of 50 events;
//   CPar           one per attached parameter, owned by its list item; follows its state changes.
// Messages: 1441 list batch (base 1428 + 13), 1461 parameter batch (base 1448 + 13), timer 2002.
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/listfilter.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoparameter.h"
#include "history/threaddevice/threaddevice.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/listclients.h"
#include "runtime/aids/notices.h"
#include "runtime/aids/parameter.h"
#include "runtime/aids/threadheap.h"
#include "runtime/components/dllloaders.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace outflowevents {

namespace {

using runtime::detail::cp1251;

constexpr const char* kComponent = "OutflowEventFeeder";
constexpr UINT kListBase = 1428;
constexpr UINT kParBase = 1448;
constexpr UINT kBatch = 13;
constexpr UINT_PTR ID_TIMER_FIRE = 2002;
constexpr unsigned kBuffer = 50;
constexpr auto kException = cp1251(u8" Исключение");

const ulvo::TraceColor kRed = ulvo::TraceColor(RGB(255, 0, 0));
const ulvo::TraceColor kColor0 = ulvo::TraceColor(0);

using threaddevice::bindWord;
using threaddevice::boundObject;
using threaddevice::unbindWord;

bool hasOutflow(const CDescribeOfParameter& r) { return (r.gidOutflow.AsValue() & 0xFFFF) != 0xFFFF; }

} // namespace

class CMainFrame;
class COutflowEvent;

// The common base of what a list item binds: an outflow object or an attached parameter.
class CParBase : public CParameter, public OnThreadHeap {
public:
    virtual bool IsOutflow() const { return false; }
    virtual void SetDescribe(CDescribeOfParameter*) {}
    virtual void VerifyDescribe(CDescribeOfParameter*) {}
};

class CPar : public CParBase {
public:
    CPar(CDescribeOfParameter* record, CMainFrame* frame);
    ~CPar() override;
    int AfterCreate(void* user) override;
    int BeforeRelease() override;
    void OnEvent(CValueEvent e);
    void VerifyDescribe(CDescribeOfParameter* record) override;
    void Trace(const char* text);

    CDescribeOfParameter m_Record;
    CMainFrame* m_pFrame;
    COutflowEvent* m_pOutflow = nullptr;
    unsigned m_LastState = 0;
};

class COutflowEvent : public CParBase {
public:
    COutflowEvent(std::uint32_t id, CMainFrame* frame);
    ~COutflowEvent() override;
    bool IsOutflow() const override { return true; }
    void SetDescribe(CDescribeOfParameter* record) override;
    void OnOpen();
    void OnClose();
    int AfterCreate(void* user) override;
    int BeforeRelease() override;
    void RegisterPar(CPar* p);
    void UnregisterPar(CPar* p, bool release);
    void PutEvent(const CValueEvent& e);
    void Fire();
    void OnTimer();
    void Trace(const char* name, const char* text);
    bool IsOpen() const { return m_bOpen; }

    std::uint32_t m_Id;
    CDescribeOfParameter m_Record{};
    bool m_bOpen = false;
    ulvo::ITracePage* m_pPage = nullptr;
    CMainFrame* m_pFrame;
    std::set<CPar*> m_Pars;
    std::string m_Name;
    CVectorEvent* m_pBuffer = nullptr;
};

class CFilter final : public IFilterUser {
public:
    ULONG AddRef() override { return ++m_Count; }
    ULONG Release() override
    {
        const ULONG n = --m_Count;
        if (n == 0)
            delete this;
        return n;
    }
    int IsPassAll() override { return 0; }
    int IsAccept(CDescribe* record) override
    {
        if (!record || record->typeDescribe != EInterface(117) || !record->isEnableWork())
            return 0;
        const auto* p = static_cast<CDescribeOfParameter*>(record);
        const std::uint16_t station = p->gid.GetIdRegistrator();
        if (station != 0 && station != std::uint16_t(CGID_UserUlvo::CurUserUlvo))
            return 0;
        return p->type == CDescribeOfParameter::TypeOutflow || hasOutflow(*p) ? 1 : 0;
    }

private:
    std::atomic<ULONG> m_Count{1};
};

// The list's records live in the data server's store, which changes them in place under its lock:
// each is copied under the record lock and acted on from the copy.
class CListParRecord : public CListItemsEx_Base::CRecordBase {
public:
    int Create(void* owner) override
    {
        CDescribeOfParameter record;
        return Snapshot(record) ? CreateFrom(owner, record) : 0;
    }
    int Release(void* owner) override;
    void OnAdded(void* owner) override
    {
        CDescribeOfParameter record;
        if (Snapshot(record) && record.isEnableWork())
            CreateFrom(owner, record);
        else
            Release(owner);
    }
    void OnDeleted(void* owner) override { Release(owner); }
    void OnChanged(void* owner) override
    {
        CDescribeOfParameter record;
        if (!Snapshot(record))
            return;
        const int done = record.isEnableWork() ? CreateFrom(owner, record) : Release(owner);
        if (!done)
            if (auto* bound = static_cast<CParBase*>(boundObject(m_Data))) {
                if (bound->IsOutflow())
                    bound->SetDescribe(&record);
                else
                    bound->VerifyDescribe(&record);
            }
    }

private:
    bool Snapshot(CDescribeOfParameter& out) const
    {
        CRecordLockGuard hold;
        if (!m_pDescribe)
            return false;
        std::memcpy(static_cast<void*>(&out), m_pDescribe, sizeof out);
        return true;
    }
    int CreateFrom(void* owner, CDescribeOfParameter& record);
};

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame> {
public:
    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        result = 0;
        if (message == WM_DESTROY) {
            OnDestroy();
            return FALSE;
        }
        if (message == WM_DEVICE_INITIALIZED) {
            OnInitialized();
            return FALSE;
        }
        if (message == WM_TIMER) {
            if (wParam != ID_TIMER_FIRE)
                return FALSE;
            for (auto& [id, outflow] : m_Outflows)
                outflow->OnTimer();
            return TRUE;
        }
        if (message == kListBase + kBatch) {
            OnListParameter(lParam);
            return TRUE;
        }
        if (message == kParBase + kBatch) {
            OnStreamParameter(lParam);
            return TRUE;
        }
        return FALSE;
    }
    void OnDeviceTimer() override
    {
        if (CThreadDeviceBase* device = Device())
            device->NtfOwner_Executing();
    }

    COutflowEvent* GetOutflowEvent(std::uint32_t id, CDescribeOfParameter* record)
    {
        COutflowEvent*& o = m_Outflows[id];
        if (!o)
            o = new COutflowEvent(id, this);
        if (record)
            o->SetDescribe(record);
        return o;
    }
    void AddPar(CPar* p)
    {
        m_Pars.insert(p);
        GetOutflowEvent(p->m_Record.gidOutflow.AsValue(), nullptr)->RegisterPar(p);
    }
    void RemovePar(CPar* p)
    {
        m_Pars.erase(p);
        if (p->m_pOutflow)
            p->m_pOutflow->UnregisterPar(p, true);
    }
    bool Verify(void* p) const { return m_Pars.count(static_cast<CPar*>(p)) != 0; }
    HWND Window() const { return m_hWnd.load(); }

private:
    void OnInitialized()
    {
        auto* filter = new CFilter;
        m_List.m_Options = 0x6000;
        m_List.Create(CGID_List::GetGID_ListOfParameter(), Window(), kListBase, filter);
        filter->Release();
        m_List.SetRecord(new CListParRecord);
        m_bList = true;
        SetTimer(ID_TIMER_FIRE, 1000);
        m_bInitialized = true;
    }

    static void Utilise(deque_univerevent* queue, bool lists)
    {
        if (!lists)
            for (const deque_univerevent::Item& item : *queue)
                deviceaids::FreeParameterPayload(item.kind, item.payload);
        deque_univerevent::Release(queue);
    }

    void OnListParameter(LPARAM lParam)
    {
        auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
        if (!queue || !queue->Detach())
            return;
        CListItemsEx_Base::CRecordBase* record = m_bList ? m_List.GetRecord() : nullptr;
        if (!record) {
            Utilise(queue, true);
            return;
        }
        for (const deque_univerevent::Item& item : *queue) {
            try {
                record->m_pList = m_List.m_pList;
                if (!record->ReadItem(static_cast<std::uint32_t>(item.payload)))
                    continue;
                if (item.word != reinterpret_cast<UINT_PTR>(&m_List))
                    ulvo::Tracer::traceCommonPage("ListPar && (pListPar==&m_ListPar)", kRed);
                switch (item.kind) {
                case 14:
                    record->OnChanged(this);
                    break;
                case 15:
                case 16:
                    record->OnDeleted(this);
                    m_List.m_pList->RemoveEmptyItem(static_cast<int>(item.payload));
                    break;
                case 13:
                case 17:
                    record->OnAdded(this);
                    break;
                default:
                    break;
                }
            } catch (...) {
                ReportUlvoError(kComponent, (std::string("OnListParameter") + kException.data()).c_str(), 3);
            }
        }
        deque_univerevent::Release(queue);
    }

    void OnStreamParameter(LPARAM lParam)
    {
        auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
        if (!queue || !queue->Detach())
            return;
        if (!m_bList) {
            Utilise(queue, false);
            return;
        }
        for (const deque_univerevent::Item& item : *queue) {
            try {
                if (item.kind == ParamState && item.payload) {
                    if (Verify(reinterpret_cast<void*>(item.word)))
                        reinterpret_cast<CPar*>(item.word)->OnEvent(*reinterpret_cast<CValueEvent*>(item.payload));
                    else if (!IsOwnOutflow(item.word))
                        ulvo::Tracer::traceCommonPage("!pPar || (!Verify(pPar))", kRed);
                }
            } catch (...) {
                ReportUlvoError(kComponent, (std::string("OnStreamParameter") + kException.data()).c_str(), 3);
            }
            deviceaids::FreeParameterPayload(item.kind, item.payload);
        }
        deque_univerevent::Release(queue);
    }

    bool IsOwnOutflow(UINT_PTR word) const
    {
        for (const auto& [id, o] : m_Outflows)
            if (reinterpret_cast<UINT_PTR>(o) == word)
                return true;
        return false;
    }

    void OnDestroy()
    {
        KillTimer(ID_TIMER_FIRE);
        m_List.Release();
        m_bList = false;
        for (auto& [id, o] : m_Outflows)
            delete o;
        m_Outflows.clear();
        // Batches already posted to this window are taken back while their senders still exist.
        MSG msg;
        while (PeekMessageA(&msg, Window(), kListBase + kBatch, kListBase + kBatch, PM_REMOVE))
            OnListParameter(msg.lParam);
        while (PeekMessageA(&msg, Window(), kParBase + kBatch, kParBase + kBatch, PM_REMOVE))
            OnStreamParameter(msg.lParam);
        deviceaids::DrainParameterNotices(Window(), kParBase);
    }

    CListItemsEx_Base m_List{8192};
    bool m_bList = false;
    std::map<std::uint32_t, COutflowEvent*> m_Outflows;
    std::set<CPar*> m_Pars;
};

// ---- CPar

CPar::CPar(CDescribeOfParameter* record, CMainFrame* frame) : m_pFrame(frame)
{
    std::memcpy(static_cast<void*>(&m_Record), record, sizeof m_Record);
    m_pFrame->AddPar(this);
    Trace("CPar");
}

CPar::~CPar()
{
    Trace("~CPar");
    m_pFrame->RemovePar(this);
    Release();
}

void CPar::Trace(const char* text)
{
    if (m_pOutflow)
        m_pOutflow->Trace(m_Record.GetName(), text);
    else
        ulvo::Tracer::traceThreadPage(m_Record.GetName(), text, kColor0);
}

int CPar::AfterCreate(void* user)
{
    if (m_pParameter) {
        m_pParameter->SetMode(ParamModeQueued | ParamModeState);
        m_pParameter->SetReaction(m_pFrame->Window(), kParBase, reinterpret_cast<UINT_PTR>(this));
    }
    return CParameter::AfterCreate(user);
}

int CPar::BeforeRelease()
{
    Trace("ReleaseParameter");
    return CParameter::BeforeRelease();
}

void CPar::OnEvent(CValueEvent e)
{
    if (!m_pParameter)
        return;
    const unsigned s = e.m_State.Code();
    const unsigned last = m_LastState;
    if (s != 0)
        m_LastState = s;
    if (m_LastState == last || (last == 0 && m_LastState == 1))
        return;
    e.m_Value = m_Record.gid.AsValue();
    if (m_pOutflow)
        m_pOutflow->PutEvent(e);
}

void CPar::VerifyDescribe(CDescribeOfParameter* record)
{
    if (!record || record->gid.AsValue() != m_Record.gid.AsValue())
        return;
    Trace("VerifyDescribe");
    std::memcpy(static_cast<void*>(&m_Record), record, sizeof m_Record);
    const std::uint32_t outflow = record->gidOutflow.AsValue();
    if (!m_pOutflow || outflow != m_pOutflow->m_Id)
        m_pFrame->GetOutflowEvent(outflow, nullptr)->RegisterPar(this);
}

// ---- COutflowEvent

COutflowEvent::COutflowEvent(std::uint32_t id, CMainFrame* frame) : m_Id(id), m_pFrame(frame)
{
    char name[48];
    std::snprintf(name, sizeof name, "OutflowEvent #%d", int(id));
    m_Name = name;
    if (CThreadDeviceBase* device = CThreadDeviceBase::GetThreadDevice())
        if (ulvo::ITracePage* page = device->GetTracePage())
            m_pPage = page->createPage(50, name, nullptr);
    m_pBuffer = CVectorEvent::Create(kBuffer, "OutflowEvent");
}

COutflowEvent::~COutflowEvent()
{
    SetDescribe(nullptr);
    for (CPar* p : std::vector<CPar*>(m_Pars.begin(), m_Pars.end()))
        p->m_pOutflow = nullptr;
    if (m_pPage)
        m_pPage->release();
    if (m_pBuffer)
        CVectorEvent::Release(&m_pBuffer, "OutflowEvent");
}

void COutflowEvent::Trace(const char* name, const char* text)
{
    if (m_pPage)
        m_pPage->trace(name, text, kColor0);
    else
        ulvo::Tracer::traceThreadPage(name, text, kColor0);
}

void COutflowEvent::SetDescribe(CDescribeOfParameter* record)
{
    if (!record) {
        if (m_bOpen)
            OnClose();
        return;
    }
    if (!m_bOpen) {
        std::memcpy(static_cast<void*>(&m_Record), record, sizeof m_Record);
        OnOpen();
        return;
    }
    std::memcpy(static_cast<void*>(&m_Record), record, sizeof m_Record);
    if (m_Name != record->GetName()) {
        m_Name = record->GetName();
        if (m_pPage)
            m_pPage->setName(m_Name.c_str());
    }
}

void COutflowEvent::OnOpen()
{
    if (!CParameter::Create(m_Record.gid, m_pFrame) || !m_pParameter)
        return;
    m_bOpen = true;
    for (CPar* p : std::vector<CPar*>(m_Pars.begin(), m_Pars.end()))
        if (!p->m_pParameter)
            p->CParameter::Create(p->m_Record.gid, m_pFrame);
    Trace(m_Name.c_str(), "OnOpen");
}

void COutflowEvent::OnClose()
{
    Release(); // BeforeRelease fires the buffer first
    m_bOpen = false;
    for (CPar* p : std::vector<CPar*>(m_Pars.begin(), m_Pars.end()))
        p->Release();
    Trace(m_Name.c_str(), "OnClose");
}

int COutflowEvent::AfterCreate(void* user)
{
    if (m_pParameter) {
        m_pParameter->SetMode(ParamModeQueued | ParamModeValue);
        m_pParameter->SetReaction(m_pFrame->Window(), kParBase, reinterpret_cast<UINT_PTR>(this));
    }
    return CParameter::AfterCreate(user);
}

int COutflowEvent::BeforeRelease()
{
    Fire();
    return CParameter::BeforeRelease();
}

void COutflowEvent::RegisterPar(CPar* p)
{
    if (p->m_pOutflow && p->m_pOutflow != this)
        p->m_pOutflow->UnregisterPar(p, !m_bOpen);
    m_Pars.insert(p);
    p->m_pOutflow = this;
    if (m_bOpen) {
        if (!p->m_pParameter)
            p->CParameter::Create(p->m_Record.gid, m_pFrame);
    } else {
        Trace(p->m_Record.GetName(), "RegisterPar");
    }
}

void COutflowEvent::UnregisterPar(CPar* p, bool release)
{
    if (p->m_pOutflow != this)
        return;
    m_Pars.erase(p);
    if (release)
        p->Release();
    p->m_pOutflow = nullptr;
    Trace(p->m_Record.GetName(), "UnregisterPar");
}

void COutflowEvent::PutEvent(const CValueEvent& e)
{
    if (!m_bOpen || !m_pBuffer)
        return;
    if (!m_pBuffer->Insert(e)) {
        // An event the buffer refuses (older than what it holds) goes out on its own rather
        // than being lost: what is held first, then this one.
        Fire();
        if (!m_pBuffer->Insert(e))
            return;
    }
    if (!m_pBuffer->CanAdd())
        Fire();
}

void COutflowEvent::Fire()
{
    if (!m_bOpen || !m_pBuffer || m_pBuffer->IsEmpty() || !m_pParameter)
        return;
    m_pParameter->FireEvent(m_pBuffer);
    m_pBuffer->RefCount() = 0;
}

void COutflowEvent::OnTimer()
{
    if (m_bOpen)
        Fire();
}

// ---- list records

int CListParRecord::CreateFrom(void* owner, CDescribeOfParameter& record)
{
    auto* frame = static_cast<CMainFrame*>(owner);
    if (boundObject(m_Data))
        return 0;
    CParBase* bound = nullptr;
    if (record.type == CDescribeOfParameter::TypeOutflow)
        bound = frame->GetOutflowEvent(record.gid.AsValue(), &record);
    else
        bound = new CPar(&record, frame);
    m_Data = bindWord(bound);
    WriteItem();
    return 1;
}

int CListParRecord::Release(void*)
{
    auto* bound = static_cast<CParBase*>(boundObject(m_Data));
    if (!bound)
        return 0;
    if (bound->IsOutflow())
        bound->SetDescribe(nullptr);
    else
        delete static_cast<CPar*>(bound);
    unbindWord(m_Data);
    m_Data = 0;
    WriteItem();
    return 1;
}

namespace {
class CDevice : public CThreadDeviceT<CDevice, CServerAdaptor<CServerDataUlvo>, CMainFrame, 7000> {
public:
    using CThreadDeviceT::CThreadDeviceT;
};
} // namespace

} // namespace outflowevents

using outflowevents::CDevice;
ULVO_THREAD_DEVICE_ENTRY(CDevice, "OutflowEventFeeder")
