// Visual components and viewports without a window: bounds, identity, models, the routing order
// through the controller, the mouse filter of logical coordinates, and device-context preparation.
#include "tracing/mvc/viewport.h"
#include "tracing/tests/mvc_testkit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mvc;
using namespace mvc::test;

namespace {

// The event is given up by Release, not delete, since its lifetime is a reference count.
// unique_ptr skips the deleter for null, so the call needs no check of its own.
struct EventReleaser {
    void operator()(IEvent* e) const { e->Release(); }
};
using EventPtr = std::unique_ptr<IEvent, EventReleaser>;

// One factory, built on the first call, serves all the tests here. The caller holds the event's
// reference through the EventPtr, so a temporary must not be reduced to get() and kept past its
// statement.
EventPtr make(UINT msg, WPARAM w = 0, LPARAM l = 0)
{
    static CEventFactory factory;
    return EventPtr(factory.CreateEvent(msg, w, l));
}

RECT boundsOf(IBounds2D& b)
{
    RECT r{};
    b.GetBounds(&r);
    return r;
}

// PlainController keeps its journal, answer and hook in statics, which outlive a single test. They
// are therefore set afresh before each test and point into this fixture only while it exists.
class ControllerJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlainController::journal = &journal;
        PlainController::answer = false;
        PlainController::onCommand = nullptr;
    }
    void TearDown() override
    {
        PlainController::journal = nullptr;
        PlainController::onCommand = nullptr;
        // The test body's locals are gone by the time TearDown runs, so a count above zero means a
        // controller given to a viewport as owned was not deleted.
        EXPECT_EQ(PlainController::alive, 0);
    }
    Journal journal;
};

TEST(MvcVisual, BoundsMoveByOriginSizeAndOffset)
{
    MvcVisualComponent c;
    EXPECT_EQ(boundsOf(c), (RECT{0, 0, 0, 0}));
    SIZE previousSize{};
    c.SetSize(&previousSize, 100, 50);
    EXPECT_EQ(boundsOf(c), (RECT{0, 0, 100, 50}));

    // Starting from (-1, -1) shows that SetOrigin really writes the old origin, (0, 0), and does
    // not just leave the argument alone.
    POINT previous{-1, -1};
    c.SetOrigin(&previous, 10, 20);
    EXPECT_EQ(previous, (POINT{0, 0}));
    EXPECT_EQ(boundsOf(c), (RECT{10, 20, 100, 50})); // right and bottom stay
    // The old size is what the moved origin left over: 100 - 10 = 90 by 50 - 20 = 30. The new
    // corner is counted from the origin: 10 + 30 = 40 and 20 + 40 = 60.
    c.SetSize(&previousSize, 30, 40);
    EXPECT_EQ(previousSize.cx, 90);
    EXPECT_EQ(previousSize.cy, 30);
    EXPECT_EQ(boundsOf(c), (RECT{10, 20, 40, 60}));

    POINT origin{};
    // Both corners shift, so the size stays 30 by 40. The point handed back is the new origin, 10
    // + 5 and 20 - 5, whereas SetOrigin hands back the previous one.
    c.OffsetBounds(&origin, 5, -5);
    EXPECT_EQ(origin, (POINT{15, 15}));
    EXPECT_EQ(boundsOf(c), (RECT{15, 15, 45, 55}));
    c.GetOrigin(&origin);
    EXPECT_EQ(origin, (POINT{15, 15}));
    SIZE size{};
    c.GetSize(&size);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(size.cy, 40);
}

TEST(MvcVisual, DefaultsAndIdentity)
{
    MvcVisualComponent c;
    RECT margins{1, 2, 3, 4};
    c.GetMargins(&margins);
    EXPECT_EQ(margins, (RECT{0, 0, 0, 0}));
    EXPECT_EQ(c.RecalcLayout(), 1);
    // AddRef and the Release after it both answer 1: the component lives on the stack, and its
    // life does not hang on a count.
    EXPECT_EQ(static_cast<IVisual&>(c).AddRef(), 1u);
    EXPECT_EQ(static_cast<IBounds2D&>(c).Release(), 1u);

    IBounds2D* bounds = &c;
    IVisual* visual = &c;
    EXPECT_EQ(queryGuid<IVisual>(visual, IID_IVisual), visual);
    // IVisual and IBounds2D each bring their own IQueryGuid and IRefCount, at different addresses.
    // Identity needs one fixed answer, so even a query made through the visual gets the IBounds2D
    // side.
    EXPECT_EQ(queryGuid<IQueryGuid>(visual, IID_IBounds2D), static_cast<IQueryGuid*>(bounds));
    EXPECT_EQ(queryGuid<IQueryGuid>(visual, IID_IQueryGuid), static_cast<IQueryGuid*>(bounds));
    EXPECT_EQ(queryGuid<IRefCount>(visual, IID_IRefCount), static_cast<IRefCount*>(bounds));
    EXPECT_EQ(queryGuid<void>(visual, IID_IVisualWindow), nullptr);
}

