#pragma once
// ValueChartView: the live chart of the debugging tabs. It draws the values its dialog hands to it
// (appendValue) over a sliding window of one, five or ten minutes that ends now; it has no source of
// its own and keeps nothing beyond the window. The window's time axis moves on a 200 ms display
// timer (wall clock, not the test time scale). The value axis is fitted to the points held, to round
// 1, 2, 5 steps; the bounds are kept incrementally (no copy of the series per value). The range,
// the markers and the smoothing are kept under "Settings/ValueChartView/..." of the default settings
// store, read at construction and written at destruction. GUI thread only.
#include <QList>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <deque>

class ValueEvent;
class QCheckBox;
class QComboBox;
class QTimer;
namespace QtCharts {
class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;
class QXYSeries;
} // namespace QtCharts

class ValueChartView : public QWidget {
    Q_OBJECT
public:
    explicit ValueChartView(QWidget* parent = nullptr);
    ~ValueChartView() override;

    // Adds one value, drops the leading points older than the window start minus one second and
    // fits the value axis to the points as they were before the drop.
    void appendValue(const ValueEvent& event);

    QtCharts::QXYSeries* series() const { return m_series; }
    QtCharts::QValueAxis* valueAxis() const { return m_axisY; }
    QtCharts::QDateTimeAxis* timeAxis() const { return m_axisX; }
    QtCharts::QChartView* chartView() const { return m_view; }
    QComboBox* rangeBox() const { return m_range; }
    QCheckBox* markersBox() const { return m_markers; }
    QCheckBox* smoothingBox() const { return m_smoothing; }

    // The smallest of 1, 2, 5 or 10 times a power of ten that is at least `value`; 0 (and a
    // critical line) for a value at or below the double epsilon or a negative one.
    static double tolerantStepValue(double value);
    // The fitted range for values from `minimum` to `maximum` with `tickCount` ticks; false (the
    // range to be kept) when there is none: no spread after the flat-line band, or a zero step.
    static bool fitRange(double minimum, double maximum, int tickCount, double* lower, double* upper);

private:
    void updateTimeWindow();
    void rebuildSeries(bool smooth);
    void fitValueAxis(double minimum, double maximum);
    void pushBounds(double y);
    void popBounds(int count);

    QtCharts::QChartView* m_view = nullptr;
    QComboBox* m_range = nullptr;
    QCheckBox* m_markers = nullptr;
    QCheckBox* m_smoothing = nullptr;
    QtCharts::QChart* m_chart = nullptr;
    QtCharts::QXYSeries* m_series = nullptr;
    QtCharts::QDateTimeAxis* m_axisX = nullptr;
    QtCharts::QValueAxis* m_axisY = nullptr;
    QTimer* m_timer = nullptr;

    // Sliding minimum and maximum of the series' y values: monotonic queues of (sequence, y). Points
    // leave the series only from the front, so a sequence number below m_front has left.
    std::deque<std::pair<std::uint64_t, double>> m_minima;
    std::deque<std::pair<std::uint64_t, double>> m_maxima;
    std::uint64_t m_front = 0;
    std::uint64_t m_next = 0;
};
