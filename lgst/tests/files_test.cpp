// The data and index files of a channel: names, layouts, completion, restart, rebuilding and
// hostile files, each checked by the independent Python reader.
#include "lgst/storage/files/lgst_data_storage_file.h"
#include "lgst/storage/lgst_channel_storage.h"
#include "lgst/tests/lgst_testing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

using namespace lgsttest;
using norvane::lgst::channel_config;
using norvane::lgst::storage::lgst_data_block;
using norvane::lgst::storage::files::file_header;
using norvane::lgst::storage::files::lgst_data_storage_file;

constexpr std::uint32_t kGid = (2u << 16) | 7u; // "7.2"

// Storages are given a pointer to the configuration, so a test keeps it in a variable that
// outlives them.
channel_config config(const char* type = "S", std::uint32_t gid = kGid)
{
    channel_config c;
    c.gid = gid;
    c.name = QStringLiteral("channel");
    c.type = QString::fromLatin1(type);
    return c;
}

// n records from `start`, one a second, values 0.5 * i, state 1 (or `state(i)`).
std::vector<record> run_of(std::int64_t start, int n, int first = 0, std::uint8_t (*state)(int) = nullptr)
{
    std::vector<record> r;
    // Time and value follow from i and not from the place in the result, so runs can be joined:
    // run_of(t0, 2, 3) gives seconds 3 and 4 with the values 1.5 and 2.0, just what follows
    // run_of(t0, 3).
    for (int i = first; i < first + n; ++i)
        r.push_back(analog(start + i * kSecond, 0.5f * static_cast<float>(i), state ? state(i) : 1));
    return r;
}

// Reads a channel's folder back through the Python reader. Problems it finds fail the test here
// without ending it, and the records it could read are returned all the same.
std::vector<record> stored_records(const QString& dir, bool* ok)
{
    const QJsonObject answer = read_with_python(dir, ok);
    EXPECT_TRUE(*ok) << problems_of(answer);
    return python_records(answer);
}

// Collects what a walk hands over.
struct collector : norvane::lgst::operation::lgst_operation_read_iif {
    // Null bytes add nothing and are not taken for the end of the walk; the end comes through
    // deliver_block().
    void deliver_records(const char* bytes, std::uint32_t count) override
    {
        if (bytes) {
            auto r = records_of(bytes, count);
            records.insert(records.end(), r.begin(), r.end());
        }
    }
    void deliver_block(const lgst_data_block* block) override
    {
        // A null block marks the end. The ends are counted rather than noted in a flag, so that a
        // test can demand exactly one per walk.
        if (!block) {
            ++ends;
            return;
        }
        auto r = records_of(block->records(), block->size());
        records.insert(records.end(), r.begin(), r.end());
    }
    std::vector<record> records;
    int ends = 0;
};

class FilesTest : public storage_test {
protected:
    // Writes `records` in blocks of up to 1000 through the data storage, as the refresh would.
    void write_blocks(lgst_data_storage_file& storage, const std::vector<record>& records)
    {
        const std::string bytes = bytes_of(records);
        std::size_t off = 0;
        const char* seed = nullptr;
        std::unique_ptr<lgst_data_block> previous;
        while (off < bytes.size()) {
            auto block = std::make_unique<lgst_data_block>(seed);
            // 14,000 bytes are 1000 records of 14 bytes. For example, 2050 records go out as
            // 14,000, 14,000 and 700 bytes.
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(14000, bytes.size() - off));
            block->append(bytes.data() + off, n);
            const auto w = storage.write(block.get());
            ASSERT_EQ(w.bytes, n);
            off += n;
            // `seed` comes from last_record() of this block, so the block is kept until the next
            // one has been built from the seed and written.
            previous = std::move(block);
            seed = previous->last_record();
        }
    }
};

TEST_F(FilesTest, FirstPairIsNamedByGidHalvesAndRecordTimeWithoutZone)
{
    const channel_config c = config();
    const std::int64_t t0 = ticks(2019, 3, 1, 12, 0, 0);
    {
        recording_page page("storage");
        lgst_data_storage_file storage(&c, &page);
        // A new channel has no pair of files; the first write makes one, which is why the name is
        // checked after it.
        EXPECT_TRUE(storage.need_new_file());
        write_blocks(storage, run_of(t0, 10));
        // The stem is the low word of the gid, the high word, the time of the first record and an
        // end. The end is "-" while the file is being written and becomes a time when the file is
        // completed.
        EXPECT_EQ(storage.current_stem().toStdString(), "7_2_20190301120000_-");
    }
    const QString dir = channel_dir(kGid);
    EXPECT_TRUE(dir.endsWith(QStringLiteral("/7.2")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/7_2_20190301120000_-.nrvdat")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/7_2_20190301120000_-.nrvdix")));
    bool ok = false;
    EXPECT_EQ(stored_records(dir, &ok), run_of(t0, 10));
}

