// The condition map's view as a user meets it: the day's past and future colours, cells in the
// state colours, zoom steps and 50 %, modes from the menu commands, panning and zooming to a
// dragged rectangle, the tooltip only where it belongs, the current minute followed by the timer.
// Pictures are saved for review (ULVO_SCREENSHOT_DIR) when the test runs on its own X server.
#include "condition_map/view/cellpaint.h"
#include "condition_map/view/conditionview.h"
#include "condition_map/view/tests/screenshot.h"

#include "platform/ui/messagebox.h"
#include "runtime/events/stateobject.h"
#include "runtime/events/valueevent.h"
#include "tracing/mvc/surface.h"

#include <gtest/gtest.h>

#include <QImage>


using namespace cmap;

namespace {

// Ticks are 100 ns long: 60 seconds of 10,000,000 ticks each, and 1440 such minutes in the day
// below.
constexpr qint64 kMinuteTicks = 600000000LL;
constexpr qint64 kDayTicks = 864000000000LL;

// The clock the view reads: a fixed instant set by each test.
TimeUlvo g_now;
// The view gets a plain function, which can't carry fixture state, so the instant lives in a
// namespace variable. A test moves the clock by assigning g_now and then calling TimeStep.
TimeUlvo fixedNow() { return g_now; }

// Dispatches what is already queued and returns when the queue is empty, without waiting for later
// messages. Posted repaints reach the picture only through this; messages sent with SendMessage
// don't need it.
void pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}

// Each test gets a real view window that draws into an in-memory surface, with a model set to
// today and a clock stopped in the current day. Tests drive it with window messages and read the
// result from the model, the view or the surface's pixels. Message boxes are collected in boxes
// instead of being shown.
class ConditionView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boxes are answered here (a jump with no oscilloscope running reports one).
        previousSink = win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return 1;
        });
        model = ConditionModelPtr(new CConditionModel);
        // Today, 10:30 local: 630 minutes in.
        model->SetDay(TimeUlvo::systemTime());
        // The day must be set first, since the instant is computed from the model's cell times.
        // Cell 630 is 10 * 60 + 30, and the 20 extra seconds leave room to move the clock without
        // leaving the minute.
        g_now = TimeUlvo(model->TimeOfCell(630).value() + 20 * 10000000LL);
        model->SetMode(ModeSelect);
        view.SetClock(&fixedNow);
        surface.SetSize(1100, 700);
        view.SetSurface(&surface);
        ASSERT_TRUE(view.Create(model.get(), nullptr, {0, 0, 1100, 700}));
        view.Update();
        repaint();
    }
    // The view was created with a raw pointer to the model, so it closes before the model is
    // released. The sink captures this fixture and has to be replaced before the fixture is
    // destroyed.
    void TearDown() override
    {
        view.Close();
        model = nullptr;
        win::setMessageBoxSink(previousSink);
    }
    void repaint()
    {
        // Invalidating only marks the whole window for repainting; the pump then delivers the
        // paint, so the image is current on return.
        surface.Invalidate(view.m_hWnd, nullptr, true);
        pump();
    }
    // SendMessage returns after the command has been handled, so a test can check the mode or zoom
    // at once.
    void command(UINT id) { SendMessageA(view.m_hWnd, WM_COMMAND, id, 0); }
    // The device pixel of a logical point at the current zoom.
    QColor logicalPixel(int x, int y)
    {
        // The conversion works in place and takes in zoom, scrolling and the ruler margins. The
        // point must be in the visible part, as QImage::pixel needs coordinates inside the image.
        POINT p{x, y};
        view.PointsLPtoDPByDC(&p, 1);
        return QColor(surface.GetImage().pixel(p.x, p.y));
    }
    void addState(int cell, int code)
    {
        CValueEvent e;
        e.m_Time = CTimeUlvo(model->TimeOfCell(cell).value() + 5 * 10000000LL);
        e.m_State = CStateObject(static_cast<std::uint8_t>(code));
        model->OnStateEvent(e);
    }

    ConditionModelPtr model;
    mvc::CImageSurface surface;
    CIncidentChartView view;
    win::MessageBoxSink previousSink;
    std::vector<QString> boxes;
};

