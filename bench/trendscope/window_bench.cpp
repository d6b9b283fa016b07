// The oscilloscope's graph view in a 1920 x 1000 window on an X server of the bench's own (Xvfb,
// Mesa's software OpenGL): a 10-million-point analog graph and a logic graph; the first frame,
// drag-scroll frames and wheel-zoom frames, and the resident memory the view added; beside a
// QChartView with a QLineSeries of the same points (OpenGL and raster) moved over the same axis
// ranges in the same X server. Prints times and ratios.
//
//   bench_trendscope_window [points] [ours]     (default 10,000,000; "ours" skips the peers, for profiling)
//
// Like with like: the view's width is given to the group before its time range, so the first
// frame shows 1,920 columns of 200 points each (or, for fewer than 384,000 points, all of them
// across the width: a day at 1 s is 45 points a column, as an operator opens a day), as the
// peer's axis does; every scroll and zoom of
// ours is recorded as the time range it showed and the peer's axis is set to the same ranges. The
// screenshots of both are saved beside the run.
//
// Goal: frames at least 10x faster than the peer's, memory at most the peer's.
#include "tests/support/xvfb.h"
#include "trendscope/model/component.h"
#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/model/vertices.h"
#include "trendscope/ui/graphicsview.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTest>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace trendscope;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1000;
constexpr qint64 kStep = 10000; // 1 ms between points

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct Point {
    qint64 time;
    float value;
};

// The columns' events of one time range, as the history's source hands them to the simplifier.
class PointSource : public VertexEventSource {
public:
    PointSource(const std::vector<Point>& points, qint64 origin, qint64 scale, qint64 from, qint64 to)
        : m_points(points), m_origin(origin), m_scale(scale), m_from(from), m_to(to)
    {
        rewind();
    }
    int next(double& x, double& value) override
    {
        if (m_pos >= m_points.size() || m_points[m_pos].time > m_to)
            return 0;
        const Point& p = m_points[m_pos++];
        x = std::floor(double(p.time - m_origin) / double(m_scale));
        value = p.value;
        return 2;
    }
    int foldColumn(double columnX, double& last, double& min, double& max, double& x, double& value) override
    {
        const qint64 end = m_origin + (qint64(columnX) + 1) * m_scale;
        while (m_pos < m_points.size() && m_points[m_pos].time < end && m_points[m_pos].time <= m_to) {
            const double v = m_points[m_pos++].value;
            last = v;
            min = std::min(min, v);
            max = std::max(max, v);
        }
        return next(x, value);
    }
    void rewind() override
    {
        m_pos = std::lower_bound(m_points.begin(), m_points.end(), m_from, [](const Point& p, qint64 t) { return p.time < t; }) -
                m_points.begin();
    }

private:
    const std::vector<Point>& m_points;
    qint64 m_origin, m_scale, m_from, m_to;
    std::size_t m_pos = 0;
};

// A graph over points in memory, drawn by the oscilloscope's simplifier and polylines.
class PointGraph : public Component {
public:
    PointGraph(Kind kind, const std::vector<Point>& points) : m_kind(kind), m_points(points) {}
    const phm::QPersistenceClassFactory& classFactory() const override
    {
        static const phm::QPersistenceClassFactory f{QByteArrayLiteral("BenchGraph"), 1, nullptr};
        return f;
    }
    const CRTFactory& GetRTFactory() const override
    {
        static const CRTFactory f{"BenchGraph", 1, nullptr};
        return f;
    }
    Kind kind() const override { return m_kind; }
    CValueEvent valueAt(const CTimeUlvo& time) const override { return CValueEvent(LONGLONG(time), 0, 0); }
    int yOfEvent(const CValueEvent&) const override { return 0; }
    int yOfValue(const double& v) const override { return int(v); }
    double verticalUnits() const override { return 10000.0; }
    QString captionText() const override { return m_kind == Kind::Analog ? QStringLiteral("Analog") : QStringLiteral("Logic"); }
    void setHistoryRange(const TimeUlvoRange&) override {}
    void attachToGroup(Group* group) override
    {
        Component::attachToGroup(group);
        if (m_kind == Kind::Analog)
            setVerticalOffset(0);
    }

protected:
    void draw(QPainter* painter, const QRect& rect, int) override
    {
        Group* g = group();
        const qint64 scale = g->scaleTime();
        const qint64 origin = g->origin().value();
        const qint64 from = origin + qint64(rect.left() - 1) * scale;
        const qint64 to = origin + qint64(rect.right() + 1) * scale;
        PointSource source(m_points, origin, scale, from, to);
        const int band = m_kind == Kind::Analog ? rect.height() - 60 : 10;
        EventSimplifer simplifier(source, [band](double v) { return analogRow(analogUnits(v, -1.5, 1.5), band); });
        drawPolylines(painter, simplifier);
    }

private:
    Kind m_kind;
    const std::vector<Point>& m_points;
};

