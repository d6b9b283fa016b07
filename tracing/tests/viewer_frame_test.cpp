// The viewer's window against a stand-in of the trace thread's frame: what it shows of the
// batches, and what it posts back for the user's commands, closes, minimising and selections.
#include "tracing/pagepresentframe.h"
#include "tracing/pagespaceview.h"
#include "tracing/reportview.h"
#include "tracing/statusbar.h"
#include "tracing/tests/viewertest.h"
#include "tracing/viewerframe.h"

#include "platform/ui/icons.h"
#include "platform/ui/messagebox.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

namespace traceulvo::test {
namespace {

// Runs the viewer's window without a trace thread: a fake frame takes its place and records what
// the window posts. Data goes in as ViewerUpdate batches, first through attach and then through
// apply, and the tests read the result from the tree, the list, the status bar and the actions.
// The user's steps come out as posted messages, which the tests collect with take() or commands().
// Both calls empty the record, so each check covers only what was posted since the previous one.
// Nothing answers the window by itself: a test plays the trace thread by sending the next state.
const QString kKey = QStringLiteral("SOFTWARE\\ViewerTest\\Tracer\\hostApplication_frame");

// Starts each test from an attached, hidden window with page 1 active, one message on it and an
// empty record of posts.
class ViewerWindow : public AppTest {
protected:
    void SetUp() override
    {
        window = std::make_unique<ViewerFrame>(frame.hwnd(), nullptr, kKey);
        ViewerUpdate all;
        // The third argument of pageInfo is the parent page, 0 for a page at the top, and the
        // fourth is the page's message limit, seen later as the 15000 in the status bar.
        all.pagesAdded = {pageInfo(1, u8("Общая"), 0, 15000), pageInfo(2, u8("worker"))};
        all.messages = {ViewerMessages{1, false, {message(u8("hello"), 0x000000FF)}}};
        all.state = state(1);
        all.state->title = u8("Трассировщик\\Общая [ tid=0/0x0 ]");
        all.state->pageCount = 2;
        window->attach(all);
        // Drops whatever attaching posted, so a test counts only the messages of its own steps.
        frame.take();
    }
    void TearDown() override
    {
        // The sinks capture locals of the test body, which are gone by now. Taking the sink off
        // before the window goes keeps the window's end from calling into them.
        win::setMessageBoxSink({});
        window.reset();
    }

    // Applies an update that carries a state alone; its lists of pages and messages are empty, so
    // the pages and their messages stay as they were.
    void send(const ViewerState& s)
    {
        ViewerUpdate u;
        u.state = s;
        window->apply(u);
    }

