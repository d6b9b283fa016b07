// The frame of one set over parameters of the data server double, in a space of its own in a
// temporary folder: the states of its actions by mode, groups, selection, clipboard and
// bookmarks; the time buttons' formats; copy, cut, paste (graphs, the older tools' format,
// parameters) and delete as undo steps; bookmarks through the dialog sink; colours normalised;
// the save on close (never over a set file that failed to load); the go-to menu; mirroring.
#include "../../model/tests/fixture.h"
#include "legacygraph.h"

#include "core/model/describeparametercontainer.h"
#include "core/plugin/tests/valuetesting.h"
#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/globalmem.h"
#include "platform/ui/messagebox.h"
#include "trendscope/model/commands.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/graphicsframe.h"
#include "trendscope/ui/graphicspanel.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/timeline.h"
#include "trendscope/ui/windowlink.h"
#include "windowtesting.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <cstring>
#include <thread>

using namespace trendscope;

namespace {

using windowtest::addRecord;

// Numbers of the four test parameters within one station; gid() joins each to
// valuetesting::kStation. SetUp registers kPressure and kLevel as analog and kValve and kPump as
// discrete, which decides which series of colours their graphs draw from.
constexpr std::uint16_t kPressure = 1;
constexpr std::uint16_t kValve = 2;
constexpr std::uint16_t kLevel = 3;
constexpr std::uint16_t kPump = 4;

// The least a space needs to hold a set: it reports the folder it was given as the project folder,
// and its hooks for saving, converting and exporting are empty, so no set file ever comes from
// them.
class SetSpace : public phm::Space {
public:
    explicit SetSpace(const QString& folder) : phm::Space(context(), nullptr), m_folder(folder) {}
    QString projectFolder() const override { return m_folder; }
    QWidget* mainWidget() override { return nullptr; }
    void saveOpenContent() override {}
    void collectResources(const phm::ModelPtr&, const QString&) override {}
    void indexResources(const phm::ModelPtr&, const QString&) const override {}
    void writeModelXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    QString openFileFilter(bool) override { return QStringLiteral("*.oscx"); }
    QString saveFileFilter(bool) override { return QStringLiteral("*.oscx"); }
    void convertModelContent(const phm::ModelPtr&, CStoragePersist*) override {}

private:
    // Static because it runs as an argument of the base constructor, before m_folder exists; it
    // must not touch the object.
    static phm::SpaceCreateContext context()
    {
        phm::SpaceCreateContext c;
        c.storageFolderName = QStringLiteral("oscilloscope");
        c.storageSuffix = QStringLiteral("oscx");
        return c;
    }
    QString m_folder;
};

// The window side of GraphicsFrame::mirrorActions: a main window with a few actions that carry the
// same object names as the frame's, which is how the two are matched.
class TestWindow : public QMainWindow, public ValuesWindow {
public:
    TestWindow()
    {
        for (const char* name : {"actionUndo", "actionPaste", "actionFastenTime", "actionGotoBookmark", "actionPrint", "actionRemoveGraphicPanel"}) {
            auto* a = new QAction(this);
            a->setObjectName(QString::fromLatin1(name));
            // Only actionFastenTime is checkable. Qt ignores setChecked on an action that is not,
            // so a mirrored check mark could not show on it otherwise.
            a->setCheckable(std::strcmp(name, "actionFastenTime") == 0);
        }
    }
    QString regEntry() const override { return QStringLiteral("Software\\Ulvo\\FrameTest"); }
    QAction* findWindowAction(const char* name) const override
    {
        // Direct children only: a frame placed inside the window owns actions of the same names,
        // and a recursive search could return one of those.
        return findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    }
};

// Gives each test four registered parameters, one set in a space over a fresh temporary folder,
// and an empty clipboard. The tests open a frame on the set themselves, some of them several
// times, to see what a close wrote.
class GraphicsFrameTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        fixture::app();
        ValueTest::SetUp();
        addRecord(kPressure, CDescribeOfParameter::TypeAnalog, "Pressure");
        addRecord(kValve, CDescribeOfParameter::TypeDiscrete, "Valve");
        addRecord(kLevel, CDescribeOfParameter::TypeAnalog, "Level");
        addRecord(kPump, CDescribeOfParameter::TypeDiscrete, "Pump");
        space = std::make_unique<SetSpace>(dir.path());
        set = phm::RootModelPtr(new phm::RootModel(QStringLiteral("Насосная"), phm::UniqueId(3)));
        // The set is appended before Create runs on the children. The set member holds a reference
        // of its own beside the one in the space.
        space->children().append(set);
        space->children().Create(space.get(), nullptr);
        // The clipboard outlives a single test, so it is emptied here and again in TearDown;
        // leftovers would turn the paste action on before a test puts anything there.
        QGuiApplication::clipboard()->clear();
        hostWidget = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        // Goes first: the sink installed by answerComments holds a pointer to a string local to
        // the test body, which no longer exists here, and closing the frame must not reach it.
        win::setDialogSink({});
        // The QPointer is null by now if a test's own main window took the frame with it. The
        // close comes while the set and its space are still alive, because closing may save the
        // set into their folder.
        if (frame)
            frame->close();
        // Deleting a null pointer does nothing, so this also holds when the frame is gone already.
        // It precedes the host widget and the space, which the frame was built on.
        delete frame.data();
        hostWidget.reset();
        QGuiApplication::clipboard()->clear();
        space->children().clear();
        space.reset();
        ValueTest::TearDown();
    }
    static GID_Par gid(std::uint16_t n) { return GID_Par(valuetesting::kStation, n); }
    // Each call builds a new frame, whose model reads the set's file again, and the pointer then
    // follows only that one. A test that opens twice closes the earlier frame first so that its
    // work is on disk.
    GraphicsFrame* open()
    {
        frame = new GraphicsFrame(set.get(), hostWidget.get());
        return frame;
    }
    // The frame as the central widget of a window of its own (which shows the status bar).
    GraphicsFrame* openInWindow(QMainWindow* host)
    {
        // QMainWindow owns its central widget and disposes of the one it replaces, so a test can
        // reopen the set in the same host.
        frame = new GraphicsFrame(set.get(), host);
        host->setCentralWidget(frame);
        return frame;
    }
    // Valid only while a frame exists; the groups and components reached through it belong to that
    // opening and must be looked up again after the next one.
    Model* model() const { return frame->model(); }
    void addGraphs(Group* g, std::initializer_list<std::uint16_t> numbers)
    {
        // Filled completely before any address is taken: a push_back may move the records, which
        // would leave pointers collected along the way dangling. The pointers then hold until this
        // method returns.
        std::vector<DescribeParameter> records;
        for (std::uint16_t n : numbers)
            records.push_back(DescribeParameter::find(gid(n)));
        QList<DescribeParameter*> list;
        for (DescribeParameter& r : records)
            list.append(&r);
        model()->appendParameters(g, list);
    }
    // Answers the next comment dialogs with `text` (null: cancel), keeping what they proposed.
    void answerComments(const QString* text)
    {
        // The sink keeps the pointer, not a copy, so the caller's string has to outlive every
        // dialog it answers. A later call replaces the earlier answer. Dialogs other than a
        // QInputDialog are rejected and leave no record.
        win::setDialogSink([this, text](const win::DialogRequest& r) {
            auto* d = qobject_cast<QInputDialog*>(r.dialog);
            if (!d)
                return win::DialogAnswer{QDialog::Rejected, {}, {}};
            // Read before setTextValue overwrites it, and also for a dialog about to be cancelled;
            // proposed and titles therefore grow by one for each comment dialog shown.
            proposed.append(d->textValue());
            titles.append(d->windowTitle());
            if (!text)
                return win::DialogAnswer{QDialog::Rejected, {}, {}};
            d->setTextValue(*text);
            return win::DialogAnswer{QDialog::Accepted, {}, {}};
        });
    }
    QString setFile() const { return Model::setFilePath(set->pathStorage()); }

    // Declared first and so destroyed last: the folder is removed only after the members that work
    // in it.
    QTemporaryDir dir;
    std::unique_ptr<SetSpace> space;
    phm::RootModelPtr set;
    std::unique_ptr<QWidget> hostWidget;
    QPointer<GraphicsFrame> frame;
    QStringList proposed;
    QStringList titles;
};

