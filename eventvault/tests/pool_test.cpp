// Pools of zipped days: zipping a day (merging, refusing, putting aside), utilisation, the
// searches, the readers' walk through the pools, and damaged or hostile pool files.
#include "eventvault/tests/vaulttesting.h"

#include "eventvault/pool.h"
#include "runtime/tests/tracerecorder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

using namespace vaulttest;
using VaultEventSpace::CContextVaultEvents;
using VaultEventSpace::CKey;

namespace {

// Times are whole ticks: a day is 86400 seconds of 10000000 ticks, and an hour is 36000000000
// ticks.
constexpr LONGLONG kDay = 864000000000LL;
constexpr LONGLONG kHour = kDay / 24;

// Each test gets a fresh folder and tells its story in offsets from m_Day. segments() writes files
// and remembers their events, zip() pools them, and the tests then compare what is left on disk
// with m_Events, whole or in part.
class VaultPoolTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        m_Folder = freshFolder("pool");
        std::filesystem::create_directories(m_Folder);
        // Twenty days before the base day leaves room for the days the tests add after it and for
        // the earlier ones they look for.
        m_Day = baseDay() - 20 * kDay;
        // Cleared last, so that a message found by a test was traced by that test's own calls and
        // not by an earlier one.
        tracerecorder::clear();
    }
    // Segment files at these keys (3 events each), remembered as expected events.
    void segments(const std::vector<LONGLONG>& keys, unsigned n = 3)
    {
        // Event i of key k has time k plus i seconds and value k % 1000 + i. writeSegment gets the
        // same starting value, so the remembered events match the file. They are kept in call
        // order, which need not be time order.
        for (LONGLONG k : keys) {
            writeSegment(m_Folder, k, n, std::uint32_t(k % 1000));
            for (unsigned i = 0; i < n; ++i)
                m_Events.emplace_back(k + LONGLONG(i) * kSecond, std::uint32_t(k % 1000 + i));
        }
    }
    // Pools the given keys of one day and returns what ZipDay returned. The keys must already have
    // files in m_Folder. The range, the work flags and the pool key are dropped; tests that need
    // them call PullOfSegment themselves.
    int zip(const std::vector<LONGLONG>& keys, std::vector<LONGLONG>* consumedOut = nullptr)
    {
        CTimeUlvoRange range;
        std::vector<LONGLONG> consumed;
        DWORD work = 0;
        LONGLONG poolKey = 0;
        const int r = PullOfSegment::ZipDay(range, m_Folder.c_str(), keys, consumed, nullptr, work, poolKey, nullptr);
        if (consumedOut)
            *consumedOut = consumed;
        return r;
    }
    // The records of zip.index, one key for each pool. The result of the read is not looked at, so
    // a test sees a failed read only through the records it compares.
    std::vector<LONGLONG> index()
    {
        std::vector<LONGLONG> records;
        PullOfSegment::ReadZipIndex(m_Folder.c_str(), records);
        return records;
    }
    // The remainder within the day is dropped, so every key of a day gives the same pool path. The
    // file is named after the start of the day, while its index record is the oldest key inside
    // it.
    std::string poolPath(LONGLONG day) const { return m_Folder + "/zip/" + hex(day - day % kDay) + ".zdt"; }
    std::string segmentPath(LONGLONG key) const { return m_Folder + "/" + hex(key) + ".dat"; }

    std::string m_Folder;
    LONGLONG m_Day = 0;
    // What the vault should still hold. Tests that lose events on purpose pass a shortened copy to
    // the checks instead of changing this list.
    std::vector<CValueEvent> m_Events;
};

