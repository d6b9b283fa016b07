// The main window over a space of its own in a temporary folder: sets open once each in tabbed
// sub-windows, the active one's frame drives the value table and the mirrored actions, deleting
// a set closes the sub-windows of it and of every set below it, the root-set actions follow the
// level of access, the form's menus, the colour scheme kept across a restart, and the exports
// (image sizes, SVG and PDF read back by their own tools, refusals in a warning box).
#include "../../model/tests/fixture.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/tests/valuetesting.h"
#include "modelspace/phmodel.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/pathsfolders.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/graphicsframe.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/mainwindow.h"
#include "trendscope/ui/phspace.h"
#include "trendscope/ui/valuescontent.h"
#include "widgets/small/customstatusbar.h"
#include "windowtesting.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QXmlStreamReader>

#include <map>

using namespace trendscope;

namespace {

using windowtest::SetSpace;
using windowtest::TestDevice;

// The fixture gives a test a space of sets in a temporary folder and the device that windows are
// built on. The window itself comes from open(), so a test can add sets or change the level of
// access before it, or close it and open a second one on the same device.
class MainWindowTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        // The application object must exist before the first widget, and a QPointer or a temporary
        // folder does not bring it along.
        fixture::app();
        ValueTest::SetUp();
        // The host publishes the installation's settings; the space's caption reads them.
        settings = std::make_unique<ApplicationConfig>();
        setApplicationConfig(settings.get());
        space = std::make_unique<SetSpace>(dir.path());
        // The device outlives a window, so a second window opened by the same test finds what the
        // first one stored. The colour scheme test relies on this.
        device = std::make_unique<TestDevice>(space.get(), QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ScopeWindowTest"));
        // Level 1 is the lowest at which the root-set actions are enabled. Tests of the level
        // itself set their own.
        space->setLevelAccess(LevelAccess(ERTLevelAccess(1)));
        // Message boxes are answered with OK and their text is kept in `boxes`. A real box would
        // wait for a click that no one makes. The handler holds `this`, so TearDown must take it
        // away.
        win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes.append(r.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // `window` is null when the test opened none or when its window has already been
        // destroyed, so closing is tried only on a living one.
        if (window)
            closeWindow();
        // Both handlers are kept outside the fixture and would outlive it. The first one holds a
        // pointer to it.
        win::setMessageBoxSink({});
        win::setDialogSink({});
        // The sets were given a pointer to the space in Create(), so they are let go while the
        // space still stands.
        space->children().clear();
        space.reset();
        // The published pointer is taken back before the settings it points to are destroyed.
        setApplicationConfig(nullptr);
        settings.reset();
        ValueTest::TearDown();
    }
    // Makes a root set without a parent and an inner set with one. The set is appended to its list
    // first and Create() is then called on that list with the space and the parent. Ids are raised
    // before use, so the first set of a test has 101 and no two sets of one test share an id.
    phm::ModelPtr addSet(const QString& name, const phm::ModelPtr& parent = {})
    {
        phm::ModelPtr set(parent ? new phm::Model(name, phm::UniqueId(++ids)) : new phm::RootModel(name, phm::UniqueId(++ids)));
        if (parent) {
            parent->children().append(set);
            parent->children().Create(space.get(), parent.get());
        } else {
            space->children().append(set);
            space->children().Create(space.get(), nullptr);
        }
        return set;
    }
    // The window is made with new and destroys itself after it is closed, so no test deletes it.
    // The events are processed once so that it is laid out before a test reads sizes or
    // visibility.
    MainWindow* open()
    {
        window = new MainWindow(device.get());
        window->resize(1010, 725);
        window->show();
        QApplication::processEvents();
        return window;
    }
    void closeWindow()
    {
        // A second guarded pointer watches for the destruction, which comes from the event loop
        // some time after close(). Waiting for it keeps a window opened next from running beside
        // the old one.
        QPointer<MainWindow> w(window);
        window->close();
        QTest::qWaitFor([&] { return w.isNull(); }, 60000);
        window = nullptr;
    }
    QAction* action(WindowActionName name) const { return window->windowAction(name); }
    // Answers the save dialog with `path`.
    void saveAs(const QString& path)
    {
        // The path is copied into the handler, which stays in force for later dialogs until the
        // next saveAs() or TearDown. A dialog of another kind gets an answer without paths.
        win::setDialogSink([path](const win::DialogRequest& r) {
            win::DialogAnswer a;
            if (r.kind == win::DialogKind::SaveFile)
                a.paths = QStringList{path};
            return a;
        });
    }

    QTemporaryDir dir;
    std::unique_ptr<ApplicationConfig> settings;
    std::unique_ptr<SetSpace> space;
    std::unique_ptr<TestDevice> device;
    // A guarded pointer, because the window is destroyed by its own close: it turns null then, and
    // TearDown tests it.
    QPointer<MainWindow> window;
    QStringList boxes;
    quint64 ids = 100;
};

TEST_F(MainWindowTest, ASetOpensOnceAndItsFrameDrivesTheValueTableAndTheActions)
{
    const phm::ModelPtr pumps = addSet(QStringLiteral("Pumps"));
    open();
    EXPECT_FALSE(action("actionPrint")->isEnabled()) << "no set open";
    EXPECT_FALSE(action("actionUndo")->isEnabled());
    // The double click in the tree is stood in for by a direct call of the slot with the set.
    window->modelDoubleClicked(pumps.get());
    ASSERT_EQ(window->subWindows().size(), 1);
    window->modelDoubleClicked(pumps.get());
    EXPECT_EQ(window->subWindows().size(), 1) << "no second sub-window";
    ASSERT_NE(window->activeFrame(), nullptr);
    EXPECT_TRUE(window->subWindows().first()->isMaximized());
    EXPECT_EQ(window->form().panelValuesContent->model(), window->activeFrame()->model());
    EXPECT_TRUE(action("actionPrint")->isEnabled());
    EXPECT_TRUE(action("actionAppendGraphicPanel")->isEnabled());
    // A frame action through the window, and its state mirrored back.
    action("actionAppendGraphicPanel")->trigger();
    // A newly opened set has one panel, so the append makes two.
    EXPECT_EQ(window->activeFrame()->model()->groups().size(), 2);
    EXPECT_TRUE(action("actionUndo")->isEnabled());
    EXPECT_TRUE(action("actionFastenTime")->isChecked());
    // The View menu's mode actions act on the active frame.
    action("actionToggleModeSelect")->trigger();
    EXPECT_EQ(window->activeFrame()->model()->mode(), Model::kStandingMode);
    action("actionToggleModeAutofollowing")->trigger();
    EXPECT_EQ(window->activeFrame()->model()->mode(), Model::kFollowMode);

    window->subWindows().first()->close();
    // The sub-window is destroyed after its close by the event loop, so the events are run before
    // the table and the actions are looked at.
    QApplication::processEvents();
    EXPECT_EQ(window->form().panelValuesContent->model(), nullptr);
    EXPECT_FALSE(action("actionPrint")->isEnabled());
}

TEST_F(MainWindowTest, EachFrameActionHasAMirrorOfTheSameNameTextsAndShortcut)
{
    const phm::ModelPtr pumps = addSet(QStringLiteral("Pumps"));
    open();
    window->modelDoubleClicked(pumps.get());
    GraphicsFrame* frame = window->activeFrame();
    ASSERT_NE(frame, nullptr);
    // The count is fixed on purpose: an action added to the frame or taken from it makes this line
    // fail until the number is changed.
    ASSERT_EQ(frame->form().actions.size(), 29);
    for (QAction* own : frame->form().actions) {
        const QByteArray name = own->objectName().toLatin1();
        QAction* mirror = window->findWindowAction(name.constData());
        ASSERT_NE(mirror, nullptr) << name.constData();
        EXPECT_NE(mirror, own) << name.constData();
        EXPECT_EQ(mirror->text(), own->text()) << name.constData();
        // The first line alone is compared, because a tip can have more below it, as
        // enableForLevel() puts the needed level on a second line.
        EXPECT_EQ(mirror->toolTip().section(QLatin1Char('\n'), 0, 0), own->toolTip().section(QLatin1Char('\n'), 0, 0)) << name.constData();
        // The key is the mirror's, which acts on the active frame: the frame's own leaves it.
        const ActionRow* row = nullptr;
        // Looks up the row of the action table by name. The row gives the expected key, and one
        // without a key stands for an empty sequence.
        for (const ActionRow& r : kFrameActionRows)
            if (name == r.name)
                row = &r;
        ASSERT_NE(row, nullptr) << name.constData();
        EXPECT_EQ(mirror->shortcut(), row->shortcut ? QKeySequence(QString::fromLatin1(row->shortcut)) : QKeySequence()) << name.constData();
        // With the same key on both actions Qt would find it ambiguous and trigger neither, so
        // only the mirror may hold it.
        EXPECT_TRUE(own->shortcut().isEmpty()) << name.constData();
        EXPECT_EQ(mirror->isCheckable(), own->isCheckable()) << name.constData();
        EXPECT_EQ(mirror->icon().isNull(), own->icon().isNull()) << name.constData();
    }
    // Delete alone has another picture here: the waste bin, where the frame shows a cross.
    const auto picture = [](QAction* a) { return a->icon().pixmap(16, 16).toImage(); };
    EXPECT_EQ(picture(action("actionDelete")), QIcon(QStringLiteral(":/Resources/trash.png")).pixmap(16, 16).toImage());
    EXPECT_EQ(picture(frame->form().action("actionDelete")), QIcon(QStringLiteral(":/Resources/delete.png")).pixmap(16, 16).toImage());
    EXPECT_EQ(picture(action("actionCopy")), picture(frame->form().action("actionCopy")));

    // Every frame command has its mirror, and a mirror runs the active frame's command.
    for (const FrameCommand& c : frameCommands())
        EXPECT_NE(action(c.name), nullptr) << c.name.c_str();
    // The panels are counted through the whole chain: the append makes 2, undo 1, redo 2 and the
    // removal 1 again.
    action("actionAppendGraphicPanel")->trigger();
    EXPECT_EQ(frame->model()->groups().size(), 2);
    action("actionUndo")->trigger();
    EXPECT_EQ(frame->model()->groups().size(), 1);
    action("actionRedo")->trigger();
    EXPECT_EQ(frame->model()->groups().size(), 2);
    action("actionRemoveGraphicPanel")->trigger();
    EXPECT_EQ(frame->model()->groups().size(), 1);
}

// The enabled actions and shortcuts that Qt would run for each key pressed in the window: those
// of the window's context shown on a visible widget of it (its menus through the bar they hang
// from, its frames' tool bars), and those of a widget's context with the widget, which conflict
// with those of the window. Qt runs none of two of one key.
std::map<QString, QStringList> keysOfWindow(QMainWindow* window)
{
    // Tells whether a key on this widget can be reached. A closed menu is not visible, so it is
    // judged by the widgets that hold its entry: a submenu leads to its parent menu, that one to
    // the menu bar, and the bar must be visible. Other widgets must be visible, enabled and in
    // this very window.
    std::function<bool(QWidget*)> shownIn = [&](QWidget* w) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            for (QWidget* holder : menu->menuAction()->associatedWidgets())
                if (shownIn(holder))
                    return true;
            return false;
        }
        return w && w->isVisible() && w->isEnabled() && w->window() == window;
    };
    std::map<QString, QStringList> keys;
    std::map<QString, QStringList> withWidgets;
    // Sorts a key by its context: those that work only with a focused widget go to `withWidgets`,
    // the others to `keys`. The text of the key is the map's key, so equal sequences from
    // different actions meet in one list.
    const auto add = [&](Qt::ShortcutContext context, const QKeySequence& key, const QString& name) {
        (context == Qt::WidgetWithChildrenShortcut || context == Qt::WidgetShortcut ? withWidgets : keys)[key.toString()].append(name);
    };
    for (QAction* a : window->findChildren<QAction*>()) {
        bool shown = false;
        // One reachable widget is enough: an action hidden in one tool bar but shown in a menu
        // still answers to its key.
        for (QWidget* w : a->associatedWidgets())
            shown = shown || shownIn(w);
        if (a->isEnabled() && a->isVisible() && shown)
            for (const QKeySequence& k : a->shortcuts())
                add(a->shortcutContext(), k, a->objectName());
    }
    for (QShortcut* s : window->findChildren<QShortcut*>())
        if (s->isEnabled() && shownIn(s->parentWidget()))
            add(s->context(), s->key(), s->objectName() + QStringLiteral(" of ") + s->parentWidget()->objectName());
    // Widget keys are added only where the window has the same key. If the window and the tree
    // both held Del, the list for Del would have two names. A key held by widgets alone is not
    // reported.
    for (const auto& [key, names] : withWidgets)
        if (keys.count(key))
            keys[key] += names;
    return keys;
}