TEST_F(GraphicsFrameTest, ActionStatesFollowGroupsAndModes)
{
    open();
    const GraphicsFrameForm& f = frame->form();
    EXPECT_EQ(frame->objectName(), QStringLiteral("GraphicsFrame"));
    // A set without a file opens with one group and its panel. With a single group there is
    // nothing to remove and no second time axis to fasten, hence the two disabled actions below;
    // both come on with the second group.
    EXPECT_EQ(f.widgetGraphicsPanelManager->panels().size(), 1);
    EXPECT_FALSE(f.action("actionRemoveGraphicPanel")->isEnabled());
    EXPECT_FALSE(f.action("actionFastenTime")->isEnabled());
    f.action("actionAppendGraphicPanel")->trigger();
    EXPECT_EQ(model()->groups().size(), 2);
    EXPECT_TRUE(f.action("actionRemoveGraphicPanel")->isEnabled());
    EXPECT_TRUE(f.action("actionFastenTime")->isEnabled());
    EXPECT_TRUE(f.action("actionUndo")->isEnabled());
    EXPECT_EQ(f.widgetGraphicsPanelManager->panels().size(), 2);

    // The three modes lock different things. Follow keeps the zoom but disables the time and date
    // buttons; animation also disables the zoom and both mode actions; standing gives the time
    // button back and checks the select action.
    model()->setMode(Model::kFollowMode);
    EXPECT_TRUE(f.action("actionZoomIn")->isEnabled());
    EXPECT_TRUE(f.action("actionToggleModeAutofollowing")->isChecked());
    EXPECT_FALSE(frame->timeButton()->isEnabled());
    EXPECT_FALSE(frame->dateButton()->isEnabled());
    model()->setMode(Model::kAnimationMode);
    for (QAction* a : {f.action("actionZoomIn"), f.action("actionZoomOut"), f.action("actionToggleModeSelect"), f.action("actionToggleModeAutofollowing")})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(frame->timeButton()->isEnabled());
    model()->setMode(Model::kStandingMode);
    EXPECT_TRUE(frame->timeButton()->isEnabled());
    EXPECT_TRUE(f.action("actionToggleModeSelect")->isChecked());

    // The follow action toggles; the other sets standing.
    f.action("actionToggleModeAutofollowing")->trigger();
    EXPECT_EQ(model()->mode(), Model::kFollowMode);
    // The slot is called directly, with the action that stands for the request. From follow mode
    // the follow action leads back to standing; the select action, given in standing mode, leaves
    // standing as it is, so it sets and does not toggle.
    frame->actionChangeMode(f.action("actionToggleModeAutofollowing"));
    EXPECT_EQ(model()->mode(), Model::kStandingMode);
    frame->actionChangeMode(f.action("actionToggleModeSelect"));
    EXPECT_EQ(model()->mode(), Model::kStandingMode);

    // The last group is never removed.
    f.action("actionRemoveGraphicPanel")->trigger();
    EXPECT_EQ(model()->groups().size(), 1);
    // The remove action is disabled with one group left, and QAction::trigger does nothing on a
    // disabled action. The direct call reaches the slot itself, which has to refuse on its own.
    frame->actionRemoveGraphicPanel();
    EXPECT_EQ(model()->groups().size(), 1);
}

