// The owner objects of the supervised device components, the registrations of component names,
// the lookup of running devices by interface (the runtime's external device creator) and the
// closing of the user tools.
#include "station/supervisor/supervisor_p.h"

#include "dataserver/store/ulvolistofitems.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/report.h"
#include "runtime/threadslots.h"
#include "tracing/tracer.h"
#include "runtime/cp1251literal.h"

#include <chrono>
#include <vector>

using runtime::detail::cp1251;

namespace devicesupervisor {

namespace {
// Ties each supervised device to a reference-counted owner object whose relay receives the
// component's reports. A call on a device's thread goes from the relay to the frame, which posts
// plain reports and sends wishes and lookups to its window. The handlers further down then find
// the owner by device id in m_Owners and act on it. Lookups can also create components on demand,
// and each answer carries one owner reference that the receiver must give back. The last part
// pumps messages in a nested loop while the user tools close.
constexpr auto kNoSlot = cp1251(u8"Устройство %s слот[idx_tls_ThreadPtr]==null");
constexpr auto kCloseToolsIteration = cp1251(u8"WaitCloseTools на итерации ");
constexpr auto kCloseToolsIn = cp1251(u8" за ");
constexpr auto kCloseToolsFault = cp1251(u8"Искл.сит.");
} // namespace

// ---- the owner object

CSupervisedDevice::CSupervisedDevice(CRegistratorFrame* frame, const CDescribeOfIUDevice& record)
    : m_Component(fieldText(record.nameDevice)), m_Relay(this), m_pFrame(frame), m_Gid(record.gid)
{
    m_Relay.Describe() = record;
    // Both calls use members set by the initialiser list: the registration takes the component
    // name, the owner map takes the id. The object starts with 0 references, so FindOrCreate must
    // add one before anybody can release it.
    frame->Register(m_pRegistration, m_Component);
    frame->OwnerAdd(this);
}

// Undoes the constructor in reverse. The component goes first, while its relay, its map entry and
// the registration of its name still exist; the name is given up last.
CSupervisedDevice::~CSupervisedDevice()
{
    ReleaseInner();
    m_pFrame->OwnerRemove(this);
    m_pFrame->Unregister(m_pRegistration);
}

CSupervisedDevice* CSupervisedDevice::FindOrCreate(CRegistratorFrame* frame, const CDescribeOfIUDevice& record, bool create)
{
    CSupervisedDevice* owner = nullptr;
    auto it = frame->m_Owners.find(record.gid.AsValue());
    if (it != frame->m_Owners.end())
        owner = it->second;
    else if (create)
        owner = new CSupervisedDevice(frame, record);
    // This reference belongs to the caller, for a found owner as well as a new one. Without it a
    // new owner would stay at 0 references and the first ReleaseDirect would take it to -1 and not
    // delete it.
    if (owner)
        owner->AddRef();
    return owner;
}

// Answers the base interface with this object and one added reference, and passes interfaces it
// does not know to the component. Without a component it answers 0 and leaves *out as it was.
int CSupervisedDevice::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    switch (iid.number) {
    case IID_IUlvoUnknownNumber:
        *out = this;
        break;
    // The owner and outer-creator parts are the relay's, which counts nothing: it lives as long
    // as this object, which the caller holds already.
    case IID_IOwnerIUDeviceNumber:
        *out = static_cast<IOwnerIUDevice*>(&m_Relay);
        return 1;
    case IID_IOutterCreatorNumber:
        *out = static_cast<IOutterCreator*>(&m_Relay);
        return 1;
    default:
        if (IIUDevice* inner = m_Relay.GetInner())
            return inner->QueryInterface(iid, out);
        return 0;
    }
    AddRef();
    return 1;
}

// The result says whether the release was posted, not how many references remain. AddRef, by
// contrast, changes the atomic count directly on the calling thread.
int CSupervisedDevice::Release()
{
    // Holders call this on any thread: the reference is dropped on the supervisor's thread.
    HWND hwnd = m_pFrame->Window();
    if (hwnd && IsWindow(hwnd) &&
        PostMessageA(hwnd, kOwnerRelease, static_cast<WPARAM>(m_Gid.AsValue()), reinterpret_cast<LPARAM>(this)))
        return 1;
    return 0;
}

// Must run on the supervisor's thread: the destructor changes the frame's maps without a lock, and
// the memory goes back to that thread's private heap.
void CSupervisedDevice::ReleaseDirect()
{
    if (--m_Refs == 0)
        delete this;
}