TEST_F(FilesTest, EntriesTake67BytesAnd4MorePerStateChange)
{
    struct row {
        const char* name;
        std::vector<std::uint8_t> states;
        qint64 index_size;
    };
    // Both sizes start with the 56 bytes in front of the first entry. The states 1, 2, 2, 1, 4
    // change at the second, fourth and fifth record, so the entry takes 67 + 3 * 4 = 79 bytes.
    const std::vector<row> rows = {
        {"no change", {1, 1, 1, 1, 1}, 56 + 67},
        {"three changes", {1, 2, 2, 1, 4}, 56 + 79},
    };
    // Every row gets a gid and so a folder of its own, where exactly one index file is expected.
    std::uint32_t gid = 10;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const channel_config c = config("S", ++gid);
        {
            lgst_data_storage_file storage(&c, nullptr);
            std::vector<record> recs;
            for (std::size_t i = 0; i < r.states.size(); ++i)
                recs.push_back(analog(ticks(2020, 1, 1) + static_cast<std::int64_t>(i) * kSecond, 1.0f, r.states[i]));
            write_blocks(storage, recs);
            // The same block written again (it grew) rewrites its entry in place.
        }
        const QString dir = channel_dir(gid);
        const QStringList index = QDir(dir).entryList(QStringList{QStringLiteral("*.nrvdix")}, QDir::Files);
        ASSERT_EQ(index.size(), 1);
        EXPECT_EQ(QFileInfo(dir + QLatin1Char('/') + index.first()).size(), r.index_size);
        bool ok = false;
        read_with_python(dir, &ok);
        EXPECT_TRUE(ok);
    }
}

TEST_F(FilesTest, AGrowingBlockRewritesItsEntryAndANewBlockIsLinkedAfterIt)
{
    const channel_config c = config();
    const std::int64_t t0 = ticks(2021, 5, 5);
    {
        lgst_data_storage_file storage(&c, nullptr);
        lgst_data_block block;
        const std::string first = bytes_of(run_of(t0, 3));
        block.append(first.data(), static_cast<std::uint32_t>(first.size()));
        // The first block's data begins right after the 56 bytes of the file header.
        EXPECT_EQ(storage.write(&block).position, 56u);
        // Records 3 and 4 of the same run go into the same block, which has been written once
        // already.
        const std::string more = bytes_of(run_of(t0, 2, 3));
        block.append(more.data(), static_cast<std::uint32_t>(more.size()));
        const auto w = storage.write(&block);
        // The position is where the new bytes went, after the three records of 14 bytes written
        // before; 28 bytes means that those three were not written again.
        EXPECT_EQ(w.position, 56u + 42u);
        EXPECT_EQ(w.bytes, 28);
        // The next block is given the last record of the one before it as its seed. The seed is
        // not stored a second time: the nine records read back at the end hold it once.
        lgst_data_block next(block.last_record());
        const std::string rest = bytes_of(run_of(t0, 4, 5));
        next.append(rest.data(), static_cast<std::uint32_t>(rest.size()));
        storage.write(&next);
    }
    bool ok = false;
    const QJsonObject answer = read_with_python(channel_dir(kGid), &ok);
    ASSERT_TRUE(ok) << problems_of(answer);
    const QJsonArray entries = answer.value(QStringLiteral("pairs")).toArray().at(0).toObject().value(QStringLiteral("entries")).toArray();
    // Three writes give two entries, because the second write updated the entry of the grown
    // block. The entries link both ways: the first, at 56, points to 56 + 67 = 123, and the second
    // points back to 56.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toObject().value(QStringLiteral("offset")).toInt(), 56);
    EXPECT_EQ(entries.at(0).toObject().value(QStringLiteral("next")).toInt(), 56 + 67);
    EXPECT_EQ(entries.at(1).toObject().value(QStringLiteral("prev")).toInt(), 56);
    // The second block's data follows the five records of the first: 56 + 70 = 126.
    EXPECT_EQ(entries.at(1).toObject().value(QStringLiteral("data_offset")).toInt(), 56 + 5 * 14);
    EXPECT_EQ(python_records(answer), run_of(t0, 9));
}

