#pragma once
// CThreadDeviceT: the template on which the older device components (HistoryFeeder,
// OutflowEventFeeder, HistoryAssembler, StationRegistry) are built. It gives a device
//   - the device interface (IIUDevice on the runtime's IIUDeviceImp);
//   - one thread of its own, started when the owner continues the opening, running a message
//     loop;
//   - a hidden frame window on that thread (the device's class CMainFrame, derived from
//     CDeviceFrameWindowImpl): the device's mailbox, whose handlers and timers do all its work;
//   - the binding to the data server (CServerAdaptor<CServerDataUlvo>) or none
//     (CServerAdaptor<CServerEmpty>), the thread's trace page, and the trace viewer's caption and
//     tray icon when the device is the main device of its process;
//   - a private heap for the containers and objects its thread makes (HeapThreadAllocator,
//     OnThreadHeap), and the words under which list items carry those objects (bindWord);
//   - the library entry CreateObject (ULVO_THREAD_DEVICE_ENTRY).
//
// A component writes three things:
//
//     class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame> {
//         BOOL ProcessDeviceMessage(UINT m, WPARAM w, LPARAM l, LRESULT& result) override;  // its map
//         void OnDeviceTimer() override;                         // heartbeat every 2 s
//     };
//     class CDevice : public CThreadDeviceT<CDevice, CServerAdaptor<CServerDataUlvo>, CMainFrame, 5000> {
//         using CThreadDeviceT::CThreadDeviceT;
//     };
//     ULVO_THREAD_DEVICE_ENTRY(CDevice, "HistoryFeeder")
//
// Life with the owner (CUlvoComDevice):
//   created (no thread) -> ContinueOpenDevice starts the thread -> on the thread InitInstance, the
//   frame window (WM_CREATE: NtfOwner_Opened; the owner answers with Initialize, which posts 1425)
//   -> 1425: NtfOwner_Initialized, 1427 posted -> 1427: the device's start-up in its own map (left
//   unhandled) and the heartbeat timer 2001 -> working; the frame sets m_bInitialized when its
//   start-up is done -> CloseDevice posts 1426: the window is destroyed (WM_DESTROY kills 2001 and
//   ends the loop) -> ExitInstance, the thread ends -> the last Release: OnDestroyObject waits for
//   the thread, DeleteObject deletes the device (its server data and its heap go with it).
//
// Threads. The IIUDevice operations may be called from any thread: they read the frame pointer
// under the device's frame lock (the device thread sets it before the window exists and clears it
// before the frame object goes) and post messages. Everything else runs on the device thread: the
// thread slot idx_tls_ThreadPtr holds the device (CThreadDeviceBase*), idx_tls_HeapThreadPtr its
// heap.
//
// Message order of the frame: the device's own map (ProcessDeviceMessage), then the template's
// map, then the frame's (WM_DESTROY posts WM_QUIT with code 1), then the default procedure; a
// handler that answers TRUE ends the search. Timer periods follow the process's time scale.
#include "platform/mfc/cstring.h"
#include "platform/win/handletable.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/tls.h"
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/devicectrlthread.h"
#include "runtime/aids/threadheap.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/threadslots.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

struct IUlvoServerData;
namespace ulvo {
class ITracePage;
}

// ---- Messages and the timer of the protocol (posted to the frame window)
constexpr UINT WM_DEVICE_INITIALIZE = 1425;  // the owner asks the device to start working
constexpr UINT WM_DEVICE_CLOSE = 1426;       // the owner asks the device to close
constexpr UINT WM_DEVICE_INITIALIZED = 1427; // the device may start its own work
constexpr UINT_PTR ID_TIMER_DEVICE = 2001;   // the heartbeat
constexpr UINT kDeviceTimerPeriodMs = 2000;

// The allocator of the standard containers a device thread fills: blocks of the calling device
// thread's private heap (made with its first live block, destroyed with its last).
template <class T>
using HeapThreadAllocator = deviceaids::ThreadHeapAllocator<T>;

// A base of the objects a device thread makes and deletes: they live in its private heap too.
struct OnThreadHeap {
    static void* operator new(std::size_t bytes) { return deviceaids::threadHeapAlloc(bytes); }
    static void operator delete(void* block) noexcept { deviceaids::threadHeapFree(block); }
};