int CSupervisedDevice::CreateComponent()
{
    m_Opened = 0;
    EStateCLSID state = StateCLSID_NotRegistered;
    if (!m_Relay.CreateInner(m_Component.GetString(), &state)) {
        // The reason for the failure becomes the device's published value, if a supervision object
        // exists for this id.
        m_pFrame->OwnerPublish(this, static_cast<std::int32_t>(state));
        return 0;
    }
    return 1;
}

int CSupervisedDevice::CreateAndOpen()
{
    bool created = false;
    if (!m_Relay.GetInner()) {
        if (!CreateComponent())
            return 0;
        created = true;
    }
    Open();
    // Only a component made by this call is dropped again when it does not open. One that existed
    // before is kept, since others may be using it.
    if (!m_Opened && created)
        ReleaseInner();
    return m_Opened;
}

// Can be repeated: once m_Opened is set, ContinueOpenDevice is not called again and the stored
// result is returned. Without a component the result is 0.
int CSupervisedDevice::Open()
{
    IIUDevice* inner = m_Relay.GetInner();
    if (inner && !m_Opened) {
        m_Opened = inner->ContinueOpenDevice();
        if (m_Opened) {
            CIOParameter* object = m_pFrame->FindSupervision(m_Gid);
            // The first successful opening links the supervision object to this owner. The stored
            // pointer holds a reference of its own, so the owner outlives the caller that opened
            // it; a link that is already there is left alone.
            if (object && !object->m_pOwnerObject) {
                object->m_pOwnerObject = this;
                AddRef();
            }
        }
    }
    return m_Opened;
}

// Does not call the component: it publishes CommandStart for the device. The result is 1 for an
// opened component even when no supervision object was found to publish to.
int CSupervisedDevice::Activate()
{
    if (!m_Relay.GetInner())
        return 0;
    if (!m_Opened)
        return 0;
    if (CIOParameter* object = m_pFrame->FindSupervision(m_Gid))
        object->Publish(CommandStart);
    return 1;
}

bool CSupervisedDevice::QueryForLookup(const ULVOIID& iid, IUlvoUnknown** out)
{
    bool created = false;
    if (!m_Relay.GetInner()) {
        if (!CreateComponent())
            return false;
        created = true;
    }
    IUlvoUnknown* probe = nullptr;
    // The component is queried only to learn whether it serves the interface, so the probe's
    // reference is returned at once. The answer is this owner, and a later query on it is
    // forwarded to the component.
    if (m_Relay.GetInner()->QueryInterface(iid, &probe) && probe) {
        probe->Release();
        *out = this;
        AddRef();
        return true;
    }
    // A component created just for this question does not stay when it lacks the interface.
    if (created)
        ReleaseInner();
    return false;
}

void CSupervisedDevice::ReleaseInner()
{
    m_Relay.ReleaseInnerDevice();
    // Cleared with the component, so that Open calls ContinueOpenDevice on the next one instead of
    // returning the old result.
    m_Opened = 0;
}

void CSupervisedDevice::OnOpenedReport()
{
    m_OpeningThread = GetCurrentThreadId();
    m_pFrame->OwnerNotify(this, 2);
    // Thread slots belong to the calling thread, so this test is meaningful only on the thread
    // that reports the opening. That is also why the work is not handed to the supervisor's
    // thread.
    if (!TlsGetValue(idx_tls_ThreadPtr)) {
        // Not a device thread: the device must have made a data server context of its own.
        void* context = TlsGetValue(idx_tls_Ctrl);
        if (!context)
            return;
        if (!m_Relay.GetInner()) {
            CString text;
            text.Format(kNoSlot.data(), ("<" + m_Component + ">").GetString());
            traceCommon(text.GetString(), rgb(255, 128, 128));
            return;
        }
    }
    m_NotifyTextSet = true;
}

// ---- the relay: the component's owner

int COwnerIUDevice::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector)
{
    return m_pOwnerObject->m_pFrame->OwnerQueryInterface(m_pOwnerObject, iid, out, count, selector);
}

void COwnerIUDevice::NtfOwner_WantOpen(IUlvoUnknown* device, int* result)
{
    m_pOwnerObject->m_pFrame->OwnerWantOpen(m_pOwnerObject, device, result);
}

void COwnerIUDevice::NtfOwner_Opened() { m_pOwnerObject->OnOpenedReport(); }

void COwnerIUDevice::NtfOwner_WantActivate(IUlvoUnknown* device, int* result)
{
    m_pOwnerObject->m_pFrame->OwnerWantActivate(m_pOwnerObject, device, result);
}

