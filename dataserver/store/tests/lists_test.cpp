// Lists of the record store: adding, changing, deleting and walking records keeps every ring, count
// and last identifier consistent on disk after every step; identifiers and child lists of every kind.
#include "dataserver/store/tests/storecheck.h"
#include "dataserver/store/tests/storefixture.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/heaps.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordtypes.h"
#include "runtime/cp1251literal.h"

using namespace storetest;
using runtime::detail::cp1251;

namespace {

// Closes the store and checks the files.
#define EXPECT_CONSISTENT_ON_DISK()                                \
    do {                                                           \
        Close();                                                   \
        const DiskStore disk = ReadDiskStore(folder);              \
        EXPECT_TRUE(disk.problems.empty()) << Problems(disk);      \
    } while (0)

std::vector<std::uint32_t> gids(const std::vector<CDescribe*>& records)
{
    std::vector<std::uint32_t> out;
    for (CDescribe* r : records)
        out.push_back(recordtype::GetUniqueKey(r));
    return out;
}

} // namespace

TEST_F(StoreTest, ANewStoreIsConsistentOnDiskAndLeavesNoObjectBehind)
{
    const long before = ObjectHeap().LiveBlocks();
    Open();
    EXPECT_CONSISTENT_ON_DISK();
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before);
    Open();
    EXPECT_CONSISTENT_ON_DISK();
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before);
}

TEST_F(StoreTest, AddChangeDeleteKeepTheRingsWhole)
{
    Open();
    const CGID_List params = CGID_List::GetGID_ListOfParameter();
    std::vector<std::uint32_t> added;
    for (int i = 0; i < 250; ++i) { // past the first growth of the parameters file (100 records)
        Image p(IDI_EDescribeOfParameter);
        CDescribe* rec = Add(params, p.record);
        ASSERT_NE(rec, nullptr) << i;
        added.push_back(static_cast<CDescribeOfParameter*>(rec)->gid.AsValue());
    }
    // Own parameters are numbered from the list's counter: 1.0, 1.1, ...
    EXPECT_EQ(added.front(), CGID_Par(1, 0).AsValue());
    EXPECT_EQ(added.back(), CGID_Par(1, 249).AsValue());
    EXPECT_EQ(gids(Records(params)), added);

    // Change one in the middle and write it.
    CInterListItem* list = List(params);
    {
        CStoreLockGuard hold;
        CDescribe* rec = list->FindByKey(added[100]);
        ASSERT_NE(rec, nullptr);
        AddRefDescribeRecord(rec);
        static_cast<CDescribeOfParameter*>(rec)->SetName("changed");
        EXPECT_EQ(list->CommitRecord(rec, 1), 1);
        list->ReleaseRecord(rec, 0);
    }
    // Delete the first, one in the middle and the last.
    for (std::uint32_t key : {added[0], added[125], added[249]}) {
        CDescribe* rec = list->FindByKey(key);
        ASSERT_NE(rec, nullptr);
        int next = -1;
        EXPECT_EQ(list->DeleteRecord(static_cast<int>(rec->idRecord), &next), 1);
        EXPECT_EQ(list->FindByKey(key), nullptr) << "the key goes with the record";
    }
    EXPECT_EQ(list->GetCount(), 247u);
    EXPECT_CONSISTENT_ON_DISK();

    Open();
    const std::vector<CDescribe*> reopened = Records(params);
    ASSERT_EQ(reopened.size(), 247u);
    EXPECT_STREQ(static_cast<CDescribeOfParameter*>(List(params)->FindByKey(added[100]))->name, "changed");
    // A deleted record's number is used again; its key is free again too.
    Image again(IDI_EDescribeOfParameter);
    again.as<CDescribeOfParameter>()->gid = CGID_Par(1, 0);
    CDescribe* rec = Add(params, again.record);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(static_cast<CDescribeOfParameter*>(rec)->gid.AsValue(), CGID_Par(1, 0).AsValue());
    EXPECT_CONSISTENT_ON_DISK();
}

// The records that the parameter runtime serves (folders here: their list opens them with the
// store) open again with the store, the runtime's classes registered in this process: the store
// makes no runtime object of its own for them, and none is left behind.
TEST_F(StoreTest, AFolderOpensAgainWithTheStoreAndGetsNoRuntimeObjectOfTheStore)
{
    ASSERT_NE(InterClassCreator(IDO_FolderAsParameter), nullptr) << "the runtime part is in this process";
    Open();
    for (std::uint32_t number : {17u, 18u}) {
        Image f(IDI_EDescribeOfFolder);
        f.as<CDescribeOfFolder>()->gid = CGID_Folder(number);
        ASSERT_NE(Add(CGID_List::GetGID_ListOfFolder(), f.record), nullptr);
    }
    Close();
    const long before = ObjectHeap().LiveBlocks();
    Open();
    const std::vector<CDescribe*> folders = Records(CGID_List::GetGID_ListOfFolder());
    EXPECT_EQ(gids(folders), (std::vector<std::uint32_t>{17, 18}));
    for (CDescribe* r : folders) {
        const DescribeRecordBlock* block = GetRecordBlock(r);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->runtime[0], nullptr);
    }
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(recordtype::OpenRuntimeObject(folders.front()), 1) << "nothing to start is no failure";
    EXPECT_CONSISTENT_ON_DISK();
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before);
}

// A parameter of another station named "удален" in any letter case is a deferred deletion: the
// list says so as it adds it. A name that only begins so is an ordinary one.
TEST_F(StoreTest, TheDeferredDeletionNameIsFoundInAnyLetterCase)
{
    struct Case {
        std::string name;
        bool deferred;
    };
    const Case cases[] = {{cp1251(u8"удален").data(), true},   {cp1251(u8"УДАЛЕН").data(), true},
                          {cp1251(u8"Удален").data(), true},   {cp1251(u8"удалено").data(), false},
                          {cp1251(u8"удале").data(), false},    {"parameter", false}};
    Open();
    std::uint16_t number = 10;
    for (const Case& c : cases) {
        const std::string& name = c.name;
        Image p(IDI_EDescribeOfParameter);
        p.as<CDescribeOfParameter>()->gid = CGID_Par(2, number++);
        p.as<CDescribeOfParameter>()->SetName(name.c_str());
        TraceCapture trace;
        ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr) << name;
        EXPECT_EQ(trace.Contains(cp1251(u8"Отложенное удаление ").data() + name), c.deferred) << name;
    }
    EXPECT_CONSISTENT_ON_DISK();
}
