// The database file: where it lives, its modes, and clear errors when it is damaged or locked.
#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/winreg/tests/regtest.h"
#include "platform/winreg/winreg.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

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