TEST_F(FilesTest, AMissingIndexIsRebuiltInChunksOf14000Bytes)
{
    const channel_config c = config();
    const std::int64_t t0 = ticks(2019, 3, 1, 12, 0, 0);
    const std::vector<record> records = run_of(t0, 2050); // 2 x 14,000 + 700 bytes
    {
        lgst_data_storage_file storage(&c, nullptr);
        write_blocks(storage, records);
    }
    const QString dir = channel_dir(kGid);
    const QString stem = dir + QStringLiteral("/7_2_20190301120000_-");
    ASSERT_EQ(QFileInfo(stem + QStringLiteral(".nrvdat")).size(), 56 + 28700);
    // The data file stays, and it holds all that is needed to make the index again.
    ASSERT_TRUE(QFile::remove(stem + QStringLiteral(".nrvdix")));
    recording_page page("storage");
    {
        lgst_data_storage_file storage(&c, &page);
        // Nothing is written in this scope, so it is the constructor that finds the index missing
        // and rebuilds it.
        EXPECT_TRUE(page.has("rebuild index"));
        // The pair goes on under its old name; rebuilding the index does not complete the data
        // file.
        EXPECT_EQ(storage.current_stem().toStdString(), "7_2_20190301120000_-");
    }
    bool ok = false;
    const QJsonObject answer = read_with_python(dir, &ok);
    ASSERT_TRUE(ok) << problems_of(answer);
    const QJsonArray entries = answer.value(QStringLiteral("pairs")).toArray().at(0).toObject().value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entries.size(), 3);
    // The data is cut at every 14,000 bytes after the header: 56, 14,056 and 28,056, with the last
    // 50 records, 700 bytes, in the third chunk.
    const int offsets[] = {56, 14056, 28056};
    const int sizes[] = {14000, 14000, 700};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries.at(i).toObject().value(QStringLiteral("data_offset")).toInt(), offsets[i]);
        EXPECT_EQ(entries.at(i).toObject().value(QStringLiteral("data_size")).toInt(), sizes[i]);
    }
    EXPECT_EQ(python_records(answer), records);
}

TEST_F(FilesTest, ADataFileIsCompletedWhenItReaches10MiBAndTheNextBlockOpensANewPair)
{
    const channel_config c = config();
    const std::int64_t t0 = ticks(2019, 3, 1, 12, 0, 0);
    // 748 full blocks: 56 + 10,472,000 bytes; the 749th crosses 10,485,760.
    std::vector<record> records = run_of(t0, 749 * 1000 + 10);
    const std::string bytes = bytes_of(records);
    {
        lgst_data_storage_file storage(&c, nullptr);
        std::unique_ptr<lgst_data_block> previous;
        bool completed_seen = false;
        // `i` counts the blocks from 0: 749 full ones, then a last one with the remaining 10
        // records, 140 bytes.
        for (std::size_t off = 0, i = 0; off < bytes.size(); off += 14000, ++i) {
            auto block = std::make_unique<lgst_data_block>(previous ? previous->last_record() : nullptr);
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(14000, bytes.size() - off));
            block->append(bytes.data() + off, n);
            const auto w = storage.write(block.get());
            ASSERT_EQ(w.bytes, n);
            // Up to here the file ends at 56 + 748 * 14,000 = 10,472,056 bytes at most, which is
            // below the limit.
            if (i < 748) {
                ASSERT_FALSE(w.completed) << "block " << i;
            }
            if (i == 748) {
                EXPECT_TRUE(w.completed);
                completed_seen = true;
                // Completing a file does not open the next pair at once; the write of the
                // following block does.
                EXPECT_TRUE(storage.need_new_file());
            }
            previous = std::move(block);
        }
        // Shows that the loop did reach the block that crosses the limit, so the checks inside the
        // condition were run.
        EXPECT_TRUE(completed_seen);
        // The next pair is named after its first block's begin: the seed, the last record before.
        EXPECT_EQ(storage.current_stem().toStdString(),
                  ("7_2_" + norvane::lgst::file_time_text(records[748999].time).toStdString() + "_-"));
    }
    const QString dir = channel_dir(kGid);
    // The "-" in the name has given way to the time of the last record in the file, number
    // 748,999. The next file's name starts with that same time.
    const QString completed = dir + QStringLiteral("/7_2_20190301120000_") + norvane::lgst::file_time_text(records[748999].time)
                              + QStringLiteral(".nrvdat");
    EXPECT_TRUE(QFileInfo::exists(completed));
    EXPECT_GE(QFileInfo(completed).size(), 10485760);
    // Without its last block the file would be below the limit: it is completed by the first write
    // that reaches it, and a block is not split between two files.
    EXPECT_LT(QFileInfo(completed).size() - 14000, 10485760);
    bool ok = false;
    EXPECT_TRUE(stored_records(dir, &ok) == records);
    // A read across the completed file and the next one goes on into the next pair.
    norvane::lgst::storage::lgst_channel_storage storage(&c, nullptr);
    collector got;
    // The interval starts in the last block of the completed file and ends in the first block of
    // the next one, so the walk has to cross from pair to pair.
    storage.walk(&got, records[748500].time, records[749005].time);
    ASSERT_FALSE(got.records.empty());
    // A walk may hand over more than was asked for, as blocks come with records outside the
    // interval, so just the two ends are required to be covered.
    EXPECT_LE(got.records.front().time, records[748500].time);
    EXPECT_GE(got.records.back().time, records[749005].time);
    // One second between neighbours means no gap and no repeat at the border. In particular record
    // 748,999, the seed of the next block, is delivered once.
    for (std::size_t i = 1; i < got.records.size(); ++i)
        ASSERT_EQ(got.records[i].time, got.records[i - 1].time + kSecond) << i;
}

