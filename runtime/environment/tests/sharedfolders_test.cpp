// Folders and files shared by the processes of one station.
#include "runtime/environment/sharedfolders.h"

#include "tests/support/testenv.h"

#include "platform/win/cmdline.h"
#include "platform/win/pathsfolders.h"
#include "runtime/environment/projectenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Masks off the file type and keeps the permission, setgid and sticky bits. A failed stat gives
// all bits set, which no real mode equals; even masked with 0777 it is 0777 and not the expected
// 0770.
unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
}

// The buffer starts zeroed, so a call that writes nothing gives an empty string instead of stray
// bytes.
std::string appData()
{
    char root[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, root);
    return root;
}

// The three options name the levels below the common application data, so project folders in these
// tests end in /T/S/P.
struct SharedFoldersTest : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program /titlename=T /solution=S /project=P");
        runtime::resetProjectEnvironment();
    }
    // Not created by SetUp: a test that writes a file here has to create the folder first.
    std::string base = testenv::root() + "/shared";
};

} // namespace

TEST_F(SharedFoldersTest, FolderPathsAreCreatedForOwnerAndGroupInEitherSeparatorForm)
{
    ASSERT_NE(CreateFolderPathForAllUser((base + "/a/b/c").c_str()), 0);
    // Backslashes and a trailing separator must lead to the same kind of tree as the first form.
    std::string windowsForm = base + "\\x\\y\\";
    ASSERT_NE(CreateFolderPathForAllUser(windowsForm.c_str()), 0);
    for (const char* level : {"", "/a", "/a/b", "/a/b/c", "/x", "/x/y"}) {
        const std::string path = base + level;
        ASSERT_TRUE(fs::is_directory(path)) << path;
        // The mask leaves a setgid or sticky bit out of the comparison. A plain mkdir under the
        // common umask 022 would leave 0750, so the group's write right has to come from the
        // function itself.
        EXPECT_EQ(modeOf(path) & 0777, 0770u) << path; // never open to others
    }
    EXPECT_EQ(CreateFolderPathForAllUser((base + "/a/b/c").c_str()), 0); // exists already
    EXPECT_EQ(CreateFolderPathForAllUser(""), 0);
}

