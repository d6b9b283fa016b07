// The non-template work of the device thread template: the frame's window and message maps, the
// thread's preparation, the initialisation wait, the library entry's name test.
#include "history/threaddevice/threaddevice.h"

#include "dataserver/store/ulvoserverdata.h"
#include "platform/ui/icons.h"
#include "platform/ui/messagebox.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/libraryicons.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <QImage>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using runtime::detail::cp1251;

// Gives the device thread template its window, message loop and start-up wait. The thread
// publishes its device in thread slots, prepares its trace page and icon, and then runs a hidden
// frame window whose messages carry the device's life from opened through initialised to closed.
// ProcessWindowMessage asks the device's own map first, then notifies the owner, and the end of
// the window ends the loop. Meanwhile the opening side can sit in waitInitializeDispatching, which
// keeps serving its own message queue.
constexpr auto kSecondCreate = cp1251(u8"Повторный вызов CThreadDeviceT::Create");
constexpr auto kNoServerData = cp1251(u8"Не удалось создать компонент сервера данных");
constexpr auto kWaitInit = cp1251(u8"Жду инициализации ");
constexpr auto kInitWaited = cp1251(u8"Дождался инициализации.");
constexpr auto kInitNotWaited = cp1251(u8"Не дождался инициализации.");
constexpr auto kNotOpen = cp1251(u8"Не открыто.");

constexpr int kThreadPageCapacity = 1000;
// The budget must be a whole multiple of the step: it is unsigned and tested for exactly 0, so an
// uneven step would jump past 0 and wrap.
constexpr DWORD kInitLimitMs = 20000;
constexpr DWORD kInitStepMs = 500;
constexpr DWORD kPollMs = 5;

// The frame class of this library: one name per loaded copy of this code, so that a class never
// outlives the window procedure of an unloaded library under a name another library uses.
struct FrameClass {
    char name[64] = {};
    std::once_flag once;
    bool registered = false;

    ~FrameClass()
    {
        // Only a class that was really registered is taken back.
        if (registered)
            UnregisterClassA(name, nullptr);
    }
};

FrameClass g_frameClass;

// Every failing step gives null, and a page can be created without an icon. An icon returned here
// belongs to the caller and ends in finishInstance.
HICON loadLibraryIcon(const CString& component, unsigned iconId)
{
    const std::string file = win::findComponent(component.GetString());
    if (file.empty())
        return nullptr;
    runtime::LibraryIcon found;
    if (!runtime::libraryIcon(file, iconId, 16, found))
        return nullptr;
    QImage image;
    if (!image.loadFromData(found.png.data(), static_cast<int>(found.png.size()), "PNG"))
        return nullptr;
    return win::createIcon(image);
}

} // namespace

// ---- the data server binding

namespace threaddevice::detail {

bool attachServerData(IUlvoServerData*& server, IIUDeviceImp* device)
{
    IUlvoServerData* made = nullptr;
    // A result of 0 means success, but the pointer is tested too. On failure the caller's server
    // stays untouched.
    if (UlvoCreateServer(&made) != 0 || !made) {
        // Without its data server the device cannot work: the owner learns it from the report,
        // not only from a wait that runs out.
        ReportUlvoError(kNoServerData.data(), device->GetClsid(), 3);
        return false;
    }
    // The device is attached before the pointer is handed out, so whoever sees the server finds it
    // bound.
    made->AttachDevice(device);
    server = made;
    return true;
}

void releaseServerData(IUlvoServerData*& server)
{
    // Cleared before the release, so that code running during Release no longer finds the server,
    // and a second call does nothing.
    IUlvoServerData* held = server;
    server = nullptr;
    if (held)
        held->Release();
}

} // namespace threaddevice::detail

// ---- the device base

CThreadDeviceBase* CThreadDeviceBase::GetThreadDevice()
{
    // Null means either that no slot was allocated or that this thread has no device.
    if (idx_tls_ThreadPtr == TLS_OUT_OF_INDEXES)
        return nullptr;
    return static_cast<CThreadDeviceBase*>(TlsGetValue(idx_tls_ThreadPtr));
}

// ---- the frame

CDeviceFrameWindowBase::~CDeviceFrameWindowBase() = default;

// The class is registered once, on first use. The name comes back even if that failed; creating
// the window then fails, which is where runFrame notices. The address in the name differs between
// copies loaded side by side.
const char* CDeviceFrameWindowBase::RegisterFrameClass()
{
    std::call_once(g_frameClass.once, [] {
        std::snprintf(g_frameClass.name, sizeof g_frameClass.name, "UlvoThreadDeviceFrame:%p",
                      static_cast<void*>(&g_frameClass));
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CDeviceFrameWindowBase::WindowProc;
        wc.lpszClassName = g_frameClass.name;
        g_frameClass.registered = RegisterClassExA(&wc) != 0;
    });
    return g_frameClass.name;
}

