#pragma once
// The window messages of the trace viewer's frame: the mailbox on the trace thread through which
// the tracing API, the page and table handles and the viewer reach the page space.
//
// Posted requests carry values (or a string the frame deletes); sent requests carry the address
// of a record on the sender's stack, valid while the sender waits.
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"

#include <QString>

namespace traceulvo {

class PageModel;

// Steps of the frame's start, posted to itself.
constexpr UINT WM_TRACE_RESTORE_STATE = 1124;
constexpr UINT WM_TRACE_LAYOUT = 1125;
// Posted by the API: wParam a new QString* (the frame deletes it).
constexpr UINT WM_TRACE_SET_CAPTION = 1126;
// Posted by the API: wParam a copy of the host program's icon, which the frame owns from then on.
constexpr UINT WM_TRACE_SET_ICON = 1127;
// Posted by the API: wParam 0 or 1.
constexpr UINT WM_TRACE_SET_LOGGING = 1128;
constexpr UINT WM_TRACE_SET_VISIBLE = 1129;
constexpr UINT WM_TRACE_SHOW_WINDOW = 1130;
// Sent: wParam a CreateRequest*; answers the new PageModel*.
constexpr UINT WM_TRACE_CREATE_PAGE = 1131;
// Sent: wParam the PageModel*; the page leaves the tree and is destroyed with its sub-tree.
constexpr UINT WM_TRACE_DESTROY_PAGE = 1132;
// Sent: wParam a CreateRequest* naming the owner page; answers the TableModel* or 0 when the
// page already has a table.
constexpr UINT WM_TRACE_CREATE_TABLE = 1133;
// Sent: wParam the TableModel*.
constexpr UINT WM_TRACE_DESTROY_TABLE = 1134;
// Sent: wParam the PageModel*, lParam a const QString* with the new name.
constexpr UINT WM_TRACE_RENAME_PAGE = 1138;
// Sent: wParam the PageModel*, lParam an HICON copy (the frame destroys it) or 0.
constexpr UINT WM_TRACE_SET_PAGE_ICON = 1139;
// Posted by a producer whose record made a queue fill up, so the backlog goes before the next
// tick; sent by tests to have everything queued delivered before they look.
constexpr UINT WM_TRACE_DELIVER = 1140;
// Posted by the viewer: wParam the PageId of the page the user selected, 0 for none.
constexpr UINT WM_TRACE_ACTIVATE_PAGE = 1141;
// Posted by the viewer: wParam a new QString* with a file path (the frame deletes it); every
// page is written to that file.
constexpr UINT WM_TRACE_STORE_TO_FILE = 1142;
// Sent: wParam a TraceCall* run on the trace thread (tests look at the models through it).
constexpr UINT WM_TRACE_CALL = 1143;
// The tray icon's callback message (lParam the mouse message).
constexpr UINT WM_TRACE_TRAY = 33191;

// WM_SIZE kinds the viewer reports.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;

// Commands (WM_COMMAND, wParam the id) the viewer posts for its menus, buttons and tray.
namespace cmd {
constexpr UINT kSwitchTracing = 40021;       // also 40023 and 40025, the tool-bar pair
constexpr UINT kTracingOffButton = 40023;
constexpr UINT kTracingOnButton = 40025;
constexpr UINT kSwitchLogFile = 40051;       // also 40059 and 40060
constexpr UINT kLogFileOnButton = 40059;
constexpr UINT kLogFileOffButton = 40060;
constexpr UINT kClearAll = 40061;            // posted once the user confirmed the question
constexpr UINT kSwitchTimeStamp = 40037;     // also 40035 and 40036
constexpr UINT kTimeStampOffButton = 40035;
constexpr UINT kTimeStampOnButton = 40036;
constexpr UINT kSwitchHideAsMinimize = 40006;
constexpr UINT kSwitchAutoScroll = 40033;    // also 40030 and 40031
constexpr UINT kAutoScrollOffButton = 40030;
constexpr UINT kAutoScrollOnButton = 40031;
constexpr UINT kShow = 40027;
constexpr UINT kClose = 40028;               // hides the window
// Posted once the user confirmed the question: clears the active page (its messages, its table's
// values and its child pages).
constexpr UINT kClearPage = 40064;
// Handled by the viewer alone (its dialogs and its message list); never posted.
constexpr UINT kStoreToFile = 40068;
constexpr UINT kAbout = 40008;
constexpr UINT kSelectAll = 57642;
constexpr UINT kCopy = 57634;
} // namespace cmd

// A page or table to make, filled by the sender of WM_TRACE_CREATE_PAGE or
// WM_TRACE_CREATE_TABLE.
struct CreateRequest {
    int capacity = 0;            // ignored for tables
    PageModel* parent = nullptr; // the parent page (null: top level), or the table's page
    QString name;                // empty for tables
    HICON icon = nullptr;        // the sender keeps it; null for tables
    DWORD threadId = 0;          // the thread that asked
};

} // namespace traceulvo