// Every key that the menus show does what its entry does when pressed on the window, with two
// sets open: each runs its action once, on the active set, and no other action or shortcut of the
// window carries the same key.
TEST_F(MainWindowTest, EveryKeyOfTheMenusRunsItsEntryOnTheActiveSet)
{
    windowtest::addRecord(1, CDescribeOfParameter::TypeAnalog, "Pressure");
    windowtest::addRecord(2, CDescribeOfParameter::TypeAnalog, "Level");
    int historyQueries = 0;
    // The handler counts in a local variable by reference, so it has to be removed before the test
    // ends.
    inmemory::store().setHistoryHandler([&](const inmemory::HistoryRequest&) { ++historyQueries; });
    // The log is written, not shown.
    Component::setHistoryLogOpener([](const QString&) { return true; });
    const phm::ModelPtr boilers = addSet(QStringLiteral("Boilers"));
    const phm::ModelPtr pumps = addSet(QStringLiteral("Pumps"));
    open();
    window->modelDoubleClicked(boilers.get());
    window->modelDoubleClicked(pumps.get());
    ASSERT_EQ(window->subWindows().size(), 2);
    GraphicsFrame* frame = window->activeFrame();
    ASSERT_NE(frame, nullptr);
    // The set opened last is the active one. The rest of the test expects the keys to act on it
    // and to leave the other set alone.
    ASSERT_EQ(frame->set(), pumps.get());
    Model* m = frame->model();
    Group* group = m->currentGroup();
    ASSERT_NE(group, nullptr);
    // Both records are in the vector before their addresses are taken, and it does not grow
    // afterwards, so the pointers stay good.
    std::vector<DescribeParameter> records{DescribeParameter::find(GID_Par(valuetesting::kStation, 1)),
                                           DescribeParameter::find(GID_Par(valuetesting::kStation, 2))};
    QList<DescribeParameter*> list;
    for (DescribeParameter& r : records)
        list.append(&r);
    m->appendParameters(group, list);
    ASSERT_EQ(group->components().size(), 2);
    m->setCurrentComponent(group->components()[0].get());
    QApplication::processEvents();

    // A key with two holders would run neither of them, and the failure names both.
    for (const auto& [key, holders] : keysOfWindow(window))
        EXPECT_EQ(holders.size(), 1) << key.toStdString() << ": " << holders.join(QStringLiteral(", ")).toStdString();

    // The keys the menus show, and how often each entry ran.
    std::map<QString, QAction*> menuKeys;
    std::map<QAction*, int> ran;
    // Goes through the menus and their submenus and notes the entries that have a key. It is a
    // std::function because it calls itself.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->menu())
                walk(a->menu());
            else if (!a->shortcut().isEmpty())
                menuKeys[a->shortcut().toString()] = a;
        }
    };
    for (QAction* top : window->menuBar()->actions())
        if (top->menu())
            walk(top->menu());
    // The pointer is copied by `a = a`, since a lambda in C++17 cannot capture a name from a
    // structured binding directly.
    for (const auto& [key, a] : menuKeys)
        QObject::connect(a, &QAction::triggered, window, [&ran, a = a] { ++ran[a]; });

    // Qt gives shortcuts to the active window only, so nothing is pressed before this one is
    // active.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 60000));
    QStringList pressed;
    // Presses one key and checks that it ran its menu entry once and no other entry. The counters
    // are cleared first, so a press is judged by itself, and the key is noted for the comparison
    // with all menu keys at the end.
    const auto press = [&](const char* text) {
        const QKeySequence key(QString::fromLatin1(text));
        pressed.append(key.toString());
        ran.clear();
        QWindow* focused = QGuiApplication::focusWindow();
        EXPECT_EQ(focused, window->windowHandle()) << text;
        // In a key sequence the key and its modifiers are one number. For Ctrl+Z the mask splits
        // it into Key_Z and ControlModifier, which keyClick() takes apart from each other.
        const int code = key[0];
        QTest::keyClick(focused, Qt::Key(code & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
        QApplication::processEvents();
        const auto entry = menuKeys.find(key.toString());
        EXPECT_NE(entry, menuKeys.end()) << text << " is a key of the menus";
        int total = 0;
        for (const auto& [a, n] : ran)
            total += n;
        EXPECT_EQ(total, 1) << text << " runs one entry";
        if (entry != menuKeys.end())
            EXPECT_EQ(ran[entry->second], 1) << text << " runs " << entry->second->objectName().toStdString();
    };

    // Undo and redo: the graphs added go and come back.
    press("Ctrl+Z");
    // Both graphs came from one appendParameters() call and are one undo step, so a single Ctrl+Z
    // takes the count from 2 to 0.
    EXPECT_EQ(group->components().size(), 0);
    press("Ctrl+Y");
    ASSERT_EQ(group->components().size(), 2);
    // The time axis compressed, then stretched.
    const qint64 scale = group->scaleTime();
    press("-");
    // scaleTime() is the time per column, so compressing the axis raises it and stretching lowers
    // it.
    EXPECT_GT(group->scaleTime(), scale);
    const qint64 compressed = group->scaleTime();
    press("+");
    EXPECT_LT(group->scaleTime(), compressed);
    // Copy, cut, paste and delete of the selected graph.
    m->selectComponent(group->components()[0].get());
    // The clipboard is emptied first, so the format found after Ctrl+C can only come from this
    // copy.
    QGuiApplication::clipboard()->clear();
    press("Ctrl+C");
    ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(GraphicsView::oscillographMimeType()));
    EXPECT_EQ(group->components().size(), 2);
    press("Ctrl+X");
    // Cut takes the count from 2 to 1 and paste back to 2. A graph is then selected anew, since
    // Del works on the selection, and one is left.
    EXPECT_EQ(group->components().size(), 1);
    press("Ctrl+V");
    EXPECT_EQ(group->components().size(), 2);
    m->selectComponent(group->components()[0].get());
    press("Del");
    ASSERT_EQ(group->components().size(), 1);
    // Refresh: the graph's history read again from the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyQueries > 0; }, 60000)) << "the graph reads its history";
    // The first reading is brought to its end before F5 is pressed. Open requests are ended in
    // every turn of the wait, because more may come in while it runs. A query counted after F5 is
    // then a new one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
                inmemory::store().endHistory(r.serial);
            return !group->components()[0]->isDownloading();
        },
        60000));
    const int queries = historyQueries;
    press("F5");
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyQueries > queries; }, 60000)) << "F5 reads the history again";
    for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
        inmemory::store().endHistory(r.serial);
    // The history log of the current graph.
    m->setCurrentComponent(group->components()[0].get());
    QApplication::processEvents();
    const QString logFolder = QString::fromStdString(win::privateTempFolder());
    // The log is judged by its file: one more name of this pattern must be in the folder after the
    // key. Files from earlier runs are in the first list and do no harm.
    const QStringList logsBefore = QDir(logFolder).entryList({QStringLiteral("LogOscilographHistory-*")});
    press("Alt+V");
    EXPECT_GT(QDir(logFolder).entryList({QStringLiteral("LogOscilographHistory-*")}).size(), logsBefore.size());
    // The tree of sets hidden and shown again.
    const bool tree = window->form().panelPhSpace->isVisible();
    press("F4");
    EXPECT_NE(window->form().panelPhSpace->isVisible(), tree);
    // press() expects this window to have the focus, so it is made active again after the panel
    // has been hidden or shown.
    window->activateWindow();
    QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 60000);
    press("F4");
    EXPECT_EQ(window->form().panelPhSpace->isVisible(), tree);
    window->activateWindow();
    QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 60000);
    // The sub-window's own close (not in the menus): the active set's tab alone closes, once.
    QPointer<MdiSubWindow> active = window->subWindows().last();
    QTest::keySequence(window->windowHandle(), QKeySequence::Close);
    EXPECT_TRUE(QTest::qWaitFor([&] { return active.isNull(); }, 60000));
    EXPECT_EQ(window->subWindows().size(), 1);
    // The closed set is opened again, so the full-screen keys and the last check run with two sets
    // open, as at the start.
    window->modelDoubleClicked(pumps.get());
    ASSERT_EQ(window->subWindows().size(), 2);
    // Full screen and back.
    press("F11");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }, 60000));
    press("F11");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isFullScreen(); }, 60000));

    // The other set stayed as it was, and every key of the menus was pressed.
    window->activateWindow();
    // The first sub-window belongs to the set that was not active. None of the keys may have added
    // a graph to it.
    EXPECT_EQ(window->subWindows().first()->frame()->model()->currentGroup()->components().size(), 0);
    QStringList keys;
    for (const auto& [key, a] : menuKeys)
        keys.append(key);
    pressed.removeDuplicates();
    keys.sort();
    pressed.sort();
    // Both lists are sorted and freed of repeats, so they are equal only if all menu keys were
    // pressed and nothing else was. A key added to a menu fails here until the test presses it.
    EXPECT_EQ(pressed, keys);
    for (const auto& [key, holders] : keysOfWindow(window))
        EXPECT_EQ(holders.size(), 1) << key.toStdString() << ": " << holders.join(QStringLiteral(", ")).toStdString();
    // The handlers are kept outside the test, and the first one refers to a local counter, so both
    // are removed here.
    inmemory::store().setHistoryHandler({});
    Component::setHistoryLogOpener(nullptr);
    QGuiApplication::clipboard()->clear();
}

