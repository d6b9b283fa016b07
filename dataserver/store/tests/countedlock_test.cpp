// CCountedLock: nesting, the outermost holder's word, and exclusion between threads.
#include "dataserver/store/countedlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(CountedLock, NestedHoldersReadTheOutermostWord)
{
    CCountedLock lock;
    std::uint32_t outer = 3;
    EXPECT_EQ(lock.LockWithWord(&outer), 1);
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    std::uint32_t nested = 0;
    lock.LockWithWord(&nested);
    // The nested calls pass 0 and 77 and both read back 3: a nested holder's argument is
    // overwritten, not stored.
    EXPECT_EQ(nested, 3u) << "whatever the nested caller passed";
    std::uint32_t nested2 = 77;
    lock.LockWithWord(&nested2);
    EXPECT_EQ(nested2, 3u);
    EXPECT_EQ(lock.Count(), 3);
    lock.Unlock();
    lock.Unlock();
    lock.Unlock();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());

    // A plain outermost Lock clears the word.
    lock.Lock();
    // The last word was 3, so 0 shows that Lock resets it.
    EXPECT_EQ(lock.Word(), 0u);
    lock.Unlock();
}

TEST(CountedLock, AnotherThreadWaitsForTheOutermostUnlock)
{
    CCountedLock lock;
    std::atomic<bool> entered{false};
    lock.Lock();
    lock.Lock();
    std::thread other([&] {
        EXPECT_FALSE(lock.IsHeldByCurrentThread());
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    // A successful TryLock raises the count from 2 to 3, so the two unlocks below leave one hold
    // and the other thread must still wait.
    EXPECT_FALSE(lock.TryLock() == false) << "the holder may take it again";
    lock.Unlock();
    lock.Unlock();
    EXPECT_FALSE(entered.load()) << "still held once";
    lock.Unlock();
    // Joining first makes the final read certain: the thread has stored its flag by then.
    other.join();
    EXPECT_TRUE(entered.load());
}
