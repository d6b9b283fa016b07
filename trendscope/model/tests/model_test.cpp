// The oscilloscope model: mode and follow timer, groups, selection, shared axes, the undo stack
// and the commands with their undo, and drawing into an image.
#include "fixture.h"

#include "trendscope/model/commands.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "platform/win/time.h"
#include "tests/support/pump.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

using namespace trendscope;
using trendscope::fixture::analog;
using trendscope::fixture::logic;

namespace {

// Gives each test a fresh model in standing mode, with no live data attached and one group 800 by
// 200 pixels in size.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::app();
        model = ModelPtr(new Model);
        // Standing mode keeps the follow timer from moving the current time while a test runs.
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        first = model->currentGroup();
        first->setViewSize(QSize(800, 200));
    }
    // Runs a heap command through the model; answers what execute answered.
    int run(phm::Cmd* cmd)
    {
        // The test holds its own reference across execute, so the command stays valid whatever the
        // model does with it. After the Release only the model's stacks keep it alive; if they did
        // not take it, it is freed here.
        cmd->AddRef();
        const int r = model->execute(cmd);
        cmd->Release();
        return r;
    }
    std::wstring text(mvc::MvcCommand* cmd)
    {
        std::wstring out;
        cmd->Sprint(out);
        return out;
    }

    ModelPtr model;
    // A plain pointer that keeps nothing alive: a test that removes this group relies on the undo
    // stack or on its own GroupPtr.
    Group* first = nullptr;
};

// A command that counts how often it ran.
class Counted : public Command {
public:
    // The counters belong to the test and are touched only by Execute and Unexecute, so a command
    // still on a stack when the test's locals are gone does no harm by being destroyed.
    explicit Counted(int* runs, int* undos) : m_runs(runs), m_undos(undos) {}
    unsigned GetTypeID() const override { return 1; }
    void Sprint(CString& out) override { out = "counted"; }
    // The comma expression counts the run and then answers 1, whatever the counter has reached.
    int Execute() override { return ++*m_runs, 1; }
    int Unexecute() override { return ++*m_undos, 1; }

private:
    int* m_runs;
    int* m_undos;
};

} // namespace

TEST_F(ModelTest, FollowModeStartsItsTimerOnceAndLeavingItStopsTheTimer)
{
    QSignalSpy mode(model.get(), &Model::modeChanged);
    model->setMode(Model::kFollowMode);
    // Setting the mode it already has must neither signal nor restart anything, so the count stays
    // at 1.
    model->setMode(Model::kFollowMode);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_TRUE(model->isFollowTimerRunning());
    QSignalSpy time(model.get(), &Model::currentTimeChanged);
    // The timer only fires while events are processed, so the test pumps them until a time change
    // arrives.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return time.count() > 0; }));
    model->setMode(Model::kStandingMode);
    EXPECT_FALSE(model->isFollowTimerRunning());
    EXPECT_EQ(mode.count(), 2);
}

TEST_F(ModelTest, HistoryCleaningRunsHourlyDividedByTheTimeScale)
{
    EXPECT_TRUE(model->isCleaningTimerRunning());
    // The expected value goes through the same scaling as the model's, so the test holds at any
    // time scale it is run with.
    EXPECT_EQ(model->cleaningInterval(), static_cast<int>(win::scaled(3600000)));
    model->clear();
    EXPECT_FALSE(model->isCleaningTimerRunning());
}

TEST_F(ModelTest, TheTimingOverlayStartsOff) { EXPECT_FALSE(model->paintStatistics()); }

TEST_F(ModelTest, RemovingTheCurrentGroupChoosesTheNextThenThePrevious)
{
    GroupPtr second(new Group);
    GroupPtr third(new Group);
    // Appending a group also makes it the current one, as the check after the second append shows.
    run(new CmdAppendGroup(model.get(), second.get()));
    run(new CmdAppendGroup(model.get(), third.get()));
    EXPECT_EQ(model->currentGroup(), third.get());
    EXPECT_EQ(third->caption(), "Group 2");
    // The middle of three groups is made current, so it has a neighbour on both sides and the
    // choice of the next one can be told from the choice of the previous one.
    model->setCurrentGroup(second.get());
    run(new CmdRemoveGroup(model.get(), second.get()));
    EXPECT_EQ(model->currentGroup(), third.get()) << "the one after it";
    run(new CmdRemoveGroup(model.get(), third.get()));
    EXPECT_EQ(model->currentGroup(), first) << "the last one: the one before it";
    QSignalSpy current(model.get(), &Model::currentGroupChanged);
    // With no neighbour left the current group becomes null, and this is signalled once.
    run(new CmdRemoveGroup(model.get(), first));
    EXPECT_EQ(model->currentGroup(), nullptr);
    EXPECT_EQ(current.count(), 1);
    EXPECT_TRUE(model->groups().isEmpty());
}

