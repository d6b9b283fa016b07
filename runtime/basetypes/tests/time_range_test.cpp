// Units, the clock and the server shift, relations and range arithmetic.
#include "runtime/basetypes/tests/timetest.h"
#include "tests/support/zonesuite.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using B = CTimeUlvoBase;
using R = B::CTimeRelation;

// Fixes the tick units, the byte layout, the server clock shift and the way points and ranges are
// compared and combined. Both ends belong to a range, so 10..20 and 20..30 share the point 20. The
// tests use small tick counts such as 10 and 20 because only their order matters. A relation
// describes the object on which Relative is called as seen against the argument, so swapping the
// two can change the answer.
CTimeUlvoRange range(LONGLONG begin, LONGLONG end) { return CTimeUlvoRange(begin, end); }

} // namespace

TEST(ZONE_SUITE(TimeTypes), UnitsAndLayouts)
{
    // One tick is 100 nanoseconds, so a millisecond has 10000 of them and an hour 3600 times
    // 10000000.
    EXPECT_EQ(B::MSecond, 10000);
    EXPECT_EQ(B::Second, 10000000);
    EXPECT_EQ(B::Min, 600000000);
    EXPECT_EQ(B::Hour, 36000000000LL);
    EXPECT_EQ(B::Day, 864000000000LL);
    EXPECT_EQ(CTimeUlvo::Hour, B::Hour);
    EXPECT_EQ(B::DefaultTimeView, B::ViewTimeDate);

    // The byte forms: one little-endian count; a range is begin then end.
    const CTimeUlvoRange r(0x0102030405060708LL, -2);
    unsigned char bytes[16];
    // Copies the object byte by byte, so it must consist of the two 64-bit counts with nothing
    // before or between them. The -2 at the end shows two's complement: FE followed by seven FF.
    std::memcpy(bytes, &r, sizeof bytes);
    const unsigned char expected[16] = {8, 7, 6, 5, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

TEST(ZONE_SUITE(TimeTypes), ClockAndServerShift)
{
    FILETIME before{};
    // The clock is read before and after _Now, which must fall between the two. Equality is
    // allowed because the clock may not advance between calls.
    GetSystemTimeAsFileTime(&before);
    const CTimeUlvo now = _Now();
    FILETIME after{};
    GetSystemTimeAsFileTime(&after);
    EXPECT_GE(LONGLONG{now.m_Ticks}, static_cast<LONGLONG>(win::fileTimeTicks(before)));
    EXPECT_LE(LONGLONG{now.m_Ticks}, static_cast<LONGLONG>(win::fileTimeTicks(after)));

    // The shift outlives this test, so its start value is remembered and checked again at the end.
    const LONGLONG start = CTimeUlvo::GetServerTimeShifting();
    CTimeUlvo::SetServerTimeShifting(5 * B::Second);
    // SetServerTimeShifting adds to the current shift and does not replace it: two calls with 5
    // seconds give 10.
    CTimeUlvo::SetServerTimeShifting(5 * B::Second);
    EXPECT_EQ(LONGLONG{CTimeUlvo::GetServerTimeShifting().m_Ticks}, start + 10 * B::Second);

    const LONGLONG low = _Now().m_Ticks;
    const LONGLONG server = CTimeUlvo::GetServerTime().m_Ticks;
    const LONGLONG high = _Now().m_Ticks;
    // Server time is the local clock plus the whole shift, held between two clock readings in the
    // same way as above.
    EXPECT_GE(server, low + start + 10 * B::Second);
    EXPECT_LE(server, high + start + 10 * B::Second);

    // Because calls accumulate, the shift is undone by adding the opposite amount.
    CTimeUlvo::SetServerTimeShifting(-10 * B::Second);
    EXPECT_EQ(LONGLONG{CTimeUlvo::GetServerTimeShifting().m_Ticks}, start);
}

TEST(ZONE_SUITE(TimeTypes), PointRelations)
{
    // Two points can only be equal or lie on one side of each other.
    EXPECT_EQ(CTimeUlvo(5).Relative(CTimeUlvo(5)), R::Equal);
    EXPECT_EQ(CTimeUlvo(6).Relative(CTimeUlvo(5)), R::RightOnly);
    EXPECT_EQ(CTimeUlvo(4).Relative(CTimeUlvo(5)), R::LeftOnly);

    const CTimeUlvoRange r = range(10, 20);
    struct Case {
        LONGLONG point;
        R::ERelation toRange; // the point against the range
        R::ERelation ofRange; // the range against the point
    } cases[] = {
        {9, R::LeftOnly, R::RightOnly},   {10, R::LeftIntersect, R::Contain}, {15, R::Inside, R::Contain},
        {20, R::RightIntersect, R::Contain}, {21, R::RightOnly, R::LeftOnly},
    };
    // Both directions are checked. The point 10 is LeftIntersect against the range, since it lies
    // on its begin, while the range simply contains the point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(CTimeUlvo(c.point).Relative(r), c.toRange);
        EXPECT_EQ(r.Relative(CTimeUlvo(c.point)), c.ofRange);
    }
    // A point at both ends of an empty range lies at its begin.
    EXPECT_EQ(CTimeUlvo(10).Relative(range(10, 10)), R::LeftIntersect);
    // The range against a point: invalid range or null point.
    EXPECT_EQ(range(20, 10).Relative(CTimeUlvo(15)), R::Empty);
    // Zero lies between -10 and 10 as a number, but it is the null time and so gives Empty.
    EXPECT_EQ(range(-10, 10).Relative(CTimeUlvo(0)), R::Empty);
    // The names of the relations reach the base and the range.
    EXPECT_EQ(B::Contain, R::Contain);
    EXPECT_EQ(CTimeUlvoRange::Inside, R::Inside);
}

TEST(ZONE_SUITE(TimeTypes), RangeRelations)
{
    struct Case {
        // The first pair is the object and the second the argument. 1..10 against 10..20 shares
        // just the point 10 and is LeftIntersect; 1..20 also reaches the far end and is Contain;
        // 12..20 ends with the other range and is Inside.
        LONGLONG b1, e1, b2, e2;
        R::ERelation relation;
    } cases[] = {
        {1, 5, 10, 20, R::LeftOnly},        {1, 10, 10, 20, R::LeftIntersect}, {1, 15, 10, 20, R::LeftIntersect},
        {1, 20, 10, 20, R::Contain},        {1, 25, 10, 20, R::Contain},       {10, 10, 10, 20, R::LeftIntersect},
        {10, 15, 10, 20, R::Inside},        {10, 20, 10, 20, R::Equal},        {10, 25, 10, 20, R::Contain},
        {12, 15, 10, 20, R::Inside},        {12, 20, 10, 20, R::Inside},       {12, 25, 10, 20, R::RightIntersect},
        {20, 20, 10, 20, R::RightIntersect}, {20, 25, 10, 20, R::RightIntersect}, {21, 25, 10, 20, R::RightOnly},
        // Degenerate ranges.
        {7, 7, 7, 7, R::LeftIntersect},     {0, 0, 0, 0, R::LeftIntersect},    {5, 9, 7, 7, R::Contain},
        // Invalid ranges.
        {20, 10, 10, 20, R::Empty},         {10, 20, 20, 10, R::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.b1 << "," << c.e1 << "] vs [" << c.b2 << "," << c.e2 << "]");
        EXPECT_EQ(range(c.b1, c.e1).Relative(range(c.b2, c.e2)), c.relation);
    }
}

TEST(ZONE_SUITE(TimeTypes), IntersectAndUnion)
{
    struct Case {
        LONGLONG b1, e1, b2, e2;
        // Zero for both ends is the null range, the answer when nothing is shared, as for 10..20
        // and 21..30, or when one range is invalid.
        LONGLONG ib, ie; // the intersection
        // The union spans from the smallest begin to the largest end and covers a gap: 10..20 and
        // 21..30 give 10..30.
        LONGLONG ub, ue; // the union
    } cases[] = {
        {10, 20, 20, 30, 20, 20, 10, 30}, {10, 20, 21, 30, 0, 0, 10, 30}, {10, 30, 15, 20, 15, 20, 10, 30},
        {15, 20, 10, 30, 15, 20, 10, 30}, {10, 20, 10, 20, 10, 20, 10, 20}, {15, 25, 10, 20, 15, 20, 10, 25},
        {21, 30, 10, 20, 0, 0, 10, 30},   {20, 10, 10, 20, 0, 0, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.b1 << "," << c.e1 << "] and [" << c.b2 << "," << c.e2 << "]");
        CTimeUlvoRange i = range(c.b1, c.e1);
        // Intersect changes the object and returns a reference to it, so calls can be chained. The
        // union below therefore starts from a fresh range.
        EXPECT_EQ(&i.Intersect(range(c.b2, c.e2)), &i);
        EXPECT_EQ(LONGLONG{i.m_Begin.m_Ticks}, c.ib);
        EXPECT_EQ(LONGLONG{i.m_End.m_Ticks}, c.ie);
        CTimeUlvoRange u = range(c.b1, c.e1);
        u.Union(range(c.b2, c.e2));
        EXPECT_EQ(LONGLONG{u.m_Begin.m_Ticks}, c.ub);
        EXPECT_EQ(LONGLONG{u.m_End.m_Ticks}, c.ue);
    }
    CTimeUlvoRange r = range(10, 20);
    // These calls build on each other: 10..20 grows to 5..20, then to 5..25, and the point 15
    // inside it changes nothing.
    EXPECT_EQ(LONGLONG{r.Union(CTimeUlvo(5)).m_Begin.m_Ticks}, 5);
    EXPECT_EQ(LONGLONG{r.Union(CTimeUlvo(25)).m_End.m_Ticks}, 25);
    EXPECT_EQ(LONGLONG{r.Union(CTimeUlvo(15)).m_Begin.m_Ticks}, 5);
    EXPECT_TRUE(CTimeUlvoRange().IsNull());
    EXPECT_FALSE(range(2, 1).IsValid());
}
