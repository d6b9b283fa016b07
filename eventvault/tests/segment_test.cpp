// Segments: loading a segment file, appending vectors and trains with roll-over, merging equal
// events, writing through a temporary file, and segments that cannot be written.
#include "eventvault/tests/vaulttesting.h"

#include "eventvault/segmentevents.h"

#include <filesystem>

using namespace vaulttest;
using VaultEventSpace::CKey;

namespace {

// Runs a vault on a fresh folder with a chosen number of events per segment. Tests insert through
// the vault or work on a segment directly, then compare the .dat files, the map and the open
// segment.
class VaultSegmentTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        m_Folder = freshFolder("segment");
        m_Controller = std::make_unique<Controller>(m_Folder);
    }
    void TearDown() override
    {
        // The vault goes first, while the controller it was created with is still alive and before
        // the base class tears down.
        m_Vault.reset();
        VaultTest::TearDown();
    }
    // Replaces the vault of the test. The new one is built before the old one is destroyed, and a
    // reference from an earlier call is no longer valid afterwards.
    Orig& vault(unsigned perSegment)
    {
        m_Vault = std::make_unique<Orig>(perSegment);
        m_Vault->Create(m_Controller.get());
        return *m_Vault;
    }
    std::string segmentPath(LONGLONG key) const { return m_Folder + "/" + hex(key) + ".dat"; }

    std::string m_Folder;
    std::unique_ptr<Controller> m_Controller;
    std::unique_ptr<Orig> m_Vault;
};

TEST_F(VaultSegmentTest, OpenLoadsOnlyFilesThatAreWholeSegmentsOfTheirKey)
{
    m_Hostile = true; // damaged files on purpose
    // The limit of 100 applies to appending, not to loading: a file of 4999 events is still opened
    // below.
    Orig& v = vault(100);
    const LONGLONG key = baseDay() + kSecond;
    struct Case {
        const char* name;
        std::string bytes;
        int loaded;
    };
    std::vector<CValueEvent> three{{key, 1}, {key + 1, 2}, {key + 2, 3}};
    std::vector<CValueEvent> many(5000, CValueEvent(key, 0));
    std::vector<CValueEvent> most(4999, CValueEvent(key, 0));
    std::vector<CValueEvent> otherKey{{key + 5, 1}};
    // Records are 14 bytes long: three give 42, and two more bytes make 44, no whole number of
    // records. 4999 records is the largest file accepted, and equal times within it are allowed.
    const Case cases[] = {
        {"three events", records(three), 1},
        {"empty file", std::string(), 0},
        {"not a multiple of 14", records(three) + "xy", 0},
        {"5000 records", records(many), 0},
        {"4999 records", records(most), 1},
        {"first time is not the key", records(otherKey), 0},
    };
    for (const Case& c : cases) {
        writeFile(segmentPath(key), c.bytes);
        CSegmentEvents segment;
        EXPECT_EQ(segment.Open(&v, key), c.loaded) << c.name;
        if (c.loaded) {
            EXPECT_EQ(segment.Count(), c.bytes.size() / 14) << c.name;
            // Loaded events count as saved already, which lets a later close skip the write.
            EXPECT_EQ(segment.Saved(), segment.Count()) << c.name;
        } else {
            // A refused file must leave nothing behind in the segment, not even the part that
            // could be read.
            EXPECT_TRUE(segment.IsEmpty()) << c.name;
        }
    }
    CSegmentEvents missing;
    EXPECT_EQ(missing.Open(&v, key + 999), 0);
}

