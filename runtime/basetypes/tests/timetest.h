#pragma once
// Helpers of the time tests.
#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace timetest {

// The tick count of a calendar time (no zone conversion) plus `extra` ticks.
inline LONGLONG at(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                   WORD ms = 0, LONGLONG extra = 0)
{
    SYSTEMTIME st{year, month, 0, day, hour, minute, second, ms};
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft)) << year << "-" << month << "-" << day;
    return static_cast<LONGLONG>(win::fileTimeTicks(ft)) + extra;
}

inline constexpr LONGLONG kMinute = 600000000LL;
inline constexpr LONGLONG kHour = 60 * kMinute;

// A readable form of a tick count for failure messages.
inline std::string show(LONGLONG ticks)
{
    if (ticks < 0)
        return std::to_string(ticks);
    CString text;
    CSysTimeUlvo(CTimeUlvo(ticks)).ToString(text, "yyyy-MM-dd hh:mm:ss.zzz");
    char rest[32];
    std::snprintf(rest, sizeof rest, " +%lld", static_cast<long long>(ticks % 10000));
    return std::string(text.GetString()) + rest;
}

} // namespace timetest
