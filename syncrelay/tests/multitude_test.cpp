// The multitude table and its sections: finding and creating under the locks, compacting,
// clearing records, block file names, and the integer lists of the subscriptions.
#include "syncrelay/relaystore.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using namespace syncrelay;

namespace {

// Gives the same path on each call under one test root. mkpath also succeeds when the folder
// exists and leaves its files there, so a test that looks for files must account for what earlier
// tests wrote.
QString freshFolder()
{
    const QString dir = QString::fromStdString(testenv::root()) + QStringLiteral("/Multitude");
    QDir().mkpath(dir);
    return dir;
}

// True when another thread can take the lock now.
template <typename Lock>
bool freeForOthers(Lock& lock)
{
    bool free = false;
    // The try runs on a thread of its own because a thread that already owns a standard mutex may
    // not try it again, and a recursive lock would let its owner in. The join comes before `free`
    // is read, so the two threads don't race on it.
    std::thread([&] {
        free = lock.try_lock();
        // The thread that took the lock must also give it back, so a successful probe leaves the
        // lock as it found it.
        if (free)
            lock.unlock();
    }).join();
    return free;
}

} // namespace

TEST(MultitudeTable, FindWithoutCreateOfAnAbsentNameGivesNoneAndHoldsNoLock)
{
    RelayStore store(freshFolder(), nullptr);
    bool isNew = false;
    EXPECT_EQ(store.findMultitude(QStringLiteral("tanks"), false, &isNew), nullptr);
    // The flag starts as false, so the call itself must set it: it reports that the name was not
    // in the table, even though nothing was created.
    EXPECT_TRUE(isNew);
    EXPECT_TRUE(freeForOthers(store.tableLock()));
}

TEST(MultitudeTable, CreateGivesANewEmptyLockedMultitude)
{
    RelayStore store(freshFolder(), nullptr);
    bool isNew = false;
    Multitude* m = store.findMultitude(QStringLiteral("tanks"), true, &isNew);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(m->name, QStringLiteral("tanks"));
    EXPECT_TRUE(m->sections.empty());
    EXPECT_FALSE(m->changed || m->cleared || m->answerChanged);
    EXPECT_EQ(m->masterIndex, 0);
    EXPECT_FALSE(freeForOthers(m->lock)) << "the multitude comes back locked";
    EXPECT_TRUE(freeForOthers(store.tableLock())) << "the table lock is left before returning";
    // The caller owns the lock of a multitude it gets back. Without this unlock the next find of
    // "tanks", which locks the same multitude, could not go on.
    m->lock.unlock();

    Multitude* again = store.findMultitude(QStringLiteral("tanks"), true, &isNew);
    EXPECT_EQ(again, m);
    EXPECT_FALSE(isNew);
    again->lock.unlock();
    // A null result leaves nothing to unlock, and the flag argument may be left out.
    EXPECT_EQ(store.findMultitude(QStringLiteral("Tanks"), false), nullptr) << "names compare with case";
}

TEST(MultitudeTable, FindSectionCreatesOnceAndClearsCleared)
{
    Multitude m;
    m.cleared = true;
    // A lookup that may not create has no effect on the flags, so `cleared` survives a miss.
    EXPECT_EQ(m.findSection(QStringLiteral("s1"), false, true), nullptr);
    EXPECT_TRUE(m.cleared);
    // The second argument allows creation, the third lets a creation mark the multitude as
    // changed. A new section also ends the cleared state, as the multitude is no longer empty.
    MultitudeSection* s = m.findSection(QStringLiteral("s1"), true, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->owner, &m);
    EXPECT_TRUE(m.changed);
    EXPECT_FALSE(m.cleared);
    m.changed = false;
    m.cleared = true;
    EXPECT_EQ(m.findSection(QStringLiteral("s1"), true, true), s);
    EXPECT_FALSE(m.changed) << "an existing section changes no flag";
    EXPECT_TRUE(m.cleared);
    // With false as the last argument a section is created just the same, but `changed` stays as
    // it was.
    m.findSection(QStringLiteral("s2"), true, false);
    EXPECT_FALSE(m.changed);
}