TEST_F(ModelTest, AnUndoneRemovalPutsBackTheSameGroupAndGraphs)
{
    auto a = analog("a");
    auto l = logic("l");
    model->createComponents(first, ComponentVector{a, l});
    ASSERT_EQ(first->components().size(), 2);
    EXPECT_EQ(first->components()[0].get(), l.get()) << "logic graphs come first";
    // Holds the group through the removal, so that the checks straight after it can still use it
    // and its graphs.
    GroupPtr keep(first);
    ASSERT_TRUE(QMetaObject::invokeMethod(model.get(), "slotRemoveGroup", Q_ARG(Group*, first)));
    EXPECT_TRUE(model->groups().isEmpty());
    EXPECT_EQ(a->group(), nullptr);
    a.reset();
    l.reset();
    // Now the test owns neither group nor graphs. Only the command on the undo stack can keep them
    // alive, and the comparisons with first below prove that the same group comes back, not a
    // copy.
    keep.reset();
    mvc::MvcCommand* undone = model->undo();
    ASSERT_NE(undone, nullptr);
    // The slot wraps the removal in a batch, so one undo restores the group together with its
    // graphs.
    EXPECT_EQ(undone->GetTypeID(), phm::CmdBatch::m_nID);
    ASSERT_EQ(model->groups().size(), 1);
    EXPECT_EQ(model->groups()[0].get(), first);
    ASSERT_EQ(first->components().size(), 2);
    EXPECT_EQ(first->components()[1]->captionText(), "a");
    EXPECT_EQ(first->components()[1]->group(), first);
    EXPECT_EQ(model->redo(), undone);
    EXPECT_TRUE(model->groups().isEmpty());
}

TEST_F(ModelTest, AddingGraphsAlreadyShownExecutesNothingYetTheyBlink)
{
    auto a = analog("a");
    model->createComponents(first, ComponentVector{a});
    const std::size_t steps = model->undoCount();
    model->createComponents(first, ComponentVector{a});
    // A command that would change nothing must not leave an undo step that appears to do nothing.
    EXPECT_EQ(model->undoCount(), steps);
    EXPECT_TRUE(model->blinkingComponents().containsComponent(a.get()));
}

TEST_F(ModelTest, AHiddenGraphIsShownAgainInTheSameStepAsTheNewOnes)
{
    auto a = analog("a");
    model->createComponents(first, ComponentVector{a});
    model->changeComponentVisible(a.get(), false);
    EXPECT_FALSE(a->isVisible());
    // Hiding the graph was a step of its own, so the count is taken after it.
    const std::size_t steps = model->undoCount();
    auto b = analog("b");
    model->createComponents(first, ComponentVector{a, b});
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(model->currentComponent(), a.get()) << "the last graph found";
    // One undo reverses both halves of the step: a is hidden again and b leaves the group, which
    // leaves one graph.
    model->undo();
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(first->components().size(), 1);
}

TEST_F(ModelTest, SelectionSignalsOnlyRealChanges)
{
    auto a = analog("a");
    auto b = analog("b");
    model->createComponents(first, ComponentVector{a, b});
    QSignalSpy selection(model.get(), &Model::selectionChanged);
    model->setSelection(ComponentVector{a, b});
    EXPECT_EQ(selection.count(), 1);
    model->setSelection(ComponentVector{a, b});
    EXPECT_EQ(selection.count(), 1) << "same graphs in the same order";
    model->setSelection(ComponentVector{b, a});
    EXPECT_EQ(selection.count(), 2) << "another order re-marks";
    // Toggling a selected graph takes it out, the third signal; adding b, which is still selected,
    // brings no fourth.
    model->toggleSelection(a.get());
    EXPECT_EQ(model->selectedComponents(), ComponentVector{b});
    model->addToSelection(b.get());
    EXPECT_EQ(selection.count(), 3);
    model->addComponentsToSelection(ComponentVector{a, b});
    EXPECT_EQ(model->selectedComponents().size(), 2);
    run(new CmdDestroyComp(first, ComponentVector{a}));
    EXPECT_FALSE(a->isSelected()) << "a graph leaving its group leaves the selection";
    EXPECT_EQ(model->selectedComponents(), ComponentVector{b});
    model->clearSelection();
    const int n = selection.count();
    // The selection is already empty, so clearing it again stays silent.
    model->clearSelection();
    EXPECT_EQ(selection.count(), n);
}