TEST_F(VaultSegmentTest, ATenEventVectorWithFourPerSegmentLeavesTwoFilesOfFourAndTwoEventsOpen)
{
    Orig& v = vault(4);
    const LONGLONG start = baseDay() + kSecond;
    CShortTrainVectorEvent train;
    // Ten events with a limit of four are cut into 4, 4 and 2. Each segment is keyed by its first
    // event, so the keys are start, start plus 4 seconds and start plus 8 seconds.
    train.insert(vectorOf(start, 10));
    EXPECT_EQ(v.Insert(train), 1);
    EXPECT_TRUE(train.IsEmpty());

    EXPECT_EQ(readFile(segmentPath(start)).size(), 4u * 14);
    EXPECT_EQ(readFile(segmentPath(start + 4 * kSecond)).size(), 4u * 14);
    // The last two events are only in memory at this point; a segment gets its file when it is
    // closed or flushed.
    EXPECT_FALSE(exists(segmentPath(start + 8 * kSecond)));
    EXPECT_EQ(v.OpenSegment().Count(), 2u);
    EXPECT_EQ(v.OpenSegment().Start(), start + 8 * kSecond);
    ASSERT_EQ(v.Map().size(), 3u);
    EXPECT_EQ(v.Map()[start], 4u);
    EXPECT_EQ(v.Map()[start + 8 * kSecond], 2u);
    const std::string unroll = cp1251(u8"Раскручиваю цепь (10){10,");
    const std::string rest = cp1251(u8"} Остаток=0");
    bool found = false;
    // Only the beginning and the end of the message are compared. The length is tested before the
    // offset is computed, as the unsigned subtraction would wrap for a message shorter than the
    // ending.
    for (const std::string& t : v.m_Traces)
        if (t.rfind(unroll, 0) == 0 && t.size() >= rest.size() && t.compare(t.size() - rest.size(), rest.size(), rest) == 0)
            found = true;
    EXPECT_TRUE(found) << "the unrolling is traced from its count to the rest";

    // Releasing the vault writes the open segment; without it the check on disk would miss the
    // last two events.
    v.Release();
    CVectorEvent* expected = vectorOf(start, 10);
    const std::vector<CValueEvent> all = eventsOf(expected);
    CVectorEvent::Release(&expected, "test");
    EXPECT_TRUE(pythonChecks(m_Folder, &all));
}

TEST_F(VaultSegmentTest, TrainsOfSeveralVectorsAreCutAtTheLimitWhereverTheyEnd)
{
    Orig& v = vault(7);
    const LONGLONG start = baseDay() + kSecond;
    std::vector<CValueEvent> all;
    LONGLONG t = start;
    for (unsigned n : {3u, 9u, 1u, 15u, 2u}) {
        CShortTrainVectorEvent train;
        // Each train has two vectors: 9 gives parts of 9 and 5, and 1 gives 1 and 1. The cuts at 7
        // therefore fall inside vectors, between them and across trains.
        for (unsigned part : {n, n / 2 + 1}) {
            CVectorEvent* vec = vectorOf(t, part);
            // The events are copied before the vector goes into the train, because the insert
            // passes it on to the vault.
            for (const CValueEvent& e : eventsOf(vec))
                all.push_back(e);
            t += LONGLONG(part) * kSecond;
            train.insert(vec);
        }
        v.Insert(train);
    }
    // The low 16 bits of a map value are the number of events, and only these are compared with
    // the limit.
    for (const auto& [key, state] : v.Map())
        EXPECT_LE(state & 0xFFFF, 7u) << "no segment passes the limit";
    v.Release();
    EXPECT_TRUE(pythonChecks(m_Folder, &all));
}

TEST_F(VaultSegmentTest, TheDefaultLimitAndZeroBothRollOverAt4999Events)
{
    // Neither value can serve as a limit of its own, so the largest segment that can be loaded
    // again applies: 6000 events become 4999 in a file and 1001 open.
    for (unsigned limit : {0xFFFFFFFFu, 0u}) {
        m_Folder = freshFolder("segment_limit");
        m_Controller = std::make_unique<Controller>(m_Folder);
        Orig& v = vault(limit);
        const LONGLONG start = baseDay() + kSecond;
        CShortTrainVectorEvent train;
        train.insert(vectorOf(start, 6000, 1000));
        v.Insert(train);
        ASSERT_EQ(v.Map().size(), 2u) << limit;
        EXPECT_EQ(v.Map().begin()->second, 4999u) << limit;
        EXPECT_EQ(readFile(segmentPath(start)).size(), 4999u * 14) << limit;
        EXPECT_EQ(v.OpenSegment().Count(), 1001u) << limit;
        v.Release();
    }
}