TEST(ConditionZoom, StepsLoseAPointWhereSinglePrecisionRoundsDown)
{
    std::vector<int> out;
    int z = 200;
    // The bound of 20 rounds ends the loop even if the steps never reach the minimum of 20.
    for (int i = 0; i < 20 && (out.empty() || out.back() != 20); ++i)
        out.push_back(z = ZoomStepOut(z));
    // Steps are ten points, but some lose one more: 190 goes to 179, not 180. The last step, from
    // 27, stops at the minimum of 20.
    EXPECT_EQ(out, (std::vector<int>{190, 179, 169, 159, 149, 139, 128, 118, 107, 97, 87, 77, 67, 57, 47, 37, 27, 20}));
    EXPECT_EQ(ZoomStepOut(20), 20);
    EXPECT_EQ(ZoomStepIn(200), 200);
    // The lost point shows on the way in too: 69 + 10 gives 78.
    EXPECT_EQ(ZoomStepIn(69), 78);
    std::vector<int> in;
    z = 100;
    for (int i = 0; i < 10; ++i)
        in.push_back(z = ZoomStepIn(z));
    EXPECT_EQ(in, (std::vector<int>{110, 120, 130, 140, 150, 160, 170, 180, 190, 200}));
}

TEST_F(ConditionView, TodayShowsThePassedHoursAndMinutesInThePastColour)
{
    const CustomView& v = model->View();
    EXPECT_EQ(logicalPixel(8, 12), colorOf(v.pastColor));           // 00:00
    EXPECT_EQ(logicalPixel(8, 9 * 24 + 12), colorOf(v.pastColor));  // 09:00
    // Cell middles are at column * 16 + 8 and row * 24 + 12. The running minute already counts as
    // past, so the colour changes between columns 30 and 31 of row 10.
    EXPECT_EQ(logicalPixel(30 * 16 + 8, 10 * 24 + 12), colorOf(v.pastColor)); // 10:30, the current minute
    EXPECT_EQ(logicalPixel(31 * 16 + 8, 10 * 24 + 12), colorOf(v.futureColor)); // 10:31
    EXPECT_EQ(logicalPixel(8, 11 * 24 + 12), colorOf(v.futureColor)); // 11:00
    saveShot(surface.GetImage(), "condition_map_today");
}

TEST_F(ConditionView, APastDayIsAllPastAFutureDayAllFuture)
{
    const CustomView& v = model->View();
    model->ShiftDay(-kDayTicks);
    repaint();
    // For the past day the last minute is checked and for the future day the first, the cells that
    // would be the last to change colour.
    EXPECT_EQ(logicalPixel(59 * 16 + 8, 23 * 24 + 12), colorOf(v.pastColor));
    // The map is on yesterday here, so two days forward make it tomorrow.
    model->ShiftDay(2 * kDayTicks);
    repaint();
    EXPECT_EQ(logicalPixel(8, 12), colorOf(v.futureColor));
}

TEST_F(ConditionView, CellsShowTheirStatesInTheStateColours)
{
    addState(0, 5);
    addState(61, 4);
    addState(61, 1);
    addState(1439, 8);
    pump(); // the cells' repaints were posted
    EXPECT_EQ(logicalPixel(8, 12), colorOf(stateFrontColor(5)));
    // Two states share the 20 units of the band, 10 each: code 4 takes y 26 to 35 and code 1 takes
    // 36 to 45, so 28 and 44 each hit one stripe.
    EXPECT_EQ(logicalPixel(24, 24 + 4), colorOf(stateFrontColor(4)));
    EXPECT_EQ(logicalPixel(24, 48 - 4), colorOf(stateFrontColor(1)));
    EXPECT_EQ(logicalPixel(59 * 16 + 8, 23 * 24 + 12), colorOf(stateFrontColor(8)));
    saveShot(surface.GetImage(), "condition_map_cells");
}

