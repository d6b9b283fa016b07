/*
 * Does the number work for time axes: limits of the scale, rounding of doubles, label steps and
 * formats, and the blending of time ranges for animations. The rounding functions test for NaN and
 * out-of-range values before they cast, since such casts are undefined in C++. registerAxisTypes
 * has to run before a range is animated, because Qt looks the interpolator up by type.
 */
#include "trendscope/model/timeaxis.h"

#include "core/types/timeulvo.h"
#include "runtime/basetypes/timeulvo.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>
#include <cmath>

namespace trendscope {

qint64 minScaleTime() { return CTimeUlvoBase::MSecond / 200; }
qint64 maxScaleTime() { return 6 * CTimeUlvoBase::Hour; }
qint64 clampScaleTime(qint64 scale) { return std::clamp(scale, minScaleTime(), maxScaleTime()); }

namespace {
// A double cut toward zero into an int, saturating at the ends (NaN gives 0).
int saturatingInt(double d)
{
    // NaN fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(d))
        return 0;
    if (d >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (d <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(d);
}
} // namespace

int roundPixels(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 0)
        return saturatingInt(d + 0.5);
    if (d <= static_cast<double>(INT_MIN) + 1)
        return INT_MIN;
    // A cast cuts toward zero, so negative values are first shifted down and the rest, now
    // positive, is rounded. For -2.5, t is -3, the rest is -2.5 + 3 + 0.5 = 1, and the result is
    // -2.
    const int t = saturatingInt(d - 1);
    return t + saturatingInt(d - t + 0.5);
}

qint64 roundTicks(double d)
{
    if (std::isnan(d))
        return 0;
    // Slightly below the qint64 limit of about 9.22e18, which keeps the casts below in range.
    constexpr double top = 9.2e18;
    if (d >= top)
        return static_cast<qint64>(top);
    if (d <= -top)
        return -static_cast<qint64>(top);
    if (d >= 0)
        return static_cast<qint64>(d + 0.5);
    const qint64 t = static_cast<qint64>(d - 1);
    return t + static_cast<qint64>(d - static_cast<double>(t) + 0.5);
}

TimeUlvoRange interpolateRange(const TimeUlvoRange& from, const TimeUlvoRange& to, qreal progress)
{
    auto end = [progress](qint64 a, qint64 b) {
        // The difference is taken in whole ticks, so it must fit a qint64. A progress outside
        // 0..1, as an overshooting easing curve gives, extrapolates.
        return static_cast<qint64>(static_cast<double>(a) + static_cast<double>(b - a) * progress);
    };
    return TimeUlvoRange(TimeUlvo(end(from.start().value(), to.start().value())), TimeUlvo(end(from.stop().value(), to.stop().value())));
}

namespace {
QVariant interpolateRangeVariant(const TimeUlvoRange& from, const TimeUlvoRange& to, qreal progress)
{
    return QVariant::fromValue(interpolateRange(from, to, progress));
}
} // namespace

void registerAxisTypes()
{
    // The initializer of a local static runs once, even with concurrent first calls; later calls
    // do nothing.
    static const bool done = [] {
        qRegisterMetaType<TimeUlvo>("TimeUlvo");
        qRegisterMetaType<TimeUlvoRange>("TimeUlvoRange");
        qRegisterMetaType<qint32>("ModeModel");
        qRegisterAnimationInterpolator<TimeUlvoRange>(interpolateRangeVariant);
        return true;
    }();
    (void)done;
}

qint64 labelStepForSpan(qint64 span) { return TimeUlvo::alignStepTime(span); }

QString timeFormatForScale(qint64 step)
{
    if (step <= CTimeUlvoBase::MSecond)
        return QStringLiteral("hh:mm:ss.zzzuuu");
    if (step <= CTimeUlvoBase::Second)
        return QStringLiteral("hh:mm:ss.zzz");
    if (step <= CTimeUlvoBase::Min)
        return QStringLiteral("hh:mm:ss");
    if (step <= CTimeUlvoBase::Hour)
        return QStringLiteral("hh:mm");
    return QStringLiteral("hh:mm\ndd/MM/yyyy");
}

int labelWidth()
{
    const QFontMetrics metrics(QGuiApplication::font());
    return std::max(1, metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) * 16 / 10);
}

int textLineHeight()
{
    const QFontMetrics metrics(QGuiApplication::font());
    return metrics.height() + 15;
}

qint64 roundDurationForDisplay(qint64 span)
{
    const qint64 second = CTimeUlvoBase::Second;
    const qint64 minute = CTimeUlvoBase::Min;
    const qint64 hour = CTimeUlvoBase::Hour;
    const qint64 day = 24 * hour;
    // Integer division drops the remainder: 59.97 s becomes 59.9 s in steps of 100 ms. Negative
    // spans never get here, as the first test returns them unchanged.
    auto down = [span](qint64 unit) { return span / unit * unit; };
    if (span <= second)
        return span;
    if (span <= minute)
        return down(100 * CTimeUlvoBase::MSecond);
    if (span <= hour)
        return down(second);
    if (span <= day)
        return down(minute);
    return down(hour);
}

} // namespace trendscope