TEST_F(VaultPoolTest, ZippingADayGathersItsSegmentsIntoOnePoolAndRemovesTheirFiles)
{
    const std::vector<LONGLONG> day{m_Day + kHour, m_Day + 2 * kHour, m_Day + 3 * kHour};
    segments(day);
    // A segment of the next day lies in the same folder but is not among the keys passed to zip(),
    // so it must come through untouched.
    segments({m_Day + kDay + kHour});
    std::vector<LONGLONG> consumed;
    ASSERT_EQ(zip(day, &consumed), 1);
    EXPECT_EQ(consumed.size(), 3u);
    for (LONGLONG k : day)
        EXPECT_FALSE(exists(segmentPath(k)));
    EXPECT_TRUE(exists(segmentPath(m_Day + kDay + kHour))) << "another day stays";
    EXPECT_EQ(index(), std::vector<LONGLONG>{m_Day + kHour});
    const std::string pool = readFile(poolPath(m_Day));
    // 230 bytes: 20 once for the pool, 16 for each of the three entries (48), and for each segment
    // 12 bytes besides its three events of 14 (3 * 54 = 162).
    EXPECT_EQ(pool.size(), 20u + 3 * 16 + 3 * (12 + 3 * 14));
    // m_Events also holds the three events of the segment that was not zipped, so the check covers
    // pool and loose file together.
    EXPECT_TRUE(pythonChecks(m_Folder, &m_Events));
}

TEST_F(VaultPoolTest, ADayFileWithEntriesIsMergedNeverReset)
{
    // The first zip makes a pool of two entries keyed by hour 2. The next adds a newer entry, and
    // the last an older one, which also has to move the index record back from hour 2 to hour 1.
    segments({m_Day + 2 * kHour, m_Day + 3 * kHour});
    ASSERT_EQ(zip({m_Day + 2 * kHour, m_Day + 3 * kHour}), 1);
    segments({m_Day + 4 * kHour});
    ASSERT_EQ(zip({m_Day + 4 * kHour}), 1);
    segments({m_Day + kHour}); // older than the pool's key, same day
    ASSERT_EQ(zip({m_Day + kHour}), 1);
    EXPECT_EQ(index(), std::vector<LONGLONG>{m_Day + kHour}) << "the day's record follows its oldest key";
    PullOfSegment* pool = PullOfSegment::Open(m_Folder.c_str(), m_Day);
    ASSERT_NE(pool, nullptr);
    // Two entries, then one newer and one older make four. A pool started afresh by a later zip
    // would hold only the entry of that zip.
    EXPECT_EQ(pool->Count(), 4u);
    PullOfSegment::Free(pool);
    EXPECT_TRUE(pythonChecks(m_Folder, &m_Events));
}

TEST_F(VaultPoolTest, ZippingADayAgainAfterACrashKeepsEverySegmentOnce)
{
    // The pool was written, the segment files not yet removed: zipping again finds them held.
    const std::vector<LONGLONG> day{m_Day + kHour, m_Day + 2 * kHour};
    segments(day);
    // The bytes are kept because a successful zip removes the files; writing them back below
    // recreates the state between the two steps.
    const std::string first = readFile(segmentPath(day[0]));
    const std::string second = readFile(segmentPath(day[1]));
    ASSERT_EQ(zip(day), 1);
    writeFile(segmentPath(day[0]), first);
    writeFile(segmentPath(day[1]), second);
    std::vector<LONGLONG> consumed;
    ASSERT_EQ(zip(day, &consumed), 1);
    // Keys the pool already holds are still reported as consumed, so the caller does not offer
    // them again. The event check then shows that the second zip added no duplicates.
    EXPECT_EQ(consumed.size(), 2u);
    EXPECT_TRUE(pythonChecks(m_Folder, &m_Events));
}

TEST_F(VaultPoolTest, SegmentsOfADayBehindTheNewestPoolAreMovedAsideNotDeleted)
{
    // Day 5 gets its pool first. Day 3 then lies behind the newest pool, and a pool for it would
    // break the order in which the pools grow.
    segments({m_Day + 5 * kDay});
    ASSERT_EQ(zip({m_Day + 5 * kDay}), 1);
    segments({m_Day + 3 * kDay + kHour});
    std::vector<LONGLONG> consumed;
    // Putting aside counts as success: the call returns 1 and the key is in the consumed list,
    // although no pool was made for it.
    ASSERT_EQ(zip({m_Day + 3 * kDay + kHour}, &consumed), 1);
    EXPECT_EQ(consumed, std::vector<LONGLONG>{m_Day + 3 * kDay + kHour});
    EXPECT_FALSE(exists(poolPath(m_Day + 3 * kDay))) << "no pool behind the newest";
    // Three events of 14 bytes: the file under aside has its full 42 bytes.
    EXPECT_EQ(readFile(m_Folder + "/aside/" + hex(m_Day + 3 * kDay + kHour) + ".dat").size(), 3u * 14);
    EXPECT_TRUE(tracerecorder::contains(cp1251(u8"Отклонил создание пула сегментов задним числом")));
    EXPECT_EQ(index(), std::vector<LONGLONG>{m_Day + 5 * kDay});
}

