// 10 million events of one analog parameter drawn into a 1920 x 400 image: the first frame, a
// scroll by 100 pixels and the whole range, by the oscilloscope's per-column simplifier, by Qt
// Charts' QLineSeries and by QCustomPlot with adaptive sampling, in one run. Prints times, the
// resident memory each one added, and the ratios.
//
//   bench_trendscope_draw [events]      (default 10,000,000)
//
// Goal: at least 10x QLineSeries, no slower than QCustomPlot, memory at most QLineSeries's.
#include "trendscope/model/vertices.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace trendscope;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 400;

#pragma pack(push, 1)
struct Event { // the stored form of a value event: time, value, state, flag
    qint64 time;
    float value;
    quint8 state;
    quint8 flag;
};
#pragma pack(pop)
static_assert(sizeof(Event) == 14);

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The events of a time range as columns of an axis (origin, ticks per pixel).
class RangeSource : public VertexEventSource {
public:
    RangeSource(const std::vector<Event>& events, qint64 origin, qint64 scale, qint64 from, qint64 to)
        : m_events(events), m_origin(origin), m_scale(scale), m_from(from), m_to(to)
    {
        rewind();
    }
    int next(double& x, double& value) override
    {
        if (m_pos >= m_events.size() || m_events[m_pos].time > m_to)
            return 0;
        const Event& e = m_events[m_pos++];
        x = std::floor(static_cast<double>(e.time - m_origin) / static_cast<double>(m_scale));
        value = e.value;
        return 2;
    }
    // As the history's source does: the column's events by its time bounds, with no division.
    int foldColumn(double columnX, double& last, double& min, double& max, double& x, double& value) override
    {
        const qint64 end = m_origin + (static_cast<qint64>(columnX) + 1) * m_scale; // first time of the next column
        const std::size_t n = m_events.size();
        double l = last, lo = min, hi = max;
        std::size_t i = m_pos;
        while (i < n && m_events[i].time < end && m_events[i].time <= m_to) {
            const double v = m_events[i++].value;
            l = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        m_pos = i;
        last = l;
        min = lo;
        max = hi;
        return next(x, value);
    }
    void rewind() override
    {
        m_pos = std::lower_bound(m_events.begin(), m_events.end(), m_from, [](const Event& e, qint64 t) { return e.time < t; }) - m_events.begin();
    }

private:
    const std::vector<Event>& m_events;
    qint64 m_origin, m_scale, m_from, m_to;
    std::size_t m_pos = 0;
};

// One frame of ours: the columns first .. first + width of the axis.
void drawOurs(const std::vector<Event>& events, qint64 origin, qint64 scale, int firstColumn, QImage& image)
{
    image.fill(Qt::white);
    const qint64 from = origin + (firstColumn - 1) * scale;
    const qint64 to = origin + (static_cast<qint64>(firstColumn) + kWidth + 1) * scale;
    RangeSource source(events, origin, scale, from, to);
    EventSimplifer simplifier(source, [](double v) { return analogRow(analogUnits(v, -1.5, 1.5), kHeight); });
    QPainter painter(&image);
    QPen pen(Qt::blue, 0); // cosmetic: one device pixel wide
    painter.setPen(pen);
    painter.translate(-firstColumn, 0);
    drawPolylines(&painter, simplifier); // as the analog graph draws
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000000L;
    const qint64 start = 133000000000000000LL;
    const qint64 step = 10000; // 1 ms between events
    const long base = residentKb();

    // Ours: the events as the history holds them.
    auto t0 = std::chrono::steady_clock::now();
    std::vector<Event> events(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i)
        events[static_cast<std::size_t>(i)] = Event{start + i * step, static_cast<float>(std::sin(i * 0.001) + 0.3 * std::sin(i * 0.37)), 1, 0};
    const double oursLoad = msSince(t0);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const qint64 frameScale = 200 * step; // a first frame of 384,000 events
    t0 = std::chrono::steady_clock::now();
    drawOurs(events, start, frameScale, 0, image);
    const double oursFirst = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    drawOurs(events, start, frameScale, 100, image);
    const double oursScroll = msSince(t0);
    const qint64 wholeScale = (count * step) / kWidth + 1;
    t0 = std::chrono::steady_clock::now();
    drawOurs(events, start, wholeScale, 0, image);
    const double oursWhole = msSince(t0);
    image.save("bench-trendscope-ours.png");
    const long oursKb = residentKb() - base;

    // QLineSeries: the same points (x in ms from the start).
    long before = residentKb();
    t0 = std::chrono::steady_clock::now();
    auto* series = new QtCharts::QLineSeries;
    QVector<QPointF> points;
    points.reserve(static_cast<int>(count));
    for (const Event& e : events)
        points.append(QPointF(static_cast<double>(e.time - start) / step, e.value));
    series->replace(points);
    points = {};
    auto* chart = new QtCharts::QChart;
    chart->legend()->hide();
    chart->addSeries(series);
    chart->createDefaultAxes();
    chart->setGeometry(0, 0, kWidth, kHeight);
    QGraphicsScene scene;
    scene.addItem(chart);
    const double chartsLoad = msSince(t0);
    auto renderChart = [&](double from, double to) {
        chart->axes(Qt::Horizontal).first()->setRange(from, to);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
    };
    t0 = std::chrono::steady_clock::now();
    renderChart(0, 200.0 * kWidth);
    const double chartsFirst = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    renderChart(200.0 * 100, 200.0 * (kWidth + 100));
    const double chartsScroll = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    renderChart(0, static_cast<double>(count));
    const double chartsWhole = msSince(t0);
    image.save("bench-trendscope-qlineseries.png");
    const long chartsKb = residentKb() - before;
    scene.removeItem(chart);
    delete chart;

    // QCustomPlot with adaptive sampling.
    before = residentKb();
    t0 = std::chrono::steady_clock::now();
    QCustomPlot plot;
    plot.resize(kWidth, kHeight);
    QCPGraph* graph = plot.addGraph();
    graph->setAdaptiveSampling(true);
    {
        QVector<double> xs, ys;
        xs.reserve(static_cast<int>(count));
        ys.reserve(static_cast<int>(count));
        for (const Event& e : events) {
            xs.append(static_cast<double>(e.time - start) / step);
            ys.append(e.value);
        }
        graph->setData(xs, ys, true);
    }
    plot.yAxis->setRange(-1.5, 1.5);
    const double plotLoad = msSince(t0);
    auto renderPlot = [&](double from, double to) {
        plot.xAxis->setRange(from, to);
        image.fill(Qt::white);
        QCPPainter painter(&image);
        plot.toPainter(&painter, kWidth, kHeight);
    };
    t0 = std::chrono::steady_clock::now();
    renderPlot(0, 200.0 * kWidth);
    const double plotFirst = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    renderPlot(200.0 * 100, 200.0 * (kWidth + 100));
    const double plotScroll = msSince(t0);
    t0 = std::chrono::steady_clock::now();
    renderPlot(0, static_cast<double>(count));
    const double plotWhole = msSince(t0);
    image.save("bench-trendscope-qcustomplot.png");
    const long plotKb = residentKb() - before;

    std::printf("%ld events into %d x %d\n", count, kWidth, kHeight);
    std::printf("%-12s %10s %10s %10s %10s %10s\n", "", "load ms", "first ms", "scroll ms", "whole ms", "memory kB");
    std::printf("%-12s %10.1f %10.1f %10.1f %10.1f %10ld\n", "ours", oursLoad, oursFirst, oursScroll, oursWhole, oursKb);
    std::printf("%-12s %10.1f %10.1f %10.1f %10.1f %10ld\n", "QLineSeries", chartsLoad, chartsFirst, chartsScroll, chartsWhole, chartsKb);
    std::printf("%-12s %10.1f %10.1f %10.1f %10.1f %10ld\n", "QCustomPlot", plotLoad, plotFirst, plotScroll, plotWhole, plotKb);
    const double ours = oursFirst + oursScroll + oursWhole;
    std::printf("drawing: %.1fx QLineSeries, %.2fx QCustomPlot; memory %.2f of QLineSeries's\n",
                (chartsFirst + chartsScroll + chartsWhole) / ours, (plotFirst + plotScroll + plotWhole) / ours,
                chartsKb > 0 ? static_cast<double>(oursKb) / chartsKb : 0.0);
    return 0;
}
