// The device frame window: its life, the owner's notices and the state timer.
#include "param_wizard/uidevice/deviceframewindowimpl.h"

#include "platform/ui/placement.h"
#include "platform/win/time.h"
#include "runtime/components/iudevice.h"
#include "runtime/threadslots.h"

#include <cstdio>
#include <mutex>

namespace {

// The class table is the process's: the name is this copy of the code's own (the address of its
// flag in it), so that a library unloaded and loaded again elsewhere, or a second library that
// carries its own copy of this static frame, never finds a class whose procedure lies in another
// copy (after an unload, unmapped code).
std::once_flag gNameOnce;
// Kept apart from gNameOnce so that WindowClassName() can give the name before a frame exists,
// without registering the class. Its address also makes the name unique.
std::once_flag gClassOnce;
char gFrameClass[64];

} // namespace

const char* CDeviceFrameWindowImpl::WindowClassName()
{
    std::call_once(gNameOnce, [] {
        std::snprintf(gFrameClass, sizeof gFrameClass, "UlvoUIDeviceFrame:%p", static_cast<void*>(&gClassOnce));
    });
    return gFrameClass;
}

// m_Deleting goes up first because DestroyWindow sends WM_NCDESTROY before it returns, and
// OnFinalMessage must not run on an object already being destroyed. A window marked m_Attached is
// left alone.
CDeviceFrameWindowImpl::~CDeviceFrameWindowImpl()
{
    m_Deleting = true;
    if (HWND hwnd = m_hWnd.load(); hwnd && !m_Attached)
        ::DestroyWindow(hwnd);
}

IIUDeviceImp* CDeviceFrameWindowImpl::ThreadDevice() { return ThreadDeviceImp(); }

// The thread's device is itself the receiver of the owner notices. Null when the thread has no
// device, so callers test it.
IOwnerIUDevice* CDeviceFrameWindowImpl::ThreadOwner()
{
    IIUDeviceImp* device = ThreadDeviceImp();
    return device ? static_cast<IOwnerIUDevice*>(device) : nullptr;
}

HWND CDeviceFrameWindowImpl::CreateEx(const CString& title)
{
    if (m_hWnd.load())
        return nullptr;
    const char* className = WindowClassName();
    std::call_once(gClassOnce, [className] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CDeviceFrameWindowImpl::StaticWindowProc;
        wc.lpszClassName = className;
        RegisterClassExA(&wc);
    });
    m_Title = title;
    // `this` travels in lpCreateParams to WM_NCCREATE. WM_CREATE is handled inside this call too,
    // so the owner has had NtfOwner_Opened before CreateEx returns.
    return CreateWindowExA(0, className, title.GetString(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
}

BOOL CDeviceFrameWindowImpl::DestroyWindow()
{
    HWND hwnd = m_hWnd.load();
    return hwnd ? ::DestroyWindow(hwnd) : FALSE;
}

BOOL CDeviceFrameWindowImpl::IsWindow() const
{
    HWND hwnd = m_hWnd.load();
    return hwnd && ::IsWindow(hwnd);
}

BOOL CDeviceFrameWindowImpl::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    HWND hwnd = m_hWnd.load();
    return hwnd ? PostMessageA(hwnd, message, wParam, lParam) : FALSE;
}

void CDeviceFrameWindowImpl::SetWindowText(const CString& text)
{
    m_Title = text;
    OnStateChanged();
}

// Changes only the frame's own flags and returns the earlier visibility. Hiding keeps the
// minimized and maximized flags, so a plain show brings the frame back as it was.
BOOL CDeviceFrameWindowImpl::ShowWindow(int show)
{
    if (!IsWindow())
        return FALSE;
    const BOOL was = m_Visible;
    switch (show) {
    case SW_HIDE: m_Visible = false; break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        m_Visible = true;
        m_Minimized = true;
        break;
    case SW_SHOWMAXIMIZED:
        m_Visible = true;
        m_Minimized = false;
        m_Maximized = true;
        break;
    case SW_SHOWNORMAL:
        m_Visible = true;
        m_Minimized = false;
        m_Maximized = false;
        break;
    case SW_RESTORE:
        m_Visible = true;
        // Restoring undoes one step: a maximized frame that was minimized comes back maximized,
        // and a second restore makes it normal.
        if (m_Minimized)
            m_Minimized = false;
        else
            m_Maximized = false;
        break;
    default: m_Visible = true; break;
    }
    OnStateChanged();
    return was;
}

LRESULT CALLBACK CDeviceFrameWindowImpl::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* frame = static_cast<CDeviceFrameWindowImpl*>(create->lpCreateParams);
        // Stored here, not from CreateWindowExA's return value, because handlers already use
        // m_hWnd during WM_CREATE.
        frame->m_hWnd.store(hwnd);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    }
    auto* frame = reinterpret_cast<CDeviceFrameWindowImpl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY have no frame and get the
    // default handling.
    if (!frame)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        frame->m_hWnd.store(nullptr);
        const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
        // The window was the thread's reason to run its loop.
        PostQuitMessage(0);
        // Comes last, with the result already in a local: nothing touches the frame afterwards, so
        // an override may delete it.
        if (!frame->m_Deleting)
            frame->OnFinalMessage();
        return result;
    }
    LRESULT result = 0;
    if (frame->ProcessWindowMessage(message, wParam, lParam, result))
        return result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// True means `result` is the answer. False passes the message on to DefWindowProcA, even when a
// case here has acted on it.
bool CDeviceFrameWindowImpl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    IOwnerIUDevice* owner = ThreadOwner();
    switch (message) {
    case WM_CREATE:
        if (owner)
            owner->NtfOwner_Opened();
        return false;
    case WM_DESTROY: KillTimer(m_hWnd.load(), IdStateTimer); return false;
    case WM_CLOSE:
        // The owner decides: it closes the device, and the device sends WM_USER+402.
        if (owner)
            owner->NtfOwner_WantClose();
        result = 0;
        return true;
    case WM_QUERYENDSESSION:
        // Posted, so the query is answered before the owner hears of the close.
        PostMessage(WM_CLOSE);
        result = TRUE;
        return true;
    case WM_TIMER:
        if (wParam != IdStateTimer)
            return false;
        if (owner) {
            // Visibility is tested first: a frame both hidden and minimized reports hiding, not
            // sleeping.
            if (!IsWindowVisible())
                owner->NtfOwner_Hiding();
            else if (IsIconic())
                owner->NtfOwner_Sleeping();
            else
                owner->NtfOwner_Executing();
        }
        result = 0;
        return true;
    case MessageDeviceInitialized:
        if (owner)
            owner->NtfOwner_Initialized();
        // The state timer starts from this posted message, so its notices begin only after
        // NtfOwner_Initialized has returned.
        PostMessage(MessageActivateFrame);
        return false;
    case MessageDestroyFrame:
        // WM_NCDESTROY and OnFinalMessage run inside this call, so no member may be used after it;
        // `result` is the window procedure's local.
        DestroyWindow();
        result = 0;
        return true;
    // Setting the same timer id again replaces the running timer, so a repeated activation
    // restarts the period and adds no second timer.
    case MessageActivateFrame: SetTimer(m_hWnd.load(), IdStateTimer, win::scaled(StateTimerPeriod), nullptr); return false;
    default: return false;
    }
}
