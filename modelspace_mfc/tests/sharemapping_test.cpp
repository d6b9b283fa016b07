// The repository folder around a repository operation: reached or reported, never mapped.
#include "modelspace_mfc/location/sharemapping.h"

#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(ShareDriveMapping, ConnectsAnExistingFolderOnlyAndMapsNothing)
{
    const std::string folder = testenv::root() + "/repository";
    // mkdir fails on an existing folder, so the test needs a fresh root.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    {
        NetworkDriveConnection mapping{CString(folder.c_str())};
        // Constructing the mapping does not connect it, and LocalName stays empty until Connect
        // succeeds.
        EXPECT_FALSE(mapping.IsConnected());
        EXPECT_TRUE(mapping.LocalName().IsEmpty());
        EXPECT_TRUE(mapping.Connect(CString("user"), CString("secret")));
        EXPECT_TRUE(mapping.Connect(CString(), CString())); // once connected, stays so
        // The local name is the folder's own path.
        EXPECT_EQ(mapping.LocalName(), CString(folder.c_str()));
    }
    // The parent exists here and only the last part is missing; Connect must not create it.
    ShareDriveMapping missing{CString((folder + "/none").c_str())};
    EXPECT_FALSE(missing.Connect(CString(), CString()));
    EXPECT_TRUE(missing.LocalName().IsEmpty());
    ShareDriveMapping empty{CString()};
    EXPECT_FALSE(empty.Connect(CString(), CString()));
}
