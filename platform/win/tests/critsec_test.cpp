/*
 * Checks recursion, ownership and mutual exclusion of critical sections. The owner may always
 * enter again, so a test can't probe the lock from its own thread; tryFromAnotherThread asks from
 * a second one and tells whether the section is held.
 */
#include "platform/win/critsec.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
// The join comes before the return, so got is read without a race. A successful try is undone at
// once, which leaves the section as it was.
bool tryFromAnotherThread(CRITICAL_SECTION& cs)
{
    bool got = false;
    std::thread([&] {
        got = TryEnterCriticalSection(&cs) != FALSE;
        if (got)
            LeaveCriticalSection(&cs);
    }).join();
    return got;
}
} // namespace

TEST(CriticalSection, IsRecursiveAndHeldUntilTheLastLeave)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_FALSE(tryFromAnotherThread(cs));
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(tryFromAnotherThread(cs));
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(tryFromAnotherThread(cs));
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, LeaveByAThreadThatDoesNotHoldItIsIgnored)
{
    CRITICAL_SECTION cs;
    EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
    EnterCriticalSection(&cs);
    // If this leave lowered the count, the probe below would get in.
    std::thread([&] { LeaveCriticalSection(&cs); }).join();
    EXPECT_FALSE(tryFromAnotherThread(cs));
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(tryFromAnotherThread(cs));
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, GuardSerialisesManyThreads)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                win::CriticalSectionGuard outer(cs);
                win::CriticalSectionGuard inner(&cs); // recursion inside a guard
                // A plain long: without the lock, lost updates would leave it under 40000.
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8 * 5000);
    EXPECT_TRUE(tryFromAnotherThread(cs));
    DeleteCriticalSection(&cs);
}