TEST(MvcViewport, IdentityAnswersVisualFirstThenRouterAndObserver)
{
    Journal journal;
    TestViewport v(journal);
    EXPECT_EQ(queryGuid<IVisual>(&v, IID_IVisual), static_cast<IVisual*>(&v));
    // The cast goes through IBounds2D because a viewport has several IQueryGuid bases and a direct
    // cast would be ambiguous.
    EXPECT_EQ(queryGuid<IQueryGuid>(&v, IID_IBounds2D), static_cast<IQueryGuid*>(static_cast<IBounds2D*>(&v)));
    EXPECT_EQ(queryGuid<IEventRouter>(&v, IID_IEventRouter), static_cast<IEventRouter*>(&v));
    EXPECT_EQ(queryGuid<IObserver>(&v, IID_IObserver), static_cast<IObserver*>(&v));
    EXPECT_EQ(queryGuid<void>(&v, IID_IVisualWindow), nullptr);
    EXPECT_EQ(queryGuid<void>(&v, IID_ILogCoordinates), nullptr);
    EXPECT_EQ(static_cast<IObserver&>(v).AddRef(), 1u);
    EXPECT_EQ(static_cast<IEventRouter&>(v).Release(), 1u);
}

TEST(MvcViewport, SetBoundsTakesOriginAndSize)
{
    Journal journal;
    TestViewport v(journal);
    EXPECT_EQ(v.SetBoundsRect({5, 6, 105, 56}), 1);
    EXPECT_EQ(boundsOf(v), (RECT{5, 6, 105, 56}));
}

TEST_F(ControllerJournal, SetModelMovesTheObserverAndTheControllersModel)
{
    MvcModel a;
    MvcModel b;
    TestViewport v(journal);
    PlainController controller;
    // The controller is a local, so it is passed as not owned. It is also declared after the
    // viewport and dies before it, which is why the test ends by taking it out again.
    v.SetController(&controller, false);

    v.SetModel(&a);
    EXPECT_EQ(v.GetModel(), &a);
    EXPECT_EQ(controller.GetModel(), &a);
    TestCommand command(4105);
    a.Notify(nullptr, &command);
    EXPECT_EQ(journal, Journal{"viewport:OnUpdate(4105,0,0)"});

    // The same model again neither detaches nor attaches: one notification, not two or none.
    v.SetModel(&a);
    journal.clear();
    a.Notify(nullptr, &command);
    EXPECT_EQ(journal.size(), 1u);

    // Moving to b has three effects checked below: a no longer reaches the viewport, b reaches it
    // once, and the controller's model follows.
    v.SetModel(&b);
    journal.clear();
    a.Notify(nullptr, &command);
    EXPECT_TRUE(journal.empty());
    b.Notify(nullptr, &command);
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(controller.GetModel(), &b);

    v.SetModel(nullptr);
    journal.clear();
    b.Notify(nullptr, &command);
    EXPECT_TRUE(journal.empty());
    v.SetController(nullptr, false);
}

TEST_F(ControllerJournal, DestructionDetachesAndDeletesAnOwnedController)
{
    // The model stands outside the inner block so that it outlives the viewport. The Notify
    // further down would call a dead observer had the destructor not detached it.
    MvcModel model;
    {
        TestViewport v(journal);
        v.SetModel(&model);
        v.SetController(new PlainController, true);
        EXPECT_EQ(PlainController::alive, 1);
    }
    EXPECT_EQ(PlainController::alive, 0);
    TestCommand command(1);
    model.Notify(nullptr, &command); // nobody left to call
    EXPECT_TRUE(journal.empty());

    // Replacing an owned controller deletes it; a controller not owned is only let go.
    TestViewport v(journal);
    v.SetController(new PlainController, true);
    PlainController kept;
    v.SetController(&kept, false);
    // The one controller left is the local; the owned one was deleted when it was replaced.
    EXPECT_EQ(PlainController::alive, 1);
    EXPECT_EQ(v.GetController(), &kept);
    v.SetController(nullptr, false);
}

