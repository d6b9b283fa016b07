// The typed lists' cases that need what only the in-memory data server makes at will: a refusal
// with a reason of the test's choosing, a damaged list where two records carry one identifier, and
// a deleted record that stays readable.
#include "core/lists/describelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describewatcher.h"
#include "core/lists/tests/listfixture.h"
#include "core/model/describeparameterdummy.h"
#include "core/types/tests/msgcapture.h"

#include <thread>

using liststest::ListTest;
using inmemory::store;

using DescribeListTest = ListTest;

TEST_F(DescribeListTest, ARefusedUpdateReachesTheCallerWithTheServersReason)
{
    DescribeParameterList list;
    DescribeParameterDummy copy;
    copy.initDescribeAnalog();
    copy.setGid(GID_Par(1, 40));
    copy.setName(QStringLiteral("насос"));
    DescribeParameter live = list.append(copy);
    ASSERT_FALSE(live.isNull());
    QString why;
    store().refuseChanges("\xcd\xe5\xf2 \xef\xf0\xe0\xe2"); // "Нет прав" in Windows-1251
    live.setName(QStringLiteral("третье"));
    EXPECT_FALSE(list.update(live, &why));
    EXPECT_EQ(why, QStringLiteral("Нет прав"));
    store().acceptChanges();
    EXPECT_TRUE(list.remove(live));
}

TEST_F(DescribeListTest, RemoveFromListNeedsExactlyOneRecordOfTheIdentifier)
{
    const DescribeParameter a = parameter(1, 1, "a");
    const DescribeParameter b = parameter(1, 2, "b");
    const DescribeParameter c = parameter(1, 3, "c");
    EXPECT_TRUE(DescribeList::removeFromList(b));
    EXPECT_EQ(store().records(CGID_List::GID_ListOfParameter).size(), 2u);

    // A damaged list where two records carry one identifier: nothing is removed.
    store().change(CGID_List::GID_ListOfParameter, c.idRecord(), [&](CDescribe& r) { r.idRecord = a.idRecord(); });
    MessageCapture capture;
    EXPECT_FALSE(DescribeList::removeFromList(a));
    EXPECT_TRUE(capture.anyContains("Can't remove describe 117 from list"));
    EXPECT_EQ(store().records(CGID_List::GID_ListOfParameter).size(), 2u);
    EXPECT_EQ(store().liveComponents(), 1); // only the fixture's server
}

// A watcher made for a record the data server deleted meanwhile logs what it found and stays
// silent (the handle reads its record after the deletion).
TEST_F(DescribeListTest, WatcherOfAGoneRecordStaysSilent)
{
    liststest::application();
    const DescribeParameter watched = parameter(1, 1, "уйдёт");
    std::thread([&] {
        MessageCapture capture;
        DescribeWatcher watcher(watched);
        store().remove(CGID_List::GID_ListOfParameter, watched.idRecord());
        ASSERT_TRUE(liststest::pumpUntil([&] { return watcher.isCreated(); }));
        EXPECT_TRUE(capture.anyContains("count() != 1, gidListOwner"));
        EXPECT_TRUE(capture.anyContains("m_describe != lastDescribe"));
    }).join();
}