TEST_F(ConditionView, FiftyPercentHalvesTheCells)
{
    addState(0, 5);
    addState(1, 4);
    command(ID_ZOOM_50);
    EXPECT_EQ(model->View().zoomX, 50);
    POINT zoom{};
    view.GetZoomPercent(&zoom);
    EXPECT_EQ(zoom, (POINT{50, 50}));
    repaint();
    // The drawing area starts at (20, 20); cell 1 is now 8 pixels from cell 0.
    const QImage& image = surface.GetImage();
    // A cell is 8 x 12 pixels at this zoom, so (4, 6) from its corner is its middle.
    EXPECT_EQ(QColor(image.pixel(20 + 4, 20 + 6)), colorOf(stateFrontColor(5)));
    EXPECT_EQ(QColor(image.pixel(20 + 8 + 4, 20 + 6)), colorOf(stateFrontColor(4)));
    // The whole document fits: right of 480 and below 288 pixels is the back colour.
    EXPECT_EQ(QColor(image.pixel(20 + 490, 20 + 100)), colorOf(model->View().backColor));
    EXPECT_FALSE(view.GetScrollBar(ConditionStack::Horizontal).visible);
    saveShot(image, "condition_map_zoom50");
    command(ID_ZOOM_OUT);
    EXPECT_EQ(model->View().zoomX, 40);
    command(ID_ZOOM_100);
    EXPECT_EQ(model->View().zoomX, 100);
}

TEST_F(ConditionView, FollowingTheTimeHidesTheBarsAndOtherModesShowThem)
{
    // At 200 % the document is 1920 units wide on screen, more than the 1100-pixel window, so a
    // bar is needed before following can hide it.
    view.ApplyZoomPercent(200);
    EXPECT_TRUE(view.GetScrollBar(ConditionStack::Horizontal).visible);
    command(ID_MODE_FOLLOW);
    EXPECT_EQ(model->GetMode(), ModeFollow);
    EXPECT_FALSE(view.GetScrollBar(ConditionStack::Horizontal).visible);
    EXPECT_FALSE(view.GetScrollBar(ConditionStack::Vertical).visible);
    // Following keeps the current minute (10:30) in view, its row near the bottom.
    view.TimeStep();
    EXPECT_EQ(view.NowCell(), 630);
    const RECT visible = view.visibleRectangle();
    // Minute 30 spans x 480 to 496 and hour 10 ends at y 264; the visible rectangle must contain
    // that whole column and reach the row's bottom.
    EXPECT_LE(visible.left, 30 * 16);
    EXPECT_GE(visible.right, 31 * 16);
    EXPECT_GE(visible.bottom, 11 * 24);
    // The mode commands toggle: the same command given again returns to select mode, as with
    // panning below.
    command(ID_MODE_FOLLOW);
    EXPECT_EQ(model->GetMode(), ModeSelect);
    EXPECT_TRUE(view.GetScrollBar(ConditionStack::Horizontal).visible);
    command(ID_MODE_PAN);
    EXPECT_EQ(model->GetMode(), ModePan);
    command(ID_MODE_PAN);
    EXPECT_EQ(model->GetMode(), ModeSelect);
}

TEST_F(ConditionView, TheTimerRepaintsOnlyWhenTheMinuteChanges)
{
    view.TimeStep();
    EXPECT_EQ(view.NowCell(), 630);
    // The clock goes from 10:30:20 to 10:30:30, so the step has nothing to redraw and the
    // surface's invalid rectangle stays empty.
    g_now = TimeUlvo(g_now.value() + 10 * 10000000LL); // same minute
    view.TimeStep();
    EXPECT_EQ(surface.GetInvalidRect(), (RECT{}));
    g_now = TimeUlvo(g_now.value() + kMinuteTicks);
    view.TimeStep();
    EXPECT_EQ(view.NowCell(), 631);
    // No pump comes before this read: the picture has to be repainted by the time TimeStep
    // returns.
    EXPECT_EQ(logicalPixel(31 * 16 + 8, 10 * 24 + 12), colorOf(model->View().pastColor));
}

