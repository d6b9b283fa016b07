// Sets of the older archive ("CGraphModel" schemas 1 and 2) convert into one group with the
// stored marker point, mode and time, and schema 2's bookmarks with generated comments.
#include "fixture.h"

#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"

#include <QCryptographicHash>

#include <memory>

using namespace trendscope;

namespace {

// Input for archiveOf: the schema decides whether the bookmarks are written at all.
struct Legacy {
    WORD schema;
    std::vector<qint64> bookmarks;
};

// Writes a set field by field in the order the loader expects. A nonzero graphCount is written
// without any graph records behind it, which is how the tests produce a count that the data cannot
// back.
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
    // Schema 1 ends with the marker point; from schema 2 on, a count and that many 8-byte times
    // follow.
    if (l.schema > 1) {
        ar.WriteValue<DWORD>(static_cast<DWORD>(l.bookmarks.size()));
        for (qint64 t : l.bookmarks)
            ar.WriteValue<qint64>(t);
    }
    return file.Bytes();
}

// Returns whatever object the archive produced, even when the read failed, so callers that expect
// damage look at the flag as well as at the object.
std::unique_ptr<IPersistence> load(const std::string& bytes, bool* failed = nullptr)
{
    CMemoryFile file(bytes);
    CArchPersist ar(&file, CArchPersist::load);
    std::unique_ptr<IPersistence> object = ar.ReadObject();
    // The flag is read after ReadObject, since only then is the outcome of the read known.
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
    // A set with no graphs still yields one group, which lets the truncation tests take a model
    // without groups as a failed load.
    ASSERT_EQ(model->groups().size(), 1);
    EXPECT_EQ(model->groups()[0]->markerPoint(), QPoint(321, -4));
    EXPECT_EQ(model->mode(), 6);
    EXPECT_EQ(model->currentTime().value(), 133000000000000000LL);
    EXPECT_TRUE(model->bookmarks().isEmpty());
}

TEST(LegacySets, SchemaTwoBringsBookmarksNamedInTimeOrder)
{
    fixture::app();
    // Names are given in stored order and the list is then sorted by time: 30 becomes Bookmark_1
    // and 10 becomes Bookmark_2, so after sorting 10 stands first with the name Bookmark_2 and 30
    // stands last with Bookmark_1.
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
        // A cut may show up in three ways: the archive reports failure, no Model comes back, or
        // the Model has no groups. Any of them counts as refused.
        EXPECT_TRUE(failed || !model || model->groups().isEmpty()) << "cut at " << n;
    }
    // Read as signed 32-bit numbers these are the largest positive value and -1, so both a huge
    // allocation and a sign mix-up would show.
    for (DWORD count : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        bool failed = false;
        auto object = load(archiveOf({1, {}}, count), &failed);
        EXPECT_TRUE(failed) << "graph count " << count;
    }
    std::string bookmarks = archiveOf({2, {1}});
    // With one bookmark the archive ends in a 4-byte count and an 8-byte time, so the count starts
    // 12 bytes before the end. The new bytes are 0x7FFFFFFF in little-endian order.
    bookmarks.replace(bookmarks.size() - 12, 4, std::string("\xff\xff\xff\x7f", 4));
    bool failed = false;
    auto object = load(bookmarks, &failed);
    auto* model = dynamic_cast<Model*>(object.get());
    EXPECT_TRUE(failed || (model && model->groups().isEmpty()));
}

namespace {

// A graph record of the older archive: schema 5 (analog, custom name "old") or 3 (logic).
void writeGraph(CArchPersist& ar, bool analog, std::uint32_t gid, std::uint32_t colorRef, std::int32_t offset)
{
    // The archive knows a class by its factory's address: one lasting factory per class.
    static const CRTFactory analogClass{"ComponentAnalog", 5, nullptr};
    static const CRTFactory logicClass{"ComponentLogic", 3, nullptr};
    // The schema goes into the archive with the class and tells the reader which fields to expect;
    // here only the analog record, schema 5, carries a custom name.
    ar.WriteClass(analog ? &analogClass : &logicClass);
    ar.WriteValue<std::uint32_t>(gid);
    const CValueEvent e(7, 1, 1);
    // The event is copied as raw memory, so its layout is part of the archive format.
    ar.Write(&e, sizeof e);
    ar.WriteValue<std::uint8_t>(1);
    ar.WriteValue<std::uint32_t>(colorRef);
    ar.WriteValue<std::int32_t>(offset);
    ar.WriteValue<std::uint32_t>(analog ? 0x10u : 0x04u);
    ar.WriteValue<double>(1.0);
    if (analog)
        ar.WriteString(CString("old"));
    ar.WriteValue<std::uint32_t>(0); // no hot labels
}

// Same field order as archiveOf, with two graph records between the graph count and the remaining
// fields, and one bookmark at the end.
std::string setWithGraphs()
{
    CMemoryFile file;
    CArchPersist ar(&file, CArchPersist::store);
    const CRTFactory written{"CGraphModel", 2, nullptr};
    ar.WriteClass(&written);
    ar.WriteValue<DWORD>(2);
    writeGraph(ar, true, 0x00050001, 0x0000FF, 0);
    writeGraph(ar, false, 0x00060001, 0x00FF00, 30);
    ar.WriteValue<DWORD>(0);
    ar.WriteValue<qint64>(133000000000000000LL);
    ar.WriteValue<DWORD>(6);
    ar.WriteValue<DWORD>(0);
    ar.WriteValue<std::int32_t>(10);
    ar.WriteValue<std::int32_t>(20);
    ar.WriteValue<DWORD>(1);
    ar.WriteValue<qint64>(133000000000000001LL);
    return file.Bytes();
}

// A structured-storage file holding `bytes` as its "GraphModel" stream.
std::string storageFile(const std::string& name, const std::string& bytes)
{
    const std::string path = oletest::tempPath(name);
    std::unique_ptr<stg::Storage> root;
    EXPECT_TRUE(SUCCEEDED(stg::createFile(path, stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE, &root)));
    std::unique_ptr<stg::Stream> stream;
    EXPECT_TRUE(SUCCEEDED(root->createStream(u"GraphModel", stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE, &stream)));
    // For empty input the stream is still created and left at length zero, which differs from a
    // storage that has no such stream.
    if (!bytes.empty())
        EXPECT_TRUE(SUCCEEDED(stream->write(bytes.data(), static_cast<ULONG>(bytes.size()))));
    // The stream is let go before the commit, and the root closes on return. Readers open the file
    // with exclusive sharing, so no handle may stay behind.
    stream.reset();
    EXPECT_TRUE(SUCCEEDED(root->commit()));
    return path;
}

// Null means either that the file did not open or that the conversion gave no set; the caller owns
// the returned model.
std::unique_ptr<Model> readStorage(const std::string& path)
{
    std::unique_ptr<stg::Storage> root;
    if (FAILED(stg::openFile(path, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &root)))
        return nullptr;
    return std::unique_ptr<Model>(Model::restoreFromLegacyStorage(*root));
}

} // namespace