    // Declared before the window because members are destroyed in reverse order: the frame whose
    // handle the window holds must outlive it.
    FakeFrame frame;
    std::unique_ptr<ViewerFrame> window;
};

TEST_F(ViewerWindow, ShowsTheActivePageAndTheState)
{
    EXPECT_EQ(window->windowTitle(), u8("Трассировщик\\Общая [ tid=0/0x0 ]"));
    EXPECT_EQ(window->tree()->selectedPage(), 1u);
    EXPECT_EQ(window->present()->page(), 1u);
    EXPECT_EQ(window->present()->report()->reportModel().rowCount(), 1);
    EXPECT_EQ(window->status()->pagesText(), u8("Страниц: 2"));
    // The one message from SetUp against the limit of 15000 given to page 1.
    EXPECT_EQ(window->status()->countText(), QStringLiteral(" 1/15000"));
    // The trace thread starts the window hidden.
    EXPECT_FALSE(window->isVisible());
    // The text names what a click would do, not the present setting: tracing is on, so the switch
    // offers to turn it off.
    EXPECT_EQ(window->action(40021)->text(), u8("Отключить трассировку"));
    EXPECT_TRUE(window->action(40025)->isVisible());
    EXPECT_FALSE(window->action(40023)->isVisible());
    EXPECT_FALSE(window->action(40051)->isChecked());
    // Automatic scrolling selected the newest line, so it can be copied.
    EXPECT_TRUE(window->action(cmd::kCopy)->isEnabled());
    // Copying depends on the selection alone here: the line is still in the list, but with nothing
    // selected the action goes grey.
    window->present()->report()->clearSelection();
    EXPECT_FALSE(window->action(cmd::kCopy)->isEnabled());
}

TEST_F(ViewerWindow, SwitchesArePostedAndTheirControlsFollowTheSettingsThatComeBack)
{
    // Some of these commands have no action of their own and are run by number. Both ways must end
    // as the same kind of post, in the order they were given.
    for (UINT id : {40021u, 40025u, 40051u, 40060u, 40037u, 40036u, 40006u, 40033u, 40031u, 40027u})
        window->action(id) ? window->action(id)->trigger() : window->runCommand(id);
    EXPECT_EQ(frame.commands(),
              (std::vector<UINT>{40021, 40025, 40051, 40060, 40037, 40036, 40006, 40033, 40031, 40027}));

    // This state plays the trace thread's answer. The controls are checked only after it, since
    // they follow the settings sent back and not the click itself.
    ViewerState off = state(1);
    off.logging = false;
    off.loggingToFile = true;
    off.showTimeStamp = false;
    off.autoScroll = false;
    off.hideAsMinimize = true;
    send(off);
    EXPECT_EQ(window->action(40021)->text(), u8("Включить трассировку"));
    EXPECT_FALSE(window->action(40025)->isVisible());
    EXPECT_TRUE(window->action(40023)->isVisible());
    EXPECT_TRUE(window->action(40051)->isChecked());
    // Checked and disabled at once: the control still shows its setting while it can't be
    // switched.
    EXPECT_FALSE(window->action(40051)->isEnabled());
    EXPECT_FALSE(window->action(40059)->isEnabled());
    EXPECT_FALSE(window->action(40060)->isEnabled());
    EXPECT_FALSE(window->action(40037)->isChecked());
    EXPECT_TRUE(window->action(40035)->isVisible());
    EXPECT_TRUE(window->action(40030)->isVisible());
    EXPECT_TRUE(window->action(40006)->isChecked());
    // With showTimeStamp off the list hides its first column.
    EXPECT_TRUE(window->present()->report()->isColumnHidden(0));
    // The tool bar shows exactly one button of each pair.
    int visible = 0;
    // An action's isVisible() is its own property and doesn't need the window on screen, so the
    // count works while the window is hidden. Each bool adds 0 or 1, and separators are left out.
    for (QAction* a : window->toolBar()->actions())
        visible += !a->isSeparator() && a->isVisible();
    EXPECT_EQ(visible, 5);
}

TEST_F(ViewerWindow, ClosingOnlyHides)
{
    // The window has to be visible first, or the later check that closing hides it would prove
    // nothing.
    send([] {
        ViewerState s = state(1);
        s.window = WindowShow::Shown;
        s.raiseCount = 1;
        return s;
    }());
    ASSERT_TRUE(window->isVisible());
    // close() returns false when the widget refuses the close event. The window hides itself and
    // lives on, and leaves the rest to the frame, which gets one WM_CLOSE.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    std::vector<Posted> posted = frame.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_CLOSE);

    // "Закрыть" does the same.
    window->show();
    window->action(cmd::kClose)->trigger();
    EXPECT_FALSE(window->isVisible());
    posted = frame.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_CLOSE);
}

TEST_F(ViewerWindow, FollowsTheWindowStateAndReportsMinimising)
{
    ViewerState s = state(1);
    s.window = WindowShow::Minimized;
    send(s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    // Drops what was posted while the state was being applied, so that the count below covers the
    // user's two steps alone.
    frame.take();

    // The user restores it, then minimises it.
    window->setWindowState(Qt::WindowNoState);
    // Lets pending events run between the two changes, so that they are handled as separate steps.
    pumpFor(30);
    window->setWindowState(Qt::WindowMinimized);
    std::vector<Posted> posted = frame.take();
    // One post for each change, in order, with the kind of change in wParam as Windows has it.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, WM_SIZE);
    EXPECT_EQ(posted[0].wParam, SIZE_RESTORED);
    EXPECT_EQ(posted[1].wParam, SIZE_MINIMIZED);

    // Hide as minimize: the trace thread answers with the hidden state.
    s.window = WindowShow::Hidden;
    send(s);
    EXPECT_FALSE(window->isVisible());

    // Shown and raised.
    s.window = WindowShow::Shown;
    s.raiseCount = 1;
    send(s);
    EXPECT_TRUE(window->isVisible());
    // Qt keeps the minimised state through hide and show, so showing the window isn't enough: the
    // state has to be cleared as well.
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(ViewerWindow, SelectingAPageAsksTheTraceThreadToActivateIt)
{
    window->tree()->setCurrentItem(window->tree()->itemOf(2));
    // The page changes at once. The fake frame never answers, so this can't depend on a reply.
    EXPECT_EQ(window->present()->page(), 2u);
    std::vector<Posted> posted = frame.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_TRACE_ACTIVATE_PAGE);
    EXPECT_EQ(posted[0].wParam, 2u);
    // Page 2 has no messages yet, and 100 is the limit it has when SetUp names none.
    EXPECT_EQ(window->status()->countText(), QStringLiteral(" 0/100"));

    // The page goes: the selection moves on, and the trace thread hears of it.
    ViewerUpdate gone;
    gone.pagesRemoved = {2};
    window->apply(gone);
    // Page 1 is still there, but the window doesn't fall back to it: 0 stands for no page, the
    // status bar's count goes empty and the trace thread is told 0.
    EXPECT_EQ(window->present()->page(), 0u);
    posted = frame.take();
    ASSERT_FALSE(posted.empty());
    // Only the last post is checked, because the removal may cause more than one and the last
    // decides which page is active.
    EXPECT_EQ(posted.back().message, WM_TRACE_ACTIVATE_PAGE);
    EXPECT_EQ(posted.back().wParam, 0u);
    EXPECT_TRUE(window->status()->countText().isEmpty());
}

// Pages come empty: the one shown gets its first messages and shows them, and a page added under
// a branch never opened is there when the user opens it.
TEST_F(ViewerWindow, AnEmptyPageShowsItsFirstMessageAndNewPagesShowWhenTheirBranchIsOpened)
{
    window->tree()->setCurrentItem(window->tree()->itemOf(2));
    // This reference is used across all the updates below, so the page's model has to be emptied
    // and refilled in place, not replaced.
    ReportModel& report = window->present()->report()->reportModel();
    EXPECT_EQ(report.rowCount(), 0);
    ViewerUpdate first;
    first.messages = {ViewerMessages{2, false, {message(u8("first"))}}};
    window->apply(first);
    ASSERT_EQ(report.rowCount(), 1);
    ASSERT_NE(report.message(0), nullptr);
    EXPECT_EQ(report.message(0)->text, u8("first"));
    ViewerUpdate cleared;
    // The flag set to true with no messages empties the page; with false, messages are added.
    cleared.messages = {ViewerMessages{2, true, {}}};
    window->apply(cleared);
    EXPECT_EQ(report.rowCount(), 0);
    ViewerUpdate again;
    again.messages = {ViewerMessages{2, false, {message(u8("second"))}}};
    window->apply(again);
    ASSERT_EQ(report.rowCount(), 1);
    EXPECT_EQ(report.message(0)->text, u8("second"));

    ViewerUpdate pages;
    // Pages 3 and 4 go under page 2, and page 5 under page 4, which comes in the same batch. "b"
    // is added before "a", so the order checked below comes from sorting by name.
    pages.pagesAdded = {pageInfo(3, u8("b"), 2), pageInfo(4, u8("a"), 2), pageInfo(5, u8("c"), 4)};
    window->apply(pages);
    QTreeWidgetItem* worker = window->tree()->itemOf(2);
    EXPECT_FALSE(worker->isExpanded());
    // The children are counted only after the branch is opened, as a user would meet them; the
    // same is done one level deeper for "c".
    worker->setExpanded(true);
    ASSERT_EQ(worker->childCount(), 2);
    EXPECT_EQ(worker->child(0)->text(0), u8("a"));
    EXPECT_EQ(worker->child(1)->text(0), u8("b"));
    worker->child(0)->setExpanded(true);
    ASSERT_EQ(worker->child(0)->childCount(), 1);
    EXPECT_EQ(worker->child(0)->child(0)->text(0), u8("c"));
}

TEST_F(ViewerWindow, ClearingAsksFirst)
{
    std::vector<win::MessageBoxRequest> asked;
    int answer = IDNO;
    // Answers in place of a real message box. It captures answer by reference, so changing the
    // variable below changes the reply to later questions.
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        asked.push_back(r);
        return answer;
    });
    window->runCommand(cmd::kClearAll);
    window->runCommand(cmd::kClearPage);
    EXPECT_TRUE(frame.commands().empty());
    answer = IDYES;
    window->runCommand(cmd::kClearAll);
    window->runCommand(cmd::kClearPage);
    EXPECT_EQ(frame.commands(), (std::vector<UINT>{cmd::kClearAll, cmd::kClearPage}));
    // Two commands, each asked once with No and once with Yes: a refusal posts nothing and isn't
    // remembered.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].text, u8("Все сообщения будут удалены.\nВыполнить очистку ?"));
    EXPECT_EQ(asked[0].caption, u8("Подтвердите очистку"));
    EXPECT_EQ(asked[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(asked[1].text, u8("Выполнить очистку ?"));
}

TEST_F(ViewerWindow, TheViewerEndingWhileAQuestionIsOpenWaitsForTheAnswer)
{
    QPointer<ViewerFrame> watched = window.get();
    // The window deletes itself after dispose(), so the unique_ptr must give it up first or it
    // would be deleted twice. The QPointer turns null when that happens.
    ViewerFrame* raw = window.release();
    win::setMessageBoxSink([&](const win::MessageBoxRequest&) {
        // The trace thread ends while the user still thinks.
        raw->dispose();
        // dispose() is called here from inside runCommand, which is still waiting for this answer.
        // Deleting the window now would pull it from under that call.
        EXPECT_FALSE(watched.isNull());
        return IDYES;
    });
    raw->runCommand(cmd::kClearAll);
    // Nothing goes to a frame that is gone, and the window follows it once the question is over.
    EXPECT_TRUE(frame.commands().empty());
    // (A test runs no event loop of its own: deferred deletions are let go by hand.)
    EXPECT_TRUE(pump([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watched.isNull();
    }));

    // Without an open question it goes at once.
    window = std::make_unique<ViewerFrame>(frame.hwnd(), nullptr, kKey);
    watched = window.get();
    window.release()->dispose();
    // Checked without pumping any events: the deletion has to happen inside dispose() itself.
    EXPECT_TRUE(watched.isNull());
}

TEST_F(ViewerWindow, StoringToAFilePostsTheChosenPath)
{
    // An empty optional stands for a dialog the user cancelled, which must post nothing.
    std::optional<QString> answer;
    setSaveFileAsker([&](QWidget*) { return answer; });
    window->runCommand(cmd::kStoreToFile);
    EXPECT_TRUE(frame.take().empty());
    answer = QStringLiteral("/tmp/out.log");
    window->action(cmd::kStoreToFile)->trigger();
    const std::vector<Posted> posted = frame.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_TRACE_STORE_TO_FILE);
    EXPECT_EQ(posted[0].text, QStringLiteral("/tmp/out.log"));
    // TearDown takes off only the message box sink, so the asker is removed here, while the answer
    // it refers to still exists.
    setSaveFileAsker({});
}

TEST_F(ViewerWindow, TheTrayFollowsTheStateAndItsClicksShowOrHideTheWindow)
{
    ViewerState s = state(1);
    s.trayShown = true;
    s.trayTip = u8("Трассировщик");
    send(s);
    EXPECT_TRUE(window->tray().shown());
    EXPECT_EQ(window->tray().tip(), u8("Трассировщик"));

    // Hidden: a click asks to show it.
    window->trayLeftClick();
    // The click only posts the command; the window waits for the state that comes back.
    EXPECT_EQ(frame.commands(), std::vector<UINT>{cmd::kShow});
    // Minimised: a click asks to show (restore) it as well.
    s.window = WindowShow::Minimized;
    send(s);
    window->trayLeftClick();
    EXPECT_EQ(frame.commands(), std::vector<UINT>{cmd::kShow});

    // The tray's menu names the tracing switch by the setting; one menu at a time.
    window->trayRightClick();
    QMenu* menu = window->trayMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    // The empty strings are the separators, whose actions have no text.
    EXPECT_EQ(texts, (QStringList{u8("Отключить трассировку"), u8("Очистить"), QString(), u8("Скрывать если свернуто"),
                                  QString(), u8("Показать"), u8("Закрыть")}));
    window->trayRightClick();
    EXPECT_EQ(window->trayMenu(), menu);
    // The object name carries the command's number, here that of cmd::kShow.
    menu->findChild<QAction*>(QStringLiteral("tray40027"))->trigger();
    menu->hide();
    EXPECT_EQ(frame.commands(), std::vector<UINT>{cmd::kShow});
    // Hiding the menu gives it up at once, so the next right click can make a new one.
    EXPECT_EQ(window->trayMenu(), nullptr);

    s.trayShown = false;
    send(s);
    EXPECT_FALSE(window->tray().shown());
}

TEST_F(ViewerWindow, TheHostProgramsIconReplacesTheViewersOwn)
{
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    HICON icon = win::createIcon(red);
    ViewerState s = state(1);
    s.icon = icon;
    send(s);
    EXPECT_EQ(window->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    // Without an icon from the host the window goes back to its own. This also comes before
    // DestroyIcon below: the test owns the handle and frees it only after the state has stopped
    // naming it.
    s.icon = nullptr;
    send(s);
    EXPECT_NE(window->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    DestroyIcon(icon);
}

} // namespace
} // namespace traceulvo::test