TEST_F(ControllerJournal, RoutingGoesToTheControllerFirstThenToTheViewportsListeners)
{
    Spy controllerSpy("controllerListener", journal);
    Spy own("viewportListener", journal);
    TestViewport v(journal);
    PlainController controller;
    // The controller hears events through its own listener list, so it has to be added to it.
    // Adding it first puts it ahead of the spy, as delivery follows the order of adding.
    controller.AddListener(static_cast<ICommandListener*>(&controller));
    controller.AddListener(controllerSpy.listener());
    v.SetController(&controller, false);
    v.AddListener(own.listener());

    EventPtr command = make(WM_COMMAND, 40064, 0);
    EXPECT_FALSE(v.Route(command.get()));
    EXPECT_EQ(journal, (Journal{"controller:OnCommand(40064,0,0)", "controllerListener:OnCommand(40064,0,0)",
                                "viewportListener:OnCommand(40064,0,0)"}));

    // A controller that handles the event ends routing: the viewport's listeners never see it.
    PlainController::answer = true;
    journal.clear();
    EXPECT_TRUE(v.Route(command.get()));
    // The controller's answer does not cut its own list short: its second listener is still
    // called, and only the viewport's list is skipped.
    EXPECT_EQ(journal, (Journal{"controller:OnCommand(40064,0,0)", "controllerListener:OnCommand(40064,0,0)"}));

    // Without a controller the viewport's listeners decide.
    v.SetController(nullptr, false);
    own.answer = true;
    journal.clear();
    EXPECT_TRUE(v.Route(command.get()));
    EXPECT_EQ(journal, Journal{"viewportListener:OnCommand(40064,0,0)"});
    EXPECT_FALSE(v.Route(nullptr));
}

TEST_F(ControllerJournal, ControllersAndListenersChangedWhileRouting)
{
    Spy own("viewportListener", journal);
    Spy added("added", journal);
    TestViewport v(journal);
    auto* first = new PlainController;
    first->AddListener(static_cast<ICommandListener*>(first));
    v.SetController(first, true);
    v.AddListener(own.listener());

    // The controller replaces itself (it is owned, so the viewport must delete it) and adds a
    // listener to the viewport while it handles the event: it lives until routing ends, the
    // event goes on to the viewport's listeners present when their delivery starts.
    auto* second = new PlainController;
    second->AddListener(static_cast<ICommandListener*>(second));
    int aliveDuring = -1;
    // The hook is static and so runs for the second controller too. Without the test on the id,
    // event 2 would repeat the swap and add the listener again.
    PlainController::onCommand = [&](UINT id) {
        if (id != 1)
            return;
        v.SetController(second, true);
        v.AddListener(added.listener());
        // Two are alive here: the first, whose handler is still running, and its replacement.
        // After Route returns only the replacement is left.
        aliveDuring = PlainController::alive;
    };
    EventPtr one = make(WM_COMMAND, 1, 0);
    EXPECT_FALSE(v.Route(one.get()));
    EXPECT_EQ(aliveDuring, 2);
    EXPECT_EQ(PlainController::alive, 1);
    EXPECT_EQ(v.GetController(), second);
    // The replacement does not get event 1, although it is already installed. The added listener
    // does, because it joined before the viewport's own delivery began.
    EXPECT_EQ(journal, (Journal{"controller:OnCommand(1,0,0)", "viewportListener:OnCommand(1,0,0)",
                                "added:OnCommand(1,0,0)"}));

    // A viewport listener removes itself and the other during delivery.
    journal.clear();
    own.onCall = [&] {
        own.onCall = nullptr;
        v.RemoveListener(own.listener());
        v.RemoveListener(added.listener());
    };
    EventPtr two = make(WM_COMMAND, 2, 0);
    v.Route(two.get());
    EXPECT_EQ(journal, (Journal{"controller:OnCommand(2,0,0)", "viewportListener:OnCommand(2,0,0)"}));
    EXPECT_TRUE(v.Listeners().empty());
    // Removal gives back the reference taken by AddListener, also for the listener removed before
    // its turn came.
    EXPECT_EQ(own.refs, 0);
    EXPECT_EQ(added.refs, 0);
}

using LogViewport = WithLogCoordinates<TestViewport>;