TEST_F(VaultSegmentTest, AVectorLargerThanTheLimitIsCutLikeATrain)
{
    Orig& v = vault(5);
    const LONGLONG start = baseDay() + kSecond;
    // Twelve events fill two segments of 5 and leave 2 open.
    v.Insert(vectorOf(start, 12));
    EXPECT_EQ(v.Map().size(), 3u);
    EXPECT_EQ(v.OpenSegment().Count(), 2u);
    // 2 + 3 would make exactly 5, so the vector starts a fourth segment instead of filling the
    // third. A single event then gives 3 + 1 = 4, below the limit, and joins.
    v.Insert(vectorOf(start + 12 * kSecond, 3));
    EXPECT_EQ(v.OpenSegment().Count(), 3u) << "a vector that would reach the limit starts a new segment";
    EXPECT_EQ(v.Map().size(), 4u);
    v.Insert(vectorOf(start + 15 * kSecond, 1));
    EXPECT_EQ(v.OpenSegment().Count(), 4u) << "one that stays below it joins the segment";
    v.Release();
}

// Replace returns 1 when it only moved the time of the last event and 0 when it appended or did
// nothing. Equal values at seconds 0, 1 and 2 are thus stored as two events, at seconds 0 and 2,
// the ends of the run.
TEST_F(VaultSegmentTest, ReplaceAppendsUntilTwoEqualEventsThenMovesTheLastTime)
{
    Orig& v = vault(100);
    const LONGLONG start = baseDay() + kSecond;
    // The reference stays good across the inserts below, since the vault goes on using the same
    // open segment.
    CSegmentEvents& segment = v.OpenSegment();
    CValueEvent e(start, 42);
    EXPECT_EQ(segment.Replace(&v, &e), 0) << "an empty segment takes nothing";
    CVectorEvent* first = CVectorEvent::Create(10, "test");
    first->Put(e);
    v.Insert(first);
    CValueEvent second(start + kSecond, 42);
    EXPECT_EQ(segment.Replace(&v, &second), 0) << "one event: appended";
    EXPECT_EQ(segment.Count(), 2u);
    CValueEvent third(start + 2 * kSecond, 42);
    EXPECT_EQ(segment.Replace(&v, &third), 1) << "same value and state kind: only the time moves";
    EXPECT_EQ(segment.Count(), 2u);
    // The same value with another state kind is a different event, so it is appended and the count
    // rises to 3.
    CValueEvent otherKind(start + 3 * kSecond, 42, CStateObject::StateNormal + 1);
    EXPECT_EQ(segment.Replace(&v, &otherKind), 0);
    EXPECT_EQ(segment.Count(), 3u);
    CVectorEvent* all = segment.GetCopyVector();
    ASSERT_NE(all, nullptr);
    // The second event now has the time of the third; the first keeps its own.
    EXPECT_EQ((*all)[1].m_Time, start + 2 * kSecond);
    CVectorEvent::Release(&all, "test");
    v.Release();
}

TEST_F(VaultSegmentTest, ReplaceLooksAcrossVectorsForTheEventBeforeTheLast)
{
    Orig& v = vault(100);
    const LONGLONG start = baseDay() + kSecond;
    // The two events that must be equal to the new one lie in different vectors: the 6 that ends
    // the first, and the 6 alone in the second.
    v.Insert(vectorAt({start, start + 1}, 5)); // values 5, 6
    CVectorEvent* one = CVectorEvent::Create(4, "test");
    one->Put(CValueEvent(start + 2, 6));
    v.Insert(one);
    CValueEvent e(start + 3, 6);
    EXPECT_EQ(v.OpenSegment().Replace(&v, &e), 1) << "the last event of the vector before counts";
    v.Release();
}

