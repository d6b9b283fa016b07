// The table of subscriptions by handle: every record stays findable through inserts, erases in
// any order (runs that wrap around the end of the array, holes filled by shifting back), growth
// and shrinking, as a plain map of the same records says.
#include "web/controllers/handletable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

struct Record {
    quint64 rt = 0;
    int value = 0;
};

void expectSame(HandleTable<Record>& table, const std::map<quint64, int>& model, quint64 upTo)
{
    ASSERT_EQ(table.size(), int(model.size()));
    for (quint64 rt = 1; rt <= upTo; ++rt) {
        const Record* found = table.find(rt);
        const auto it = model.find(rt);
        ASSERT_EQ(found != nullptr, it != model.end()) << "handle " << rt;
        if (found) {
            ASSERT_EQ(found->value, it->second) << "handle " << rt;
        }
    }
    int visited = 0;
    table.forEach([&](Record& r) {
        ++visited;
        EXPECT_EQ(model.count(r.rt), 1u);
    });
    EXPECT_EQ(visited, int(model.size()));
}

TEST(HandleTableTest, RecordsStayFindableThroughInsertsAndErasesInAnyOrder)
{
    struct Case {
        const char* what;
        quint64 first; // handles first..first+count-1 (consecutive, as the controller makes them)
        int count;
        unsigned seed;
    };
    const Case cases[] = {{"a few", 1, 5, 1}, {"thousands, erased at random", 1, 5000, 2},
                          {"large handles", (quint64(1) << 53) - 3000, 2000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandleTable<Record> table;
        std::map<quint64, int> model;
        std::vector<quint64> handles;
        for (int i = 0; i < c.count; ++i) {
            const quint64 rt = c.first + quint64(i);
            table.insert(Record{rt, i * 7});
            model[rt] = i * 7;
            handles.push_back(rt);
        }
        const quint64 last = c.first + quint64(c.count);
        auto check = [&] {
            for (quint64 rt : handles) {
                const Record* found = table.find(rt);
                const auto it = model.find(rt);
                ASSERT_EQ(found != nullptr, it != model.end()) << "handle " << rt;
                if (found) {
                    ASSERT_EQ(found->value, it->second);
                }
            }
            ASSERT_EQ(table.size(), int(model.size()));
        };
        check();
        EXPECT_EQ(table.find(0), nullptr);
        EXPECT_EQ(table.find(last), nullptr);
        std::shuffle(handles.begin(), handles.end(), std::mt19937(c.seed));
        // Half erased, a few new ones, then the rest: the array shrinks as they go.
        for (std::size_t i = 0; i < handles.size() / 2; ++i) {
            table.erase(handles[i]);
            model.erase(handles[i]);
            if (i % 97 == 0)
                check();
        }
        for (int i = 0; i < 10; ++i) {
            table.insert(Record{last + quint64(i), -i});
            model[last + quint64(i)] = -i;
            handles.push_back(last + quint64(i));
        }
        check();
        table.erase(last + 1000); // not there: nothing happens
        for (quint64 rt : handles) {
            table.erase(rt);
            model.erase(rt);
        }
        check();
        EXPECT_EQ(table.size(), 0);
    }
}

TEST(HandleTableTest, AllHandlesOfASmallRangeAfterEachStep)
{
    // Small enough to check every handle after every step, with erases that leave holes inside
    // runs of records.
    HandleTable<Record> table;
    std::map<quint64, int> model;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        const quint64 rt = 1 + random() % 200;
        if (random() % 3 == 0 || model.count(rt)) {
            table.erase(rt);
            model.erase(rt);
        } else {
            table.insert(Record{rt, step});
            model[rt] = step;
        }
        if (step % 10 == 0)
            expectSame(table, model, 200);
    }
    expectSame(table, model, 200);
}

} // namespace
