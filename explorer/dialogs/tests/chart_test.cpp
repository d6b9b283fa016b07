// The value chart: the value-axis fit and its nice steps as tables, the window trimming, the
// smoothing rebuild, the range switch on the display timer and the settings shared by the charts.
#include "explorer/dialogs/valuechartview.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"
#include "tests/support/pump.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace QtCharts;

namespace {

// Charts hand their settings on through QSettings, so the group is cleared before and after each
// test; otherwise smoothing switched on in one test would change the series of the next.
class Chart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the clearing, which removes the group from whichever settings store
        // is then in effect.
        dialogstest::usePrivateSettings();
        clearSettings();
    }
    void TearDown() override { clearSettings(); }
    static void clearSettings()
    {
        QSettings settings;
        settings.remove(QStringLiteral("Settings/ValueChartView"));
        settings.sync();
    }
    // Ticks are 100 ns, ten million to the second, so 650000000 places an event 65 s in the past.
    static ValueEvent eventAt(double value, qint64 ticksAgo = 0)
    {
        return ValueEvent(QVariant(value), TimeUlvo(TimeUlvo::systemTime().value() - ticksAgo),
                          StateObject(StateObject::Normal));
    }
};

// The smallest and largest value given to the fit, then the axis bounds expected from it.
struct Fit {
    double minimum;
    double maximum;
    double lower;
    double upper;
};

class Fits : public ::testing::TestWithParam<Fit> {};

TEST_P(Fits, EncloseTheValuesOnRoundSteps)
{
    double lower = 0, upper = 0;
    ASSERT_TRUE(ValueChartView::fitRange(GetParam().minimum, GetParam().maximum, 5, &lower, &upper));
    EXPECT_DOUBLE_EQ(lower, GetParam().lower);
    EXPECT_DOUBLE_EQ(upper, GetParam().upper);
}

// Equal values still need an axis with some height: 50 alone gives 46 to 54. The range need not be
// centred on the data: -3 to 7 gives -5 to 10, both multiples of 5.
INSTANTIATE_TEST_SUITE_P(Table, Fits,
                         ::testing::Values(Fit{0, 0, -1.5, 1.5}, Fit{50, 50, 46, 54}, Fit{0, 100, -50, 150},
                                           Fit{-3, 7, -5, 10}, Fit{1e6, 1e6, 900000, 1100000}));

TEST(ChartSteps, AreOneTwoOrFiveTimesAPowerOfTen)
{
    // Values are rounded up to the next step, 1.25 to 2 and 7 to 10, while 0.5 and 1 are steps
    // already and stay.
    const std::pair<double, double> table[] = {{0.5, 0.5}, {1.25, 2}, {25, 50}, {0.03, 0.05}, {7, 10}, {1, 1},
                                               {3e-7, 5e-7}};
    for (const auto& [value, step] : table)
        EXPECT_DOUBLE_EQ(ValueChartView::tolerantStepValue(value), step) << value;
    // Zero and negative input have no step and answer 0.
    EXPECT_EQ(ValueChartView::tolerantStepValue(0), 0);
    EXPECT_EQ(ValueChartView::tolerantStepValue(-1), 0);
}

TEST(ChartSteps, AnEmptyFitOrAZeroStepKeepsTheRange)
{
    // 7 and 9 are markers: a failed fit must leave both outputs as the caller had them.
    double lower = 7, upper = 9;
    EXPECT_FALSE(ValueChartView::fitRange(2, 1, 5, &lower, &upper)) << "no spread";
    EXPECT_FALSE(ValueChartView::fitRange(0, 1e-300, 5, &lower, &upper)) << "a zero step";
    EXPECT_FALSE(ValueChartView::fitRange(std::nan(""), 1, 5, &lower, &upper));
    EXPECT_EQ(lower, 7);
    EXPECT_EQ(upper, 9);
}

TEST_F(Chart, AFreshChartFitsItsFirstValueAndKeepsItsRangeWithoutOne)
{
    ValueChartView chart;
    EXPECT_EQ(chart.valueAxis()->min(), 0);
    EXPECT_EQ(chart.valueAxis()->max(), 100);
    // Switching smoothing on and off rebuilds the series twice while it holds no point.
    chart.smoothingBox()->setChecked(true);
    chart.smoothingBox()->setChecked(false);
    EXPECT_EQ(chart.valueAxis()->max(), 100) << "an empty rebuild keeps the range";
    chart.appendValue(eventAt(0));
    EXPECT_EQ(chart.series()->count(), 1);
    EXPECT_DOUBLE_EQ(chart.valueAxis()->min(), -1.5);
    EXPECT_DOUBLE_EQ(chart.valueAxis()->max(), 1.5);
    // The values now span 0 to 100, and the bounds match the row for that span in the table of
    // fits.
    chart.appendValue(eventAt(100));
    EXPECT_DOUBLE_EQ(chart.valueAxis()->min(), -50);
    EXPECT_DOUBLE_EQ(chart.valueAxis()->max(), 150);
}

