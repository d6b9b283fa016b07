// The graph view over parameters of the data server double: its size, the scene and overlay it
// draws (read back as pixels from a raster picture: past and future backgrounds, grid, graphs,
// current-time and now lines, zoom rectangle, span text), and what the mouse, wheel, keys and
// drops do to the group and the model. The OpenGL path is checked under Xvfb by its own program.
#include "../../model/tests/fixture.h"

#include "core/model/describeparametercontainer.h"
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/historyengine.h"
#include "platform/clipboard/clipboard.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/tiplabel.h"
#include "windowtesting.h"

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using namespace trendscope;

namespace {

using windowtest::addRecord;

// The numbers are used by gid() together with the test station to form a parameter's id. SetUp
// registers a record for all five, so record() finds one in any test. Pressure and Level are
// analog, Valve and Pump discrete, and Message is the one string parameter, there to be refused by
// a drop.
constexpr std::uint16_t kPressure = 1;
constexpr std::uint16_t kValve = 2;
constexpr std::uint16_t kMessage = 3;
constexpr std::uint16_t kLevel = 4;
constexpr std::uint16_t kPump = 5;

// The fixture holds one model in standing mode and one view of its current group, 800 by 200
// pixels. The tests count in columns 0 to 799 of that view, so its size, the group's view size and
// the 799 in putNowAt() must change together.
class GraphicsViewTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, so this stands ahead
        // of the rest.
        fixture::app();
        ValueTest::SetUp();
        addRecord(kPressure, CDescribeOfParameter::TypeAnalog, "Pressure");
        addRecord(kValve, CDescribeOfParameter::TypeDiscrete, "Valve");
        addRecord(kMessage, CDescribeOfParameter::TypeString, "Message");
        addRecord(kLevel, CDescribeOfParameter::TypeAnalog, "Level");
        addRecord(kPump, CDescribeOfParameter::TypeDiscrete, "Pump");
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        group = model->currentGroup();
        view = std::make_unique<GraphicsView>();
        view->setGroup(group);
        view->resize(800, 200);
        // A widget that was never shown gets its resize event only when it is shown, so the group
        // is told the size by hand. Without this the group's columns need not match the 800 of the
        // picture.
        group->setViewSize(QSize(800, 200));
    }
    void TearDown() override
    {
        // The tip label is one for the process. Left alive, it would hand the text of an earlier
        // test to tipText(). Deleting a null pointer does nothing, so a test that showed no tip
        // passes here too.
        delete TipLabel::instance();
        // The view works on the group pointer given to setGroup(), so it is destroyed before the
        // model is cleared.
        view.reset();
        model->clear();
        model = ModelPtr();
        QApplication::clipboard()->clear();
        ValueTest::TearDown();
    }
    static GID_Par gid(std::uint16_t number) { return GID_Par(valuetesting::kStation, number); }
    static DescribeParameter record(std::uint16_t number) { return DescribeParameter::find(gid(number)); }
    void addGraphs(Group* g, std::initializer_list<std::uint16_t> numbers)
    {
        // All records are stored before the first address is taken, because a push_back that
        // reallocates would leave the pointers in the list dangling. The vector lives until the
        // function returns, which covers the appendParameters() call.
        std::vector<DescribeParameter> records;
        for (std::uint16_t n : numbers)
            records.push_back(record(n));
        QList<DescribeParameter*> list;
        for (DescribeParameter& r : records)
            list.append(&r);
        model->appendParameters(g, list);
    }
    // The present moment at column `x` of the view.
    void putNowAt(int x)
    {
        // The range spans 799 scale steps whatever x is, one less than the 800 columns. For x =
        // 400 it runs from 400 steps before the present to 399 after it. The clock is read once
        // and then runs on, so tests that need the exact column measure it again with columnOf().
        const qint64 scale = group->scaleTime();
        const qint64 now = TimeUlvo::systemTime().value();
        group->setRangeTime(TimeUlvoRange(TimeUlvo(now - x * scale), TimeUlvo(now + (799 - x) * scale)));
    }
    // Gives the view column of a moment in universal time: whole scale steps from the group's
    // origin, less the pixel offset of the view. With scale 1000, origin 0 and offset 20, the
    // moment 420000 is step 420 and so column 400. The division drops the fraction of a column.
    int columnOf(qint64 t) const
    {
        return int((t - group->origin().value()) / group->scaleTime()) - group->pixelOffset();
    }
    // In Qt `button` is the one that caused the event and `buttons` the ones still held after it,
    // so a move passes NoButton with the held button, and a release passes the button with
    // NoButton held. sendEvent() delivers at once, so a test can check the outcome on the next
    // line.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(type, p, view->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(view.get(), &e);
    }
    // Sends a press, a move to the midpoint, a move to the end and a release. From (200, 40) to
    // (400, 160) the first move goes to (300, 100).
    void drag(QPoint from, QPoint to, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, button, button, mods);
        const QPoint mid = (from + to) / 2;
        mouse(QEvent::MouseMove, mid, Qt::NoButton, button, mods);
        mouse(QEvent::MouseMove, to, Qt::NoButton, button, mods);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
    }
    // Turns the wheel over the middle of the view. Qt counts the angle in eighths of a degree, so
    // 120 is one usual notch of 15 degrees. A positive delta lowers scaleTime(), the time per
    // column, and so zooms in.
    void wheel(int delta)
    {
        QWheelEvent e(QPointF(400, 100), QPointF(view->mapToGlobal(QPoint(400, 100))), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    }
    void key(int k, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(view.get(), &e);
    }
    static QString tipText() { return TipLabel::instance() ? TipLabel::instance()->text() : QString(); }
    // The pictures are kept for people to look at. No expectation rests on the saved file.
    static void save(const QImage& image, const char* name)
    {
        QDir().mkpath(QString::fromUtf8(TRENDSCOPE_IMAGE_DIR));
        image.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/")) + QLatin1String(name));
    }
    // Counts the matching pixels of one column in rows from `from` up to but not including `to`,
    // with both ends cut to the image. Rows 25 to 150 of a 200-row picture are 125 pixels, and the
    // default end means the whole height. `x` is not cut, so the caller keeps it inside the image.
    static int countColumn(const QImage& image, int x, const std::function<bool(QRgb)>& is, int from = 0, int to = 1 << 20)
    {
        int n = 0;
        for (int y = std::max(0, from); y < std::min(to, image.height()); ++y)
            n += is(image.pixel(x, y)) ? 1 : 0;
        return n;
    }

    ModelPtr model;
    // Borrowed from the model, so the fixture does not delete it. It must not be used once
    // TearDown has cleared the model.
    Group* group = nullptr;
    std::unique_ptr<GraphicsView> view;
};