TEST_F(VaultPoolTest, SegmentFilesThatCannotBeReadAreMovedAsideAndTheRestPooled)
{
    const LONGLONG good = m_Day + kHour, bad = m_Day + 2 * kHour;
    segments({good});
    // Twenty bytes are no whole number of 14-byte events, so the file cannot be a segment. It is
    // written directly and not through segments(), which keeps m_Events to the good segment alone.
    writeFile(segmentPath(bad), std::string(20, '\x01'));
    std::vector<LONGLONG> consumed;
    ASSERT_EQ(zip({good, bad}, &consumed), 1);
    // Both keys are consumed, the pooled one and the one put aside; an unreadable file must not
    // stop the rest of its day.
    EXPECT_EQ(consumed.size(), 2u);
    EXPECT_EQ(readFile(m_Folder + "/aside/" + hex(bad) + ".dat").size(), 20u);
    EXPECT_TRUE(pythonChecks(m_Folder, &m_Events));
}

TEST_F(VaultPoolTest, AZipIndexOfTwelveBytesIsNoIndex)
{
    m_Hostile = true; // damaged files on purpose
    ASSERT_EQ(python({"hostile", m_Folder, "zipindex-12", std::to_string(m_Day)}), 0);
    CTimeUlvoRange range;
    LONGLONG oldest = 0;
    DWORD work = 0;
    std::ostringstream trace;
    EXPECT_EQ(PullOfSegment::Utilise(m_Folder.c_str(), 2, nullptr, range, oldest, work, &trace), 1);
    EXPECT_EQ(work, 0u);
    EXPECT_EQ(readFile(m_Folder + "/zip/zip.index").size(), 12u) << "nothing changed";
    // Both start at 1, so the zeros expected below prove that LocatePool wrote them even though it
    // found nothing.
    LONGLONG cur = 1, next = 1;
    EXPECT_EQ(PullOfSegment::LocatePool(range, m_Folder.c_str(), m_Day, cur, next, trace), 0);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(PullOfSegment::ReadZipRange(m_Folder.c_str(), range), 0);
}

TEST_F(VaultPoolTest, UtilisationDeletesTheDaysBeforeTheCut)
{
    // Pools whose keys are the starts of days 1 to 5; the remembered range ends at day 5.
    for (int d = 1; d <= 5; ++d) {
        segments({m_Day + d * kDay});
        ASSERT_EQ(zip({m_Day + d * kDay}), 1);
    }
    // The cut lies as many days before the end of the range as the second argument of Utilise
    // says: day 5 less 2 is day 3. Days 1 and 2 go, and day 3, whose key is exactly the cut,
    // stays.
    CTimeUlvoRange range(0, m_Day + 5 * kDay);
    LONGLONG oldest = 0;
    DWORD work = 0;
    std::ostringstream trace;
    EXPECT_EQ(PullOfSegment::Utilise(m_Folder.c_str(), 2, nullptr, range, oldest, work, &trace), 1);
    EXPECT_FALSE(exists(poolPath(m_Day + kDay)));
    EXPECT_FALSE(exists(poolPath(m_Day + 2 * kDay)));
    EXPECT_TRUE(exists(poolPath(m_Day + 3 * kDay)));
    EXPECT_EQ(index().front(), m_Day + 3 * kDay);
    EXPECT_EQ(oldest, m_Day + 3 * kDay);
    // The start of the range follows the oldest entry left, so it no longer covers deleted days.
    EXPECT_EQ(range.m_Begin, m_Day + 3 * kDay);
    // The low bit of the work flags is set when utilisation changed something; with the unreadable
    // index above the flags stay 0.
    EXPECT_TRUE(work & 1);
    EXPECT_NE(trace.str().find(cp1251(u8"Удалил 2файлов.")), std::string::npos) << trace.str();
    PullOfSegment* pool = PullOfSegment::Open(m_Folder.c_str(), m_Day + 3 * kDay);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->Count(), 1u) << "the day of the cut keeps its entries";
    PullOfSegment::Free(pool);
    // Days 1 and 2 had three events each, so the first six remembered events are gone and nine
    // remain.
    std::vector<CValueEvent> kept(m_Events.begin() + 6, m_Events.end());
    EXPECT_TRUE(pythonChecks(m_Folder, &kept));
}

