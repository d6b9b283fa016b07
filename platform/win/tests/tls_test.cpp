/*
 * Exercises thread-local slots, whose indexes belong to the whole process while the value behind
 * an index belongs to one thread. The stored pointers are mostly small numbers that are compared
 * and never followed. Worker threads count their mismatches in an atomic that is checked after
 * joining, and events fix the order where a slot is freed and allocated again. Slots are handed
 * back at the end of a test, because the supply is shared by all of them.
 */
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/tls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
void* tag(std::uintptr_t v) { return reinterpret_cast<void*>(v); }
} // namespace

TEST(ThreadSlots, ValuesArePerThread)
{
    DWORD a = TlsAlloc();
    DWORD b = TlsAlloc();
    ASSERT_NE(a, TLS_OUT_OF_INDEXES);
    ASSERT_NE(b, TLS_OUT_OF_INDEXES);
    EXPECT_NE(a, b);
    // A stale code is planted because a successful read has to clear it: that is how a caller
    // tells a stored null from a failure.
    SetLastError(123);
    EXPECT_EQ(TlsGetValue(a), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS); // null is a value
    EXPECT_TRUE(TlsSetValue(a, tag(1)));
    EXPECT_TRUE(TlsSetValue(b, tag(2)));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (std::uintptr_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The main thread has already stored 1 here, yet a new thread must start with null.
            if (TlsGetValue(a) != nullptr)
                ++failures;
            // All eight threads write to the same two indexes with tags of their own, such as 103
            // and 203 for t = 3, so a value leaking between threads shows up as a wrong tag.
            for (int i = 0; i < 1000; ++i) {
                TlsSetValue(a, tag(100 + t));
                TlsSetValue(b, tag(200 + t));
                if (TlsGetValue(a) != tag(100 + t) || TlsGetValue(b) != tag(200 + t))
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(TlsGetValue(a), tag(1));
    EXPECT_EQ(TlsGetValue(b), tag(2));
    EXPECT_TRUE(TlsFree(a));
    EXPECT_TRUE(TlsFree(b));
}

TEST(ThreadSlots, AFreedSlotReadsNullEverywhereAfterItIsAllocatedAgain)
{
    DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    ASSERT_TRUE(TlsSetValue(slot, tag(1)));

    // The first event makes sure the other thread has stored its 2 before the slot is freed; the
    // second holds back its read until the index is allocated again. Without both, the stale value
    // might never be put to the test.
    HANDLE stored = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE reallocated = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Starts as something other than null, so the null expected at the end must come from the
    // slot.
    void* seenAfter = tag(999);
    std::thread other([&] {
        TlsSetValue(slot, tag(2));
        SetEvent(stored);
        WaitForSingleObject(reallocated, INFINITE);
        seenAfter = TlsGetValue(slot);
    });
    WaitForSingleObject(stored, INFINITE);

    EXPECT_TRUE(TlsFree(slot));
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TlsSetValue(slot, tag(3)));
    EXPECT_FALSE(TlsFree(slot));

    DWORD again = TlsAlloc();
    EXPECT_EQ(again, slot); // the lowest free index
    EXPECT_EQ(TlsGetValue(again), nullptr);
    SetEvent(reallocated);
    other.join();
    EXPECT_EQ(seenAfter, nullptr);
    TlsFree(again);
    CloseHandle(stored);
    CloseHandle(reallocated);
}

TEST(ThreadSlots, ThereAreAtLeast1088SlotsThenOutOfIndexes)
{
    std::vector<DWORD> slots;
    for (;;) {
        DWORD s = TlsAlloc();
        if (s == TLS_OUT_OF_INDEXES)
            break;
        slots.push_back(s);
        // Stops the loop should allocation never run out.
        ASSERT_LE(slots.size(), 100000u);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_GE(slots.size(), 1088u);
    // The highest slot works like any other.
    EXPECT_TRUE(TlsSetValue(slots.back(), tag(5)));
    EXPECT_EQ(TlsGetValue(slots.back()), tag(5));
    // The table is full at this point; unless every slot is freed, later tests in this process
    // could not allocate any.
    for (DWORD s : slots)
        EXPECT_TRUE(TlsFree(s));
}

TEST(ThreadSlots, BadIndexesAreRefused)
{
    const DWORD bad[] = {TLS_OUT_OF_INDEXES, TLS_SLOT_COUNT, 5000};
    for (DWORD index : bad) {
        SCOPED_TRACE(index);
        SetLastError(0);
        EXPECT_EQ(TlsGetValue(index), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(TlsSetValue(index, tag(1)));
        EXPECT_FALSE(TlsFree(index));
    }
}

TEST(ThreadSlots, AllocAndFreeFromManyThreads)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                DWORD s = TlsAlloc();
                // An index may just have been freed by another thread, or by this one in the round
                // before, and must still read null.
                if (s == TLS_OUT_OF_INDEXES || TlsGetValue(s) != nullptr) {
                    ++failures;
                    continue;
                }
                TlsSetValue(s, &failures);
                if (TlsGetValue(s) != &failures || !TlsFree(s))
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