// These reports differ only in the code that travels as lParam of kDeviceNotify: 1 want close, 2
// opened, 4 sleeping, 5 executing, 6 error, 7 critical error, 8 hiding.
void COwnerIUDevice::NtfOwner_Hiding() { m_pOwnerObject->m_pFrame->OwnerNotify(m_pOwnerObject, 8); }
void COwnerIUDevice::NtfOwner_Sleeping() { m_pOwnerObject->m_pFrame->OwnerNotify(m_pOwnerObject, 4); }
void COwnerIUDevice::NtfOwner_Executing() { m_pOwnerObject->m_pFrame->OwnerNotify(m_pOwnerObject, 5); }
void COwnerIUDevice::NtfOwner_Error() { m_pOwnerObject->m_pFrame->OwnerNotify(m_pOwnerObject, 6); }
void COwnerIUDevice::NtfOwner_CriticalError() { m_pOwnerObject->m_pFrame->OwnerNotify(m_pOwnerObject, 7); }
void COwnerIUDevice::NtfOwner_WantClose() { m_pOwnerObject->m_pFrame->OwnerNotify(m_pOwnerObject, 1); }

int COwnerIUDevice::ReleaseInner(IIUDeviceImp*) { return m_pOwnerObject->m_pFrame->OwnerMayDelete(m_pOwnerObject); }

// ---- the frame's side of the owner objects

void CRegistratorFrame::OwnerWantOpen(CSupervisedDevice* owner, IUlvoUnknown* caller, int* answer)
{
    // Set first, so that the component reads a refusal when the window is already gone.
    if (answer)
        *answer = 0;
    if (!WindowAlive())
        return;
    // The request can live on this thread's stack because SendMessageA returns only after the
    // supervisor's thread has handled it. A posted message would leave the handler with a dangling
    // pointer.
    WishRequest request{owner->m_Gid, caller, 0};
    SendMessageA(Window(), kWantOpen, static_cast<WPARAM>(owner->m_Gid.AsValue()), reinterpret_cast<LPARAM>(&request));
    if (answer)
        *answer = request.answer;
}

void CRegistratorFrame::OwnerWantActivate(CSupervisedDevice* owner, IUlvoUnknown* caller, int* answer)
{
    if (answer)
        *answer = 0;
    if (!WindowAlive())
        return;
    WishRequest request{owner->m_Gid, caller, 0};
    SendMessageA(Window(), kWantActivate, static_cast<WPARAM>(owner->m_Gid.AsValue()), reinterpret_cast<LPARAM>(&request));
    if (answer)
        *answer = request.answer;
}

// Posted, so the device's thread does not wait for the supervisor. Without a live window the
// report is dropped.
void CRegistratorFrame::OwnerNotify(CSupervisedDevice* owner, LPARAM code)
{
    if (WindowAlive())
        PostMessageA(Window(), kDeviceNotify, static_cast<WPARAM>(owner->m_Gid.AsValue()), code);
}

int CRegistratorFrame::OwnerMayDelete(CSupervisedDevice*)
{
    // The answer is always yes. It is not asked of the supervisor's thread: that thread may be the
    // one waiting for this very device to end.
    return 1;
}

int CRegistratorFrame::OwnerQueryInterface(CSupervisedDevice* owner, const ULVOIID& iid, IUlvoUnknown** out,
                                           unsigned* count, ISelectorDevice* selector)
{
    if (!WindowAlive())
        return 0;
    LookupRequest request;
    // Naming the asker keeps a device from being offered itself as the answer to its own lookup.
    request.asker = owner->m_Gid;
    request.iid = iid;
    request.answers = out;
    request.count = count;
    request.selector = selector;
    const LRESULT r = SendMessageA(Window(), kQueryInterface, 0, reinterpret_cast<LPARAM>(&request));
    // SendMessageA also gives 0 when the window could not take the message, so both values must be
    // non-zero. Three devices found still give 1 here; the number itself is in *count.
    return r && request.result ? 1 : 0;
}

void CRegistratorFrame::OwnerPublish(CSupervisedDevice* owner, std::int32_t code)
{
    if (CIOParameter* object = FindSupervision(owner->m_Gid))
        object->Publish(code);
}

void CRegistratorFrame::OwnerAdd(CSupervisedDevice* owner) { m_Owners[owner->m_Gid.AsValue()] = owner; }

void CRegistratorFrame::OwnerRemove(CSupervisedDevice* owner)
{
    auto it = m_Owners.find(owner->m_Gid.AsValue());
    // The pointer is compared as well as the id, so an owner cannot remove an entry that now
    // belongs to another owner of the same device.
    if (it != m_Owners.end() && it->second == owner)
        m_Owners.erase(it);
}

