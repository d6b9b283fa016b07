// The value chart of the debugging tabs fed one value at a time over a full window of 12,000 and
// 600,000 points (ten minutes of 20 and 1000 values a second), each value pushing one old point
// out (the window moved as the display timer moves it), beside a bare Qt Charts QLineSeries doing
// an append, a removePoints and a min/max scan of its points per value for the axis range, in the
// same run: the chart must reach at least
// the bare series' rate (ratio <= 1). The frame times of the chart with smoothing off and on are
// printed beside (a render of the chart view into an image).
#include "bench/ratios.h"
#include "explorer/dialogs/valuechartview.h"

#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {

constexpr qint64 kWindowTicks = 6000000000; // ten minutes of 100-ns ticks
constexpr double kWindowMs = 600000.0;

double sample(qint64 i) { return 50 + 40 * std::sin(double(i) / 50.0); }

// A chart over the ten-minute window holding `points` values spaced evenly up to now.
struct FilledChart {
    explicit FilledChart(int points)
    {
        chart.rangeBox()->setCurrentIndex(2);
        step = kWindowTicks / points;
        start = TimeUlvo::systemTime().value() - kWindowTicks;
        moveWindow();
        // The window is filled in one go (Qt Charts lays the whole line out again on every point
        // added, so a fill point by point would take hours at 600,000); the smoothing switched on
        // and off rebuilds the series and the chart's bounds from these points.
        QVector<QPointF> initial;
        initial.reserve(points);
        for (int i = 0; i < points; ++i, ++next)
            initial.append(QPointF(double(TimeUlvo(start + next * step).toQDateTime().toMSecsSinceEpoch()), sample(next)));
        chart.series()->replace(initial);
        chart.smoothingBox()->setChecked(true);
        chart.smoothingBox()->setChecked(false);
    }
    void moveWindow()
    {
        // What the display timer does, once per value here so that each value pushes one out.
        const TimeUlvo from(start + next * step - kWindowTicks + step);
        chart.timeAxis()->setRange(from.toQDateTime(), TimeUlvo(from.value() + kWindowTicks).toQDateTime());
    }
    void append()
    {
        chart.appendValue(ValueEvent(QVariant(sample(next)), TimeUlvo(start + next * step), StateObject(StateObject::Normal)));
        ++next;
    }
    ValueChartView chart;
    qint64 step = 0;
    qint64 start = 0;
    qint64 next = 0;
};

void BM_ValueChartView(benchmark::State& state)
{
    FilledChart filled(int(state.range(0)));
    // The display timer moves the window every 200 ms: 4 values of the 20 a second that fill 12,000
    // points in ten minutes, 200 of the 1000 a second that fill 600,000.
    const int perTick = std::max(1, int(state.range(0)) / 3000);
    int count = 0;
    for (auto _ : state) {
        if (++count % perTick == 0)
            filled.moveWindow();
        filled.append();
    }
    benchmark::DoNotOptimize(filled.chart.series()->count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueChartView)->Arg(12000)->Arg(600000)->Unit(benchmark::kMicrosecond);

void BM_BareLineSeries(benchmark::State& state)
{
    const int points = int(state.range(0));
    QChart chart;
    auto* series = new QLineSeries;
    chart.addSeries(series);
    auto* axisY = new QValueAxis;
    chart.addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    const double step = kWindowMs / points;
    QVector<QPointF> initial;
    initial.reserve(points);
    for (int i = 0; i < points; ++i)
        initial.append(QPointF(i * step, sample(i)));
    series->replace(initial);
    qint64 next = points;
    for (auto _ : state) {
        series->append(next * step, sample(next));
        ++next;
        series->removePoints(0, 1);
        const QVector<QPointF> now = series->pointsVector();
        const auto [low, high] = std::minmax_element(now.begin(), now.end(),
                                                     [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        axisY->setRange(low->y(), high->y());
    }
    benchmark::DoNotOptimize(series->count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareLineSeries)->Arg(12000)->Arg(600000)->Unit(benchmark::kMicrosecond);

void BM_ChartFrame(benchmark::State& state)
{
    FilledChart filled(12000);
    filled.chart.smoothingBox()->setChecked(state.range(0) != 0);
    filled.chart.resize(560, 320);
    QImage image(560, 320, QImage::Format_ARGB32_Premultiplied);
    filled.chart.show();
    QCoreApplication::processEvents(); // the series items take their new geometry
    for (auto _ : state) {
        QPainter painter(&image);
        filled.chart.chartView()->render(&painter);
    }
    state.SetLabel(state.range(0) ? "smoothing on" : "smoothing off");
}
BENCHMARK(BM_ChartFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The chart reads and writes its settings; keep the user's untouched.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QCoreApplication::setOrganizationName(QStringLiteral("UlvoBench"));
    return benchratio::run(argc, argv,
                           {{"BM_ValueChartView/12000", "BM_BareLineSeries/12000", 1.0},
                            {"BM_ValueChartView/600000", "BM_BareLineSeries/600000", 1.0}});
}
