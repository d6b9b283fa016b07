// A list's key column (CListOfItem::KeyColumn): after every kind of change a list's records go
// through, the column a filtered fill reads equals a full walk of the ring (the same records, in
// the same order, each with its word as it stands), and a column nothing changed is kept.
#include "dataserver/store/tests/storefixture.h"

#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storelock.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace storetest;

namespace {

// A byte offset, not an index of words: the walk adds it to a char pointer and KeyColumn is given
// the same number.
constexpr std::uint32_t kFolderWord = 688; // a parameter's folder (runtime/records/describe.h)

// One entry of a column or a walk. Comparing two vectors of these checks the number of records,
// their order and their words at once.
struct Keyed {
    std::int32_t id;
    std::uint32_t word;
    bool operator==(const Keyed& other) const { return id == other.id && word == other.word; }
};

// Lets a failed comparison print its entries. The word is shown signed, so 0xFFFFFFFF reads as -1.
std::ostream& operator<<(std::ostream& out, const Keyed& k) { return out << k.id << ':' << std::int32_t(k.word); }

class KeyColumnTest : public StoreTest {
protected:
    // The station's parameter list (its identifier follows the station set up).
    CGID_List params;
    void SetUp() override
    {
        StoreTest::SetUp();
        params = CGID_List::GetGID_ListOfParameter();
    }

    // KeyColumn belongs to CListOfItem, not to the interface List returns, hence the cast. The
    // list is looked up on each call, so a test may close and open the store between two calls.
    CListOfItem* Params() { return dynamic_cast<CListOfItem*>(List(params)); }

