// The database file: where it lives, its modes, and clear errors when it is damaged or locked.
#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/winreg/tests/regtest.h"
#include "platform/winreg/winreg.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Points the registry at another file for one test and back afterwards.
class OtherDatabase {
public:
    explicit OtherDatabase(const std::string& path)
    {
        const char* old = std::getenv(win::env::kRegistry);
        m_old = old ? old : "";
        ::setenv(win::env::kRegistry, path.c_str(), 1);
        win::closeRegistry();
    }
    ~OtherDatabase()
    {
        ::setenv(win::env::kRegistry, m_old.c_str(), 1);
        win::closeRegistry();
        win::setRegistryBusyTimeout(5000);
    }

private:
    std::string m_old;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes, std::streamoff at = 0)
{
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) {
        std::ofstream create(path, std::ios::binary);
        create << bytes;
        return;
    }
    out.seekp(at);
    out << bytes;
}

unsigned mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

LSTATUS writeSomething()
{
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\UlvoTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = regtest::setDword(key, "v", 1);
        RegCloseKey(key);
    }
    return rc;
}

} // namespace

TEST(RegistryDatabase, DefaultPlaceAndPrivateModes)
{
    const std::string root = testenv::root();
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";

    OtherDatabase other("");
    ::setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
    EXPECT_EQ(win::registryPath(), root + "/xdg/ulvo/registry.db");
    ASSERT_EQ(writeSomething(), ERROR_SUCCESS);
    EXPECT_EQ(mode(root + "/xdg/ulvo/registry.db"), 0600u);
    EXPECT_EQ(mode(root + "/xdg/ulvo/registry.db-wal"), 0600u);
    EXPECT_EQ(mode(root + "/xdg/ulvo"), 0700u);
    EXPECT_EQ(mode(root + "/xdg"), 0700u);

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (root + "/home").c_str(), 1);
    EXPECT_EQ(win::registryPath(), root + "/home/.config/ulvo/registry.db");

    oldXdg ? ::setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    oldHome ? ::setenv("HOME", keepHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST(RegistryDatabase, GarbageFileIsAnErrorNotAnEmptyRegistry)
{
    const std::string path = testenv::root() + "/garbage.db";
    const std::string garbage(8192, '\x5a');
    writeFile(path, garbage);
    OtherDatabase other(path);

    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(writeSomething(), ERROR_BADDB);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "v", nullptr, nullptr, nullptr, &size), ERROR_BADDB);
    char name[32];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_BADDB);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "registry: "), 1) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_EQ(readFile(path), garbage) << "a damaged file is never overwritten";

    // A SQLite file of something else is refused the same way.
    const std::string foreign = testenv::root() + "/foreign.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    OtherDatabase again(foreign);
    EXPECT_EQ(writeSomething(), ERROR_BADDB);
}

TEST(RegistryDatabase, DamagedPagesAreAnError)
{
    const std::string path = testenv::root() + "/damaged.db";
    {
        OtherDatabase other(path);
        HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest");
        ASSERT_NE(key, nullptr);
        for (int i = 0; i < 300; ++i) {
            HKEY sub = regtest::create(key, "Key" + std::to_string(i));
            ASSERT_EQ(regtest::set(sub, "text", REG_SZ, regtest::sz(std::string(100, 'a' + i % 26))), ERROR_SUCCESS);
            RegCloseKey(sub);
        }
        RegCloseKey(key);
    } // closed: everything is in the main file now
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    writeFile(path, std::string(bytes.size() - 4096, '\xA5'), 4096); // every page but the first

    OtherDatabase other(path);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\UlvoTest\\Key7", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(writeSomething(), ERROR_BADDB);
}

TEST(RegistryDatabase, LockedDatabaseFailsAfterTheTimeout)
{
    ASSERT_EQ(writeSomething(), ERROR_SUCCESS);
    win::setRegistryBusyTimeout(200);
    EXPECT_EQ(win::registryBusyTimeout(), 200u);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(win::registryPath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(writeSomething(), ERROR_CANTWRITE);
    EXPECT_EQ(writeSomething(), ERROR_CANTWRITE);
    // Readers are not held up by a writer.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\UlvoTest", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD v = 0, size = sizeof v;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_SUCCESS);
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

    // A connection that keeps the whole file to itself holds readers up too (it can take the file
    // only while no one else has it open).
    win::closeRegistry();
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    size = sizeof v;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_CANTREAD);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "registry: "), 2) << err;
    EXPECT_NE(err.find("locked"), std::string::npos) << err;

    sqlite3_close(holder); // the lock goes with its holder
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(writeSomething(), ERROR_SUCCESS);
    RegCloseKey(key);
    win::setRegistryBusyTimeout(5000);
}