TEST_F(MainWindowTest, DeletingASetClosesItsSubWindowAndThoseOfEverySetBelowIt)
{
    const phm::ModelPtr plant = addSet(QStringLiteral("Plant"));
    const phm::ModelPtr boiler = addSet(QStringLiteral("Boiler"), plant);
    const phm::ModelPtr burner = addSet(QStringLiteral("Burner"), boiler);
    const phm::ModelPtr other = addSet(QStringLiteral("Other"));
    open();
    for (const phm::ModelPtr& m : {plant, boiler, burner, other})
        window->modelDoubleClicked(m.get());
    ASSERT_EQ(window->subWindows().size(), 4);
    // Of the four open sets the deleted one and the one inside it lose their sub-windows, which
    // leaves 2. Its parent and the unrelated set stay open.
    space->deleteModel(boiler, true);
    QApplication::processEvents();
    ASSERT_EQ(window->subWindows().size(), 2);
    QStringList left;
    for (MdiSubWindow* sub : window->subWindows())
        left << sub->frame()->set()->name();
    // Sorted, so the check does not depend on the order in which the sub-windows are listed.
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Other"), QStringLiteral("Plant")}));
}

TEST_F(MainWindowTest, RootSetActionsFollowTheLevelOfAccessAndTheMenusHoldTheirEntries)
{
    space->setLevelAccess(LevelAccess(ERTLevelAccess(0)));
    open();
    for (const WindowActionName n :
         std::initializer_list<WindowActionName>{"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"})
        EXPECT_FALSE(action(n)->isEnabled()) << n.c_str();
    // The caption is read at level 0 and compared after the change to level 1, with nothing else
    // done in between.
    const QString before = window->windowTitle();
    space->setLevelAccess(LevelAccess(ERTLevelAccess(1)));
    EXPECT_TRUE(action("actionCreateRootModel")->isEnabled());
    EXPECT_NE(window->windowTitle(), before) << "the caption names the level";

    const MainWindowForm& f = window->form();
    QStringList tools;
    for (QAction* a : f.menuTools->actions())
        tools << a->objectName();
    EXPECT_EQ(tools, (QStringList{QStringLiteral("actionParamFinder"), QStringLiteral("actionLogHistory")}));
    const QList<QAction*> view = f.menuView->actions();
    // The next lines index from the end, so two entries must be there first. The last two are the
    // entries that show and hide the docked panels.
    ASSERT_GE(view.size(), 2);
    EXPECT_EQ(view.at(view.size() - 2)->text(), QStringLiteral("Set graphics"));
    EXPECT_EQ(view.at(view.size() - 2)->shortcut(), QKeySequence(Qt::Key_F4));
    EXPECT_EQ(view.last()->text(), QStringLiteral("Values"));
    EXPECT_TRUE(f.panelValues->features() & QDockWidget::DockWidgetVerticalTitleBar);
    // Checking the second action must uncheck the first by itself. setChecked() does not emit
    // triggered(), so this is about the group of the actions and not about the mode of a set.
    action("actionToggleModeSelect")->setChecked(true);
    action("actionToggleModeAutofollowing")->setChecked(true);
    EXPECT_FALSE(action("actionToggleModeSelect")->isChecked()) << "one mode at a time";
}

