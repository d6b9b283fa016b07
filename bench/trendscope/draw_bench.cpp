// 10 million events of one analog parameter drawn into a 1920 x 400 image: the first frame, a
// scroll by 100 pixels and the whole range, by the oscilloscope's analog graph from its history
// engine (the parameter's history answered through the data server double, as the station's
// history arrives), by Qt Charts' QLineSeries and by QCustomPlot with adaptive sampling, in one
// run. Every frame is the first at its place; the painter is warmed once before any of them, so
// that the process's first paint is charged to none. Prints times, the resident memory each one
// added, and the ratios.
//
//   bench_trendscope_draw [events] [ours]   (default 10,000,000; "ours" leaves out the peers, to
//                                            profile the graph alone)
//
// Goal: at least 10x QLineSeries, no slower than QCustomPlot, memory at most QLineSeries's.
#include "core/model/tests/inmemorysession.h"
#include "core/plugin/values/historyengine.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/dataserverdouble.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"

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
#include <cstring>
#include <fstream>
#include <functional>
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

// The group's view at `scale` ticks per pixel with its first column at `firstTime` (or, with
// `scrollBy`, scrolled on by that many columns), drawn as the graph view draws it (columns from
// the offset, rows upward from the bottom). What the engine asks for on the way is answered
// before the paint, untimed (`settle`). Answers the milliseconds of the change and the paint.
double drawOurs(Model& model, Group* group, qint64 scale, qint64 firstTime, int scrollBy, QImage& image,
                const std::function<void()>& settle)
{
    auto t0 = std::chrono::steady_clock::now();
    if (scrollBy != 0) {
        group->scroll(-scrollBy, 0);
    } else {
        group->setMarkerX(0);
        group->setScaleTime(scale);
        model.setCurrentTime(TimeUlvo(firstTime));
    }
    double ms = msSince(t0);
    settle();
    t0 = std::chrono::steady_clock::now();
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-group->pixelOffset(), kHeight);
    painter.scale(1, -1);
    group->paintComponents(&painter, QRect(group->pixelOffset(), 0, kWidth, kHeight));
    painter.end();
    return ms + msSince(t0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000000L;
    const qint64 start = 133000000000000000LL;
    const qint64 step = 10000; // 1 ms between events

    // The events as the history holds them.
    auto t0 = std::chrono::steady_clock::now();
    std::vector<Event> events(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i)
        events[static_cast<std::size_t>(i)] = Event{start + i * step, static_cast<float>(std::sin(i * 0.001) + 0.3 * std::sin(i * 0.37)), 1, 0};
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter warm(&image);
        warm.drawLine(0, 0, kWidth, kHeight);
        warm.drawText(10, 10, QStringLiteral("0"));
    }
    const long base = residentKb();

    // Ours: an analog graph of a parameter of the data server double in a group of the view's
    // size, its history answered with every event.
    DevRuntimeInstall();
    inmemory::store().reset();
    inmemory::registerWithRuntime();
    double oursLoad = 0, oursFirst = 0, oursScroll = 0, oursWhole = 0;
    long oursKb = 0;
    {
        inmemory::ModelSession session(false);
        CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(record);
        p->gid = CGID_Par(1, 1);
        p->type = CDescribeOfParameter::TypeAnalog;
        p->status |= CDescribe::StatusEnableWork;
        p->SetName("Signal");
        p->propertyAnalog.minViewport = -1.5;
        p->propertyAnalog.maxViewport = 1.5;
        inmemory::store().add(CGID_List::GID_ListOfParameter, *record);
        CDescribe::ReleaseDescribe(record);

        ModelPtr model(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        Group* group = model->currentGroup();
        group->setViewSize(QSize(kWidth, kHeight));
        const qint64 frameScale = 200 * step; // a first frame of 384,000 events
        const qint64 wholeScale = (count * step) / kWidth + 1;
        // The whole range first, so that the engine asks for all of it.
        group->setMarkerX(0);
        group->setScaleTime(wholeScale);
        model->setCurrentTime(TimeUlvo(start));
        DescribeParameter d = DescribeParameter::find(GID_Par(1, 1));
        t0 = std::chrono::steady_clock::now();
        model->appendParameters(group, {&d});
        Component* graph = group->components().findByGid(GID_Par(1, 1));
        if (!graph || !graph->history()) {
            std::fprintf(stderr, "no graph\n");
            return 1;
        }
        // Each request is answered with its events in vectors of at most 65,535, then ended.
        std::vector<CValueEvent> chunk;
        auto answer = [&] {
            for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory()) {
                const qint64 from = LONGLONG(r.range.m_Begin), to = LONGLONG(r.range.m_End);
                auto e = std::lower_bound(events.begin(), events.end(), from, [](const Event& e, qint64 t) { return e.time < t; });
                while (e != events.end() && e->time <= to) {
                    chunk.clear();
                    for (; e != events.end() && e->time <= to && chunk.size() < 65535; ++e) {
                        CValueEvent v(e->time, 0, e->state);
                        v.SetFloat(e->value);
                        chunk.push_back(v);
                    }
                    inmemory::store().answerHistory(r.serial, chunk.data(), static_cast<unsigned>(chunk.size()));
                }
                inmemory::store().endHistory(r.serial);
            }
        };
        while (graph->isDownloading() || !inmemory::store().pendingHistory().empty()) {
            answer();
            QCoreApplication::processEvents();
        }
        oursLoad = msSince(t0);

        auto settle = [&] {
            while (graph->isDownloading() || !inmemory::store().pendingHistory().empty()) {
                answer();
                QCoreApplication::processEvents();
            }
        };
        oursFirst = drawOurs(*model, group, frameScale, start, 0, image, settle);
        image.save("bench-trendscope-ours-first.png");
        oursScroll = drawOurs(*model, group, frameScale, start, 100, image, settle);
        oursWhole = drawOurs(*model, group, wholeScale, start, 0, image, settle);
        image.save("bench-trendscope-ours.png");
        oursKb = residentKb() - base;
        model->clear();
    }
    inmemory::registerWithRuntime(false);
    DevRuntimeUninstall();
    if (argc > 2 && std::strcmp(argv[2], "ours") == 0) {
        std::printf("ours: load %.1f ms, first %.1f ms, scroll %.1f ms, whole %.1f ms, %ld kB\n", oursLoad, oursFirst,
                    oursScroll, oursWhole, oursKb);
        return 0;
    }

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
