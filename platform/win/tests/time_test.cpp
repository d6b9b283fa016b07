/*
 * Converts moments between FILETIME, SYSTEMTIME and zone-local time, reads the clocks, and scales
 * waits, comparing each outcome with known values. Most conversion tests build a broken-down time,
 * turn it into 100 ns ticks since 1601, call the function under test and compare the results as
 * text or ticks. The zone and the time scale are shared by the whole process, so a test that
 * depends on one sets it first and does not put the earlier value back.
 */
#include "platform/win/errors.h"
#include "platform/win/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// SYSTEMTIME holds the day of the week between month and day, hence the 0 in third place.
// SystemTimeToFileTime ignores that member on input.
SYSTEMTIME st(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0)
{
    return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
}

// The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value;
// after a failed conversion the test goes on and is still reported as failed.
ULONGLONG ticksOf(const SYSTEMTIME& t)
{
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &ft));
    return win::fileTimeTicks(ft);
}

// The day of the week is left out, so equal texts say nothing about it and a test that cares must
// compare wDayOfWeek itself.
std::string text(const SYSTEMTIME& t)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return buffer;
}

// Changing TZ alone is not enough: tzset makes the C library take up the new zone. Both act on the
// whole process, so no other thread should be converting times meanwhile.
void setZone(const char* zone)
{
    ::setenv("TZ", zone, 1);
    ::tzset();
}

} // namespace