TEST(LegacySets, AStructuredStorageFileConvertsWithItsGraphs)
{
    fixture::app();
    const std::string bytes = setWithGraphs();
    const std::string path = storageFile("graphs.storage", bytes);
    // What an independent reader finds: the one stream, byte for byte.
    const QByteArray sha1 = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1).toHex();
    EXPECT_EQ(oletest::oleListing(path), "S GraphModel " + std::to_string(bytes.size()) + " " + sha1.toStdString() + "\n");

    std::unique_ptr<Model> model = readStorage(path);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->groups().size(), 1);
    const ComponentVector& graphs = model->groups()[0]->components();
    ASSERT_EQ(graphs.size(), 2);
    // The graphs are looked up by gid because a group puts logic graphs before analog ones, so
    // their positions need not match the archive.
    Component* analog = graphs.findByGid(GID_Par(0x00050001u));
    Component* logic = graphs.findByGid(GID_Par(0x00060001u));
    ASSERT_TRUE(analog && logic);
    EXPECT_EQ(analog->kind(), Component::Kind::Analog) << "a missing parameter keeps the kind";
    EXPECT_EQ(logic->kind(), Component::Kind::Logic);
    EXPECT_EQ(analog->color(), QColor(255, 0, 0)) << "a Windows colour value: red in the low byte";
    EXPECT_EQ(logic->color(), QColor(0, 255, 0));
    EXPECT_EQ(analog->nameCustom(), QStringLiteral("old"));
    EXPECT_EQ(analog->attributeName(), 16u);
    EXPECT_EQ(logic->attributeName(), 4u);
    EXPECT_EQ(model->groups()[0]->markerPoint(), QPoint(10, 20));
    ASSERT_EQ(model->bookmarks().size(), 1);
}

TEST(LegacySets, AMissingEmptyOrDamagedStreamGivesNoSet)
{
    fixture::app();
    EXPECT_EQ(readStorage(storageFile("empty.storage", {})), nullptr);
    const std::string whole = setWithGraphs();
    // Even one missing byte, the last of the bookmark's time, must refuse the whole set rather
    // than give a partial one.
    for (std::size_t n : {std::size_t{1}, std::size_t{10}, whole.size() / 2, whole.size() - 1})
        EXPECT_EQ(readStorage(storageFile("cut.storage", whole.substr(0, n))), nullptr) << n;
    // A storage without the stream.
    const std::string path = oletest::tempPath("none.storage");
    {
        // The block ends the storage's life before readStorage opens the same path exclusively.
        std::unique_ptr<stg::Storage> root;
        ASSERT_TRUE(SUCCEEDED(stg::createFile(path, stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE, &root)));
        ASSERT_TRUE(SUCCEEDED(root->commit()));
    }
    EXPECT_EQ(readStorage(path), nullptr);
}

TEST(LegacySets, EveryTruncationOfASetWithGraphsAndHostileLabelCountsFail)
{
    fixture::app();
    const std::string whole = setWithGraphs();
    for (std::size_t n = 0; n < whole.size(); ++n) {
        bool failed = false;
        auto object = load(whole.substr(0, n), &failed);
        auto* model = dynamic_cast<Model*>(object.get());
        EXPECT_TRUE(failed || !model || model->groups().isEmpty()) << "cut at " << n;
    }
    // The analog graph's hot label count (after its custom name "old") claims far more than is left.
    const std::string tail("\x03old\x00\x00\x00\x00", 8);
    // The pattern is a length byte of 3, the letters "old" and a zero label count. It holds zero
    // bytes, hence the explicit length of 8 where it is built.
    const std::size_t at = whole.find(tail);
    ASSERT_NE(at, std::string::npos);
    for (const char* count : {"\xff\xff\xff\x7f", "\xff\xff\xff\xff"}) {
        std::string hostile = whole;
        // Skipping the length byte and three letters, 1 + 3 = 4, lands on the label count.
        hostile.replace(at + 4, 4, std::string(count, 4));
        bool failed = false;
        auto object = load(hostile, &failed);
        // Here the archive itself must report the failure; an empty model is not accepted in its
        // place.
        EXPECT_TRUE(failed);
    }
}
