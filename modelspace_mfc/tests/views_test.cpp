// The space view and the root model view (offscreen): tabs and rows following the commands,
// selections activating models, the controllers refusing what the level does not allow, drags
// that may not move, and the 500 ms blink.
#include "modelspace_mfc/tests/viewerspace.h"
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/tests/eventblock.h"
#include "modelspace_mfc/space/space.h"
#include "modelspace_mfc/views/spaceview.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messagebox.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

using namespace phm;

namespace {

// The first call builds the application and later calls return the same object. The thread that
// makes the first call becomes Qt's GUI thread, so it is made from the test's own thread before a
// view exists.
QApplication& app()
{
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // too; locals would dangle after the first call.
    static int argc = 1;
    static char name[] = "modelspace_mfc_views_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Runs the event loop until `done` holds (generous deadline).
bool settle(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // Event handling is capped at 20 ms a pass, so that a steady stream of events cannot keep
        // `done` from being asked.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last look, for a condition that came true during the final sleep; false here means the
    // limit ran out.
    return done();
}

// Fixture for views that share the test's own thread with the space. The space lives from SetUp to
// TearDown, and each test destroys its views itself, before TearDown destroys the space they show.
class ViewsTest : public ViewerSpaceTest {
protected:
    void SetUp() override
    {
        app();
        prepareSpace(31);
        setApplicationConfig(&settings);
        // Answers a message box at once, with IDYES if the MB_YESNO bit is set and IDOK otherwise;
        // a real box would wait for a person and hold up the test.
        previous = win::setMessageBoxSink([](const win::MessageBoxRequest& r) { return r.type & MB_YESNO ? IDYES : IDOK; });
        space.Create(context);
        // Level 1 is where each test starts; the tests about access change it as they go.
        space.SetLevelAccess(LevelAccess(ERTLevelAccess(1)));
    }
    void TearDown() override
    {
        // The space goes first, while the sink and the settings are still in place. Both are then
        // put back, since `settings` dies with the fixture and the next test must not inherit the
        // sink.
        space.Destroy();
        win::setMessageBoxSink(previous);
        setApplicationConfig(nullptr);
    }
    // Reads the tool tips, not the captions: the caption of a blinking tab is empty in one of its
    // two phases.
    static QStringList tabTexts(QTabBar* bar)
    {
        QStringList out;
        for (int i = 0; i < bar->count(); ++i)
            out << bar->tabToolTip(i);
        return out;
    }

    win::MessageBoxSink previous;
};

TEST_F(ViewsTest, TabsFollowTheRootModels)
{
    RootModel* a = addRoot("A");
    addRoot("B");
    SpaceView view;
    ASSERT_EQ(view.Create(nullptr, &space), 1);
    auto* bar = qobject_cast<QTabBar*>(view.Widget());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(settle([&] { return bar->count() == 2; }));
    EXPECT_EQ(tabTexts(bar), (QStringList{"A", "B"}));

    // A null parent asks for a new root model, and the space picks its name.
    space.CreateModel(nullptr, false);
    ASSERT_TRUE(settle([&] { return bar->count() == 3; }));
    EXPECT_EQ(bar->tabToolTip(bar->currentIndex()), QString::fromUtf8("Новый объект 0")) << "a new root's tab is selected";

    addChild(a, "child"); // no tab for a deeper model
    SmartPtr<CmdModelChangeProperty>(new CmdModelChangeProperty(a, ModelProperty(CString("A2"), CString(), 0)))->Execute();
    // "A2" still sorts before "B", so the renamed tab is expected at index 0, where "A" was.
    ASSERT_TRUE(settle([&] { return bar->tabToolTip(0) == "A2"; }));
    // Counted after the rename has arrived: the child was created before it, and the count is
    // still the three roots.
    EXPECT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->tabText(0), "A2");

    SmartPtr<CmdModelDestroy>(new CmdModelDestroy(&space, a))->Execute();
    ASSERT_TRUE(settle([&] { return bar->count() == 2; }));
    EXPECT_EQ(tabTexts(bar), (QStringList{"B", QString::fromUtf8("Новый объект 0")}));
    view.Destroy();
}

TEST_F(ViewsTest, SelectingATabActivatesItsRootsActiveModel)
{
    RootModel* a = addRoot("A");
    RootModel* b = addRoot("B");
    Model* deep = addChild(b, "deep");
    // The order matters: activating `deep` first leaves it as B's active model, and activating `a`
    // afterwards makes A the root that the space shows. The test then has a remembered model in B
    // to come back to.
    space.Activate(deep, false);
    space.Activate(a, false);
    SpaceView view;
    ASSERT_EQ(view.Create(nullptr, &space), 1);
    auto* bar = qobject_cast<QTabBar*>(view.Widget());
    // Waits for tab 0 to be current as well, because QTabBar signals a change of index only when
    // the index really changes.
    ASSERT_TRUE(settle([&] { return bar->count() == 2 && bar->currentIndex() == 0; }));
    bar->setCurrentIndex(1);
    ASSERT_TRUE(settle([&] { return space.GetActiveObject() == b; }));
    EXPECT_EQ(b->GetActiveObject(), deep) << "the root's active model, not the root itself";
    view.Destroy();
}

TEST_F(ViewsTest, ControllersRefuseWhatTheLevelDoesNotAllow)
{
    RootModel* root = addRoot("R");
    space.Activate(root, false);
    SpaceView view;
    RootModelView tree;
    ASSERT_EQ(view.Create(nullptr, &space), 1);
    ASSERT_EQ(tree.Create(root, nullptr), 1);
    struct Case {
        int level;
        UINT id;
        bool runs;
    };
    // Each row is an access level, a command and whether it must run. For example, 500 is refused
    // at level 0 and runs at level 1, while 520 is still refused at level 1. The refused rows come
    // first, so they meet the tree before a command that runs can change it.
    const Case cases[] = {
        {0, 500, false}, {0, 503, false}, {0, 510, false}, {1, 520, false}, {1, 522, false},
        {1, 500, true},  {1, 510, true},  {4, 503, true},
    };
    for (const Case& c : cases) {
        space.SetLevelAccess(LevelAccess(ERTLevelAccess(c.level)));
        const std::size_t before = space.regModels().size();
        // Commands from 510 up go to the tree's controller and the lower ones to the strip's: 503
        // is sent to `view`, 520 to `tree`.
        const bool ran = c.id >= 510 ? tree.Controller()->OnCommand(c.id) : view.Controller()->OnCommand(c.id);
        EXPECT_EQ(ran, c.runs) << "level " << c.level << ", command " << c.id;
        if (!c.runs) {
            // A refusal must also leave the number of registered models alone; a command that runs
            // may change it, so the count is not compared then.
            EXPECT_EQ(space.regModels().size(), before) << "level " << c.level << ", command " << c.id;
        }
    }
    tree.Destroy();
    view.Destroy();
}

TEST_F(ViewsTest, TheTreeFollowsTheRootModel)
{
    RootModel* root = addRoot("R");
    Model* a = addChild(root, "a");
    // Activated before the view exists, so the check of the current row below is about the state
    // the view starts with, not about an update.
    space.Activate(a, false);
    RootModelView view;
    ASSERT_EQ(view.Create(root, nullptr), 1);
    auto* tree = qobject_cast<QTreeWidget*>(view.Widget());
    ASSERT_NE(tree, nullptr);
    // The root model is itself the single top-level row and its children hang below it.
    ASSERT_TRUE(settle([&] { return tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() == 1; }));
    EXPECT_EQ(tree->currentItem()->text(0), "a");

    Model* b = addChild(root, "b");
    addChild(b, "b1");
    ASSERT_TRUE(settle([&] { return tree->topLevelItem(0)->childCount() == 2; }));
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->child(0)->text(0), "b1");