TEST(MultitudeTable, CompactionKeepsTheLastUsedSlotAndDropsEmptySections)
{
    Multitude m;
    MultitudeSection* s = m.findSection(QStringLiteral("s1"), true, false);
    // A slot's index is the record id. With ids 1 and 4 in use out of 8 slots, compaction cuts the
    // tail after 4 and leaves 5 slots; the empty ones at 0, 2 and 3 stay, since moving records
    // would change their ids.
    s->items.resize(8);
    s->items[1] = std::make_unique<MultitudeItem>();
    s->items[4] = std::make_unique<MultitudeItem>();
    EXPECT_FALSE(m.compactSection(QStringLiteral("s1")));
    EXPECT_EQ(s->items.size(), 5u);

    // A per-id subscription beyond the last item keeps its slot.
    ensureListSlot(s->idStreamSubscribers, 6);
    (*s->idStreamSubscribers)[6] = std::make_unique<std::vector<std::int32_t>>(1, 3);
    // The subscription to id 6 would call for 7 slots, yet `items` stays at 5: compaction cuts
    // slots and adds none. The result is false as long as the section remains.
    EXPECT_FALSE(m.compactSection(QStringLiteral("s1")));
    EXPECT_EQ(s->items.size(), 5u) << "slots never grow by compaction";

    s->items.clear();
    s->idStreamSubscribers.reset();
    s->dataSubscribers = std::make_unique<std::vector<std::int32_t>>(1, 0);
    // Reset so that the check below sees what the next compaction does, not what the earlier calls
    // left.
    m.changed = false;
    EXPECT_FALSE(m.compactSection(QStringLiteral("s1")));
    EXPECT_TRUE(s->kept) << "a subscribed section stays empty";
    EXPECT_FALSE(m.changed);

    s->dataSubscribers.reset();
    // With neither records nor subscribers the section is taken out of the multitude, which the
    // true result reports. `s` must not be used from here on.
    EXPECT_TRUE(m.compactSection(QStringLiteral("s1")));
    EXPECT_TRUE(m.sections.empty());
    EXPECT_TRUE(m.changed);
}

TEST(MultitudeTable, ClearingARecordOfTheLocalCopyKeepsItsSlot)
{
    RelayStore store(freshFolder(), nullptr);
    Multitude m;
    m.name = QStringLiteral("tanks");
    MultitudeSection* s = m.findSection(QStringLiteral("s1"), true, false);
    s->items.resize(3);
    s->items[0] = std::make_unique<MultitudeItem>();
    s->items[0]->data = "abc";
    s->items[2] = std::make_unique<MultitudeItem>();
    s->items[2]->localOffset = 40;
    s->items[2]->localSize = 5;

    // Record 0 lives in memory alone, so clearing it frees the slot. Record 2 has a place in the
    // local copy (offset 40, size 5), so its item stays behind without a record, marked
    // `slotKept`, and that item holds the section at 3 slots when it is compacted.
    store.clearItem(*s, 0, true);
    EXPECT_EQ(s->items[0], nullptr);
    store.clearItem(*s, 2, true);
    ASSERT_NE(s->items[2], nullptr);
    EXPECT_TRUE(s->items[2]->slotKept);
    EXPECT_FALSE(s->items[2]->hasRecord());
    EXPECT_FALSE(m.compactSection(QStringLiteral("s1")));
    EXPECT_EQ(s->items.size(), 3u);
}

