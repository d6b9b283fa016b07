#include "explorer/dialogs/valuechartview.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/types/corelog.h"
#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QSettings>
#include <QSpacerItem>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>
#include <limits>

using namespace QtCharts;

namespace {

constexpr qint64 kMinuteTicks = 600000000; // one minute of 100-ns ticks
const char* const kRangeKey = "Settings/ValueChartView/currentRangeTime";
const char* const kPointsKey = "Settings/ValueChartView/showPoints";
constexpr int kMinimumChartWidth = 320;
constexpr int kMinimumChartHeight = 220;
const char* const kSmoothingKey = "Settings/ValueChartView/smoothing";

} // namespace

ValueChartView::ValueChartView(QWidget* parent) : QWidget(parent)
{
    // The view is made on the chart: QChartView::setChart() releases the chart the view made for
    // itself without deleting it.
    m_chart = new QChart;
    m_chart->setBackgroundVisible(false);
    m_view = dialogs::named<QChartView>("chartView", m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setBackgroundBrush(QBrush(Qt::white));
    // Room for the value axis' labels between its ticks and the time labels below: a chart
    // squeezed by its dialog's other controls shows "..." in place of every label.
    m_view->setMinimumSize(kMinimumChartWidth, kMinimumChartHeight);
    m_range = dialogs::named<QComboBox>("comboBoxRange", this);
    for (int n : {1, 5, 10})
        m_range->addItem(QIcon(QStringLiteral(":/Resources/time_scale.png")), tr("%n minute(s)", nullptr, n),
                         QVariant::fromValue<qint64>(kMinuteTicks * n));
    m_range->setCurrentIndex(0);
    m_markers = dialogs::named<QCheckBox>("checkBoxMarkers", tr("Show markers"), this);
    m_smoothing = dialogs::named<QCheckBox>("checkBoxSmoothing", tr("Smoothing"), this);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_range, 0, 0);
    grid->addWidget(m_smoothing, 0, 1);
    grid->addWidget(m_markers, 0, 2);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    grid->addWidget(m_view, 1, 0, 1, 4);

    m_series = new QLineSeries;
    m_chart->addSeries(m_series);
    m_axisX = new QDateTimeAxis;
    m_axisX->setFormat(QStringLiteral("h:mm:ss.zzz"));
    m_axisX->setTitleText(tr("Time"));
    m_axisX->setTitleVisible(false);
    m_axisY = new QValueAxis;
    m_axisY->setRange(0, 100);
    m_axisY->setTitleText(tr("Value"));
    m_axisY->setTitleVisible(false);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(0, 0, 0, 0));

    // A display timer: the window follows the wall clock whatever the test time scale.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ValueChartView::updateTimeWindow);
    m_timer->start(200);
    updateTimeWindow();

    connect(m_markers, &QCheckBox::stateChanged, this, [this](int state) { m_series->setPointsVisible(state != 0); });
    connect(m_smoothing, &QCheckBox::stateChanged, this, [this](int state) { rebuildSeries(state == Qt::Checked); });

    QSettings settings;
    const int range = settings.value(QLatin1String(kRangeKey), 0).toInt();
    if (range >= 0 && range < m_range->count())
        m_range->setCurrentIndex(range);
    m_markers->setChecked(settings.value(QLatin1String(kPointsKey), false).toBool());
    m_smoothing->setChecked(settings.value(QLatin1String(kSmoothingKey), false).toBool());
}

ValueChartView::~ValueChartView()
{
    QSettings settings;
    settings.setValue(QLatin1String(kRangeKey), m_range->currentIndex());
    settings.setValue(QLatin1String(kPointsKey), m_markers->isChecked());
    settings.setValue(QLatin1String(kSmoothingKey), m_smoothing->isChecked());
}

void ValueChartView::updateTimeWindow()
{
    const TimeUlvo now = TimeUlvo::systemTime();
    const qint64 span = m_range->currentData().toLongLong();
    const TimeUlvo start(now.value() - span);
    m_axisX->setRange(start.toQDateTime(), now.toQDateTime());
}

void ValueChartView::pushBounds(double y)
{
    const std::uint64_t sequence = m_next++;
    while (!m_minima.empty() && m_minima.back().second >= y)
        m_minima.pop_back();
    m_minima.emplace_back(sequence, y);
    while (!m_maxima.empty() && m_maxima.back().second <= y)
        m_maxima.pop_back();
    m_maxima.emplace_back(sequence, y);
}

