// Hidden mailbox windows of the network's threads.
#include "dataserver/net/netthread.h"

#include <mutex>

namespace {
constexpr const char* kClass = "UlvoNetMailbox";
// Window classes are registered per process, so one flag covers the mailboxes of every thread.
std::once_flag gClassOnce;
} // namespace

CNetWindow::~CNetWindow()
{
    // Clearing the user data before the window goes sends the messages of this destruction to
    // DefWindowProcA. The derived part of the object is already gone here, so OnMessage could no
    // longer be called.
    if (HWND w = m_hWnd.exchange(nullptr)) {
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        ::DestroyWindow(w);
    }
}

BOOL CNetWindow::CreateHidden(const char* title)
{
    if (Handle())
        return FALSE;
    std::call_once(gClassOnce, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CNetWindow::Procedure;
        wc.lpszClassName = kClass;
        RegisterClassExA(&wc);
    });
    // The object travels as the creation parameter: Procedure stores the handle during
    // WM_NCCREATE, so Handle() already works in OnMessage for WM_CREATE, before this call returns.
    HWND w = CreateWindowExA(0, kClass, title, WS_OVERLAPPED, 0, 0, 170, 170, nullptr, nullptr, nullptr, this);
    return w != nullptr;
}

BOOL CNetWindow::Destroy()
{
    HWND w = Handle();
    return w ? ::DestroyWindow(w) : FALSE;
}

BOOL CNetWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    HWND w = Handle();
    return w ? PostMessageA(w, message, wParam, lParam) : FALSE;
}

int CNetWindow::RunMessageLoop()
{
    MSG msg{};
    // GetMessageA answers 0 for the quit message and -1 for an error, and both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK CNetWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* self = static_cast<CNetWindow*>(create->lpCreateParams);
        self->m_hWnd.store(hwnd, std::memory_order_release);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CNetWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE or after WM_NCDESTROY find no object and get the
    // default handling.
    if (!self)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->m_hWnd.store(nullptr, std::memory_order_release);
        const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
        // A destroyed mailbox ends its thread's loop.
        PostQuitMessage(1);
        // PostNcDestroy comes last because the object may delete itself there; self must not be
        // touched afterwards, so the result was taken before.
        self->PostNcDestroy();
        return result;
    }
    try {
        return self->OnMessage(message, wParam, lParam);
    } catch (...) {
        // A handler's exception must not end the thread; the handlers trace their own.
        return 0;
    }
}