TEST(MultitudeTable, ClearingABlockRecordRemovesItsFile)
{
    const QString folder = freshFolder();
    RelayStore store(folder, nullptr);
    Multitude m;
    m.name = QStringLiteral("tanks");
    MultitudeSection* s = m.findSection(QStringLiteral("s1"), true, false);
    s->items.resize(1);
    s->items[0] = std::make_unique<MultitudeItem>();
    s->items[0]->data = "blk1";
    // For a marked item `data` is not the record but the last part of the name of the file that
    // holds it.
    s->items[0]->blockMarker = true;
    // The name is built as multitude, section and id joined by single underscores, then two
    // underscores and the name part. The last argument asks for the temporary name, which puts
    // "temp__" in front.
    const QString path = store.blockFilePath(*s, 0, "blk1", false);
    EXPECT_EQ(path, folder + QStringLiteral("/tanks_s1_0__blk1"));
    EXPECT_EQ(store.blockFilePath(*s, 0, "blk1", true), folder + QStringLiteral("/temp__tanks_s1_0__blk1"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // The file goes together with the marker and the data, while the item object itself stays in
    // its slot.
    store.clearItem(*s, 0, false);
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_NE(s->items[0], nullptr);
    EXPECT_FALSE(s->items[0]->blockMarker);
    EXPECT_FALSE(s->items[0]->hasData());
}

TEST(MultitudeTable, BlockFileNamesRefuseNamesThatLeaveTheFolder)
{
    RelayStore store(freshFolder(), nullptr);
    const char* const bad[] = {"../up", "a/b", "a\\b", "..", "tab\there", ""};
    // Each name is tried as multitude, as section and as name part, since all three go into the
    // file name. A refusal is an empty path, which callers must check before they open anything.
    for (const char* name : bad) {
        Multitude m;
        m.name = QString::fromUtf8(name);
        MultitudeSection* s = m.findSection(QStringLiteral("s1"), true, false);
        EXPECT_TRUE(store.blockFilePath(*s, 0, "x", false).isEmpty()) << "multitude " << name;
        Multitude ok;
        ok.name = QStringLiteral("tanks");
        MultitudeSection* bs = ok.findSection(QString::fromUtf8(name), true, false);
        EXPECT_TRUE(store.blockFilePath(*bs, 0, "x", false).isEmpty()) << "section " << name;
        MultitudeSection* good = ok.findSection(QStringLiteral("s1"), true, false);
        if (*name) {
            EXPECT_TRUE(store.blockFilePath(*good, 0, name, false).isEmpty()) << "name part " << name;
        }
    }
    EXPECT_FALSE(isSafeFileNamePart(QString(201, QLatin1Char('a'))));
    // Letters outside ASCII, spaces and a single dot are allowed; the check is not a plain ASCII
    // filter.
    EXPECT_TRUE(isSafeFileNamePart(QStringLiteral("Задвижки 1.2")));
}

TEST(MultitudeTable, TransfersAreFoundFromTheLastEntryDown)
{
    MultitudeItem item;
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<OutgoingBlockTransfer>();
        t->host = i == 1 ? "b" : "a";
        t->service = "SyncRelay";
        t->context = "c";
        item.transfers.push_back(std::move(t));
    }
    EXPECT_EQ(item.findTransfer("a", "SyncRelay", "c"), 2);
    EXPECT_EQ(item.findTransfer("b", "SyncRelay", "c"), 1);
    EXPECT_EQ(item.findTransfer("a", "SyncRelay", "C"), -1);
    // A finished transfer may leave a null entry, so the indexes of the others hold. The search
    // steps over it and finds the older "a" at 0.
    item.transfers[2].reset();
    EXPECT_EQ(item.findTransfer("a", "SyncRelay", "c"), 0);
}

TEST(MultitudeTable, IntegerListsGrowAndVanish)
{
    IdListVector lists;
    // Index 4 needs 5 entries, and the absent vector is created on the way. A smaller index later
    // doesn't shrink it.
    ensureListSlot(lists, 4);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->size(), 5u);
    ensureListSlot(lists, 2);
    EXPECT_EQ(lists->size(), 5u);

    IdList list;
    EXPECT_FALSE(removeListValue(list, 1)) << "an absent list";
    list = std::make_unique<std::vector<std::int32_t>>(std::vector<std::int32_t>{3, 5, 3});
    // One call takes out the first match: {3, 5, 3} becomes {5, 3}. The result doesn't tell
    // whether the value was found; true means that the list became empty and was freed, as with
    // the last 3 below.
    EXPECT_FALSE(removeListValue(list, 3));
    EXPECT_EQ(*list, (std::vector<std::int32_t>{5, 3}));
    EXPECT_FALSE(removeListValue(list, 9));
    EXPECT_FALSE(removeListValue(list, 5));
    EXPECT_TRUE(removeListValue(list, 3));
    EXPECT_FALSE(list);
}

TEST(MultitudeTable, AClearedEmptyMultitudeIsRemovedWithItsFilesByTheStorePass)
{
    struct Recorder : RelayTrace {
        QStringList lines;
        void trace(const QString& text, std::uint32_t) override { lines << text; }
        void log(const QString&) override {}
    } trace;
    // The recorder is declared before the store that keeps a pointer to it, so it is destroyed
    // after the store.
    const QString folder = freshFolder();
    RelayStore store(folder, &trace);
    Multitude* m = store.findMultitude(QStringLiteral("tanks"), true);
    MultitudeSection* s = m->findSection(QStringLiteral("s1"), true, true);
    s->items.resize(1);
    s->items[0] = std::make_unique<MultitudeItem>();
    s->items[0]->data = "rec";
    // The pass runs on this same thread and needs the multitude's lock, so it must be released
    // first.
    m->lock.unlock();
    store.storePass();
    const QString path = folder + QLatin1Char('/') + m->fileName;
    ASSERT_TRUE(QFileInfo::exists(path));

    m = store.findMultitude(QStringLiteral("tanks"), false);
    // The steps build up the state for removal: the record is cleared, compaction drops the
    // section that is now empty, and `cleared` is set last. The subscriber added after that is
    // then the one thing that keeps the file.
    store.clearItem(*m->sections.begin()->second, 0, true);
    m->compactSection(QStringLiteral("s1"));
    m->cleared = true;
    m->dataSubscribers = std::make_unique<std::vector<std::int32_t>>(1, 0);
    m->lock.unlock();
    store.storePass();
    EXPECT_TRUE(QFileInfo::exists(path)) << "a subscribed multitude stays";

    m = store.findMultitude(QStringLiteral("tanks"), false);
    m->dataSubscribers.reset();
    m->lock.unlock();
    // This pass deletes the file and takes the multitude out of the table, so `m` is not to be
    // used after it; `path` was built earlier for that reason.
    store.storePass();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(store.findMultitude(QStringLiteral("tanks"), false), nullptr);
    // The list compares whole lines, so a change to the wording of the trace text breaks this
    // check.
    EXPECT_TRUE(trace.lines.contains(QStringLiteral("Файл множества \"tanks\" удален")));
}