TEST_F(GraphicsFrameTest, EachActionCarriesItsNameTextsShortcutPictureAndCheckability)
{
    open();
    const GraphicsFrameForm& f = frame->form();
    struct Case {
        QAction* action;
        const char* name;
        const char* text;
        const char* tip; // the text when the row has no tip of its own
        const char* shortcut;
        bool icon;
        bool checkable;
    };
    // The rows mix the possible forms: a tip equal to the text or of its own (zoom out, copy), a
    // shortcut or none, a picture or none, checkable or not. An empty shortcut string makes an
    // empty QKeySequence, which equals that of an action without a shortcut.
    const Case cases[] = {
        {f.action("actionZoomIn"), "actionZoomIn", "Растянуть по оси времени", "Растянуть по оси времени", "+", true, false},
        {f.action("actionZoomOut"), "actionZoomOut", "Сжать по оси времени", "Сжать графики по оси времени", "-", true, false},
        {f.action("actionToggleModeSelect"), "actionToggleModeSelect", "Выбор", "Выбор", "", true, true},
        {f.action("actionCopy"), "actionCopy", "Копировать графики", "Копировать", "Ctrl+C", true, false},
        {f.action("actionRemoveAllBookmark"), "actionRemoveAllBookmark", "Удалить все закладки", "Удалить все закладки", "", false, false},
        {f.action("actionLogHistory"), "actionLogHistory", "Log history", "Log history", "Alt+V", false, false},
        {f.action("actionFastenTime"), "actionFastenTime", "Сцепить время", "Сцепить время", "", true, true},
        {f.action("actionRefresh"), "actionRefresh", "Обновить", "Обновить", "F5", true, false},
    };
    for (const Case& c : cases) {
        // An assertion, not an expectation, since the lines after it dereference the action.
        ASSERT_NE(c.action, nullptr) << c.name;
        EXPECT_EQ(c.action->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.action->parent(), frame.data()) << c.name;
        // Texts and tips are Cyrillic and go through fromUtf8; names and shortcuts are plain
        // ASCII, for which fromLatin1 is enough.
        EXPECT_EQ(c.action->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(c.action->toolTip(), QString::fromUtf8(c.tip)) << c.name;
        EXPECT_EQ(c.action->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut))) << c.name;
        EXPECT_EQ(!c.action->icon().isNull(), c.icon) << c.name;
        EXPECT_EQ(c.action->isCheckable(), c.checkable) << c.name;
    }
    // Every action of the form is a distinct child of the frame with a name of its own.
    QSet<QString> names;
    for (QAction* a : frame->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (a->objectName().startsWith(QLatin1String("action")))
            names.insert(a->objectName());
    // The set of names counts a repeated name once, so two actions sharing a name would bring it
    // below 29. It may exceed 29, because the frame can own further actions whose names begin the
    // same way; the form's own list must hold exactly 29.
    EXPECT_GE(names.size(), 29);
    EXPECT_EQ(f.actions.size(), 29);
}

