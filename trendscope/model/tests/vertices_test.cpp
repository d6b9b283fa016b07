// Vertex generation: the per-column simplifier, step corners, areas and polylines drawn into
// images.
#include "fixture.h"

#include "trendscope/model/vertices.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <climits>
#include <cmath>
#include <vector>

using namespace trendscope;

namespace {

using fixture::Event;
using fixture::ListSource;

// y is the value x 100, so fractional values stay visible.
int hundredfold(double v) { return static_cast<int>(std::lround(v * 100)); }

// Keeps only the y of each vertex until the simplifier returns 0, so the tests built on it check
// which vertices come out and in what order, but neither x nor kinds.
std::vector<int> ysOf(std::vector<Event> events)
{
    ListSource source(std::move(events));
    EventSimplifer simplifier(source, hundredfold);
    std::vector<int> ys;
    QPoint p;
    while (simplifier.next(p) != 0)
        ys.push_back(p.y());
    return ys;
}

// Puts all the values at one x. The extra event at x + 1 is needed because a column is complete
// only once an event of another column is read; its value 0 is the trailing 0 in every expected
// list.
std::vector<Event> column(std::initializer_list<double> values, double x = 3)
{
    std::vector<Event> events;
    for (double v : values)
        events.push_back({x, v});
    events.push_back({x + 1, 0}); // closes the column
    return events;
}

} // namespace

