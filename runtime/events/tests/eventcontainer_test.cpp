// The stand-in of the history controller's container: vectors of 100 events, displaced events
// after the new ones, first into the room of the last vector.
#include "runtime/events/tests/eventcontainerdouble.h"

#include "runtime/records/describe.h"
#include "runtime/events/vectorregistry.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {
// The times rise by one from the given start, so a time tells which run an event came from and its
// place there: run(5000, 60) ends at 5059.
std::vector<CValueEvent> run(LONGLONG from, unsigned n)
{
    std::vector<CValueEvent> out;
    for (unsigned i = 0; i < n; ++i)
        out.emplace_back(from + i, i);
    return out;
}
} // namespace

TEST(EventContainer, NewEventsThenDisplacedOnesInVectorsOfAHundred)
{
    runtime::createVectorRegistry();
    {
        // The inner block makes the container release its vectors before the final count is
        // checked and the registry is destroyed.
        CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        static_cast<CDescribeOfParameter*>(record)->SetName("Flow");
        CContainerEventDouble c(static_cast<CDescribeOfParameter*>(record));
        auto events = run(1000, 250);
        auto displaced = run(5000, 60);
        // Both borders are inclusive, so the second pointer addresses the last event, not the
        // place behind it.
        CRangeEvent e(events.data(), &events.back());
        CRangeEvent d(displaced.data(), &displaced.back());
        c.TakeEvents(e, d);
        EXPECT_TRUE(e.IsEmpty());
        EXPECT_TRUE(d.IsEmpty());
        EXPECT_TRUE(c.changed);
        // 310 events in all: 100, 100, 50 + 50 and the remaining 10.
        ASSERT_EQ(c.queue.size(), 4u);
        EXPECT_EQ(c.queue[0]->Count(), 100u);
        EXPECT_EQ(c.queue[1]->Count(), 100u);
        EXPECT_EQ(c.queue[2]->Count(), 100u); // 50 new and 50 displaced
        EXPECT_EQ(c.queue[3]->Count(), 10u);
        EXPECT_EQ(LONGLONG((*c.queue[2])[50].m_Time), 5000);
        EXPECT_EQ(runtime::registeredVectorCount(), 4u);

        CRangeEvent none;
        c.TakeEvents(none);
        EXPECT_EQ(c.queue.size(), 4u);
        // The container keeps its own copy of the name, so it can still release its vectors after
        // the record is gone.
        CDescribe::ReleaseDescribe(record);
    }
    EXPECT_EQ(runtime::registeredVectorCount(), 0u);
    runtime::destroyVectorRegistry();
    runtime::destroyVectorHeaps();
}