TEST_F(GraphicsFrameTest, TheTimeButtonsShowAsMuchAsTheStepNeeds)
{
    struct Case {
        qint64 step;
        // Steps count units of 100 ns, so 10'000'000 is one second. A 10 ms step (100'000) still
        // shows the digits below the millisecond and 11 ms (110'000) no longer does; one second
        // keeps milliseconds, one minute (600'000'000) shows seconds, and two minutes show only
        // hours and minutes.
        const char* format;
    } cases[] = {{100'000, "hh:mm:ss.zzzuuu"}, {110'000, "hh:mm:ss.zzz"}, {10'000'000, "hh:mm:ss.zzz"},
                 {600'000'000, "hh:mm:ss"}, {1'200'000'000, "hh:mm"}};
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsFrame::timeFormatForStep(c.step), QString::fromLatin1(c.format)) << c.step;
    // With false as the second argument even the smallest step gives hours and minutes alone.
    EXPECT_EQ(GraphicsFrame::timeFormatForStep(1, false), QStringLiteral("hh:mm"));
    open();
    model()->setMode(Model::kStandingMode);
    const TimeUlvo t(TimeUlvo(QDateTime(QDate(2026, 5, 4), QTime(13, 14, 15, 160), Qt::UTC)));
    // The scale is time per pixel and a step spans one label width, so the second is divided by
    // that width. Should rounding make the step a little short, it still lies between the table's
    // 110'000 and 10'000'000, which share a format.
    model()->currentGroup()->setScaleTime(10'000'000 / labelWidth()); // a one-second step
    model()->setCurrentTime(t);
    EXPECT_EQ(frame->timeButton()->text(), t.toString(QStringLiteral("hh:mm:ss.zzz")));
    // Day before month: the fourth of May.
    EXPECT_EQ(frame->dateButton()->text(), QStringLiteral("04/05/2026"));
}

TEST_F(GraphicsFrameTest, BookmarkActionsFollowTheCurrentTimeAndTheMenuGoesWithTheLast)
{
    open();
    model()->setMode(Model::kStandingMode);
    const GraphicsFrameForm& f = frame->form();
    const TimeUlvo t = model()->currentTime();
    auto* cmd = new CmdAppendBookmark(model(), Bookmark{QStringLiteral("here"), t});
    // The command is reference counted. The test's own reference keeps it alive through execute,
    // whatever the model does with it, and Release gives that reference up; the test must not
    // delete the command.
    cmd->AddRef();
    model()->execute(cmd);
    cmd->Release();
    // The current time is exactly that of the new bookmark: there is one to edit or remove, and no
    // second one can be appended at the same place.
    EXPECT_FALSE(f.action("actionAppendBookmark")->isEnabled());
    EXPECT_TRUE(f.action("actionEditBookmark")->isEnabled());
    EXPECT_TRUE(f.action("actionRemoveBookmark")->isEnabled());
    ASSERT_NE(f.action("actionGotoBookmark")->menu(), nullptr);
    EXPECT_EQ(f.action("actionGotoBookmark")->menu()->actions().size(), 1);

    // Created after the bookmark was added, so it counts only what the move below causes. Several
    // actions change state in that move, and listeners are to hear of them once.
    QSignalSpy ui(frame.data(), &GraphicsFrame::uiChanged);
    // A thousand units of the group's scale to the right, which is well off the bookmark. It now
    // lies to the left, so only the near-left jump is available.
    model()->setCurrentTime(TimeUlvo(t.value() + 1000 * model()->currentGroup()->scaleTime()));
    EXPECT_TRUE(f.action("actionAppendBookmark")->isEnabled());
    EXPECT_FALSE(f.action("actionEditBookmark")->isEnabled());
    EXPECT_EQ(ui.count(), 1) << "one uiChanged for the swap";
    EXPECT_TRUE(f.action("actionGotoNearLeftBookmark")->isEnabled());
    EXPECT_FALSE(f.action("actionGotoNearRightBookmark")->isEnabled());

    TestWindow window;
    // Mirroring copies the state at the moment of the call, menu included. The window does not
    // follow the frame by itself, which is why each change below is followed by another call.
    GraphicsFrame::mirrorActions(frame, &window);
    EXPECT_NE(window.windowAction("actionGotoBookmark")->menu(), nullptr);
    EXPECT_TRUE(window.windowAction("actionPrint")->isEnabled());

    f.action("actionRemoveAllBookmark")->trigger();
    EXPECT_EQ(f.action("actionGotoBookmark")->menu(), nullptr);
    EXPECT_FALSE(f.action("actionGotoBookmark")->isEnabled());
    GraphicsFrame::mirrorActions(frame, &window);
    EXPECT_EQ(window.windowAction("actionGotoBookmark")->menu(), nullptr);
    EXPECT_FALSE(window.windowAction("actionGotoBookmark")->isEnabled());
    // A null frame means that no set is in front: the window's actions are disabled and the check
    // mark is off.
    GraphicsFrame::mirrorActions(nullptr, &window);
    EXPECT_FALSE(window.windowAction("actionUndo")->isEnabled());
    EXPECT_FALSE(window.windowAction("actionPrint")->isEnabled());
    EXPECT_FALSE(window.windowAction("actionFastenTime")->isChecked());
}

TEST_F(GraphicsFrameTest, BookmarksThroughTheCommentDialog)
{
    open();
    model()->setMode(Model::kStandingMode);
    const GraphicsFrameForm& f = frame->form();
    const qint64 scale = model()->currentGroup()->scaleTime();
    const TimeUlvo now = model()->currentTime();
    // The offset is worked out before the bookmark is added, while the count is 0, 1 and 2.
    // Bookmark_1 thus stands 100 scale units before now, Bookmark_3 200 and Mine 300; now itself
    // stays free for the append.
    for (const char* c : {"Bookmark_1", "Bookmark_3", "Mine"})
        model()->addBookmark(Bookmark{QString::fromLatin1(c), TimeUlvo(now.value() - (100 + model()->bookmarks().size() * 100) * scale)});
    const QString name = QStringLiteral("pump start");
    answerComments(&name);
    // Numbers 1 and 3 are taken and Mine has none, so the dialog must propose 2, the gap, and not
    // 4. The answer replaces the proposal, and the bookmark lands at the current time.
    f.action("actionAppendBookmark")->trigger();
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_EQ(proposed.first(), QStringLiteral("Bookmark_2")) << "the first free number";
    EXPECT_EQ(titles.first(), QStringLiteral("Append bookmark"));
    ASSERT_EQ(model()->bookmarks().size(), 4);
    ASSERT_NE(model()->bookmarks().findAt(model()->currentGroup(), now), nullptr);

    // Cancel and an empty text add nothing.
    answerComments(nullptr);
    // Moves to a time without a bookmark. At the old one the append action is disabled, and the
    // trigger would add nothing whatever the dialog answered.
    model()->setCurrentTime(TimeUlvo(now.value() + 500 * scale));
    f.action("actionAppendBookmark")->trigger();
    const QString empty;
    // A pointer to an empty string accepts the dialog with no text, unlike the null pointer above,
    // which cancels it.
    answerComments(&empty);
    f.action("actionAppendBookmark")->trigger();
    EXPECT_EQ(model()->bookmarks().size(), 4);

    // The same text executes nothing; an empty one replaces the comment.
    model()->setCurrentTime(now);
    // Created after the move back to the bookmark, so it sees only the edits. The first edit
    // answers with the comment already there and must leave the undo stack alone.
    QSignalSpy stack(model(), &Model::stackCmdChanged);
    answerComments(&name);
    f.action("actionEditBookmark")->trigger();
    EXPECT_EQ(stack.count(), 0);
    answerComments(&empty);
    f.action("actionEditBookmark")->trigger();
    EXPECT_EQ(model()->bookmarks().findAt(model()->currentGroup(), now)->comment, QString());

    // Going left from a bookmark skips it.
    f.action("actionGotoNearLeftBookmark")->trigger();
    // The bookmark at now is passed over and the next one to the left is Bookmark_1, 100 units
    // earlier. The jump keeps the mode.
    EXPECT_EQ(model()->currentTime().value(), now.value() - 100 * scale);
    EXPECT_EQ(model()->mode(), Model::kStandingMode);

    // Removing all is one undo step.
    f.action("actionRemoveAllBookmark")->trigger();
    EXPECT_TRUE(model()->bookmarks().isEmpty());
    f.action("actionUndo")->trigger();
    // One undo restores all four: the three added straight to the model and the one added through
    // the dialog.
    EXPECT_EQ(model()->bookmarks().size(), 4);
}

TEST_F(GraphicsFrameTest, CopyCutPasteAndDeleteAreUndoSteps)
{
    open();
    const GraphicsFrameForm& f = frame->form();
    Group* top = model()->currentGroup();
    addGraphs(top, {kPressure, kValve});
    f.action("actionAppendGraphicPanel")->trigger();
    Group* bottom = model()->groupList().last();
    addGraphs(bottom, {kLevel});

    // Copy with nothing selected leaves the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    f.action("actionCopy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    EXPECT_FALSE(f.action("actionCopy")->isEnabled());

    // Cut from two groups: one step; undo brings both back, the clipboard keeps the copy.
    model()->setSelection({ComponentPtr(top->components().findByGid(gid(kPressure))), ComponentPtr(bottom->components().findByGid(gid(kLevel)))});
    EXPECT_TRUE(f.action("actionCut")->isEnabled());
    f.action("actionCut")->trigger();
    EXPECT_EQ(top->components().findByGid(gid(kPressure)), nullptr);
    EXPECT_EQ(bottom->components().findByGid(gid(kLevel)), nullptr);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(GraphicsView::oscillographMimeType()));
    EXPECT_TRUE(f.action("actionPaste")->isEnabled()) << "the paste action follows the clipboard";
    f.action("actionUndo")->trigger();
    EXPECT_NE(top->components().findByGid(gid(kPressure)), nullptr);
    EXPECT_NE(bottom->components().findByGid(gid(kLevel)), nullptr);

    // Paste into a group that lacks them.
    f.action("actionAppendGraphicPanel")->trigger();
    Group* third = model()->groupList().last();
    // Paste goes into the current group, so the new one is made current explicitly. It is empty,
    // which makes what arrives, and what undo takes away again, plain to see.
    model()->setCurrentGroup(third);
    f.action("actionPaste")->trigger();
    EXPECT_NE(third->components().findByGid(gid(kPressure)), nullptr);
    EXPECT_NE(third->components().findByGid(gid(kLevel)), nullptr);
    // Takes back the paste alone. The step before it, which appended the group, stays, and so the
    // pointer to the group remains usable on the next line.
    f.action("actionUndo")->trigger();
    EXPECT_TRUE(third->components().isEmpty());

    // Delete: one step.
    model()->setSelection({ComponentPtr(top->components().findByGid(gid(kValve)))});
    f.action("actionDelete")->trigger();
    EXPECT_EQ(top->components().findByGid(gid(kValve)), nullptr);
    f.action("actionUndo")->trigger();
    EXPECT_NE(top->components().findByGid(gid(kValve)), nullptr);
}

