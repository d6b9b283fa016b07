// The blocks of deleted records are taken again once nobody holds them: a list whose records are
// added and deleted without end keeps a bounded memory, and a deleted record still held by a
// reference keeps its bytes, marked deleted, whatever is added and deleted meanwhile.
#include "dataserver/store/tests/storecheck.h"
#include "dataserver/store/tests/storefixture.h"

#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storelock.h"
#include "tests/support/sanitizer.h"

#include <string>

using namespace storetest;

namespace {

CGID_List parameterList() { return CGID_List::GetGID_ListOfParameter(); }

class Recycle : public StoreTest {
protected:
    // One add and one delete of a parameter; false when either failed.
    bool Cycle(int n)
    {
        Image image(IDI_EDescribeOfParameter);
        image.as<CDescribeOfParameter>()->SetName(("cycle" + std::to_string(n)).c_str());
        CDescribe* rec = Add(parameterList(), image.record);
        if (!rec)
            return false;
        int next = -1;
        return List(parameterList())->DeleteRecord(static_cast<int>(rec->idRecord), &next) != 0;
    }
    CDeviceRecordsAsFile* ParameterFile()
    {
        CDescribe* any = List(parameterList())->GetFirst();
        DescribeRecordBlock* block = GetRecordBlock(any);
        CDeviceRecordsAsFile* file = block ? block->file : nullptr;
        if (any)
            List(parameterList())->ReleaseRecord(any, 0);
        return file;
    }
};

} // namespace

TEST_F(Recycle, AddingAndDeletingWithoutEndKeepsTheMemoryBounded)
{
    Open();
    // One record stays, so that the list's file can be found through it.
    Image kept(IDI_EDescribeOfParameter);
    kept.as<CDescribeOfParameter>()->SetName("kept");
    ASSERT_NE(Add(parameterList(), kept.record), nullptr);
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE(Cycle(n));
    CDeviceRecordsAsFile* file = ParameterFile();
    ASSERT_NE(file, nullptr);
    const std::size_t fileBytes = file->MemoryBytes();
    const std::size_t storeBytes = store->MemoryBytes();
    // Under the thread sanitizer a cycle costs some sixty times as much: a quarter of the cycles,
    // still fifty times those measured from.
    const int cycles = testsupport::kThreadSanitizer ? 5000 : 20000;
    for (int n = 100; n < cycles; ++n)
        ASSERT_TRUE(Cycle(n)) << "cycle " << n;
    EXPECT_LE(file->MemoryBytes(), fileBytes + 16 * 1024)
        << "the parameter file held " << fileBytes << " bytes of blocks after 100 cycles and " << file->MemoryBytes()
        << " after " << cycles;
    EXPECT_LE(store->MemoryBytes(), storeBytes + 64 * 1024);
    EXPECT_LE(file->RetiredBlocks(), 8u) << "deleted records' blocks are taken again";
    EXPECT_EQ(List(parameterList())->GetCount(), 1u);
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    ASSERT_TRUE(disk.problems.empty()) << Problems(disk);
    Open();
    EXPECT_EQ(List(parameterList())->GetCount(), 1u);
}

TEST_F(Recycle, ADeletedRecordHeldByAReferenceKeepsItsBytesWhileOthersComeAndGo)
{
    Open();
    Image image(IDI_EDescribeOfParameter);
    image.as<CDescribeOfParameter>()->SetName("held");
    CDescribe* held = Add(parameterList(), image.record);
    ASSERT_NE(held, nullptr);
    AddRefDescribeRecord(held);
    int next = -1;
    ASSERT_TRUE(List(parameterList())->DeleteRecord(static_cast<int>(held->idRecord), &next));
    for (int n = 0; n < 200; ++n)
        ASSERT_TRUE(Cycle(n));
    EXPECT_EQ(held->status & 0x3u, 0x3u) << "the held record reads as deleted";
    EXPECT_EQ(recordtype::RecordName(held), "held") << "the held record's block was taken by another record";
    EXPECT_EQ(GetRecordBlock(held)->retired, 1u);
    ReleaseDescribeRecordRef(held);
    // Let go, it may be taken again.
    for (int n = 200; n < 400; ++n)
        ASSERT_TRUE(Cycle(n));
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    EXPECT_TRUE(disk.problems.empty()) << Problems(disk);
}
