// Insertion into event vectors: the time order is kept, equal times go behind the events held,
// and what a full vector cannot keep goes to the container.
#include "runtime/events/eventcontainer.h"
#include "runtime/events/vector.h"

#include "runtime/events/tests/eventcontainerdouble.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace testing_events;

namespace {

constexpr const char* kOwner = "insert test";
using Times = std::vector<LONGLONG>;
// (time, value) pairs tell equal times apart.
using Pairs = std::vector<std::pair<LONGLONG, std::uint32_t>>;

// Holds one vector for a test and releases it at scope end. The events given share one tag as
// their value; the merge tests use 1 for events held and 2 for events coming in. The times must be
// sorted, since Put appends them as they come.
struct Vec {
    CVectorEvent* v;
    Vec(unsigned capacity, const Times& times, std::uint32_t tag = 0) : v(CVectorEvent::Create(capacity, kOwner))
    {
        for (LONGLONG t : times)
            v->Put(CValueEvent(t, tag));
    }
    ~Vec() { CVectorEvent::Release(&v, kOwner); }
    CVectorEvent* operator->() const { return v; }
    Times times() const
    {
        Times out;
        for (unsigned i = 0; i < v->Count(); ++i)
            out.push_back((*v)[i].m_Time);
        return out;
    }
    // Shows the value beside the time, which is needed to see the order among equal times; times()
    // alone can't tell them apart.
    Pairs pairs() const
    {
        Pairs out;
        for (unsigned i = 0; i < v->Count(); ++i)
            out.emplace_back(LONGLONG((*v)[i].m_Time), std::uint32_t{(*v)[i].m_Value});
        return out;
    }
};

std::vector<CValueEvent> events(const Times& times, std::uint32_t tag)
{
    std::vector<CValueEvent> out;
    for (LONGLONG t : times)
        out.emplace_back(t, tag);
    return out;
}

// An empty std::vector has no back(), hence the separate case. The range points into the storage
// of e, so e must outlive it and must not grow meanwhile.
CRangeEvent rangeOf(std::vector<CValueEvent>& e) { return e.empty() ? CRangeEvent() : CRangeEvent(e.data(), &e.back()); }

} // namespace

TEST(VectorInsert, OneEventKeepsTheOrder)
{
    Vec v(8, {});
    EXPECT_EQ(v->Insert(CValueEvent(10, 1)), 1);
    EXPECT_EQ(v->Insert(CValueEvent(30, 2)), 1);
    EXPECT_EQ(v->Insert(CValueEvent(20, 3)), 1);
    // The second 20 goes behind the first one, so the values read 3, 4 in order of arrival.
    EXPECT_EQ(v->Insert(CValueEvent(20, 4)), 1);
    EXPECT_EQ(v.pairs(), (Pairs{{10, 1}, {20, 3}, {20, 4}, {30, 2}}));
    EXPECT_EQ(v->Insert(CValueEvent(30, 5)), 1);
    EXPECT_EQ(v.pairs().back(), (std::pair<LONGLONG, std::uint32_t>{30, 5}));
    // Equal to the first event is not before it: this 10 is kept, at place 1 behind the old 10.
    EXPECT_EQ(v->Insert(CValueEvent(10, 6)), 1);
    EXPECT_EQ(v.pairs()[1], (std::pair<LONGLONG, std::uint32_t>{10, 6}));
}