TEST(MvcViewport, ExtensionsAreFoundThroughTheViewportsIdentity)
{
    Journal journal;
    WithZoom<LogViewport> v(journal);
    EXPECT_EQ(queryGuid<ILogCoordinates>(&v, IID_ILogCoordinates), static_cast<ILogCoordinates*>(&v));
    EXPECT_EQ(queryGuid<IZoom>(&v, IID_IZoom), static_cast<IZoom*>(&v));
    EXPECT_EQ(queryGuid<IVisual>(&v, IID_IVisual), static_cast<IVisual*>(&v)); // the core's still first
    // The literal values pin the identifiers, so a changed digit fails here and not in some later
    // query.
    EXPECT_EQ(IID_ILogCoordinates, com::guid("{9EBF6B30-E26A-4CEA-BA7F-2C7E8220AA58}"));
    EXPECT_EQ(IID_IZoom, com::guid("{8407B2B4-4B5E-11D3-AF1B-006008AFE059}"));

    // The test zoom keeps each scaled extent at least 1.
    v.percentX = 1;
    v.percentY = 0;
    SIZE windowExt{10, 10};
    SIZE viewportExt{3, 3};
    // 1 % of 10 is 0.1 and 0 % is 0, and both end up as 1. A window extent of zero would leave the
    // mapping without a scale.
    v.ApplyZoom(&windowExt, &viewportExt);
    EXPECT_EQ(windowExt.cx, 1);
    EXPECT_EQ(windowExt.cy, 1);
}