// A grey action that the level of access holds back says which level it needs and which the user
// holds, in its tool tip and status tip, and the status bar says it when the window opens at that
// level (a plain user's, which the host reports here). An action that is grey for another reason,
// or not grey, keeps its own tips.
TEST_F(MainWindowTest, ActionsGreyForTheLevelOfAccessSayTheLevelNeededAndHeld)
{
    const QString why = QStringLiteral("Нужен уровень доступа «Опытный пользователь», у вас «Пользователь»");
    open();
    // SetUp put the level at 1, so a 0 here means that opening the window took over the level that
    // the host reports.
    ASSERT_EQ(int(ERTLevelAccess(space->levelAccess())), 0);
    const struct {
        WindowActionName name;
        const char* tip;
    } rootActions[] = {{"actionCreateRootModel", "Создать корневой набор графиков"},
                       {"actionLoadRootModelFromFile", "Загрузить набор графиков из файла"}};
    for (const auto& a : rootActions) {
        EXPECT_FALSE(action(a.name)->isEnabled()) << a.name.c_str();
        // In the tool tip the reason goes on a line below the action's own text. These actions
        // show no status tip of their own here, so theirs is the reason alone.
        EXPECT_EQ(action(a.name)->toolTip(), QString::fromUtf8(a.tip) + QLatin1Char('\n') + why) << a.name.c_str();
        EXPECT_EQ(action(a.name)->statusTip(), why) << a.name.c_str();
    }
    const QString status = window->form().statusBar->currentMessage();
    EXPECT_EQ(status, QStringLiteral("Создание и загрузка наборов графиков недоступны. ") + why) << status.toStdString();

    PhSpaceContent* panel = window->form().panelPhSpaceContent;
    EXPECT_EQ(panel->action("actionCreateRoot")->toolTip(), QStringLiteral("Создать новый набор графиков\n") + why);
    // This action has a status tip of its own, which stays in front, with the reason after it on
    // the same line.
    EXPECT_EQ(panel->action("actionCreateRoot")->statusTip(), QStringLiteral("Создать новый набор графиков в корне. ") + why);
    EXPECT_EQ(panel->action("actionSaveToXml")->toolTip(),
              QStringLiteral("Сохранить объект в XML\nНужен уровень доступа «Администратор», у вас «Пользователь»"));
    EXPECT_TRUE(panel->action("actionRename")->isEnabled());
    EXPECT_EQ(panel->action("actionRename")->toolTip(), QStringLiteral("Rename the mnemoscheme"));

    // The tips follow the level each time the states are set: at a level that suffices they are
    // the action's own again, and the enabled state is always the caller's.
    QAction plain(QStringLiteral("Создать"), nullptr);
    plain.setToolTip(QStringLiteral("Создать набор"));
    const LevelAccess user(ERTLevelAccess(0)), editor(ERTLevelAccess(2));
    // The first flag is the enabled state and the second tells whether the level is what holds the
    // action back. Only the second one brings the reason into the tips.
    enableForLevel(&plain, false, true, editor, user);
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Создать набор\nНужен уровень доступа «Редактор», у вас «Пользователь»"));
    EXPECT_EQ(plain.statusTip(), QStringLiteral("Нужен уровень доступа «Редактор», у вас «Пользователь»"));
    EXPECT_FALSE(plain.isEnabled());
    // Still grey, but no longer for its level: the text added by the call before must go, and the
    // tool tip must be exactly the action's own again.
    enableForLevel(&plain, false, false, editor, editor);
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Создать набор"));
    EXPECT_TRUE(plain.statusTip().isEmpty());
    EXPECT_FALSE(plain.isEnabled());
    enableForLevel(&plain, true, false, editor, editor);
    EXPECT_TRUE(plain.isEnabled());
}