HWND CDeviceFrameWindowBase::CreateFrame(const char* className)
{
    // One frame, one window: a second call leaves the first window alone. The frame itself travels
    // as the creation parameter, which WindowProc picks up.
    if (m_hWnd)
        return nullptr;
    // Hidden (no WS_VISIBLE), never shown: the window is the device's mailbox.
    return CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
}

UINT_PTR CDeviceFrameWindowBase::SetTimer(UINT_PTR id, UINT milliseconds)
{
    return ::SetTimer(m_hWnd, id, win::scaled(milliseconds), nullptr);
}

LRESULT CALLBACK CDeviceFrameWindowBase::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* frame = static_cast<CDeviceFrameWindowBase*>(create->lpCreateParams);
        // Stored now, because WM_CREATE is handled before CreateWindowExA returns and its handlers
        // already use m_hWnd.
        frame->m_hWnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    }
    // Messages that come before WM_NCCREATE find no frame yet and go to the default procedure.
    auto* frame = reinterpret_cast<CDeviceFrameWindowBase*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!frame)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // The last message of the window. The link to the frame is cut first and the handle is cleared
    // after default processing. OnFinalMessage comes last, and nothing touches the frame after it.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
        frame->m_hWnd = nullptr;
        frame->OnFinalMessage(hwnd);
        return result;
    }
    return frame->ProcessWindowMessage(message, wParam, lParam);
}

LRESULT CDeviceFrameWindowBase::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // 1. The device's own map.
    LRESULT result = 0;
    // TRUE skips all that follows, not only the matching case below. A device map that claims
    // WM_DESTROY also skips PostQuitMessage, and the loop would go on without a window.
    if (ProcessDeviceMessage(message, wParam, lParam, result))
        return result;

    // 2. The template's map.
    CThreadDeviceBase* device = Device();
    switch (message) {
    case WM_CREATE:
        if (device)
            device->NtfOwner_Opened();
        break; // default processing follows
    case WM_DESTROY:
        ::KillTimer(m_hWnd, ID_TIMER_DEVICE);
        break;
    case WM_CLOSE:
        // The owner decides; the window is not destroyed here.
        if (device)
            device->NtfOwner_WantClose();
        return 0;
    case WM_QUERYENDSESSION:
        // The owner is asked through a posted WM_CLOSE, so the session's question gets its 1
        // without waiting for the owner.
        if (DefWindowProcA(m_hWnd, message, wParam, lParam))
            PostMessage(WM_CLOSE);
        return 1;
    case WM_TIMER:
        if (wParam == ID_TIMER_DEVICE) {
            OnDeviceTimer();
            return 0;
        }
        break;
    // The owner hears of the initialisation first. The next message is posted, so it is handled
    // only after this one is finished.
    case WM_DEVICE_INITIALIZE:
        if (device)
            device->NtfOwner_Initialized();
        PostMessage(WM_DEVICE_INITIALIZED);
        break;
    case WM_DEVICE_INITIALIZED:
        SetTimer(ID_TIMER_DEVICE, kDeviceTimerPeriodMs);
        break;
    // DestroyWindow works only on the thread that made the window, so a close from another thread
    // has to come as this message.
    case WM_DEVICE_CLOSE:
        DestroyWindow();
        return 0;
    default:
        break;
    }

    // 3. The frame's map: a top-level frame that goes ends its thread's loop.
    if (message == WM_DESTROY)
        ::PostQuitMessage(1);

    // 4. The default procedure.
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// ---- the thread

