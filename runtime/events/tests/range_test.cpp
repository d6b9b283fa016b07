// Event ranges: the time seek with its four styles (runs of equal times included), borders,
// block moves and copies.
#include "runtime/events/range.h"
#include "runtime/events/vector.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using S = CEventUlvoBase::EStyleSeek;
// The digit in each short name is the style number that the comments below use.
constexpr S L0 = CEventUlvoBase::LeftInclusive;
constexpr S R1 = CEventUlvoBase::RightInclusive;
constexpr S R2 = CEventUlvoBase::RightExclusive;
constexpr S L3 = CEventUlvoBase::LeftExclusive;

// The second argument numbers the events by position, so events with equal times still differ.
std::vector<CValueEvent> events(std::initializer_list<LONGLONG> times)
{
    std::vector<CValueEvent> out;
    std::uint32_t n = 0;
    for (LONGLONG t : times)
        out.emplace_back(t, n++);
    return out;
}

// Results are compared by position, since a time alone cannot tell the events of an equal run
// apart. A null result becomes -1.
int indexOf(const std::vector<CValueEvent>& v, const CValueEvent* p)
{
    return p ? static_cast<int>(p - v.data()) : -1;
}

// The seek as the text states it, by brute force.
int model(const std::vector<CValueEvent>& v, int start, LONGLONG t, S style)
{
    const int last = static_cast<int>(v.size()) - 1;
    const LONGLONG ts = v[start].m_Time, tl = v[last].m_Time;
    // With t known to lie between the start and last times, the scans below need no bounds check:
    // each meets a stopping event inside the range.
    if (t < ts || t > tl)
        return -1;
    switch (style) {
    case CEventUlvoBase::LeftInclusive:
    case CEventUlvoBase::RightExclusive: {
        // A start event at exactly t answers itself even for RightExclusive, which has nothing
        // earlier to return. After this test the scan moves at least one step, so i - 1 is never
        // before start.
        if (ts == t)
            return start;
        // For times 10, 20, 20, 20, 30 and t = 20 from index 0, the scan stops at 1: LeftInclusive
        // returns 1 and RightExclusive returns 0.
        int i = start;
        while (LONGLONG(v[i].m_Time) < t)
            ++i;
        return style == L0 ? i : i - 1;
    }
    default: {
        // The mirror case: a last event at exactly t answers itself even for LeftExclusive, so i +
        // 1 below never passes last.
        if (tl == t)
            return last;
        // For the same times and t = 20, the scan down stops at 3: RightInclusive returns 3 and
        // LeftExclusive returns 4.
        int i = last;
        while (LONGLONG(v[i].m_Time) > t)
            --i;
        return style == R1 ? i : i + 1;
    }
    }
}

} // namespace

