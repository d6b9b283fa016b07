/*
 * Drives a heap object through allocation and release and reads its private state through an
 * access helper, so the block count and the system handle can be compared with what
 * win::heapLiveBlocks reports. The central rule is that the system heap appears with the first
 * block and goes with the last. The other cases cover zero filling, refused pointers, a request
 * too large to serve, destruction with live blocks, names, the leak detector switch and use from
 * several threads.
 */
#include "core/types/ulvoheap.h"

#include "core/types/tests/heaptestaccess.h"

#include "platform/win/heap.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using ulvo::Heap;
using ulvo::HeapTestAccess;

TEST(HeapTest, SystemHeapLivesWhileThereAreBlocks)
{
    Heap heap("test");
    EXPECT_EQ(HeapTestAccess::systemHeap(heap), nullptr);
    void* a = heap.alloc(16);
    const HANDLE first = HeapTestAccess::systemHeap(heap);
    ASSERT_NE(first, nullptr);
    void* b = heap.alloc(32);
    EXPECT_EQ(HeapTestAccess::systemHeap(heap), first);
    EXPECT_EQ(HeapTestAccess::count(heap), 2);
    EXPECT_EQ(win::heapLiveBlocks(first), 2u);

    // The handle must outlast this release, because b still lives in the same system heap.
    heap.free(a);
    EXPECT_EQ(HeapTestAccess::systemHeap(heap), first);
    heap.free(b);
    EXPECT_EQ(HeapTestAccess::systemHeap(heap), nullptr);
    EXPECT_EQ(HeapTestAccess::count(heap), 0);
    EXPECT_EQ(win::heapLiveBlocks(first), 0u); // the handle is gone

    void* c = heap.alloc(8);
    EXPECT_NE(HeapTestAccess::systemHeap(heap), nullptr);
    heap.free(c);
}

TEST(HeapTest, BlocksAreZeroFilled)
{
    Heap heap("zero");
    for (int round = 0; round < 3; ++round) {
        auto* block = static_cast<unsigned char*>(heap.alloc(1000));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(block[i], 0) << i;
        // The pattern dirties the block: if the next round gets the same memory back, leftover
        // 0xAB bytes fail the zero check.
        std::fill(block, block + 1000, 0xAB);
        void* keep = heap.alloc(1); // keeps the system heap so the next block may reuse memory
        heap.free(block);
        heap.free(keep);
    }
}

TEST(HeapTest, FreeIgnoresNullForeignAndIdle)
{
    Heap heap("mine");
    Heap other("other");
    heap.free(nullptr); // idle: nothing happens
    void* mine = heap.alloc(8);
    void* foreign = other.alloc(8);
    heap.free(nullptr);
    heap.free(foreign); // not a block of this heap: refused, the count stays
    EXPECT_EQ(HeapTestAccess::count(heap), 1);
    EXPECT_NE(HeapTestAccess::systemHeap(heap), nullptr);
    int local = 0;
    heap.free(&local);
    EXPECT_EQ(HeapTestAccess::count(heap), 1);
    heap.free(mine);
    EXPECT_EQ(HeapTestAccess::count(heap), 0);
    heap.free(mine); // already released: the heap is idle
    EXPECT_EQ(HeapTestAccess::count(heap), 0);
    other.free(foreign);
}

TEST(HeapTest, FailedAllocationIsNoLiveBlock)
{
    Heap heap("huge");
    // The request must fail without a trace: no count, and no system heap kept for a block that
    // does not exist.
    EXPECT_EQ(heap.alloc(~0ul), nullptr);
    EXPECT_EQ(HeapTestAccess::count(heap), 0);
    EXPECT_EQ(HeapTestAccess::systemHeap(heap), nullptr);
}

TEST(HeapTest, DestroyingReleasesLiveBlocks)
{
    HANDLE system = nullptr;
    {
        Heap heap("leaky");
        heap.alloc(64);
        heap.alloc(64);
        system = HeapTestAccess::systemHeap(heap);
        EXPECT_EQ(win::heapLiveBlocks(system), 2u);
    }
    // The heap object is gone and its old handle is just a value to ask about; the answer drops
    // from 2 to 0.
    EXPECT_EQ(win::heapLiveBlocks(system), 0u);
}

TEST(HeapTest, NamesAndTheCommonHeap)
{
    Heap unnamed;
    EXPECT_STREQ(unnamed.id(), "unknown");
    void* block = unnamed.alloc(4);
    unnamed.setID("renamed");
    EXPECT_STREQ(unnamed.id(), "renamed");
    EXPECT_EQ(HeapTestAccess::count(unnamed), 1);
    unnamed.free(block);

    EXPECT_STREQ(Heap::HeapCommon().id(), "Common");
    EXPECT_TRUE(HeapTestAccess::hasDetector(Heap::HeapCommon()));
    // The switch counts at construction: quiet is built while it is off and has no detector,
    // watched is built after it is on again and has one.
    Heap::verboseReportLeakDetect(false);
    Heap quiet("quiet");
    EXPECT_FALSE(HeapTestAccess::hasDetector(quiet));
    Heap::verboseReportLeakDetect(true);
    Heap watched("watched");
    EXPECT_TRUE(HeapTestAccess::hasDetector(watched));
}

TEST(HeapTest, ThreadsAllocateAndFree)
{
    Heap heap("shared");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&heap] {
            for (int i = 0; i < 2000; ++i) {
                void* a = heap.alloc(24);
                void* b = heap.alloc(48);
                heap.free(a);
                heap.free(b);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 16000 allocations (4 threads, 2000 rounds, 2 blocks) are matched by as many frees, so a lost
    // update of the count would leave a value other than 0.
    EXPECT_EQ(HeapTestAccess::count(heap), 0);
    EXPECT_EQ(HeapTestAccess::systemHeap(heap), nullptr);
}