// Every action of the space's panel and the window's root-set actions, at each level of access
// from user (0) to administrator (4), without and with a set chosen in the tree. "A" needs an
// advanced user, "D" an administrator, "c" a chosen set, "r"/"u" the repository / update server.
TEST_F(MainWindowTest, EachActionIsEnabledAtTheLevelsOfAccessItsTableGives)
{
    struct Row {
        const char* name;
        const char* needs;
    };
    const Row rows[] = {
        {"actionCreateRoot", "A"},           {"actionCreate", "A"},
        {"actionDelete", "Ac"},              {"actionCut", "Ac"},
        {"actionCopy", "Ac"},                {"actionLoadRootFromFile", "A"},
        {"actionLoadFromFile", "A"},         {"actionLoadRootFromRepository", "Ar"},
        {"actionLoadFromRepository", "Ar"},  {"actionSaveToFile", "Ac"},
        {"actionSaveToRepository", "Dcr"},   {"actionSaveToXml", "Dc"},
        {"actionPublishToWeb", "Dc"},        {"actionProperty", "Ac"},
        {"actionPaste", "Ap"},               {"actionPasteRoot", "Ap"},
    };
    const WindowActionName rootActions[] = {"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"};
    const phm::ModelPtr pumps = addSet(QStringLiteral("Pumps"));
    open();
    PhSpaceContent* content = window->form().panelPhSpaceContent;
    auto* tree = content->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    // Whether there is a repository server comes from the settings, so the table holds in both
    // cases: without it the repository actions are expected off and hidden.
    const bool repository = settings->useRepositoryServer();
    // Nothing of the space's own format on the clipboard: the pastes stay off.
    QApplication::clipboard()->setText(QStringLiteral("plain"));
    for (const bool chosen : {false, true}) {
        if (chosen)
            tree->setCurrentIndex(tree->model()->index(0, 0));
        else
            tree->setCurrentIndex(QModelIndex());
        // Makes sure that the tree's selection reached the panel. Otherwise the rows marked with a
        // chosen set would be checked against the wrong state.
        ASSERT_EQ(content->currentModel() != nullptr, chosen);
        for (int level = 0; level <= 4; ++level) {
            space->setLevelAccess(LevelAccess(ERTLevelAccess(level)));
            for (const Row& row : rows) {
                const QString needs = QString::fromLatin1(row.needs);
                // The letters work together, and a missing condition can only switch an action
                // off. "Ac" with a set chosen is on from level 1. "Dcr" with a set chosen is off
                // at level 3, since 3 is below 4, and on at level 4 if there is a repository
                // server.
                bool expected = !needs.contains(QLatin1Char('A')) || level >= 1;
                expected = expected && (!needs.contains(QLatin1Char('D')) || level >= 4);
                expected = expected && (!needs.contains(QLatin1Char('c')) || chosen);
                expected = expected && (!needs.contains(QLatin1Char('r')) || repository);
                // "p" marks the pastes. They are expected off at all levels, because the clipboard
                // holds plain text only.
                expected = expected && !needs.contains(QLatin1Char('p'));
                EXPECT_EQ(content->find(row.name)->isEnabled(), expected) << row.name << " level " << level << (chosen ? " chosen" : "");
            }
            for (const WindowActionName n : rootActions)
                EXPECT_EQ(action(n)->isEnabled(), level >= 1) << n.c_str() << " level " << level;
        }
    }
    EXPECT_EQ(content->action("actionLoadRootFromRepository")->isVisible(), repository);
    EXPECT_EQ(content->action("actionSaveToRepository")->isVisible(), repository);
}