namespace threaddevice::detail {

// Must run on the device's own thread, as the slots belong to the calling thread. A null device
// empties them.
void publishThread(CThreadDeviceBase* device)
{
    if (idx_tls_ThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_ThreadPtr, device);
    SetThreadDeviceImp(device);
    if (idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_HeapThreadPtr, device ? &device->m_Heap : nullptr);
}

void prepareInstance(IIUDeviceImp& device, unsigned iconId, ulvo::ITracePage*& page, HICON& icon)
{
    const CString& name = device.GetClsid();
    win::setCurrentThreadName(name.GetString());
    CDescribeOfIUDevice* record = nullptr;
    device.GetDescribe(&record);
    icon = loadLibraryIcon(name, iconId);
    // Without a device record the page takes the component's name.
    const std::string pageName = record ? std::string(fieldText(record->name)) : std::string(name.GetString());
    page = ulvo::Tracer::createThreadPage(kThreadPageCapacity, pageName.c_str(), icon);

    CString base;
    base.Format("%s.%s", solution::GetName(), project::GetName());
    const CString process = GetStringEnvironment("process");
    const CString deviceKey = GetStringEnvironment("device");
    const CString http = GetStringEnvironment("http");
    CString caption;
    // Exact match, case included. With solution "Sol", project "Prj" and process "Abc", http
    // "8080" gives "Sol.Prj.Abc(8080).proc", and no http gives "Sol.Prj.Abc.proc".
    if (process == name) {
        if (http.IsEmpty())
            caption.Format("%s.%s.proc", base.GetString(), process.GetString());
        else
            caption.Format("%s.%s(%s).proc", base.GetString(), process.GetString(), http.GetString());
    } else if (deviceKey == name) {
        caption.Format("%s.%s.dev", base.GetString(), deviceKey.GetString());
    } else {
        return; // another device is the main device of this process
    }
    ulvo::Tracer::setTrayIcon(icon);
    ulvo::Tracer::setCaption(caption.GetString());
}

void finishInstance(ulvo::ITracePage*& page, HICON& icon)
{
    // The page goes before the icon it was created with. Both variables are cleared, so a second
    // call finds nothing to do.
    ulvo::ITracePage* held = page;
    page = nullptr;
    if (held)
        held->release();
    if (icon) {
        DestroyIcon(icon);
        icon = nullptr;
    }
}

void reportSecondCreate(const CString& name) { ReportUlvoError(kSecondCreate.data(), name, 3); }

void reportThreadNotStarted(const CString& name)
{
    MessageBoxA(nullptr, "ERROR: Cannot create thread!!!", name, MB_OK | MB_ICONERROR);
}

bool runFrame(CDeviceFrameWindowBase& frame, const char* className)
{
    if (!frame.CreateFrame(className))
        return false;
    MSG msg{};
    // Leaves the loop on WM_QUIT (0) and on an error (-1) alike.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // A quit that came from elsewhere leaves the window: it goes while the frame is whole.
    destroyFrameWindow(frame);
    return true;
}

void destroyFrameWindow(CDeviceFrameWindowBase& frame)
{
    // The device's handlers run while the window goes; an exception from them must not stop the
    // rest of the thread's clean-up.
    try {
        if (frame.IsWindow())
            frame.DestroyWindow();
    } catch (...) {
    }
}

// Waits on the opening thread until the device is initialised, the time is up, stop is set or the
// device's thread has ended. It dispatches this thread's messages meanwhile, so windows living
// here keep answering.
int waitInitializeDispatching(IIUDeviceImp& device, HANDLE thread, int& stop)
{
    const CString& name = device.GetClsid();
    const ULONGLONG start = GetTickCount64();
    const auto elapsed = [start] { return GetTickCount64() - start; };
    // The caller may set stop from another thread, so each look is an atomic read of the caller's
    // variable.
    const auto stopped = [&stop] { return std::atomic_ref<int>(stop).load() != 0; };
    // A zero timeout only asks. Without a handle the thread counts as still running.
    const auto threadEnded = [thread] { return thread && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; };

    int open = device.DeviceIsOpen();
    int initialised = device.DeviceIsInitialize();
    if (initialised)
        return 1;
    ReportUlvo(kWaitInit.data(), name, 3);

    // The first round lasts 20000 ms, and a device that is not open by then is given up. An open
    // one gets 500 ms more per round; the budget reaches 0 after 40 rounds, at 20000 + 39 * 500 =
    // 39500 ms before scaling.
    DWORD limit = kInitLimitMs;
    DWORD budget = kInitLimitMs;
    for (;;) {
        while (elapsed() < win::scaled(limit) && !stopped() && !initialised && !threadEnded()) {
            MSG msg{};
            // The queue is looked at before waiting, because MsgWaitForMultipleObjects does not
            // wake for messages that were already there at an earlier look. The short timeout
            // brings the device's state back under the eye.
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            } else if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT) == WAIT_OBJECT_0) {
                if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
            open = device.DeviceIsOpen();
            initialised = device.DeviceIsInitialize();
        }
        limit += kInitStepMs;
        budget -= kInitStepMs;
        if (initialised || !open || budget == 0 || stopped() || threadEnded())
            break;
    }
    // Read again, as the device's thread may have moved on since the last look; the report and the
    // answer then agree.
    open = device.DeviceIsOpen();
    initialised = device.DeviceIsInitialize();

    char text[128] = {};
    std::snprintf(text, sizeof text, "%s(%llu%s",
                  initialised ? kInitWaited.data() : open ? kInitNotWaited.data() : kNotOpen.data(),
                  static_cast<unsigned long long>(elapsed()), "mc)");
    // Only a device that never opened is an error; an open one that is late is reported as an
    // ordinary message.
    if (!initialised && !open)
        ReportUlvoError(text, name, 3);
    else
        ReportUlvo(text, name, 3);
    return initialised;
}

// Works on lowered copies and leaves the arguments alone. A null name counts as empty and matches
// only an empty clsid.
bool sameName(const CString& clsid, const char* name)
{
    CString a = clsid;
    CString b = name ? name : "";
    a.MakeLower();
    b.MakeLower();
    return a == b;
}

} // namespace threaddevice::detail
