// The queue between a polling reader thread and its device thread: a reading pushed for a request
// supersedes the readings of that request already announced to the device thread and not taken
// (a failure only for a later failure); what is taken keeps the order of reading; plain pushes
// all wait.
#include "iodrivers/core/pollqueue.h"

#include <QHash>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

struct Request {
    int address = 0;
    bool operator==(const Request& o) const { return address == o.address; }
};
uint qHash(const Request& r, uint seed = 0) { return ::qHash(r.address, seed); }

struct Reading {
    int address = 0;
    int sequence = 0; // the cycle that read it
    bool ok = true;
};

using Queue = iodrivers::PollQueue<Request, Reading>;

// How readings name their request: by the request itself, or by its place in the list of
// requests of a cycle (the address is the place here, the list never changes).
enum class Naming { ByRequest, ByIndex };
Naming naming = Naming::ByRequest;

void read(Queue& queue, int address, int sequence, bool ok = true)
{
    if (naming == Naming::ByIndex)
        queue.pushLatest(quint64(1), address, Reading{address, sequence, ok}, !ok);
    else
        queue.pushLatest(Request{address}, Reading{address, sequence, ok}, !ok);
}

class PollQueueReadings : public ::testing::TestWithParam<Naming> {
protected:
    void SetUp() override { naming = GetParam(); }
    void TearDown() override { naming = Naming::ByRequest; }
};
INSTANTIATE_TEST_SUITE_P(Naming, PollQueueReadings, ::testing::Values(Naming::ByRequest, Naming::ByIndex),
                         [](const auto& info) { return info.param == Naming::ByIndex ? "ByIndex" : "ByRequest"; });

// (address, sequence, ok) of each reading taken, in order.
std::vector<std::tuple<int, int, bool>> taken(Queue& queue)
{
    std::vector<std::tuple<int, int, bool>> out;
    for (const Reading& r : queue.take())
        out.emplace_back(r.address, r.sequence, r.ok);
    return out;
}

TEST_P(PollQueueReadings, ASlowDeviceThreadFindsTheLatestReadingOfEachRequestInTheOrderRead)
{
    Queue queue;
    for (int cycle = 1; cycle <= 1000; ++cycle) {
        for (int address : {7, 3, 5})
            read(queue, address, cycle);
        EXPECT_TRUE(queue.announce());
    }
    EXPECT_EQ(queue.waiting(), 3);
    EXPECT_TRUE(queue.hasMessages());
    using T = std::tuple<int, int, bool>;
    EXPECT_EQ(taken(queue), (std::vector<T>{{7, 1000, true}, {3, 1000, true}, {5, 1000, true}}));
    EXPECT_EQ(queue.waiting(), 0);
    EXPECT_FALSE(queue.hasMessages());
    EXPECT_FALSE(queue.announce());
    EXPECT_TRUE(taken(queue).empty());

    // A request read in one cycle only keeps its place among the later ones.
    read(queue, 1, 1);
    read(queue, 2, 1);
    queue.announce();
    read(queue, 1, 2);
    EXPECT_EQ(taken(queue), (std::vector<T>{{2, 1, true}, {1, 2, true}}));
}

TEST_P(PollQueueReadings, ADeviceThreadThatKeepsUpTakesEveryReading)
{
    // Readings not yet announced are all kept: several cycles between two signals.
    Queue queue;
    for (int cycle = 1; cycle <= 3; ++cycle)
        for (int address : {1, 2})
            read(queue, address, cycle);
    using T = std::tuple<int, int, bool>;
    EXPECT_EQ(taken(queue), (std::vector<T>{{1, 1, true}, {2, 1, true}, {1, 2, true}, {2, 2, true}, {1, 3, true}, {2, 3, true}}));
    // Taken after each announcement: nothing is lost either.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        read(queue, 1, cycle);
        queue.announce();
        EXPECT_EQ(taken(queue), (std::vector<T>{{1, cycle, true}}));
    }
}