TEST_F(FilesTest, TheFileBeingWrittenIsContinuedAfterARestart)
{
    const channel_config c = config("A");
    const std::int64_t t0 = ticks(2022, 7, 1);
    const std::vector<record> all = run_of(t0, 1500);
    const std::vector<record> before(all.begin(), all.begin() + 700);
    const std::vector<record> after(all.begin() + 700, all.end());
    {
        norvane::lgst::storage::lgst_channel_storage s(&c, nullptr);
        // Without a write operation nothing stages; write the cache directly as the operation would.
        const std::string b = bytes_of(before);
        // This puts the records into the cache; they reach the files with flush().
        s.place_in_cache(b.data(), static_cast<std::uint32_t>(b.size()));
        ASSERT_TRUE(s.flush());
    }
    {
        norvane::lgst::storage::lgst_channel_storage s(&c, nullptr);
        // The new storage has been given no records yet, so its last record can only come from the
        // files of the one before.
        ASSERT_NE(s.last_record(), nullptr);
        EXPECT_EQ(records_of(s.last_record(), 14).at(0), before.back());
        const std::string b = bytes_of(after);
        s.place_in_cache(b.data(), static_cast<std::uint32_t>(b.size()));
        ASSERT_TRUE(s.flush());
        // The stem still carries t0: the 800 new records went into the old pair. A pair started
        // after the restart would be named after a later time.
        EXPECT_EQ(s.file().current_stem().toStdString(), "7_2_" + norvane::lgst::file_time_text(t0).toStdString() + "_-");
    }
    const QStringList data = QDir(channel_dir(kGid)).entryList(QStringList{QStringLiteral("*.nrvdat")}, QDir::Files);
    EXPECT_EQ(data.size(), 1) << data.join(QLatin1Char(' ')).toStdString();
    bool ok = false;
    EXPECT_EQ(stored_records(channel_dir(kGid), &ok), all);
}

// The index keeps only the links of its last entry in memory and reads the entry back from the
// file: a block with state changes, its files closed and the storage opened again, goes on with
// its entry (state changes included) as if it had never stopped.
TEST_F(FilesTest, ABlockWithStateChangesIsContinuedFromItsFilesAfterTheyWereClosed)
{
    const channel_config c = config("A");
    const std::int64_t t0 = ticks(2022, 7, 1);
    // The state changes after every seventh record and runs through 1, 2, 3: records 0 to 6 have
    // 1, 7 to 13 have 2, 14 to 20 have 3, and record 21 has 1 again.
    const std::vector<record> all = run_of(t0, 1500, 0, [](int i) { return static_cast<std::uint8_t>(1 + (i / 7) % 3); });
    // The cut at 300 falls inside a run of equal states. The cut at 700 falls on a change, from
    // state 1 at record 699 to state 2 at record 700, so the change across the restart must be
    // noticed too.
    const std::vector<record> parts[] = {{all.begin(), all.begin() + 300}, {all.begin() + 300, all.begin() + 700},
                                         {all.begin() + 700, all.end()}};
    {
        norvane::lgst::storage::lgst_channel_storage s(&c, nullptr);
        const std::string b = bytes_of(parts[0]);
        s.place_in_cache(b.data(), static_cast<std::uint32_t>(b.size()));
        ASSERT_TRUE(s.flush());
        // With its files closed, the same storage has to open them again for the next flush and
        // take the block's entry from the index before it can extend it.
        s.file().close_files();
        const std::string more = bytes_of(parts[1]);
        s.place_in_cache(more.data(), static_cast<std::uint32_t>(more.size()));
        ASSERT_TRUE(s.flush());
        s.file().close_files();
    }
    {
        norvane::lgst::storage::lgst_channel_storage s(&c, nullptr);
        ASSERT_NE(s.last_record(), nullptr);
        EXPECT_EQ(records_of(s.last_record(), 14).at(0), parts[1].back());
        const std::string b = bytes_of(parts[2]);
        s.place_in_cache(b.data(), static_cast<std::uint32_t>(b.size()));
        ASSERT_TRUE(s.flush());
    }
    bool ok = false;
    EXPECT_EQ(stored_records(channel_dir(kGid), &ok), all);
}