TEST(RangeSeek, FourStylesOverARunOfEqualTimes)
{
    // The run of 20s fills indexes 1 to 3. A time between events, such as 25, gives the next event
    // for both left styles and the previous one for both right styles.
    auto v = events({10, 20, 20, 20, 30});
    const CRangeEvent r(v.data(), &v.back());
    struct Case {
        LONGLONG t;
        S style;
        int index;
    } cases[] = {
        {20, L0, 1}, {20, R1, 3}, {20, R2, 0}, {20, L3, 4},
        {25, L0, 4}, {25, L3, 4}, {25, R1, 3}, {25, R2, 3},
        {15, L0, 1}, {15, R1, 0}, {15, R2, 0}, {15, L3, 1},
        {10, L0, 0}, {10, R2, 0}, {10, R1, 0}, {10, L3, 1},  // the first event at t answers itself for 0 and 2
        {30, R1, 4}, {30, L3, 4}, {30, L0, 4}, {30, R2, 3},  // the last event at t answers itself for 1 and 3
        {5, L0, -1}, {5, R1, -1}, {5, R2, -1}, {5, L3, -1},
        {35, L0, -1}, {35, R1, -1}, {35, R2, -1}, {35, L3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexOf(v, r.Seek(c.t, c.style)), c.index) << "t=" << c.t << " style " << int(c.style);
}

TEST(RangeSeek, RunsAtBothEnds)
{
    auto v = events({20, 20, 20, 30, 30});
    const CRangeEvent r(v.data(), &v.back());
    EXPECT_EQ(indexOf(v, r.Seek(20, L0)), 0);
    EXPECT_EQ(indexOf(v, r.Seek(20, R1)), 2);
    EXPECT_EQ(indexOf(v, r.Seek(20, L3)), 3);
    EXPECT_EQ(indexOf(v, r.Seek(30, L0)), 3);
    EXPECT_EQ(indexOf(v, r.Seek(30, R2)), 2);
    EXPECT_EQ(indexOf(v, r.Seek(30, R1)), 4);
    // When the whole range has one time, the border rule overrides exclusion: styles 0 and 2 give
    // the first event, 1 and 3 the last.
    auto same = events({7, 7, 7});
    const CRangeEvent all(same.data(), &same.back());
    EXPECT_EQ(indexOf(same, all.Seek(7, L0)), 0);
    EXPECT_EQ(indexOf(same, all.Seek(7, R2)), 0);
    EXPECT_EQ(indexOf(same, all.Seek(7, R1)), 2);
    EXPECT_EQ(indexOf(same, all.Seek(7, L3)), 2);
}

TEST(RangeSeek, HintReplacesTheFirstBorder)
{
    auto v = events({10, 20, 20, 20, 30});
    const CRangeEvent r(v.data(), &v.back());
    // The seek starts at the hint, so the equal event at index 1 is not found.
    EXPECT_EQ(indexOf(v, r.Seek(20, L0, &v[2])), 2);   // the hint's own time equals t
    EXPECT_EQ(indexOf(v, r.Seek(20, R2, &v[2])), 2);
    EXPECT_EQ(indexOf(v, r.Seek(15, L0, &v[2])), -1);  // before the hint's time
    EXPECT_EQ(indexOf(v, r.Seek(25, L0, &v[3])), 4);
    // A hint that is not an event of the range gives null: first an unrelated object, then the
    // address just behind the last event.
    CValueEvent outside;
    EXPECT_EQ(r.Seek(20, L0, &outside), nullptr);
    EXPECT_EQ(r.Seek(20, L0, v.data() + 5), nullptr);
}

TEST(RangeSeek, AgreesWithTheRuleOnRandomRuns)
{
    // The fixed seed and the plain use of gen() repeat the same rounds on each run, so a reported
    // round number can be reproduced.
    std::mt19937 gen(11);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + static_cast<int>(gen() % 40);
        std::vector<CValueEvent> v;
        // The cast comes before the subtraction so that the first time can be negative, from -2 to
        // 2.
        LONGLONG t = static_cast<LONGLONG>(gen() % 5) - 2;
        for (int i = 0; i < n; ++i) {
            // Time advances in about a third of the steps, which makes runs of equal times
            // frequent.
            if (gen() % 3 == 0)
                t += 1 + gen() % 3;
            v.emplace_back(t, i);
        }
        const CRangeEvent r(v.data(), &v.back());
        const int start = static_cast<int>(gen() % n);
        // Probing two units beyond both ends also covers the times for which no event is found.
        for (LONGLONG probe = v.front().m_Time - 2; probe <= LONGLONG(v.back().m_Time) + 2; ++probe)
            for (S style : {L0, R1, R2, L3})
                ASSERT_EQ(indexOf(v, r.Seek(probe, style, &v[start])), model(v, start, probe, style))
                    << "round " << round << " t=" << probe << " style " << int(style);
    }
}

TEST(Range, EmptyRanges)
{
    CRangeEvent none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.Seek(0, L0), nullptr);
    auto v = events({1, 2});
    // Reversed borders count as empty, and so does a null last border.
    EXPECT_TRUE(CRangeEvent(&v[1], &v[0]).IsEmpty());
    EXPECT_TRUE(CRangeEvent(v.data(), nullptr).IsEmpty());
    // The u suffix selects the count form by exact match; a plain 0 could convert to a null
    // pointer as well.
    EXPECT_EQ(CRangeEvent(v.data(), 0u).Count(), 0u);
    EXPECT_EQ(CRangeEvent(v.data(), 2u).Count(), 2u);
    // The length is 28 for two events, thus 14 for each.
    EXPECT_EQ(CRangeEvent(v.data(), 2u).Lenght(), 28u);
    CRangeEvent one(&v[1]);
    EXPECT_EQ(one.Count(), 1u);

    // The range covers the events held, not the capacity: four free places still give an empty
    // range.
    CVectorEvent* empty = CVectorEvent::Create(4, "test");
    CRangeEvent fromEmpty(empty);
    EXPECT_TRUE(fromEmpty.IsEmpty());
    EXPECT_EQ(fromEmpty.Count(), 0u);
    CVectorEvent::Release(&empty, "test");
}

