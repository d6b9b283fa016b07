// The supervisor's library entries, its thread and hidden frame: the control block, the device
// list and its filter, the station object, the start and stop queues, the timer and the shut-down.
#include "station/supervisor/supervisor_p.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoparameter.h"
#include "dataserver/store/ulvoserverdata.h"
#include "platform/ui/messagebox.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"
#include "platform/win/sync.h"
#include "runtime/aids/descfinder.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/dllloaders.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/vector.h"
#include "runtime/report.h"
#include "runtime/threadslots.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <chrono>
#include <vector>

using runtime::detail::cp1251;

namespace devicesupervisor {

// Published by InitInstance once the window exists, and cleared by OnDestroy, by ExitInstance and
// by RunLoop when an exception ends the loop, so a non-null value stands for a frame whose message
// loop is expected to serve it.
std::atomic<CRegistratorFrame*> g_Frame{nullptr};

namespace {
constexpr auto kTitle = cp1251(u8"Менеджер устройств");
constexpr auto kPostFailed = cp1251(u8"Сообщение CContextCtrl::Post отправить не удалось.");
constexpr auto kLoopException = cp1251(u8"Возникла исключительная ситуация");
constexpr auto kException = cp1251(u8"Исключение");
constexpr auto kDeleteAll = cp1251(u8"Удаляю все");
constexpr const char* kFrameClass = "UlvoDeviceSupervisorFrame";

// A frame handler: sets the activity flag and reports an escaping exception under its name.
template <class Body>
LRESULT guarded(CRegistratorFrame* frame, const char* name, Body body)
{
    // RunLoop clears this flag before each dispatch, so it tells whether a guarded handler was
    // entered since. An exception caught below makes the message answer 0 and leaves the loop
    // running.
    frame->m_pThread->m_Activity = true;
    try {
        return body();
    } catch (...) {
        ReportUlvoError(name, kException.data(), 3);
    }
    return 0;
}

// The frame's address travels as the creation parameter and is stored in the window at
// WM_NCCREATE. Messages that arrive earlier find no address and take the default procedure; later
// ones, WM_CREATE included, go to the frame's Handle.
LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (auto* frame = reinterpret_cast<CRegistratorFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
        return frame->Handle(hwnd, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::atomic<CRegistratorThread*> g_Thread{nullptr};
} // namespace

void traceThread(const char* text, ulvo::TraceColor color) { ulvo::Tracer::traceThreadPage(text, color); }
void traceCommon(const char* text, ulvo::TraceColor color) { ulvo::Tracer::traceCommonPage(text, color); }

// Answers 1 for success and 0 for a null `out`, the reverse of the data server calls here that
// answer 0 for success. The caller gets a pointer to the thread object's own empty record, not a
// copy, so it is valid only as long as that object.
int CIUProxyDevice::GetDescribe(CDescribeOfIUDevice** out)
{
    if (!out)
        return 0;
    *out = m_pEmpty;
    return 1;
}

// ---- the thread

CRegistratorThread::CRegistratorThread(ControlBlock* block) : m_pBlock(block)
{
    CDescribeOfIUDevice::InitDescribe(&m_EmptyRecord);
    m_Stub.m_pEmpty = &m_EmptyRecord;
}

// Closes the handles without waiting for the thread; the library's Release waits for the end
// before it deletes the object.
CRegistratorThread::~CRegistratorThread()
{
    if (m_hThread)
        CloseHandle(m_hThread);
    if (m_hEnded)
        CloseHandle(m_hEnded);
}

bool CRegistratorThread::Start()
{
    // Made before the thread, which sets it at its end. It is a manual-reset event, so it stays
    // signalled and Stop can wait on it several times.
    m_hEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, &CRegistratorThread::Run, this, 0, &id);
    // Success means only that the thread was created. A window that could not be made shows later,
    // when the thread ends early and sets m_hEnded.
    return m_hThread != nullptr;
}

// Works in two phases, each bounded by `wait`: first it polls every 10 ms for the frame window or
// the thread's end, then it posts kShutdown and waits for the end. With wait = 1000 the call can
// therefore take about 2000 ms. A thread that ended before making a window leaves the first phase
// at once and the answer is true.
bool CRegistratorThread::Stop(DWORD wait)
{
    // A thread that has only just been started may not have its frame yet.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    while (!m_hFrame.load() && WaitForSingleObject(m_hEnded, 10) == WAIT_TIMEOUT &&
           std::chrono::steady_clock::now() < end) {
    }
    if (HWND frame = m_hFrame.load())
        PostMessageA(frame, kShutdown, 0, 0);
    return WaitForSingleObject(m_hEnded, wait) == WAIT_OBJECT_0;
}

DWORD CRegistratorThread::Run(LPVOID self)
{
    auto* thread = static_cast<CRegistratorThread*>(self);
    int code = 0;
    if (thread->InitInstance())
        code = thread->RunLoop();
    // Runs also after a failed InitInstance, which leaves the trace page, the thread slots and the
    // window class for this call to undo.
    thread->ExitInstance();
    // The last use of the thread object on this thread: a waiter in Stop may go on to delete it as
    // soon as the event is set.
    SetEvent(thread->m_hEnded);
    return static_cast<DWORD>(code);
}

int CRegistratorThread::InitInstance()
{
    // A device thread never waits for a message box: its boxes are answered at once.
    win::setThreadMayNotBlock(true);
    m_pPage = ulvo::Tracer::createThreadPage(1000, kTitle.data(), nullptr);
    TlsSetValue(idx_tls_HeapThreadPtr, &m_Heap);
    TlsSetValue(idx_tls_ThreadPtr, static_cast<IIUDeviceImp*>(&m_Stub));
    SetThreadDeviceImp(&m_Stub);

    // The class is this load's: one left by an earlier load would call a procedure no longer there.
    UnregisterClassA(kFrameClass, nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = kFrameClass;
    RegisterClassExA(&wc);
    // The frame object must exist before CreateWindowExA, which sends it WM_NCCREATE and WM_CREATE
    // while the call is still running; by the time the call returns, OnCreate has already filled
    // the control block.
    m_pFrame = new CRegistratorFrame(this, m_pBlock);
    HWND hwnd = CreateWindowExA(0, kFrameClass, kTitle.data(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 317,
                                192, nullptr, nullptr, nullptr, m_pFrame);
    if (!hwnd) {
        delete m_pFrame;
        m_pFrame = nullptr;
        return 0;
    }
    // Stop polls this handle to know where to post kShutdown, so it is set only after the window
    // has been created.
    m_hFrame = hwnd;
    g_Frame = m_pFrame;
    return 1;
}

// The result becomes the thread's exit code: the value given to PostQuitMessage (1 from OnDestroy)
// after a normal end, -1 when GetMessageA fails or an exception escapes. Handlers that Handle does
// not wrap in `guarded`, such as OnTimer and OnShutdownStep, end the loop here if they throw.
int CRegistratorThread::RunLoop()
{
    MSG m;
    try {
        BOOL r;
        while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) {
            m_Activity = false;
            DispatchMessageA(&m);
        }
        return r == 0 ? static_cast<int>(m.wParam) : -1;
    } catch (...) {
        g_Frame = nullptr;
        // Telling the data server and writing the report may throw as well; then the window is
        // destroyed here and the thread still reaches ExitInstance.
        try {
            if (m_pFrame)
                m_pFrame->PostToDataServer(kCodeException);
            ReportUlvoError(kLoopException.data(), kTitle.data(), 4);
        } catch (...) {
            if (HWND hwnd = m_hFrame.load(); hwnd && IsWindow(hwnd))
                DestroyWindow(hwnd);
        }
    }
    return -1;
}

void CRegistratorThread::ExitInstance()
{
    g_Frame = nullptr;
    m_hFrame = nullptr;
    if (m_pFrame) {
        // The window goes before the frame object, because DestroyWindow sends WM_DESTROY and
        // Handle needs a live frame to answer it. After a normal shut-down OnDestroy has already
        // cleared m_hWnd, and this step is skipped.
        if (HWND hwnd = m_pFrame->Window(); hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);
        delete m_pFrame;
        m_pFrame = nullptr;
    }
    UnregisterClassA(kFrameClass, nullptr);
    TlsSetValue(idx_tls_ThreadPtr, nullptr);
    SetThreadDeviceImp(nullptr);
    TlsSetValue(idx_tls_HeapThreadPtr, nullptr);
    if (m_pPage) {
        m_pPage->release();
        m_pPage = nullptr;
    }
}

// ---- the frame

CRegistratorFrame::CRegistratorFrame(CRegistratorThread* thread, ControlBlock* block) : m_pThread(thread), m_pBlock(block)
{
    // The words are kept aside because OnCreate overwrites the first two with the supervisor's own
    // window and message base, while PostToDataServer goes on needing the values that came in.
    if (block)
        std::copy(std::begin(block->words), std::end(block->words), m_Saved);
}

CRegistratorFrame::~CRegistratorFrame()
{
    // Normally empty after the shut-down; a frame whose loop ended by an exception cleans up here.
    for (auto& [id, object] : m_Devices)
        delete object;
    m_Devices.clear();
    if (m_pList) {
        m_pList->Release();
        delete m_pList;
        m_pList = nullptr;
    }
    delete m_pStation;
    m_pStation = nullptr;
    if (m_pFilter)
        m_pFilter->Release();
    m_pFilter = nullptr;
    if (m_pServer) {
        m_pServer->Release();
        m_pServer = nullptr;
    }
}

bool CRegistratorFrame::WindowAlive() const
{
    HWND hwnd = m_hWnd.load();
    return hwnd && IsWindow(hwnd);
}

// Uses the saved words as an address: word 0 is the window, word 1 the message, word 2 the wParam,
// and `code` goes as the lParam. Without a live window or a message number nothing is sent; a
// failed post is only traced.
void CRegistratorFrame::PostToDataServer(LPARAM code)
{
    HWND window = reinterpret_cast<HWND>(m_Saved[0]);
    const UINT message = static_cast<UINT>(m_Saved[1]);
    if (!window || !message || !IsWindow(window))
        return;
    if (!PostMessageA(window, message, static_cast<WPARAM>(m_Saved[2]), code)) {
        const CString text = CString(kPostFailed.data()) + TranslateApiError(GetLastError());
        traceCommon(text.GetString(), rgb(255, 0, 0));
    }
}

void CRegistratorFrame::OnCreate(HWND hwnd)
{
    m_hWnd = hwnd;
    if (m_pBlock) {
        // The message base is written before the window handle, so a reader that takes a handle in
        // word 0 as the sign of readiness finds the base already in place. The notice to the data
        // server follows both writes.
        WriteWord(*m_pBlock, 1, kFrameBase);
        WriteWord(*m_pBlock, 0, reinterpret_cast<UINT_PTR>(hwnd));
    }
    PostToDataServer(kCodeCreated);
}

// Runs on the supervisor's thread. Posted device messages carry an object's address that may be
// stale by the time they arrive, so each such case checks it against the live objects before
// following it. Blocks posted in lParam belong to the receiver and must be freed here whatever
// happens to the object.
LRESULT CRegistratorFrame::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(hwnd);
        return 0;
    case kInitialise:
        OnInitialise();
        return 0;
    case kDeviceQuery:
        return OnDeviceQuery(wParam, lParam);
    case WM_TIMER:
        if (wParam == kTimerId)
            OnTimer();
        return 0;
    case kShutdown:
        OnShutdown();
        return 0;
    case kShutdownStep:
        OnShutdownStep(wParam);
        return 0;
    case kListAdded:
    case kListAttached:
        return guarded(this, "CRegistratorFrame::OnListDevAdd", [&] { OnListDevAdd(wParam, lParam); return LRESULT(0); });
    case kListChanged:
        return guarded(this, "CRegistratorFrame::OnListDevChg", [&] { OnListDevChg(wParam, lParam); return LRESULT(0); });
    case kListFilled:
        // The fill's own records were posted before this notice, and are supervised by now.
        m_StationRunning = true;
        return 0;
    case kListDeleted:
    case kListDetached:
        return guarded(this, "CRegistratorFrame::OnListDevDel", [&] { OnListDevDel(wParam, lParam); return LRESULT(0); });
    case kStationBase:
        return guarded(this, "CRegistratorFrame::OnChgPropertyStation", [&] {
            auto* station = reinterpret_cast<CPStation*>(wParam);
            // A notice may still be queued when the station object has been deleted, so the
            // address is followed only if it equals the current one.
            if (station && station == m_pStation)
                station->OnProperty(reinterpret_cast<CDescribeOfStation*>(lParam));
            return LRESULT(0);
        });
    case kDeviceBase:
        return guarded(this, "CRegistratorFrame::OnChgProperty", [&] {
            auto* object = reinterpret_cast<CIOParameter*>(wParam);
            if (object && IsSupervised(object))
                object->OnChgProperty();
            return LRESULT(0);
        });
    case kDeviceValue: {
        auto* block = reinterpret_cast<CValueEvent*>(lParam);
        LRESULT r = guarded(this, "CRegistratorFrame::OnChgEvent", [&] {
            auto* object = reinterpret_cast<CIOParameter*>(wParam);
            if (object && block && IsSupervised(object))
                object->OnEvent(*block);
            return LRESULT(0);
        });
        // Freed outside the guarded body, so the block is returned to its heap and the count kept
        // right also when the device is no longer supervised or its handler threw.
        if (block) {
            HeapFree(CValueEvent::sm_Heap, 0, block);
            --CValueEvent::sm_CountBlock;
        }
        return r;
    }
    case kDeviceVector: {
        auto* vector = reinterpret_cast<CVectorEvent*>(lParam);
        LRESULT r = guarded(this, "CRegistratorFrame::OnChgVectorEvent", [&] {
            auto* object = reinterpret_cast<CIOParameter*>(wParam);
            if (object && vector && IsSupervised(object))
                object->OnVector(vector);
            return LRESULT(0);
        });
        // Given back here for the same reason as a value block: neither a vanished object nor an
        // exception may keep the vector.
        if (vector)
            CVectorEvent::Release(&vector, kTitle.data());
        return r;
    }
    // Nothing here reads a diagnostic value, but its block still has to be freed and counted off.
    case kDiagValue:
        if (auto* block = reinterpret_cast<CValueEvent*>(lParam)) {
            HeapFree(CValueEvent::sm_Heap, 0, block);
            --CValueEvent::sm_CountBlock;
        }
        return 0;
    case kStartNext:
        return guarded(this, "CRegistratorFrame::OnStartNext", [&] { OnStartNext(); return LRESULT(0); });
    case kStopQueued:
        return guarded(this, "CRegistratorFrame::OnStopQueued", [&] { OnStopQueued(); return LRESULT(0); });
    case kDeviceNotify:
        return guarded(this, "CRegistratorFrame::OnDeviceNotify", [&] {
            // This message brings the device's id instead of an address, so the object is looked
            // up in the map; a notice for a device that is gone is traced and dropped.
            CGID_IUDevice gid;
            gid.AsRef() = static_cast<std::uint32_t>(wParam);
            if (CIOParameter* object = FindSupervision(gid)) {
                object->OnDeviceNotifyState(lParam);
            } else {
                CString text;
                text.Format("OnDeviceNotifyState %s ntf=%d Device not found", gid.String().GetString(),
                            static_cast<int>(lParam));
                traceThread(text.GetString(), rgb(255, 0, 0));
            }
            return LRESULT(0);
        });
    case kQueryInterface:
        return guarded(this, "CRegistratorFrame::OnDeviceQueryInterface",
                       [&] { return OnDeviceQueryInterface(reinterpret_cast<LookupRequest*>(lParam)); });
    case kWantOpen:
        return guarded(this, "CRegistratorFrame::OnDeviceQueryWantOpen",
                       [&] { return OnDeviceQueryWantOpen(reinterpret_cast<WishRequest*>(lParam)); });
    case kWantActivate:
        return guarded(this, "CRegistratorFrame::OnDeviceQueryWantActivate",
                       [&] { return OnDeviceQueryWantActivate(reinterpret_cast<WishRequest*>(lParam)); });
    case kCanDelete:
        return guarded(this, "CRegistratorFrame::OnDeviceCanDelete", [&] { return LRESULT(1); });
    case kOwnerRelease:
        return guarded(this, "CRegistratorFrame::OnDeviceIRelease", [&] {
            auto* owner = reinterpret_cast<CSupervisedDevice*>(lParam);
            auto it = m_Owners.find(static_cast<DWORD>(wParam));
            // The address must match the owner registered under the same id before it is followed.
            // A late message for an owner that has been removed or replaced thus does nothing.
            if (owner && it != m_Owners.end() && it->second == owner)
                owner->ReleaseDirect();
            return LRESULT(0);
        });
    case kCloseToolsStep:
        OnCloseToolsStep(wParam);
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Builds the parts in the order they depend on each other: the server connection, the station
// object, the filter, then the list that uses the filter. The timer and the registration as device
// creator come last, when the parts they reach exist.
void CRegistratorFrame::OnInitialise()
{
    if (m_pFilter)
        return; // initialised once
    if (UlvoCreateServer(&m_pServer) != 0)
        m_pServer = nullptr;
    if (m_pServer)
        m_pServer->AttachDevice(&m_pThread->m_Stub);

    m_pStation = new CPStation(this);
    // May fail while the station's record cannot be found yet; OnTimer tries again on each tick
    // until it succeeds.
    m_pStation->TrySubscribe();

    m_pFilter = new CFilterEnableDevice();
    m_pList = new CListDevice();
    m_pList->Create(CGID_List::GetGID_ListOfIUDevice(), m_hWnd.load(), kListBase, m_pFilter);
    auto* record = new CListDevice::CRecord(m_pList->m_pList);
    // The list's record needs the frame to create or delete supervisions; without it
    // CRecord::Create answers 0.
    record->m_pFrame = this;
    m_pList->SetRecord(record);
    m_pFilter->AddRef();

    // The tick follows the process's time scale (tests run it faster).
    SetTimer(m_hWnd.load(), kTimerId, win::scaled(kTimerPeriod), nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    UlvoRegisterCreatorDevice(this);
}

void CRegistratorFrame::OnTimer()
{
    if (m_pStation && !m_pStation->m_Created)
        m_pStation->TrySubscribe();
    if (!m_pStation || m_Devices.empty())
        return;
    // The list's first items were posted before the timer was set: they are all supervised by now
    // (the fill's end notice says so first, when the list sends one).
    m_StationRunning = true;
    // A tick may delete or add objects: visit a snapshot of the ids.
    std::vector<DWORD> ids;
    ids.reserve(m_Devices.size());
    for (const auto& [id, object] : m_Devices)
        ids.push_back(id);
    // Each id is looked up again because an earlier Tick may have removed it: with ids 5, 7 and 9,
    // if the tick of 5 deletes 7, the search for 7 fails and 9 is visited next. An object added
    // meanwhile waits for the next tick.
    for (DWORD id : ids) {
        auto it = m_Devices.find(id);
        if (it != m_Devices.end())
            it->second->Tick();
    }
}

// ---- the device list

bool CRegistratorFrame::IsSyncRelay(const CDescribeOfIUDevice& r) const
{
    // A record counts as the relay by its own component name or by a `device` option that names
    // it, searched in the local options followed by the global ones. CRecord::Create calls this
    // under the record lock and leaves such records unsupervised.
    const char* relay = project::const_SyncRelay();
    if (fieldText(r.nameDevice) == relay)
        return true;
    CString options;
    options.Format("%s %s", fieldText(r.localOptions).GetString(), fieldText(r.globalOptions).GetString());
    CString device;
    return GetValueString(options, "device", device) && device == relay;
}

CIOParameter* CRegistratorFrame::FindSupervision(const CGID_IUDevice& gid)
{
    auto it = m_Devices.find(gid.AsValue());
    return it == m_Devices.end() ? nullptr : it->second;
}

// A message posted for a device may arrive after its object was deleted: the pointer is only
// compared, never followed, until it is found among the live objects.
bool CRegistratorFrame::IsSupervised(const CIOParameter* object) const
{
    // Searches by address, since reading the id out of the object would already mean following a
    // pointer that may be dead.
    for (const auto& [id, live] : m_Devices)
        if (live == object)
            return true;
    return false;
}

// Safe to repeat: an empty id or one already in the map changes nothing, which lets a changed list
// item take the same path as an added one.
void CRegistratorFrame::EnsureSupervision(const CGID_IUDevice& gid)
{
    if (gid.IsEmpty() || m_Devices.count(gid.AsValue()))
        return;
    auto* object = new CIOParameter(this, gid);
    // Entered before Create, so that lookups made while the object is being created already find
    // it.
    m_Devices[gid.AsValue()] = object;
    object->Create(gid, this);
}

void CRegistratorFrame::DeleteSupervision(const CGID_IUDevice& gid)
{
    auto it = m_Devices.find(gid.AsValue());
    if (it == m_Devices.end())
        return;
    CIOParameter* object = it->second;
    // Released while still in the map, so that its detach stops the device.
    object->Release();
    m_Devices.erase(gid.AsValue());
    // The queues hold plain pointers. The object must leave both, also if its release has just
    // queued it, before the delete below, or OnStartNext or OnStopQueued would follow a dead
    // address.
    LeaveStart(object);
    LeaveStop(object);
    delete object;
}

int CListDevice::CRecord::Create(void* owner)
{
    {
        // The list's record is the data server's: read under the record lock, acted on after it.
        CRecordLockGuard hold;
        auto* r = static_cast<CDescribeOfIUDevice*>(m_pDescribe);
        if (!r || r->typeDescribe != IDI_EDescribeOfIUDevice || !m_pFrame || m_pFrame->IsSyncRelay(*r))
            return 0;
        m_Gid = r->gid;
    }
    // Called with the lock released, using the id copied above, so creating the supervision does
    // not hold up others that need the record.
    m_pFrame->EnsureSupervision(m_Gid);
    return 1;
}

int CListDevice::CRecord::Release(void* owner)
{
    // Starts from the remembered id, which OnListDevDel restores from the item, and prefers the id
    // in the record when that is still there.
    CGID_IUDevice gid = m_Gid;
    {
        CRecordLockGuard hold;
        auto* r = static_cast<CDescribeOfIUDevice*>(m_pDescribe);
        if (r && r->typeDescribe == IDI_EDescribeOfIUDevice)
            gid = r->gid;
    }
    if (m_pFrame && !gid.IsEmpty())
        m_pFrame->DeleteSupervision(gid);
    m_Gid.Empty();
    return 1;
}

void CRegistratorFrame::OnListDevAdd(WPARAM word, LPARAM index)
{
    if (!m_pList || !m_pList->m_pList)
        return;
    // The list has one working record, used as a cursor: ReadItem loads the item at `index` into
    // it and WriteItem stores it back. A handler must read its own item first, as the record still
    // holds whatever was loaded last.
    auto* record = static_cast<CListDevice::CRecord*>(m_pList->GetRecord());
    if (!record || !record->ReadItem(static_cast<std::uint32_t>(index)))
        return;
    CGID_IUDevice gid;
    {
        CRecordLockGuard hold;
        auto* r = static_cast<CDescribeOfIUDevice*>(record->m_pDescribe);
        if (!r || r->typeDescribe != IDI_EDescribeOfIUDevice)
            return;
        gid = r->gid;
    }
    // The item keeps the device id: a deleted or detached item no longer has its record.
    record->m_Data = static_cast<std::uint32_t>(word);
    record->m_Aux = gid.AsValue();
    record->WriteItem();
    record->Create(this);
}

void CRegistratorFrame::OnListDevChg(WPARAM word, LPARAM index) { OnListDevAdd(word, index); }

void CRegistratorFrame::OnListDevDel(WPARAM, LPARAM index)
{
    if (!m_pList || !m_pList->m_pList)
        return;
    auto* record = static_cast<CListDevice::CRecord*>(m_pList->GetRecord());
    if (!record || !record->ReadItem(static_cast<std::uint32_t>(index)))
        return;
    // The id saved by OnListDevAdd is what identifies the device here. The item is removed last,
    // after its supervision has been released.
    record->m_Gid.AsRef() = record->m_Aux;
    record->Release(this);
    m_pList->m_pList->RemoveItem(static_cast<int>(index));
}

void CRegistratorFrame::ApplyFilter()
{
    if (m_pList && m_pList->m_pList)
        m_pList->m_pList->ApplyFilter();
}

// ---- the filter

CFilterEnableDevice::CFilterEnableDevice()
{
    CDescribeOfStation::InitDescribe(&m_Station);
    FindStation();
}

// When the station or its record is not found, the earlier copy and m_HaveStation stay as they
// were. Until a first success IsAccept therefore refuses every device.
void CFilterEnableDevice::FindStation()
{
    unsigned number = 0;
    if (const CRegInfoStation* info = CGID_UserUlvo::sm_pInfoThis)
        number = static_cast<unsigned>(info->Ид);
    else
        return;
    CDescFinderBase finder;
    if (CDescribeOfStation* s = finder.FindStation(number)) {
        CRecordLockGuard hold; // the data server's record: copied under its lock
        m_Station = *s;
        m_HaveStation = true;
    }
}

ULONG CFilterEnableDevice::Release()
{
    const ULONG left = --m_Refs;
    if (left == 0)
        delete this;
    // Returned from the local copy, because after the delete the member no longer exists.
    return left;
}

// Decides which device records this supervisor runs; 1 accepts. A record must pass all the tests
// below, and one that is not a device record is refused before its fields are read.
int CFilterEnableDevice::IsAccept(CDescribe* record)
{
    if (!record || record->typeDescribe != IDI_EDescribeOfIUDevice)
        return 0;
    const auto& r = *static_cast<const CDescribeOfIUDevice*>(record);
    const std::int32_t type = static_cast<std::int32_t>(r.type);
    // While tools are being closed, only system services and I/O servers still pass.
    if (m_ClosingTools.load() && type != TypeSystemService && type != TypeIoServer)
        return 0;
    if (project::get_mode_lgst(1)) {
        const CString component = fieldText(r.nameDevice);
        if (component == "StorageServer" || component == "HistoryAssembler")
            return 0;
        CString device;
        if (GetValueString(fieldText(r.globalOptions), "device", device) && device == "StorageServer")
            return 0;
    }
    // Devices of this type are hosted by the station's service process itself, so the supervisor
    // must not start them a second time.
    if (type == TypeOsService)
        return 0;
    if (!r.isEnableWork() || r.isEnableExecute == 0)
        return 0;
    if (!(m_HaveStation ? r.permission.IsCompatible(&m_Station) : r.permission.IsCompatible()))
        return 0;
    if (!m_HaveStation)
        return 0;
    // The station's access level must reach the device's: a station at level 3 accepts a device at
    // level 2, a station at level 1 does not.
    return static_cast<std::int32_t>(m_Station.levelAccess) >= static_cast<std::int32_t>(r.levelAccess) ? 1 : 0;
}

// ---- the station object

bool CPStation::TrySubscribe()
{
    // Makes repeated calls harmless. AfterCreate sets m_Created, and false means that the registry
    // information or the station's record is not there yet.
    if (m_Created)
        return true;
    if (const CRegInfoStation* info = CGID_UserUlvo::sm_pInfoThis)
        m_Station = static_cast<unsigned>(info->Ид);
    else
        return false;
    CDescFinderBase finder;
    CDescribeOfStation* record = finder.FindStation(m_Station);
    if (!record)
        return false;
    return Create(record, m_pFrame) != 0;
}

int CPStation::AfterCreate(void* user)
{
    if (m_pParameter) {
        m_pParameter->SetMode(ParamModeProperty);
        // Property changes come to the frame's window as kStationBase with this object's address
        // in wParam, which Handle compares with the current station object.
        m_pParameter->SetReaction(m_pFrame->Window(), kStationBase, reinterpret_cast<UINT_PTR>(this));
    }
    m_Created = true;
    return CParameter::AfterCreate(user);
}

int CPStation::AfterOpen()
{
    CDescribe* d = nullptr;
    // Takes over the level the record has now, instead of waiting for its first change.
    if (m_pParameter && m_pParameter->GetDescribe(&d) == 0 && d && d->typeDescribe == IDI_EDescribeOfStation)
        OnProperty(static_cast<CDescribeOfStation*>(d));
    return 1;
}

int CPStation::BeforeRelease()
{
    if (m_pParameter) {
        m_pParameter->SetMode(0);
        // Stops further notices that would carry this object's address; those already posted are
        // dropped by the comparison in Handle.
        m_pParameter->SetReaction(nullptr, 0, 0);
    }
    return 1;
}

void CPStation::OnProperty(CDescribeOfStation* record)
{
    if (!record)
        return;
    std::int32_t level = 0;
    {
        CRecordLockGuard hold;
        level = static_cast<std::int32_t>(record->levelAccess);
    }
    // Changes to other properties of the station stop here, so the list is filtered again only
    // when the level differs. The first call passes whatever the level is, 0 included.
    if (m_LevelKnown && level == m_Level)
        return;
    m_LevelKnown = true;
    m_Level = level;
    traceThread("CRegistratorFrame::ModifyLevelAccess", rgb(192, 192, 192));
    // During the first subscription in OnInitialise the filter does not exist yet; its constructor
    // then reads the station itself. Later the filter's copy must be refreshed before the list is
    // filtered, or the old level would decide.
    if (m_pFrame->m_pFilter) {
        m_pFrame->m_pFilter->FindStation();
        m_pFrame->ApplyFilter();
    }
}

// ---- queues

bool CRegistratorFrame::QueueStart(CIOParameter* object)
{
    // A start request cancels a stop that has not been carried out yet: the object just leaves the
    // stop queue and nothing is started, hence false.
    if (object->m_Flags & CIOParameter::FlagQueuedStop) {
        LeaveStop(object);
        return false;
    }
    if (!m_pStation || m_NoMoreStarts)
        return false;
    m_StartQueue[object->m_Queue].insert(object);
    object->m_Flags |= CIOParameter::FlagQueuedStart;
    // The flag keeps a single kStartNext message under way. If A and B are queued one after the
    // other, only A posts it, and StartQueueContinue posts the next one for B.
    if (!m_StartActive) {
        m_StartActive = true;
        PostMessageA(m_hWnd.load(), kStartNext, 0, 0);
    }
    return true;
}

void CRegistratorFrame::QueueStop(CIOParameter* object)
{
    // The mirror of QueueStart: an object still waiting to start has nothing to stop, so leaving
    // the start queue is enough.
    if (object->m_Flags & CIOParameter::FlagQueuedStart) {
        LeaveStart(object);
        return;
    }
    m_StopQueue[object->m_Queue].insert(object);
    object->m_Flags |= CIOParameter::FlagQueuedStop;
    if (!m_StopActive) {
        m_StopActive = true;
        PostMessageA(m_hWnd.load(), kStopQueued, 0, 0);
    }
}

namespace {
// Looks through every queue number, so the object is found even if its m_Queue has changed since
// it was inserted. Emptied sets are erased: from {1: {A}, 2: {B}}, removing A leaves {2: {B}}.
// OnStartNext relies on this when it takes the first element of the first set without checking it,
// and empty() on the map means that nobody is waiting.
void leave(std::map<std::int32_t, std::set<CIOParameter*>>& queue, CIOParameter* object)
{
    for (auto it = queue.begin(); it != queue.end();) {
        it->second.erase(object);
        it = it->second.empty() ? queue.erase(it) : std::next(it);
    }
}
} // namespace

void CRegistratorFrame::LeaveStart(CIOParameter* object)
{
    leave(m_StartQueue, object);
    object->m_Flags &= ~CIOParameter::FlagQueuedStart;
}

void CRegistratorFrame::LeaveStop(CIOParameter* object)
{
    leave(m_StopQueue, object);
    object->m_Flags &= ~CIOParameter::FlagQueuedStop;
}

// Starts one object per message, so other messages can be handled between two starts. The lowest
// queue number goes first; within one number the set orders by address, which gives no meaningful
// sequence.
void CRegistratorFrame::OnStartNext()
{
    if (m_pStation && !m_NoMoreStarts && !m_StartQueue.empty()) {
        CIOParameter* object = *m_StartQueue.begin()->second.begin();
        object->StartFromQueue();
        LeaveStart(object);
    }
    StartQueueContinue();
}

void CRegistratorFrame::StartQueueContinue()
{
    if (m_StartQueue.empty() || !m_pStation || m_NoMoreStarts)
        m_StartActive = false;
    else
        PostMessageA(m_hWnd.load(), kStartNext, 0, 0);
}

void CRegistratorFrame::OnStopQueued()
{
    // Copied first because LeaveStop changes the map during the loop. Unlike starts, all waiting
    // stops are carried out in one message; objects queued by those stops are left for a further
    // kStopQueued.
    std::vector<CIOParameter*> objects;
    for (const auto& [queue, set] : m_StopQueue)
        objects.insert(objects.end(), set.begin(), set.end());
    for (CIOParameter* object : objects) {
        object->Stop();
        LeaveStop(object);
    }
    if (m_StopQueue.empty())
        m_StopActive = false;
    else
        PostMessageA(m_hWnd.load(), kStopQueued, 0, 0);
}

// ---- shut-down

// Once the shut-down has begun nothing starts: the objects waiting to start leave the queue.
void CRegistratorFrame::StopStarting()
{
    // Set before the queue is emptied, so QueueStart refuses new objects and the queue stays empty
    // afterwards.
    m_NoMoreStarts = true;
    std::vector<CIOParameter*> waiting;
    for (const auto& [queue, set] : m_StartQueue)
        waiting.insert(waiting.end(), set.begin(), set.end());
    for (CIOParameter* object : waiting)
        LeaveStart(object);
    m_StartActive = false;
}

// Only prepares the end: it bars new starts, lets go of the station and asks each device to stop.
// The stops run through later messages, so the rest is left to OnShutdownStep, which begins at
// step 1.
void CRegistratorFrame::OnShutdown()
{
    m_NoMoreStarts = true;
    if (m_pStation) {
        m_pStation->Release();
        delete m_pStation;
        m_pStation = nullptr;
    }
    m_StartActive = false;
    for (const auto& [id, object] : m_Devices)
        object->QueueStop();
    if (!m_StartQueue.empty())
        traceThread("m_MapCreate is not empty", rgb(255, 128, 128));
    StopStarting();
    PostMessageA(m_hWnd.load(), kShutdownStep, 1, 0);
}

// Steps below 100 let the queues run out. Each pass posts the next step behind the messages
// already waiting, so a pending kStopQueued is handled in between: a stop active at step 1 leads
// to step 2, and once both queues are idle the next step is 100. If they stay active, step 99
// still leads to 100, so the wait has a bound in passes rather than in time.
void CRegistratorFrame::OnShutdownStep(WPARAM step)
{
    HWND hwnd = m_hWnd.load();
    if (step < 100) {
        PostMessageA(hwnd, kShutdownStep, (m_StartActive || m_StopActive) ? step + 1 : 100, 0);
    } else if (step == 100) {
        ReportUlvo(kDeleteAll.data(), kTitle.data(), 3);
        // The ids are copied because DeleteSupervision erases from m_Devices, which would
        // invalidate the loop's iterator.
        std::vector<CGID_IUDevice> ids;
        for (const auto& [id, object] : m_Devices)
            ids.push_back(object->m_Gid);
        for (const CGID_IUDevice& gid : ids)
            DeleteSupervision(gid);
        m_StartQueue.clear();
        m_StopQueue.clear();
        if (m_pList) {
            m_pList->Release();
            delete m_pList;
            m_pList = nullptr;
        }
        PostMessageA(hwnd, kShutdownStep, 101, 0);
    } else if (step == 101) {
        // One more turn of the message loop, so messages posted while the devices were being
        // deleted are handled before the window goes.
        PostMessageA(hwnd, kShutdownStep, 102, 0);
    } else {
        DestroyWindow(hwnd);
    }
}

void CRegistratorFrame::OnDestroy()
{
    // Withdrawn first, so no new device requests are directed to a frame that is being taken down.
    UlvoRegisterCreatorDevice(nullptr);
    g_Frame = nullptr;
    KillTimer(m_hWnd.load(), kTimerId);
    // Owner objects still held by lookups outside are let go with the frame: their components
    // are released now, while this thread can still do it.
    std::vector<CSupervisedDevice*> owners;
    // Copied because releasing an owner may change m_Owners during the loop. The owners are
    // released before the server connection below.
    for (const auto& [id, owner] : m_Owners)
        owners.push_back(owner);
    for (CSupervisedDevice* owner : owners)
        owner->ReleaseInner();
    if (m_pServer) {
        m_pServer->Release();
        m_pServer = nullptr;
    }
    m_pThread->m_hFrame = nullptr;
    m_hWnd = nullptr;
    // Ends GetMessageA in RunLoop; the 1 becomes the thread's exit code.
    PostQuitMessage(1);
}

} // namespace devicesupervisor

// ---- library entries

using devicesupervisor::CRegistratorThread;
using devicesupervisor::ControlBlock;

namespace {
std::atomic<CRegistratorThread*> g_SupervisorThread{nullptr};
}

// Starts the supervisor once per process; a second call while one is registered answers 0. The
// answer 1 means the thread was started, not that its window is ready: that is told by
// kCodeCreated, posted to the window named in the control block. The block is read and written on
// the new thread, so it must outlive this call.
extern "C" __attribute__((visibility("default"))) int Create(CContextParentCtrl* parent)
{
    if (g_SupervisorThread.load())
        return 0;
    auto* thread = new CRegistratorThread(reinterpret_cast<ControlBlock*>(parent));
    if (!thread->Start()) {
        delete thread;
        return 0;
    }
    g_SupervisorThread = thread;
    return 1;
}

extern "C" __attribute__((visibility("default"))) int Release(int)
{
    // The exchange hands the thread to one caller only; a second or simultaneous Release gets null
    // and answers 0.
    CRegistratorThread* thread = g_SupervisorThread.exchange(nullptr);
    if (!thread)
        return 0;
    // The shut-down stops every device first; a thread that does not end within the bound is
    // reported and left running (never ended by force), its object kept.
    if (!thread->Stop(win::scaled(120000))) {
        devicesupervisor::traceCommon("DeviceSupervisor: Release gave up waiting for the supervisor thread", devicesupervisor::rgb(255, 0, 0));
        return 0;
    }
    // The end event is set just before the thread function returns, so the thread itself is given
    // up to 5 seconds to finish before its object and handles are deleted.
    WaitForSingleObject(thread->m_hThread, 5000);
    delete thread;
    return 1;
}