TEST_F(MainWindowTest, TheColourSchemeSwitchesEveryFrameAndComesBackAfterARestart)
{
    const phm::ModelPtr a = addSet(QStringLiteral("A"));
    const phm::ModelPtr b = addSet(QStringLiteral("B"));
    open();
    window->modelDoubleClicked(a.get());
    window->modelDoubleClicked(b.get());
    action("actionToggleColorScheme")->trigger();
    // The action was triggered once in the window, and the loop checks that the frame of the
    // inactive set changed as well.
    for (MdiSubWindow* sub : window->subWindows()) {
        EXPECT_EQ(sub->frame()->model()->paletteNumber(), 1);
        EXPECT_EQ(sub->frame()->model()->palette()[0], QColor(0, 0, 0));
    }
    window->resize(900, 640);
    closeWindow();
    open();
    // This is a new window on the same device, so the scheme can only come from what the first one
    // stored. The frame opened next must start with it.
    EXPECT_EQ(window->viewScheme(), 1) << "kept in CustomView";
    window->modelDoubleClicked(a.get());
    EXPECT_EQ(window->activeFrame()->model()->palette()[3], QColor(224, 224, 224));
    action("actionToggleColorScheme")->trigger();
    // One more trigger goes on from the restored scheme 1 to 2, so the restored number is the one
    // the action counts from.
    EXPECT_EQ(window->activeFrame()->model()->paletteNumber(), 2);
}

