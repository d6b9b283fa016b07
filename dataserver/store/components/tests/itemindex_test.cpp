// The item table of list proxies.
#include "dataserver/store/components/itemindex.h"

#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

int g_owner;

TEST(ItemIndex, SeventeenEntriesTakeTwoPagesAndZeroKeepsThem)
{
    CItemIndex index(&g_owner);
    const long pages = CItemIndex::PageCount();
    ASSERT_EQ(index.SetSize(17), 1);
    EXPECT_EQ(index.Size(), 17);
    EXPECT_EQ(index.Capacity(), 32);
    EXPECT_EQ(CItemIndex::PageCount() - pages, 2);
    index.SetCurrent(5);
    ASSERT_EQ(index.SetSize(0), 1);
    EXPECT_EQ(index.Capacity(), 32) << "SetSize(0) keeps every page";
    EXPECT_EQ(index.Size(), 0);
    EXPECT_EQ(index.Current(), -1);
    index.Clear();
    EXPECT_EQ(CItemIndex::PageCount(), pages);
}

TEST(ItemIndex, GrowingKeepsEntriesInPlaceAndShrinkingFreesPages)
{
    CItemIndex index(&g_owner);
    ASSERT_EQ(index.SetSize(1), 1);
    CItemIndex::Entry* first = index.At(0);
    ASSERT_EQ(index.SetSize(16 * 20), 1) << "the page array grows past its first eight slots";
    EXPECT_EQ(index.At(0), first) << "entries never move";
    ASSERT_EQ(index.SetSize(20), 1);
    EXPECT_EQ(index.Capacity(), 32);
    EXPECT_EQ(index.At(20), nullptr);
}

TEST(ItemIndex, LookupsAnswerTheFirstMatchOrTheEmptyEntry)
{
    CItemIndex index(&g_owner);
    // Records without a block (zeros in front of them): the index counts no references.
    alignas(16) static unsigned char memory[1024]{};
    auto* records = reinterpret_cast<CDescribe*>(memory + 512);
    for (int i = 0; i < 3; ++i)
        records[i].idRecord = 100 + i;
    ASSERT_EQ(index.AppendEntry(&records[0], 5, 9), 0);
    ASSERT_EQ(index.AppendEntry(&records[1], 5, 8), 1);
    ASSERT_EQ(index.AppendEntry(&records[2], 6, 8), 2);

    int at = 0;
    EXPECT_EQ(index.FindByKey(101, &at).record, &records[1]);
    EXPECT_EQ(at, 1);
    const CItemIndex::Entry& none = index.FindByKey(555, &at);
    EXPECT_EQ(at, -1);
    EXPECT_EQ(none.key, CItemIndex::kNoKey);
    EXPECT_EQ(none.record, nullptr);
    EXPECT_EQ(index.FindByData(5, &at).record, &records[0]) << "the first of two with the same data word";
    EXPECT_EQ(index.FindByAux(8, &at).record, &records[1]);
    index.SetCurrent(0);
    index.SelectByData(6, &at);
    EXPECT_EQ(index.Current(), 2);
    index.RemoveEntry(1);
    EXPECT_EQ(index.FindByKey(101, &at).record, nullptr);
    EXPECT_EQ(at, -1);
    EXPECT_EQ(index.Size(), 3) << "a removed entry keeps its place";
}

TEST(ItemIndex, KeysStayFoundWhileManyOthersAreRemovedInAnyOrder)
{
    CItemIndex index(&g_owner);
    alignas(16) static unsigned char memory[1024]{};
    auto* record = reinterpret_cast<CDescribe*>(memory + 512);
    // Identifiers as a station's parameters have them (number in the high half), enough for the
    // key table to grow several times and shrink again.
    constexpr int kEntries = 5000;
    const auto keyOf = [](int i) { return static_cast<std::uint32_t>(i + 1) << 16 | 7u; };
    ASSERT_EQ(index.SetSize(kEntries), 1);
    for (int i = 0; i < kEntries; ++i) {
        record->idRecord = keyOf(i);
        ASSERT_TRUE(index.SetEntry(i, record, static_cast<std::uint32_t>(i), 0));
    }
    std::vector<int> order(kEntries);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(2024));
    order.resize(kEntries * 9 / 10);
    std::vector<bool> removed(kEntries, false);
    for (int i : order) {
        index.RemoveEntry(i);
        removed[static_cast<std::size_t>(i)] = true;
    }
    int at = 0;
    for (int i = 0; i < kEntries; ++i) {
        SCOPED_TRACE(i);
        const CItemIndex::Entry& e = index.FindByKey(keyOf(i), &at);
        if (removed[static_cast<std::size_t>(i)]) {
            ASSERT_EQ(at, -1);
            continue;
        }
        ASSERT_EQ(at, i);
        EXPECT_EQ(e.data, static_cast<std::uint32_t>(i));
    }
    // A key set again at another position is found there.
    record->idRecord = keyOf(order[0]);
    ASSERT_TRUE(index.SetEntry(order[0] == 0 ? 1 : 0, record, 1, 0));
    EXPECT_EQ(index.FindByKey(keyOf(order[0]), &at).record, record);
    EXPECT_EQ(at, order[0] == 0 ? 1 : 0);
    index.Clear();
    EXPECT_EQ(index.FindByKey(keyOf(0), &at).key, CItemIndex::kNoKey);
}

TEST(ItemIndex, AnIndexWithoutOwnerRefusesToChangeSize)
{
    CItemIndex index;
    EXPECT_EQ(index.SetSize(4), 0);
    EXPECT_EQ(index.Size(), 0);
    EXPECT_EQ(index.Capacity(), 0);
}

} // namespace