TEST_F(VaultPoolTest, ACutInsideAPoolKeepsTheNewestEntryNotAfterItAndEverythingNewer)
{
    segments({m_Day + kHour, m_Day + 2 * kHour, m_Day + 3 * kHour});
    ASSERT_EQ(zip({m_Day + kHour, m_Day + 2 * kHour, m_Day + 3 * kHour}), 1);
    const std::size_t before = readFile(poolPath(m_Day)).size();
    // With 0 days to keep, the cut is the end of the range itself, half past hour 2. The entry of
    // hour 2 may hold events up to the cut and stays; only the entry of hour 1 goes.
    CTimeUlvoRange range(0, m_Day + 2 * kHour + kHour / 2);
    LONGLONG oldest = 0;
    DWORD work = 0;
    std::ostringstream trace;
    EXPECT_EQ(PullOfSegment::Utilise(m_Folder.c_str(), 0, nullptr, range, oldest, work, &trace), 1);
    // The trace reads as entries before, entries erased and entries left: 3 - 1 = 2.
    EXPECT_NE(trace.str().find("erase:3-1=2"), std::string::npos) << trace.str();
    EXPECT_EQ(oldest, m_Day + 2 * kHour);
    EXPECT_EQ(index(), std::vector<LONGLONG>{m_Day + 2 * kHour});
    // The pool file itself shrinks; the entry is not merely dropped from the index.
    EXPECT_LT(readFile(poolPath(m_Day)).size(), before);
    // The entry of hour 1 held the first three remembered events.
    std::vector<CValueEvent> kept(m_Events.begin() + 3, m_Events.end());
    EXPECT_TRUE(pythonChecks(m_Folder, &kept));
}

// Search returns the index of the last key not after the time: 45 among 10 to 100 gives 3 (key
// 40), 50 gives its own index 4, and an empty list or a time before the first key gives -1.
TEST_F(VaultPoolTest, TheSearchesTraceWhatTheyDid)
{
    struct Case {
        std::vector<LONGLONG> keys;
        LONGLONG t;
        int found;
        const char* trace;
    };
    // The trace starts with the number of keys. The second number grows with the list, 0 for three
    // keys, 1 for ten and 2 for sixteen, and # follows when no key was found.
    const Case cases[] = {
        {{}, 5, -1, "[0/0#]"},
        {{10, 20, 30}, 5, -1, "[3/0#]"},
        {{10, 20, 30}, 35, 2, "[3/0]"},
        {{10, 20, 30}, 25, 1, "[3/0]"},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 45, 3, "[10/1]"},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 50, 4, "[10/1]"},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}, 125, 11, "[16/2]"},
    };
    for (const Case& c : cases) {
        std::ostringstream trace;
        EXPECT_EQ(PullOfSegment::Search(c.keys, c.t, &trace), c.found) << c.t;
        EXPECT_EQ(trace.str(), c.trace) << c.t;
    }
}

