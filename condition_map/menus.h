#pragma once
// The condition map's menus as trees the frame hands its window: the main menu (turned into the
// window's menu bar), the map's tool bar and the two context menus ("IncidentChart" of the map,
// "ValueItem" of a value tile). Texts are the system's own; ids are the commands the frame, the
// present-space frame and the map's controller serve. The states (enabled, checked) are filled in
// from the frame's command states each time the menus are handed over.
#include "platform/win/wintypes.h"

#include <QString>

#include <functional>
#include <vector>

namespace cmap {

// WM_USER+303: a part of the canvas asks the frame's command bar to show a context menu. Sent
// to the present-space frame (the part's grandparent), which hands it to the main frame.
inline constexpr UINT UM_TRACK_POPUP = 0x0400 + 303;
// Posted by the window before a scroll bar's thumb notification: the bar (0 horizontal,
// 1 vertical) in wParam, the dragged position in lParam.
inline constexpr UINT UM_SCROLL_TRACK = 0x0400 + 475;

struct MenuNode {
    UINT id = 0;
    QString text;
    bool separator = false;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    // Why a grey item is grey, when the user can be told (the level of access it needs).
    QString why;
    std::vector<MenuNode> children; // a sub-menu when not empty

    bool IsPopup() const { return !children.empty(); }
};
using MenuTree = std::vector<MenuNode>;

// The record of UM_TRACK_POPUP (lParam): which context menu, from which part's window, where.
struct TrackPopupRequest {
    UINT size = 24;
    int submenu = 0; // 0 "IncidentChart", 1 "ValueItem"
    HWND source = nullptr;
    POINT client{0, 0};
};

// Menu 128: the pop-ups of the menu bar in order; "&Инструменты" holds the placeholder 34000
// that the frame replaces with the station's devices.
MenuTree MainMenu();
// Menu 203, sub-menu 0 ("IncidentChart") or 1 ("ValueItem"): the items of the pop-up.
MenuTree ContextMenu(int submenu);
// The map's tool bar (resource 2014): commands in order, 0 for a separator.
const std::vector<UINT>& ToolBarCommands();
// Accelerator table 128: a key combination (Qt's key code with its modifiers) and the command
// it sends to the frame, in the table's order.
struct Accelerator {
    int keys = 0;
    UINT id = 0;
};
const std::vector<Accelerator>& Accelerators();
// The image of a command in tool bars 128, 2014 and 2012 (a resource path of incidentchart.qrc),
// empty when no tool bar holds it.
QString ImageOf(UINT id);
// The tool tip of a command (the part of its status text after the line feed), empty when it
// has none.
QString ToolTipOf(UINT id);
// The caption of a command in the main menu (without "&" and the accelerator), empty when no
// item of the main menu has it.
QString CaptionOf(UINT id);
// Commands shown with a check mark: modes, zoom steps, the pane switches.
bool IsCheckable(UINT id);
// The status text of a command (before the line feed), empty when it has none.
QString StatusTextOf(UINT id);

struct MenuState {
    bool known = false;
    bool enabled = false;
    bool checked = false;
    QString why; // see MenuNode::why
};
// Fills every item's state from `state` (items it does not know keep theirs).
void ApplyStates(MenuTree& menu, const std::function<MenuState(UINT)>& state);
// The first pop-up (at any depth) whose first item has that id; null when none.
MenuNode* FindPopupStartingWith(MenuTree& menu, UINT id);
// The ids and texts of a tree, for telling whether two trees differ in more than their states.
QString MenuShape(const MenuTree& menu);

} // namespace cmap