TEST_F(GraphicsViewTest, AsksForTheHeightOfItsCaptionsAndLanesOrThePanelsHeight)
{
    const int font = QFontMetrics(QApplication::font()).height();
    EXPECT_EQ(view->sizeHint(), QSize(100, 100)) << "an empty group: the panel height";
    addGraphs(group, {kPressure, kLevel, kValve, kPump});
    // Two analog graphs take a caption of the font height plus 5 each, and two discrete ones a
    // lane of one text line each. With a font height of 15 and a text line of 18 that would be 40
    // + 36 = 76, and the panel's 100 would win.
    const int wanted = 2 * (font + 5) + 2 * textLineHeight();
    EXPECT_EQ(view->sizeHint(), QSize(100, std::max(100, wanted)));
    view->setPanelHeight(400);
    EXPECT_EQ(group->heightPanel(), 400);
    EXPECT_EQ(view->sizeHint(), QSize(100, std::max(400, wanted)));
    EXPECT_EQ(view->minimumSizeHint(), view->sizeHint());
    // Hidden graphs take no room.
    view->setPanelHeight(10);
    // The panel height was put down to 10 first, which is less than two captions need. The hint is
    // therefore set by the graphs alone, and the lane that the hidden valve gives up can be seen
    // in it.
    group->components().findByGid(gid(kValve))->setVisible(false);
    EXPECT_EQ(view->sizeHint().height(), 2 * (font + 5) + textLineHeight());
}