TEST_F(MainWindowTest, ImagesAreTheCentralAreasSizeAndRefusedFormatsSaySo)
{
    const phm::ModelPtr set = addSet(QStringLiteral("Export"));
    open();
    window->modelDoubleClicked(set.get());
    // The size is taken with the set open and the window laid out, as it is when the export draws
    // the image.
    const QSize area = window->form().centralWidget->size();
    // The second name has a dot inside it: the format follows the last suffix alone.
    for (const char* name : {"graphs.png", "graphs.PNG2.png", "graphs.bmp", "graphs.jpg"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        saveAs(path);
        window->actionExportToFile();
        QImage image(path);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), area) << name;
    }
    saveAs(dir.filePath(QStringLiteral("upper.PNG")));
    window->actionExportToFile();
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("upper.PNG")), "png").size(), area) << "the suffix in any case";
    boxes.clear();
    // None of these three may leave a file behind, and each must bring one box. "jpeg" is refused
    // although "jpg" was taken above, and a name without a suffix gets no default format.
    for (const char* name : {"graphs.gif", "graphs.jpeg", "graphs"}) {
        saveAs(dir.filePath(QString::fromLatin1(name)));
        window->actionExportToFile();
        EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromLatin1(name)))) << name;
    }
    EXPECT_EQ(boxes.size(), 3);
    saveAs(dir.filePath(QStringLiteral("no/such/folder/graphs.png")));
    window->actionExportToFile();
    // The boxes were not cleared since the three refusals, so this failure makes the fourth.
    EXPECT_EQ(boxes.size(), 4) << "an unwritable target is told";
}

