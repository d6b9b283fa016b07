/*
 * Converts between local ticks, calendar fields and text, and supplies the current time through a
 * replaceable clock. localNow() goes through clock(), which returns the installed clock or else
 * the built-in one; the built-in one adds a zone offset that it gets from localTicksFromUtc().
 * splitTicks() and joinTicks() are plain arithmetic on a day count since 1970 and never ask for
 * the time zone. dateOf() and stampText() build on splitTicks().
 */
#include "tracing/localclock.h"

#include <atomic>
#include <climits>
#include <ctime>

namespace traceulvo {
namespace {

// 1601-01-01 to 1970-01-01.
constexpr LocalTicks kUnixEpochTicks = 116'444'736'000'000'000LL;

// Floor division for negative values too.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division cuts toward zero: -1 / 1'000'000 is 0 with remainder -1, so the differing signs
    // take it down to -1.
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

class SystemClock final : public Clock {
public:
    // The zone's offset changes only at whole seconds: each thread asks the zone database once a
    // second, not for every stamp.
    LocalTicks now() const override
    {
        using namespace std::chrono;
        const auto sinceEpoch =
            duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        const std::int64_t second = floorDiv(sinceEpoch, 1'000'000);
        // INT64_MIN matches no real second, so a thread's first call fills its cache. Being per
        // thread, the pair needs no lock.
        thread_local std::int64_t cachedSecond = INT64_MIN;
        thread_local LocalTicks cachedOffset = 0;
        if (second != cachedSecond) {
            // The offset is the local ticks of the whole second less its UTC ticks; two hours
            // ahead of UTC gives 72'000'000'000.
            const LocalTicks utc = kUnixEpochTicks + second * kTicksPerSecond;
            cachedOffset = localTicksFromUtc(system_clock::time_point(seconds(second))) - utc;
            cachedSecond = second;
        }
        return kUnixEpochTicks + sinceEpoch * 10 + cachedOffset;
    }
};

const SystemClock g_systemClock;
std::atomic<const Clock*> g_clock{nullptr};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year. 1970-01-01 becomes y = 1969, era 4, yoe 369, doy 306, doe 135080, and
    // the result is 0.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here. The -3 wraps as unsigned and the sum wraps back, so m = 3 gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t y;
    unsigned m;
    unsigned d;
};

constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing. The last day of an era, 146096, gives 145999 / 365
    // = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Fills from the right, so 7 in width 3 becomes "007"; digits beyond the width are lost. The
// caller provides the room, and `p` ends behind the field.
void putDigits(QChar*& p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    p += width;
}

} // namespace

const Clock& clock()
{
    // Pairs with the release store in setClock(): a thread that sees the new pointer also sees the
    // finished clock behind it.
    const Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

void setClock(const Clock* c) { g_clock.store(c, std::memory_order_release); }

LocalTicks localNow() { return clock().now(); }

LocalTicks localTicksFromUtc(std::chrono::system_clock::time_point utc)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(utc.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(floorDiv(sinceEpoch, 1'000'000));
    std::tm local{};
    long offset = 0;
    // If the conversion fails the offset stays 0 and the result is UTC.
    if (::localtime_r(&seconds, &local))
        offset = local.tm_gmtoff;
    return kUnixEpochTicks + sinceEpoch * 10 + static_cast<LocalTicks>(offset) * kTicksPerSecond;
}

LocalFields splitTicks(LocalTicks ticks)
{
    const std::int64_t sinceEpoch = ticks - kUnixEpochTicks;
    // Rounding down keeps `rest` within 0 and one day even before 1970. What is left below a
    // millisecond is dropped, so joinTicks() returns the ticks cut to the millisecond.
    const std::int64_t days = floorDiv(sinceEpoch, kTicksPerDay);
    std::int64_t rest = sinceEpoch - days * kTicksPerDay;
    const Civil c = civilFromDays(days);
    LocalFields f;
    f.year = static_cast<int>(c.y);
    f.month = static_cast<int>(c.m);
    f.day = static_cast<int>(c.d);
    f.hour = static_cast<int>(rest / (60 * kTicksPerMinute));
    rest %= 60 * kTicksPerMinute;
    f.minute = static_cast<int>(rest / kTicksPerMinute);
    rest %= kTicksPerMinute;
    f.second = static_cast<int>(rest / kTicksPerSecond);
    rest %= kTicksPerSecond;
    f.millisecond = static_cast<int>(rest / kTicksPerMillisecond);
    return f;
}

LocalTicks joinTicks(const LocalFields& f)
{
    const std::int64_t days =
        daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    return kUnixEpochTicks + days * kTicksPerDay + f.hour * 60 * kTicksPerMinute +
           f.minute * kTicksPerMinute + f.second * kTicksPerSecond +
           f.millisecond * kTicksPerMillisecond;
}

QDate dateOf(LocalTicks ticks)
{
    const LocalFields f = splitTicks(ticks);
    return QDate(f.year, f.month, f.day);
}

QString stampText(LocalTicks ticks)
{
    const LocalFields f = splitTicks(ticks);
    // Must equal the length of the finished stamp, since the digits are written straight through
    // the pointer.
    QString text(23, QChar(u' '));
    QChar* p = text.data();
    putDigits(p, f.year, 4);
    *p++ = u'.';
    putDigits(p, f.month, 2);
    *p++ = u'.';
    putDigits(p, f.day, 2);
    *p++ = u' ';
    putDigits(p, f.hour, 2);
    *p++ = u':';
    putDigits(p, f.minute, 2);
    *p++ = u':';
    putDigits(p, f.second, 2);
    *p++ = u'.';
    putDigits(p, f.millisecond, 3);
    return text;
}

} // namespace traceulvo
