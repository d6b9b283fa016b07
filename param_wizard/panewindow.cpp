// The panes' message-only windows.
#include "param_wizard/panewindow.h"

#include <mutex>

namespace {
constexpr char kClassName[] = "UlvoParamFinderPane";
std::once_flag gClassOnce;
} // namespace

PaneWindow::PaneWindow(Handler handler) : m_handler(std::move(handler))
{
    std::call_once(gClassOnce, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &PaneWindow::procedure;
        wc.lpszClassName = kClassName;
        RegisterClassExA(&wc);
    });
    m_hWnd = CreateWindowExA(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
}

PaneWindow::~PaneWindow()
{
    if (m_hWnd) {
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
}

LRESULT CALLBACK PaneWindow::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<PaneWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->m_handler && self->m_handler(message, wParam, lParam, result))
        return result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
