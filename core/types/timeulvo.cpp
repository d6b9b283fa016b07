// Time points: conversions, clocks and alignment. The texts are in timeulvotext.cpp.
#include "core/types/timeulvo.h"

#include "core/types/corelog.h"
#include "core/types/timeunits_p.h"
#include "platform/win/time.h"

#include <array>

using namespace ulvo;

TimeUlvo TimeUlvo::fromQDateTime(const QDateTime& time)
{
    if (!time.isValid())
        return TimeUlvo();
    return fromMSecsSinceEpoch(time.toMSecsSinceEpoch());
}

TimeUlvo TimeUlvo::fromMSecsSinceEpoch(qint64 msecs)
{
    return TimeUlvo(ticks::mul(ticks::add(msecs, ticks::EpochMSecs), ticks::MSecond));
}

TimeUlvo TimeUlvo::fromString(const QString& text, const QString& format)
{
    const QDateTime time = QDateTime::fromString(text, format);
    if (!time.isValid()) {
        ulvoCritical("TimeUlvo::fromString") << "The text" << text << "is not a time of the format" << format;
        return TimeUlvo();
    }
    return fromQDateTime(time);
}

qint64 TimeUlvo::toMSecsSinceEpoch() const { return ticks::sub(value_, ticks::EpochTicks) / ticks::MSecond; }

QDateTime TimeUlvo::toQDateTime() const { return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch()); }

TimeUlvo TimeUlvo::currentTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return TimeUlvo(static_cast<qint64>(std::uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime));
}

TimeUlvo TimeUlvo::systemTime() { return TimeUlvo(CTimeUlvo::GetServerTime()); }

TimeUlvo TimeUlvo::toLocal() const
{
    CTimeUlvo out;
    CTimeUlvo(value_).AsLocal(out);
    return TimeUlvo(out);
}

TimeUlvo TimeUlvo::toUniversal() const
{
    CTimeUlvo out;
    CTimeUlvo(value_).AsUniversal(out);
    return TimeUlvo(out);
}

QVariant TimeUlvo::toVariant() const { return QVariant::fromValue(*this); }

TimeUlvo& TimeUlvo::align(const qint64& step)
{
    if (step == 0) {
        ulvoCritical("TimeUlvo::align") << "A time cannot be aligned to a step of 0";
        return *this;
    }
    // A step of -1 leaves no remainder (and its division would overflow at the lowest count).
    if (step != -1)
        value_ -= value_ % step;
    return *this;
}

TimeUlvo TimeUlvo::aligned(const qint64& step) const
{
    TimeUlvo copy(*this);
    return copy.align(step);
}

qint64 TimeUlvo::alignStepTime(const qint64& span)
{
    static constexpr std::array<qint64, 38> kSteps = {
        100LL,           200LL,           500LL,           1'000LL,          2'000LL,          5'000LL,
        10'000LL,        20'000LL,        50'000LL,        100'000LL,        200'000LL,        500'000LL,
        1'000'000LL,     2'000'000LL,     5'000'000LL,     10'000'000LL,     20'000'000LL,     50'000'000LL,
        100'000'000LL,   150'000'000LL,   300'000'000LL,   600'000'000LL,    1'200'000'000LL,  3'000'000'000LL,
        6'000'000'000LL, 9'000'000'000LL, 18'000'000'000LL, 36'000'000'000LL, 72'000'000'000LL, 108'000'000'000LL,
        144'000'000'000LL, 216'000'000'000LL, 288'000'000'000LL, 432'000'000'000LL, 864'000'000'000LL,
        1'728'000'000'000LL, 4'320'000'000'000LL, 8'640'000'000'000LL,
    };
    for (const qint64 step : kSteps)
        if (step >= span)
            return step;
    return ticks::Month;
}

QString TimeUlvo::getFormatFromPrecition(const qint64& precision)
{
    if (precision < ticks::MSecond)
        return QStringLiteral("hh:mm:ss.zzz.uuu");
    if (precision < ticks::Second)
        return QStringLiteral("hh:mm:ss.zzz");
    if (precision < ticks::Min)
        return QStringLiteral("hh:mm:ss");
    if (precision <= 4 * ticks::Hour)
        return QStringLiteral("hh:mm");
    if (precision <= 12 * ticks::Hour)
        return QStringLiteral("hh:mm dd.MM.yy");
    return QStringLiteral("dd.MM.yyyy");
}

// ---- TimeUlvoRange

TimeUlvoSpan TimeUlvoRange::span() const { return TimeUlvoSpan(ticks::sub(stop_.value(), start_.value())); }

TimeUlvoRange& TimeUlvoRange::clear()
{
    start_ = TimeUlvo();
    stop_ = TimeUlvo();
    return *this;
}

TimeUlvoRange& TimeUlvoRange::adjust(const qint64& d) { return adjust(d, d); }

TimeUlvoRange TimeUlvoRange::adjusted(const qint64& d) const { return adjusted(d, d); }

TimeUlvoRange& TimeUlvoRange::adjust(const qint64& toStop, const qint64& fromStart)
{
    stop_ = TimeUlvo(ticks::add(stop_.value(), toStop));
    start_ = TimeUlvo(ticks::sub(start_.value(), fromStart));
    return *this;
}

TimeUlvoRange TimeUlvoRange::adjusted(const qint64& toStop, const qint64& fromStart) const
{
    TimeUlvoRange copy(*this);
    return copy.adjust(toStop, fromStart);
}

TimeUlvoRange TimeUlvoRange::subtractRange(const TimeUlvoRange& other) const { return subtractRange(*this, other); }

TimeUlvoRange TimeUlvoRange::subtractRange(const TimeUlvoRange& range, const TimeUlvoRange& other)
{
    TimeUlvoRange result = range;
    CTimeUlvoRange common = range.legacy();
    common.Intersect(other.legacy());
    if (common.m_Begin.m_Ticks == result.start_.value())
        result.start_ = TimeUlvo(common.m_End);
    else if (common.m_End.m_Ticks == result.stop_.value())
        result.stop_ = TimeUlvo(common.m_Begin);
    return result;
}

// ---- TimeUlvoSpan

TimeUlvoSpan::TimeUlvoSpan(const CTimeUlvoRange& range) : value_(ticks::sub(range.m_End.m_Ticks, range.m_Begin.m_Ticks)) {}
