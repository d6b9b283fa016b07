// The host's heap keeper: it trims again and again while it lives and stops with its owner.
#include "station/service/heapkeeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using stationservice::HeapKeeper;

namespace {

TEST(HeapKeeper, TrimsEveryPeriodUntilItsOwnerEnds)
{
    std::atomic<int> trims{0};
    {
        HeapKeeper keeper(1ms, [&] { ++trims; });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (trims < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_GE(trims.load(), 3);
    }
    const int ended = trims.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(trims.load(), ended) << "no trim after the keeper ended";
}

TEST(HeapKeeper, EndsAtOnceThoughItsPeriodIsLong)
{
    // The owner's end wakes the keeper: a station's stop does not wait out the period.
    std::atomic<int> trims{0};
    { HeapKeeper keeper(24h, [&] { ++trims; }); }
    EXPECT_EQ(trims.load(), 0);
}

TEST(HeapKeeper, TheDefaultTrimRunsOnTheRealHeap)
{
    HeapKeeper::limitArenas();
    HeapKeeper keeper(1ms);
    std::this_thread::sleep_for(10ms);
}

} // namespace