    SmartPtr<CmdModelChangeProperty>(new CmdModelChangeProperty(a, ModelProperty(CString("z"), CString(), 2)))->Execute();
    // The rows were a, b; with a renamed to "z" the order becomes b, z, so the renamed row is
    // looked for at index 1 and b is now at index 0.
    ASSERT_TRUE(settle([&] { return tree->topLevelItem(0)->child(1)->text(0) == "z"; })) << "renamed rows are sorted again";

    // Selecting a row activates its model.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    ASSERT_TRUE(settle([&] { return root->GetActiveObject() == b; }));

    // Destroying the active model hands the activation to a neighbour.
    SmartPtr<CmdModelDestroy>(new CmdModelDestroy(&space, b))->Execute();
    // Both conditions are awaited together, the row gone and another model active. After this `b`
    // serves as an address to compare with and is not dereferenced.
    ASSERT_TRUE(settle([&] { return tree->topLevelItem(0)->childCount() == 1 && root->GetActiveObject() != nullptr; }));
    EXPECT_NE(root->GetActiveObject(), b);
    view.Destroy();
}

TEST_F(ViewsTest, DragsThatMayNotMoveAreRefused)
{
    RootModel* root = addRoot("R");
    Model* a = addChild(root, "a");
    Model* a1 = addChild(a, "a1");
    Model* b = addChild(root, "b");
    RootModelView view;
    ASSERT_EQ(view.Create(root, nullptr), 1);
    // The drops are given to the controller directly, as source id, target id and the state of
    // Ctrl, so no mouse events are needed.
    RootModelController* c = view.Controller();

    // Something of the user's on the clipboard, which a move leaves alone.
    const std::string mine = "mine";
    // The text is stored under the space's own format, the one a copied model uses, so a move that
    // went through the clipboard and did not restore it would show up at the end.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, mine.size());
    std::memcpy(GlobalLock(block), mine.data(), mine.size());
    GlobalUnlock(block);
    // From here the clipboard owns the block, which is why it is not freed in this test.
    SetClipboardData(space.GetClipboardFormat(), block);
    CloseClipboard();

    space.SetLevelAccess(LevelAccess(ERTLevelAccess(1)));
    // Each refused drop breaks a single rule. Here Ctrl is held and b is a valid target, so the
    // level alone is the reason; the later calls run at level 4 and vary the other conditions.
    EXPECT_FALSE(c->OnDrop(a->GetId(), b->GetId(), true)) << "only administrators move models";
    space.SetLevelAccess(LevelAccess(ERTLevelAccess(4)));
    EXPECT_FALSE(c->OnDrop(a->GetId(), b->GetId(), false)) << "only with Ctrl held";
    EXPECT_FALSE(c->OnDrop(a->GetId(), a1->GetId(), true)) << "not into its own subtree";
    EXPECT_FALSE(c->OnDrop(a->GetId(), a->GetId(), true)) << "not onto itself";
    EXPECT_FALSE(c->OnDrop(a->GetId(), root->GetId(), true)) << "not onto its present parent";
    // Still a and b: none of the five refused drops moved anything.
    EXPECT_EQ(root->Children().size(), 2u);

    // The same ids and Ctrl state as in the first refused drop, now at level 4.
    ASSERT_TRUE(c->OnDrop(a->GetId(), b->GetId(), true));
    ASSERT_EQ(root->Children().size(), 1u);
    // The moved model is looked up by name in its new parent, and the old pointer `a` is not used
    // after the move.
    Model* moved = b->Children().Find(CString("a"));
    ASSERT_NE(moved, nullptr);
    // Its child a1 came along with it.
    EXPECT_EQ(moved->Children().size(), 1u);

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(space.GetClipboardFormat());
    ASSERT_NE(data, nullptr);
    // The block holds the four characters without a terminator, so the length is taken from
    // GlobalSize.
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(data)), GlobalSize(data)), mine);
    GlobalUnlock(data);
    CloseClipboard();
    view.Destroy();
}