TEST_F(ModelTest, FastenedZoomGivesEveryGroupTheCurrentGroupsClampedScale)
{
    GroupPtr second(new Group);
    run(new CmdAppendGroup(model.get(), second.get()));
    second->setViewSize(QSize(400, 100));
    model->setCurrentGroup(first);
    first->setScaleTime(51);
    // One step in from 51 is held at the limit of 50. As the time axes are fastened, the second
    // group takes the result too, although its own scale was never set.
    model->zoomInTime();
    EXPECT_EQ(first->scaleTime(), 50);
    EXPECT_EQ(second->scaleTime(), 50);
    // Once unfastened, zooming changes the current group only: the first goes from 50 to 53 and
    // the second stays at 50.
    model->setFastenTime(false);
    model->zoomOutTime();
    EXPECT_EQ(first->scaleTime(), 53);
    EXPECT_EQ(second->scaleTime(), 50);
    // The step is the time across one label's width, so the scale is the step divided by
    // labelWidth(), which gives 1000000 here whatever the font.
    model->setStepTime(static_cast<qlonglong>(labelWidth()) * 1000000);
    EXPECT_EQ(first->scaleTime(), 1000000);
    EXPECT_EQ(second->scaleTime(), 50);
    // Fastening again copies the current group's scale to the others at once, without waiting for
    // the next zoom.
    model->setFastenTime(true);
    EXPECT_EQ(second->scaleTime(), 1000000);
}

TEST_F(ModelTest, UndoStackKeepsTheNewest1024AndCarriesUnmarkedCommands)
{
    int runs = 0, undos = 0;
    QSignalSpy stack(model.get(), &Model::stackCmdChanged);
    // One command more than the limit: the oldest drops out, leaving 1024, while each run still
    // signals, giving 1025.
    for (int i = 0; i < 1025; ++i)
        run(new Counted(&runs, &undos));
    EXPECT_EQ(model->undoCount(), 1024u);
    EXPECT_EQ(stack.count(), 1025);
    model->clearStacks();
    EXPECT_EQ(model->undoCount(), 0u);
    // A step followed by two carried commands: one undo takes all three, running only the step.
    auto* step = new Counted(&runs, &undos);
    // The stack holds the command after run has released it, so the pointer can still be compared
    // with undo's answer.
    run(step);
    for (int i = 0; i < 2; ++i) {
        auto* carried = new Counted(&runs, &undos);
        // A step of 0 marks the command as carried by the one before it, and must be set before
        // the command runs.
        carried->SetStep(0);
        run(carried);
    }
    undos = 0;
    EXPECT_EQ(model->undo(), step);
    EXPECT_EQ(undos, 1);
    // All three moved to the redo stack although only the step's Unexecute ran.
    EXPECT_EQ(model->redoCount(), 3u);
    EXPECT_EQ(model->undo(), nullptr);
    const int before = stack.count();
    model->undo();
    EXPECT_EQ(stack.count(), before + 1) << "signalled also when there was nothing";
}

TEST_F(ModelTest, BookmarkCommandsAddAndRemoveOneSoDuplicatesSurvive)
{
    const Bookmark b{QStringLiteral("dup"), TimeUlvo(1000)};
    // Added straight to the model, without a command, and before the spy exists, so it is neither
    // undoable nor counted.
    model->addBookmark(b); // the user's own, made before
    QSignalSpy changed(model.get(), &Model::bookmarksChanged);
    run(new CmdAppendBookmark(model.get(), b));
    EXPECT_EQ(model->bookmarks().size(), 2);
    model->undo();
    EXPECT_EQ(model->bookmarks().size(), 1) << "the undo takes out the one it added";
    model->redo();
    // Two equal bookmarks are present now. The command takes out one of them, and its undo puts
    // one back.
    run(new CmdRemoveBookmark(model.get(), b));
    EXPECT_EQ(model->bookmarks().size(), 1);
    model->undo();
    EXPECT_EQ(model->bookmarks().size(), 2);
    // One signal for each change since the spy was made: append, undo, redo, remove, undo.
    EXPECT_EQ(changed.count(), 5);
}

