// The column of panels: one per group in the model's order, close buttons only while there are
// two or more, the last panel without its handle, time lines only while time is loose, collapsed
// panels down to their expand button, the current group's colour, heights set by the handle and
// given back by its double click, and the follow indent that keeps clear of the scroll bar.
#include "../../model/tests/fixture.h"

#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/graphicspanel.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/timeline.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>

using namespace trendscope;

namespace {

// Runs a panel manager against a real model, with no graphs in any group. Each test hands the
// model over with setModel, then drives it from either side: group and time changes made on the
// model must reach the widgets, and clicks or mouse events sent to the widgets must reach the
// group or the model. Visibility is mostly asked relative to the panel, so the answer does not
// depend on the panel itself being on screen.
class GraphicsPanelTest : public ::testing::Test {
protected:
    // The application comes first because Qt cannot build a widget without one.
    void SetUp() override
    {
        fixture::app();
        registerAxisTypes();
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        manager = std::make_unique<GraphicsPanelManager>();
        manager->resize(900, 600);
    }
    // The manager goes first: it was given a bare pointer to the model and must not outlive it.
    void TearDown() override
    {
        manager.reset();
        model->clear();
        model = ModelPtr();
    }
    Group* addGroup()
    {
        auto* g = new Group;
        model->appendGroup(g);
        return g;
    }
    // The position is local to the handle where it stands at that moment. A move passes NoButton
    // as its button and the held one in buttons; a release passes the button and an empty set.
    // sendEvent returns after delivery, so the result can be checked at once.
    void handleMouse(GraphicsPanel* panel, QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        HandlerWidget* h = panel->handle();
        const QPoint local(10, y);
        QMouseEvent e(type, local, h->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(h, &e);
    }

    ModelPtr model;
    std::unique_ptr<GraphicsPanelManager> manager;
};

TEST_F(GraphicsPanelTest, PanelsFollowTheGroupsAndOnlyTwoOrMoreCanBeClosed)
{
    EXPECT_FALSE(manager->isVisibleTo(nullptr)) << "no model: hidden";
    manager->setModel(model.get());
    manager->show();
    // The model already holds one group before any is added, so panel counts here are one more
    // than the groups a test appends.
    ASSERT_EQ(manager->panels().size(), 1);
    GraphicsPanel* first = manager->panels().first();
    EXPECT_EQ(first->group(), model->groupList().first());
    EXPECT_FALSE(first->view()->closeButton()->isVisibleTo(first));
    EXPECT_FALSE(first->handle()->isVisibleTo(first)) << "the last panel has no handle";

    // These groups arrive after setModel, so their panels can only come from the manager following
    // the model's changes.
    Group* second = addGroup();
    Group* third = addGroup();
    ASSERT_EQ(manager->panels().size(), 3);
    EXPECT_EQ(manager->panels().at(2)->group(), third);
    for (GraphicsPanel* p : manager->panels())
        EXPECT_TRUE(p->view()->closeButton()->isVisibleTo(p));
    EXPECT_TRUE(first->handle()->isVisibleTo(first));
    EXPECT_FALSE(manager->panels().last()->handle()->isVisibleTo(manager->panels().last()));
    // The children are looked up by object name, so renaming one in the panel makes its lookup
    // return null.
    const QList<QObject*> names = {first->findChild<QObject*>("buttonExpand"), first->findChild<QObject*>("panelCaption"),
                                   first->findChild<QObject*>("viewGraphics"), first->findChild<QObject*>("viewTimeline"),
                                   first->findChild<QObject*>("panelHandler")};
    for (QObject* o : names)
        EXPECT_NE(o, nullptr);

    // Down to one: the survivor takes the height its graphs need and loses its handle.
    first->view()->setPanelHeight(300);
    model->removeGroup(third);
    model->removeGroup(second);
    ASSERT_EQ(manager->panels().size(), 1);
    // The 300 set above is dropped; 100 is what a group without graphs needs.
    EXPECT_EQ(model->groupList().first()->heightPanel(), 100);
    EXPECT_FALSE(first->view()->closeButton()->isVisibleTo(first));
    EXPECT_FALSE(first->handle()->isVisibleTo(first));

    // Detaching the model also hides the manager, although show() was called earlier.
    manager->setModel(nullptr);
    EXPECT_TRUE(manager->panels().isEmpty());
    EXPECT_FALSE(manager->isVisible());
}

TEST_F(GraphicsPanelTest, TimeLinesShowOnlyWhileTimeIsLooseAndCollapsedPanelsOnlyTheirButton)
{
    // With a second group the top panel is not the last, so it has a handle for the collapse to
    // hide.
    addGroup();
    manager->setModel(model.get());
    manager->show();
    ASSERT_TRUE(model->fastenTime());
    GraphicsPanel* top = manager->panels().first();
    EXPECT_FALSE(top->timeline()->isVisibleTo(top));
    model->setFastenTime(false);
    EXPECT_TRUE(top->timeline()->isVisibleTo(top));
    EXPECT_EQ(top->timeline()->group(), top->group());

    // The collapsed state is kept in the group; click() acts at once, and the second click below
    // undoes it.
    top->expandButton()->click();
    EXPECT_FALSE(top->group()->expandedPanel());
    EXPECT_TRUE(top->expandButton()->isVisibleTo(top));
    // The casts give the differing widget classes one type, which the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(top->caption()), static_cast<QWidget*>(top->view()), static_cast<QWidget*>(top->timeline()),
                       static_cast<QWidget*>(top->handle())})
        EXPECT_FALSE(w->isVisibleTo(top)) << w->objectName().toStdString();
    // Without stretch a collapsed panel claims no share of the spare height; expanded, it gets 1
    // again.
    EXPECT_EQ(top->sizePolicy().verticalStretch(), 0);
    top->expandButton()->click();
    EXPECT_TRUE(top->view()->isVisibleTo(top));
    EXPECT_EQ(top->sizePolicy().verticalStretch(), 1);
}

