/*
 * Checks events, semaphores, mutexes and the waits on them, within one process. Most checks wait
 * with a timeout of zero, which reads the state without blocking. Such a wait is not neutral,
 * though: when it succeeds it resets an auto-reset event, lowers a semaphore or takes a mutex, so
 * the order of the lines matters. Threads come in where a result depends on who waits or who owns.
 */
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Sync, AutoResetEventReleasesOneWaiterAtATime)
{
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // The successful wait above has reset the event, so the same question now times out.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);

    std::atomic<int> woken{0};
    std::thread a([&] { if (WaitForSingleObject(e, 2000) == WAIT_OBJECT_0) ++woken; });
    std::thread b([&] { if (WaitForSingleObject(e, 2000) == WAIT_OBJECT_0) ++woken; });
    SetEvent(e);
    // The first signal must be consumed before the second is sent. Setting an event that is still
    // set adds nothing, so one waiter would time out and woken would stay at 1.
    while (woken < 1)
        std::this_thread::yield();
    SetEvent(e);
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
    EXPECT_TRUE(CloseHandle(e));
    // A closed handle must be refused, not closed twice.
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Sync, ManualResetEventReleasesAllUntilReset)
{
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++woken; });
    // Some threads may not be waiting yet. That does no harm, since the event stays set until
    // ResetEvent().
    SetEvent(e);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, 4);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Sync, WaitAnyAnswersTheFirstSignalledIndexAndWaitAllTakesAll)
{
    HANDLE h[3] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr),
                   CreateSemaphore(nullptr, 0, 2, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 10), WAIT_TIMEOUT);
    SetEvent(h[1]);
    // Index 1 is the one signalled, and the wait resets it, which is why it is set again below.
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    SetEvent(h[0]);
    SetEvent(h[1]);
    // A wait for all that times out must take nothing: the two events stay set, and the next wait
    // for all succeeds after only the semaphore is released.
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 10), WAIT_TIMEOUT); // the semaphore is at zero
    EXPECT_TRUE(ReleaseSemaphore(h[2], 1, nullptr));
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), WAIT_OBJECT_0);
    // Everything was consumed at once.
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE x : h)
        CloseHandle(x);
}

TEST(Sync, SemaphoreCountsAndRefusesPastTheMaximum)
{
    HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
    LONG previous = -1;
    // The count goes from 1 to the maximum of 2, and previous receives the count before the
    // release.
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 1);
    // One more would make 3, so the call fails and the count stays at 2, as the two successful
    // waits and the timeout below show.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    // A starting count above the maximum is refused at creation.
    EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(s);
}

TEST(Sync, MutexIsRecursiveOwnedAndAbandonedWithItsThread)
{
    // TRUE makes this thread the owner from the start. With the wait below it holds the mutex
    // twice, so two releases succeed and the third fails.
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // recursion
    // Needs a second thread, because a wait by the owner would succeed as recursion.
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    });
    other.join();
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));

    std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); });
    owner.join(); // ends without releasing
    // An abandoned mutex still passes to the waiter, so it has to be released. The abandonment is
    // told once; the next wait is an ordinary success.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(Sync, NamedObjectsAreSharedAndKindsAreNotMixed)
{
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "test-event");
    // Success is written to the last error too, so it tells a new object from an existing one. It
    // must be read before another call changes it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateEvent(nullptr, TRUE, FALSE, "test-event");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    HANDLE c = OpenEvent(EVENT_ALL_ACCESS, FALSE, "test-event");
    ASSERT_NE(c, nullptr);
    // Names are shared by the kinds of object, so a mutex cannot take the name of an event.
    EXPECT_EQ(CreateMutex(nullptr, FALSE, "test-event"), nullptr);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "no-such-event"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    for (HANDLE h : {a, b, c})
        CloseHandle(h);
}

TEST(Sync, PulseReleasesOnlyThreadsAlreadyWaiting)
{
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> done{false};
    std::thread waiter([&] { done = WaitForSingleObject(e, 5000) == WAIT_OBJECT_0; });
    // A pulse leaves nothing behind, so one sent before the thread waits is lost. It is repeated
    // until the waiter reports success.
    while (!done) {
        PulseEvent(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Sync, BadHandlesFailCleanly)
{
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A made-up value that no create call returned here.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x4242), 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(INVALID_HANDLE_VALUE));
    HANDLE s = CreateSemaphore(nullptr, 0, 1, nullptr);
    EXPECT_FALSE(SetEvent(s)); // a handle of another kind
    CloseHandle(s);
}