TEST(Range, MoveBetweenTwoTimes)
{
    auto v = events({10, 20, 20, 20, 30, 40});
    CRangeEvent r(v.data(), &v.back());
    // LeftInclusive at 20 gives the start of the run, index 1, and RightInclusive at 30 gives
    // index 4, so 10 and 40 fall outside.
    r.Move(CTimeUlvo(20), CTimeUlvo(30), L0, R1);
    EXPECT_EQ(indexOf(v, r.first), 1);
    EXPECT_EQ(indexOf(v, r.last), 4);
    // A move by times narrows the range itself, so the full borders are restored before each new
    // case.
    r.Move(v.data(), &v.back());
    r.Move(CTimeUlvoRange(20, 30), L3, R2);
    // The right border is sought in the range that already starts at 30, and a first event at
    // exactly the time answers itself for style 2.
    EXPECT_EQ(indexOf(v, r.first), 4);
    EXPECT_EQ(indexOf(v, r.last), 4);
    r.Move(v.data(), &v.back());
    // No event lies at 15 or 35, so the styles give the first event after 15 and the last one
    // before 35.
    r.Move(CTimeUlvoRange(15, 35), L3, R2);
    EXPECT_EQ(indexOf(v, r.first), 1);
    EXPECT_EQ(indexOf(v, r.last), 4);

    r.Move(v.data(), &v.back());
    // RightInclusive finds the end of the run, index 3; the second style would have given index 1.
    r.Move(CTimeUlvo(20), CTimeUlvo(20), R1, L0); // equal times: one event, found with the first style
    EXPECT_EQ(indexOf(v, r.first), 3);
    EXPECT_EQ(r.first, r.last);

    r.Move(v.data(), &v.back());
    r.Move(CTimeUlvo(5), CTimeUlvo(30), L0, R1); // borders are not clipped
    EXPECT_EQ(r.first, nullptr);
    EXPECT_TRUE(r.IsEmpty());

    r.Move(v.data(), &v.back());
    // The left border moves past the run of 20s to index 4, and the right seek then works in the
    // range 30 to 40, where 35 gives index 4 again.
    r.LeftMove(CTimeUlvo(20), L3);
    r.RightMove(CTimeUlvo(35), R1);
    EXPECT_EQ(indexOf(v, r.first), 4);
    EXPECT_EQ(indexOf(v, r.last), 4);
    CTimeUlvoRange times;
    r.Range(times);
    EXPECT_EQ(LONGLONG(times.m_Begin), 30);
    EXPECT_EQ(LONGLONG(times.m_End), 30);
}

TEST(Range, ShiftsAndSpace)
{
    // The three trailing places are the room for the shifts: by 2 the last event reaches index 4,
    // and by 1 more it reaches index 5, the end of the array.
    auto v = events({1, 2, 3, 0, 0, 0});
    CRangeEvent r(v.data(), 3u);
    EXPECT_EQ(r.ShiftEvents(2), 2u);
    // Source 0 to 2 and target 2 to 4 overlap at index 2, so these two checks show that no event
    // is overwritten before it has been moved.
    EXPECT_EQ(LONGLONG(v[2].m_Time), 1);
    EXPECT_EQ(LONGLONG(v[4].m_Time), 3);
    EXPECT_EQ(indexOf(v, r.first), 0); // borders stay
    r.ShiftBorders(2);
    EXPECT_EQ(indexOf(v, r.first), 2);
    EXPECT_EQ(indexOf(v, r.last), 4);
    // Shift moves events and borders together, unlike the two separate calls above.
    r.Shift(1);
    EXPECT_EQ(indexOf(v, r.first), 3);
    EXPECT_EQ(LONGLONG(v[5].m_Time), 3);

    auto w = events({1, 2, 3, 0, 0});
    CRangeEvent s(&w[1], 2u);
    // The events 2 and 3 move to indexes 3 and 4 while the borders stay on 1 and 2, which now mark
    // the places to fill.
    s.CreateSpace(2);
    EXPECT_EQ(indexOf(w, s.first), 1);
    EXPECT_EQ(indexOf(w, s.last), 2);
    EXPECT_EQ(LONGLONG(w[3].m_Time), 2);
    EXPECT_EQ(LONGLONG(w[4].m_Time), 3);
}

