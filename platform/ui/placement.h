#pragma once
// Window placement: the 44-byte WINDOWPLACEMENT record that windows store (eleven 32-bit
// little-endian fields) and its mapping to and from a Qt window's normal geometry and state.
//
//     show command                                        Qt state
//     SW_HIDE                                             hidden (maximized when shown, with WPF_RESTORETOMAXIMIZED)
//     SW_SHOWMINIMIZED, SW_MINIMIZE, SW_SHOWMINNOACTIVE,  minimized (and maximized with
//       SW_FORCEMINIMIZE                                    WPF_RESTORETOMAXIMIZED)
//     SW_SHOWMAXIMIZED                                    maximized
//     SW_SHOWNORMAL, SW_SHOWNOACTIVATE, SW_SHOW,          normal
//       SW_SHOWNA, SW_RESTORE, SW_SHOWDEFAULT
//
// The normal rectangle is the window's normal geometry (its client area, in screen coordinates).
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QRect>

#include <optional>

class QWidget;

#pragma pack(push, 1)
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
#pragma pack(pop)
static_assert(sizeof(WINDOWPLACEMENT) == 44);
using PWINDOWPLACEMENT = WINDOWPLACEMENT*;
using LPWINDOWPLACEMENT = WINDOWPLACEMENT*;

constexpr UINT WPF_SETMINPOSITION = 0x1;
constexpr UINT WPF_RESTORETOMAXIMIZED = 0x2;
constexpr UINT WPF_ASYNCWINDOWPLACEMENT = 0x4;

constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;
constexpr UINT SW_NORMAL = 1;
constexpr UINT SW_SHOWMINIMIZED = 2;
constexpr UINT SW_SHOWMAXIMIZED = 3;
constexpr UINT SW_MAXIMIZE = 3;
constexpr UINT SW_SHOWNOACTIVATE = 4;
constexpr UINT SW_SHOW = 5;
constexpr UINT SW_MINIMIZE = 6;
constexpr UINT SW_SHOWMINNOACTIVE = 7;
constexpr UINT SW_SHOWNA = 8;
constexpr UINT SW_RESTORE = 9;
constexpr UINT SW_SHOWDEFAULT = 10;
constexpr UINT SW_FORCEMINIMIZE = 11;

namespace win {

struct WindowShowState {
    QRect normalGeometry;
    Qt::WindowStates states = Qt::WindowNoState;
    bool visible = true;
};

PLATFORM_API WINDOWPLACEMENT placementFromState(const WindowShowState& state);
// Nothing when the length is not 44 or the show command is unknown.
PLATFORM_API std::optional<WindowShowState> stateFromPlacement(const WINDOWPLACEMENT& placement);

// The stored form, and back (nothing unless exactly 44 bytes with length 44).
PLATFORM_API QByteArray placementBytes(const WINDOWPLACEMENT& placement);
PLATFORM_API std::optional<WINDOWPLACEMENT> placementFromBytes(const QByteArray& bytes);

// Of a top-level window, on the GUI thread.
PLATFORM_API WINDOWPLACEMENT windowPlacement(const QWidget* window);
// Applies a placement to a top-level window, on the GUI thread: an empty normal rectangle keeps
// the present geometry; one outside every screen is moved onto the primary screen. False for a
// placement that stateFromPlacement refuses.
PLATFORM_API bool setWindowPlacement(QWidget* window, const WINDOWPLACEMENT& placement);

} // namespace win