// A column gives its first value, then the maximum, then the minimum, then its last value, leaving
// out an extreme that the first or last already shows. {5, 1, 9, 3} gives 500, 900, 100, 300: the
// maximum precedes the minimum although 1 was read before 9. In {5, 9, 1, 9} the last value is the
// maximum, so only the minimum stands between: 500, 100, 900.
TEST(Simplifier, EachColumnYieldsFirstExtremesAndLast)
{
    struct Case {
        std::initializer_list<double> values;
        std::vector<int> ys; // the closing event adds a final 0
    };
    const Case cases[] = {
        {{5, 9, 1}, {500, 900, 100, 0}},
        {{5, 1, 9, 3}, {500, 900, 100, 300, 0}},
        {{9, 1, 9}, {900, 100, 900, 0}},
        {{4, 4, 4}, {400, 0}},
        {{7}, {700, 0}},
        {{1, 9}, {100, 900, 0}},
        {{9, 1}, {900, 100, 0}},
        {{9, 1, 5}, {900, 100, 500, 0}},
        {{1, 9, 5}, {100, 900, 500, 0}},
        {{5, 9, 1, 9}, {500, 100, 900, 0}},
        {{5, 1, 9, 1}, {500, 900, 100, 0}},
        // A 0..1 parameter keeps its shape: the values are not rounded before comparing.
        {{0.25, 0.75, 0.5}, {25, 75, 50, 0}},
        {{0.5, 0.2, 0.9, 0.4}, {50, 90, 20, 40, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ysOf(column(c.values)), c.ys) << "column of " << c.values.size() << " values starting " << *c.values.begin();
}

// The first vertex leaves as soon as it is read, before the column's extent is known. Here 5 goes
// out as 500, then 9 and 2 are folded in, the source ends, and the extremes and the last value are
// dropped.
TEST(Simplifier, AColumnStillOpenWhenTheHistoryEndsYieldsOnlyItsFirstVertex)
{
    EXPECT_EQ(ysOf({{1, 5}, {1, 9}, {1, 2}}), std::vector<int>{500});
    EXPECT_EQ(ysOf({}), std::vector<int>{});
}

// The first two x differ by 1e-14, well inside the relative tolerance of 1e-12, so both events
// form one column. Its second vertex is held back until the event at x = 2.0 has been read, and by
// then the stored kind is that event's 1, not its own 2.
TEST(Simplifier, ColumnsCompareXFuzzilyAndKindsFollowTheLastRead)
{
    ListSource source({{1.0, 1, 1}, {1.0 + 1e-14, 2, 2}, {2.0, 3, 1}, {3.0, 4, 2}});
    EventSimplifer simplifier(source, hundredfold);
    QPoint p;
    EXPECT_EQ(simplifier.next(p), 1);
    EXPECT_EQ(p, QPoint(1, 100));
    EXPECT_EQ(simplifier.next(p), 1) << "the column's last vertex returns the kind of the event read after it";
    EXPECT_EQ(p, QPoint(1, 200));
    EXPECT_EQ(simplifier.next(p), 1);
    EXPECT_EQ(p, QPoint(2, 300));
    EXPECT_EQ(simplifier.next(p), 2);
    EXPECT_EQ(p, QPoint(3, 400));
    EXPECT_EQ(simplifier.next(p), 0);
    // A reset also rewinds the source, so the same vertices come out again from the first.
    simplifier.reset();
    EXPECT_EQ(simplifier.next(p), 1);
    EXPECT_EQ(p, QPoint(1, 100));
    EXPECT_TRUE(fuzzyEqual(0.0, 0.0));
    // The tolerance scales with the smaller magnitude, so nothing but zero itself equals zero,
    // however tiny the other value.
    EXPECT_FALSE(fuzzyEqual(0.0, 1e-300));
}

// A corner takes the new x and the old y. The event at 5 gives (5, 0) and then (5, 10), the one at
// 8 keeps its y and needs no corner, and the one at 9 changes y but has kind 1, so it starts
// afresh without a corner.
TEST(StepGenerator, AStepGetsItsCornerFirstAndABrokenCurveNone)
{
    // Columns 0, 5, 8, 9 with y 0, 10, 10, 0; the third is broken (kind 1).
    ListSource source({{0, 0, 1}, {5, 10, 2}, {8, 10, 2}, {9, 0, 1}, {12, 10, 2}});
    EventSimplifer simplifier(source, [](double v) { return static_cast<int>(v); });
    VertexStepperGenerator steps(simplifier);
    std::vector<std::pair<int, QPoint>> got;
    QPoint p;
    for (int k = steps.next(p); k != 0; k = steps.next(p))
        got.push_back({k, p});
    const std::vector<std::pair<int, QPoint>> expected = {
        {1, {0, 0}}, {2, {5, 0}}, {2, {5, 10}}, {2, {8, 10}}, {1, {9, 0}}, {2, {12, 0}}, {2, {12, 10}},
    };
    EXPECT_EQ(got, expected);
}

// The area starts on the zero line at (0, 0) and rises to the curve. At the kind 1 vertex (6, 5)
// it drops to (4, 0), moves to (6, 0) and rises again. The final (6, 0) comes from closing the
// last subpath.
TEST(StepGenerator, TheAreaClosesDownToZeroWhereTheCurveBreaks)
{
    ListSource source({{0, 10, 1}, {4, 10, 2}, {6, 5, 1}, {9, 5, 2}});
    EventSimplifer simplifier(source, [](double v) { return static_cast<int>(v); });
    VertexStepperGenerator steps(simplifier);
    const QPainterPath area = stepAreaPath(steps);
    std::vector<QPointF> points;
    for (int i = 0; i < area.elementCount(); ++i)
        points.push_back(QPointF(area.elementAt(i).x, area.elementAt(i).y));
    const std::vector<QPointF> expected = {{0, 0}, {0, 10}, {4, 10}, {4, 0}, {6, 0}, {6, 5}, {9, 5}, {9, 0}, {6, 0}};
    EXPECT_EQ(points, expected);
    VertexStepperGenerator emptySteps(simplifier);
    ListSource none({});
    EventSimplifer emptySimplifier(none, [](double v) { return static_cast<int>(v); });
    VertexStepperGenerator nothing(emptySimplifier);
    // With no events the first read returns 0, and the path stays without elements.
    EXPECT_TRUE(stepAreaPath(nothing).isEmpty());
}

// Units run from 0 at the low end to 10000 at the high end and are not clipped here; analogRow
// does the clipping. For a height of 401, 5000 units are 400 * 5000 / 10000 = 200 rows up from row
// 400, which is row 200.
TEST(AnalogUnits, ViewportMappingRoundsHalfUpAndSurvivesEqualEnds)
{
    EXPECT_EQ(analogUnits(0.5, 0, 1), 5000);
    EXPECT_EQ(analogUnits(0.00025, 0, 1), 3) << "2.5 rounds up";
    EXPECT_EQ(analogUnits(-0.00025, 0, 1), -2) << "-2.5 rounds up";
    EXPECT_EQ(analogUnits(7, 3, 3), 5000) << "equal ends draw at mid-height";
    EXPECT_EQ(analogUnits(1e30, 0, 1), INT_MAX) << "saturates";
    EXPECT_EQ(analogRow(10000, 400), 0);
    EXPECT_EQ(analogRow(0, 400), 399);
    EXPECT_EQ(analogRow(5000, 401), 200);
    EXPECT_EQ(analogRow(20000, 400), 0) << "clipped";
    EXPECT_EQ(analogRow(-3, 400), 399);
    EXPECT_EQ(analogRow(5000, 0), 0);
}

TEST(Drawing, AnAnalogPolylineAndALogicStepLineLandOnTheirPixels)
{
    fixture::app();
    const int w = 200, h = 100;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Analog: 0 at column 10, 10000 at column 100 (broken before column 150), 5000 at 190.
    ListSource analog({{10, 0, 1}, {100, 10000, 2}, {150, 5000, 1}, {190, 5000, 2}});
    // Rows count downward: with h = 100, 0 units fall on row 99, 10000 on row 0, and 5000 on 99 -
    // 49 = row 50.
    EventSimplifer simplifier(analog, [h](double units) { return analogRow(static_cast<int>(units), h); });
    const QPainterPath line = polylinePath(simplifier);
    // Logic: lane of 10 pixels at rows 80..90, a step up at column 60.
    ListSource logic({{0, 0, 1}, {60, 10, 2}, {199, 10, 2}});
    EventSimplifer logicSimplifier(logic, [](double v) { return 90 - static_cast<int>(v); });
    VertexStepperGenerator steps(logicSimplifier);
    const QPainterPath step = polylinePath(steps);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved and its pixels are read.
        QPainter painter(&image);
        // Antialiasing would blend the pen with the background, and the exact colour comparisons
        // below would fail.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(0, 0, 255), 1.0));
        painter.drawPath(line);
        painter.setPen(QPen(QColor(255, 0, 0), 1.0));
        painter.drawPath(step);
    }
    QDir().mkpath(TRENDSCOPE_IMAGE_DIR);
    image.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/polyline-and-steps.png")));
    const QRgb blue = QColor(0, 0, 255).rgb(), red = QColor(255, 0, 0).rgb(), white = QColor(Qt::white).rgb();
    EXPECT_EQ(image.pixel(10, 99), blue) << "the first vertex at the bottom row";
    EXPECT_EQ(image.pixel(100, 0), blue) << "the top vertex";
    // Column 55 is midway between 10 and 100, where the line is at height 49.5, so either
    // neighbouring row is accepted.
    EXPECT_TRUE(image.pixel(55, 49) == blue || image.pixel(55, 50) == blue) << "half-way up the first segment";
    // A line from (100, 0) to (150, 50) would pass exactly through this pixel.
    EXPECT_EQ(image.pixel(125, 25), white) << "no line across the break";
    EXPECT_EQ(image.pixel(170, 50), blue) << "the flat part after the break";
    EXPECT_EQ(image.pixel(30, 90), red) << "the low step";
    EXPECT_EQ(image.pixel(60, 85), red) << "the vertical edge of the step";
    EXPECT_EQ(image.pixel(120, 80), red) << "the high step";
    EXPECT_EQ(image.pixel(30, 80), white);
}

// Draws the same vertices once as a path and once through drawPolylines, and compares the images.
// A QImage is painted by the raster engine, so this covers the branch that collects runs of
// points, not the one for OpenGL.
TEST(Drawing, PolylinesDrawnStraightAwayMatchThePathThroughTheSameVertices)
{
    fixture::app();
    const int w = 300, h = 120;
    std::vector<Event> events;
    // The fixed seed makes every run produce the same events; the unsigned multiplication wraps by
    // definition.
    unsigned seed = 3;
    for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Values lie in 0..9999. The kind is 1, a break, when bits 8 and 9 of the seed are
            // both clear, which is about one event in four.
            events.push_back({static_cast<double>(x), static_cast<double>((seed >> 16) % 10000), (seed & 0x300) == 0 ? 1 : 2});
        }
    // Each call builds its own source and simplifier, because drawing reads the source to its end.
    auto render = [&](bool viaPath, double penWidth) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        ListSource source(events);
        EventSimplifer simplifier(source, [h](double units) { return analogRow(static_cast<int>(units), h); });
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(QColor(0, 0, 255), penWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        if (viaPath)
            painter.drawPath(polylinePath(simplifier));
        else
            drawPolylines(&painter, simplifier);
        return image;
    };
    // A pen of width 0 is Qt's cosmetic pen, one pixel wide under any transform.
    for (double width : {0.0, 1.0}) {
        const QImage path = render(true, width);
        const QImage lines = render(false, width);
        int differing = 0, inked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                differing += path.pixel(x, y) != lines.pixel(x, y);
                inked += path.pixel(x, y) != qRgb(255, 255, 255);
            }
        // Guards the next check: two nearly blank images would agree without proving anything.
        EXPECT_GT(inked, 1000) << width;
        EXPECT_LE(differing, inked / 100) << "pen width " << width;
    }
}
