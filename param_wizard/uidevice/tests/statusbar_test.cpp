// The date-time status bar: both panes from one reading (the date turns with the time), a missing
// pane leaves the other one shown.
#include "param_wizard/uidevice/datetimestatusbar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// A universal time from calendar fields (the tests run under TZ=UTC).
CTimeUlvo utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    constexpr long long kUnixEpoch = 116444736000000000LL; // 1970 in ticks since 1601
    return CTimeUlvo(kUnixEpoch + static_cast<long long>(timegm(&fields)) * 10000000LL);
}

std::vector<CDateTimeStatusBarImpl::Pane> framePanes()
{
    return {{0, "", 0}, {203, "Selected", 0}, {204, "Total", 0}, {202, " 00.00.0000", 0}, {201, " 00:00:00", 0}};
}

} // namespace

TEST(DateTimeStatusBar, TheDateTurnsWithTheTimeInOneTick)
{
    CDateTimeStatusBarImpl bar;
    bar.SetPanes(framePanes());
    EXPECT_EQ(bar.Panes()[3].width, 11);
    bar.ShowTime(utc(2026, 12, 31, 23, 59, 59));
    EXPECT_STREQ(bar.PaneText(202).GetString(), "31.12.2026");
    EXPECT_STREQ(bar.PaneText(201).GetString(), "23:59:59");
    bar.ShowTime(utc(2027, 1, 1, 0, 0, 0));
    EXPECT_STREQ(bar.PaneText(202).GetString(), "01.01.2027");
    EXPECT_STREQ(bar.PaneText(201).GetString(), "00:00:00");
}

TEST(DateTimeStatusBar, AMissingPaneLeavesTheOtherShown)
{
    CDateTimeStatusBarImpl bar;
    bar.SetPanes({{0, "", 0}, {201, " 00:00:00", 0}});
    bar.ShowTime(utc(2026, 3, 5, 7, 8, 9));
    EXPECT_STREQ(bar.PaneText(201).GetString(), "07:08:09");
    EXPECT_EQ(bar.PaneIndex(202), -1);
    EXPECT_FALSE(bar.SetPaneText(202, "x"));
}

TEST(DateTimeStatusBar, TheClockStartsOnItsWindow)
{
    CDateTimeStatusBarImpl bar;
    bar.SetPanes(framePanes());
    ASSERT_TRUE(bar.Create());
    bar.StartClock();
    EXPECT_EQ(bar.PaneText(201).GetLength(), 8);
    bar.Destroy();
    EXPECT_EQ(bar.GetSafeHwnd(), nullptr);
}
