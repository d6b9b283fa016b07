// Universal and local time, summer time and the zone name, in the zone of this program (TZ).
#include "runtime/basetypes/tests/timetest.h"
#include "tests/support/zonesuite.h"

#include <gtest/gtest.h>

#include <array>

using timetest::at;
using timetest::kMinute;
using timetest::show;

namespace {

// The zones the programs run in, in the column order of the tables below.
constexpr std::array<const char*, 5> kZones = {"UTC", "Europe/Moscow", "Europe/Berlin", "Asia/Kolkata",
                                               "America/St_Johns"};
constexpr std::array<const char*, 5> kStandardNames = {"UTC", "MSK", "CET", "IST", "NST"};

int zoneIndex()
{
    const std::string tz = zonetest::zone();
    for (std::size_t i = 0; i < kZones.size(); ++i)
        if (tz == kZones[i])
            return static_cast<int>(i);
    return -1;
}

class ZONE_SUITE(LocalTime) : public ::testing::Test {
protected:
    void SetUp() override
    {
        zone_ = zoneIndex();
        ASSERT_GE(zone_, 0) << "this program runs under one of the known zones, not TZ=" << zonetest::zone();
    }
    int zone_ = -1;
};

constexpr LONGLONG kThreshold = 126767232000000000LL; // 2002-09-17 08:00:00.000

// A universal time and the offset (minutes) its local time has in each zone.
struct Row {
    LONGLONG universal;
    std::array<int, 5> offset; // UTC, Moscow, Berlin, Kolkata, St. John's
};

std::vector<Row> rows()
{
    constexpr LONGLONG tick = 1;
    return {
        // Up to the threshold nothing is converted.
        {kThreshold, {0, 0, 0, 0, 0}},
        {at(2001, 1, 1, 12), {0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0}},
        {-5, {0, 0, 0, 0, 0}},
        {kThreshold + tick, {0, 240, 120, 330, -150}},
        // Spring 2010: Moscow moves at 23:00 UTC, Berlin at 01:00 UTC.
        {at(2010, 3, 27, 22, 59, 59, 999, 9999), {0, 180, 60, 330, -150}},
        {at(2010, 3, 27, 23), {0, 240, 60, 330, -150}},
        {at(2010, 3, 28, 0, 59, 59, 999, 9999), {0, 240, 60, 330, -150}},
        {at(2010, 3, 28, 1), {0, 240, 120, 330, -150}},
        // Autumn 2010.
        {at(2010, 10, 30, 22, 59, 59, 999, 9999), {0, 240, 120, 330, -150}},
        {at(2010, 10, 30, 23), {0, 180, 120, 330, -150}},
        {at(2010, 10, 31, 0, 59, 59, 999, 9999), {0, 180, 120, 330, -150}},
        {at(2010, 10, 31, 1), {0, 180, 60, 330, -150}},
        // Moscow kept +4 from 2011 to 2014 and +3 since; summer time goes on elsewhere after 2014.
        {at(2012, 7, 1, 12), {0, 240, 120, 330, -150}},
        {at(2016, 1, 15, 12), {0, 180, 60, 330, -210}},
        {at(2016, 7, 1, 12), {0, 180, 120, 330, -150}},
        {at(2030, 7, 1, 12), {0, 180, 120, 330, -150}},
        {at(2101, 1, 15, 12), {0, 180, 60, 330, -210}},
    };
}

} // namespace

TEST_F(ZONE_SUITE(LocalTime), UniversalBecomesLocalWithTheOffsetInForce)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(show(row.universal));
        const CTimeUlvo universal(row.universal);
        CTimeUlvo local;
        EXPECT_EQ(show(universal.AsLocal(local)), show(row.universal + row.offset[zone_] * kMinute));
        EXPECT_EQ(&universal.AsLocal(local), &local);
        // The output may be the time itself.
        CTimeUlvo same(row.universal);
        same.AsLocal(same);
        EXPECT_EQ(LONGLONG{same.m_Ticks}, LONGLONG{local.m_Ticks});
    }
}

TEST_F(ZONE_SUITE(LocalTime), LocalBecomesUniversal)
{
    // Local times, including the hour skipped in spring (read with the offset before the change)
    // and the hour that occurs twice in autumn (its first occurrence).
    struct Case {
        LONGLONG local;
        std::array<int, 5> offset;
    } cases[] = {
        {kThreshold, {0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0}},
        {at(2010, 3, 28, 2, 30), {0, 180, 60, 330, -150}},
        {at(2010, 3, 28, 3), {0, 240, 120, 330, -150}},
        {at(2010, 10, 31, 2, 30), {0, 240, 120, 330, -150}},
        {at(2010, 10, 31, 3), {0, 180, 60, 330, -150}},
        {at(2016, 1, 15, 12), {0, 180, 60, 330, -210}},
        {at(2016, 7, 1, 12), {0, 180, 120, 330, -150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.local));
        CTimeUlvo universal;
        EXPECT_EQ(show(CTimeUlvo(c.local).AsUniversal(universal)), show(c.local - c.offset[zone_] * kMinute));
    }
}

TEST_F(ZONE_SUITE(LocalTime), ConversionsRoundTripOutsideTheChanges)
{
    for (LONGLONG t : {at(2003, 1, 10, 5, 6, 7, 8, 9), at(2012, 7, 1, 12), at(2016, 7, 1, 12), at(2024, 12, 31, 23, 59)}) {
        SCOPED_TRACE(show(t));
        CTimeUlvo local;
        CTimeUlvo back;
        CTimeUlvo(t).AsLocal(local).AsUniversal(back);
        EXPECT_EQ(LONGLONG{back.m_Ticks}, t);
    }
}

TEST_F(ZONE_SUITE(LocalTime), SummerTimeFollowsTheZone)
{
    struct Case {
        LONGLONG universal;
        std::array<bool, 5> summer; // UTC, Moscow, Berlin, Kolkata, St. John's
    } cases[] = {
        {kThreshold, {false, false, false, false, false}},
        {at(2010, 7, 1, 12), {false, true, true, false, true}},
        {at(2012, 7, 1, 12), {false, false, true, false, true}},
        {at(2016, 1, 15, 12), {false, false, false, false, false}},
        {at(2016, 7, 1, 12), {false, false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.universal));
        const CTimeUlvo universal(c.universal);
        EXPECT_EQ(universal.UniversalIsSummer() != FALSE, c.summer[zone_]);
        CTimeUlvo local;
        universal.AsLocal(local);
        EXPECT_EQ(local.LocalIsSummer() != FALSE, c.summer[zone_]);
    }
}

TEST_F(ZONE_SUITE(LocalTime), ZoneNameIsTheStandardName)
{
    CTimeUlvo local;
    CTimeUlvo(at(2016, 7, 1)).AsLocal(local);
    EXPECT_STREQ(local.LocalIsTime(), kStandardNames[zone_]);
    EXPECT_STREQ(local.UniversalIsTime(), kStandardNames[zone_]);
}
