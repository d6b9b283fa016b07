// The flat pointer set behind the registries of pages and page handles.
#include "tracing/pointerset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace traceulvo {
namespace {

// Plays PointerSet against std::set, which acts as the model of the right answers. contentOf walks
// a set through its iterators and collects the entries in a std::set, so contents compare equal
// whatever order the table yields them in. Only addresses matter here: value is never read, and
// the Items that are stored outlive the set that points at them.
struct Item {
    int value = 0;
};

std::set<Item*> contentOf(const PointerSet<Item>& s)
{
    std::set<Item*> out;
    for (Item* p : s)
        EXPECT_TRUE(out.insert(p).second) << "an entry seen twice";
    return out;
}

TEST(PointerSet, AnEmptySetHoldsNothingAndFindsNothing)
{
    PointerSet<Item> s;
    Item a;
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.contains(&a));
    EXPECT_FALSE(s.contains(nullptr));
    EXPECT_FALSE(s.remove(&a));
    // Null is refused rather than stored, so insert reports false even on an empty set.
    EXPECT_FALSE(s.insert(nullptr));
    EXPECT_EQ(s.begin(), s.end());
}

TEST(PointerSet, InsertsAndRemovesLikeASetThroughGrowthAndShrinking)
{
    // Items of one array: neighbouring addresses, the pattern of pages made one after another.
    std::vector<Item> items(3000);
    // The seed is fixed so that a failing sequence of steps comes back on the next run. The engine
    // carries on from round to round, so the four rounds differ.
    std::mt19937 random(12345);
    for (int round = 0; round < 4; ++round) {
        PointerSet<Item> s;
        std::set<Item*> expected;
        std::uniform_int_distribution<std::size_t> pick(0, items.size() - 1);
        // Fill far, then empty most of it again, so the table grows and shrinks.
        for (int step = 0; step < 20000; ++step) {
            Item* p = &items[pick(random)];
            // Three steps in four insert during the first 10000, and one in four after that. Both
            // phases also hit pointers already present or already gone, which checks the false
            // results.
            const bool adding = step < 10000 ? random() % 4 != 0 : random() % 4 == 0;
            if (adding)
                EXPECT_EQ(s.insert(p), expected.insert(p).second);
            else
                EXPECT_EQ(s.remove(p), expected.erase(p) == 1);
            ASSERT_EQ(s.size(), expected.size());
        }
        for (Item& item : items)
            ASSERT_EQ(s.contains(&item), expected.count(&item) == 1);
        EXPECT_EQ(contentOf(s), expected);
        for (Item* p : std::vector<Item*>(expected.begin(), expected.end()))
            EXPECT_TRUE(s.remove(p));
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.begin(), s.end());
    }
}

TEST(PointerSet, ClearEmptiesTheSetForReuse)
{
    std::vector<Item> items(100);
    PointerSet<Item> s;
    for (Item& item : items)
        s.insert(&item);
    EXPECT_EQ(s.size(), items.size());
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.contains(&items[7]));
    // After clear the same pointer counts as new once, then as a duplicate.
    EXPECT_TRUE(s.insert(&items[7]));
    EXPECT_FALSE(s.insert(&items[7]));
    EXPECT_EQ(contentOf(s), std::set<Item*>{&items[7]});
}

} // namespace
} // namespace traceulvo