TEST_F(Chart, AValueOlderThanTheWindowLeavesAtOnceButTakesPartInThatFit)
{
    // Points are kept in order of arrival and leave from the front, so an old point that arrives
    // late is shielded by a newer one before it. The second chart has no such point in front.
    ValueChartView chart;
    chart.appendValue(eventAt(50));
    EXPECT_DOUBLE_EQ(chart.valueAxis()->max(), 54);
    // Two minutes ago, beyond the one-minute window.
    chart.appendValue(eventAt(1000, 1200000000));
    EXPECT_EQ(chart.series()->count(), 2) << "behind a newer point it stays until it reaches the front";
    EXPECT_GT(chart.valueAxis()->max(), 1000);
    ValueChartView fresh;
    fresh.appendValue(eventAt(1000, 1200000000));
    EXPECT_EQ(fresh.series()->count(), 0) << "at the front it leaves at once";
    EXPECT_GT(fresh.valueAxis()->max(), 1000) << "but it was fitted";
}

TEST_F(Chart, TheBoundsFollowTheWindowAsOldPointsLeave)
{
    ValueChartView chart;
    chart.appendValue(eventAt(500, 650000000)); // 65 s ago: beyond the window and its one second
    chart.appendValue(eventAt(10));
    chart.appendValue(eventAt(20));
    EXPECT_EQ(chart.series()->count(), 2) << "the 65 s old point left";
    // A fit that still counted the 500 would reach beyond it; 10 and 20 alone stay far below 100.
    EXPECT_LT(chart.valueAxis()->max(), 100) << "the fit no longer holds the point that left";
}

TEST_F(Chart, SmoothingKeepsThePointsAndTheMarkers)
{
    ValueChartView chart;
    chart.markersBox()->setChecked(true);
    for (double v : {1.0, 3.0, 2.0})
        chart.appendValue(eventAt(v));
    chart.smoothingBox()->setChecked(true);
    // The rebuild replaces the series object, so series() is asked again after each switch; a
    // pointer kept from before would be stale.
    EXPECT_NE(qobject_cast<QSplineSeries*>(chart.series()), nullptr);
    EXPECT_EQ(chart.series()->count(), 3);
    EXPECT_TRUE(chart.series()->pointsVisible());
    chart.smoothingBox()->setChecked(false);
    EXPECT_EQ(qobject_cast<QSplineSeries*>(chart.series()), nullptr);
    EXPECT_EQ(chart.series()->count(), 3);
    // New values must go to the rebuilt series and not to the one it replaced.
    chart.appendValue(eventAt(4));
    EXPECT_EQ(chart.series()->count(), 4);
}

TEST_F(Chart, TheRangeSwitchTakesEffectAtTheNextTickAndTheSettingsPassToTheNextChart)
{
    {
        // The inner scope destroys this chart before the next one is made, so the choices can pass
        // on only through the settings.
        ValueChartView chart;
        chart.rangeBox()->setCurrentIndex(2);
        // Index 2 is ten minutes and index 1 five. The axis changes on a timer tick, so the test
        // pumps events until the span fits.
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            return chart.timeAxis()->min().msecsTo(chart.timeAxis()->max()) == 10 * 60 * 1000;
        }));
        chart.rangeBox()->setCurrentIndex(1);
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            return chart.timeAxis()->min().msecsTo(chart.timeAxis()->max()) == 5 * 60 * 1000;
        }));
        chart.smoothingBox()->setChecked(true);
        chart.markersBox()->setChecked(true);
    }
    ValueChartView next;
    EXPECT_EQ(next.rangeBox()->currentIndex(), 1);
    EXPECT_TRUE(next.smoothingBox()->isChecked());
    EXPECT_TRUE(next.markersBox()->isChecked());
    // The restored choice must also shape the series at construction, not just tick the box.
    EXPECT_NE(qobject_cast<QSplineSeries*>(next.series()), nullptr);
}

} // namespace
