// Private heaps: the heap lives while blocks do, and a release with live blocks reports the leak.
#include "runtime/heap.h"

#include "runtime/report.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

using namespace testing_events;

TEST(PrivateHeap, LivesFromTheFirstBlockToTheLast)
{
    Heap heap;
    EXPECT_EQ(heap.m_hHeap, nullptr);
    void* a = heap.Alloc(16);
    ASSERT_NE(a, nullptr);
    HANDLE first = heap.m_hHeap;
    EXPECT_NE(first, nullptr);
    void* b = heap.Alloc(32, HEAP_ZERO_MEMORY);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(b)[31], 0);
    EXPECT_EQ(heap.m_hHeap, first);
    EXPECT_EQ(heap.m_CountBlock.load(), 2);

    EXPECT_TRUE(heap.Free(a));
    EXPECT_EQ(heap.m_CountBlock.load(), 1);
    EXPECT_NE(heap.m_hHeap, nullptr);
    EXPECT_FALSE(heap.Free(nullptr));
    EXPECT_FALSE(heap.Free(&heap)); // not a block of this heap
    EXPECT_EQ(heap.m_CountBlock.load(), 1);
    EXPECT_TRUE(heap.Free(b));
    EXPECT_EQ(heap.m_CountBlock.load(), 0);
    EXPECT_EQ(heap.m_hHeap, nullptr);
}

TEST(PrivateHeap, ReleaseReportsLiveBlocksOnTheCommonPage)
{
    Capture capture;
    Heap heap;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(heap.Alloc(8), nullptr);
    heap.Release();
    EXPECT_EQ(heap.m_hHeap, nullptr);

    auto said = capture.all();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, Said::ReportError);
    EXPECT_EQ(said[0].target, DirectCommonPage);
    EXPECT_TRUE(said[0].caption.empty());
    EXPECT_EQ(utf8(said[0].text), "Утечка памяти: 3 блоков\n");
}

TEST(PrivateHeap, AHeapReleasedWithLeaksServesNewBlocksAgain)
{
    // The destroyed heap took its leaked blocks with it; the count must not keep the next
    // allocation from making a new heap.
    Capture capture;
    Heap heap;
    ASSERT_NE(heap.Alloc(8), nullptr);
    heap.Release();
    EXPECT_EQ(heap.m_CountBlock.load(), 0);
    void* again = heap.Alloc(8);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(heap.m_hHeap, nullptr);
    EXPECT_TRUE(heap.Free(again));
    EXPECT_EQ(heap.m_hHeap, nullptr);
}

TEST(PrivateHeap, ReleaseWithoutAHeapDoesNothing)
{
    Capture capture;
    Heap heap;
    heap.Release();
    EXPECT_EQ(heap.m_hHeap, nullptr);
    EXPECT_TRUE(capture.all().empty());

    ASSERT_NE(heap.Alloc(8), nullptr);
    heap.Free(nullptr);
    Heap other;
    other.Release();
    EXPECT_TRUE(capture.all().empty());
    heap.Release(); // one live block: reported once
    EXPECT_EQ(capture.all().size(), 1u);
}
