// The library's heap: its objects come from it zero-filled, go back to it, and the heap goes at
// unload only when nothing lives in it; before it exists the process heap serves.
#include "platform/win/heap.h"
#include "syncrelay/multitude.h"
#include "syncrelay/moduleheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Leaves the library's heap as it found it (these tests run without the device module, which
// makes it at load).
struct ModuleHeap : ::testing::Test {
    void SetUp() override { hadHeap = syncrelay::ownsModuleHeap(); }
    void TearDown() override
    {
        if (!hadHeap)
            EXPECT_TRUE(syncrelay::releaseModuleHeap());
    }
    bool hadHeap = false;
};

bool isBlockOf(HANDLE heap, const void* block)
{
    return HeapSize(heap, 0, block) != static_cast<SIZE_T>(-1);
}

} // namespace

TEST_F(ModuleHeap, ObjectsComeFromTheOwnHeapZeroFilledAndGoBack)
{
    syncrelay::createModuleHeap();
    ASSERT_TRUE(syncrelay::ownsModuleHeap());
    HANDLE heap = syncrelay::moduleHeap();
    ASSERT_NE(heap, GetProcessHeap());
    const std::size_t before = win::heapLiveBlocks(heap);

    auto* multitude = new syncrelay::Multitude();
    ASSERT_NE(multitude, nullptr);
    EXPECT_TRUE(isBlockOf(heap, multitude));
    syncrelay::MultitudeSection* section = multitude->findSection(QStringLiteral("s"), true, false);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(isBlockOf(heap, section)) << "the section too";
    EXPECT_EQ(win::heapLiveBlocks(heap), before + 2);
    EXPECT_FALSE(syncrelay::releaseModuleHeap()) << "a live object keeps the heap";
    EXPECT_EQ(syncrelay::moduleHeap(), heap);
    delete multitude;
    EXPECT_EQ(win::heapLiveBlocks(heap), before);

    // Blocks are zero-filled.
    auto* raw = static_cast<unsigned char*>(syncrelay::moduleAlloc(4096));
    ASSERT_NE(raw, nullptr);
    bool zero = true;
    for (int i = 0; i < 4096; ++i)
        zero = zero && raw[i] == 0;
    EXPECT_TRUE(zero);
    std::memset(raw, 0xAB, 4096);
    syncrelay::moduleFree(raw);
    syncrelay::moduleFree(nullptr);
    auto* again = static_cast<unsigned char*>(syncrelay::moduleAlloc(4096));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[100], 0);
    syncrelay::moduleFree(again);

    // Unload: nothing lives in it, so it goes, and the process heap serves again.
    if (!hadHeap) {
        EXPECT_TRUE(syncrelay::releaseModuleHeap());
        EXPECT_FALSE(syncrelay::ownsModuleHeap());
        EXPECT_EQ(syncrelay::moduleHeap(), GetProcessHeap());
    }
}

TEST_F(ModuleHeap, WithoutTheOwnHeapTheProcessHeapServesAndItsBlocksStillGoBack)
{
    if (hadHeap)
        GTEST_SKIP() << "the library's heap is made already";
    auto early = std::make_unique<syncrelay::MultitudeItem>();
    ASSERT_TRUE(isBlockOf(GetProcessHeap(), early.get()));
    syncrelay::createModuleHeap();
    HANDLE heap = syncrelay::moduleHeap();
    syncrelay::createModuleHeap();
    EXPECT_EQ(syncrelay::moduleHeap(), heap) << "made once";
    auto late = std::make_unique<syncrelay::MultitudeItem>();
    EXPECT_TRUE(isBlockOf(heap, late.get()));
    const void* earlyBlock = early.get();
    early.reset(); // a block of the process heap goes back there
    EXPECT_FALSE(isBlockOf(GetProcessHeap(), earlyBlock));
    late.reset();
    EXPECT_EQ(win::heapLiveBlocks(heap), 0u);
}
