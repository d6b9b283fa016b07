/*
 * Converts between 100-ns tick counts, calendar fields and local time, and reads the clocks behind
 * sleeps, tick counts and the performance counter. The wall-clock readers turn CLOCK_REALTIME into
 * ticks and send them through the same FileTimeTo conversions that callers use. Tick counts and
 * the performance counter share CLOCK_MONOTONIC, so setting the wall clock does not move them.
 * Calendar work goes through a day number and plain arithmetic; the local conversions alone ask
 * the zone database. The time scale is one atomic value, created on first use.
 */
#include "platform/win/time.h"

#include "platform/win/envnames.h"
#include "platform/win/errors.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <sched.h>
#include <string_view>
#include <thread>

namespace {

using win::kTicksPerSecond;
using win::kUnixEpochTicks;

constexpr ULONGLONG kTicksPerMs = 10000ull;
constexpr ULONGLONG kTicksPerDay = 86400ull * kTicksPerSecond;
// The largest value a signed 64-bit integer holds. The offset and 1970 arithmetic casts ticks to
// std::int64_t, so the conversions refuse larger input before they reach a cast.
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;
// Days from 1601-01-01 (a Monday) to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134774;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so a leap day falls at the end of its year and moves no month
    // start. 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before each month: 31 for April,
    // 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    // Integer division truncates toward zero, so a negative z is lowered first to land in the era
    // that contains it; doe then stays within 0..146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days passed so far are taken out before dividing by 365. The last term matters for day
    // 146096, the era's final leap day: without it the result would be year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted at the end of the March-based year, so they belong to the
    // next civil year.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Ties the constant to the formula at compile time, since the conversions combine the two.
static_assert(daysFromCivil(1601, 1, 1) == -kDays1601To1970);

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, because it indexes the table.
unsigned daysInMonth(std::int64_t y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // Rounds down where C++ rounds toward zero: -7 / 2 gives -3 with a remainder, so the answer is
    // -4.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Seconds east of UTC in force at a moment (seconds since 1970, UTC), from the zone database.
long offsetAt(std::int64_t unixSeconds)
{
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    // A moment the C library cannot break down is treated as UTC.
    if (!::localtime_r(&t, &tm))
        return 0;
    return tm.tm_gmtoff;
}

std::int64_t unixSecondsOf(ULONGLONG ticks)
{
    // Rounding down puts the tick just before 1970 in second -1, not second 0, so the offset is
    // looked up for the second that contains the moment.
    return floorDiv(static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpochTicks),
                    static_cast<std::int64_t>(kTicksPerSecond));
}

// Writes `out` only on success. Tick 0 with an offset of -3600 would fall before 1601, so it is
// refused.
bool shiftTicks(ULONGLONG ticks, long offsetSeconds, ULONGLONG& out)
{
    // A moment at either end of the tick range shifted past it is no moment (the sum overflowed).
    std::int64_t shifted = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(ticks),
                               static_cast<std::int64_t>(offsetSeconds) * static_cast<std::int64_t>(kTicksPerSecond),
                               &shifted) ||
        shifted < 0)
        return false;
    out = static_cast<ULONGLONG>(shifted);
    return true;
}

ULONGLONG nowTicks()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochTicks + static_cast<ULONGLONG>(ts.tv_sec) * kTicksPerSecond +
           static_cast<ULONGLONG>(ts.tv_nsec) / 100;
}

std::int64_t monotonicNs()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool isValidScale(double s) { return std::isfinite(s) && s > 0; }

std::atomic<double>& scaleCell()
{
    // Initialized once, on the first call from timeScale or setTimeScale. A setTimeScale that
    // comes first therefore still reads the environment, then overwrites the result.
    static std::atomic<double> cell{win::timeScaleFromText(std::getenv(win::env::kTimeScale))};
    return cell;
}

} // namespace

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    if (time)
        *time = win::toFileTime(nowTicks());
}

void GetSystemTime(LPSYSTEMTIME time)
{
    FILETIME ft = win::toFileTime(nowTicks());
    FileTimeToSystemTime(&ft, time);
}

