// The primary vault: inserting, continuing the newest segment after a restart, answering readers
// from memory, files and pools, the repeat check of the pool search, and utilisation being due.
#include "eventvault/tests/vaulttesting.h"

#include "eventvault/pool.h"
#include "runtime/tests/tracerecorder.h"

#include <filesystem>

using namespace vaulttest;
using VaultEventSpace::CContextVaultEvents;
using VaultEventSpace::CKey;

namespace {

// Runs Orig vaults of different segment sizes and checks their map, their files and what readers
// get. The constructor's number is how many events a segment may hold. Insert fills the open
// segment in memory, and FlushData or Release writes it to a file named after the time of its
// first event. A vault created later on the same folder goes on from the index and those files, so
// the restart tests release one vault before they create the next.
class VaultOrigTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        m_Folder = freshFolder("orig");
        m_Controller = std::make_unique<Controller>(m_Folder);
        // The recorder is shared between tests, and a line left by an earlier one would satisfy a
        // later contains().
        tracerecorder::clear();
    }
    std::string m_Folder;
    std::unique_ptr<Controller> m_Controller;
};

TEST_F(VaultOrigTest, AfterARestartTheNewestSegmentContinuesWhileItHasRoom)
{
    const LONGLONG t = baseDay();
    {
        // Each block stands for one run of the service on the same folder.
        Orig v(5);
        v.Create(m_Controller.get());
        v.Insert(vectorOf(t, 3));
        v.Release();
    }
    {
        Orig v(5);
        v.Create(m_Controller.get());
        EXPECT_EQ(v.OpenSegment().Count(), 3u) << "3 of 5: continued";
        v.Insert(vectorOf(t + 3 * kSecond, 1));
        // A continued segment keeps the key of its first event, so the map does not grow.
        EXPECT_EQ(v.Map().size(), 1u);
        v.Release();
    }
    {
        // The file now holds 4 events, so a limit of 4 makes it full without another insert.
        Orig v(4);
        v.Create(m_Controller.get());
        EXPECT_TRUE(v.OpenSegment().IsEmpty()) << "4 of 4: full";
        v.Insert(vectorOf(t + 4 * kSecond, 1));
        EXPECT_EQ(v.Map().size(), 2u) << "the next insert starts a new segment";
        v.Release();
    }
    // 56 bytes: the fifth event went to a segment of its own and not into this file.
    EXPECT_EQ(readFile(m_Folder + "/" + hex(t) + ".dat").size(), 4u * 14);
}

TEST_F(VaultOrigTest, APartialRecordAtTheEndOfTheNewestSegmentIsCutOffAtStart)
{
    const LONGLONG t = baseDay();
    {
        Orig v(10);
        v.Create(m_Controller.get());
        v.Insert(vectorOf(t, 3));
        v.Release();
    }
    const std::string path = m_Folder + "/" + hex(t) + ".dat";
    const std::string whole = readFile(path);
    // 3 records make 42 bytes. With the 9 added below the file has 51, which is no multiple of 14.
    ASSERT_EQ(whole.size(), 3u * 14);
    // An append that a crash cut in the middle of its record.
    writeFile(path, whole + std::string(9, '\x5a'));
    {
        Orig v(10);
        v.Create(m_Controller.get());
        EXPECT_EQ(v.OpenSegment().Count(), 3u) << "the whole records are continued";
        v.Insert(vectorOf(t + 3 * kSecond, 2));
        v.Release();
    }
    // Had the 9 bytes stayed, the new records would start at offset 51 and every later reader
    // would see them shifted.
    EXPECT_EQ(readFile(path).size(), 5u * 14);
    Orig v(10);
    v.Create(m_Controller.get());
    EXPECT_EQ(readAll(v).size(), 5u);
    v.Release();
}

TEST_F(VaultOrigTest, ANewestKeyWithoutAFileIsForgottenAtStart)
{
    const LONGLONG t = baseDay();
    {
        Orig v(5);
        v.Create(m_Controller.get());
        // Five events fill the segment, so the next insert opens a second one at t + 5 s.
        v.Insert(vectorOf(t, 5));
        v.Insert(vectorOf(t + 5 * kSecond, 2)); // registered, never flushed
        v.WriteIndex();
        // The process ends here: the open segment is lost, the index names it.
        v.OpenSegment().Release();
        // The open segment has been emptied, so Release has no events to write for the second key
        // and its file never appears.
        v.Release();
    }
    Orig v(5);
    v.Create(m_Controller.get());
    EXPECT_EQ(v.Map().size(), 1u);
    EXPECT_EQ(readAll(v).size(), 5u);
    v.Release();
}