TEST_F(ViewsTest, BlinkingTabsAndRowsAlternate)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "c");
    child->RegisterComponent(GID_Par(5, 5));
    child->Components().front()->OnChgState(spacetest::eventBlock(1, 0, CStateObject::StateAlarm | 0x40));
    // The event went to the child's component; the 0x40 bit has to reach the root, since the strip
    // shows the root and not the child.
    ASSERT_NE(root->GetState() & 0x40, 0);
    SpaceViewExt strip;
    RootModelViewExt tree;
    ASSERT_EQ(strip.Create(nullptr, &space), 1);
    ASSERT_EQ(tree.Create(root, nullptr), 1);
    auto* bar = qobject_cast<QTabBar*>(strip.Widget());
    auto* rows = qobject_cast<QTreeWidget*>(tree.Widget());
    // The sets gather the distinct values seen on successive passes. Two entries in each mean that
    // both phases were seen: "R" and an empty text for the tab, an icon and no icon for the row.
    std::set<QString> texts;
    std::set<bool> icons;
    ASSERT_TRUE(settle([&] {
        // The widgets may still be unfilled on the first passes, so the counts are checked before
        // a tab or row is read.
        if (bar->count() == 1)
            texts.insert(bar->tabText(0));
        if (rows->topLevelItemCount() == 1 && rows->topLevelItem(0)->childCount() == 1)
            icons.insert(rows->topLevelItem(0)->child(0)->icon(0).isNull());
        return texts.size() == 2 && icons.size() == 2;
    })) << "the tab's text and the row's icon come and go";
    EXPECT_TRUE(texts.count("R"));
    EXPECT_TRUE(texts.count(QString()));

    // The blink stops: the tab keeps its text.
    child->Components().front()->OnResetBlink(spacetest::eventBlock(2, 0, CStateObject::StateAlarm));
    // The reset may come in the phase where the text is empty, so the text is awaited and not read
    // at once.
    ASSERT_TRUE(settle([&] { return bar->tabText(0) == "R"; }));
    tree.Destroy();
    strip.Destroy();
}

} // namespace

#include <QThread>