// Adds three pools with a gap at day 2 to the folder, for tests that look up a wanted key as a
// reader does and follow the search from one pool to the next.
class VaultPoolReaderTest : public VaultPoolTest {
protected:
    void SetUp() override
    {
        VaultPoolTest::SetUp();
        // Day 0: three segments; day 1: two; day 3: one.
        m_Keys = {m_Day + kHour, m_Day + 2 * kHour, m_Day + 3 * kHour, m_Day + kDay + kHour, m_Day + kDay + 2 * kHour,
                  m_Day + 3 * kDay + kHour};
        segments(m_Keys);
        // The days are zipped oldest first. In another order the older day would lie behind the
        // newest pool and be put aside instead of pooled.
        zip({m_Keys[0], m_Keys[1], m_Keys[2]});
        zip({m_Keys[3], m_Keys[4]});
        zip({m_Keys[5]});
    }
    // One search on behalf of a reader. The train is released first, so whatever it holds
    // afterwards came from this search; the caller releases it when done.
    int find(CContextVaultEvents& context, int repeat = 0, const std::string& second = {})
    {
        CTimeUlvoRange range;
        context.m_Train.Release();
        return PullOfSegment::FindInPools(range, m_Folder.c_str(), second.c_str(), &context, repeat);
    }
    std::vector<LONGLONG> m_Keys;
};

TEST_F(VaultPoolReaderTest, TheNextOfTheNewestEntryIsTheOldestOfTheNextPool)
{
    CContextVaultEvents context;
    // m_Keys[2] is the last entry of day 0. With m_Next set the reader wants what follows it,
    // which that pool cannot give, so the search goes on to day 1 and takes its oldest entry,
    // m_Keys[3].
    context.m_Want = CKey(m_Keys[2], 0);
    context.m_Next = 1;
    ASSERT_EQ(find(context), 1);
    EXPECT_EQ(context.m_Current.m_Time, m_Keys[3]);
    // The second chance flag marks a result taken from a pool other than the one the wanted time
    // pointed to.
    EXPECT_EQ(context.m_SecondChance, 1);
    EXPECT_EQ(eventsOf(context.m_Train).size(), 3u);
    EXPECT_TRUE(tracerecorder::contains(cp1251(u8"В этом файле ловить нечего")));
    EXPECT_TRUE(tracerecorder::contains(cp1251(u8"ВТОРОЙ ШАНС НЕ УПУСТИМ!")));

    // Inside a pool, next is the next newer entry.
    CContextVaultEvents inner;
    inner.m_Want = CKey(m_Keys[0], 0);
    inner.m_Next = 1;
    ASSERT_EQ(find(inner), 1);
    EXPECT_EQ(inner.m_Current.m_Time, m_Keys[1]);
    context.m_Train.Release();
    inner.m_Train.Release();
}

TEST_F(VaultPoolReaderTest, AWantedTimeBeforeEveryPoolOpensTheFirstWithTheSecondChance)
{
    CContextVaultEvents context;
    // A day before the first pool there is nothing not after the wanted time, so the search falls
    // forward to the oldest entry of all.
    context.m_Want = CKey(m_Day - kDay, 0);
    ASSERT_EQ(find(context), 1);
    EXPECT_EQ(context.m_Current.m_Time, m_Keys[0]);
    EXPECT_EQ(context.m_SecondChance, 1);
    context.m_Train.Release();
}

TEST_F(VaultPoolReaderTest, AnEntryTheReaderHasIsNotLoaded)
{
    CContextVaultEvents context;
    context.m_Want = CKey(m_Keys[4], 0);
    // The reader's end has the wanted key and 3, the number of events in that segment, so it
    // already holds all of it. The search still succeeds and sets m_Current, but leaves the train
    // empty.
    context.m_End = CKey(m_Keys[4], 3);
    ASSERT_EQ(find(context), 1);
    EXPECT_EQ(context.m_Current.m_Time, m_Keys[4]);
    EXPECT_TRUE(context.m_Train.IsEmpty());
    EXPECT_TRUE(tracerecorder::contains(cp1251(u8"Загрузка данных не требуется.")));
}

TEST_F(VaultPoolReaderTest, ARepeatTriesOnlyTheNextPools)
{
    CContextVaultEvents context;
    context.m_Want = CKey(m_Keys[1], 0);
    // The wanted entry is in day 0, yet with repeat set the search starts behind that pool and
    // gives the oldest entry of day 1.
    ASSERT_EQ(find(context, 1), 1);
    EXPECT_EQ(context.m_Current.m_Time, m_Keys[3]) << "the pool holding the wanted time is skipped";
    context.m_Train.Release();
}

