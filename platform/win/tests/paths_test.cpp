#include "platform/win/paths.h"
#include "platform/win/pathsfile.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/tests/process_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_ipc;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A private folder for the file tests, as a Windows-1251 text with "\" separators.
std::string workFolder()
{
    std::string folder = std::string(std::getenv("ULVO_TEMP")) + "/work";
    fs::create_directories(folder);
    return folder;
}

void writeText(const std::string& path, const std::string& text)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    CloseHandle(f);
}

} // namespace

TEST(Paths, WindowsFormsBecomeLinuxPaths)
{
    ::setenv("ULVO_DRIVE_ROOT", "/srv/drives/", 1);
    struct Case {
        const char* windows;
        const char* native; // empty: refused
        DWORD error;
    } cases[] = {
        {"C:\\Data\\a.txt", "/srv/drives/c/Data/a.txt", 0},
        {"d:/x/y/", "/srv/drives/d/x/y/", 0},
        {"C:", "/srv/drives/c", 0},
        {"C:\\", "/srv/drives/c/", 0},
        {"C:x\\y", "/srv/drives/c/x/y", 0},
        {"C:\\..\\..\\etc\\passwd", "/srv/drives/c/etc/passwd", 0}, // ".." stops at the drive's root
        {"C:\\a\\.\\b\\..\\c", "/srv/drives/c/a/c", 0},
        {"\\\\?\\C:\\long\\path", "/srv/drives/c/long/path", 0},
        {"\\var\\lib\\ulvo", "/var/lib/ulvo", 0},
        {"/var/lib/ulvo\\Project\\cfg.ini", "/var/lib/ulvo/Project/cfg.ini", 0},
        {"relative\\file.txt", "relative/file.txt", 0},
        {"a\\\\b//c", "a/b/c", 0},
        {"..\\up", "../up", 0},
        {"\\\\server\\share\\x", "", ERROR_BAD_NETPATH},
        {"//server/share", "", ERROR_BAD_NETPATH},
        {"\\\\?\\UNC\\server\\share", "", ERROR_BAD_NETPATH},
        {"\\\\.\\COM1", "", ERROR_INVALID_NAME},
        {"", "", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(win::toNativePath(c.windows), c.native) << c.windows;
        if (!*c.native) {
            EXPECT_EQ(GetLastError(), c.error) << c.windows;
        }
    }

    ::unsetenv("ULVO_DRIVE_ROOT");
    EXPECT_EQ(win::toNativePath("C:\\Data"), "");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DRIVE);
    EXPECT_EQ(win::toNativePath("\\tmp\\x"), "/tmp/x");
}