namespace {

// The space on a device thread of its own (with an event loop, as a viewer's mailbox), its views'
// widgets on the GUI thread.
TEST(ViewsOnADeviceThread, SnapshotsGoToTheGuiAndInputComesBack)
{
    app();
    const std::string folder = testenv::root() + "/project";
    std::filesystem::create_directories(folder);
    oletest::writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; };\n");
    try {
        project::SetPath(folder.c_str());
    } catch (const std::exception&) {
    }
    ApplicationConfig settings;
    setApplicationConfig(&settings);
    QThread device;
    device.start();
    QObject mailbox;
    // Queued calls run on the thread their receiver lives in, so moving the mailbox is what sends
    // `f` to the device thread.
    mailbox.moveToThread(&device);
    // Runs `f` on the device thread; the GUI thread keeps serving while it waits.
    auto onDevice = [&](std::function<void()> f) {
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(&mailbox, [&] {
            f();
            done = true;
        }, Qt::QueuedConnection);
        // Waiting in settle keeps GUI events running; a plain blocking wait would deadlock if the
        // call on the device thread needed the GUI thread. False means the call did not finish in
        // time.
        return settle([&] { return done.load(); });
    };

    CDescribeOfIUDevice device0{};
    std::strcpy(device0.nameDevice, "TestViewer");
    device0.gid = CGID_IUDevice(0, 51);
    std::unique_ptr<Space> space;
    std::unique_ptr<SpaceView> strip;
    std::unique_ptr<RootModelView> tree;
    // Written by the observer on the device thread and read here, hence atomic.
    std::atomic<QThread*> activatedOn{nullptr};
    // Notes the thread on which an activation command is reported and ignores other messages.
    struct Watch : IObserver {
        std::atomic<QThread*>* on;
        void OnUpdate(ISubject*, IMessage* m) override
        {
            void* p = nullptr;
            if (m->QueryGuid(IID_MvcCommand, &p) && static_cast<mvc::MvcCommand*>(p)->GetTypeID() == CmdModelActivate::m_nID)
                *on = QThread::currentThread();
        }
        bool QueryGuid(const GUID&, void**) override { return false; }
        // The observer lives on the stack, so the reference counts are constant and Release must
        // not delete it.
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } watch;
    watch.on = &activatedOn;
    RootModel* b = nullptr;
    ASSERT_TRUE(onDevice([&] {
        space = std::make_unique<Space>();
        SpaceCreateContext context;
        context.device = &device0;
        space->Create(context);
        space->SetLevelAccess(LevelAccess(ERTLevelAccess(1)));
        for (const char* name : {"A", "B"}) {
            SmartPtr<Model> root(new RootModel(CString(name)));
            SmartPtr<CmdModelCreate>(new CmdModelCreate(space.get(), nullptr, root.get()))->Execute();
        }
        b = static_cast<RootModel*>(space->Children().Find(CString("B")));
        // Attached after the two roots are created.
        space->Attach(&watch);
        strip = std::make_unique<SpaceView>();
        tree = std::make_unique<RootModelView>();
        strip->Create(nullptr, space.get());
        tree->Create(b, nullptr);
    }));
    auto* bar = qobject_cast<QTabBar*>(strip->Widget());
    auto* rows = qobject_cast<QTreeWidget*>(tree->Widget());
    ASSERT_NE(bar, nullptr);
    // Create ran on the device thread, yet the widgets must belong to the GUI thread, as Qt
    // requires.
    EXPECT_EQ(bar->thread(), QApplication::instance()->thread());
    EXPECT_EQ(rows->thread(), QApplication::instance()->thread());
    ASSERT_TRUE(settle([&] { return bar->count() == 2 && rows->topLevelItemCount() == 1; }));

    // A selection in the GUI activates on the device thread.
    bar->setCurrentIndex(1);
    ASSERT_TRUE(settle([&] { return activatedOn.load() != nullptr; }));
    EXPECT_EQ(activatedOn.load(), &device);

    // A command on the device thread reaches both widgets.
    ASSERT_TRUE(onDevice([&] { space->CreateModel(b, false); }));
    ASSERT_TRUE(settle([&] { return rows->topLevelItem(0)->childCount() == 1; }));

    // Taken down on the thread that built it: the views before the space they show, and the
    // observer detached before the space is destroyed.
    ASSERT_TRUE(onDevice([&] {
        tree->Destroy();
        strip->Destroy();
        space->Detach(&watch);
        space->Destroy();
        tree.reset();
        strip.reset();
        space.reset();
    }));
    // The thread must have ended before `device` goes out of scope, because destroying a running
    // QThread aborts the program.
    device.quit();
    device.wait();
    setApplicationConfig(nullptr);
}

} // namespace