TEST_P(PollQueueReadings, AFailedReadingIsReportedUntilALaterFailureReplacesIt)
{
    using T = std::tuple<int, int, bool>;
    struct Case {
        const char* what;
        std::vector<T> pushed; // (address, cycle, ok); each new cycle follows an announcement
        std::vector<T> expected;
    };
    const std::vector<Case> cases = {
        {"failures in a row: the latest", {{1, 1, false}, {1, 2, false}, {1, 3, false}}, {{1, 3, false}}},
        {"a failure then successes: the failure and the latest success",
         {{1, 1, false}, {1, 2, true}, {2, 2, true}, {1, 3, true}},
         {{1, 1, false}, {2, 2, true}, {1, 3, true}}},
        {"a success then a failure: the failure", {{1, 1, true}, {2, 1, true}, {1, 2, false}}, {{2, 1, true}, {1, 2, false}}},
        {"failure, success, failure: the last failure", {{1, 1, false}, {1, 2, true}, {1, 3, false}}, {{1, 3, false}}},
        {"other requests stay apart", {{1, 1, false}, {2, 1, false}, {1, 2, true}}, {{1, 1, false}, {2, 1, false}, {1, 2, true}}},
        {"a cycle's readings all wait until announced; then its failure stays",
         {{1, 1, true}, {1, 1, false}, {1, 1, true}, {1, 2, true}},
         {{1, 1, false}, {1, 2, true}}},
        {"a failure kept past an announcement goes with the next failure, after successes of the same cycle",
         {{1, 1, false}, {1, 2, true}, {1, 2, true}, {1, 2, false}},
         {{1, 2, true}, {1, 2, true}, {1, 2, false}}},
        {"successes of one cycle keep the failure before them",
         {{1, 1, false}, {1, 2, true}, {2, 2, true}, {1, 2, true}},
         {{1, 1, false}, {1, 2, true}, {2, 2, true}, {1, 2, true}}},
    };
    for (const Case& c : cases) {
        Queue queue;
        int cycle = 0;
        for (const auto& [address, sequence, ok] : c.pushed) {
            if (cycle != 0 && sequence != cycle)
                queue.announce();
            cycle = sequence;
            read(queue, address, sequence, ok);
        }
        EXPECT_EQ(queue.waiting(), static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(taken(queue), c.expected) << c.what;
    }
}

TEST(PollQueue, ReadingsNamedByIndexAreNotSupersededAcrossAChangedListOfRequests)
{
    Queue queue;
    QElapsedTimer cycle, duration;
    cycle.start();
    duration.start();
    queue.add(Request{10});
    queue.add(Request{20});
    quint64 first = 0;
    queue.beginCycle(cycle, duration, &first);
    queue.pushLatest(first, 0, Reading{10, 1, true}, false);
    queue.pushLatest(first, 1, Reading{20, 1, true}, false);
    queue.announce();
    // The first request goes: the second is now at place 0.
    EXPECT_FALSE(queue.remove(Request{10}));
    quint64 second = 0;
    queue.beginCycle(cycle, duration, &second);
    EXPECT_NE(second, first);
    queue.pushLatest(second, 0, Reading{20, 2, true}, false);
    using T = std::tuple<int, int, bool>;
    EXPECT_EQ(taken(queue), (std::vector<T>{{10, 1, true}, {20, 1, true}, {20, 2, true}}));
    // Under one list, place 0 supersedes as before.
    queue.pushLatest(second, 0, Reading{20, 3, true}, false);
    queue.announce();
    queue.pushLatest(second, 0, Reading{20, 4, true}, false);
    EXPECT_EQ(taken(queue), (std::vector<T>{{20, 4, true}}));
}

TEST(PollQueue, PlainPushesAllWait)
{
    Queue queue;
    for (int i = 0; i < 5; ++i)
        queue.push(Reading{1, i, true});
    read(queue, 1, 9);
    queue.announce();
    read(queue, 1, 10);
    const QVector<Reading> out = queue.take();
    ASSERT_EQ(out.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i].sequence, i);
    EXPECT_EQ(out[5].sequence, 10);
}

TEST(PollQueue, AReaderThreadAndATakingThreadSeeEachRequestsReadingsInOrder)
{
    Queue queue;
    constexpr int kCycles = 2000;
    constexpr int kRequests = 20;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        QElapsedTimer cycle, duration;
        cycle.start();
        duration.start();
        for (int c = 1; c <= kCycles; ++c) {
            queue.beginCycle(cycle, duration);
            for (int a = 0; a < kRequests; ++a)
                read(queue, a, c, c % 7 != 0);
            queue.endCycle(duration);
            queue.announce();
        }
        done = true;
    });
    std::map<int, int> last; // address -> last sequence taken
    int maxWaiting = 0;
    bool more = true;
    while (more) {
        more = !done;
        maxWaiting = std::max(maxWaiting, queue.waiting());
        for (const Reading& r : queue.take()) {
            EXPECT_GT(r.sequence, last[r.address]) << r.address;
            last[r.address] = r.sequence;
        }
        std::this_thread::yield();
    }
    reader.join();
    for (const Reading& r : queue.take())
        last[r.address] = r.sequence;
    EXPECT_LE(maxWaiting, 2 * kRequests);
    EXPECT_EQ(queue.cycles(), static_cast<quint64>(kCycles));
    for (int a = 0; a < kRequests; ++a)
        EXPECT_EQ(last[a], kCycles) << a;
}

} // namespace
