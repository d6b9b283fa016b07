// Named byte values kept as files.
#include "runtime/environment/filevar.h"

#include "platform/win/cmdline.h"
#include "runtime/environment/projectenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct FileVarTest : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program /titlename=T /solution=S /project=P");
        runtime::resetProjectEnvironment();
        ASSERT_NE(var.SelectTopic("CLSID_StationGate", 1), 0);
        folder = var.GetTopicFolder().GetString();
    }
    std::size_t entries() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
            ++n;
        return n;
    }
    CFileVar var;
    std::string folder;
};

} // namespace

TEST_F(FileVarTest, ReadsBackExactlyWhatWasWritten)
{
    const char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(var.Set("InfoThis.st05", eight, 8), 1);
    char buffer[16] = {};
    EXPECT_EQ(var.Get("InfoThis.st05", buffer, 8), 1);
    EXPECT_EQ(std::string(buffer, 8), std::string(eight, 8));
    EXPECT_EQ(var.Get("InfoThis.st05", buffer, 16), 0); // the value is shorter
    DWORD size = sizeof buffer;
    EXPECT_EQ(var.Get("InfoThis.st05", buffer, &size), 8u);
    EXPECT_EQ(size, 8u);
    size = 4;
    EXPECT_EQ(var.Get("InfoThis.st05", buffer, &size), 4u);
    EXPECT_EQ(var.Get("missing", buffer, 8), 0);
    size = sizeof buffer;
    EXPECT_EQ(var.Get("missing", buffer, &size), 0u);
    EXPECT_EQ(size, 0u);
}

TEST_F(FileVarTest, AShorterValueReplacesALongerOneWhole)
{
    ASSERT_EQ(var.Set("v", "long value", 10), 1);
    ASSERT_EQ(var.Set("v", "abc", 3), 1);
    EXPECT_EQ(fs::file_size(folder + "/v"), 3u);
    ASSERT_EQ(var.Set("empty", "", 0), 1);
    char buffer[4];
    EXPECT_EQ(var.Get("empty", buffer, 0u), 1);
}

TEST_F(FileVarTest, AValueIsReplacedAtomically)
{
    ASSERT_EQ(var.Set("CLSIDS", "old-value", 9), 1);
    // A reader that opened the old value keeps reading it whole while the new one is written.
    const int reader = ::open((folder + "/CLSIDS").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(var.Set("CLSIDS", "new", 3), 1);
    char old[16] = {};
    EXPECT_EQ(::read(reader, old, sizeof old), 9);
    EXPECT_EQ(std::string(old), "old-value");
    ::close(reader);
    char now[3];
    EXPECT_EQ(var.Get("CLSIDS", now, 3), 1);
    EXPECT_EQ(std::string(now, 3), "new");
    // No temporary file is left behind, and the value is open to the owner and the group only.
    EXPECT_EQ(entries(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/CLSIDS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(FileVarTest, AFailedWriteLeavesNothingBehind)
{
    // A folder in the way of the value: the final rename fails.
    fs::create_directory(folder + "/blocked");
    EXPECT_EQ(var.Set("blocked", "data", 4), 0);
    EXPECT_TRUE(fs::is_directory(folder + "/blocked"));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileVarTest, NamesFromOutsideAreChecked)
{
    const std::string tooLong(200, 'n');
    for (const char* name : {"../escape", "a/b", "a\\b", "..", "", tooLong.c_str()}) {
        EXPECT_EQ(var.Set(name, "x", 1), 0) << name;
        char c;
        EXPECT_EQ(var.Get(name, &c, 1), 0) << name;
    }
    EXPECT_EQ(entries(), 0u);
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "escape"));
}

TEST_F(FileVarTest, WithoutATopicNothingIsTouched)
{
    CFileVar none;
    EXPECT_EQ(none.SelectTopic("../outside", 1), 0);
    EXPECT_TRUE(none.GetTopicFolder().IsEmpty());
    EXPECT_EQ(none.Set("v", "x", 1), 0);
    char c;
    EXPECT_EQ(none.Get("v", &c, 1), 0);

    // A topic whose folder cannot be made (a file is in the way) empties the topic folder.
    ASSERT_EQ(var.Set("file", "x", 1), 1);
    CFileVar blocked;
    ASSERT_NE(blocked.SelectTopic("CLSID_StationGate", 1), 0);
    EXPECT_EQ(blocked.SelectTopic("CLSID_StationGate/file", 1), 0);
    EXPECT_TRUE(blocked.GetTopicFolder().IsEmpty());
    EXPECT_EQ(blocked.Set("v", "x", 1), 0);
}