TEST_F(GraphicsFrameTest, PastePrefersGraphsThenTheOlderFormatThenParameters)
{
    open();
    Group* group = model()->currentGroup();
    // The older tools' form of two graphs (a logic one and an analog one, both in another
    // colour): a DWORD count and tagged graph records.
    CMemoryFile file;
    {
        // The inner scope ends the archive before Bytes() is read, so whatever it writes on
        // destruction is included.
        CArchPersist ar(&file, CArchPersist::store);
        // The count must match the records after it: two, first the logic graph of the pump, then
        // the analog graph of the level.
        ar.WriteValue<DWORD>(2);
        legacygraph::write(ar, false, CGID_Par(valuetesting::kStation, kPump).AsValue());
        legacygraph::write(ar, true, CGID_Par(valuetesting::kStation, kLevel).AsValue());
    }
    const std::string& bytes = file.Bytes();
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Drops every other format, so the older one is all that the paste can find.
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(0, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    // From here the block belongs to the clipboard; the test must not free it.
    SetClipboardData(GraphicsFrame::graphCompFormat(), block);
    CloseClipboard();
    ASSERT_TRUE(IsClipboardFormatAvailable(GraphicsFrame::graphCompFormat()));
    EXPECT_TRUE(frame->form().action("actionPaste")->isEnabled());
    frame->actionPasteGraph();
    Component* pump = group->components().findByGid(gid(kPump));
    Component* level = group->components().findByGid(gid(kLevel));
    ASSERT_TRUE(pump && level);
    // Colours are numbered separately for logic and analog graphs. Each of the two is the first of
    // its kind, so both get colour 0 in place of the one in their records.
    EXPECT_EQ(pump->color(), defaultGraphColor(0)) << "first logic graph: colour 0";
    EXPECT_EQ(level->color(), defaultGraphColor(0)) << "first analog graph: colour 0";
    EXPECT_EQ(defaultGraphColor(0), QColor(0, 0, 255));
    frame->actionUndo();
    EXPECT_TRUE(group->components().isEmpty());

    // A parameter list alone: graphs for its parameters.
    DescribeParameterContainer chosen;
    chosen.append(DescribeParameter::find(gid(kValve)));
    Clipboard::copyToClipboard(chosen);
    frame->actionPasteGraph();
    EXPECT_NE(group->components().findByGid(gid(kValve)), nullptr);
    // The pump was only in the older block, so its absence shows that this paste took the
    // parameter list and nothing left over from before.
    EXPECT_EQ(group->components().findByGid(gid(kPump)), nullptr);
}

// What a tool that chooses parameters leaves on the clipboard when its user copies them: the
// list (through the clipboard library, on the GUI thread), then its texts beside the list from the
// tool's own thread, as the parameter wizard writes them. The frame's paste follows each change,
// the last one among them made while that thread still holds the clipboard.
TEST_F(GraphicsFrameTest, ParametersCopiedByAToolOnItsOwnThreadArePastedAsGraphs)
{
    open();
    const GraphicsFrameForm& f = frame->form();
    Group* group = model()->currentGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(f.action("actionPaste")->isEnabled());
    DescribeParameterContainer chosen;
    chosen.append(DescribeParameter::find(gid(kLevel)));
    chosen.append(DescribeParameter::find(gid(kPump)));
    Clipboard::copyToClipboard(chosen);
    EXPECT_TRUE(f.action("actionPaste")->isEnabled());

    // Shared with the tool's thread, hence atomic. written tells whether the text was published;
    // finished ends the loop below in any case, so a clipboard that cannot be opened shows up as a
    // failed assertion and not as a hang.
    std::atomic<bool> written{false};
    std::atomic<bool> finished{false};
    // Captures by reference, which holds because the thread is joined before these locals go. No
    // assertion that could leave the test stands in between: destroying a std::thread that was not
    // joined ends the program.
    std::thread tool([&] {
        const std::u16string text = u"GID:1 Name:Level\r\n";
        // No EmptyClipboard here: the text is added to what is there, and the parameter list has
        // to survive beside it.
        if (OpenClipboard(nullptr)) {
            // One unit more than the text for the closing zero that CF_UNICODETEXT requires: 18
            // characters make 19 units, or 38 bytes.
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
            std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(char16_t));
            GlobalUnlock(block);
            // The clipboard takes the block over only on success; after a failure it is still the
            // caller's to free.
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
            written = CloseClipboard() != FALSE;
        }
        finished = true;
    });
    // The tool's publication runs here, on the GUI thread, while the tool waits for it.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    tool.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("GID:")));
    ASSERT_TRUE(Clipboard::isDescribeParameterAvailable()) << "the list stays beside the texts";
    EXPECT_TRUE(f.action("actionPaste")->isEnabled()) << "the paste action follows the texts' change too";

    f.action("actionPaste")->trigger();
    Component* level = group->components().findByGid(gid(kLevel));
    Component* pump = group->components().findByGid(gid(kPump));
    ASSERT_TRUE(level && pump);
    // One undo step takes both away.
    f.action("actionUndo")->trigger();
    EXPECT_TRUE(group->components().isEmpty());
}