namespace threaddevice {
// The 32-bit word under which a list item keeps the object it carries (its m_Data): an id of the
// process's handle table, so that a stale word finds nothing; 0 binds nothing.
inline std::uint32_t bindWord(void* object) { return win::HandleTable::addPointer(object, win::ObjectKind::Pointer); }
inline void* boundObject(std::uint32_t word)
{
    return word ? win::HandleTable::getPointer(word, win::ObjectKind::Pointer) : nullptr;
}
inline void unbindWord(std::uint32_t word)
{
    if (word)
        win::HandleTable::remove(word);
}
} // namespace threaddevice

// ---- The binding to the data server
struct CServerDataUlvo {};
struct CServerEmpty {};
template <class S>
struct CServerAdaptor;

namespace threaddevice::detail {
// Creates the data server component and attaches it to `device`; false (reported with the
// component's name) when none could be made.
bool attachServerData(IUlvoServerData*& server, IIUDeviceImp* device);
void releaseServerData(IUlvoServerData*& server);
} // namespace threaddevice::detail

template <>
struct CServerAdaptor<CServerDataUlvo> {
    static constexpr bool binds = true;
    static bool attach(IUlvoServerData*& server, IIUDeviceImp* device)
    {
        return threaddevice::detail::attachServerData(server, device);
    }
    static void release(IUlvoServerData*& server) { threaddevice::detail::releaseServerData(server); }
};
template <>
struct CServerAdaptor<CServerEmpty> {
    static constexpr bool binds = false;
    static bool attach(IUlvoServerData*&, IIUDeviceImp*) { return true; }
    static void release(IUlvoServerData*&) {}
};

// ---- The device base

// IIUDeviceImp with the per-thread heap holder. Its destructor releases the heap (a leak report
// when blocks are still live), then the device base goes.
class CThreadDeviceBase : public IIUDeviceImp, public HeapThread {
public:
    CThreadDeviceBase(IUlvoUnknown* outer, const char* name, LONG* instanceCounter)
        : IIUDeviceImp(outer, name, instanceCounter)
    {
    }
    ~CThreadDeviceBase() override { m_Heap.Release(); }

    int DeviceIsOpen() override = 0;
    int DeviceIsInitialize() override = 0;
    int ContinueOpenDevice() override = 0;
    int Initialize() override = 0;
    int CloseDevice() override = 0;
    void OnDestroyObject() override = 0;
    void DeleteObject() override = 0;

    // The device of the calling device thread, or null.
    static CThreadDeviceBase* GetThreadDevice();
    // The trace page of the device thread (null outside InitInstance..ExitInstance).
    virtual ulvo::ITracePage* GetTracePage() const = 0;
    // The data server component of the device thread (null with CServerEmpty).
    virtual IUlvoServerData* GetServerData() const = 0;
};

// ---- The frame

// The non-template part of the device frame: the window, the template's message map and the
// operations a frame uses on its own window (all on the device thread).
class CDeviceFrameWindowBase {
public:
    CDeviceFrameWindowBase() = default;
    CDeviceFrameWindowBase(const CDeviceFrameWindowBase&) = delete;
    CDeviceFrameWindowBase& operator=(const CDeviceFrameWindowBase&) = delete;
    // The window must be gone (the template destroys it first).
    virtual ~CDeviceFrameWindowBase();

    // Creates the hidden window (no parent, default place); null when it cannot be made.
    HWND CreateFrame(const char* className);
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    BOOL DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageA(m_hWnd, message, wParam, lParam);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    // A timer of this window whose period follows the time scale.
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

    // The device of this thread (the frame's owner notifications go through it).
    static CThreadDeviceBase* Device() { return CThreadDeviceBase::GetThreadDevice(); }

    // The device's own message map, consulted first: TRUE ends the search with `result`.
    virtual BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        return FALSE;
    }
    // Every tick of the heartbeat timer 2001.
    virtual void OnDeviceTimer() {}
    // The window is gone; the frame object is not owned by its window.
    virtual void OnFinalMessage(HWND) {}

    // The whole chain of maps (device, template, frame, default procedure).
    LRESULT ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The window (null before it exists and after it is gone). Read by other threads only through
    // the device's frame lock.
    std::atomic<HWND> m_hWnd{nullptr};
    // The device's initialised state as the owner sees it: the frame sets it when its own start-up
    // is complete.
    std::atomic<bool> m_bInitialized{false};

    // The window procedure of every frame class.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Registers the frame window class of this library (once); its name.
    static const char* RegisterFrameClass();
};

