#pragma once
// Tick units of the time types (one tick is 100 ns); the MFC layer's CTimeUlvoBase holds the
// same values.
#include <QtGlobal>

#include <limits>

namespace ulvo::ticks {

constexpr qint64 MSecond = 10'000;
constexpr qint64 Second = 10'000'000;
constexpr qint64 Min = 600'000'000;
constexpr qint64 Hour = 36'000'000'000;
constexpr qint64 Day = 864'000'000'000;
constexpr qint64 Month = 30 * Day;
// 1970-01-01 00:00 UTC in milliseconds and in ticks since 1601-01-01.
constexpr qint64 EpochMSecs = 11'644'473'600'000;
constexpr qint64 EpochTicks = 116'444'736'000'000'000;

// a + b and a - b, held at the ends of the 64-bit range instead of wrapping.
inline qint64 add(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

inline qint64 sub(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

inline qint64 mul(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return r;
}

} // namespace ulvo::ticks
