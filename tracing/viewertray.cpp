/*
 * Keeps one notification-area icon and turns mouse presses on it into two callbacks. The
 * constructor makes a hidden mailbox window that carries the object's pointer, so the static
 * window procedure can find its way back to the instance. Showing, changing and removing the icon
 * go through one helper, which builds the shell request from the stored icon and tip. What was
 * asked for and what the shell accepted are tracked separately.
 */
#include "tracing/viewertray.h"

#include "tracing/framemessages.h"
#include "tracing/windowclass.h"

#include "platform/mfc/qcodepage.h"
#include "platform/ui/icons.h"
#include "platform/ui/tray.h"
#include "platform/winmsg/winmsg.h"

#include <algorithm>
#include <cstring>

namespace traceulvo {
namespace {

constexpr char kClassName[] = "TraceUlvoViewerTray";
constexpr int kMaxTip = 127;

} // namespace

ViewerTray::ViewerTray(std::function<void()> leftClick, std::function<void()> rightClick)
    : m_leftClick(std::move(leftClick)), m_rightClick(std::move(rightClick))
{
    m_taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    if (registerWindowClass(kClassName, &ViewerTray::windowProc))
        m_hwnd = CreateWindowExA(0, kClassName, "TraceUlvoTray", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
}

ViewerTray::~ViewerTray()
{
    hide();
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

LRESULT ViewerTray::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // The constructor passed `this` as the last argument of CreateWindowExA; messages that
        // come before it is stored here find a null pointer and get default handling.
        auto* tray = static_cast<ViewerTray*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
    }
    auto* tray = reinterpret_cast<ViewerTray*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!tray || message == WM_NCDESTROY)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_TRACE_TRAY && wParam == kIconId) {
        if (lParam == WM_LBUTTONDOWN && tray->m_leftClick)
            tray->m_leftClick();
        else if (lParam == WM_RBUTTONDOWN && tray->m_rightClick)
            tray->m_rightClick();
        return 0;
    }
    // Registration yields 0 when it fails, which is also the number of WM_NULL, so a zero id must
    // match nothing.
    if (tray->m_taskbarCreated && message == tray->m_taskbarCreated) {
        if (tray->m_shown)
            tray->m_placed = tray->notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool ViewerTray::notify(DWORD message, UINT flags)
{
    if (!m_hwnd)
        return false;
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = m_hwnd;
    data.uID = kIconId;
    data.uFlags = flags;
    data.uCallbackMessage = WM_TRACE_TRAY;
    data.hIcon = m_icon;
    const std::string tip = cp1251::fromQString(m_tip);
    // The structure starts zeroed and its last byte is never written, so the tip stays terminated.
    std::memcpy(data.szTip, tip.data(), std::min<std::size_t>(tip.size(), sizeof data.szTip - 1));
    return Shell_NotifyIconA(message, &data) != FALSE;
}

void ViewerTray::show(const QIcon& icon, const QString& tip)
{
    HICON copy = win::createIcon(icon);
    if (m_icon)
        DestroyIcon(m_icon);
    m_icon = copy;
    m_tip = tip.left(kMaxTip);
    // After a refused add, m_shown is true but m_placed false: the next call adds again, since
    // there is no icon to modify.
    if (m_shown && m_placed) {
        notify(NIM_MODIFY, NIF_ICON | NIF_TIP);
        return;
    }
    m_shown = true;
    m_placed = notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
}

void ViewerTray::hide()
{
    // The shell's entry goes first, while the window and icon it refers to still exist.
    if (m_placed)
        notify(NIM_DELETE, 0);
    m_placed = false;
    m_shown = false;
    if (m_icon) {
        DestroyIcon(m_icon);
        m_icon = nullptr;
    }
}

} // namespace traceulvo