// Shares one registration among the owners of a component name, so the runtime is told of the name
// only once. The result is the number of earlier uses: 0 for the first caller, 1 for the second.
int CRegistratorFrame::Register(Registration*& out, const CString& name)
{
    auto it = m_Registrations.find(name);
    Registration* registration = nullptr;
    if (it == m_Registrations.end()) {
        registration = new Registration;
        registration->m_pFrame = this;
        registration->m_Name = name;
        m_Registrations[name] = registration;
        UlvoRegister(name);
    } else {
        registration = it->second;
    }
    const int before = registration->m_Uses++;
    out = registration;
    return before;
}

void CRegistratorFrame::Unregister(Registration*& registration)
{
    if (!registration)
        return;
    Registration* r = registration;
    // The caller's pointer is cleared before anything else, which makes a second call with it do
    // nothing.
    registration = nullptr;
    if (--r->m_Uses > 0)
        return;
    // Reached by the last user only: with two uses the first call leaves 1 and returns, the second
    // leaves 0 and comes here. The name is read from the registration, so the delete must come
    // last.
    m_Registrations.erase(r->m_Name);
    UlvoUnRegister(r->m_Name);
    delete r;
}

// ---- wishes and lookups (sent messages)

LRESULT CRegistratorFrame::OnDeviceQueryWantOpen(WishRequest* request)
{
    if (!request)
        return 0;
    auto it = m_Owners.find(request->gid.AsValue());
    request->answer = it != m_Owners.end() ? it->second->Open() : 0;
    return request->answer;
}

LRESULT CRegistratorFrame::OnDeviceQueryWantActivate(WishRequest* request)
{
    if (!request)
        return 0;
    auto it = m_Owners.find(request->gid.AsValue());
    request->answer = it != m_Owners.end() ? it->second->Activate() : 0;
    return request->answer;
}

// The lookup without an asking device: asker stays empty, so no device is left out of the search.
int CRegistratorFrame::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector)
{
    if (!WindowAlive())
        return 0;
    LookupRequest request;
    request.iid = iid;
    request.answers = out;
    request.count = count;
    request.selector = selector;
    const LRESULT r = SendMessageA(Window(), kQueryInterface, 0, reinterpret_cast<LPARAM>(&request));
    return r && request.result ? 1 : 0;
}

LRESULT CRegistratorFrame::OnDeviceQueryInterface(LookupRequest* request)
{
    if (!request || !request->count)
        return 0;
    // *count is both input and output. With room for 4 and two devices that serve the interface,
    // it comes in as 4 and goes out as 2. A null answers array counts as no room, so nothing is
    // created.
    const unsigned room = request->answers ? *request->count : 0;
    *request->count = 0;
    request->result = 0;
    unsigned found = 0;
    int goOn = 1;
    try {
        // Objects may be deleted by a component made here (it may report at once): visit ids.
        std::vector<DWORD> ids;
        for (const auto& [id, object] : m_Devices)
            ids.push_back(id);
        for (DWORD id : ids) {
            // The selector can clear goOn and still accept the device it was shown: that device is
            // answered, and the search ends before the next one.
            if (found >= room || !goOn)
                break;
            auto it = m_Devices.find(id);
            if (it == m_Devices.end())
                continue;
            CIOParameter* object = it->second;
            CDescribeOfIUDevice copy;
            // The tests below, the selector and the owner all work on this copy, so the record
            // lock is not held while a component is created or queried.
            if (!object->Snapshot(copy))
                continue;
            CDescribeOfIUDevice* r = &copy;
            if (!request->asker.IsEmpty() && r->gid == request->asker)
                continue;
            const CString component = fieldText(r->nameDevice);
            ULVOIID offered[10];
            // Goes in as the size of the array and comes back as the number of interfaces offered.
            // The loop below also stops at 10, so a larger number cannot read past the array.
            unsigned count = 10;
            EStateCLSID state = StateCLSID_NotRegistered;
            // Asks by component name which interfaces it offers, so devices that cannot serve the
            // request are passed over before any component is created. A failure is published as
            // the device's value.
            if (!UlvoQueryIID(component, offered, &count, &state)) {
                object->Publish(static_cast<std::int32_t>(state));
                continue;
            }
            bool serves = false;
            for (unsigned i = 0; i < count && i < 10; ++i)
                serves = serves || offered[i] == request->iid;
            if (!serves)
                continue;
            if (request->selector && !request->selector->IsSelect(r, &goOn))
                continue;
            CSupervisedDevice* owner = CSupervisedDevice::FindOrCreate(this, *r, true);
            if (!owner)
                continue;
            IUlvoUnknown* answer = nullptr;
            const bool answered = owner->QueryForLookup(request->iid, &answer);
            // Gives back the reference from FindOrCreate. For a new owner the count runs 1, then 2
            // when it answers, then 1 again, held by the answer. When it does not answer, the
            // count falls from 1 to 0 and the owner is deleted with its registration.
            owner->ReleaseDirect();
            if (answered)
                request->answers[found++] = answer;
        }
    } catch (...) {
        // The answers given so far are taken back: the caller sees none.
        for (unsigned i = 0; i < found; ++i)
            static_cast<CSupervisedDevice*>(request->answers[i])->ReleaseDirect();
        *request->count = 0;
        request->result = 0;
        throw;
    }
    *request->count = found;
    // Stored as well as returned, because the sending side checks both the message result and this
    // field.
    request->result = static_cast<int>(found);
    return found;
}