TEST_F(ConditionView, FollowingTheTimeCarriesTheMapAcrossMidnight)
{
    command(ID_MODE_FOLLOW);
    const TimeUlvo today = model->Day().start();
    g_now = TimeUlvo(model->TimeOfCell(1439).value() + 30 * 10000000LL); // 23:59:30
    view.TimeStep();
    EXPECT_EQ(view.NowCell(), 1439);
    const RECT visible = view.visibleRectangle();
    // The last hour's row starts at y 552, so the view has to be scrolled down at least that far.
    EXPECT_GE(visible.bottom, 576 - 24);
    g_now = TimeUlvo(model->Day().stop().value() + 31 * 10000000LL); // 00:00:30 of the next day
    view.TimeStep();
    // The step that crosses midnight moves the model to the next day by itself and must not drop
    // out of follow mode.
    EXPECT_GT(model->Day().start(), today);
    EXPECT_EQ(model->GetMode(), ModeFollow);
    view.TimeStep();
    EXPECT_EQ(view.NowCell(), 0);
    // Outside following, the map stays on its day when the clock leaves it.
    command(ID_MODE_SELECT);
    const TimeUlvo shown = model->Day().start();
    g_now = TimeUlvo(g_now.value() + kDayTicks);
    view.TimeStep();
    EXPECT_EQ(model->Day().start(), shown);
    // With the clock on another day than the one shown, no cell is the current one, and the index
    // is -1.
    EXPECT_EQ(view.NowCell(), -1);
}

TEST_F(ConditionView, TheTooltipBelongsToModesZeroAndSixInsideTheGrid)
{
    // The rulers take 20 pixels at the left and top, so this is logical (50, 50): column 3, row 2,
    // and cell 2 * 60 + 3 = 123.
    SendMessageA(view.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20 + 16 * 3 + 2, 20 + 24 * 2 + 2));
    EXPECT_EQ(view.HoverCell(), 123);
    EXPECT_TRUE(view.TipAllowed());
    EXPECT_FALSE(view.TipText().IsEmpty()); // the cell's time when it has no event
    command(ID_MODE_PAN);
    // The mouse hasn't moved since the tip was allowed; the change of mode alone takes it away.
    EXPECT_FALSE(view.TipAllowed());
    EXPECT_TRUE(view.TipText().IsEmpty());
    command(ID_MODE_SELECT);
    SendMessageA(view.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)); // on the rulers' corner
    EXPECT_EQ(view.HoverCell(), -1);
    EXPECT_FALSE(view.TipAllowed());
}

TEST_F(ConditionView, PanningDragsTheMapAndReturnsToPanMode)
{
    view.ApplyZoomPercent(200);
    command(ID_MODE_PAN);
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(300, 300));
    // Panning is a mode of its own that lasts while the button is down; the release at the end
    // goes back to pan mode, not to select.
    EXPECT_EQ(model->GetMode(), ModePanning);
    SendMessageA(view.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(200, 250)); // 100 px left, 50 up
    POINT org{};
    view.GetWindowOrg(&org);
    // The origin moves against the drag: 100 pixels left and 50 up bring it from (0, 0) to (50,
    // 25).
    EXPECT_EQ(org, (POINT{50, 25})); // at 200 % a pixel is half a unit
    SendMessageA(view.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(200, 250));
    EXPECT_EQ(model->GetMode(), ModePan);
}