TEST_F(GraphicsViewTest, SceneSplitsTheBackgroundAtThePresentAndDrawsTheGridOnLocalSteps)
{
    putNowAt(400);
    const auto& palette = model->palette();
    const QImage image = view->picture();
    save(image, "graphicsview-scene.png");
    const int now = columnOf(TimeUlvo::systemTime().value());
    ASSERT_NEAR(now, 400, 2);
    // Counts along row 100. The strips end at column 390 and start again at 410, so the present's
    // line and a small drift of the clock fall in neither. Each strip has 390 columns, and asking
    // for more than 330 leaves up to 59 of them to grid lines.
    auto count = [&](int from, int to, QColor c) {
        int n = 0;
        for (int x = from; x < to; ++x)
            n += image.pixel(x, 100) == c.rgb() ? 1 : 0;
        return n;
    };
    // Past and future backgrounds, broken only by grid lines.
    EXPECT_GT(count(0, 390, palette[0]), 330);
    EXPECT_EQ(count(0, 390, palette[1]), 0);
    EXPECT_GT(count(410, 800, palette[1]), 330);
    EXPECT_EQ(count(410, 800, palette[0]), 0);
    // The grid: one line at every label step of the local clock, nothing between.
    const qint64 step = group->labelStep();
    // The step is a divisor just below and the stride of the loop, so a zero would stop the
    // program with a division by zero.
    ASSERT_GT(step, 0);
    const qint64 left = group->visibleRange().start().value();
    // Finds the first step after the left edge on the local clock and turns it back to universal
    // time, which columnOf() works in. With step 60 and a local left edge of 130, 130 / 60 + 1 is
    // 3, so the first line is at 180. An edge exactly on a step goes on to the next one.
    qint64 t = TimeUlvo((TimeUlvo(left).toLocal().value() / step + 1) * step).toUniversal().value();
    // A step that falls on the present is counted but not looked at: the present's line covers it
    // (with the default scale four steps fit in the view, so that happens in a few runs of a hundred).
    int lines = 0;
    for (; t < group->visibleRange().stop().value(); t += step) {
        const int x = columnOf(t);
        // The check below reads column x + 1 as well, which must stay under 800.
        if (x < 1 || x > 798)
            continue;
        ++lines;
        if (std::abs(x - now) < 3)
            continue;
        // The line may land on either side of the truncated column, so its neighbour is accepted
        // too.
        const bool grid = image.pixel(x, 100) == palette[2].rgb() || image.pixel(x + 1, 100) == palette[2].rgb();
        EXPECT_TRUE(grid) << "grid line at column " << x;
        // The empty pixel is looked for on the side away from the present, 3 columns to the left
        // for lines before it and to the right for lines after it, so the present's own line is
        // not met.
        EXPECT_NE(image.pixel(x + (x < now ? -3 : 3), 100), palette[2].rgb()) << "nothing beside it";
    }
    EXPECT_GE(lines, 3);
}