TEST_F(GraphicsPanelTest, TheCurrentGroupsPanelCarriesItsColourAndAPressOnTheCaptionMakesItCurrent)
{
    Group* second = addGroup();
    manager->setModel(model.get());
    manager->show();
    GraphicsPanel* top = manager->panels().first();
    GraphicsPanel* bottom = manager->panels().last();
    // Set explicitly, so the test does not depend on which group is current after one is appended.
    model->setCurrentGroup(top->group());
    EXPECT_EQ(top->caption()->styleSheet(), QStringLiteral("CaptionWidget {background-color: rgb(210,233,255);}"));
    EXPECT_EQ(top->expandButton()->styleSheet(), QStringLiteral("QToolButton {background-color: rgb(210,233,255);}"));
    EXPECT_TRUE(bottom->caption()->styleSheet().isEmpty());
    // The press alone is enough; no release follows.
    QTest::mousePress(bottom->caption(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(model->currentGroup(), second);
    EXPECT_TRUE(top->caption()->styleSheet().isEmpty());
    QApplication::processEvents();
    manager->grab().save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/panels.png")));
}

TEST_F(GraphicsPanelTest, ColourTextsAreOpaqueOrCarryTheirAlpha)
{
    EXPECT_EQ(GraphicsPanel::colorText(QColor(210, 233, 255)), QStringLiteral("rgb(210,233,255)"));
    EXPECT_EQ(GraphicsPanel::colorText(QColor(1, 2, 3, 0)), QStringLiteral("rgba(1,2,3,0)"));
    // Alpha is written as a fraction of 255: 51 / 255 = 0.2.
    EXPECT_EQ(GraphicsPanel::colorText(QColor(10, 20, 30, 51)), QStringLiteral("rgba(10,20,30,0.2)"));
}

TEST_F(GraphicsPanelTest, TheHandleSetsTheHeightAndItsDoubleClickGivesBackWhatTheGraphsNeed)
{
    addGroup();
    manager->setModel(model.get());
    manager->show();
    GraphicsPanel* top = manager->panels().first();
    Group* g = top->group();
    // Read before the drag, because the handle moves with the height. Pulling from 1 to 151 adds
    // 150, so a handle at 100 would give 250.
    const int y0 = top->handle()->y();
    handleMouse(top, QEvent::MouseButtonPress, 1, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(top->handle()->isPressed());
    handleMouse(top, QEvent::MouseMove, 1 + 150, Qt::NoButton, Qt::LeftButton);
    handleMouse(top, QEvent::MouseButtonRelease, 1 + 150, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(g->heightPanel(), y0 + 150) << "the height above the handle (time is fastened: no time line)";
    EXPECT_EQ(top->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // A double click resets; the release that ends it does not resize again.
    handleMouse(top, QEvent::MouseButtonPress, 1, Qt::LeftButton, Qt::LeftButton);
    handleMouse(top, QEvent::MouseButtonRelease, 1, Qt::LeftButton, Qt::NoButton);
    handleMouse(top, QEvent::MouseButtonDblClick, 1, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(g->heightPanel(), 100);
    // Released 59 pixels away from the press, so a resize wrongly made here would show in the
    // height.
    handleMouse(top, QEvent::MouseButtonRelease, 60, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(g->heightPanel(), 100);
    // Minimum lets the layout enlarge the panel again, where Fixed held it to the dragged height.
    EXPECT_EQ(top->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

TEST_F(GraphicsPanelTest, TheFollowIndentKeepsClearOfTheScrollBarOnlyWhileItShows)
{
    manager->setModel(model.get());
    manager->show();
    const int extent = manager->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Six panels with the first one; at 300 each they need at least 1800 pixels in a 600 pixel
    // window, which forces the scroll bar.
    for (int i = 0; i < 5; ++i)
        addGroup();
    for (GraphicsPanel* p : manager->panels())
        p->view()->setPanelHeight(300);
    // The bar appears only once the layout has run in the event loop, hence the wait; 60000 is a
    // limit in milliseconds, not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->verticalScrollBar()->isVisible(); }, 60000));
    EXPECT_EQ(model->followIndent(), extent + 10);
    // Other events of the bar (a move, a repaint) change nothing.
    manager->verticalScrollBar()->setValue(50);
    QApplication::processEvents();
    EXPECT_EQ(model->followIndent(), extent + 10);
    for (GraphicsPanel* p : manager->panels())
        p->view()->setPanelHeight(10);
    while (model->groups().size() > 1)
        model->removeGroup(model->groupList().last());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->verticalScrollBar()->isVisible(); }, 60000));
    // The gap of 10 stays; only the bar's width is taken off.
    EXPECT_EQ(model->followIndent(), 10);
}

TEST_F(GraphicsPanelTest, APanelForAGroupItNeverHadIsNotDestroyed)
{
    manager->setModel(model.get());
    Group stray;
    // The method is called by its name through Qt's meta-object, so the assertion also fails if
    // the name or the argument type no longer matches.
    ASSERT_TRUE(QMetaObject::invokeMethod(manager.get(), "destroyPanel", Q_ARG(Group*, &stray)));
    EXPECT_EQ(manager->panels().size(), 1);
}

} // namespace