TEST_F(MainWindowTest, SvgAndPdfReadBackWithTheirOwnTools)
{
    const phm::ModelPtr set = addSet(QStringLiteral("Export"));
    open();
    window->modelDoubleClicked(set.get());
    const QString svg = dir.filePath(QStringLiteral("graphs.svg"));
    saveAs(svg);
    window->actionExportToFile();
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString title;
    // The document is read to its end, not just to the title, so hasError() speaks for all of it.
    // If there were several titles the last one would be kept.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("title"))
            title = xml.readElementText();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral("Export"))) << title.toStdString();

    const QString pdf = dir.filePath(QStringLiteral("graphs.pdf"));
    saveAs(pdf);
    window->actionExportToFile();
    ASSERT_TRUE(QFile::exists(pdf));
    // Only the look inside the PDF needs the outside tool. The SVG checks and the one for the
    // PDF's existence have run by now, so a machine without the tool still gets them.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    // The wait has a limit, so a tool that hangs fails the test and does not stop the run.
    ASSERT_TRUE(info.waitForFinished(120000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1")))) << out.toStdString();
    // A point is 1/72 inch, so the 297 mm side of A4 is 297 / 25.4 * 72 = 841.9 points and the 210
    // mm side 595.3. The long side first means that the page lies on its side.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Page size:\\s+842 x 595 pts \\(A4\\)")))) << "A4 landscape: " << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Title:\\s+Export")))) << out.toStdString();
}

} // namespace