void ValueChartView::popBounds(int count)
{
    m_front += std::uint64_t(count);
    while (!m_minima.empty() && m_minima.front().first < m_front)
        m_minima.pop_front();
    while (!m_maxima.empty() && m_maxima.front().first < m_front)
        m_maxima.pop_front();
}

void ValueChartView::appendValue(const ValueEvent& event)
{
    const double x = double(event.time().toQDateTime().toMSecsSinceEpoch());
    const double y = event.data().toReal();
    m_series->append(x, y);
    pushBounds(y);
    // The fit covers the points as they were before the leading old ones leave.
    const double minimum = m_minima.front().second;
    const double maximum = m_maxima.front().second;

    const double limit = double(m_axisX->min().toMSecsSinceEpoch()) - 1000.0;
    const int count = m_series->count();
    int first = 0;
    while (first < count && m_series->at(first).x() < limit)
        ++first;
    if (first > 0) {
        m_series->removePoints(0, first);
        popBounds(first);
    }
    fitValueAxis(minimum, maximum);
}

void ValueChartView::rebuildSeries(bool smooth)
{
    const QVector<QPointF> points = m_series->pointsVector();
    m_chart->removeSeries(m_series);
    delete m_series;
    m_series = smooth ? static_cast<QXYSeries*>(new QSplineSeries) : static_cast<QXYSeries*>(new QLineSeries);
    m_chart->addSeries(m_series);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    m_series->setPointsVisible(m_markers->isChecked());
    m_series->replace(points);
    // The bounds are built again from the points the new series holds, so that they describe it
    // whatever the old series was given.
    m_minima.clear();
    m_maxima.clear();
    m_front = m_next = 0;
    for (const QPointF& p : points)
        pushBounds(p.y());
    if (!points.isEmpty())
        fitValueAxis(m_minima.front().second, m_maxima.front().second);
}

void ValueChartView::fitValueAxis(double minimum, double maximum)
{
    double lower = 0;
    double upper = 0;
    if (fitRange(minimum, maximum, m_axisY->tickCount(), &lower, &upper))
        m_axisY->setRange(lower, upper);
}

double ValueChartView::tolerantStepValue(double value)
{
    if (std::fabs(value) <= std::numeric_limits<double>::epsilon()) {
        ulvoCritical("ValueChartView::tolerantStepValue") << "tolerantStepValue is zero";
        return 0;
    }
    if (value < 0) {
        ulvoCritical("ValueChartView::tolerantStepValue") << "tolerantStepValue is negative";
        return 0;
    }
    const int exponent = int(std::floor(std::log10(value)));
    const double mantissa = exponent == 0 ? value : value * std::pow(10.0, -exponent);
    double nice = 0;
    if (mantissa <= 1)
        nice = 1;
    else if (mantissa <= 2)
        nice = 2;
    else if (mantissa <= 5)
        nice = 5;
    else
        nice = std::max(10.0, mantissa);
    return exponent == 0 ? nice : nice * std::pow(10.0, exponent);
}

bool ValueChartView::fitRange(double minimum, double maximum, int tickCount, double* lower, double* upper)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || tickCount < 2)
        return false;
    const double spread0 = std::fabs(maximum - minimum);
    if (std::min(std::fabs(minimum), std::fabs(maximum)) >= 1e12 * spread0) {
        // A flat line: a band of 5 % of its value around it, or of 1 around zero.
        const double centre = (minimum + maximum) / 2;
        double half = std::fabs(centre) / 20;
        if (half <= 1e-12)
            half = 1;
        maximum = centre + half;
        minimum = centre - half;
    }
    if (!(maximum > minimum))
        return false;
    const double spacing = std::fabs(maximum - minimum) / (tickCount - 1);
    const double margin = spacing / 20;
    maximum += margin;
    minimum -= margin;
    const double step = tolerantStepValue(spacing);
    if (!(step > 0) || !std::isfinite(step))
        return false;
    double low = std::floor(minimum / step) * step;
    if (minimum - low >= step / 2)
        low += step;
    if (low > minimum)
        low -= step;
    double high = std::floor(maximum / step) * step;
    if (maximum - high >= step / 2)
        high += step;
    if (maximum > high)
        high += step;
    *lower = low;
    *upper = high;
    return true;
}
