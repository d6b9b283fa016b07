// The folder of a path of names: found, created on the way, compared with regard to case, and
// never found below itself in a damaged tree.
#include "core/lists/describefolderlist.h"
#include "core/lists/tests/kindsfixture.h"

namespace kindstest {
namespace {

using FolderPath = KindsTest;

QStringList path(std::initializer_list<const char*> names) { return utf8List(names); }

TEST_F(FolderPath, FindsExistingFolders)
{
    addFolder(1, -1, "A");
    addFolder(2, 1, "B");
    addFolder(3, -1, "B");
    addFolder(4, 2, "Насосы");
    EXPECT_EQ(DescribeFolder::findFromPath(path({"A"}), false).gid(), GID_Folder(1));
    EXPECT_EQ(DescribeFolder::findFromPath(path({"A", "B"}), false).gid(), GID_Folder(2));
    EXPECT_EQ(DescribeFolder::findFromPath(path({"B"}), false).gid(), GID_Folder(3));
    EXPECT_EQ(DescribeFolder::findFromPath(path({"A", "B", "Насосы"}), false).gid(), GID_Folder(4));
    EXPECT_TRUE(DescribeFolder::findFromPath(path({"B", "A"}), false).isNull());
    EXPECT_TRUE(DescribeFolder::findFromPath(path({"a"}), false).isNull());
    EXPECT_TRUE(DescribeFolder::findFromPath(QStringList(), false).isNull());
    EXPECT_TRUE(DescribeFolder::findFromPath(QStringList(), true).isNull());
    EXPECT_EQ(DescribeFolderList().count(), 4);
}

TEST_F(FolderPath, CreatesMissingFoldersOnce)
{
    addFolder(1, -1, "A");
    const DescribeFolder b = DescribeFolder::findFromPath(path({"A", "B"}), true);
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.name(), QStringLiteral("B"));
    EXPECT_EQ(b.gidParent(), GID_Folder(1));
    EXPECT_EQ(DescribeFolderList().count(), 2);
    // The same call again finds it.
    EXPECT_EQ(DescribeFolder::findFromPath(path({"A", "B"}), true), b);
    EXPECT_EQ(DescribeFolderList().count(), 2);
    // Another letter case is another folder.
    const DescribeFolder other = DescribeFolder::findFromPath(path({"a"}), true);
    ASSERT_TRUE(other.isValid());
    EXPECT_NE(other.ptr(), DescribeFolder::find(GID_Folder(1)).ptr());
    EXPECT_EQ(other.gidParent(), GID_Folder());
    EXPECT_EQ(DescribeFolderList().count(), 3);
}

TEST_F(FolderPath, TakesTheLastOfEqualNames)
{
    addFolder(1, -1, "A");
    addFolder(2, -1, "A");
    EXPECT_EQ(DescribeFolder::findFromPath(path({"A"}), false).gid(), GID_Folder(2));
}

TEST_F(FolderPath, AFolderThatIsItsOwnParentIsNotItsOwnChild)
{
    addFolder(5, 5, "X");
    EXPECT_EQ(DescribeFolder::findFromPath(path({"X"}), false).gid(), GID_Folder(5));
    // Without the guard every further "X" would find the same folder again.
    EXPECT_TRUE(DescribeFolder::findFromPath(path({"X", "X", "X"}), false).isNull());
}

} // namespace
} // namespace kindstest
