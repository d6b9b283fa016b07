// Local time of the tracing library: the zone offset from the system database, calendar fields
// and the stamp text.
#include "tracing/localclock.h"
#include "tracing/tests/fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace traceulvo {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

TEST(LocalClock, FieldsAndTicksRoundTripAcrossLeapDaysAndCenturies)
{
    // The dates sit on the edges of the calendar rules: 2000 is a leap year although it is a
    // century, 2100 is not, so there 1 March follows 28 February.
    const LocalFields cases[] = {
        {1601, 1, 1, 0, 0, 0, 0},     {1970, 1, 1, 0, 0, 0, 0},      {2000, 2, 29, 23, 59, 59, 999},
        {2024, 12, 31, 12, 0, 1, 7}, {2100, 3, 1, 1, 2, 3, 4},
    };
    for (const LocalFields& f : cases) {
        const LocalFields back = splitTicks(joinTicks(f));
        EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second,
                           back.millisecond),
                  std::tie(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond));
    }
    // Ticks count from the start of 1601 in units of 100 ns. From there to 1970 are 134774 days,
    // or 11644473600 seconds, times 10000000 ticks.
    EXPECT_EQ(joinTicks({1601, 1, 1, 0, 0, 0, 0}), 0);
    EXPECT_EQ(joinTicks({1970, 1, 1, 0, 0, 0, 0}), 116444736000000000LL);
}

TEST(LocalClock, StampTextIsZeroPadded)
{
    EXPECT_EQ(stampText(joinTicks({2024, 3, 5, 7, 8, 9, 12})), QStringLiteral("2024.03.05 07:08:09.012"));
    EXPECT_EQ(stampText(joinTicks({1999, 12, 31, 23, 59, 59, 999})),
              QStringLiteral("1999.12.31 23:59:59.999"));
    EXPECT_EQ(dateOf(joinTicks({2024, 2, 29, 23, 59, 59, 999})), QDate(2024, 2, 29));
}

TEST(LocalClock, UniversalTimeBecomesLocalByTheZoneDatabase)
{
    struct Case {
        const char* zone;
        sys_days day;
        int offsetHours;
    };
    const Case cases[] = {
        {"UTC", sys_days{std::chrono::year{2024} / 1 / 15}, 0},
        {"UTC", sys_days{std::chrono::year{2024} / 7 / 15}, 0},
        {"Europe/Moscow", sys_days{std::chrono::year{2024} / 1 / 15}, 3},
        {"Europe/Moscow", sys_days{std::chrono::year{2024} / 7 / 15}, 3},
        {"Europe/Berlin", sys_days{std::chrono::year{2024} / 1 / 15}, 1},
        {"Europe/Berlin", sys_days{std::chrono::year{2024} / 7 / 15}, 2},
    };
    // The zone belongs to the whole process, so each case sets it and has it read again before
    // converting.
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // The time 10:20:30.400 stays within the day for all offsets here: Berlin in July gives
        // 12:20:30.400. Minutes and smaller fields must come through unchanged.
        const auto utc = c.day + 10h + 20min + 30s + 400ms;
        const LocalFields f = splitTicks(localTicksFromUtc(utc));
        EXPECT_EQ(f.hour, 10 + c.offsetHours) << c.zone;
        EXPECT_EQ(f.minute, 20) << c.zone;
        EXPECT_EQ(f.second, 30) << c.zone;
        EXPECT_EQ(f.millisecond, 400) << c.zone;
    }
}

TEST(LocalClock, SummerTimeChangeInBerlinMovesTheLocalClockBack)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2024-10-27 00:30 UTC is 02:30 summer time; an hour later it is 02:30 winter time again.
    const auto first = sys_days{std::chrono::year{2024} / 10 / 27} + 30min;
    // 00:30 UTC plus two hours and 01:30 UTC plus one hour are both 02:30. Local ticks are
    // therefore neither unique nor steadily rising, and two of them can be equal though an hour
    // lies between.
    EXPECT_EQ(localTicksFromUtc(first), localTicksFromUtc(first + 1h));
    EXPECT_EQ(splitTicks(localTicksFromUtc(first)).hour, 2);
}

TEST(LocalClock, ATestClockReplacesTheSystemClockUntilRemoved)
{
    // The real time is taken before the fake clock exists, as the base for the comparison after it
    // is gone.
    const LocalTicks system = localNow();
    {
        // FakeClock installs itself when constructed and removes itself at the end of this block,
        // so the scope decides which clock localNow() reads.
        test::FakeClock fake(joinTicks({2030, 6, 1, 12, 0, 0, 0}));
        EXPECT_EQ(localNow(), joinTicks({2030, 6, 1, 12, 0, 0, 0}));
        fake.advance(kTicksPerDay);
        EXPECT_EQ(dateOf(localNow()), QDate(2030, 6, 2));
    }
    EXPECT_GE(localNow(), system);
    // The check above would also pass with the clock still at 2030; the limit of one hour shows
    // that system time is back.
    EXPECT_LT(localNow() - system, 3600 * kTicksPerSecond);
}

} // namespace
} // namespace traceulvo
