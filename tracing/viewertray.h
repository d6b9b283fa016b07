#pragma once
// The viewer's notification-area icon (GUI thread), through the shell's notify-icon call
// (platform/ui/tray.h). Its clicks arrive as the callback message WM_TRACE_TRAY in a mailbox
// window of the GUI thread and are handed on as left and right clicks; when the shell announces
// "TaskbarCreated" the icon is added again while it is shown.
#include "platform/win/wintypes.h"

#include <QIcon>
#include <QString>

#include <functional>

namespace traceulvo {

class ViewerTray {
public:
    static constexpr UINT kIconId = 128;

    // `leftClick` and `rightClick` run on the GUI thread, for a button going down.
    ViewerTray(std::function<void()> leftClick, std::function<void()> rightClick);
    ~ViewerTray();
    ViewerTray(const ViewerTray&) = delete;
    ViewerTray& operator=(const ViewerTray&) = delete;

    // Shows the icon with the tip (cut to 127 characters), or changes it while it is shown.
    void show(const QIcon& icon, const QString& tip);
    void hide();
    // What the icon shows (also where the desktop has no notification area).
    bool shown() const { return m_shown; }
    const QString& tip() const { return m_tip; }
    // Whether the desktop took the icon.
    bool placed() const { return m_placed; }
    HWND window() const { return m_hwnd; }

private:
    static LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool notify(DWORD message, UINT flags);

    std::function<void()> m_leftClick;
    std::function<void()> m_rightClick;
    HWND m_hwnd = nullptr;
    UINT m_taskbarCreated = 0;
    HICON m_icon = nullptr; // our copy, handed to the shell
    QString m_tip;
    bool m_shown = false;
    bool m_placed = false;
};

} // namespace traceulvo