TEST_F(VaultPoolReaderTest, ASecondFolderIsSearchedWhenThePrimaryHasNoPoolForTheTime)
{
    const std::string other = freshFolder("second");
    std::filesystem::create_directories(other);
    // Five days before the first pool of the primary folder. With one folder such a time would end
    // at the primary's oldest entry, as the test of a time before every pool shows.
    const LONGLONG early = m_Day - 5 * kDay + kHour;
    writeSegment(other, early, 2);
    CTimeUlvoRange range;
    std::vector<LONGLONG> consumed;
    DWORD work = 0;
    LONGLONG poolKey = 0;
    // Called directly because zip() works on m_Folder only, and this pool belongs to the other
    // folder.
    ASSERT_EQ(PullOfSegment::ZipDay(range, other.c_str(), {early}, consumed, nullptr, work, poolKey, nullptr), 1);
    CContextVaultEvents context;
    // One tick after the key, so the entry has to be found as the newest not after the wanted time
    // and not by an equal key.
    context.m_Want = CKey(early + 1, 0);
    ASSERT_EQ(find(context, 0, other), 1);
    EXPECT_EQ(context.m_Current.m_Time, early);
    EXPECT_EQ(eventsOf(context.m_Train).size(), 2u);
    context.m_Train.Release();
}

TEST_F(VaultPoolReaderTest, AnExactKeyIsLoadedFromItsDay)
{
    CVectorEvent* v = PullOfSegment::LoadExact(m_Folder.c_str(), m_Keys[4]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Count(), 3u);
    EXPECT_EQ(v->Start(), m_Keys[4]);
    CVectorEvent::Release(&v, "test");
    // One tick off gives null: unlike the readers' search, LoadExact never settles for a
    // neighbouring entry.
    EXPECT_EQ(PullOfSegment::LoadExact(m_Folder.c_str(), m_Keys[4] + 1), nullptr);
}

TEST_F(VaultPoolTest, HostilePoolFilesAreRefusedThenPutAsideWhenTheirDayIsZipped)
{
    const LONGLONG key = m_Day + kHour;
    for (const char* kind : {"pool-capacity", "pool-count", "pool-blob-outside", "pool-blob-header", "pool-keys",
                             "pool-count-zero"}) {
        // A new folder and an empty event list for each kind, so that the damage of one kind
        // cannot affect the result of the next.
        m_Folder = freshFolder(kind);
        std::filesystem::create_directories(m_Folder);
        m_Events.clear();
        ASSERT_EQ(python({"hostile", m_Folder, kind, std::to_string(key)}), 0) << kind;
        // A blob whose header is not its entry's is found only when it is read.
        PullOfSegment* pool = PullOfSegment::Open(m_Folder.c_str(), key);
        EXPECT_TRUE(!pool || std::string(kind) == "pool-blob-header") << kind;
        // The pool is null for the kinds refused on opening, so Free is called with null here as
        // well.
        PullOfSegment::Free(pool);
        CContextVaultEvents context;
        context.m_Want = CKey(key, 0);
        CTimeUlvoRange range;
        PullOfSegment::FindInPools(range, m_Folder.c_str(), "", &context, 0);
        EXPECT_TRUE(context.m_Train.IsEmpty()) << kind << ": nothing is loaded from it";
        EXPECT_EQ(PullOfSegment::LoadExact(m_Folder.c_str(), key), nullptr) << kind;
        // A second key of the same day sends the zip to the damaged pool file. That file is moved
        // under zip/aside and a new pool is made, so the folder then holds exactly the events
        // written here.
        segments({key + 2 * kHour});
        ASSERT_EQ(zip({key + 2 * kHour}), 1) << kind;
        EXPECT_TRUE(exists(m_Folder + "/zip/aside/" + hex(m_Day) + ".zdt")) << kind;
        EXPECT_TRUE(pythonChecks(m_Folder, &m_Events)) << kind;
    }
}

