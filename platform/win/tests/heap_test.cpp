/*
 * Checks the heap functions: what they hand out, what they count and what they refuse. Except for
 * the process heap, each heap is created and destroyed by the test that uses it, and
 * win::heapLiveBlocks is the witness that a call took, freed or left alone a block. Refusals are
 * checked by the return value and often by GetLastError, which has to be read before another call
 * can change it. Destroying a heap also frees the blocks still in it, so some tests leave blocks
 * behind on purpose.
 */
#include "platform/win/errors.h"
#include "platform/win/heap.h"
#include "platform/win/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

TEST(Heap, CountsLiveBlocksAndDestroyFreesAndReportsTheRest)
{
    HANDLE heap = HeapCreate(0, 4096, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(win::heapLiveBlocks(heap), 0u);
    void* blocks[4];
    for (auto& b : blocks) {
        b = HeapAlloc(heap, 0, 100);
        ASSERT_NE(b, nullptr);
        // Blocks start at multiples of 16.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
        std::memset(b, 0xAB, 100);
    }
    EXPECT_EQ(win::heapLiveBlocks(heap), 4u);
    EXPECT_TRUE(HeapFree(heap, 0, blocks[0]));
    EXPECT_EQ(win::heapLiveBlocks(heap), 3u);

    std::size_t leaked = 0;
    EXPECT_TRUE(win::heapDestroyReport(heap, &leaked));
    EXPECT_EQ(leaked, 3u); // freed with the heap: nothing leaks in the process
    EXPECT_EQ(win::heapLiveBlocks(heap), 0u);
    // A count of 0 would also fit an empty heap; the last error shows that the handle itself is no
    // longer valid.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
    EXPECT_FALSE(HeapDestroy(heap));
}

TEST(Heap, ZeroedBlocksSizesAndReallocation)
{
    // Without serialisation the heap may be used by one thread at a time, as it is here.
    HANDLE heap = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(HeapSize(heap, 0, p), 64u);
    // Sevens mark the old bytes, so the checks after growing can tell them from the zeroed new
    // ones.
    std::memset(p, 7, 64);

    // Only the added bytes, 64 to 255, are zeroed. The block may move, so p must not be used after
    // this.
    auto* q = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 256));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, q), 256u);
    EXPECT_EQ(q[63], 7);
    EXPECT_EQ(q[64], 0);
    EXPECT_EQ(q[255], 0);
    EXPECT_EQ(win::heapLiveBlocks(heap), 1u);

    // In place only: shrinking works, growing is refused and leaves the block alone.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, q, 32), q);
    EXPECT_EQ(HeapSize(heap, 0, q), 32u);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, q, 1024), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // Byte 31 is the last one left after shrinking to 32.
    EXPECT_EQ(q[31], 7);

    // A request for 0 bytes gives a real block, which counts as live and has to be freed like the
    // others.
    void* empty = HeapAlloc(heap, 0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, empty), 0u);
    EXPECT_TRUE(HeapFree(heap, 0, empty));
    EXPECT_TRUE(HeapFree(heap, 0, q));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    EXPECT_EQ(win::heapLiveBlocks(heap), 0u);
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST(Heap, MaximumSizeAndImpossibleRequestsAnswerNull)
{
    // The last argument caps this heap at 4096 bytes. Failed requests answer null here even with
    // HEAP_GENERATE_EXCEPTIONS set.
    HANDLE heap = HeapCreate(HEAP_GENERATE_EXCEPTIONS, 0, 4096);
    ASSERT_NE(heap, nullptr);
    void* a = HeapAlloc(heap, 0, 3000);
    ASSERT_NE(a, nullptr);
    // 2000 fails because 3000 are in use and the sum passes 4096. The last two are close to the
    // top of SIZE_T, where adding even a few bytes for bookkeeping could wrap round to a small
    // size: 17 added to the last one gives 0.
    struct Case {
        SIZE_T bytes;
    } cases[] = {{2000}, {SIZE_T(1) << 62}, {~SIZE_T(0)}, {~SIZE_T(0) - 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SetLastError(0);
        EXPECT_EQ(HeapAlloc(heap, 0, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
    EXPECT_EQ(HeapReAlloc(heap, 0, a, 5000), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, a), 3000u); // untouched
    EXPECT_TRUE(HeapFree(heap, 0, a));
    // The same 2000 bytes that were refused above fit now, because the 3000 were given back.
    void* b = HeapAlloc(heap, 0, 2000);
    EXPECT_NE(b, nullptr);
    EXPECT_TRUE(HeapDestroy(heap));

    // A maximum of 0 sets no cap, yet an impossible request still has to answer null.
    HANDLE growable = HeapCreate(0, 0, 0);
    EXPECT_EQ(HeapAlloc(growable, 0, SIZE_T(1) << 62), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(HeapDestroy(growable));
    // The initial size may not be larger than the maximum.
    EXPECT_EQ(HeapCreate(0, 8192, 4096), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Heap, ForeignAndBadPointersAreRefusedNotACrash)
{
    HANDLE a = HeapCreate(0, 0, 0);
    HANDLE b = HeapCreate(0, 0, 0);
    auto* block = static_cast<char*>(HeapAlloc(a, 0, 64));
    ASSERT_NE(block, nullptr);
    void* other = HeapAlloc(b, 0, 64);
    int onStack = 0;
    void* freed = HeapAlloc(a, 0, 8);
    ASSERT_TRUE(HeapFree(a, 0, freed));

    // A block of another heap, a stack variable, two places inside a live block, a freed block and
    // two addresses near the ends of memory. block + 16 is aligned like a real block, so alignment
    // alone can't expose it, and reading memory in front of the last two could crash. Nothing may
    // be allocated from a before the loop ends, or freed might become a live block again.
    void* bad[] = {other, &onStack, block + 16, block + 1, freed, reinterpret_cast<void*>(8),
                   reinterpret_cast<void*>(~std::uintptr_t(0))};
    for (void* p : bad) {
        SCOPED_TRACE(p);
        SetLastError(0);
        EXPECT_FALSE(HeapFree(a, 0, p));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(HeapSize(a, 0, p), static_cast<SIZE_T>(-1));
        EXPECT_EQ(HeapReAlloc(a, 0, p, 16), nullptr);
    }
    // The refused calls freed nothing, not even other in the heap it belongs to.
    EXPECT_EQ(win::heapLiveBlocks(a), 1u);
    EXPECT_EQ(win::heapLiveBlocks(b), 1u);
    EXPECT_EQ(HeapSize(b, 0, other), 64u);

    // Heap handles are not closed with CloseHandle, and a bad heap handle is refused.
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(HeapFree(nullptr, 0, block));
    EXPECT_EQ(win::heapLiveBlocks(nullptr), 0u);

    EXPECT_TRUE(HeapDestroy(a));
    EXPECT_TRUE(HeapDestroy(b));
}

TEST(Heap, ManyBlocksFreedInAnyOrderStayKnownAndFreedOnesRefused)
{
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    // Enough blocks for the heap's table of blocks to grow several times, then to shrink again
    // while blocks go in a scrambled order.
    constexpr std::size_t kBlocks = 20000;
    std::vector<char*> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        // Sizes run from 1 to 40 and the first byte holds the low bits of the index, so both can
        // be worked out again from i when the survivors are checked.
        auto* p = static_cast<char*>(HeapAlloc(heap, 0, 1 + i % 40));
        ASSERT_NE(p, nullptr);
        p[0] = static_cast<char>(i);
        blocks.push_back(p);
    }
    EXPECT_EQ(win::heapLiveBlocks(heap), kBlocks);
    std::vector<std::size_t> order(kBlocks);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A fixed seed makes a failure repeatable.
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    std::vector<bool> freed(kBlocks, false);
    // 18000 blocks go and 2000 stay.
    for (std::size_t n = 0; n < kBlocks * 9 / 10; ++n) {
        ASSERT_TRUE(HeapFree(heap, 0, blocks[order[n]]));
        freed[order[n]] = true;
    }
    std::size_t live = 0;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        SCOPED_TRACE(i);
        if (freed[i]) {
            // No block was made since: the address is no live block's.
            EXPECT_FALSE(HeapFree(heap, 0, blocks[i]));
            continue;
        }
        ++live;
        ASSERT_EQ(HeapSize(heap, 0, blocks[i]), 1 + i % 40);
        EXPECT_EQ(blocks[i][0], static_cast<char>(i));
    }
    EXPECT_EQ(live, kBlocks - kBlocks * 9 / 10);
    EXPECT_EQ(win::heapLiveBlocks(heap), live);
    std::size_t leaked = 0;
    EXPECT_TRUE(win::heapDestroyReport(heap, &leaked));
    EXPECT_EQ(leaked, live);
}

TEST(Heap, BlocksFindTheOwnerWordOfTheirHeap)
{
    HANDLE a = HeapCreate(0, 0, 0);
    HANDLE b = HeapCreate(0, 0, 0);
    int ownerA = 0, ownerB = 0;
    void* early = HeapAlloc(a, 0, 8);
    EXPECT_EQ(win::heapOwnerOfBlock(early), nullptr); // none set yet
    EXPECT_TRUE(win::heapSetOwner(a, &ownerA));
    EXPECT_TRUE(win::heapSetOwner(b, &ownerB));
    void* inA = HeapAlloc(a, HEAP_ZERO_MEMORY, 100);
    void* inB = HeapAlloc(b, 0, 0);
    // The owner belongs to the heap and not to the block, so early finds it although it was
    // allocated before the owner was set.
    EXPECT_EQ(win::heapOwnerOfBlock(early), &ownerA);
    EXPECT_EQ(win::heapOwnerOfBlock(inA), &ownerA);
    EXPECT_EQ(win::heapOwnerOfBlock(inB), &ownerB);
    // The block has to find its owner after a resize too, wherever it now lies.
    void* grown = HeapReAlloc(a, 0, inA, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(win::heapOwnerOfBlock(grown), &ownerA);
    EXPECT_EQ(win::heapOwnerOfBlock(nullptr), nullptr);
    // A plain block is in no heap: no owner, and no heap takes it.
    auto* plain = static_cast<char*>(win::plainBlockAlloc(40));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plain) % 16, 0u);
    std::memset(plain, 1, 40);
    EXPECT_EQ(win::heapOwnerOfBlock(plain), nullptr);
    EXPECT_FALSE(HeapFree(a, 0, plain));
    win::plainBlockFree(plain);
    win::plainBlockFree(nullptr);
    EXPECT_EQ(win::plainBlockAlloc(SIZE_T(1) << 62), nullptr);
    EXPECT_FALSE(win::heapSetOwner(nullptr, &ownerA));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(HeapDestroy(a));
    EXPECT_TRUE(HeapDestroy(b));
}

TEST(Heap, ProcessHeapAndLocalBlocks)
{
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap, GetProcessHeap());
    void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, p));
    // The process heap is shared by the whole process and can't be destroyed. The handle is valid,
    // so the error is ERROR_ACCESS_DENIED and not ERROR_INVALID_HANDLE.
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    auto* local = static_cast<char*>(LocalAlloc(LPTR, 16));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local[15], 0);
    EXPECT_EQ(LocalFree(local), nullptr);
    int notABlock = 0;
    // LocalFree answers null on success and hands back a pointer it doesn't take.
    EXPECT_EQ(LocalFree(&notABlock), &notABlock);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(Heap, ManyThreadsShareOneHeap)
{
    HANDLE heap = HeapCreate(0, 0, 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<void*> mine;
            for (int i = 0; i < 500; ++i) {
                // Sizes run from 16 to 65, so the 16 bytes marked below always fit.
                void* p = HeapAlloc(heap, 0, static_cast<SIZE_T>(16 + (i % 50)));
                if (!p) {
                    ++failures;
                    continue;
                }
                // The thread's number marks the block; if two threads were given the same memory,
                // one would find the other's mark at the end.
                std::memset(p, t, 16);
                mine.push_back(p);
                if (i % 3 == 0) {
                    // 128 is larger than any first size, so this always grows, and the mark has to
                    // survive it. On failure the old block stays valid and remains in the list to
                    // be freed.
                    p = HeapReAlloc(heap, 0, mine.back(), 128);
                    if (p)
                        mine.back() = p;
                    else
                        ++failures;
                }
            }
            for (void* p : mine)
                if (static_cast<unsigned char*>(p)[0] != t || !HeapFree(heap, 0, p))
                    ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(win::heapLiveBlocks(heap), 0u);
    // Starts at 99 so that a 0 afterwards proves the call wrote it.
    std::size_t leaked = 99;
    EXPECT_TRUE(win::heapDestroyReport(heap, &leaked));
    EXPECT_EQ(leaked, 0u);
}