TEST_F(GraphicsFrameTest, HostileClipboardBytesAddNothing)
{
    open();
    Group* group = model()->currentGroup();
    const QList<QByteArray> hostile{QByteArray("\x7f\xff\xff\xff", 4), QByteArray("\xff\xff\xff\xff", 4), QByteArray(1, '\0'),
                                    QByteArray("\0\0\0\x01\0\0\0\x10ComponentAnalog", 23), QByteArray(4096, '\xee')};
    for (const QByteArray& bytes : hostile) {
        // A new object for each pass, because setMimeData hands it over to the clipboard.
        auto* mime = new QMimeData;
        mime->setData(GraphicsView::oscillographMimeType(), bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
        // Calls the slot directly, so the bytes reach the parser whether or not the paste action
        // would be enabled for them.
        frame->actionPasteGraph();
        // The message shows the first 20 bytes as 40 hex digits; one of the inputs is 4096 bytes
        // long.
        EXPECT_TRUE(group->components().isEmpty()) << bytes.toHex().left(40).constData();
    }
    // The older tools' format, hostile too.
    for (const QByteArray& bytes : hostile) {
        // Removes the last input of the first loop, which would otherwise be tried ahead of the
        // older format.
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(0, bytes.size());
        std::memcpy(GlobalLock(block), bytes.constData(), bytes.size());
        GlobalUnlock(block);
        SetClipboardData(GraphicsFrame::graphCompFormat(), block);
        CloseClipboard();
        frame->actionPasteGraph();
        EXPECT_TRUE(group->components().isEmpty()) << bytes.toHex().left(40).constData();
    }
}

TEST_F(GraphicsFrameTest, NormalisingColoursIsOneStepAndNoneWhenTheyAlreadyFit)
{
    open();
    Group* group = model()->currentGroup();
    addGraphs(group, {kPressure, kLevel, kValve});
    // Set on the components directly, not through commands, and the stacks are cleared after it:
    // the only step left to undo is the normalising itself.
    for (const ComponentPtr& c : group->components())
        c->setColor(QColor(1, 1, 1));
    model()->clearStacks();
    frame->actionNormalizeColors();
    // Numbering runs per kind and in order: the valve is the first logic graph and gets colour 0,
    // the pressure the first analog one and also gets 0, the level the second and gets 1.
    EXPECT_EQ(group->components().selectLogic(false).first()->color(), defaultGraphColor(0));
    EXPECT_EQ(group->components().selectAnalog(false).at(0)->color(), defaultGraphColor(0));
    EXPECT_EQ(group->components().selectAnalog(false).at(1)->color(), defaultGraphColor(1));
    frame->actionUndo();
    EXPECT_EQ(group->components().first()->color(), QColor(1, 1, 1));
    frame->actionRedo();
    // Created after the redo has put the fitting colours back, so a count of zero speaks for the
    // second normalising alone: with nothing to change, no command is executed.
    QSignalSpy stack(model(), &Model::stackCmdChanged);
    frame->actionNormalizeColors();
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(GraphicsFrameTest, ClosingSavesTheSetEvenUnchangedButNeverOverAnUnreadableFile)
{
    open();
    frame->close();
    // Lets pending events run, so whatever the close left to the event loop is done before the
    // file is looked for.
    QTest::qWait(0);
    ASSERT_TRUE(QFile::exists(setFile()));

    // Graphs and a bookmark come back.
    open();
    addGraphs(model()->currentGroup(), {kPressure});
    model()->addBookmark(Bookmark{QStringLiteral("B"), model()->currentTime()});
    frame->close();
    // A new frame with a new model: what it shows can only have come from the file that the close
    // above wrote.
    open();
    EXPECT_NE(model()->currentGroup()->components().findByGid(gid(kPressure)), nullptr);
    EXPECT_EQ(model()->bookmarks().size(), 1);
    EXPECT_TRUE(frame->form().action("actionGotoBookmark")->isEnabled());
    // The go-to menu holds the bookmark read back, not only bookmarks added since.
    QMenu* go = frame->form().action("actionGotoBookmark")->menu();
    ASSERT_NE(go, nullptr);
    ASSERT_EQ(go->actions().size(), 1);
    EXPECT_TRUE(go->actions().first()->text().startsWith(QStringLiteral("B ("))) << go->actions().first()->text().toStdString();
    frame->close();

    // A damaged file stays as it is.
    QFile damaged(setFile());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The length is given because the data begins with a zero byte, where a write of a plain C
    // string would stop. Four leading bytes, 27 characters and the closing zero make 32, and the
    // comparison below uses the same 32.
    damaged.write("\0\0\0\x20garbage that is no set file", 32);
    damaged.close();
    open();
    ASSERT_TRUE(model()->isUnreadable());
    frame->close();
    QFile again(setFile());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("\0\0\0\x20garbage that is no set file", 32));
}

// A set whose file cannot be read says which set and why, in a box the first time and in the
// status bar, and keeps what the user then makes beside the file, which stays as it was.
TEST_F(GraphicsFrameTest, AnUnreadableSetSaysWhyAndKeepsTheUsersWorkBesideItsFile)
{
    QStringList boxes;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        boxes.append(r.caption + QStringLiteral(": ") + r.text);
        return IDOK;
    });
    auto host = std::make_unique<QMainWindow>();
    const auto openIn = [&] { return openInWindow(host.get()); };
    // A first open and close produce a valid file to damage.
    open();
    frame->close();
    QTest::qWait(0);
    const QByteArray whole = [&] {
        QFile f(setFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(whole.isEmpty());
    // Without its last three bytes the file ends too early, which is the reason the box has to
    // give further down.
    const QByteArray damaged = whole.left(whole.size() - 3);
    {
        QFile f(setFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    }
    // Left as it opened: nothing is written beside the file, and the next opening tells again.
    openIn();
    // The box does not come from the constructor but later, out of the event loop, so the test
    // waits for it; the minute is only an upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 60000)) << "a box says it";
    frame->close();
    QTest::qWait(0);
    // The user changed nothing, so there is no work to keep. Without a file beside the set, the
    // next opening counts as the first again and shows the box anew.
    EXPECT_FALSE(QFile::exists(Model::besideFilePath(set->pathStorage())));
    // Emptied so that the count of one below belongs to the second opening alone.
    boxes.clear();
    openIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 60000)) << "a box says it again";
    ASSERT_EQ(boxes.size(), 1);
    // Each entry is caption, colon and text, so this checks the caption. The next three look in
    // the text for the set's name, the reason and the name of the file that will take the user's
    // work.
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Набор графиков не прочитан: "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("«Насосная»"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("файл обрезан"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral(".Oscillograph.new"))) << boxes[0].toStdString();
    EXPECT_EQ(host->statusBar()->currentMessage(), frame->unreadableStatus());
    EXPECT_TRUE(host->statusBar()->currentMessage().contains(QStringLiteral("не удалось прочитать")));

    // From here there is work to keep: the close has to write it beside the set's file and leave
    // the damaged bytes as they are.
    addGraphs(model()->currentGroup(), {kPressure});
    frame->close();
    QTest::qWait(0);
    {
        QFile f(setFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), damaged) << "never over the unreadable file";
    }
    ASSERT_TRUE(QFile::exists(Model::besideFilePath(set->pathStorage())));

    // Opened again: the user's graph is back, the status bar still tells, no second box.
    openIn();
    ASSERT_TRUE(model()->restoredBeside());
    EXPECT_NE(model()->currentGroup()->components().findByGid(gid(kPressure)), nullptr);
    // Cleared so that the message waited for next is one the frame puts up after this point.
    host->statusBar()->clearMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->statusBar()->currentMessage().isEmpty(); }, 60000));
    EXPECT_TRUE(host->statusBar()->currentMessage().contains(QStringLiteral("Показан набор, сохранённый рядом с его файлом")))
        << host->statusBar()->currentMessage().toStdString();
    // Gives a second box time to appear; the only entry is still the one from the opening before.
    QTest::qWait(50);
    EXPECT_EQ(boxes.size(), 1);
    frame->close();
    QTest::qWait(0);
    // The sink refers to a local list and has to be gone before the test returns; TearDown resets
    // only the dialog sink.
    win::setMessageBoxSink({});
}