// The frame template of a device's CMainFrame.
template <class T>
class CDeviceFrameWindowImpl : public CDeviceFrameWindowBase {
public:
    static const char* GetWndClassName() { return RegisterFrameClass(); }
};

// ---- The non-template work of the template (threaddevice.cpp)
namespace threaddevice::detail {

// The thread's trace page, caption and tray icon (InitInstance steps 2 to 7): the page is made
// with the device record's name (the component's name without a record) and the library's icon
// `iconId`; `icon` receives the icon (destroyed by finishInstance).
void prepareInstance(IIUDeviceImp& device, unsigned iconId, ulvo::ITracePage*& page, HICON& icon);
void finishInstance(ulvo::ITracePage*& page, HICON& icon);
// Report of a second Create.
void reportSecondCreate(const CString& name);
// The message box of a thread that cannot be started.
void reportThreadNotStarted(const CString& name);
// The initialisation wait of a device that waits dispatching the calling thread's messages.
// `thread` ends the wait early when it has ended.
int waitInitializeDispatching(IIUDeviceImp& device, HANDLE thread, int& stop);
// Runs the frame's message loop until WM_QUIT; false when the frame window could not be made.
// Exceptions pass to the caller.
bool runFrame(CDeviceFrameWindowBase& frame, const char* className);
// Destroys a frame window still there, swallowing what its handlers raise.
void destroyFrameWindow(CDeviceFrameWindowBase& frame);
// Publishes (or clears, with null) the device and its heap in the thread slots.
void publishThread(CThreadDeviceBase* device);

} // namespace threaddevice::detail

// ---- The template

template <class TDevice, class TServerAdaptor, class TFrame, unsigned N>
class CThreadDeviceT : public CThreadDeviceBase {
public:
    using CMainFrame = TFrame;
    static constexpr unsigned ResourceId = N;

    // `name` is the component's name (the device's class id).
    CThreadDeviceT(IUlvoUnknown* outer, const char* name, LONG* instanceCounter)
        : CThreadDeviceBase(outer, name, instanceCounter)
    {
    }
    // Releases the server data when still held; the bases release the heap.
    ~CThreadDeviceT() override { TServerAdaptor::release(m_pServerData); }

    // ---- IIUDevice
    // The frame exists and its window is live.
    int DeviceIsOpen() override
    {
        std::lock_guard lock(m_FrameLock);
        return m_pFrame && m_pFrame->IsWindow() ? 1 : 0;
    }
    // Open, and the frame's m_bInitialized is set.
    int DeviceIsInitialize() override
    {
        std::lock_guard lock(m_FrameLock);
        return m_pFrame && m_pFrame->IsWindow() && m_pFrame->m_bInitialized.load() ? 1 : 0;
    }
    int ContinueOpenDevice() override { return Create(); }
    // Posts 1425 when open; 1.
    int Initialize() override
    {
        PostToFrame(WM_DEVICE_INITIALIZE);
        return 1;
    }
    // Posts 1426 when open; 1.
    int CloseDevice() override
    {
        PostToFrame(WM_DEVICE_CLOSE);
        return 1;
    }
    // Waits for the device thread (within the termination delay), closes and clears the handle.
    void OnDestroyObject() override { DelayTerminateThread(m_hThread); }
    void DeleteObject() override { delete this; }

    // Starts the device thread: a second call while a thread is held reports it and answers true;
    // a thread that cannot start shows "ERROR: Cannot create thread!!!" and answers false.
    BOOL Create()
    {
        if (m_hThread) {
            threaddevice::detail::reportSecondCreate(GetClsid());
            return TRUE;
        }
        m_hThread = ::CreateThread(nullptr, 0, &CThreadDeviceT::ThreadDeviceProc, this, 0, nullptr);
        if (!m_hThread) {
            threaddevice::detail::reportThreadNotStarted(GetClsid());
            return FALSE;
        }
        return TRUE;
    }