TEST(Paths, LinuxPathsAreShownInWindowsForm)
{
    ::setenv("ULVO_DRIVE_ROOT", "/srv/drives", 1);
    struct Case {
        const char* native;
        const char* windows;
    } cases[] = {
        {"/srv/drives/c/Data/a.txt", "C:\\Data\\a.txt"},
        {"/srv/drives/c", "C:\\"},
        {"/srv/drives/cd/x", "\\srv\\drives\\cd\\x"},
        {"/var/lib/ulvo", "\\var\\lib\\ulvo"},
        {"rel/x", "rel\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::toWindowsPath(c.native), c.windows) << c.native;
        EXPECT_EQ(win::toNativePath(win::toWindowsPath(c.native)), c.native == std::string("/srv/drives/c")
                                                                       ? std::string("/srv/drives/c/")
                                                                       : std::string(c.native));
    }
}

TEST(Paths, NamesOnDiskAreUtf8AndTextsAreWindows1251)
{
    const std::string folder = workFolder();
    const std::string cp1251Name = folder + "\\\xce\xf2\xf7\xb8\xf2.txt"; // "Отчёт.txt" in Windows-1251
    writeText(cp1251Name, "data");
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Отчёт.txt"));
    EXPECT_TRUE(PathFileExistsA(cp1251Name.c_str()));

    ASSERT_EQ(::chdir(folder.c_str()), 0);
    char full[MAX_PATH];
    LPSTR filePart = nullptr;
    DWORD n = GetFullPathNameA("sub\\..\\\xce\xf2\xf7\xb8\xf2.txt", MAX_PATH, full, &filePart);
    EXPECT_EQ(n, std::strlen(full));
    EXPECT_EQ(std::string(full), folder + "/\xce\xf2\xf7\xb8\xf2.txt");
    ASSERT_NE(filePart, nullptr);
    EXPECT_STREQ(filePart, "\xce\xf2\xf7\xb8\xf2.txt");
    EXPECT_EQ(GetFullPathNameA("x", 2, full, nullptr), folder.size() + 3); // size needed with the terminator

    // A folder that Windows-1251 cannot name is an error, not a wrong path.
    std::string foreign = std::string(std::getenv("ULVO_TEMP")) + "/日本";
    ::setenv("ULVO_TEMP", foreign.c_str(), 1);
    EXPECT_EQ(GetTempPathA(MAX_PATH, full), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(Paths, FileHandlesReadWriteAndSeek)
{
    const std::string path = workFolder() + "/handles.bin";
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(modeOf(path) & 0002, 0u); // never writable by others
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(f, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(SetFilePointer(f, 2, nullptr, FILE_BEGIN), 2u);
    char buffer[16] = {};
    EXPECT_TRUE(ReadFile(f, buffer, 3, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "234");
    EXPECT_EQ(SetFilePointer(f, -2, nullptr, FILE_END), 8u);
    EXPECT_TRUE(ReadFile(f, buffer, 16, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "89");
    EXPECT_TRUE(ReadFile(f, buffer, 16, &n, nullptr)); // at the end: success, nothing read
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SetFilePointer(f, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(f, 0, &high, FILE_BEGIN), 0u); // 4 GiB
    EXPECT_EQ(high, 1);
    DWORD sizeHigh = 9;
    EXPECT_EQ(GetFileSize(f, &sizeHigh), 10u);
    EXPECT_EQ(sizeHigh, 0u);
    CloseHandle(f);

    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
    } cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        const std::string target = c.exists ? path : workFolder() + "/missing.bin";
        HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " " << c.exists;
        EXPECT_EQ(GetLastError(), c.error) << c.disposition << " " << c.exists;
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        if (!c.exists)
            ::unlink(target.c_str());
    }
    EXPECT_EQ(CreateFileA(workFolder().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Paths, AttributesDeleteMoveAndCopy)
{
    const std::string folder = workFolder();
    const std::string a = folder + "\\a.txt", b = folder + "\\b.txt", hidden = folder + "/.hidden";
    writeText(a, "first");
    writeText(b, "second");
    writeText(hidden, "");
    EXPECT_EQ(GetFileAttributesA(a.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(hidden.c_str()), FILE_ATTRIBUTE_HIDDEN);
    if (::geteuid() != 0) { // root may write anything
        ::chmod((folder + "/b.txt").c_str(), 0444);
        EXPECT_EQ(GetFileAttributesA(b.c_str()), FILE_ATTRIBUTE_READONLY);
        ::chmod((folder + "/b.txt").c_str(), 0644);
    }
    EXPECT_EQ(GetFileAttributesA((folder + "\\none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readFile(folder + "/b.txt"), "second");
    EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(readFile(folder + "/b.txt"), "first");
    EXPECT_FALSE(PathFileExistsA(a.c_str()));

    ::chmod((folder + "/b.txt").c_str(), 0640);
    EXPECT_TRUE(CopyFileA(b.c_str(), a.c_str(), TRUE));
    EXPECT_EQ(readFile(folder + "/a.txt"), "first");
    EXPECT_EQ(modeOf(folder + "/a.txt"), 0640u);
    writeText(b, "changed");
    EXPECT_FALSE(CopyFileA(b.c_str(), a.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_TRUE(CopyFileA(b.c_str(), a.c_str(), FALSE));
    EXPECT_EQ(readFile(folder + "/a.txt"), "changed");
    EXPECT_FALSE(CopyFileA((folder + "/none").c_str(), a.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 3);

    EXPECT_TRUE(DeleteFileA(a.c_str()));
    EXPECT_FALSE(DeleteFileA(a.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA(folder.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Paths, FoldersComeFromTheEnvironmentAndAreCreated)
{
    const std::string root = std::getenv("ULVO_TEMP");
    EXPECT_EQ(win::privateTempFolder(), root);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(win::commonAppDataFolder(), std::getenv("ULVO_APPDATA"));
    EXPECT_EQ(win::userDataFolder(), std::getenv("ULVO_USERDATA"));
    EXPECT_TRUE(fs::is_directory(std::getenv("ULVO_APPDATA")));
    EXPECT_EQ(modeOf(std::getenv("ULVO_USERDATA")), 0700u);

    char path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), 0);
    EXPECT_STREQ(path, std::getenv("ULVO_APPDATA"));
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), 0);
    EXPECT_STREQ(path, std::getenv("ULVO_USERDATA"));
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), 0);
    EXPECT_STREQ(path, std::getenv("ULVO_USERDATA"));
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path), 0);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_NE(SHGetFolderPathA(nullptr, 0x7777, nullptr, SHGFP_TYPE_CURRENT, path), 0);
    EXPECT_EQ(GetTempPathA(MAX_PATH, path), root.size() + 1);
    EXPECT_EQ(std::string(path), root + "/");

    // The way the suite builds its folders: Windows separators after a Linux root.
    std::string deep = std::string(std::getenv("ULVO_APPDATA")) + "\\Title\\Solution\\Project";
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, deep.c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(std::string(std::getenv("ULVO_APPDATA")) + "/Title/Solution/Project"));
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, deep.c_str(), nullptr), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, "relative\\x", nullptr), ERROR_BAD_PATHNAME);
    EXPECT_TRUE(CreateDirectoryA((deep + "\\Topic").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((deep + "\\Topic").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA((deep + "\\No\\Topic").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(modeOf(std::string(std::getenv("ULVO_APPDATA")) + "/Title/Solution/Project/Topic") & 0002, 0u);
}

TEST(Paths, ThePrivateTemporaryFolderIsRefusedWhenOthersCanWriteIt)
{
    std::string open = std::string(std::getenv("ULVO_TEMP")) + "-open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ::setenv("ULVO_TEMP", open.c_str(), 1);
    EXPECT_EQ(win::privateTempFolder(), "");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // Without ULVO_TEMP: below the user's cache folder, never a fixed name in /tmp.
    ::unsetenv("ULVO_TEMP");
    ::unsetenv("XDG_CACHE_HOME");
    std::string home = open + "-home";
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(win::privateTempFolder(), home + "/.cache/ulvo/tmp");
    EXPECT_EQ(modeOf(home + "/.cache/ulvo/tmp"), 0700u);
    ::unsetenv("ULVO_USERDATA");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(win::userDataFolder(), home + "/.local/share/ulvo");
}
