#include "platform/win/handletable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
struct Thing : win::HandleObject {
    win::ObjectKind kind() const override { return win::ObjectKind::Other; }
};
} // namespace

TEST(HandleTable, OwnedEntriesAreFoundByKindAndRefusedWhenStale)
{
    auto thing = std::make_shared<Thing>();
    DWORD id = win::HandleTable::add(thing);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(win::HandleTable::get(id), thing);
    EXPECT_EQ(win::HandleTable::get(id, win::ObjectKind::Other), thing);
    EXPECT_EQ(win::HandleTable::get(id, win::ObjectKind::Event), nullptr);
    EXPECT_EQ(win::HandleTable::getPointer(id, win::ObjectKind::Other), nullptr);
    EXPECT_TRUE(win::HandleTable::remove(id));
    EXPECT_FALSE(win::HandleTable::remove(id));
    EXPECT_EQ(win::HandleTable::get(id), nullptr);
    EXPECT_EQ(thing.use_count(), 1);

    // The freed slot comes back with another generation: the old id stays dead.
    DWORD again = win::HandleTable::add(std::make_shared<Thing>());
    EXPECT_NE(again, id);
    EXPECT_EQ(win::HandleTable::get(id), nullptr);
    win::HandleTable::remove(again);
}

TEST(HandleTable, BorrowedPointersAndForeignWords)
{
    int value = 7;
    DWORD id = win::HandleTable::addPointer(&value, win::ObjectKind::String);
    EXPECT_EQ(win::HandleTable::getPointer(id, win::ObjectKind::String), &value);
    EXPECT_EQ(win::HandleTable::getPointer(id, win::ObjectKind::Window), nullptr);
    EXPECT_EQ(win::HandleTable::get(id), nullptr);
    // Words read from a file or a peer: never valid unless given out here.
    for (DWORD foreign : {0u, 1u, 0xFFFFFFFFu, 0x12345678u, id + 1, id ^ 0x01000000u})
        EXPECT_EQ(win::HandleTable::getPointer(foreign, win::ObjectKind::Any), nullptr) << foreign;
    EXPECT_TRUE(win::HandleTable::remove(id));
}

TEST(HandleTable, FreedSlotsAreReusedOldestFirst)
{
    // With 64 free slots, 1000 handles that come and go never repeat an id.
    std::vector<DWORD> held;
    for (int i = 0; i < 64; ++i)
        held.push_back(win::HandleTable::add(std::make_shared<Thing>()));
    for (DWORD id : held)
        win::HandleTable::remove(id);
    std::vector<DWORD> ids;
    for (int round = 0; round < 1000; ++round) {
        DWORD id = win::HandleTable::add(std::make_shared<Thing>());
        ASSERT_NE(id, 0u);
        ids.push_back(id);
        win::HandleTable::remove(id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(HandleTable, ASlotIsReusedUnderTheSameIdOnlyAfterAtLeast65536Cycles)
{
    // One slot that comes and goes: every id it is given differs from all before it, and none
    // can be mistaken for a small word, a predefined registry key or a pseudo-handle.
    constexpr int kCycles = (1 << 16) + 16;
    std::vector<DWORD> ids;
    ids.reserve(kCycles);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        DWORD id = win::HandleTable::add(std::make_shared<Thing>());
        ASSERT_NE(id, 0u);
        ASSERT_GE(id, 0x01000000u) << id;
        ASSERT_LT(id, 0x80000000u) << id;
        ids.push_back(id);
        ASSERT_TRUE(win::HandleTable::remove(id));
        ASSERT_EQ(win::HandleTable::get(ids.front()), nullptr) << "a closed id named a new object after " << cycle;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(HandleTable, ManyLiveEntriesAreEachFoundAndRemovedInAnyOrder)
{
    // Enough entries to make the table grow several times; removal in a scattered order must
    // leave every other entry findable.
    std::vector<std::pair<DWORD, std::shared_ptr<Thing>>> held;
    for (int i = 0; i < 5000; ++i) {
        auto thing = std::make_shared<Thing>();
        DWORD id = win::HandleTable::add(thing);
        ASSERT_NE(id, 0u);
        held.emplace_back(id, thing);
    }
    for (std::size_t step = 0; step < held.size(); ++step) {
        std::size_t at = (step * 7919) % held.size();
        if (!held[at].second)
            continue;
        ASSERT_TRUE(win::HandleTable::remove(held[at].first));
        held[at].second.reset();
        if (step % 97 == 0) {
            for (const auto& [id, thing] : held) {
                ASSERT_EQ(win::HandleTable::get(id), thing) << id;
            }
        }
    }
    for (auto& [id, thing] : held) {
        if (thing) {
            EXPECT_TRUE(win::HandleTable::remove(id));
        }
    }
}
