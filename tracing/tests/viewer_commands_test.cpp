// The viewer's menus, tool-bar toggles and tray click logic as plain models: no display needed.
#include "tracing/framemessages.h"
#include "tracing/viewercommands.h"

#include <gtest/gtest.h>

namespace traceulvo {
namespace {

// Checks the viewer's command tables and the rules that turn settings into item states, without
// creating any window. The menu tests compare ids and texts with literal values, so a changed
// number or order shows up here. The state tests feed a ViewerState to CommandStates::apply and
// then ask for single commands by id. The tray test calls trayLeftClick with combinations of
// window flags.
QString u8(const char* text) { return QString::fromUtf8(text); }

// Entries with id 0 are kept, so one comparison covers both the order of the commands and the
// places of the gaps between their groups.
std::vector<UINT> idsOf(const std::vector<MenuEntry>& entries)
{
    std::vector<UINT> ids;
    for (const MenuEntry& e : entries)
        ids.push_back(e.id);
    return ids;
}

TEST(ViewerMenus, HoldTheirItemsInOrder)
{
    const auto& menu = mainMenu();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].title, u8("Файл"));
    EXPECT_EQ(idsOf(menu[0].entries), (std::vector<UINT>{40068, 0, 40028}));
    EXPECT_EQ(menu[0].entries[0].text, u8("Сохранить весь вывод в файле..."));
    EXPECT_EQ(menu[1].title, u8("Трассировка"));
    EXPECT_EQ(idsOf(menu[1].entries), (std::vector<UINT>{40021, 40051, 0, 40061}));
    EXPECT_EQ(menu[2].title, u8("Вид"));
    EXPECT_EQ(idsOf(menu[2].entries), (std::vector<UINT>{40037, 40006, 40033}));
    EXPECT_EQ(menu[3].title, u8("Помощь"));
    EXPECT_EQ(idsOf(menu[3].entries), (std::vector<UINT>{40008}));
    EXPECT_EQ(menu[3].entries[0].text, u8("о UlvoTracer..."));

    EXPECT_EQ(idsOf(trayMenu()), (std::vector<UINT>{40021, 40061, 0, 40006, 0, 40027, 40028}));
    // Indexes count the zero entries too: 5 is command 40027, after the ids 40021, 40061, 0, 40006
    // and 0.
    EXPECT_EQ(trayMenu()[5].text, u8("Показать"));
    EXPECT_EQ(idsOf(reportMenu()), (std::vector<UINT>{40064, 0, 57642, 57634}));
    // The part after the tab is the shortcut, which Windows menus align in a column of its own.
    EXPECT_EQ(reportMenu()[2].text, u8("Выбрать все\tCtrl+A"));
    EXPECT_EQ(reportMenu()[3].text, u8("Копировать в буфер\tCtrl+C"));
    EXPECT_EQ(toolBarButtons(),
              (std::vector<UINT>{40025, 40023, 0, 40059, 40060, 0, 40036, 40035, 40031, 40030, 0, 40061}));
    EXPECT_EQ(commandPrompt(40061), u8("Очистить все страницы"));
    EXPECT_EQ(commandPrompt(40059), u8("Запись трассировки в файл включена"));
    // A command without a prompt gives an empty text, not an error.
    EXPECT_TRUE(commandPrompt(40068).isEmpty());
}

struct GroupCase {
    const char* name;
    ViewerState state;
    // Tracing group.
    const char* tracingText;
    // True when 40025 is the visible button of the pair and 40023 the hidden one.
    bool onButton;
    // Log-file group.
    const char* logText;
    bool logChecked;
    // Holds for the menu item 40051 and both of its buttons, 40059 and 40060, together.
    bool logEnabled;
    bool logOnButton;
};

// Five flags of the same type in a row: the compiler accepts them in any order, so calls must keep
// to logging, file, time stamp, scrolling, hiding.
ViewerState settings(bool logging, bool toFile, bool time, bool scroll, bool hide)
{
    ViewerState s;
    s.logging = logging;
    s.loggingToFile = toFile;
    s.showTimeStamp = time;
    s.autoScroll = scroll;
    s.hideAsMinimize = hide;
    return s;
}

