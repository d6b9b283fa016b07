#include "dataserver/store/tests/storefixture.h"

#include "dataserver/net/heaps.h"

using namespace storetest;

TEST_F(StoreTest, Smoke)
{
    const long before = ObjectHeap().LiveBlocks();
    TraceCapture trace;
    Open();
    for (auto& n : store->FileNames())
        std::printf("%s\n", n.c_str());
    Image p(IDI_EDescribeOfParameter);
    CDescribe* rec = Add(CGID_List::GetGID_ListOfParameter(), p.record);
    ASSERT_NE(rec, nullptr);
    std::printf("param id %s\n", static_cast<CDescribeOfParameter*>(rec)->name);
    Close();
    for (auto& l : trace.Lines())
        std::printf("%s\n", l.c_str());
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before);
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 1u);
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfStation()).size(), 1u);
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfGroupUser()).size(), 8u);
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfIUDevice()).size(), 3u);
    Close();
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before);
}