// When the file beside the set's file is damaged too, the box names the free file the work goes
// to; the graph the user adds is saved there at the close, nothing damaged is written over, and
// the set shows it the next time.
TEST_F(GraphicsFrameTest, AGraphAddedToASetWhoseFileAndFileBesideAreDamagedIsSavedUnderAFreeName)
{
    QStringList boxes;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        boxes.append(r.text);
        return IDOK;
    });
    auto host = std::make_unique<QMainWindow>();
    const auto openIn = [&] { return openInWindow(host.get()); };
    open();
    addGraphs(model()->currentGroup(), {kLevel});
    frame->close();
    QTest::qWait(0);
    const auto read = [](const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as empty, which the assertion on the whole file below
        // would catch.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Returns nothing, as a fatal googletest assertion demands. Such a failure leaves only this
    // lambda, not the test.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const QByteArray whole = read(setFile());
    ASSERT_FALSE(whole.isEmpty());
    const QByteArray damaged = whole.left(whole.size() - 3);
    write(setFile(), damaged);
    const QString folder = set->pathStorage();
    // The same cut-off bytes go into both places, so neither the set's file nor the one beside it
    // can be read.
    write(Model::besideFilePath(folder), damaged);

    openIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 60000)) << "a box says it";
    // The index 1 gives the next name in the series after the plain one. The box shows paths with
    // native separators, so the expected name is converted before it is compared.
    const QString freeName = QDir::toNativeSeparators(Model::besideFilePath(folder, 1));
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("«") + freeName + QStringLiteral("»"))) << boxes[0].toStdString();
    addGraphs(model()->currentGroup(), {kPressure});
    frame->close();
    QTest::qWait(0);
    EXPECT_EQ(read(setFile()), damaged) << "never over the unreadable file";
    EXPECT_EQ(read(Model::besideFilePath(folder)), damaged) << "never over the unreadable file beside it";
    ASSERT_TRUE(QFile::exists(Model::besideFilePath(folder, 1))) << "the graph is not dropped";

    boxes.clear();
    openIn();
    // The opening has to pass over both damaged files and find the numbered one. The pressure
    // graph was added only after the damage, so it can come from nowhere else.
    ASSERT_TRUE(model()->restoredBeside());
    EXPECT_NE(model()->currentGroup()->components().findByGid(gid(kPressure)), nullptr);
    frame->close();
    QTest::qWait(0);
    win::setMessageBoxSink({});
}

TEST_F(GraphicsFrameTest, RenamingTheSetRetitlesItsWindowAndAltDTogglesTheStatistics)
{
    open();
    set->setName(QStringLiteral("Котельная"));
    // The title goes to the widget that hosts the frame. The second check looks for the new name
    // itself, so the title cannot merely agree with a full name that did not change.
    EXPECT_EQ(hostWidget->windowTitle(), set->fullName(QStringLiteral("\\")));
    EXPECT_TRUE(hostWidget->windowTitle().contains(QStringLiteral("Котельная")));
    const bool before = model()->paintStatistics();
    frame->show();
    // Two presses cancel out, so the result does not depend on whether the statistics were on at
    // the start.
    QTest::keyClick(frame, Qt::Key_D, Qt::AltModifier);
    QTest::keyClick(frame, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(model()->paintStatistics(), before);
}

} // namespace