TEST_F(VaultPoolTest, AnUnorderedZipIndexIsRebuiltFromThePoolsByTheService)
{
    segments({m_Day + kHour});
    zip({m_Day + kHour});
    segments({m_Day + kDay + kHour});
    zip({m_Day + kDay + kHour});
    // Only the index is damaged; the two pool files stay whole, and their own keys are enough to
    // name them again.
    ASSERT_EQ(python({"hostile", m_Folder, "zipindex-unordered", std::to_string(m_Day + kDay + kHour)}), 0);
    segments({m_Day + 2 * kDay + kHour});
    ASSERT_EQ(zip({m_Day + 2 * kDay + kHour}), 1);
    // The zip of day 2 names its own pool and also restores the records of days 0 and 1, in
    // ascending order.
    EXPECT_EQ(index(), (std::vector<LONGLONG>{m_Day + kHour, m_Day + kDay + kHour, m_Day + 2 * kDay + kHour}));
    EXPECT_TRUE(pythonChecks(m_Folder, &m_Events));
}

// A process that ends inside file work leaves the pools' index behind the pool files: a zip
// renames its pool in place before the index names it (the day's segment files all stay until
// then), and utilisation drops days from the index before it deletes their pools. Rebuilding a
// failed vault brings the two together again.
TEST_F(VaultPoolTest, RecoveryNamesThePoolAZipLeftUnnamedAndDeletesWhatUtilisationDropped)
{
    struct Case {
        const char* what;
        std::vector<int> named;    // days the index names as the process left it
        int zipping;               // the day whose zip ended before the index (-1: none)
        std::vector<int> expected; // days named after the recovery, and the pool files left
        bool work;
    };
    // A pool newer than the last record is named, one older than the first record is deleted. With
    // {1} and three pools, day 2 is named and day 0 goes. The records {2, 0} do not ascend, so
    // they decide no deletion.
    const std::vector<Case> cases{
        {"a zip ended between its pool and the index", {0, 1}, 2, {0, 1, 2}, true},
        {"the first zip ended so (no index yet)", {}, 0, {0}, true},
        {"utilisation ended before the pools went", {2}, -1, {2}, true},
        {"both", {1}, 2, {1, 2}, true},
        {"the index names every pool", {0, 1, 2}, -1, {0, 1, 2}, false},
        {"a damaged index: every pool named again, none deleted", {2, 0}, -1, {0, 1, 2}, true},
    };
    auto has = [](const std::vector<int>& days, int d) { return std::find(days.begin(), days.end(), d) != days.end(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Folder = freshFolder("recover");
        std::filesystem::create_directories(m_Folder);
        m_Events.clear();
        // Day 0 of two segments, days 1 and 2 of one; as many pools as the state has.
        const int days = c.zipping == 0 ? 1 : 3;
        std::vector<std::vector<LONGLONG>> keys{{m_Day + kHour, m_Day + 2 * kHour}, {m_Day + kDay + kHour},
                                                {m_Day + 2 * kDay + kHour}};
        // The zip below removes the segment files, so their bytes are kept to put back the ones an
        // interrupted zip would have left.
        std::map<LONGLONG, std::string> files;
        for (int d = 0; d < days; ++d) {
            segments(keys[std::size_t(d)]);
            for (LONGLONG k : keys[std::size_t(d)])
                files[k] = readFile(segmentPath(k));
            ASSERT_EQ(zip(keys[std::size_t(d)]), 1);
        }
        // The state the process left: the index as it was, and the segment files of the day
        // whose pool the index did not name yet still in the folder.
        std::vector<LONGLONG> records;
        // A record is the oldest key of its day, hence the front of that day's keys.
        for (int d : c.named)
            records.push_back(keys[std::size_t(d)].front());
        // No named days stands for a missing index file, not for an index without records.
        if (records.empty())
            std::filesystem::remove(m_Folder + "/zip/zip.index");
        else
            ASSERT_TRUE(PullOfSegment::WriteZipIndex(m_Folder.c_str(), records));
        if (c.zipping >= 0)
            for (LONGLONG k : keys[std::size_t(c.zipping)])
                writeFile(segmentPath(k), files[k]);

        DWORD work = 0;
        EXPECT_EQ(PullOfSegment::RecoverZipIndex(m_Folder.c_str(), work), 1);
        // The work flags must stay 0 when index and pools already agree, so a recovery with
        // nothing to do reports no change.
        EXPECT_EQ(work != 0, c.work);
        std::vector<LONGLONG> expected;
        for (int d : c.expected)
            expected.push_back(keys[std::size_t(d)].front());
        EXPECT_EQ(index(), expected);
        // All three days are checked even where only one pool was made; the other two must not
        // appear.
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(exists(poolPath(m_Day + d * kDay)), has(c.expected, d)) << "pool of day " << d;
        // Every event of the days kept once among the segment files and the pools.
        std::vector<CValueEvent> events;
        // The whole-number division gives the day of an event: one at day 1, hour 1 and 2 seconds
        // gives 1.
        for (const CValueEvent& e : m_Events)
            if (has(c.expected, int((e.m_Time.m_Ticks - m_Day) / kDay)))
                events.push_back(e);
        EXPECT_TRUE(pythonChecks(m_Folder, &events));
    }
}

// The independent reader takes a pool missing from the index for what a killed zip leaves only
// when asked to (--killed), and only in exactly that state.
TEST_F(VaultPoolTest, TheReaderAcceptsOnlyThePoolAKilledZipLeftUnnamed)
{
    m_Hostile = true; // states the reader must refuse, on purpose
    struct Case {
        const char* what;
        bool killed;        // --killed given
        bool cleanIndex;    // the vault's own index is clean (.Index)
        bool segmentGone;   // one of the pooled day's segment files is gone
        bool olderUnnamed;  // the unnamed pool is older than a named one
        bool accepted;
    };
    // The first case is the accepted state. Each of the others changes one condition of it, so a
    // refusal can be traced to that condition alone.
    const std::vector<Case> cases{
        {"a zip killed before its index", true, false, false, false, true},
        {"the same without --killed", false, false, false, false, false},
        {"a clean vault index", true, true, false, false, false},
        {"a segment only in the unnamed pool", true, false, true, false, false},
        {"an unnamed pool behind a named one", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Folder = freshFolder("killed");
        std::filesystem::create_directories(m_Folder);
        m_Events.clear();
        const std::vector<LONGLONG> named{m_Day + kHour}, zipped{m_Day + kDay + kHour, m_Day + kDay + 2 * kHour};
        segments(named);
        segments(zipped);
        std::map<LONGLONG, std::string> files;
        for (LONGLONG k : named)
            files[k] = readFile(segmentPath(k));
        for (LONGLONG k : zipped)
            files[k] = readFile(segmentPath(k));
        // Both days are pooled in ascending order first; the index is then written back to name
        // just one of them.
        ASSERT_EQ(zip(named), 1);
        ASSERT_EQ(zip(zipped), 1);
        // The index as the kill left it, and the segment files of the unnamed pool's day.
        ASSERT_TRUE(PullOfSegment::WriteZipIndex(m_Folder.c_str(), {(c.olderUnnamed ? zipped : named).front()}));
        // An interrupted zip leaves all segment files of its day. Leaving one out makes the
        // unnamed pool the only holder of its events, which no interrupted zip produces.
        for (LONGLONG key : c.olderUnnamed ? named : zipped)
            if (!(c.segmentGone && key == zipped.front()))
                writeFile(segmentPath(key), files[key]);
        // An empty file beside the folder, with the folder's name and .Index added, is enough to
        // mark the vault's index as clean.
        if (c.cleanIndex)
            writeFile(m_Folder + ".Index", "");
        std::vector<std::string> extra{"--formats"};
        if (c.killed)
            extra.push_back("--killed");
        const auto result = pythonChecks(m_Folder, &m_Events, extra); // each event once
        EXPECT_EQ(bool(result), c.accepted) << result.message();
        if (!c.accepted) {
            // A refusal must come from the unnamed pool; a failure for another reason would
            // otherwise pass as the expected one.
            EXPECT_NE(std::string(result.message()).find("is not in zip.index"), std::string::npos) << result.message();
        }
    }
}

} // namespace