TEST_F(VaultOrigTest, InsertingIntoAVaultNotCreatedIsRefused)
{
    Orig v(5);
    CShortTrainVectorEvent train;
    train.insert(vectorOf(baseDay(), 2));
    EXPECT_EQ(v.Insert(train), 0);
    EXPECT_TRUE(tracerecorder::contains("Insert train this->IsEmpty()"));
    // A refused insert leaves the events with the caller, who has to release them, here the train
    // and below the vector.
    train.Release();
    CVectorEvent* vec = vectorOf(baseDay(), 2);
    EXPECT_EQ(v.Insert(vec), 0);
    CVectorEvent::Release(&vec, "test");
}

TEST_F(VaultOrigTest, ReadersGetTheOpenSegmentFromMemoryWithEventsNotYetWritten)
{
    Orig v(100);
    v.Create(m_Controller.get());
    const LONGLONG t = baseDay();
    v.Insert(vectorOf(t, 3));
    v.FlushData();
    v.Insert(vectorOf(t + 3 * kSecond, 2));
    CContextVaultEvents context;
    context.m_Want = CKey(t, 0);
    EXPECT_EQ(v.GetSegment(&context), 1);
    EXPECT_EQ(eventsOf(context.m_Train).size(), 5u);
    // The vault has already saved 3 of these 5 events, but that progress belongs to its own
    // segment and is not passed on to the reader.
    EXPECT_EQ(context.m_Train.Newest()->StateTrain().m_Hold, 0) << "the reader's saved count is 0";
    EXPECT_EQ(context.m_End.m_Time, t);
    EXPECT_EQ(m_Controller->m_Done.size(), 1u);
    // Answering a reader does not flush: 42 bytes are on disk while the reader has 5 events.
    EXPECT_EQ(readFile(m_Folder + "/" + hex(t) + ".dat").size(), 3u * 14) << "the file holds only what was flushed";
    context.m_Train.Release();
    v.Release();
}

TEST_F(VaultOrigTest, AReaderThatHasTheNewestSegmentIsToldNothingNew)
{
    Orig v(100);
    v.Create(m_Controller.get());
    const LONGLONG t = baseDay();
    v.Insert(vectorOf(t, 3));
    CContextVaultEvents context;
    context.m_Want = CKey(t, 0);
    ASSERT_EQ(v.GetSegment(&context), 1);
    // Only the train is released. m_End keeps the key and count of what the reader has, and the
    // next call compares against them.
    context.m_Train.Release();
    EXPECT_EQ(context.m_End.Count(), 3u);
    // The result is still 1: an empty train means there is nothing new, not that the read failed.
    ASSERT_EQ(v.GetSegment(&context), 1);
    EXPECT_TRUE(context.m_Train.IsEmpty()) << "same key and count: nothing loaded";
    v.Insert(vectorOf(t + 3 * kSecond, 1));
    ASSERT_EQ(v.GetSegment(&context), 1);
    // The count went from 3 to 4, so the whole segment is sent again and not just the added event.
    EXPECT_EQ(eventsOf(context.m_Train).size(), 4u) << "the segment grew";
    context.m_Train.Release();
    v.Release();
}

TEST_F(VaultOrigTest, TheSameReaderAskingAgainWithin500msIsARepeat)
{
    Orig v(100);
    v.Create(m_Controller.get());
    v.Insert(vectorOf(baseDay() + CTimeUlvoBase::Day, 3));
    CContextVaultEvents context;
    context.m_IdQuery = 42;
    context.m_Want = CKey(baseDay(), 0); // before the first segment: the pools are asked
    const std::string repeat = cp1251(u8"Повтор!");
    v.GetSegment(&context);
    context.m_Train.Release();
    EXPECT_FALSE(tracerecorder::contains(repeat));
    v.GetSegment(&context);
    context.m_Train.Release();
    EXPECT_TRUE(tracerecorder::contains(repeat)) << "asked again at once";
    tracerecorder::clear();
    // Moves the remembered time back by 501 ms instead of sleeping, which puts it just past the
    // 500 ms limit.
    for (auto& r : v.m_Repeat)
        if (r.m_IdQuery == 42)
            r.m_Last = r.m_Last.m_Ticks - 501 * CTimeUlvoBase::MSecond;
    v.GetSegment(&context);
    context.m_Train.Release();
    EXPECT_FALSE(tracerecorder::contains(repeat)) << "after 501 ms it is a new request";
    // The same reader asks again at once, so only the wanted time, one tick later, keeps this from
    // being a repeat.
    context.m_Want = CKey(baseDay() + 1, 0);
    v.GetSegment(&context);
    context.m_Train.Release();
    EXPECT_FALSE(tracerecorder::contains(repeat)) << "another time is a new request";
    v.Release();
}