TEST_F(SharedFoldersTest, FolderAndFileTests)
{
    ASSERT_NE(CreateFolderPathForAllUser(base.c_str()), 0);
    const std::string file = base + "/f.bin";
    // The temporary stream closes at the end of this statement, so the 5 bytes are on disk before
    // the size is asked for.
    std::ofstream(file) << "12345";
    // The size and the time start with values the calls must overwrite, so an output left
    // untouched shows up.
    ULONGLONG size = 99;
    FILETIME written{1, 1};
    EXPECT_NE(IsFilePath(file.c_str(), &size, &written), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_NE(written.dwHighDateTime, 1u);
    EXPECT_EQ(IsFolderPath(file.c_str(), &size, &written), 0);
    EXPECT_EQ(size, 0u); // cleared on a negative answer
    EXPECT_EQ(written.dwLowDateTime, 0u);
    // Each output pointer may be null on its own, and both may be null together, as the next lines
    // do.
    EXPECT_NE(IsFolderPath(base.c_str(), &size, nullptr), 0);
    EXPECT_EQ(IsFilePath(base.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(IsFilePath((base + "/none").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(IsFolderPath(nullptr, nullptr, nullptr), 0);

    EXPECT_EQ(AssignAllPermissionForAllUser(file.c_str()), 1);
    EXPECT_EQ(modeOf(file), 0660u);
    EXPECT_EQ(AssignAllPermissionForAllUser((base + "/none").c_str()), 0);
}

TEST_F(SharedFoldersTest, DescriptorGrantsOwnerAndGroup)
{
    void* descriptor = nullptr;
    EXPECT_EQ(GetDefaultSecurityDescriptor(descriptor), 1);
    ASSERT_NE(descriptor, nullptr);
    const auto* access = static_cast<const SharedAccessDescriptor*>(descriptor);
    // Checks only the bits for others, so the owner and group bits of folders may change without
    // failing here.
    EXPECT_EQ(access->folderMode & 07, 0u);
    EXPECT_EQ(access->fileMode, 0660u);
}

TEST_F(SharedFoldersTest, ProjectFolderOfTheCommonApplicationData)
{
    char path[MAX_PATH];
    ASSERT_NE(GetAllUserFolderApplicationData(path, "CLSIDS", 1), 0);
    EXPECT_EQ(std::string(path), appData() + "/T/S/P/CLSIDS");
    EXPECT_TRUE(fs::is_directory(path));
    // The levels above the topic are created by the same call and need the same mode as the last
    // one.
    EXPECT_EQ(modeOf(appData() + "/T/S/P") & 0777, 0770u);
    EXPECT_EQ(modeOf(path) & 0777, 0770u);

    ASSERT_NE(GetAllUserFolderApplicationData(path, nullptr, 1), 0);
    EXPECT_EQ(std::string(path), appData() + "/T/S/P");
    // With 0 as the last argument a missing folder is only reported, and the next line checks that
    // it was not created.
    EXPECT_EQ(GetAllUserFolderApplicationData(path, "missing", 0), 0);
    EXPECT_FALSE(fs::exists(appData() + "/T/S/P/missing"));
}

TEST_F(SharedFoldersTest, NamesFromOutsideNeverLeaveTheProjectFolder)
{
    char path[MAX_PATH];
    for (const char* topic : {"../up", "a/../../up", "/abs", "C:\\x"})
        EXPECT_EQ(GetAllUserFolderApplicationData(path, topic, 1), 0) << topic;
    // Both relative topics would end here: from T/S/P, "../up" climbs one level, and "a/../../up"
    // goes down one and climbs two.
    EXPECT_FALSE(fs::exists(appData() + "/T/S/up"));
}

TEST_F(SharedFoldersTest, AnUnsafeProjectNameIsRefused)
{
    win::setCommandLine("program /titlename=T /solution=S /project=..");
    char path[MAX_PATH];
    EXPECT_EQ(GetAllUserFolderApplicationData(path, "CLSIDS", 1), 0);
    // Where T/S/../CLSIDS would lead if the project name were joined unchecked.
    EXPECT_FALSE(fs::exists(appData() + "/T/CLSIDS"));
}

TEST_F(SharedFoldersTest, PathsLongerThanTheBufferAreRefused)
{
    char path[MAX_PATH];
    // 302 characters in all, more than MAX_PATH, while each part stays below the usual limit of
    // 255 for one name. The refusal therefore comes from the whole length.
    const std::string longTopic = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    EXPECT_EQ(GetAllUserFolderApplicationData(path, longTopic.c_str(), 1), 0);
    // Even after a refusal the buffer must hold a terminated string, since the array was not
    // initialised here.
    EXPECT_LT(std::string(path).size(), std::size_t(MAX_PATH));
}

TEST_F(SharedFoldersTest, SafeNameParts)
{
    // The last name has only bytes above 0x7F. They are negative as signed char, so a test for
    // control characters must not catch them.
    for (const char* good : {"st05", "client3", "InfoThis.x", "a.b", "query_10.0.0.1_77", "\xCF\xF0\xEE\xE5\xEA\xF2"})
        EXPECT_TRUE(project::IsSafeNamePart(good)) << good;
    const std::string tooLong(project::kMaxNamePart + 1, 'n');
    // "x..y" climbs nowhere and is refused all the same: two dots in a row are not allowed at any
    // place.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "x..y", "tab\there", tooLong.c_str()})
        EXPECT_FALSE(project::IsSafeNamePart(bad)) << bad;
    EXPECT_FALSE(project::IsSafeNamePart(nullptr));
    // The limit itself is allowed; tooLong is one character over it.
    EXPECT_TRUE(project::IsSafeNamePart(std::string(project::kMaxNamePart, 'n').c_str()));
}

TEST_F(SharedFoldersTest, ModuleFolder)
{
    CString folder;
    CString file;
    const CString& answer = GetModuleFolder(folder, file);
    // Compares addresses: the answer is the caller's own string and lives only as long as that
    // does.
    EXPECT_EQ(&answer, &folder);
    // The name of this test program, so renaming the build target means changing this text.
    EXPECT_EQ(file, "runtime_sharedfolders_tests");
    EXPECT_TRUE(fs::exists(std::string(folder) + "/" + std::string(file)));
}