void GetLocalTime(LPSYSTEMTIME time)
{
    FILETIME utc = win::toFileTime(nowTicks());
    FILETIME local;
    if (!FileTimeToLocalFileTime(&utc, &local))
        local = utc;
    FileTimeToSystemTime(&local, time);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME st)
{
    if (!fileTime || !st || win::fileTimeTicks(*fileTime) > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG ticks = win::fileTimeTicks(*fileTime);
    const auto days = static_cast<std::int64_t>(ticks / kTicksPerDay);
    ULONGLONG rest = ticks % kTicksPerDay;
    const Civil c = civilFromDays(days - kDays1601To1970);
    st->wYear = static_cast<WORD>(c.year);
    st->wMonth = static_cast<WORD>(c.month);
    st->wDay = static_cast<WORD>(c.day);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday; Sunday is 0
    st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    st->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    st->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    // Ticks below a millisecond are dropped, so a trip through SYSTEMTIME and back can lose up to
    // 9999 ticks.
    st->wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / kTicksPerMs);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime)
{
    // The month is checked before daysInMonth uses it as an index. A second of 60 is refused, and
    // wDayOfWeek is not looked at.
    if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > daysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto days = static_cast<ULONGLONG>(daysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970);
    const ULONGLONG ticks = days * kTicksPerDay + st->wHour * 3600 * kTicksPerSecond +
                            st->wMinute * 60 * kTicksPerSecond + st->wSecond * kTicksPerSecond +
                            st->wMilliseconds * kTicksPerMs;
    *fileTime = win::toFileTime(ticks);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    if (!fileTime || !localFileTime || win::fileTimeTicks(*fileTime) > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ::tzset(); // follows a change of TZ
    const ULONGLONG ticks = win::fileTimeTicks(*fileTime);
    ULONGLONG local = 0;
    // The offset is looked up at the UTC moment itself, so no guess is needed in this direction.
    // Within hours of 1601-01-01 a zone west of UTC can push the result below zero, which fails.
    if (!shiftTicks(ticks, offsetAt(unixSecondsOf(ticks)), local) || local > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *localFileTime = win::toFileTime(local);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime)
{
    if (!localFileTime || !fileTime || win::fileTimeTicks(*localFileTime) > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ::tzset();
    const ULONGLONG ticks = win::fileTimeTicks(*localFileTime);
    const std::int64_t local = unixSecondsOf(ticks);
    // The offsets that may apply: those in force around the moment. An offset fits when the
    // moment it gives has that offset.
    constexpr std::int64_t kSpan = 2 * 86400;
    const long candidates[] = {offsetAt(local - kSpan), offsetAt(local), offsetAt(local + kSpan)};
    bool found = false;
    std::int64_t best = 0;
    long bestOffset = 0;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    // When clocks go back from +2 h to +1 h at 01:00 UTC, local 02:30 fits both 00:30 UTC and
    // 01:30 UTC; the smaller is kept, which is the first occurrence.
    for (long o : candidates) {
        const std::int64_t t = local - o;
        earliest = std::min(earliest, t);
        if (offsetAt(t) == o && (!found || t < best)) {
            found = true;
            best = t;
            bestOffset = o;
        }
    }
    // When clocks go forward from +1 h to +2 h at 01:00 UTC, local 02:30 gives 01:30 or 00:30 UTC
    // and neither fits. The earliest, 00:30, lies before the change, so +1 h is used and the
    // answer is 01:30 UTC.
    if (!found) // a skipped local time: read it with the offset in force before the change
        bestOffset = offsetAt(earliest);
    ULONGLONG utc = 0;
    if (!shiftTicks(ticks, -bestOffset, utc) || utc > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *fileTime = win::toFileTime(utc);
    return TRUE;
}

// The cast keeps the low 32 bits. Unsigned subtraction of two readings survives one wrap: 5 -
// 0xFFFFFFFB is 10.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(monotonicNs() / 1000000); }

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    // The length is used as given; a caller that wants the time scale applied passes the result of
    // win::scaled.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Units of 100 ns, which must agree with the frequency QueryPerformanceFrequency answers.
    count->QuadPart = monotonicNs() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = 10000000;
    return TRUE;
}

namespace win {

double timeScaleFromText(const char* text)
{
    if (!text || !*text)
        return 1.0;
    std::string_view v(text);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    double value = 0;
    // from_chars ignores the locale, so the decimal sign is a point everywhere. The whole text
    // must be consumed: "2x" is refused, and "inf" parses but fails isValidScale.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !isValidScale(value)) {
        std::fprintf(stderr, "%s: \"%s\" is not a positive number; the time scale stays 1\n", env::kTimeScale, text);
        return 1.0;
    }
    return value;
}

double timeScale() { return scaleCell().load(std::memory_order_relaxed); }

void setTimeScale(double scale) { scaleCell().store(isValidScale(scale) ? scale : 1.0, std::memory_order_relaxed); }

DWORD scaled(DWORD milliseconds)
{
    if (milliseconds == 0 || milliseconds == INFINITE)
        return milliseconds;
    // At scale 1000 a wait of 5000 ms becomes 5, and one of 100 ms rounds to 0 and is raised to 1.
    // A scale below 1 lengthens waits, hence the upper limit.
    const double v = std::round(milliseconds / timeScale());
    if (v < 1)
        return 1;
    if (v >= static_cast<double>(INFINITE - 1))
        return INFINITE - 1;
    return static_cast<DWORD>(v);
}

std::chrono::milliseconds scaledDuration(std::chrono::milliseconds wait)
{
    if (wait.count() <= 0)
        return wait;
    const double v = std::round(static_cast<double>(wait.count()) / timeScale());
    // The limit is tested before the cast below, because converting a double beyond the integer's
    // range is undefined.
    constexpr auto kMax = std::chrono::milliseconds::max().count() / 2;
    if (v < 1)
        return std::chrono::milliseconds(1);
    if (v >= static_cast<double>(kMax))
        return std::chrono::milliseconds(kMax);
    return std::chrono::milliseconds(static_cast<std::int64_t>(v));
}

} // namespace win
