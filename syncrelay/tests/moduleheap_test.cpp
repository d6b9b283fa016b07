// The library's heap: its objects come from it zero-filled, go back to it, and the heap goes at
// unload only when nothing lives in it; before it exists the process heap serves. The read heap of
// the router client: a pass keeps its texts in a heap of its own, which goes whole with the pass.
#include "platform/win/heap.h"
#include "syncrelay/multitude.h"
#include "syncrelay/moduleheap.h"
#include "syncrelay/readheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Leaves the library's heap as it found it (these tests run without the device module, which
// makes it at load).
struct ModuleHeap : ::testing::Test {
    void SetUp() override { hadHeap = syncrelay::ownsModuleHeap(); }
    void TearDown() override
    {
        if (!hadHeap) {
            EXPECT_TRUE(syncrelay::releaseModuleHeap());
        }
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

TEST(ReadHeap, APassKeepsItsTextsWholeInAHeapOfItsOwnThatGoesWithTheNextPass)
{
    syncrelay::ReadHeap reads;
    ASSERT_TRUE(reads.ownsHeap());
    HANDLE first = reads.heap();
    ASSERT_NE(first, GetProcessHeap());

    struct Case {
        std::string text;
    };
    const Case cases[] = {{"cmd=getData&adr=m/s/0"}, {""}, {std::string("a\0b\xFF\r\n", 6)}, {std::string(60000, 'x')}};
    std::vector<std::string_view> kept;
    for (const Case& c : cases) {
        std::string_view copy;
        ASSERT_TRUE(reads.keep(c.text, copy));
        EXPECT_EQ(copy, c.text);
        EXPECT_EQ(copy.data()[copy.size()], '\0') << "zero-terminated";
        EXPECT_TRUE(isBlockOf(first, copy.data())) << "a block of the pass's heap";
        kept.push_back(copy);
    }
    EXPECT_EQ(win::heapLiveBlocks(first), std::size(cases)) << "nothing is freed per text";

    // The next pass throws the whole heap away and reads into a new one.
    reads.newPass();
    ASSERT_TRUE(reads.ownsHeap());
    EXPECT_EQ(win::heapLiveBlocks(reads.heap()), 0u);
    for (std::string_view old : kept)
        EXPECT_FALSE(isBlockOf(reads.heap(), old.data()));
    std::string_view copy;
    ASSERT_TRUE(reads.keep("next", copy));
    EXPECT_EQ(copy, "next");
    EXPECT_EQ(win::heapLiveBlocks(reads.heap()), 1u);
}
