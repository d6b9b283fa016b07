#pragma once
// The notification-area icon: Shell_NotifyIconA over QSystemTrayIcon. An icon belongs to a window
// and an id; a click on it sends the window its callback message with wParam = the id and lParam
// = the mouse message (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
// WM_RBUTTONUP, ...). Icons live on the GUI thread; the call may come from any thread. Without a
// QApplication or without a system tray every call answers FALSE (ERROR_NOT_SUPPORTED).
#include "platform/com/guid.h"
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <QSystemTrayIcon>

#include <functional>
#include <vector>

struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    CHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    CHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
using PNOTIFYICONDATAA = NOTIFYICONDATAA*;
using NOTIFYICONDATA = NOTIFYICONDATAA;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr DWORD NIM_SETFOCUS = 3;
constexpr DWORD NIM_SETVERSION = 4;

constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;
constexpr UINT NIF_STATE = 0x08;
constexpr UINT NIF_INFO = 0x10;
constexpr UINT NIF_GUID = 0x20;
constexpr UINT NIF_SHOWTIP = 0x80;

// NIM_ADD (FALSE when the window already has an icon of that id), NIM_MODIFY and NIM_DELETE
// (FALSE when it has none), NIM_SETVERSION (accepted). NIF_MESSAGE, NIF_ICON and NIF_TIP are
// honoured (the tip is Windows-1251 text).
PLATFORM_API BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);
inline BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATAA* data) { return Shell_NotifyIconA(message, data); }

namespace win {

PLATFORM_API bool systemTrayAvailable();


// The mouse messages that a click of this kind gives, in order.
PLATFORM_API std::vector<UINT> trayClickMessages(QSystemTrayIcon::ActivationReason reason);

} // namespace win