TEST(ViewerCommandStates, FollowTheSettingsInGroups)
{
    // The "tracing off" case matters most: with the file setting on, the item stays checked and
    // its "on" button visible, but all three log-file commands are disabled. Turning tracing off
    // makes the file setting unusable without changing it.
    const GroupCase cases[] = {
        {"all on", settings(true, true, true, true, true), "Отключить трассировку", true, "Отключить запись в файл",
         true, true, true},
        {"tracing on, no file", settings(true, false, false, false, false), "Отключить трассировку", true,
         "Включить запись в файл", false, true, false},
        {"tracing off", settings(false, true, true, false, true), "Включить трассировку", false,
         "Отключить запись в файл", true, false, true},
        {"all off", settings(false, false, false, false, false), "Включить трассировку", false,
         "Включить запись в файл", false, false, false},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so that no state left by the previous settings can hide a command
        // that apply() fails to update.
        CommandStates states;
        states.apply(c.state);
        EXPECT_EQ(states.state(40021).text, u8(c.tracingText));
        EXPECT_EQ(states.state(40025).visible, c.onButton);
        // A toggle is a pair of buttons, and exactly one of the two is visible: here always the
        // opposite of the line above. The log-file, time stamp and scrolling pairs below work in
        // the same way.
        EXPECT_EQ(states.state(40023).visible, !c.onButton);
        EXPECT_EQ(states.state(40051).text, u8(c.logText));
        EXPECT_EQ(states.state(40051).checked, c.logChecked);
        for (UINT id : {40051u, 40059u, 40060u})
            EXPECT_EQ(states.state(id).enabled, c.logEnabled) << id;
        EXPECT_EQ(states.state(40059).visible, c.logOnButton);
        EXPECT_EQ(states.state(40060).visible, !c.logOnButton);
        EXPECT_EQ(states.state(40037).checked, c.state.showTimeStamp);
        EXPECT_EQ(states.state(40036).visible, c.state.showTimeStamp);
        EXPECT_EQ(states.state(40035).visible, !c.state.showTimeStamp);
        EXPECT_EQ(states.state(40033).checked, c.state.autoScroll);
        EXPECT_EQ(states.state(40031).visible, c.state.autoScroll);
        EXPECT_EQ(states.state(40030).visible, !c.state.autoScroll);
        EXPECT_EQ(states.state(40006).checked, c.state.hideAsMinimize);
        // Items without a group keep their text and stay usable.
        EXPECT_EQ(states.state(40061).text, u8("Очистить"));
        EXPECT_TRUE(states.state(40061).enabled);
        EXPECT_TRUE(states.state(40068).enabled);
    }
}

TEST(ViewerCommandStates, CopyNeedsASelectedLine)
{
    CommandStates states;
    // Before anything is selected copying is off, while selecting all is available from the start.
    EXPECT_FALSE(states.state(cmd::kCopy).enabled);
    EXPECT_TRUE(states.state(cmd::kSelectAll).enabled);
    states.setCopyEnabled(true);
    EXPECT_TRUE(states.state(cmd::kCopy).enabled);
    // Applying settings must leave the copy state alone, as it follows the selection and is
    // changed by setCopyEnabled only. Otherwise a change of settings would disable copying with
    // lines still selected.
    states.apply(ViewerState{});
    EXPECT_TRUE(states.state(cmd::kCopy).enabled);
    states.setCopyEnabled(false);
    EXPECT_FALSE(states.state(cmd::kCopy).enabled);
}

TEST(ViewerTrayClick, RestoresShowsOrHides)
{
    struct Case {
        bool minimized, visible, covered;
        TrayClick expected;
    };
    // Minimized outweighs the other flags and gives Restore. A window that is not minimized is
    // hidden only when it is visible and uncovered; if it is covered or invisible, the click shows
    // it. So {false, true, true} gives Show: the first click brings a covered window up instead of
    // hiding it.
    const Case cases[] = {
        {true, true, false, TrayClick::Restore}, {true, false, true, TrayClick::Restore},
        {false, true, false, TrayClick::Hide},   {false, true, true, TrayClick::Show},
        {false, false, false, TrayClick::Show},  {false, false, true, TrayClick::Show},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trayLeftClick(c.minimized, c.visible, c.covered), c.expected)
            << c.minimized << c.visible << c.covered;
}

} // namespace
} // namespace traceulvo
