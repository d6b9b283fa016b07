#pragma once
// The trace viewer's menus, tool bar and command states as plain data: what each menu holds,
// which tool-bar button of a pair is visible, which item is checked, enabled or renamed. The
// widgets only copy these states onto their actions, so everything here is testable without a
// display.
#include "tracing/viewerfeed.h"

#include "platform/win/wintypes.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace traceulvo {

// One entry of a menu; id 0 is a separator.
struct MenuEntry {
    UINT id = 0;
    QString text;
};

struct MenuPopup {
    QString title;
    std::vector<MenuEntry> entries;
};

// The menu bar: "Файл", "Трассировка", "Вид", "Помощь".
const std::vector<MenuPopup>& mainMenu();
// The tray icon's menu.
const std::vector<MenuEntry>& trayMenu();
// The message list's context menu.
const std::vector<MenuEntry>& reportMenu();
// The tool bar's buttons in order; 0 is a separator.
const std::vector<UINT>& toolBarButtons();
// The status-bar prompt and tool tip of a command (the same text); empty when it has none.
QString commandPrompt(UINT id);
// The resource path of a command's picture; empty when it has none.
QString commandIcon(UINT id);

// The state of a menu item or tool-bar button.
struct CommandState {
    QString text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool operator==(const CommandState&) const = default;
};

// The states of every command that follows the viewer's settings, set in groups from the
// settings the trace thread last sent.
class CommandStates {
public:
    CommandStates();

    // Sets every group (tracing, log file, time stamps, auto scroll, hide as minimize).
    void apply(const ViewerState& state);
    // "Копировать в буфер" works only while the message list has a selected line.
    void setCopyEnabled(bool on);

    // Commands without a state of their own answer a default state.
    CommandState state(UINT id) const { return m_states.value(id); }
    QList<UINT> ids() const { return m_states.keys(); }

private:
    CommandState& at(UINT id) { return m_states[id]; }

    QHash<UINT, CommandState> m_states;
};

// What a left click on the tray icon does.
enum class TrayClick {
    Restore, // the window was minimised: restore it and bring it to the front
    Hide,    // the window is visible and nothing covers it
    Show,    // the window is hidden or covered: show it and bring it to the front
};

TrayClick trayLeftClick(bool minimized, bool visible, bool covered);

} // namespace traceulvo