TEST(Range, CopiesAreClippedToBothSides)
{
    auto src = events({1, 2, 3, 4, 5});
    auto dst = events({0, 0, 0});
    CRangeEvent s(src.data(), &src.back());
    CRangeEvent d(dst.data(), &dst.back());
    // Five events are offered to three places, so three are copied; the optional count below
    // lowers the limit further.
    EXPECT_EQ(d.CopyEventsFrom(s), 3u);
    EXPECT_EQ(LONGLONG(dst[2].m_Time), 3);
    EXPECT_EQ(d.CopyEventsFrom(CRangeEvent(&src[3], &src[4]), 1), 1u);
    EXPECT_EQ(LONGLONG(dst[0].m_Time), 4);
    EXPECT_EQ(s.CopyEventsTo(d, 2), 2u);
    EXPECT_EQ(CRangeEvent().CopyEventsTo(d), 0u);
    EXPECT_EQ(d.CopyEventsFrom(CRangeEvent()), 0u);

    CVectorEvent* v = CVectorEvent::Create(5, "test");
    v->Put(CValueEvent(9, 9));
    // Only the one event held is copied, although the vector has a capacity of five.
    EXPECT_EQ(d.CopyEventsFrom(v), 1u);
    EXPECT_EQ(LONGLONG(dst[0].m_Time), 9);
    // Copying into a vector appends: the event at time 9 stays first, and times 1 and 2 follow it
    // at indexes 1 and 2.
    EXPECT_EQ(s.CopyEventsTo(v, 2), 2u);
    EXPECT_EQ(v->Count(), 3u);
    EXPECT_EQ(LONGLONG((*v)[2].m_Time), 2);
    CVectorEvent::Release(&v, "test");
}

TEST(Range, MoveEventsIntoAVectorWithThreeFreePlaces)
{
    auto src = events({1, 2, 3, 4, 5});
    CRangeEvent r(src.data(), &src.back());
    CVectorEvent* v = CVectorEvent::Create(4, "test");
    v->Put(CValueEvent(0, 0));
    // Moved events leave the front of the range, so it now starts at time 4. Unlike a copy, this
    // changes the source range.
    EXPECT_EQ(r.MoveEventsTo(v), 3u);
    EXPECT_EQ(r.Count(), 2u);
    EXPECT_EQ(LONGLONG(r.Start()), 4);
    EXPECT_EQ(v->Count(), 4u);
    // A full vector takes nothing and leaves the range as it was, so a caller that loops until the
    // range is empty needs a new vector here.
    EXPECT_EQ(r.MoveEventsTo(v), 0u);
    EXPECT_EQ(r.Count(), 2u);

    auto dst = events({0, 0, 0, 0});
    CRangeEvent d(dst.data(), &dst.back());
    EXPECT_EQ(r.MoveEventsTo(d), 2u);
    EXPECT_TRUE(r.IsEmpty());
    CVectorEvent::Release(&v, "test");
}

TEST(Range, CutLeftPart)
{
    auto v = events({10, 20, 20, 30});
    CRangeEvent r(v.data(), &v.back());
    CRangeEvent out;
    // The cut falls behind the whole run of 20s: out gets indexes 0 to 2 and r keeps only the
    // event at 30.
    r.CutLeftPart(20, 1, out);
    EXPECT_EQ(indexOf(v, out.first), 0);
    EXPECT_EQ(indexOf(v, out.last), 2);
    EXPECT_EQ(indexOf(v, r.first), 3);

    CRangeEvent keep(v.data(), &v.back());
    keep.CutLeftPart(20, 0, out); // n 0: never moves
    EXPECT_EQ(indexOf(v, keep.first), 0);
    EXPECT_EQ(out.Count(), 3u);

    // A time past the end yields an empty part and leaves both borders of the source in place.
    keep.CutLeftPart(40, 1, out); // later than the last event
    EXPECT_EQ(out.last, nullptr);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(indexOf(v, keep.first), 0);
    EXPECT_EQ(indexOf(v, keep.last), 3);
}
