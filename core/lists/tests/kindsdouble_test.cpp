// The cases of the kind lists that need what only the in-memory data server makes at will: lists
// that refuse changes, a folder without identifier and two station records of one identifier.
#include "core/lists/describealgorithmlist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describestationlist.h"
#include "core/lists/tests/kindsfixture.h"

namespace kindstest {
namespace {

using KindsOnDouble = KindsTest;

QStringList path(std::initializer_list<const char*> names) { return utf8List(names); }

TEST_F(KindsOnDouble, AFolderWithoutIdentifierHasNoChildren)
{
    // Created without an identifier: what follows it would otherwise land at the top.
    addFolder(-1, -1, "NoId");
    EXPECT_TRUE(DescribeFolder::findFromPath(path({"NoId", "x"}), true).isNull());
    EXPECT_EQ(DescribeFolderList().count(), 1);
    EXPECT_TRUE(DescribeFolder::findFromPath(path({"NoId"}), false).isValid());
}

TEST_F(KindsOnDouble, RefusedFolderCreationAnswersNull)
{
    inmemory::store().refuseChanges("read only");
    EXPECT_TRUE(DescribeFolder::findFromPath(path({"A"}), true).isNull());
    inmemory::store().acceptChanges();
    EXPECT_TRUE(DescribeFolderList().isEmpty());
}

TEST_F(KindsOnDouble, ARefusedAppendAnswersNull)
{
    inmemory::store().refuseChanges("read only");
    DescribeAlgorithmDummy algorithm;
    EXPECT_TRUE(DescribeAlgorithmList().append(algorithm).isNull());
    inmemory::store().acceptChanges();
}

TEST_F(KindsOnDouble, UsedGidsHoldEachStationOnce)
{
    addStation(1, "Server");
    addStation(2, "Client", false);
    addStation(3, "PUMP");
    addStation(4, "Pump 2");
    addStation(3, "PUMP again");
    EXPECT_EQ(DescribeStationList().usedGIDs(), (QSet<GID_Station>{1, 2, 3, 4}));
    DescribeStationList released;
    released.release();
    EXPECT_TRUE(released.usedGIDs().isEmpty());
}

} // namespace
} // namespace kindstest