// ---- Hostile files

enum class damage { data_magic, data_version, index_loop, index_outside, index_oversized, index_magic, torn_tail, unindexed_tail };

// One kind of damage and what must survive it. Damage to the index costs no records, since the
// index can be rebuilt from the data; a data file with a bad header is given up together with its
// records.
struct hostile_case {
    const char* name;
    damage what;
    bool data_kept; // the records stay readable
};

class HostileFilesTest : public FilesTest, public ::testing::WithParamInterface<hostile_case> {};

void patch(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    // ReadWrite keeps the contents, where WriteOnly would empty the file. The bytes replace those
    // at `offset` and the rest of the file stays as it was. A failed open ends just this helper,
    // not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    f.write(bytes);
}

// The four bytes are in the order of the machine the test runs on.
QByteArray u32(std::uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }

TEST_P(HostileFilesTest, IsRebuiltOrSetAsideAndWritingGoesOn)
{
    const hostile_case& hc = GetParam();
    const channel_config c = config();
    const std::int64_t t0 = ticks(2023, 1, 1);
    // 2500 records make blocks of 1000, 1000 and 500, so the index has three entries without state
    // changes, at 56, 123 and 190.
    const std::vector<record> first = run_of(t0, 2500);
    {
        lgst_data_storage_file storage(&c, nullptr);
        write_blocks(storage, first);
    }
    const QString dir = channel_dir(kGid);
    const QString stem = dir + QLatin1Char('/') + QStringLiteral("7_2_%1_-").arg(norvane::lgst::file_time_text(t0));
    const QString data = stem + QStringLiteral(".nrvdat");
    const QString index = stem + QStringLiteral(".nrvdix");
    std::vector<record> expected = first;
    // The storage above is closed by now, so the damage is met by the next one when it opens the
    // pair.
    switch (hc.what) {
    case damage::data_magic: patch(data, 0, "GARBAGE"); break;
    case damage::data_version: patch(data, 16, u32(2)); break;
    case damage::index_loop: patch(index, 56 + 67 + 8, u32(56)); break;      // second entry's next back to the first
    // The data file is just 56 + 35,000 bytes long, so this offset lies far behind its end.
    case damage::index_outside: patch(index, 56 + 42, u32(90000000)); break; // first entry's data offset
    // 20,000 is more than a full block of 14,000 bytes, yet from offset 56 it still ends inside
    // the file; a check against the file's length alone would let it pass.
    case damage::index_oversized: patch(index, 56 + 46, u32(20000)); break;  // first entry's data size
    case damage::index_magic: patch(index, 0, "NOTANIDX"); break;
    case damage::torn_tail: {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Five bytes are less than one record of 14. They hold nothing that could be kept, so
        // `expected` stays as it is.
        f.write("\x01\x02\x03\x04\x05", 5);
        break;
    }
    case damage::unindexed_tail: {
        // Records that reached the data file before a kill kept them out of the index.
        const std::vector<record> tail = run_of(t0, 20, 2500);
        const std::string b = bytes_of(tail);
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(b.data(), static_cast<qint64>(b.size()));
        // These records are whole, so they have to turn up in the rebuilt index even though it
        // never listed them.
        expected.insert(expected.end(), tail.begin(), tail.end());
        break;
    }
    }
    recording_page page("storage");
    // The new run starts at second 3000, after the first run and the unindexed tail, which ends at
    // second 2519, so it overlaps neither.
    const std::vector<record> second = run_of(t0, 10, 3000);
    {
        lgst_data_storage_file storage(&c, &page);
        auto block = std::make_unique<lgst_data_block>();
        const std::string b = bytes_of(second);
        block->append(b.data(), static_cast<std::uint32_t>(b.size()));
        // Whatever was damaged, the storage must take new records at once.
        ASSERT_GT(storage.write(block.get()).bytes, 0);
    }
    bool ok = false;
    const QJsonObject answer = read_with_python(dir, &ok);
    EXPECT_TRUE(ok) << problems_of(answer);
    // If the data file was given up, the new records are all that the reader may find.
    std::vector<record> want = hc.data_kept ? expected : std::vector<record>{};
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(python_records(answer), want);
    if (!hc.data_kept) {
        // The damaged data file was set aside under a name no pattern of the storage matches.
        EXPECT_FALSE(QFileInfo::exists(data));
        // The name given to the old file has one more part after the "-". Counting every data file
        // then gives two: the one set aside and the new one, named after the time of the new
        // records.
        EXPECT_EQ(QDir(dir).entryList(QStringList{QStringLiteral("7_2_*_-_*.nrvdat")}, QDir::Files).size(), 1);
        EXPECT_EQ(QDir(dir).entryList(QStringList{QStringLiteral("*.nrvdat")}, QDir::Files).size(), 2);
    }
}