TEST_F(GraphicsViewTest, TheCurrentTimeAndNowLinesShowOnlyWhereAndWhenTheyBelong)
{
    putNowAt(600);
    const qint64 scale = group->scaleTime();
    // The limits are loose because lines drawn with smoothing mix with the background. Dark asks
    // for all three channels under 150, so a red line does not count as the now line.
    auto red = [](QRgb p) { return qRed(p) > 180 && qGreen(p) < 170 && qBlue(p) < 170; };
    auto dark = [](QRgb p) { return qRed(p) < 150 && qGreen(p) < 150 && qBlue(p) < 150; };
    // The marker follows the mouse in standing mode and makes its time the current one.
    group->moveMarkerTo(QPoint(200, 100));
    // The now line stands where the clock stood as the picture was made: between the columns of
    // the moments before and after it (on a loaded machine the clock moves on meanwhile).
    const int nowBefore = columnOf(TimeUlvo::systemTime().value());
    QImage image = view->picture();
    const int now = columnOf(TimeUlvo::systemTime().value());
    save(image, "graphicsview-lines.png");
    // A line on the border of two columns may share its ink between them, so both are added up.
    // More than 60 pixels is well under the 200 rows, which leaves room for the gaps of the
    // dashes.
    EXPECT_GT(countColumn(image, 199, red) + countColumn(image, 200, red), 60) << "the dashed current-time line";
    int nowLine = 0;
    // If the clock moved from column 600 to 601 meanwhile, the pairs 600 with 601 and 601 with 602
    // are tried and the fullest one counts.
    for (int x = nowBefore; x <= now; ++x)
        nowLine = std::max(nowLine, countColumn(image, x, dark) + countColumn(image, x + 1, dark));
    EXPECT_GT(nowLine, 40) << "the dotted now line in standing mode";
    EXPECT_EQ(countColumn(image, 100, red), 0);

    // Follow mode: no now line. Animation: neither line.
    model->setMode(Model::kFollowMode);
    image = view->picture();
    EXPECT_EQ(countColumn(image, now, dark) + countColumn(image, now + 1, dark), 0);
    model->setMode(Model::kAnimationMode);
    image = view->picture();
    EXPECT_EQ(countColumn(image, 199, red) + countColumn(image, 200, red), 0);
    model->setMode(Model::kStandingMode);
    // A current time outside the view draws no line.
    model->setCurrentTime(TimeUlvo(group->origin().value() + qint64(group->pixelOffset() + 2000) * scale));
    // Scrolling by 600 shows earlier times, so a moment at column 2000 goes on to column 2600. The
    // columns looked at are the two at each edge, where a line held to the border, and not left
    // out, would appear.
    group->scroll(600, 0);
    image = view->picture();
    for (int x : {0, 1, 798, 799})
        EXPECT_EQ(countColumn(image, x, red), 0);
}

TEST_F(GraphicsViewTest, GraphsAreDrawnOverTheBackground)
{
    addGraphs(group, {kPressure, kValve});
    Component* analog = group->components().findByGid(gid(kPressure));
    Component* logic = group->components().findByGid(gid(kValve));
    ASSERT_TRUE(analog && logic);
    analog->setColor(QColor(0, 0, 255));
    logic->setColor(QColor(255, 0, 0));
    // The whole view in the past, so that no drawn event is held at the present.
    while (group->visibleRange().stop().value() > TimeUlvo::systemTime().value())
        group->scroll(100, 0);
    // The open history requests are ended first, so the picture rests on the events put in by hand
    // below.
    for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
        inmemory::store().endHistory(r.serial);
    const qint64 scale = group->scaleTime();
    // The reverse of columnOf(): the moment at which column x starts. Events at columns 100 and
    // 700 put column 400 in the middle of the graph and column 50 before its beginning.
    auto at = [&](int x) { return group->origin().value() + (group->pixelOffset() + x) * scale; };
    VectorEventPtr av(2);
    CValueEvent a0(at(100), 0, 1), a1(at(700), 0, 1);
    a0.SetFloat(50);
    a1.SetFloat(50);
    av->PutEx(a0);
    av->PutEx(a1);
    analog->history()->addHistoryVector(av);
    VectorEventPtr lv(2);
    lv->PutEx(CValueEvent(at(100), 1, 1));
    lv->PutEx(CValueEvent(at(700), 1, 1));
    logic->history()->addHistoryVector(lv);
    const QImage image = view->picture();
    save(image, "graphicsview-graphs.png");
    auto blue = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 120; };
    auto red = [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 120 && qGreen(p) < 120; };
    // Below the captions: the analog line half-way up its band, the logic step in its lane.
    EXPECT_GT(countColumn(image, 400, blue, 25, 150), 0) << "the analog graph";
    EXPECT_GT(countColumn(image, 400, red, 25, 200), 0) << "the logic lane";
    EXPECT_EQ(countColumn(image, 50, blue, 25, 150), 0) << "nothing before the first event";
}