TEST(RegistryDatabase, UnusablePlaceIsAnError)
{
    const std::string file = testenv::root() + "/plain-file";
    writeFile(file, "x");
    OtherDatabase other(file + "/registry.db");
    EXPECT_EQ(writeSomething(), ERROR_CANTOPEN);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_CANTOPEN);
}

TEST(RegistryDatabase, TheLogStaysBoundedWhileReadersNeverPause)
{
    // Readers of another connection that always overlap keep a passive checkpoint from ever
    // completing; the log must still be cut back.
    ASSERT_EQ(writeSomething(), ERROR_SUCCESS);
    const std::string path = win::registryPath();
    std::atomic<bool> stop{false};
    auto reader = [&](int offsetMs) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(db, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
        while (!stop) {
            sqlite3_exec(db, "BEGIN; SELECT count(*) FROM vals;", nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    };
    std::thread first(reader, 0), second(reader, 2);

    HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\Log");
    ASSERT_NE(key, nullptr);
    const std::string data(3000, 'x');
    off_t largest = 0;
    for (int i = 0; i < 8000; ++i) {
        ASSERT_EQ(regtest::set(key, "v" + std::to_string(i % 50), REG_BINARY, data), ERROR_SUCCESS);
        struct stat st {};
        if (i % 25 == 0 && ::stat((path + "-wal").c_str(), &st) == 0)
            largest = std::max(largest, st.st_size);
    }
    stop = true;
    first.join();
    second.join();
    RegCloseKey(key);
    // About 4 KiB a write without checkpoints (over 30 MiB); a truncation is tried at 8 MiB and,
    // when the readers keep it out, again at every 2 MiB more.
    EXPECT_LT(largest, off_t(20) << 20) << "the log grew to " << largest << " bytes";
}

namespace {

// A copy of the peer, with the platform library it loads from its own folder, in a folder that
// any user may enter and run programs from: the build may lie below a home folder that only its
// owner may enter (mode 0700, as root's is and many desktops' are), where another user cannot reach
// the peer. Removed at the end; `why()` says why there is none.
class ReachablePeer {
public:
    ReachablePeer()
    {
        namespace fs = std::filesystem;
        const fs::path platform = fs::path(testenv::binDir()) / "Platform.so";
        char folder[] = "/tmp/ulvo-peer-XXXXXX";
        if (!::mkdtemp(folder)) {
            m_why = std::string("no folder in /tmp: ") + std::strerror(errno);
            return;
        }
        m_folder = folder;
        std::error_code ec;
        const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(m_folder, open, ec);
        m_library = (fs::path(m_folder) / platform.filename()).string();
        for (const fs::path& from : {fs::path(WINREG_PEER), platform}) {
            const fs::path to = fs::path(m_folder) / from.filename();
            if (!ec)
                fs::copy_file(from, to, ec);
            if (!ec)
                fs::permissions(to, open, ec);
        }
        if (ec)
            m_why = "the copy in " + m_folder + " failed: " + ec.message();
    }
    ~ReachablePeer()
    {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    std::string path() const { return m_folder + "/" + std::filesystem::path(WINREG_PEER).filename().string(); }
    const std::string& library() const { return m_library; }
    // A sanitizer's options for the peer: a suppressions file named there (in a folder the other
    // user may not enter either) copied beside the peer and named there instead.
    std::string sanitizerOptions(const std::string& item) const
    {
        namespace fs = std::filesystem;
        const std::size_t equals = item.find('=');
        std::string options = item.substr(equals + 1);
        std::string out = item.substr(0, equals + 1);
        // The sanitizers take options apart at spaces, commas and colons alike.
        std::size_t begin = 0;
        while (begin <= options.size()) {
            std::size_t end = options.find_first_of(" \t,:", begin);
            if (end == std::string::npos)
                end = options.size();
            std::string option = options.substr(begin, end - begin);
            if (option.rfind("suppressions=", 0) == 0) {
                const fs::path from = option.substr(std::strlen("suppressions="));
                const fs::path to = fs::path(m_folder) / from.filename();
                std::error_code ec;
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
                option = "suppressions=" + to.string();
            }
            if (!option.empty())
                out += (out.back() == '=' ? "" : " ") + option;
            begin = end + 1;
        }
        return out;
    }
    const std::string& why() const { return m_why; }

private:
    std::string m_folder;
    std::string m_library;
    std::string m_why;
};

// Runs `child` in a process of its own as `uid` (a user without a home, no supplementary groups);
// its exit code, or -1.
template <class Child>
int runAs(uid_t uid, Child child)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
        child();
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why `uid` cannot run the peer's copy; empty when it can.
std::string unreachableFor(uid_t uid, const ReachablePeer& peer)
{
    const std::string program = peer.path();
    const int code = runAs(uid, [&] {
        ::_exit(::access(program.c_str(), X_OK) == 0 && ::access(peer.library().c_str(), R_OK) == 0 ? 0 : errno & 0x7f);
    });
    if (code == 0)
        return {};
    return "user " + std::to_string(uid) + " cannot run " + program + ": " +
           (code > 0 && code < 126 ? std::strerror(code) : "exit " + std::to_string(code));
}

// Runs the peer's copy as `uid` with no registry or home in its environment; its exit code, or -1.
int runWithoutHome(uid_t uid, const ReachablePeer& peer, const std::vector<std::string>& args)
{
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) {
        std::string item = *p;
        if (item.rfind("HOME=", 0) == 0 || item.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            item.rfind(std::string(win::env::kRegistry) + "=", 0) == 0)
            continue;
        const bool sanitizer = item.find("SAN_OPTIONS=") != std::string::npos && item.find('=') == item.find("SAN_OPTIONS=") + 11;
        env.push_back(sanitizer ? peer.sanitizerOptions(item) : item);
    }
    std::vector<std::string> all = args;
    all.insert(all.begin(), peer.path());
    std::vector<char*> argv, envp;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    return runAs(uid, [&] { ::execve(argv[0], argv.data(), envp.data()); });
}

} // namespace

TEST(RegistryDatabase, WithoutAHomeTheFallbackFolderMustBeThisUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run a process as a user who has no home";
    uid_t uid = 2100000000u + static_cast<uid_t>(::getpid() % 1000000);
    while (::getpwuid(uid))
        ++uid;
    const ReachablePeer peer;
    if (!peer.why().empty())
        GTEST_SKIP() << "no copy of the registry peer that another user may run: " << peer.why();
    if (const std::string why = unreachableFor(uid, peer); !why.empty())
        GTEST_SKIP() << why;
    const std::string folder = "/tmp/ulvo-" + std::to_string(uid);
    auto cleanUp = [&] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        // Where a registry without a home once went: only what that user made there.
        for (const char* left : {"/tmp/.config/ulvo/registry.db", "/tmp/.config/ulvo/registry.db-wal",
                                 "/tmp/.config/ulvo/registry.db-shm"}) {
            struct stat st {};
            if (::lstat(left, &st) == 0 && st.st_uid == uid)
                ::unlink(left);
        }
        for (const char* made : {"/tmp/.config/ulvo", "/tmp/.config"}) {
            struct stat st {};
            if (::lstat(made, &st) == 0 && st.st_uid == uid)
                ::rmdir(made);
        }
    };
    cleanUp();
    struct Guard {
        std::function<void()> f;
        ~Guard() { f(); }
    } atEnd{cleanUp};

    // Someone else made a folder of that name that anyone may write: never used.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(runWithoutHome(uid, peer, {"try-write", "Software\\UlvoTest"}), 10);
    EXPECT_FALSE(std::filesystem::exists(folder + "/registry.db"));
    cleanUp();

    // A link in its place is not followed either.
    const std::string elsewhere = testenv::root() + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_EQ(runWithoutHome(uid, peer, {"try-write", "Software\\UlvoTest"}), 10);
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/registry.db"));
    cleanUp();

    // None yet: it is made private to that user and used.
    EXPECT_EQ(runWithoutHome(uid, peer, {"try-write", "Software\\UlvoTest"}), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(mode(folder + "/registry.db"), 0600u);
    cleanUp();
}