// The last argument makes the name of each case part of the test's name, so the names must be
// unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, HostileFilesTest,
                         ::testing::Values(hostile_case{"data_magic", damage::data_magic, false},
                                           hostile_case{"data_version", damage::data_version, false},
                                           hostile_case{"index_loop", damage::index_loop, true},
                                           hostile_case{"index_outside", damage::index_outside, true},
                                           hostile_case{"index_oversized", damage::index_oversized, true},
                                           hostile_case{"index_magic", damage::index_magic, true},
                                           hostile_case{"torn_tail", damage::torn_tail, true},
                                           hostile_case{"unindexed_tail", damage::unindexed_tail, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Writes that fail (a file size limit makes them short) are neither marked written nor indexed,
// and the next refresh writes the same bytes at the same place.
TEST_F(FilesTest, AFailedOrShortWriteIsRetriedAtTheSamePlace)
{
    const channel_config c = config("R");
    const std::int64_t t0 = ticks(2023, 3, 3);
    const std::vector<record> all = run_of(t0, 40);
    recording_page page("storage");
    {
        norvane::lgst::storage::lgst_channel_storage s(&c, &page);
        const std::string first = bytes_of(std::vector<record>(all.begin(), all.begin() + 10));
        s.place_in_cache(first.data(), static_cast<std::uint32_t>(first.size()));
        // Ten records are in the file now, which makes it 56 + 140 = 196 bytes long.
        ASSERT_TRUE(s.flush());
        const std::string rest = bytes_of(std::vector<record>(all.begin() + 10, all.end()));
        s.place_in_cache(rest.data(), static_cast<std::uint32_t>(rest.size()));
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond
        // the limit comes back short or with an error, which is what the storage has to handle
        // here.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // The limit is 216 bytes and the file has 196, so 20 of the 420 new bytes fit and the
        // write stops in the middle of a record.
        small.rlim_cur = 56 + 10 * 14 + 20; // room for part of one record more
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_FALSE(s.flush());
        // The records whose write failed still count as waiting, so the next flush takes them up
        // again.
        EXPECT_TRUE(s.has_pending());
        // The limit holds for the whole process, so it is lifted before anything else is written,
        // and before the old signal action returns, which could end the process on a long write.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_TRUE(page.has("data don't written"));
        // The bytes of the short write are overwritten from the same position. If the retry had
        // appended instead, the reader would find a broken record or some records twice.
        EXPECT_TRUE(s.flush());
    }
    bool ok = false;
    const QJsonObject answer = read_with_python(channel_dir(c.gid), &ok);
    EXPECT_TRUE(ok) << problems_of(answer);
    EXPECT_EQ(python_records(answer), all);
    // "R" is STOCK: code 6 in both headers.
    const QJsonObject pair = answer.value(QStringLiteral("pairs")).toArray().at(0).toObject();
    EXPECT_EQ(pair.value(QStringLiteral("data_header")).toObject().value(QStringLiteral("data_type")).toInt(), 6);
    EXPECT_EQ(pair.value(QStringLiteral("index_header")).toObject().value(QStringLiteral("data_type")).toInt(), 6);
}

// A written block keeps only its last record and what is not written yet; a walk reads the rest
// back from the file, whether the file walk meets the block (whole interval) or not (an interval
// after its written part, while the write of its new records fails), and a replaced last
// record is rewritten in place.
TEST_F(FilesTest, AWalkReadsTheRecordsABlockReleasedBackFromItsFile)
{
    const channel_config c = config("R");
    const std::int64_t t0 = ticks(2023, 3, 3);
    std::vector<record> all = run_of(t0, 40);
    recording_page page("storage");
    {
        norvane::lgst::storage::lgst_channel_storage s(&c, &page);
        // Every walk is also checked for its end, which must be reported exactly once.
        auto walk = [&](std::int64_t from, std::int64_t to) {
            collector got;
            s.walk(&got, from, to);
            EXPECT_EQ(got.ends, 1);
            return got.records;
        };
        const std::string first = bytes_of(std::vector<record>(all.begin(), all.begin() + 10));
        s.place_in_cache(first.data(), static_cast<std::uint32_t>(first.size()));
        ASSERT_TRUE(s.flush());
        ASSERT_EQ(s.cache().block_count(), 1u);
        lgst_data_block* block = s.cache().blocks().front();
        // held_from() is the offset in the block of the first byte still in memory. Nine of the
        // ten records, 126 bytes, were released by the flush, and the last one stays as 14 bytes.
        EXPECT_EQ(block->held_from(), 9u * 14u);
        EXPECT_EQ(s.cache().memory_bytes(), 14u);
        // One record comes from memory here and nine from the file, and the caller sees no
        // difference.
        EXPECT_EQ(walk(t0, t0 + 100 * kSecond), std::vector<record>(all.begin(), all.begin() + 10));

        const std::string rest = bytes_of(std::vector<record>(all.begin() + 10, all.end()));
        s.place_in_cache(rest.data(), static_cast<std::uint32_t>(rest.size()));
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // As in the test above, 20 of the 420 new bytes fit.
        small.rlim_cur = 56 + 10 * 14 + 20;
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_FALSE(s.flush());
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        // A failed flush releases nothing, so the block still holds everything from its tenth
        // record on.
        EXPECT_EQ(block->held_from(), 9u * 14u);
        // Records 0 to 8 can only come from the file, and those from 10 on only from memory, as
        // their write failed.
        EXPECT_EQ(walk(t0, t0 + 100 * kSecond), all);
        // The interval begins at second 20, behind the written records 0 to 9, so the file walk
        // finds no block for it. All 40 records are expected nevertheless, since they belong to
        // one block and a block is handed over whole.
        EXPECT_EQ(walk(t0 + 20 * kSecond, t0 + 100 * kSecond), all);

        ASSERT_TRUE(s.flush());
        EXPECT_EQ(s.cache().memory_bytes(), 14u);
        EXPECT_EQ(walk(t0, t0 + 100 * kSecond), all);
        // The last record takes a new value: written over its old place in the file.
        all.back() = analog(all.back().time, 99, all.back().state);
        const std::string last = bytes_of({all.back()});
        // The time stays and the value becomes 99. That record was written already, so the next
        // flush has to go back to its place instead of adding a record.
        s.set_last_record(last.data());
        ASSERT_TRUE(s.flush());
        // Still 40 records, the last one with its new value; an added record would make 41.
        EXPECT_EQ(walk(t0, t0 + 100 * kSecond), all);
        EXPECT_FALSE(page.has("released records"));
    }
    bool ok = false;
    const QJsonObject answer = read_with_python(channel_dir(c.gid), &ok);
    EXPECT_TRUE(ok) << problems_of(answer);
    EXPECT_EQ(python_records(answer), all);
}

// A pair whose files cannot be made gets no write; the block waits for the next refresh.
TEST_F(FilesTest, APairThatDidNotOpenGetsNoWrite)
{
    const channel_config c = config();
    const std::int64_t t0 = ticks(2023, 4, 4);
    recording_page page("storage");
    {
        norvane::lgst::storage::lgst_channel_storage s(&c, &page);
        // Something that is not a directory stands where the channel's directory was.
        const QString dir = channel_dir(kGid);
        // The storage exists before its folder is removed, so the trouble is met by the flush and
        // not by the constructor.
        ASSERT_TRUE(QDir(dir).removeRecursively());
        {
            QFile blocker(dir);
            // A plain file with the folder's name stops the folder from being made even for root,
            // whom missing permissions would not stop.
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        const std::string b = bytes_of(run_of(t0, 5));
        s.place_in_cache(b.data(), static_cast<std::uint32_t>(b.size()));
        EXPECT_FALSE(s.flush());
        EXPECT_TRUE(page.has("don't create"));
        ASSERT_TRUE(QFile::remove(dir));
        // With the obstacle gone the same storage makes its folder and files and writes the five
        // records that were kept waiting.
        EXPECT_TRUE(s.flush());
    }
    bool ok = false;
    EXPECT_EQ(stored_records(channel_dir(kGid), &ok), run_of(t0, 5));
}

// ---- Descriptors

int open_descriptors()
{
    int n = 0;
    // Listing the folder opens a descriptor that is counted as well. It is part of every count, so
    // it cancels out in the differences and comparisons below.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A station's start opens the storage of every channel at once, each continuing its pair: over the
// budget they hold no descriptors between uses, so many channels never reach the process's limit.
TEST_F(FilesTest, StoragesOpenedOverTheBudgetKeepNoFilesOpenBetweenUses)
{
    // Forty channels with two files each would hold 80 descriptors if their pairs stayed open, far
    // over a budget of 10.
    constexpr int kBudget = 10;
    constexpr std::uint32_t kChannels = 40;
    // The budget is set for the whole process. The destructor puts it back to 0 also when a failed
    // ASSERT leaves the test early, so later tests do not inherit it.
    struct budget_guard {
        budget_guard() { norvane::lgst::storage::set_storage_file_budget(kBudget); }
        ~budget_guard() { norvane::lgst::storage::set_storage_file_budget(0); }
    } budget;
    const std::int64_t t0 = ticks(2024, 3, 3);
    std::vector<channel_config> configs;
    QStringList dirs;
    // The storages below keep pointers into this vector, so it is filled completely first; adding
    // an element later could move the others.
    for (std::uint32_t i = 1; i <= kChannels; ++i) {
        configs.push_back(config("A", (i << 16) | 3u));
        dirs << channel_dir(configs.back().gid);
    }
    const int before = open_descriptors();
    // Every round opens all the storages (the first one makes their pairs), writes a run to each
    // through its cache, and closes them all again.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<norvane::lgst::storage::lgst_channel_storage>> storages;
        for (const channel_config& c : configs)
            storages.push_back(std::make_unique<norvane::lgst::storage::lgst_channel_storage>(&c, nullptr));
        // The two descriptors on top of the budget leave room for one pair, a data file and its
        // index.
        EXPECT_LE(open_descriptors() - before, kBudget + 2) << "round " << round << ", opened";
        for (auto& s : storages) {
            // Round 0 writes records 0 to 9, round 1 records 10 to 19 and round 2 records 20 to
            // 29, so a round goes on where the pair ended.
            const std::string b = bytes_of(run_of(t0, 10, round * 10));
            s->place_in_cache(b.data(), static_cast<std::uint32_t>(b.size()));
            ASSERT_TRUE(s->flush());
        }
        EXPECT_LE(open_descriptors() - before, kBudget + 2) << "round " << round << ", written";
        storages.clear();
        // Once the storages are gone the count must be exactly the one from the start, or closing
        // has left a file open.
        EXPECT_EQ(open_descriptors(), before) << "round " << round << ", closed";
    }
    bool ok = false;
    const std::vector<QJsonObject> answers = read_many_with_python(dirs, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kChannels));
    for (const QJsonObject& answer : answers)
        EXPECT_EQ(python_records(answer), run_of(t0, 10 * kRounds)) << problems_of(answer);
}

// A file keeps its path in parts (folder, stem, extension) and makes it again whole: the standard
// extensions are split off, any other name is kept whole, and a folder equal to the one given is
// shared with it rather than copied.
TEST_F(FilesTest, ALocationSplitsAPathIntoPartsAndMakesItAgain)
{
    using norvane::lgst::storage::files::file_location;
    const QString folder = QStringLiteral("/data/project/lgst/7.2/");
    // The extension is split off just at the end of a name, so "7_2_x.nrvdat.bak" stays whole.
    // ".nrvdat" alone stays whole too, as nothing would be left for the stem. The folder keeps its
    // final slash, and a path without a slash has an empty folder.
    struct {
        const char* path;
        const char* dir;
        const char* stem;
        const char* extension;
    } const cases[] = {
        {"/data/project/lgst/7.2/7_2_20190301120000_-.nrvdat", "/data/project/lgst/7.2/", "7_2_20190301120000_-", ".nrvdat"},
        {"/data/project/lgst/7.2/7_2_20190301120000_-.nrvdix", "/data/project/lgst/7.2/", "7_2_20190301120000_-", ".nrvdix"},
        {"/elsewhere/7_2_x.nrvdat.bak", "/elsewhere/", "7_2_x.nrvdat.bak", ""},
        {"/elsewhere/.nrvdat", "/elsewhere/", ".nrvdat", ""},
        {"relative.nrvdix", "", "relative", ".nrvdix"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        const file_location where = file_location::of(path, folder);
        EXPECT_EQ(where.dir.toStdString(), c.dir) << c.path;
        EXPECT_EQ(where.stem.toStdString(), c.stem) << c.path;
        EXPECT_TRUE(where.sub.isEmpty()) << c.path;
        EXPECT_STREQ(where.extension, c.extension) << c.path;
        // Putting the parts together must give the very path that was split, for the odd names as
        // well.
        EXPECT_EQ(where.path(), path);
        // isSharedWith() asks whether both strings use the same memory, which equal text alone
        // does not give. So the two paths in `folder` must share it, and the others, with another
        // folder or none, must not.
        EXPECT_EQ(where.dir.isSharedWith(folder), where.dir == folder && !folder.isEmpty()) << c.path;
    }
}

} // namespace