    // The initialisation wait that serves the calling thread's messages meanwhile (at most 40 s,
    // following the time scale; the time-out argument does not change it). Ends early when the
    // device thread has ended. Whether the device is initialised.
    int WaitInitializeDispatching(DWORD /*milliseconds*/, int& stop)
    {
        return threaddevice::detail::waitInitializeDispatching(*this, m_hThread, stop);
    }

    ulvo::ITracePage* GetTracePage() const override { return m_pTracePage; }
    IUlvoServerData* GetServerData() const override { return m_pServerData; }
    // The frame while the device thread's loop runs (device thread only).
    TFrame* GetFrame() const { return m_pFrame; }
    HANDLE GetThreadHandle() const { return m_hThread; }

protected:
    // On the device thread before the loop: the data server binding, the trace page, caption and
    // tray icon. False ends the thread at once.
    virtual bool InitInstance()
    {
        if (!TServerAdaptor::attach(m_pServerData, this))
            return false;
        threaddevice::detail::prepareInstance(*this, N, m_pTracePage, m_hIcon);
        return true;
    }
    // On the device thread after the loop.
    virtual void ExitInstance()
    {
        threaddevice::detail::finishInstance(m_pTracePage, m_hIcon);
        TServerAdaptor::release(m_pServerData);
    }

private:
    void PostToFrame(UINT message)
    {
        std::lock_guard lock(m_FrameLock);
        if (m_pFrame && m_pFrame->IsWindow())
            ::PostMessageA(m_pFrame->m_hWnd, message, 0, 0);
    }

    void SetFrame(TFrame* frame)
    {
        std::lock_guard lock(m_FrameLock);
        m_pFrame = frame;
    }

    static DWORD WINAPI ThreadDeviceProc(LPVOID parameter)
    {
        auto* self = static_cast<CThreadDeviceT*>(parameter);
        threaddevice::detail::publishThread(self);
        if (self->InitInstance()) {
            std::unique_ptr<TFrame> frame;
            try {
                frame = std::make_unique<TFrame>();
                self->SetFrame(frame.get());
                if (!threaddevice::detail::runFrame(*frame, TFrame::GetWndClassName()))
                    throw 0;
            } catch (...) {
                self->NtfOwner_CriticalError();
                if (frame)
                    threaddevice::detail::destroyFrameWindow(*frame);
            }
            self->SetFrame(nullptr);
            frame.reset();
            self->ExitInstance();
        }
        threaddevice::detail::publishThread(nullptr);
        return 0;
    }

    HANDLE m_hThread = nullptr;
    IUlvoServerData* m_pServerData = nullptr;
    ulvo::ITracePage* m_pTracePage = nullptr;
    TFrame* m_pFrame = nullptr;
    HICON m_hIcon = nullptr;
    // Guards m_pFrame (and the frame behind it) for the threads that ask about the device.
    mutable std::mutex m_FrameLock;
};

// ---- The library entry

namespace threaddevice::detail {
// Whether `clsid` names `name` (both lowered).
bool sameName(const CString& clsid, const char* name);
} // namespace threaddevice::detail

// Defines the exported CreateObject of a component on the template: the device is made only when
// the class id names the component (letter case ignored) and asked for `iid`; every other case
// answers 0 without a report. `DEVICE` is constructed from (outer, name, instance counter).
#define ULVO_THREAD_DEVICE_ENTRY(DEVICE, NAME)                                                                 \
    namespace {                                                                                                \
    LONG g_ulvoThreadDeviceInstances = 0;                                                                      \
    }                                                                                                          \
    ULVO_CREATE_OBJECT_EXPORT                                                                                  \
    {                                                                                                          \
        if (!out)                                                                                              \
            return 0;                                                                                          \
        *out = nullptr;                                                                                        \
        if (!::threaddevice::detail::sameName(clsid, NAME))                                                    \
            return 0;                                                                                          \
        DEVICE* device = new DEVICE(outer, NAME, &g_ulvoThreadDeviceInstances);                                \
        const int answer = device->QueryInterface(iid, out);                                                   \
        if (!answer) {                                                                                         \
            *out = nullptr;                                                                                    \
            delete device;                                                                                     \
        }                                                                                                      \
        return answer;                                                                                         \
    }