TEST_F(ConditionView, ADraggedRectangleZoomsAndCentresAnEmptyOneOnlyScrolls)
{
    command(ID_MODE_ZOOMRECT);
    // From logical (0, 0) to (240, 144): a quarter of the width shown (visible 1063 units).
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(20, 20));
    SendMessageA(view.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(260, 164));
    EXPECT_EQ(view.RubberBand(), (RECT{0, 0, 240, 144}));
    SendMessageA(view.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(260, 164));
    EXPECT_EQ(model->GetMode(), ModeSelect);
    EXPECT_EQ(model->View().zoomX, 200); // 1063 * 100 / 240 = 442, at most 200
    EXPECT_EQ(view.RubberBand(), (RECT{0, 0, 0, 0}));

    command(ID_MODE_ZOOMRECT);
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(300, 300));
    // Press and release at one point give a band of zero width, which can't go through the
    // division above. The zoom stays as it was, but the mode still ends.
    SendMessageA(view.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(300, 300));
    EXPECT_EQ(model->View().zoomX, 200);
    EXPECT_EQ(model->GetMode(), ModeSelect);
}

TEST_F(ConditionView, ClicksAndDoubleClicksOfCellsReachTheirHooksOnlyInTheirModes)
{
    std::vector<int> clicked, doubled;
    view.onCellClicked = [&](int cell, POINT) { clicked.push_back(cell); };
    view.onCellDoubleClicked = [&](int cell) { doubled.push_back(cell); };
    // No oscilloscope runs: the double click's jump reports it and reaches no one.
    SendMessageA(view.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20 + 17, 20 + 1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Не возможно запустить <Oscillograph>!"));
    // Drops whatever the first double click recorded, so the final check counts only those made
    // after the jump sink is set.
    doubled.clear();
    std::vector<ContextJump> jumps;
    // With a sink set, the jump is handed to it and no box appears, which is why boxes still holds
    // one entry at the end.
    view.jumpSink = [&](const ContextJump& j) { jumps.push_back(j); };
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(20 + 1, 20 + 1));
    // Pixel 37 is logical x 17, and 17 / 16 puts it in cell 1; the click before it at logical (1,
    // 1) is cell 0.
    SendMessageA(view.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20 + 17, 20 + 1));
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(3, 3)); // outside the grid
    command(ID_MODE_PAN);
    SendMessageA(view.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20 + 17, 20 + 1));
    EXPECT_EQ(clicked, std::vector<int>{0});
    EXPECT_EQ(doubled, std::vector<int>{1});
    EXPECT_EQ(jumps.size(), 1u);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ConditionView, DayCommandsLeaveFollowingAndMoveTheDay)
{
    model->SetMode(ModeFollow);
    const TimeUlvo start = model->Day().start();
    command(ID_DAY_PREVIOUS);
    // Following ties the map to the clock's day, so a day chosen by hand has to end that mode.
    EXPECT_EQ(model->GetMode(), ModeSelect);
    EXPECT_LT(model->Day().start(), start);
    command(ID_DAY_NEXT);
    EXPECT_EQ(model->Day().start(), start);
    // Stands in for the date dialog: it receives the day shown, writes the choice through the
    // pointer and returns true to accept it. The chosen time is noon three days later, so it
    // needn't be a day's start.
    view.chooseDate = [&](const TimeUlvo& from, TimeUlvo* chosen) {
        EXPECT_EQ(from, start);
        *chosen = TimeUlvo(start.value() + 3 * kDayTicks + kDayTicks / 2);
        return true;
    };
    command(ID_DAY_CHOOSE);
    EXPECT_GT(model->Day().start(), start);
    std::vector<UINT> links;
    // These two commands are passed on by id through the hook, in the order they were given.
    view.onLinkCommand = [&](UINT id) { links.push_back(id); };
    command(ID_REPORT);
    command(ID_ADD_PARAMETERS);
    EXPECT_EQ(links, (std::vector<UINT>{ID_REPORT, ID_ADD_PARAMETERS}));
}

} // namespace