TEST_F(VaultSegmentTest, CloseRightAfterOpenWritesNothing)
{
    Orig& v = vault(100);
    const LONGLONG key = baseDay() + kSecond;
    writeSegment(m_Folder, key, 3);
    CSegmentEvents segment;
    ASSERT_EQ(segment.Open(&v, key), 1);
    // With the file gone, any write by Close would show as a file that came back.
    std::filesystem::remove(segmentPath(key));
    segment.Close(&v);
    EXPECT_FALSE(exists(segmentPath(key)));
    EXPECT_TRUE(segment.IsEmpty());
}

TEST_F(VaultSegmentTest, GetVectorHandsOverAndGetCopyVectorKeeps)
{
    Orig& v = vault(100);
    const LONGLONG start = baseDay() + kSecond;
    CSegmentEvents segment;
    EXPECT_EQ(segment.GetVector(), nullptr);
    segment.Insert(&v, vectorOf(start, 3));
    segment.Insert(&v, vectorOf(start + 3 * kSecond, 2));
    // The copy joins both vectors, 3 + 2 events, and leaves the segment as it was. GetVector
    // returns the same events but empties the segment. The caller has to release both results.
    CVectorEvent* copy = segment.GetCopyVector();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Count(), 5u);
    EXPECT_EQ(segment.Count(), 5u);
    CVectorEvent* all = segment.GetVector();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(eventsOf(all).size(), 5u);
    EXPECT_EQ(all->Start(), start);
    EXPECT_TRUE(segment.IsEmpty());
    CVectorEvent::Release(&copy, "test");
    CVectorEvent::Release(&all, "test");
}

TEST_F(VaultSegmentTest, FlushWritesTheWholeSegmentAndAFileIsNeverHalfWritten)
{
    Orig& v = vault(100);
    const LONGLONG start = baseDay() + kSecond;
    v.Insert(vectorOf(start, 3));
    v.FlushData();
    EXPECT_EQ(readFile(segmentPath(start)).size(), 3u * 14);
    v.Insert(vectorOf(start + 3 * kSecond, 2));
    v.FlushData();
    EXPECT_EQ(readFile(segmentPath(start)).size(), 5u * 14);
    // Segments are written under a temporary name ending in ~ and then renamed, so such a name
    // left in the folder would mean an unfinished write.
    for (const auto& entry : std::filesystem::directory_iterator(m_Folder))
        EXPECT_NE(entry.path().filename().string().back(), '~') << "no temporary file is left";
    v.Release();
}

TEST_F(VaultSegmentTest, FlushesGrowTheFileByTheNewEventsAndKeepTheLastMovedTime)
{
    Orig& v = vault(100);
    const LONGLONG start = baseDay() + kSecond;
    const std::string path = segmentPath(start);
    std::vector<CValueEvent> expected;
    // Sends the same events to the vault and to the expected list, so the file can be compared
    // byte for byte after each flush.
    auto insert = [&](LONGLONG at, unsigned n, std::uint32_t value) {
        CVectorEvent* vector = CVectorEvent::Create(n, "test");
        for (unsigned i = 0; i < n; ++i) {
            vector->Put(CValueEvent(at + i * kSecond, value + i));
            expected.push_back(CValueEvent(at + i * kSecond, value + i));
        }
        v.Insert(vector);
    };
    insert(start, 3, 0);
    v.FlushData();
    for (int train = 1; train < 6; ++train) {
        insert(start + train * 10 * kSecond, 4, 10 * train);
        v.FlushData();
        EXPECT_EQ(readFile(path), records(expected)) << "after train " << train;
    }
    // Two equal events, then a third: the last saved one's time moves in memory, and the next
    // flush writes it together with what follows.
    insert(start + 100 * kSecond, 1, 77);
    insert(start + 101 * kSecond, 1, 77);
    v.FlushData();
    // Both events of value 77 are on disk by now. Replace moves the second from second 101 to 105
    // in memory, so the next flush cannot just append: it has to rewrite the last saved record
    // too.
    CValueEvent same(start + 105 * kSecond, 77);
    EXPECT_EQ(v.OpenSegment().Replace(&v, &same), 1);
    expected.back().m_Time = same.m_Time;
    insert(start + 110 * kSecond, 2, 90);
    v.FlushData();
    EXPECT_EQ(readFile(path), records(expected));
    // 3 events, five trains of 4, two equal ones and the last 2 make 27; the replaced event adds
    // none.
    EXPECT_EQ(v.Map()[start], unsigned(expected.size()));
    v.Release();
    std::vector<CValueEvent> all = expected;
    EXPECT_TRUE(pythonChecks(m_Folder, &all));
}