TEST_F(GraphicsViewTest, SpanTextOnlyInTheBottomPanelWhileTimeIsFastened)
{
    auto* second = new Group;
    model->appendGroup(second);
    GraphicsView bottom;
    bottom.setGroup(second);
    bottom.resize(800, 200);
    auto dark = [](QRgb p) { return qGray(p) < 150; };
    // Counts the dark pixels in the bottom right corner, rows 170 to 197 and columns 600 to 797,
    // where the span text is written.
    auto ink = [&](const QImage& image) {
        int n = 0;
        for (int y = 170; y < 198; ++y)
            for (int x = 600; x < 798; ++x)
                n += dark(image.pixel(x, y)) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(model->fastenTime());
    // The present goes to column 100 so that the dark now line of standing mode stays out of the
    // corner that ink() counts.
    putNowAt(100);
    second->setRangeTime(group->visibleRange());
    EXPECT_EQ(ink(view->picture()), 0) << "the upper panel shows no span";
    const QImage shown = bottom.picture();
    save(shown, "graphicsview-span.png");
    EXPECT_GT(ink(shown), 20) << "the bottom one does";
    model->setFastenTime(false);
    EXPECT_GT(ink(view->picture()), 20) << "loose time: every panel";
}

TEST_F(GraphicsViewTest, ZoomRectangleRightAndDownZoomsInTheOtherWayOut)
{
    putNowAt(700);
    const qint64 before = group->scaleTime();
    // Dragged with Ctrl: blue while it runs right and down.
    mouse(QEvent::MouseButtonPress, {200, 40}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, {300, 100}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, {400, 160}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(model->mode(), Model::kZoomRectMode);
    // The view remembers the mode in which the drag began. It is what the model returns to after
    // the zoom.
    EXPECT_EQ(view->savedMode(), Model::kStandingMode);
    QImage image = view->picture();
    save(image, "graphicsview-zoom-in.png");
    // The middle of the rectangle that runs from (200, 40) to (400, 160). The edge pixel below is
    // on its left side, half-way down.
    const QRgb inside = image.pixel(300, 100);
    EXPECT_GT(qBlue(inside), qRed(inside) + 20) << "a blue fill";
    const QRgb edge = image.pixel(200, 100);
    EXPECT_GT(qBlue(edge), qRed(edge) + 50) << "outlined darker blue";
    mouse(QEvent::MouseButtonRelease, {400, 160}, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(model->mode(), Model::kAnimationMode);
    // The zoom runs as an animation driven by the event loop. qWaitFor() keeps that loop turning
    // and returns as soon as the mode is back, so the minute is a limit and not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mode() == Model::kStandingMode; }, 60000));
    // Columns 200 to 400 are 201 columns, which now fill all 800. A scale of 1000 becomes about
    // 251, and 2 percent of the old scale is allowed for rounding.
    EXPECT_NEAR(double(group->scaleTime()), double(before) * 201.0 / 800.0, double(before) * 0.02);

    // Left and up: orange, and the view comes back into the rectangle.
    const qint64 zoomed = group->scaleTime();
    // The middle button starts the zoom rectangle without Ctrl.
    mouse(QEvent::MouseButtonPress, {600, 150}, Qt::MiddleButton, Qt::MiddleButton);
    mouse(QEvent::MouseMove, {500, 100}, Qt::NoButton, Qt::MiddleButton);
    mouse(QEvent::MouseMove, {400, 50}, Qt::NoButton, Qt::MiddleButton);
    image = view->picture();
    save(image, "graphicsview-zoom-out.png");
    const QRgb orange = image.pixel(500, 100);
    EXPECT_GT(qRed(orange), qBlue(orange) + 20);
    mouse(QEvent::MouseButtonRelease, {400, 50}, Qt::MiddleButton, Qt::NoButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mode() == Model::kStandingMode; }, 60000));
    // Zooming out squeezes the 800 columns into a rectangle about 200 wide, so each column holds
    // about four times the time. Counted with both edges it is 800 / 201 = 3.98, which the
    // tolerance takes in.
    EXPECT_NEAR(double(group->scaleTime()), double(zoomed) * 4.0, double(zoomed) * 0.1);
}

TEST_F(GraphicsViewTest, ATinyRectangleOrAScaleLimitOnlyShowsANotice)
{
    const TimeUlvoRange range = group->visibleRange();
    // The rectangle is 120 rows tall but 5 columns wide. The zoom acts on time, so its width
    // decides that it is too small.
    drag({200, 40}, {205, 160}, Qt::MiddleButton);
    EXPECT_EQ(tipText(), QStringLiteral("The area of a select is the very small"));
    EXPECT_EQ(model->mode(), Model::kStandingMode) << "restored at once";
    EXPECT_TRUE(sameRange(group->visibleRange(), range));

    group->setScaleTime(minScaleTime());
    // The limit is read back from the group, so the test compares with what the group really keeps
    // and not with what was asked for.
    const qint64 min = group->scaleTime();
    drag({200, 40}, {400, 160}, Qt::MiddleButton);
    EXPECT_EQ(tipText(), QStringLiteral("The time axis is not stretched more"));
    EXPECT_EQ(model->mode(), Model::kStandingMode);
    wheel(120);
    EXPECT_EQ(group->scaleTime(), min);

    group->setScaleTime(maxScaleTime());
    const qint64 max = group->scaleTime();
    wheel(-120);
    EXPECT_EQ(tipText(), QStringLiteral("The time axis is not compressed more"));
    EXPECT_EQ(group->scaleTime(), max);
    drag({400, 160}, {200, 40}, Qt::MiddleButton);
    EXPECT_EQ(group->scaleTime(), max);
}

TEST_F(GraphicsViewTest, WheelZoomsInEveryModeAndAZoomFromFollowModeEndsStanding)
{
    const qint64 scale = group->scaleTime();
    wheel(120);
    EXPECT_LT(group->scaleTime(), scale);
    model->setMode(Model::kFollowMode);
    // One notch in and two notches out leave the scale one notch above the start. Had follow mode
    // ignored the wheel, it would still be below it.
    wheel(-120);
    wheel(-120);
    EXPECT_GT(group->scaleTime(), scale);
    // A left press on the empty area in follow mode starts no drag-scroll.
    mouse(QEvent::MouseButtonPress, {300, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(model->mode(), Model::kFollowMode);
    mouse(QEvent::MouseButtonRelease, {300, 100}, Qt::LeftButton, Qt::NoButton);
    drag({200, 40}, {400, 160}, Qt::MiddleButton);
    // Waits for the end of the animation and not for standing mode, so that a return to follow
    // mode fails at the next line with the wrong mode named, without a minute's wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mode() != Model::kAnimationMode; }, 60000));
    EXPECT_EQ(model->mode(), Model::kStandingMode);
}

TEST_F(GraphicsViewTest, AnimationIgnoresPressesAndKeysButNotTheWheel)
{
    model->setMode(Model::kAnimationMode);
    const TimeUlvoRange range = group->visibleRange();
    drag({200, 100}, {300, 100}, Qt::LeftButton);
    key(Qt::Key_Right);
    EXPECT_TRUE(sameRange(group->visibleRange(), range));
    EXPECT_EQ(model->mode(), Model::kAnimationMode);
    const qint64 scale = group->scaleTime();
    wheel(120);
    EXPECT_LT(group->scaleTime(), scale);
}

TEST_F(GraphicsViewTest, ArrowKeysScrollByAPixelOrFiveOnRepeatOnlyWhileStanding)
{
    const qint64 scale = group->scaleTime();
    auto start = [&] { return group->visibleRange().start().value(); };
    const qint64 t0 = start();
    key(Qt::Key_Right);
    EXPECT_EQ(start() - t0, scale) << "Right scrolls by -1 pixel: one column later";
    // Auto-repeat moves five columns, so the start is 1 + 5 = 6 columns later than at first. The
    // single Left after it takes one back and leaves 5.
    key(Qt::Key_Right, true);
    EXPECT_EQ(start() - t0, 6 * scale);
    key(Qt::Key_Left);
    EXPECT_EQ(start() - t0, 5 * scale);
    model->setMode(Model::kFollowMode);
    // The start is read again after the switch to follow mode, so that only the keys could account
    // for a change.
    const qint64 t1 = start();
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    EXPECT_EQ(start(), t1);
}

TEST_F(GraphicsViewTest, DraggingTheEmptyAreaScrollsAndRestoresTheMode)
{
    const qint64 scale = group->scaleTime();
    const qint64 t0 = group->visibleRange().start().value();
    mouse(QEvent::MouseButtonPress, {400, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(model->mode(), Model::kDragMode);
    mouse(QEvent::MouseMove, {430, 100}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {450, 100}, Qt::NoButton, Qt::LeftButton);
    // The mouse went from column 400 to 450 in two moves, of 30 and 20. The content went 50
    // columns to the right with it, so the left edge shows a moment 50 steps earlier.
    EXPECT_EQ(group->visibleRange().start().value(), t0 - 50 * scale) << "the content follows the mouse";
    mouse(QEvent::MouseButtonRelease, {450, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(model->mode(), Model::kStandingMode);
}

TEST_F(GraphicsViewTest, AMarkerHandleDragsItsMarker)
{
    model->setShowMarkers(true);
    view->show();
    MarkerSet m = group->markers();
    m.place(0, 800);
    group->setMarkers(m);
    // The handle's column is read back from the group, so the press hits it wherever the marker
    // was put. Row 3 is in the strip at the top where the handle is taken.
    const int x = group->markers().positions[0];
    mouse(QEvent::MouseButtonPress, {x, 3}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view->isMarkerDragged());
    EXPECT_EQ(group->markers().current, 0);
    mouse(QEvent::MouseMove, {x + 120, 3}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(group->markers().positions[0], x + 120);
    mouse(QEvent::MouseButtonRelease, {x + 120, 3}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->isMarkerDragged());
    EXPECT_EQ(group->markers().current, -1);
    EXPECT_EQ(model->mode(), Model::kStandingMode);
    const QImage image = view->picture();
    save(image, "graphicsview-markers.png");
}

TEST_F(GraphicsViewTest, GraphsDropOnlyWhereTheirParameterIsMissing)
{
    addGraphs(group, {kPressure, kValve});
    auto* other = new Group;
    model->appendGroup(other);
    GraphicsView target;
    target.setGroup(other);
    target.resize(800, 200);

    ComponentVector dragged;
    dragged.append(ComponentPtr(group->components().findByGid(gid(kPressure))));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // QDataStream's layout of Qt types depends on its version, so the version is fixed before
        // anything is stored.
        out.setVersion(17);
        dragged.store(out);
    }
    QMimeData mime;
    mime.setData(GraphicsView::oscillographMimeType(), bytes);
    // Delivers the event straight to the view, without a real drag, and returns the view's answer.
    auto enter = [&](GraphicsView& v, const QMimeData& data) {
        QDragEnterEvent e(QPoint(100, 100), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&v, &e);
        return e.isAccepted();
    };
    auto drop = [&](GraphicsView& v, const QMimeData& data) {
        QDropEvent e(QPointF(100, 100), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&v, &e);
    };
    EXPECT_FALSE(enter(*view, mime)) << "its own group already has the parameter";
    EXPECT_TRUE(enter(target, mime));
    drop(target, mime);
    ASSERT_NE(other->components().findByGid(gid(kPressure)), nullptr);
    EXPECT_NE(group->components().findByGid(gid(kPressure)), nullptr) << "a copy: the source keeps it";
    model->undo();
    EXPECT_EQ(other->components().findByGid(gid(kPressure)), nullptr) << "one undo step";

    // Hostile bytes under the type are refused.
    QMimeData broken;
    // The length is given because the text starts with raw bytes: 4 of them, 8 characters and the
    // closing zero make 13.
    broken.setData(GraphicsView::oscillographMimeType(), QByteArray("\x7f\xff\xff\xff garbage", 13));
    EXPECT_FALSE(enter(target, broken));
    // The drop is sent although the enter was refused, so the drop has to check the data by
    // itself.
    drop(target, broken);
    EXPECT_TRUE(other->components().isEmpty());
}

TEST_F(GraphicsViewTest, ParametersComeFromTheDragAndAStaleClipboardNeverMakesAForeignDragAcceptable)
{
    DescribeParameterContainer chosen;
    chosen.append(record(kLevel));
    chosen.append(record(kPump));
    QMimeData mime;
    mime.setData(Clipboard::describeParameterMimeType(), Clipboard::parameterListData(chosen));
    QSignalSpy entered(view.get(), &GraphicsView::enterDragParameter);
    QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &e);
    EXPECT_TRUE(e.isAccepted());
    // The signal tells the outside that parameters are being dragged over the view. It must come
    // once for one enter.
    EXPECT_EQ(entered.count(), 1);
    QDropEvent d(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &d);
    EXPECT_NE(group->components().findByGid(gid(kLevel)), nullptr);
    EXPECT_NE(group->components().findByGid(gid(kPump)), nullptr);

    // A list that holds a text parameter is not taken.
    DescribeParameterContainer mixed;
    mixed.append(record(kMessage));
    QMimeData text;
    text.setData(Clipboard::describeParameterMimeType(), Clipboard::parameterListData(mixed));
    QDragEnterEvent e2(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &e2);
    EXPECT_FALSE(e2.isAccepted());

    // Parameters on the clipboard from an earlier copy do not make a drag of plain text acceptable.
    DescribeParameterContainer stale;
    stale.append(record(kPressure));
    // The clipboard now holds a list that the view would take. Only the drag's own data may
    // decide, so both the enter and the drop with plain text must leave the group without this
    // graph.
    Clipboard::copyToClipboard(stale);
    QMimeData foreign;
    foreign.setText(QStringLiteral("hello"));
    QDragEnterEvent e3(QPoint(10, 10), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &e3);
    EXPECT_FALSE(e3.isAccepted());
    QDropEvent d3(QPointF(10, 10), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &d3);
    EXPECT_EQ(group->components().findByGid(gid(kPressure)), nullptr);
}

TEST_F(GraphicsViewTest, TheCloseButtonRemovesItsGroupAfterTheClickInOneUndoStep)
{
    auto* second = new Group;
    model->appendGroup(second);
    addGraphs(second, {kPressure});
    GraphicsView other;
    other.setGroup(second);
    other.setCloseButtonEnabled(false);
    EXPECT_FALSE(other.closeButton()->isEnabled());
    other.setCloseButtonEnabled(true);
    ASSERT_EQ(model->groups().size(), 2);
    // The group is removed from the event loop and not inside the click, so the count is still 2
    // on the next line and drops once qWaitFor() turns the loop.
    other.closeButton()->click();
    EXPECT_EQ(model->groups().size(), 2) << "queued";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->groups().size() == 1; }, 60000));
    model->undo();
    ASSERT_EQ(model->groups().size(), 2);
    // Undo brings the group back together with the graph it held, not as an empty panel.
    EXPECT_EQ(model->groups().last()->components().size(), 1);
}

} // namespace