TEST_F(VaultOrigTest, UtilisationIsDueWhenTheRangeSpansTheDaysAndPassedTheLastCut)
{
    const LONGLONG day = CTimeUlvoBase::Day;
    const LONGLONG start = baseDay() - 30 * day;
    Orig v(100);
    v.Create(m_Controller.get());
    v.Map() = {{start, 1}, {start + 10 * day, 1}};
    // The cut lies 10 days before the newest key, here exactly at start. A next compression at
    // start + 1 is not yet reached, one at start is.
    EXPECT_EQ(v.IsOverflow(), 1) << "exactly 10 days, no earlier utilisation";
    CTimeUlvo next(start + 1);
    v.SetNextCompress(next);
    EXPECT_EQ(v.IsOverflow(), 0) << "the next compression one tick after the cut";
    next = start;
    v.SetNextCompress(next);
    EXPECT_EQ(v.IsOverflow(), 1);
    // One tick short of 10 days. The next compression is set back to 0, so the length of the range
    // alone decides.
    v.Map() = {{start, 1}, {start + 10 * day - 1, 1}};
    next = 0;
    v.SetNextCompress(next);
    EXPECT_EQ(v.IsOverflow(), 0) << "less than 10 days";
    // The pools reach 5 days further back, so the range grows to 15 days less one tick and is due
    // again.
    CTimeUlvoRange zip(start - 5 * day, start);
    v.SetRangeZip(zip);
    EXPECT_EQ(v.IsOverflow(), 1) << "the pools count too";
    CTimeUlvoRange all;
    v.GetRangeMap(all);
    EXPECT_EQ(all.m_Begin, start - 5 * day);
    // The entries were set by hand and have no files, so they go before the release.
    v.Map().clear();
    v.Release();
}

TEST_F(VaultOrigTest, ACopyOfAVaultHasItsOwnOpenSegment)
{
    const LONGLONG t = baseDay();
    auto v = std::make_unique<Orig>(100);
    v->Create(m_Controller.get());
    v->Insert(vectorOf(t, 3));
    Orig copy(*v);
    EXPECT_EQ(copy.OpenSegment().Count(), 3u);
    EXPECT_NE(copy.OpenSegment().m_Train.Newest(), v->OpenSegment().m_Train.Newest());
    // The source's segment is released and the source destroyed; a copy that shared its train
    // would be left with a dangling pointer.
    v->OpenSegment().Release();
    v.reset();
    EXPECT_EQ(eventsOf(copy.OpenSegment().m_Train).size(), 3u) << "still its own after the source went";
    Orig assigned;
    assigned = copy;
    EXPECT_EQ(assigned.OpenSegment().Count(), 3u);
    // Both copies are emptied and cut off from the controller before their destructors run, so
    // that neither has anything to write into the folder.
    assigned.OpenSegment().Release();
    copy.OpenSegment().Release();
    copy.m_pController = nullptr;
    assigned.m_pController = nullptr;
}

TEST_F(VaultOrigTest, ASegmentWhoseFileWentIntoAPoolIsReadFromThePool)
{
    const LONGLONG day = baseDay();
    Orig v(3);
    v.Create(m_Controller.get());
    v.Insert(vectorOf(day, 3));
    v.Insert(vectorOf(day + 3 * kSecond, 3));
    v.Insert(vectorOf(day + CTimeUlvoBase::Day, 2));
    v.FlushData();
    // The day is zipped, the map not yet told (a crash between the two).
    CTimeUlvoRange range;
    std::vector<LONGLONG> consumed;
    DWORD work = 0;
    LONGLONG poolKey = 0;
    // Called directly and not through the vault: the files of the first two segments move into a
    // pool while the map still lists all three keys.
    ASSERT_EQ(PullOfSegment::ZipDay(range, m_Folder.c_str(), {day, day + 3 * kSecond}, consumed, nullptr, work, poolKey, nullptr), 1);
    EXPECT_EQ(consumed.size(), 2u);
    EXPECT_FALSE(exists(m_Folder + "/" + hex(day) + ".dat"));
    EXPECT_EQ(v.Map().size(), 3u);
    // 3 + 3 + 2 events. The first six can be reached through their map keys and through the pool,
    // and must not be counted twice.
    EXPECT_EQ(readAll(v).size(), 8u) << "every event once";
    v.Release();
}

} // namespace