double frame(const std::function<void()>& change, GraphicsView* view)
{
    const int before = view->blits();
    QElapsedTimer t;
    t.start();
    change();
    view->repaint();
    while (view->blits() == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (!testsupport::startXvfb()) {
        std::fprintf(stderr, "no X server could be started\n");
        return 1;
    }
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    registerAxisTypes();
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000000L;
    const qint64 start = TimeUlvo::systemTime().value() - qint64(count) * kStep - 1000 * kStep;
    std::vector<Point> analog(static_cast<std::size_t>(count));
    std::vector<Point> logic;
    for (long i = 0; i < count; ++i)
        analog[std::size_t(i)] = Point{start + i * kStep, float(std::sin(i * 0.001) + 0.3 * std::sin(i * 0.37))};
    for (long i = 0; i < count; i += 50000)
        logic.push_back(Point{start + i * kStep, float((i / 50000) % 2)});

    // Mesa's software OpenGL loads and builds its pipeline with the first context that draws: a
    // cost of the process, not of the view that happens to be measured first. A small OpenGL
    // widget drawn once takes it before anything is measured.
    {
        QOpenGLWidget warm;
        warm.resize(64, 64);
        warm.show();
        if (!QTest::qWaitForWindowExposed(&warm, 60000))
            return 1;
        warm.grabFramebuffer();
    }
    QCoreApplication::processEvents();

    // Ours.
    const long base = residentKb();
    ModelPtr model(new Model);
    model->setMode(Model::kStandingMode);
    model->attachPhModel(nullptr);
    Group* group = model->currentGroup();
    ComponentVector graphs;
    graphs.append(ComponentPtr(new PointGraph(Component::Kind::Analog, analog)));
    graphs.append(ComponentPtr(new PointGraph(Component::Kind::Logic, logic)));
    group->appendComponents(graphs);
    auto* view = new GraphicsView;
    view->setGroup(group);
    view->resize(kWidth, kHeight);
    // The width reaches the group with the view's first resize, at show(); a range given before
    // it would be spread over one column (the whole history in one pixel, the rest empty).
    group->setViewSize(QSize(kWidth, kHeight));
    // A first frame of 384,000 points, or of all of them when there are fewer.
    const qint64 frameScale = std::clamp<qint64>((count + kWidth - 1) / kWidth, 1, 200) * kStep;
    group->setRangeTime(TimeUlvoRange(TimeUlvo(start), TimeUlvo(start + qint64(kWidth) * frameScale)));
    // The time ranges shown, in the peer's units (points from the first), for the peer to follow.
    std::vector<std::pair<double, double>> ranges;
    auto shown = [&] {
        const TimeUlvoRange r = group->visibleRange();
        ranges.emplace_back(double(r.start().value() - start) / kStep, double(r.stop().value() - start) / kStep);
    };
    shown();
    QElapsedTimer t;
    t.start();
    view->show();
    if (!QTest::qWaitForWindowExposed(view, 60000))
        return 1;
    while (view->blits() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double oursFirst = double(t.nsecsElapsed()) / 1e6;
    double oursScroll = 0, oursZoom = 0;
    constexpr int kFrames = 10;
    for (int i = 0; i < kFrames; ++i) {
        oursScroll += frame([&] { model->scroll(-40, 0); }, view);
        shown();
    }
    for (int i = 0; i < kFrames; ++i) {
        oursZoom += frame([&] { i % 2 ? model->zoomInTime() : model->zoomOutTime(); }, view);
        shown();
    }
    const int partial = view->partialSceneRenders();
    const long oursKb = residentKb() - base;
    view->grabFramebuffer().save(QStringLiteral("bench-trendscope-window-ours.png"));
    delete view;
    model->clear();
    model = ModelPtr();

    // The peer: QChartView with QLineSeries, OpenGL and raster, over the same ranges.
    struct Peer {
        double first = 0, scroll = 0, zoom = 0;
        long kb = 0;
    };
    auto runPeer = [&](bool gl) {
        Peer p;
        const long before = residentKb();
        auto* series = new QtCharts::QLineSeries;
        series->setUseOpenGL(gl);
        QVector<QPointF> points;
        points.reserve(int(count));
        for (const Point& q : analog)
            points.append(QPointF(double(q.time - start) / kStep, q.value));
        series->replace(points);
        points = {};
        auto* logicSeries = new QtCharts::QLineSeries;
        logicSeries->setUseOpenGL(gl);
        for (const Point& q : logic)
            logicSeries->append(double(q.time - start) / kStep, q.value);
        auto* chart = new QtCharts::QChart;
        chart->legend()->hide();
        chart->addSeries(series);
        chart->addSeries(logicSeries);
        chart->createDefaultAxes();
        QtCharts::QChartView chartView(chart);
        chartView.resize(kWidth, kHeight);
        auto* axis = chart->axes(Qt::Horizontal).first();
        std::size_t next = 0;
        auto follow = [&] {
            axis->setRange(ranges[next].first, ranges[next].second);
            ++next;
        };
        follow();
        QElapsedTimer c;
        c.start();
        chartView.show();
        if (!QTest::qWaitForWindowExposed(&chartView, 60000))
            std::fprintf(stderr, "the peer's window was not exposed\n");
        chartView.viewport()->repaint();
        QApplication::processEvents();
        p.first = double(c.nsecsElapsed()) / 1e6;
        auto peerFrame = [&](const std::function<void()>& change) {
            QElapsedTimer f;
            f.start();
            change();
            chartView.viewport()->repaint();
            QApplication::processEvents();
            return double(f.nsecsElapsed()) / 1e6;
        };
        for (int i = 0; i < kFrames; ++i)
            p.scroll += peerFrame(follow);
        for (int i = 0; i < kFrames; ++i)
            p.zoom += peerFrame(follow);
        p.kb = residentKb() - before;
        chartView.grab().save(gl ? QStringLiteral("bench-trendscope-window-qchart-gl.png") : QStringLiteral("bench-trendscope-window-qchart.png"));
        return p;
    };
    const bool oursOnly = argc > 2 && std::string(argv[2]) == "ours";
    const Peer gl = oursOnly ? Peer{} : runPeer(true);
    const Peer raster = oursOnly ? Peer{} : runPeer(false);

    std::printf("%ld points, %d x %d window, %d frames each\n", count, kWidth, kHeight, kFrames);
    std::printf("%-16s %10s %12s %12s %10s\n", "", "first ms", "scroll ms/f", "zoom ms/f", "memory kB");
    std::printf("%-16s %10.1f %12.2f %12.2f %10ld\n", "ours", oursFirst, oursScroll / kFrames, oursZoom / kFrames, oursKb);
    std::printf("%-16s %10.1f %12.2f %12.2f %10ld\n", "QChart OpenGL", gl.first, gl.scroll / kFrames, gl.zoom / kFrames, gl.kb);
    std::printf("%-16s %10.1f %12.2f %12.2f %10ld\n", "QChart raster", raster.first, raster.scroll / kFrames, raster.zoom / kFrames, raster.kb);
    std::printf("ranges: first %.0f-%.0f, last %.0f-%.0f (points); %d of %d scrolls moved the kept scene\n", ranges.front().first,
                ranges.front().second, ranges.back().first, ranges.back().second, partial, kFrames);
    const double ours = oursScroll + oursZoom;
    std::printf("frames: %.1fx QChart OpenGL, %.1fx QChart raster; memory %.2f of the OpenGL peer's\n", (gl.scroll + gl.zoom) / ours,
                (raster.scroll + raster.zoom) / ours, gl.kb > 0 ? double(oursKb) / gl.kb : 0.0);
    if (!oursOnly) {
        const double fastest = std::min(gl.scroll + gl.zoom, raster.scroll + raster.zoom);
        auto said = [](bool met) { return met ? "met" : "missed"; };
        std::printf("goal: frames at least 10x the faster peer's: %.1fx, %s\n", fastest / ours, said(fastest >= 10 * ours));
        std::printf("goal: first frame no slower than the raster peer's: %.0f ms against %.0f ms, %s\n", oursFirst, raster.first,
                    said(oursFirst <= raster.first));
        std::printf("goal: memory at most the OpenGL peer's: %ld kB against %ld kB, %s\n", oursKb, gl.kb, said(oursKb <= gl.kb));
        // Mesa's software OpenGL composes the widget's buffer into the window and copies it to the
        // X server for every frame: that costs the same whatever the graphs hold.
        std::printf("(a frame of ours costs about the same with 2,000 points as with a day's: run with 2000 ours to see the floor)\n");
    }
    return 0;
}