TEST(VectorInsert, AnEventBeforeTheFirstIsDropped)
{
    Capture capture;
    Vec v(4, {10, 20, 30});
    // Without a container the call returns 1 although the event is not stored, so 1 does not prove
    // that it is in the vector.
    EXPECT_EQ(v->Insert(CValueEvent(5, 0)), 1);
    EXPECT_EQ(v.times(), (Times{10, 20, 30}));
    EXPECT_TRUE(capture.all().empty());

    CContainerEventDouble c;
    // With a container the same event gives 0 and a trace. The container is not called, and the
    // free fourth place is not used either.
    EXPECT_EQ(v->Insert(CValueEvent(5, 0), &c), 0);
    EXPECT_EQ(v.times(), (Times{10, 20, 30}));
    EXPECT_TRUE(c.calls.empty());
    auto said = capture.all();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, Said::TraceCommon);
    EXPECT_EQ(said[0].color, 0x8080FFu);
    // rfind with start position 0 can match at the start alone, so this checks the prefix of the
    // text.
    EXPECT_EQ(said[0].text.rfind("Event.m_Time=", 0), 0u);
    EXPECT_NE(said[0].text.find(", vectBegin="), std::string::npos);
    EXPECT_NE(said[0].text.find(", vectSize=3, vectSizeMax=4"), std::string::npos);
}

TEST(VectorInsert, FullVectorWithoutAContainerRefuses)
{
    Vec v(2, {10, 20});
    // The plain call and the call with a null container behave alike here: a full vector returns 0
    // and keeps its events.
    EXPECT_EQ(v->Insert(CValueEvent(15, 0)), 0);
    EXPECT_EQ(v->Insert(CValueEvent(15, 0), nullptr), 0);
    EXPECT_EQ(v.times(), (Times{10, 20}));
}