LRESULT CRegistratorFrame::OnDeviceQuery(WPARAM iid, LPARAM query)
{
    m_pThread->m_Activity = true;
    // Tested before the query pointer is touched, since lParam has no meaning for this number.
    if (iid == kCloseToolsInterface)
        return CloseTools();
    auto* q = reinterpret_cast<DeviceQuery*>(query);
    if (!q || !q->count)
        return 0;
    LookupRequest request;
    request.iid = ULVOIID{static_cast<DWORD>(iid)};
    request.answers = q->answers;
    request.count = q->count;
    request.selector = q->selector;
    try {
        return OnDeviceQueryInterface(&request);
    } catch (...) {
        // The exception ends here, so the data server's sent message is answered with 0.
        ReportUlvoError("CRegistratorFrame::OnDeviceQueryInterface", "Exception", 3);
    }
    return 0;
}

// ---- closing the user tools

LRESULT CRegistratorFrame::CloseTools()
{
    if (!m_pFilter || !m_pList)
        return 0;
    // The data server closes the tools when it shuts down: the devices that stay (services, I/O
    // servers) keep running, and none starts any more, also not while the tools close below.
    StopStarting();
    // The flag must be set before ApplyFilter, so that the records are judged again with the
    // closing already in force.
    m_pFilter->m_ClosingTools = 1;
    ApplyFilter();
    const CTimeUlvo began = _Now();
    const auto end = std::chrono::steady_clock::now() + win::scaledDuration(std::chrono::milliseconds(10000));
    // Must leave -1 before the first step is posted, because OnCloseToolsStep ignores steps while
    // the counter is -1.
    m_CloseToolsCounter = 0;
    HWND hwnd = m_hWnd.load();
    PostMessageA(hwnd, kCloseToolsStep, 0, 0);
    MSG m;
    // This handler occupies the supervisor's thread, so the messages that closing the tools
    // depends on are handled only if they are pumped here. Each step is posted behind the messages
    // already waiting: the first makes the counter 1, the second makes it 2 and ends the loop. The
    // time limit ends it otherwise.
    while (m_CloseToolsCounter < 2 && std::chrono::steady_clock::now() < end) {
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Messages without a live window are taken from the queue and dropped.
            if (m.hwnd && IsWindow(m.hwnd))
                DispatchMessageA(&m);
        } else {
            // Sleeps until a message arrives, but at most 10 ms, so the time limit is still
            // checked when the queue stays empty.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    CString text;
    CString span;
    CTimeUlvoSpan(_Now().m_Ticks - began.m_Ticks).String(span);
    text.Format("%s%d%s%s", kCloseToolsIteration.data(), m_CloseToolsCounter, kCloseToolsIn.data(), span.GetString());
    traceCommon(text.GetString(), rgb(255, 255, 0));
    // Ends the chain of steps: the second step has posted a third, which finds -1 when it is
    // handled later and posts nothing more.
    m_CloseToolsCounter = -1;
    return 1;
}

void CRegistratorFrame::OnCloseToolsStep(WPARAM)
{
    try {
        if (m_CloseToolsCounter == -1)
            return;
        ++m_CloseToolsCounter;
        CString text;
        text.Format("Manager::OnCloseTools %d", m_CloseToolsCounter);
        traceCommon(text.GetString(), rgb(255, 255, 0));
        // Each step posts its successor, so the count advances only as fast as the queue is worked
        // through.
        PostMessageA(m_hWnd.load(), kCloseToolsStep, 0, 0);
    } catch (...) {
        ulvo::Tracer::traceCommonPage("Manager::OnCloseTools", kCloseToolsFault.data(), rgb(255, 128, 128));
    }
}

} // namespace devicesupervisor
