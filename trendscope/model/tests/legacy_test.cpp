// Sets of the older archive ("CGraphModel" schemas 1 and 2) convert into one group with the
// stored marker point, mode and time, and schema 2's bookmarks with generated comments.
#include "fixture.h"

#include "trendscope/model/model.h"

#include <memory>

using namespace trendscope;

namespace {

struct Legacy {
    WORD schema;
    std::vector<qint64> bookmarks;
};

std::string archiveOf(const Legacy& l, DWORD graphCount = 0)
{
    CMemoryFile file;
    CArchPersist ar(&file, CArchPersist::store);
    const CRTFactory written{"CGraphModel", l.schema, nullptr};
    ar.WriteClass(&written);
    ar.WriteValue<DWORD>(graphCount);
    ar.WriteValue<DWORD>(0);
    ar.WriteValue<qint64>(133000000000000000LL);
    ar.WriteValue<DWORD>(6);
    ar.WriteValue<DWORD>(0);
    ar.WriteValue<std::int32_t>(321);
    ar.WriteValue<std::int32_t>(-4);
    if (l.schema > 1) {
        ar.WriteValue<DWORD>(static_cast<DWORD>(l.bookmarks.size()));
        for (qint64 t : l.bookmarks)
            ar.WriteValue<qint64>(t);
    }
    return file.Bytes();
}

std::unique_ptr<IPersistence> load(const std::string& bytes, bool* failed = nullptr)
{
    CMemoryFile file(bytes);
    CArchPersist ar(&file, CArchPersist::load);
    std::unique_ptr<IPersistence> object = ar.ReadObject();
    if (failed)
        *failed = ar.Failed();
    return object;
}

} // namespace

TEST(LegacySets, SchemaOneConvertsWithoutBookmarks)
{
    fixture::app();
    auto object = load(archiveOf({1, {}}));
    auto* model = dynamic_cast<Model*>(object.get());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->groups().size(), 1);
    EXPECT_EQ(model->groups()[0]->markerPoint(), QPoint(321, -4));
    EXPECT_EQ(model->mode(), 6);
    EXPECT_EQ(model->currentTime().value(), 133000000000000000LL);
    EXPECT_TRUE(model->bookmarks().isEmpty());
}

TEST(LegacySets, SchemaTwoBringsBookmarksNamedInTimeOrder)
{
    fixture::app();
    auto object = load(archiveOf({2, {30, 10, 20}}));
    auto* model = dynamic_cast<Model*>(object.get());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->bookmarks().size(), 3);
    EXPECT_EQ(model->bookmarks().at(0).time.value(), 10);
    EXPECT_EQ(model->bookmarks().at(0).comment, "Bookmark_2") << "comments follow the stored order";
    EXPECT_EQ(model->bookmarks().at(2).comment, "Bookmark_1");
}

TEST(LegacySets, TruncationsAndHostileCountsFailTheLoad)
{
    fixture::app();
    const std::string whole = archiveOf({2, {1, 2}});
    for (std::size_t n = 0; n < whole.size(); ++n) {
        bool failed = false;
        auto object = load(whole.substr(0, n), &failed);
        auto* model = dynamic_cast<Model*>(object.get());
        EXPECT_TRUE(failed || !model || model->groups().isEmpty()) << "cut at " << n;
    }
    for (DWORD count : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        bool failed = false;
        auto object = load(archiveOf({1, {}}, count), &failed);
        EXPECT_TRUE(failed) << "graph count " << count;
    }
    std::string bookmarks = archiveOf({2, {1}});
    bookmarks.replace(bookmarks.size() - 12, 4, std::string("\xff\xff\xff\x7f", 4));
    bool failed = false;
    auto object = load(bookmarks, &failed);
    auto* model = dynamic_cast<Model*>(object.get());
    EXPECT_TRUE(failed || (model && model->groups().isEmpty()));
}