    void Seed(int count)
    {
        // Folders run 0 to 4 and repeat, so many records share a word: Seed(60) puts twelve in
        // each folder.
        for (int i = 0; i < count; ++i)
            AddIn(i % 5);
    }
    CDescribe* AddIn(std::int32_t folder)
    {
        Image p(IDI_EDescribeOfParameter);
        p.as<CDescribeOfParameter>()->gidFolder = CGID_Folder(folder);
        return Add(params, p.record);
    }
    // The ring as a walk from GetFirst meets it, each record taken and given back.
    static std::vector<Keyed> FullWalkOf(CInterListItem* list)
    {
        // Held for the whole walk, so that neither the count nor the links change under it.
        // Callers such as Take's users already hold the lock, so the guard has to nest.
        CStoreLockGuard hold;
        std::vector<Keyed> out;
        const std::uint32_t count = list->GetCount();
        CDescribe* rec = count ? list->GetFirst() : nullptr;
        // The count ends the walk, not the links: in a ring the last record leads back to the
        // first.
        for (std::uint32_t i = 0; rec && i < count; ++i) {
            std::uint32_t word = 0;
            std::memcpy(&word, reinterpret_cast<const char*>(rec) + kFolderWord, 4);
            out.push_back({static_cast<std::int32_t>(rec->idRecord), word});
            // The next record is taken while the current one is still held, since its number is
            // read from there. The last step takes none, or a reference would be left over: with
            // three records this runs for i = 0 and 1 but not for 2.
            CDescribe* next = i + 1 < count ? list->GetRecord(rec->idNext) : nullptr;
            list->ReleaseRecord(rec, 0);
            rec = next;
        }
        return out;
    }
    static std::vector<Keyed> ColumnOf(CListOfItem* list)
    {
        CStoreLockGuard hold;
        CListOfItem::KeyColumnPtr column = list->KeyColumn(kFolderWord);
        std::vector<Keyed> out;
        // No column gives an empty vector, which equals only the walk of a list without records.
        if (column)
            for (const CListOfItem::KeyedRecord& k : *column)
                out.push_back({k.id, k.word});
        return out;
    }
    std::vector<Keyed> FullWalk() { return FullWalkOf(List(params)); }
    std::vector<Keyed> Column() { return ColumnOf(Params()); }
    // The record of the ring at `at` (a walk's position), with a reference.
    CDescribe* Take(std::size_t at)
    {
        // The walk and the lookup lock separately, so a caller with other threads about must hold
        // the lock around the call. A position past the end throws from at(), and the caller gives
        // the reference back.
        const std::vector<Keyed> walk = FullWalk();
        CStoreLockGuard hold;
        return List(params)->GetRecord(walk.at(at).id);
    }
};

TEST_F(KeyColumnTest, AfterEveryKindOfChangeTheColumnEqualsAFullWalk)
{
    struct Case {
        const char* name;
        // Returns void because the ASSERT macros need it. A failed ASSERT leaves only the change
        // itself; the comparisons after it still run.
        std::function<void()> change;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"an added record", [this] { ASSERT_NE(AddIn(9), nullptr); }},
        {"added past the file's growth", [this] { Seed(150); }},
        {"a folder changed and committed",
         [this] {
             CStoreLockGuard hold;
             CDescribe* rec = Take(17);
             ASSERT_NE(rec, nullptr);
             // Written straight into the record. Seed uses folders 0 to 4 only, so a column left
             // as it was would differ from the walk here.
             static_cast<CDescribeOfParameter*>(rec)->gidFolder = CGID_Folder(42);
             EXPECT_EQ(List(params)->CommitRecord(rec, 1), 1);
             List(params)->ReleaseRecord(rec, 0);
         }},
        {"a folder changed and written back without a commit",
         [this] {
             CStoreLockGuard hold;
             CDescribe* rec = Take(3);
             ASSERT_NE(rec, nullptr);
             static_cast<CDescribeOfParameter*>(rec)->gidFolder = CGID_Folder(43);
             // The 1 on the release is all the list is told of this change, as no commit follows.
             List(params)->ReleaseRecord(rec, 1);
         }},
        {"a record deleted in the middle",
         [this] {
             // Deletion goes by record number, so the position is first turned into a number by a
             // walk.
             const std::int32_t id = FullWalk().at(20).id;
             int next = -1;
             EXPECT_EQ(List(params)->DeleteRecord(id, &next), 1);
         }},
        {"the first record deleted",
         [this] {
             int next = -1;
             // The walk starts at GetFirst, so this moves its starting point.
             EXPECT_EQ(List(params)->DeleteFirst(&next), 1);
         }},
        {"the last record deleted",
         [this] {
             const std::int32_t id = FullWalk().back().id;
             int next = -1;
             EXPECT_EQ(List(params)->DeleteRecord(id, &next), 1);
         }},
        {"a record moved to the ring's end with a new folder",
         [this] {
             CStoreLockGuard hold;
             CInterListItem* list = List(params);
             const std::int32_t id = FullWalk().at(5).id;
             int next = -1;
             // The record stays in hand between Detach and Attach and gets its folder while out of
             // the ring. One hold of the lock covers it all, so nobody sees the list without it.
             CDescribe* rec = list->Detach(id, &next);
             ASSERT_NE(rec, nullptr);
             static_cast<CDescribeOfParameter*>(rec)->gidFolder = CGID_Folder(44);
             EXPECT_EQ(list->Attach(rec), 1);
             EXPECT_EQ(list->CommitRecord(rec, 1), 1);
             list->ReleaseRecord(rec, 0);
         }},
        {"every record deleted", [this] { EXPECT_EQ(List(params)->Clear(), 1); }},
        {"the store closed and opened again",
         [this] {
             Close();
             Open();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        // Each case has its own folder, named by its place in the table: the third is keycolumn-2.
        // The loop variable must be a reference for the subtraction to give that place.
        folder = freshProject(std::string("keycolumn-") + std::to_string(&c - cases));
        Open();
        Seed(60);
        // Reading the column before the change matters: it puts a column in place that the change
        // has to make out of date. Without it the later read could be a first build and would show
        // nothing.
        const std::vector<Keyed> before = Column();
        ASSERT_EQ(before.size(), 60u);
        EXPECT_EQ(before, FullWalk());
        c.change();
        const std::vector<Keyed> walk = FullWalk();
        EXPECT_EQ(Column(), walk);
        // Read again with nothing changed: the same.
        EXPECT_EQ(Column(), walk);
    }
}

TEST_F(KeyColumnTest, AColumnNothingChangedIsKeptAndAWalkThatWritesNothingKeepsIt)
{
    Open();
    Seed(40);
    CStoreLockGuard hold;
    CListOfItem* list = Params();
    const CListOfItem::KeyColumnPtr first = list->KeyColumn(kFolderWord);
    ASSERT_NE(first, nullptr);
    // Pointers are compared here, not contents: an equal pointer means the column was not built
    // again.
    EXPECT_EQ(list->KeyColumn(kFolderWord), first);
    // Another caller's walk gives each record back written, unchanged: nothing to read again.
    EXPECT_EQ(Records(params).size(), 40u);
    EXPECT_EQ(list->KeyColumn(kFolderWord), first);
    // A column of another word is one of its own.
    const CListOfItem::KeyColumnPtr other = list->KeyColumn(60);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    // Asking for another word must not push the first column out.
    EXPECT_EQ(list->KeyColumn(kFolderWord), first);
}

TEST_F(KeyColumnTest, AWordOutsideTheRecordHasNoColumn)
{
    Open();
    Seed(3);
    CStoreLockGuard hold;
    CListOfItem* list = Params();
    const std::uint32_t size = static_cast<std::uint32_t>(list->GetRecordSize());
    ASSERT_GT(size, kFolderWord);
    // A word takes four bytes, so size - 4 is the last offset that fits. In a record of 700 bytes,
    // 696 fits while 697 would need byte 700.
    EXPECT_NE(list->KeyColumn(size - 4), nullptr);
    EXPECT_EQ(list->KeyColumn(size - 3), nullptr);
    // Adding 4 to this offset wraps to 3 in 32 bits, so a bounds check made by such a sum would
    // let it through.
    EXPECT_EQ(list->KeyColumn(0xFFFFFFFFu), nullptr);
}

// Another thread adds, moves and deletes records while this one reads the column: under the lock
// the column and a full walk always agree.
TEST_F(KeyColumnTest, WhileAnotherThreadChangesTheListTheColumnAlwaysEqualsAFullWalk)
{
    Open();
    Seed(80);
    CListOfItem* list = Params();
    Image image(IDI_EDescribeOfParameter);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; round < 300; ++round) {
            // Taken anew each round, which lets the reader in between rounds, while the walk and
            // the change chosen from it stay together.
            CStoreLockGuard hold;
            const std::vector<Keyed> walk = FullWalkOf(list);
            // Rounds 0, 3, 6 add, rounds 1, 4, 7 change a folder and rounds 2, 5, 8 delete, so the
            // kinds of change stay mixed to the end.
            switch (round % 3) {
            case 0:
                image.as<CDescribeOfParameter>()->gidFolder = CGID_Folder(round % 7);
                if (CDescribe* rec = list->AddNewObject(image.record))
                    list->ReleaseRecord(rec, 0);
                break;
            case 1: {
                CDescribe* rec = list->GetRecord(walk[static_cast<std::size_t>(round) % walk.size()].id);
                if (rec) {
                    static_cast<CDescribeOfParameter*>(rec)->gidFolder = CGID_Folder(round);
                    list->CommitRecord(rec, 1);
                    list->ReleaseRecord(rec, 0);
                }
                break;
            }
            default: {
                int next = -1;
                list->DeleteRecord(walk[static_cast<std::size_t>(round * 7) % walk.size()].id, &next);
                break;
            }
            }
        }
        done = true;
    });
    int reads = 0;
    int differing = 0;
    // Goes on until the writer is done and at least 50 comparisons were made, however quickly the
    // writer finishes.
    while (!done.load() || reads < 50) {
        // One hold covers both reads; between two separate ones the writer could change the list
        // and make them differ.
        CStoreLockGuard hold;
        if (ColumnOf(list) != FullWalkOf(list))
            ++differing;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(differing, 0) << "of " << reads << " reads";
    // The writer has been joined, so these two reads need no common lock.
    EXPECT_EQ(Column(), FullWalk());
}

} // namespace