TEST(Time, FileTimeAndSystemTimeConvertBothWays)
{
    // 1900 is not a leap year, so 1 March comes 31 + 28 = 59 days after New Year and 109266 days
    // after 1 January 1601. Times 864000000000 ticks a day that gives 94405824000000000. 109266
    // leaves 3 when divided by 7, and three days past Monday is Thursday, 4.
    struct Case {
        SYSTEMTIME time;
        ULONGLONG ticks;
        WORD dayOfWeek;
    } cases[] = {
        {st(1601, 1, 1), 0, 1},
        {st(1970, 1, 1), win::kUnixEpochTicks, 4},
        {st(1900, 3, 1), 94405824000000000ull, 4},
        {st(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ull, 2},
        {st(2024, 7, 15, 12, 30, 15, 250), 133655202152500000ull, 1},
        {st(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.time));
        EXPECT_EQ(ticksOf(c.time), c.ticks);
        FILETIME ft = win::toFileTime(c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(text(back), text(c.time));
        // The cases carry a weekday of 0, so a match here means it was worked out from the ticks.
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    }
}

TEST(Time, OutOfRangeValuesAreRefused)
{
    // Each entry has one thing wrong. 1 January 30828 would still fit in 63 bits, so the limit on
    // the year is a rule of its own, and second 60 is refused because leap seconds do not exist in
    // this format.
    const SYSTEMTIME bad[] = {
        st(1600, 12, 31), st(30828, 1, 1),       st(2023, 0, 1),          st(2023, 13, 1),
        st(1900, 2, 29),  st(2023, 4, 31),       st(2023, 1, 1, 24),      st(2023, 1, 1, 0, 60),
        st(2023, 1, 1, 0, 0, 60), st(2023, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& t : bad) {
        SCOPED_TRACE(text(t));
        FILETIME ft{};
        // Cleared in each round, so that the code left by the previous entry cannot pass for one
        // set by this call.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&t, &ft));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The smallest tick count with the top bit set, one past the largest signed 64-bit value.
    FILETIME tooLate = win::toFileTime(0x8000000000000000ull);
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Time, LocalFileTimeUsesTheOffsetInForceAtThatMoment)
{
    // January is summer in Adelaide, so noon UTC becomes 22:30 there (+10:30) but 21:30 in July
    // (+9:30). St John's lies west at -3:30 in winter, giving 8:30. The case in 2500 needs the
    // summer-time rule carried on into the far future, and the one in 1601 sits only 50000 ticks
    // above zero.
    struct Case {
        const char* zone;
        SYSTEMTIME utc;
        SYSTEMTIME local;
    } cases[] = {
        {"UTC", st(2024, 7, 15, 12), st(2024, 7, 15, 12)},
        {"UTC", st(1601, 1, 1, 0, 0, 0, 5), st(1601, 1, 1, 0, 0, 0, 5)},
        {"Europe/Moscow", st(2024, 1, 15, 12), st(2024, 1, 15, 15)},
        {"Europe/Moscow", st(2010, 7, 1, 12), st(2010, 7, 1, 16)}, // summer time of those years
        {"Europe/Moscow", st(2012, 1, 1, 12), st(2012, 1, 1, 16)}, // +4 all year 2011-2014
        {"Europe/Moscow", st(2024, 12, 31, 22, 30), st(2025, 1, 1, 1, 30)},
        {"Europe/Berlin", st(2024, 1, 15, 12), st(2024, 1, 15, 13)},
        {"Europe/Berlin", st(2024, 7, 15, 12), st(2024, 7, 15, 14)},
        {"Europe/Berlin", st(2500, 7, 15, 12), st(2500, 7, 15, 14)},
        {"Asia/Kolkata", st(2024, 1, 15, 12), st(2024, 1, 15, 17, 30)},
        {"Asia/Kathmandu", st(2024, 1, 15, 12), st(2024, 1, 15, 17, 45)},
        {"America/St_Johns", st(2024, 1, 15, 12), st(2024, 1, 15, 8, 30)},
        {"America/St_Johns", st(2024, 7, 15, 12), st(2024, 7, 15, 9, 30)},
        {"Australia/Adelaide", st(2024, 1, 15, 12, 0, 0, 123), st(2024, 1, 15, 22, 30, 0, 123)},
        {"Australia/Adelaide", st(2024, 7, 15, 12), st(2024, 7, 15, 21, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + text(c.utc));
        // The zone has to be in place before either conversion of the round, since the way there
        // and the way back must use the same rules.
        setZone(c.zone);
        FILETIME utc = win::toFileTime(ticksOf(c.utc));
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        SYSTEMTIME shown{};
        ASSERT_TRUE(FileTimeToSystemTime(&local, &shown));
        EXPECT_EQ(text(shown), text(c.local));
        FILETIME back{};
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        // The way back is exact because no case falls into an hour that a clock change repeats or
        // skips.
        EXPECT_EQ(win::fileTimeTicks(back), win::fileTimeTicks(utc));
    }
}

TEST(Time, AMomentShiftedPastAnEndOfTheTickRangeIsRefused)
{
    // The sum of the moment and the zone's offset overflowed (a hostile stored time reached it).
    const FILETIME last = win::toFileTime(0x7FFFFFFFFFFFFFFEull);
    // Half a microsecond after the start of 1601, so taking away any whole offset goes below zero.
    const FILETIME first = win::toFileTime(5);
    FILETIME out{};
    // East of Greenwich the offset is added on the way to local time, which pushes the last moment
    // over the top, and subtracted on the way to UTC, which pushes the first one below zero. New
    // York, to the west, swaps the two directions.
    setZone("Europe/Moscow");
    EXPECT_FALSE(FileTimeToLocalFileTime(&last, &out));
    EXPECT_FALSE(LocalFileTimeToFileTime(&first, &out));
    setZone("America/New_York");
    EXPECT_FALSE(FileTimeToLocalFileTime(&first, &out));
    EXPECT_FALSE(LocalFileTimeToFileTime(&last, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Time, LocalTimesAroundTheSummerTimeChanges)
{
    setZone("Europe/Berlin");
    // The skipped 02:30 less one hour is 01:30 UTC, and 03:30 less two hours is 01:30 UTC as well,
    // so two local times share one moment and a round trip cannot restore both.
    struct Case {
        SYSTEMTIME local;
        SYSTEMTIME utc;
    } cases[] = {
        // 02:30 on 27 Oct 2024 happens twice: the first occurrence is still summer time.
        {st(2024, 10, 27, 2, 30), st(2024, 10, 27, 0, 30)},
        {st(2024, 10, 27, 3, 30), st(2024, 10, 27, 2, 30)},
        // 02:30 on 31 Mar 2024 is skipped: read with the winter offset.
        {st(2024, 3, 31, 2, 30), st(2024, 3, 31, 1, 30)},
        {st(2024, 3, 31, 3, 30), st(2024, 3, 31, 1, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.local));
        // The wall-clock fields are turned into ticks without regard to any zone; the offset comes
        // in only with LocalFileTimeToFileTime.
        FILETIME local = win::toFileTime(ticksOf(c.local));
        FILETIME utc{};
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
        EXPECT_EQ(win::fileTimeTicks(utc), ticksOf(c.utc));
    }
}

TEST(Time, SystemAndLocalClocksAgreeWithTheCLibrary)
{
    setZone("Europe/Moscow");
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Taking away the ticks between 1601 and 1970 leaves Unix time, and the division drops the
    // fraction. The check allows two seconds because the clocks are read one after the other.
    const auto seconds = static_cast<long long>((win::fileTimeTicks(now) - win::kUnixEpochTicks) / win::kTicksPerSecond);
    EXPECT_LE(std::llabs(seconds - static_cast<long long>(std::time(nullptr))), 2);

    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    // The added 24 keeps the difference from going negative across midnight: 22 UTC and 1 local
    // give (1 - 22 + 24) % 24 = 3.
    const int hours = (local.wHour - utc.wHour + 24) % 24;
    // Moscow is three hours ahead (the minute may turn between the two calls).
    EXPECT_TRUE(hours == 3 || (hours == 4 && local.wMinute == 0)) << text(utc) << " / " << text(local);
}

TEST(Time, TickCountsAndPerformanceCounterAreMonotonic)
{
    const ULONGLONG t0 = GetTickCount64();
    const DWORD d0 = GetTickCount();
    LARGE_INTEGER q0{}, q1{}, f{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // At ten million counts a second one count is 100 ns, so the 20 ms sleep is 200000 counts; the
    // checks below ask for 19 ms to leave room for rounding. There is no upper bound, as a sleep
    // may overrun.
    EXPECT_EQ(f.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&q0));
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&q1));
    EXPECT_GE(GetTickCount64() - t0, 19u);
    // Unsigned 32-bit subtraction stays right even if the count wraps between the readings, which
    // it does about every 49.7 days.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - d0), 19u);
    EXPECT_GE(q1.QuadPart - q0.QuadPart, 190000);
    Sleep(0);
}

TEST(TimeScale, TextsGiveTheScaleOrOneWithAMessage)
{
    // A missing or empty text means no scaling and is no error. Otherwise the whole text must be a
    // finite number above zero, with spaces around it allowed: "2x" is not read as 2, and "inf"
    // and "nan" are refused although number parsers accept them.
    struct Case {
        const char* text;
        double scale;
        bool complains;
    } cases[] = {
        {nullptr, 1, false}, {"", 1, false},      {"1", 1, false},       {"2", 2, false},
        {"0.5", 0.5, false}, {"1000", 1000, false}, {" 60 ", 60, false}, {"1e3", 1000, false},
        {"0", 1, true},      {"-5", 1, true},      {"fast", 1, true},     {"2x", 1, true},
        {"inf", 1, true},    {"nan", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        testing::internal::CaptureStderr();
        EXPECT_DOUBLE_EQ(win::timeScaleFromText(c.text), c.scale);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!said.empty(), c.complains) << said;
        if (c.complains) {
            EXPECT_NE(said.find("ULVO_TIME_SCALE"), std::string::npos);
        }
    }
}

TEST(TimeScale, IsReadOnceFromTheEnvironment)
{
    // Once per process: checked in a process of its own (started afresh, not forked from this
    // one), whatever this process read before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("ULVO_TIME_SCALE", "250", 1);
    // The child exits with 0 only if it sees 250 first, still sees it after the variable becomes
    // 7, and scales 60000 to 60000 / 250 = 240. Separate exit codes tell the two failures apart.
    EXPECT_EXIT(
        {
            bool first = win::timeScale() == 250;
            ::setenv("ULVO_TIME_SCALE", "7", 1);
            bool kept = win::timeScale() == 250 && win::scaled(60000) == 240u;
            std::exit(first ? (kept ? 0 : 2) : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "exit 1: the scale was not read from the environment; exit 2: it was read again";
}

TEST(TimeScale, LongWaitsAreDividedButNeverVanish)
{
    using std::chrono::milliseconds;
    // Fractions are cut, so 1499 / 1000 gives 1, but a wait that is not zero stays at least 1.
    // Doubling 0xFFFFFFF0 would not fit into 32 bits and is held at INFINITE - 1, so that a long
    // finite wait never turns into an endless one.
    struct Case {
        double scale;
        DWORD wait;
        DWORD expected;
    } cases[] = {
        {1, 5000, 5000},     {1000, 60000, 60},          {1000, 1, 1},
        {1000, 0, 0},        {1000, INFINITE, INFINITE}, {1000, 1499, 1},
        {0.5, 1000, 2000},   {0.5, 0xFFFFFFF0u, INFINITE - 1},
        {3, 10, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.wait);
        win::setTimeScale(c.scale);
        EXPECT_EQ(win::scaled(c.wait), c.expected);
        // INFINITE and the cap below it have a meaning for DWORD waits only, so those cases are
        // not compared as durations.
        if (c.wait != INFINITE && c.expected != INFINITE - 1) {
            EXPECT_EQ(win::scaledDuration(milliseconds(c.wait)), milliseconds(c.expected));
        }
    }
    // Durations have no INFINITE to keep clear of.
    win::setTimeScale(0.5);
    EXPECT_EQ(win::scaledDuration(milliseconds(0xFFFFFFF0u)), milliseconds(2 * 0xFFFFFFF0ull));
    win::setTimeScale(1000);
    EXPECT_EQ(win::scaledDuration(milliseconds(86400000)), milliseconds(86400));
    EXPECT_EQ(win::scaledDuration(milliseconds(0)), milliseconds(0));
    // A scale that is not positive falls back to 1, which also leaves the process unscaled for
    // whatever runs next.
    win::setTimeScale(-2);
    EXPECT_DOUBLE_EQ(win::timeScale(), 1);
}