TEST_F(ModelTest, CommandsAnswerTheirTypesAndTexts)
{
    auto a = analog("a");
    struct Case {
        phm::Cmd* cmd;
        unsigned type;
        std::wstring text;
    };
    const Case cases[] = {
        {new CmdAppendGroup(model.get(), first), 4100, L"Append group graphins"},
        {new CmdRemoveGroup(model.get(), first), 4101, L"Remove group graphics"},
        {new CmdCreateComp(first, ComponentVector{a}), 4102, L"Create graph component"},
        {new CmdDestroyComp(first, ComponentVector{a}), 4103, L"destroy graph component"},
        {new CmdChangePropertyComp(a.get(), "color", QColor(Qt::red)), 4104, L"Change property component"},
        {new CmdAppendBookmark(model.get(), Bookmark{}), 4105, L"append bookmark"},
        {new CmdRemoveBookmark(model.get(), Bookmark{}), 4106, L"remove bookmark"},
        {new phm::CmdBatch, 4097, L"Batch command"},
    };
    for (const Case& c : cases) {
        // The commands are only asked for type and text and never executed, so it does not matter
        // that the graph is in no group. This pair of calls also frees each one.
        c.cmd->AddRef();
        EXPECT_EQ(c.cmd->GetTypeID(), c.type);
        EXPECT_EQ(text(c.cmd), c.text);
        c.cmd->Release();
    }
}

TEST_F(ModelTest, APropertyChangeIsUndoneToTheValueReadAtConstruction)
{
    auto a = analog("a");
    model->createComponents(first, ComponentVector{a});
    // The command reads the old value when it is built, so the colour must be noted before that
    // line.
    const QColor before = a->color();
    run(new CmdChangePropertyComp(a.get(), "color", QColor(Qt::blue)));
    EXPECT_EQ(a->color(), QColor(Qt::blue));
    model->undo();
    EXPECT_EQ(a->color(), before);
    model->redo();
    EXPECT_EQ(a->color(), QColor(Qt::blue));
}

TEST_F(ModelTest, GraphsAndMarkersPaintIntoAnImage)
{
    auto a = analog("a");
    a->setColor(QColor(0, 0, 255));
    auto l = logic("l");
    l->setColor(QColor(255, 0, 0));
    model->createComponents(first, ComponentVector{a, l});
    QImage image(800, 200, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the fill, the white check further down would mean
    // nothing.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved and read.
        QPainter painter(&image);
        first->paintComponents(&painter, image.rect());
        MarkerSet markers;
        // Places a marker for a view 800 pixels wide; marker 0 lands at column 80, a tenth of the
        // width.
        markers.place(0, 800);
        markers.current = 0;
        markers.paint(&painter, image.rect());
    }
    QDir().mkpath(TRENDSCOPE_IMAGE_DIR);
    // Saved before the pixel checks, so the picture is there to look at when one of them fails.
    image.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/graphs-and-markers.png")));
    // The analog graph's line at its band's row 5, the logic lane below the font's height.
    EXPECT_EQ(image.pixel(400, 5), QColor(0, 0, 255).rgb());
    // The font's height differs between platforms, so the lane position is computed rather than
    // fixed.
    const int laneTop = QFontMetrics(QGuiApplication::font()).height();
    EXPECT_EQ(l->verticalOffset(), laneTop);
    EXPECT_EQ(image.pixel(400, laneTop + 5), QColor(255, 0, 0).rgb());
    // Row 100 at column 400 lies away from both graphs and from the marker, so the background must
    // show through.
    EXPECT_EQ(image.pixel(400, 100), QColor(Qt::white).rgb());
    // The selected marker at column 80: a solid red line between its handles.
    EXPECT_EQ(image.pixel(80, 100), QColor(Qt::red).rgb());
    // The handles reach at least five pixels left of the line at 80, and rows 8 and 192 mirror
    // each other in a height of 200.
    EXPECT_EQ(image.pixel(75, 8), QColor(Qt::red).rgb()) << "its top handle";
    EXPECT_EQ(image.pixel(75, 192), QColor(Qt::red).rgb()) << "its bottom handle";
}