TEST(MvcViewport, MouseEventsOutsideTheLogicalAreaAreDropped)
{
    Journal journal;
    // The spy answers true, so the result of Route tells directly whether the event got past the
    // filter.
    Spy spy("spy", journal, Spy::All, true);
    LogViewport v(journal);
    v.AddListener(spy.listener());
    // Text mapping with the viewport at device (10, 10): logical area from (0, 0), 100 x 50.
    v.SetBoundsRect({10, 10, 110, 60});
    v.logOrigin = {0, 0};
    v.logExtent = {100, 50};

    // Logical is device minus 10 here. (109, 59) becomes (99, 49), the last point inside; x = 110
    // gives 100 and y = 60 gives 50, both just outside. Left and top edges belong to the area,
    // right and bottom do not.
    const struct {
        int x, y;
        bool passes;
    } cases[] = {{10, 10, true},  {109, 59, true},  {110, 30, false}, {50, 60, false},
                 {9, 30, false},  {50, 9, false},   {60, 35, true}};
    for (const auto& c : cases) {
        journal.clear();
        EventPtr e = make(WM_LBUTTONDOWN, 0, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(v.Route(e.get()), c.passes) << c.x << "," << c.y;
        EXPECT_EQ(journal.size(), c.passes ? 1u : 0u);
    }
    // Other events pass whatever the area.
    EventPtr cursor = make(WM_SETCURSOR, 0, MAKELPARAM(1, WM_MOUSEMOVE));
    EXPECT_TRUE(v.Route(cursor.get()));
    EventPtr timer = make(WM_TIMER, 1, 0);
    EXPECT_TRUE(v.Route(timer.get()));

    // A y axis pointing up (negative extent height) is normalised.
    v.mapMode = MM_ANISOTROPIC;
    // Logical y is now 50 - (device y - 10), so device 11 gives 49, 60 gives 0 and 61 gives -1.
    // The flip moves the excluded edge to the top row on the device.
    v.windowExt = {1, -1};
    v.viewportExt = {1, 1};
    v.logOrigin = {0, 50};
    v.logExtent = {100, -50};
    // Device (10, 10) is logical (0, 50), just outside the bottom-exclusive edge of [0, 50).
    EventPtr top = make(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(v.Route(top.get()));
    EventPtr inside = make(WM_MOUSEMOVE, 0, MAKELPARAM(10, 11));
    EXPECT_TRUE(v.Route(inside.get()));
    EventPtr below = make(WM_MOUSEMOVE, 0, MAKELPARAM(10, 60));
    EXPECT_TRUE(v.Route(below.get()));
    EventPtr further = make(WM_MOUSEMOVE, 0, MAKELPARAM(10, 61));
    EXPECT_FALSE(v.Route(further.get()));
}

TEST(MvcViewport, WithoutLogicalCoordinatesEveryMouseEventPasses)
{
    Journal journal;
    Spy spy("spy", journal, Spy::Mouse, true);
    TestViewport v(journal);
    v.AddListener(spy.listener());
    v.SetBoundsRect({10, 10, 20, 20});
    // The point lies far beyond the bounds of 10 to 20: bounds alone do not filter, only a logical
    // area does.
    EventPtr far = make(WM_LBUTTONDOWN, 0, MAKELPARAM(5000, 5000));
    EXPECT_TRUE(v.Route(far.get()));
}

TEST(MvcViewport, PrepareDCUsesTextMappingAtTheBoundsOrigin)
{
    Journal journal;
    TestViewport v(journal);
    v.SetBoundsRect({30, 40, 130, 140});
    CDC dc;
    // A different mode is set first, to show that PrepareDC replaces whatever the context had.
    dc.SetMapMode(MM_LOMETRIC);
    v.PrepareDC(dc);
    EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
    POINT p{0, 0};
    dc.LPtoDP(&p);
    EXPECT_EQ(p, (POINT{30, 40}));
}

TEST(MvcViewport, PrepareDCTakesTheLogicalMappingAndZoomsLast)
{
    Journal journal;
    WithZoom<LogViewport> v(journal);
    v.SetBoundsRect({100, 200, 300, 400});
    v.mapMode = MM_ANISOTROPIC;
    v.logOrigin = {1000, 2000};
    v.windowExt = {10, 10};
    v.viewportExt = {20, -20};

    CDC dc;
    v.PrepareDC(dc);
    EXPECT_EQ(dc.GetMapMode(), MM_ANISOTROPIC);
    POINT org{};
    dc.GetViewportOrg(&org);
    EXPECT_EQ(org, (POINT{100, 200}));
    dc.GetWindowOrg(&org);
    EXPECT_EQ(org, (POINT{1000, 2000}));
    SIZE ext{};
    dc.GetWindowExt(&ext);
    EXPECT_EQ(ext.cx, 10); // zoom 100 %
    // x is (1010 - 1000) * 20 / 10 + 100 = 120, and y is (2010 - 2000) * -20 / 10 + 200 = 180.
    POINT p{1010, 2010};
    dc.LPtoDP(&p);
    EXPECT_EQ(p, (POINT{120, 180}));

    // Zoom 200 % x, 50 % y: the window extent scales, the viewport extent stays.
    v.percentX = 200;
    v.percentY = 50;
    CDC zoomed;
    v.PrepareDC(zoomed);
    zoomed.GetWindowExt(&ext);
    EXPECT_EQ(ext.cx, 20);
    EXPECT_EQ(ext.cy, 5);
    zoomed.GetViewportExt(&ext);
    EXPECT_EQ(ext.cx, 20);
    EXPECT_EQ(ext.cy, -20);

    // A metric mode: PrepareDC sets the mode the interface names, then the zoom turns it
    // anisotropic on the metric extents.
    v.mapMode = MM_LOMETRIC;
    v.percentX = v.percentY = 100;
    CDC metric;
    v.PrepareDC(metric);
    EXPECT_EQ(metric.GetMapMode(), MM_ANISOTROPIC);
    metric.GetWindowExt(&ext);
    // An inch is 254 tenths of a millimetre. The window extent of 10 set above plays no part in a
    // metric mode.
    EXPECT_EQ(ext.cx, 254);
    POINT q{1000 + 254, 2000 + 254}; // one inch right and up
    metric.LPtoDP(&q);
    // At 96 pixels to the inch, x is 100 + 96 = 196 and y is 200 - 96 = 104, as metric y grows
    // upwards.
    EXPECT_EQ(q, (POINT{196, 104}));
}

TEST(MvcViewport, WithoutAWindowConversionsGoThroughAScreenContext)
{
    Journal journal;
    TestViewport v(journal);
    v.SetBoundsRect({10, 10, 20, 20});
    // No window yet: a screen context prepared as for painting (text mapping, origin at the
    // bounds) still converts.
    POINT p{1, 2};
    v.PointsLPtoDPByDC(&p, 1);
    EXPECT_EQ(p, (POINT{11, 12}));
    v.PointsDPtoLPByDC(&p, 1);
    EXPECT_EQ(p, (POINT{1, 2}));
    RECT r{1, 2, 3, 4};
    v.RectLPtoDPByDC(&r);
    EXPECT_EQ(r, (RECT{11, 12, 13, 14}));
    // A size has no position, so the origin of (10, 10) is not applied and 5 stays 5 under text
    // mapping.
    SIZE s{5, 6};
    v.SizeDPtoLPByDC(&s);
    EXPECT_EQ(s.cx, 5);
    v.InvalidateRect(&r, true, true); // nothing to invalidate, nothing breaks
    v.InvalidateRect(nullptr, false, false);
}

} // namespace
