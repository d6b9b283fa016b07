// Saving a file through a temporary file and a rename.
#include "platform/win/replacefile.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path)
{
    // A path that cannot be opened gives an empty string, since the stream is then at its end from
    // the start.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    // The mask drops the file type bits, so a regular file's 0100640 becomes 0640. A path that
    // stat cannot reach gives 0.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::size_t entries(const std::string& folder)
{
    // Counts the direct entries only. A temporary file left beside the target raises the number by
    // one, which is how the tests notice it.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// This mode counts only when no file is there yet, whereas the one from exactMode() also overrides
// the mode of a file being replaced.
win::ReplaceOptions newFileMode(mode_t mode)
{
    win::ReplaceOptions o;
    o.newFileMode = mode;
    return o;
}
win::ReplaceOptions exactMode(mode_t mode)
{
    win::ReplaceOptions o;
    o.mode = mode;
    return o;
}
win::ReplaceOptions keepExisting()
{
    win::ReplaceOptions o;
    o.keepExisting = true;
    return o;
}

// Members are initialised in the order of their declaration, so folder must stay above file, which
// is built from it.
class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    const std::string folder = testenv::root() + "/replace";
    const std::string file = folder + "/settings.cfg";
};

} // namespace

TEST_F(ReplaceFile, ANewFileGetsItsContentsAndTheUsualMode)
{
    // umask() can only be read by setting it, so the second call puts the old value back. With a
    // mask of 022 the new file is expected to have 0644.
    const mode_t mask = ::umask(027);
    ::umask(mask); // only read; tests run one at a time in this process
    ASSERT_TRUE(win::replaceFile(file, "first"));
    EXPECT_EQ(readFile(file), "first");
    EXPECT_EQ(modeOf(file), 0666u & ~mask);

    ASSERT_TRUE(win::replaceFile(folder + "/shared", "x", newFileMode(0660)));
    EXPECT_EQ(modeOf(folder + "/shared"), 0660u) << "exactly, whatever the umask";
    EXPECT_EQ(entries(folder), 2u) << "no temporary file is left";
}

TEST_F(ReplaceFile, AReplacedFileKeepsItsModeUnlessOneIsGiven)
{
    writeFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The 0666 is for new files only, so the 0640 of the existing file wins.
    ASSERT_TRUE(win::replaceFile(file, "new", newFileMode(0666)));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(modeOf(file), 0640u);
    ASSERT_TRUE(win::replaceFile(file, "newer", exactMode(0600)));
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(ReplaceFile, AReaderOfTheOldFileKeepsReadingItWhole)
{
    writeFile(file, "old contents");
    // Opened before the save and read after it: a rename leaves the open stream on the old file,
    // while writing in place would change what it reads.
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(win::replaceFile(file, "new"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old contents");
    EXPECT_EQ(readFile(file), "new");
}

TEST_F(ReplaceFile, AFailureAtAnyStepLeavesTheOldFileWholeAndNothingElse)
{
    writeFile(file, "old");
    win::ReplaceStep failed{};

    // The contents cannot be written.
    EXPECT_FALSE(win::replaceFile(
        file,
        [](int fd) {
            // Four bytes reach the temporary file before the failure. errno is set last so that
            // the check below proves that the cleanup in replaceFile() preserves it.
            win::writeAll(fd, "half", 4);
            errno = ENOSPC;
            return false;
        },
        {}, &failed));
    EXPECT_EQ(failed, win::ReplaceStep::Write);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(entries(folder), 1u);

    // A folder stands where the file should go: the rename fails.
    fs::create_directory(folder + "/blocked");
    // A plain file cannot be renamed over a directory, so the contents are written in full and
    // only the last step fails.
    EXPECT_FALSE(win::replaceFile(folder + "/blocked", "x", {}, &failed));
    EXPECT_EQ(failed, win::ReplaceStep::Rename);
    EXPECT_TRUE(fs::is_directory(folder + "/blocked"));
    EXPECT_EQ(entries(folder), 2u);

    // The folder does not exist.
    EXPECT_FALSE(win::replaceFile(folder + "/missing/file", "x", {}, &failed));
    // Already the temporary file cannot be made, so the writing step is not reached.
    EXPECT_EQ(failed, win::ReplaceStep::Create);
    EXPECT_EQ(errno, ENOENT);

    // An existing file that must be kept.
    EXPECT_FALSE(win::replaceFile(file, "x", keepExisting(), &failed));
    // The refusal belongs to the rename step, so the new contents have been written by then and
    // their temporary file must be removed again.
    EXPECT_EQ(failed, win::ReplaceStep::Rename);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(entries(folder), 2u);
}

TEST_F(ReplaceFile, AProcessThatDiesWhileWritingLeavesTheOldFileWhole)
{
    writeFile(file, "old");
    // The child leaves through _exit() on both paths, so it does not go on running the tests of
    // its parent. Nothing cleans up after it, hence no check of entries() here.
    const pid_t child = ::fork();
    if (child == 0) {
        win::replaceFile(file, [](int fd) {
            win::writeAll(fd, "partial", 7);
            ::_exit(0); // ends in the middle of the save
            return true;
        });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(readFile(file), "old");
}

TEST_F(ReplaceFile, ALinkStaysAndTheFileItLeadsToIsReplaced)
{
    const std::string real = folder + "/real.cfg";
    writeFile(real, "old");
    // The link text is relative and is resolved from the link's own folder. A rename onto the link
    // itself would turn it into a plain file and leave real.cfg with "old".
    ASSERT_EQ(::symlink("real.cfg", file.c_str()), 0);
    ASSERT_TRUE(win::replaceFile(file, "new"));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readFile(real), "new");
}