TEST(VectorInsert, FullVectorHandsEventsToTheContainer)
{
    // In these cases the vector is full. It makes room by handing over the events later than the
    // new one: 25 into 10, 20, 30 pushes out 30 and takes its place. A new 40 goes to the
    // container itself. A new 30 must stay behind the held 30, so both are handed over and the
    // vector keeps 10, 20.
    struct Case {
        unsigned capacity;
        Times held;
        LONGLONG t;
        // 0 in the row with time 5: the event lies before the first and is not stored, yet the
        // last event has already gone to the container.
        int result;
        Times after;
        // With one range the handed-over events arrive as the first range, also when they are the
        // vector's own tail. The second range is used when the new event and the displaced ones go
        // together.
        int ranges;      // of the one call
        Times events;    // its first range
        Times displaced; // its second range
    } cases[] = {
        {3, {10, 20, 30}, 40, 1, {10, 20, 30}, 1, {40}, {}},
        {3, {10, 20, 30}, 30, 1, {10, 20}, 2, {30}, {30}},
        {3, {10, 20, 30}, 25, 1, {10, 20, 25}, 1, {30}, {}},
        {3, {10, 20, 30}, 20, 1, {10, 20, 20}, 1, {30}, {}},
        {3, {10, 20, 30}, 5, 0, {10, 20}, 1, {30}, {}},
        {1, {30}, 20, 1, {20}, 1, {30}, {}},
        {3, {10, 30, 30}, 20, 1, {10, 20}, 1, {30, 30}, {}},
        {3, {10, 30, 30}, 30, 1, {10}, 2, {30}, {30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "insert " << c.t);
        Vec v(c.capacity, c.held, 1);
        CContainerEventDouble container;
        EXPECT_EQ(v->Insert(CValueEvent(c.t, 2), &container), c.result);
        EXPECT_EQ(v.times(), c.after);
        // One insertion must make a single call, so the container sees the new event and the
        // displaced run together.
        ASSERT_EQ(container.calls.size(), 1u);
        EXPECT_EQ(container.calls[0].ranges, c.ranges);
        EXPECT_EQ(container.calls[0].events, c.events);
        EXPECT_EQ(container.calls[0].displaced, c.displaced);
    }
    // The new 20 goes behind the 20 already held.
    Vec v(3, {10, 20, 30}, 1);
    CContainerEventDouble container;
    v->Insert(CValueEvent(20, 2), &container);
    // Equal times alone would look right in either order; the tags prove that the held 20 stays
    // ahead of the new one.
    EXPECT_EQ(v.pairs(), (Pairs{{10, 1}, {20, 1}, {20, 2}}));
}

// Without a container nothing held is displaced: the events that find no room stay in the range.
// Unlike a single event, a range that starts before the first event is put in front of it, as far
// as the room goes: 1, 2, 3 into two free places leaves 3.
TEST(VectorInsert, RangeMergeKeepsTheOrder)
{
    struct Case {
        const char* what;
        unsigned capacity;
        Times held;
        Times range;
        Pairs after;
        // What the caller's range still names after the call. It is the caller's duty to place
        // these events elsewhere.
        Times left;
    } cases[] = {
        {"into an empty vector", 3, {}, {1, 2, 3, 4}, {{1, 2}, {2, 2}, {3, 2}}, {4}},
        {"behind the last", 4, {10}, {10, 20, 30, 40}, {{10, 1}, {10, 2}, {20, 2}, {30, 2}}, {40}},
        {"interleaved", 8, {10, 20, 30}, {15, 20, 25, 35},
         {{10, 1}, {15, 2}, {20, 1}, {20, 2}, {25, 2}, {30, 1}, {35, 2}}, {}},
        {"before the first", 6, {10, 20}, {1, 2, 15}, {{1, 2}, {2, 2}, {10, 1}, {15, 2}, {20, 1}}, {}},
        {"before the first, short of room", 4, {10, 20}, {1, 2, 3}, {{1, 2}, {2, 2}, {10, 1}, {20, 1}}, {3}},
        {"full", 2, {10, 20}, {5, 15}, {{10, 1}, {20, 1}}, {5, 15}},
        {"empty range", 2, {10}, {}, {{10, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec v(c.capacity, c.held, 1);
        auto e = events(c.range, 2);
        CRangeEvent r = rangeOf(e);
        // Insert narrows r from the front as it takes events, so r afterwards describes the
        // remainder inside e.
        v->Insert(r);
        EXPECT_EQ(v.pairs(), c.after);
        Times left;
        for (unsigned i = 0; i < r.Count(); ++i)
            left.push_back(r.first[i].m_Time);
        EXPECT_EQ(left, c.left);
    }
}

TEST(VectorInsert, RangeMergeWithAContainer)
{
    {
        // The part before 20 does not fit the one free place but fits with the tail removed.
        Vec v(5, {10, 20, 30, 40}, 1);
        auto e = events({12, 13, 14}, 2);
        CRangeEvent r = rangeOf(e);
        CContainerEventDouble c;
        // Three events need places and one is free. Removing 20, 30, 40 leaves 10, and 1 + 3 = 4
        // fits the capacity of 5; the fifth place stays free.
        v->Insert(r, &c);
        EXPECT_EQ(v.times(), (Times{10, 12, 13, 14}));
        EXPECT_TRUE(r.IsEmpty());
        ASSERT_EQ(c.calls.size(), 1u);
        EXPECT_EQ(c.calls[0].ranges, 1);
        EXPECT_EQ(c.calls[0].events, (Times{20, 30, 40}));
    }
    {
        // Not even with the tail: the leading events fit, the rest goes with the tail.
        Vec v(4, {10, 20, 30, 40}, 1);
        auto e = events({11, 12, 13, 14, 15, 16, 50}, 2);
        CRangeEvent r = rangeOf(e);
        CContainerEventDouble c;
        // After the tail is removed three places are free, for 11, 12, 13. Then 14, 15, 16 belong
        // before 20 and must travel with it, whereas 50 lies behind the tail and is left for the
        // caller.
        v->Insert(r, &c);
        EXPECT_EQ(v.times(), (Times{10, 11, 12, 13}));
        ASSERT_EQ(c.calls.size(), 1u);
        EXPECT_EQ(c.calls[0].ranges, 2);
        EXPECT_EQ(c.calls[0].events, (Times{14, 15, 16}));
        EXPECT_EQ(c.calls[0].displaced, (Times{20, 30, 40}));
        ASSERT_EQ(r.Count(), 1u);
        EXPECT_EQ(LONGLONG(r.Start()), 50);
    }
    {
        // Starting at the last event: only what fits is appended, nothing is handed on.
        Vec v(3, {10, 20}, 1);
        auto e = events({20, 30, 40}, 2);
        CRangeEvent r = rangeOf(e);
        CContainerEventDouble c;
        // One free place takes the incoming 20, behind the held 20. The range keeps 30 and 40, so
        // the caller has to look at it even when a container was given.
        v->Insert(r, &c);
        EXPECT_EQ(v.times(), (Times{10, 20, 20}));
        EXPECT_TRUE(c.calls.empty());
        EXPECT_EQ(r.Count(), 2u);
    }
    {
        // Before the first event of a full vector: in front, the vector's events handed on.
        Vec v(2, {10, 20}, 1);
        auto e = events({1, 2}, 2);
        CRangeEvent r = rangeOf(e);
        CContainerEventDouble c;
        // Both held events leave and both new ones take their places; the handed-over events
        // arrive as the first range.
        v->Insert(r, &c);
        EXPECT_EQ(v.times(), (Times{1, 2}));
        ASSERT_EQ(c.calls.size(), 1u);
        EXPECT_EQ(c.calls[0].events, (Times{10, 20}));
    }
}

// Whatever the sizes, a merge leaves the vector sorted and loses no event: each one is in the
// vector, handed to the container, or left in the range.
TEST(VectorInsert, RandomMergesKeepOrderAndLoseNothing)
{
    // A fixed seed gives the same rounds in every run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 gen(5);
    for (int round = 0; round < 400; ++round) {
        const unsigned capacity = 1 + gen() % 12;
        Times held;
        // At most `capacity` events, so no Put is refused while the vector is filled and `held`
        // matches its contents.
        for (unsigned i = 0, n = gen() % (capacity + 1); i < n; ++i)
            held.push_back(gen() % 30);
        // Both inputs are sorted first, because the merge works on a sorted vector and a sorted
        // range.
        std::sort(held.begin(), held.end());
        Times incoming;
        // Incoming times reach 39 and held ones 29, so some events fall behind the last; the small
        // ranges also make equal times frequent.
        for (unsigned i = 0, n = gen() % 10; i < n; ++i)
            incoming.push_back(gen() % 40);
        std::sort(incoming.begin(), incoming.end());
        const bool withContainer = gen() % 2;

        Vec v(capacity, held, 1);
        auto e = events(incoming, 2);
        CRangeEvent r = rangeOf(e);
        CContainerEventDouble c;
        v->Insert(r, withContainer ? &c : nullptr);

        const Times after = v.times();
        ASSERT_TRUE(std::is_sorted(after.begin(), after.end())) << "round " << round;
        // Gathers the vector, both ranges of the container calls and the remainder of r. Compared
        // as sorted lists with duplicates kept, a lost event and a doubled one both show.
        Times all = after;
        for (const auto& call : c.calls) {
            all.insert(all.end(), call.events.begin(), call.events.end());
            all.insert(all.end(), call.displaced.begin(), call.displaced.end());
        }
        for (unsigned i = 0; i < r.Count(); ++i)
            all.push_back(r.first[i].m_Time);
        Times expected = held;
        expected.insert(expected.end(), incoming.begin(), incoming.end());
        std::sort(all.begin(), all.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(all, expected) << "round " << round;
        // Among equal times the vector's own events come first.
        const Pairs pairs = v.pairs();
        for (std::size_t i = 1; i < pairs.size(); ++i) {
            if (pairs[i].first == pairs[i - 1].first) {
                // Held events carry 1 and incoming ones 2, so among equal times the tags may not
                // decrease.
                ASSERT_LE(pairs[i - 1].second, pairs[i].second) << "round " << round;
            }
        }
    }
}