TEST_F(VaultSegmentTest, AFileThatNoLongerHoldsTheSavedEventsIsWrittenWhole)
{
    Orig& v = vault(100);
    const LONGLONG start = baseDay() + kSecond;
    const std::string path = segmentPath(start);
    v.Insert(vectorOf(start, 3));
    v.FlushData();
    struct Case {
        const char* name;
        std::string bytes;
    };
    CVectorEvent* three = vectorOf(start, 3);
    const std::vector<CValueEvent> saved = eventsOf(three);
    CVectorEvent::Release(&three, "test");
    // One tick later than the key of the segment, so the file no longer starts with the event it
    // is named after.
    std::vector<CValueEvent> otherStart = saved;
    otherStart[0].m_Time += 1;
    const Case cases[] = {
        {"shorter", records(saved).substr(0, 14)},
        {"longer", records(saved) + records(saved)},
        {"another first time", records(otherStart)},
        {"gone", std::string()},
    };
    LONGLONG at = start + 3 * kSecond;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No bytes stands for a file that is gone, not for an empty one.
        if (c.bytes.empty())
            std::filesystem::remove(path);
        else
            writeFile(path, c.bytes);
        // A new event gives the flush something to write. The file must then match the whole
        // segment in memory, not the changed bytes with one event appended.
        v.Insert(vectorOf(at, 1));
        at += kSecond;
        v.FlushData();
        CVectorEvent* copy = v.OpenSegment().GetCopyVector();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(readFile(path), records(eventsOf(copy)));
        CVectorEvent::Release(&copy, "test");
    }
    v.Release();
}

TEST_F(VaultSegmentTest, ASegmentThatCannotBeWrittenIsKeptReadAndWrittenLater)
{
    Orig& v = vault(3);
    const LONGLONG start = baseDay() + kSecond;
    // A folder where the file should go: the rename over it fails, for any user.
    std::filesystem::create_directories(segmentPath(start));
    // The subfolder keeps the blocking folder from being empty, so nothing can replace it by a
    // plain rename.
    std::filesystem::create_directories(segmentPath(start) + "/keep");
    v.Insert(vectorOf(start, 3));
    v.Insert(vectorOf(start + 3 * kSecond, 2)); // rolls over: the first segment cannot be written
    // The segment that could not be written is kept in memory beside the new open one, and its key
    // stays in the map so that readers still find it.
    EXPECT_EQ(v.OpenSegment().CountUnwritten(), 1u);
    EXPECT_EQ(v.Map()[start], 3u) << "its key stays in the map";

    std::vector<CValueEvent> read = readAll(v);
    EXPECT_EQ(read.size(), 5u) << "readers get the unwritten segment from memory";

    std::filesystem::remove_all(segmentPath(start));
    // With the obstacle gone, the next roll-over tries the kept segment again: 2 + 1 reaches the
    // limit of 3, so this insert closes the open segment and writes the waiting one.
    v.Insert(vectorOf(start + 5 * kSecond, 1));
    EXPECT_EQ(v.OpenSegment().CountUnwritten(), 0u);
    EXPECT_EQ(readFile(segmentPath(start)).size(), 3u * 14);
    v.Release();
    // One vector of six gives the right times but values from 0 to 5. The three vectors inserted
    // above each started again at 0, so the values are set anew.
    CVectorEvent* e = vectorOf(start, 6);
    std::vector<CValueEvent> all = eventsOf(e);
    CVectorEvent::Release(&e, "test");
    // values: 0,1,2 then 0,1 then 0
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i].m_Value = i < 3 ? std::uint32_t(i) : i < 5 ? std::uint32_t(i - 3) : 0;
    EXPECT_TRUE(pythonChecks(m_Folder, &all));
}

} // namespace
