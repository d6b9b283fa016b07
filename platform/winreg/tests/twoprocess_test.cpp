// Two processes on one registry: this test and winreg_peer read and write the same keys.
#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/winreg/regsettings.h"
#include "platform/winreg/tests/regtest.h"
#include "platform/winreg/winreg.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Handed to the child unchanged, so it inherits the variable that names the registry file and
// works on the same database.
extern char** environ;

namespace {

// Owns one child process. A nonzero m_pid means the child is still to be reaped, by wait() or else
// by the destructor, so a test that returns early leaves no process running.
class Peer {
public:
    explicit Peer(std::vector<std::string> args)
    {
        // By convention the first argument is the program itself. It has to go in before the
        // pointers below are taken, as inserting moves the strings.
        args.insert(args.begin(), WINREG_PEER);
        // These pointers lead into args, which outlives the spawn call; the child gets its own
        // copy. The null at the end is what tells posix_spawn where the list stops.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The error comes back as the return value, and the pid is unspecified then, so it is set
        // to 0 for "no child".
        if (::posix_spawn(&m_pid, WINREG_PEER, nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
    }
    ~Peer()
    {
        // The check is essential: kill with pid 0 would signal the whole process group, this test
        // included.
        if (m_pid) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit code; -1 when it did not end within a minute (it is then killed).
    int wait()
    {
        // Either the spawn failed or an earlier wait() already collected the child.
        if (!m_pid)
            return -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs. On a timeout m_pid stays set, which
        // leaves the killing and reaping to the destructor.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Once reaped, the pid may be given to another process, so the destructor must no longer
        // signal it.
        m_pid = 0;
        // A child ended by a signal has no exit code. The -1 cannot be mistaken for one, as those
        // run from 0 to 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = 0;
};

// The temporary lives until wait() has returned, so a peer that ran out of time is killed before
// the caller goes on.
int runPeer(std::vector<std::string> args) { return Peer(std::move(args)).wait(); }

// False for a missing value, for one of another type and for one longer than four bytes, which
// does not fit the buffer. Tests that need the reason call RegQueryValueExA themselves.
bool getDword(HKEY key, const char* name, DWORD& v)
{
    DWORD type = 0, size = sizeof v;
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

} // namespace

TEST(RegistryProcesses, TypedValuesPassBetweenProcesses)
{
    HKEY mine = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\FromTest");
    ASSERT_NE(mine, nullptr);
    for (const auto& v : regtest::typedValues("test"))
        ASSERT_EQ(regtest::set(mine, v.name, v.type, v.data), ERROR_SUCCESS);
    // The path differs in case from the one created above, so the peer must find the key
    // regardless of spelling.
    EXPECT_EQ(runPeer({"check-types", "SOFTWARE\\ulvotest\\fromtest", "test"}), 0);

    ASSERT_EQ(runPeer({"write-types", "Software\\UlvoTest\\FromPeer", "peer"}), 0);
    HKEY theirs = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\UlvoTest\\FromPeer", 0, KEY_READ, &theirs), ERROR_SUCCESS);
    for (const auto& v : regtest::typedValues("peer")) {
        DWORD type = 0;
        std::string data;
        ASSERT_EQ(regtest::get(theirs, v.name, type, data), ERROR_SUCCESS) << v.name;
        EXPECT_EQ(type, v.type) << v.name;
        EXPECT_EQ(data, v.data) << v.name;
    }
    RegCloseKey(theirs);
    RegCloseKey(mine);
}

TEST(RegistryProcesses, EachSeesTheOthersChangesAtOnce)
{
    HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\PingPong");
    ASSERT_NE(key, nullptr);
    const int rounds = 20;
    // Started after the key exists and before the first ping, so both sides run together through
    // all rounds.
    Peer peer({"pong", "Software\\UlvoTest\\PingPong", std::to_string(rounds)});
    for (DWORD n = 1; n <= rounds; ++n) {
        ASSERT_EQ(regtest::setDword(key, "Ping", n), ERROR_SUCCESS);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        DWORD pong = 0;
        // Only an answer equal to n ends the wait. In round 2 the Pong of 1 left from round 1 does
        // not count, so each round needs a fresh write seen in both directions.
        while (!(getDword(key, "Pong", pong) && pong == n)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no answer to ping " << n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(peer.wait(), 0);
    RegCloseKey(key);
}

TEST(RegistryProcesses, WritersAtTheSameTimeLoseNothing)
{
    HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\Busy");
    ASSERT_NE(key, nullptr);
    // Runs alongside the loop below, so the writes of the two processes can interleave.
    Peer peer({"hammer", "Software\\UlvoTest\\Busy", "peer"});
    for (DWORD i = 0; i < 200; ++i) {
        std::string name = "test-" + std::to_string(i);
        DWORD back = 0;
        ASSERT_EQ(regtest::setDword(key, name.c_str(), i), ERROR_SUCCESS);
        // Each write is read back at once, while the other process may be writing too.
        ASSERT_TRUE(getDword(key, name.c_str(), back));
        EXPECT_EQ(back, i);
        ASSERT_EQ(regtest::setDword(key, "Shared", i), ERROR_SUCCESS);
    }
    // The peer must be finished before the names are counted, or its last values could still be on
    // their way.
    ASSERT_EQ(peer.wait(), 0);
    std::vector<std::string> names = regtest::valueNames(key);
    // 200 values named test-, 200 named peer- and the one called Shared. Fewer would mean that one
    // writer's change was lost to the other's.
    EXPECT_EQ(names.size(), 401u);
    for (const char* tag : {"peer-", "test-"})
        for (DWORD i = 0; i < 200; ++i) {
            DWORD v = 0;
            EXPECT_TRUE(getDword(key, (tag + std::to_string(i)).c_str(), v) && v == i) << tag << i;
        }
    RegCloseKey(key);
}

TEST(RegistryProcesses, KeyDeletedByAnotherProcess)
{
    // The handle is on Inner, while the peer deletes its parent Victim with all below it.
    HKEY victim = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\Victim\\Inner");
    ASSERT_NE(victim, nullptr);
    ASSERT_EQ(regtest::setDword(victim, "v", 1), ERROR_SUCCESS);
    ASSERT_EQ(runPeer({"delete-tree", "Software\\UlvoTest\\Victim"}), 0);
    DWORD v = 0;
    EXPECT_FALSE(getDword(victim, "v", v));
    DWORD size = sizeof v;
    // getDword reports only failure. The direct call shows that the handle knows its key is gone,
    // which is a different answer from a value that is not there.
    EXPECT_EQ(RegQueryValueExA(victim, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_KEY_DELETED);
    EXPECT_EQ(regtest::setDword(victim, "v", 2), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(victim, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
    // A handle to a deleted key still has to be closed, and closing it succeeds.
    EXPECT_EQ(RegCloseKey(victim), ERROR_SUCCESS);
}

TEST(RegistryProcesses, SettingsWrittenByQtInAnotherProcess)
{
    ASSERT_EQ(runPeer({"qsettings-write", "Software\\UlvoTest\\QtPeer"}), 0);
    HKEY key = nullptr;
    // The last part of the path, Qt, is a key below the path given to the peer.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\UlvoTest\\QtPeer\\Qt", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(regtest::get(key, "Text", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, regtest::sz(regtest::cp("Привет из Qt")));
    ASSERT_EQ(regtest::get(key, "Number", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // 0x2a is 42, low byte first.
    EXPECT_EQ(data, std::string("\x2a\0\0\0", 4));
    ASSERT_EQ(regtest::get(key, "Bytes", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, std::string("\x01\x02\x03", 3));
    ASSERT_EQ(regtest::get(key, "Real", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    RegCloseKey(key);
}

TEST(RegistryProcesses, WhatThisProcessReadBeforeGivesWayToAnotherProcessesChangeAtTheNextRead)
{
    HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\Cached");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(regtest::setDword(key, "a", 1), ERROR_SUCCESS);
    DWORD v = 0;
    // Read twice, so that the second read is one an unchanged registry answers from memory.
    ASSERT_TRUE(getDword(key, "a", v));
    ASSERT_TRUE(getDword(key, "a", v));
    ASSERT_EQ(v, 1u);
    HKEY missing = nullptr;
    // Asked twice for the same reason as the value: an answer of "no such key" may be remembered
    // too, and must be dropped once the peer creates Later.
    ASSERT_EQ(RegOpenKeyExA(key, "Later", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(key, "Later", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);

    // Each change of the other process is seen by the very next read, without waiting.
    ASSERT_EQ(runPeer({"set-dword", "Software\\UlvoTest\\Cached", "a=2"}), 0);
    EXPECT_TRUE(getDword(key, "a", v));
    EXPECT_EQ(v, 2u);
    ASSERT_EQ(runPeer({"set-dword", "Software\\UlvoTest\\Cached\\Later", "b=3"}), 0);
    // From here on missing is an open handle to Later, in spite of its name, and needs closing.
    ASSERT_EQ(RegOpenKeyExA(key, "Later", 0, KEY_READ, &missing), ERROR_SUCCESS);
    EXPECT_TRUE(getDword(missing, "b", v));
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(runPeer({"delete-value", "Software\\UlvoTest\\Cached", "a"}), 0);
    DWORD size = sizeof v;
    // The key still exists and only its value is gone, so the error is ERROR_FILE_NOT_FOUND. After
    // delete-tree below it has to be ERROR_KEY_DELETED.
    EXPECT_EQ(RegQueryValueExA(key, "a", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(runPeer({"delete-tree", "Software\\UlvoTest\\Cached"}), 0);
    // The failed query may have changed size, so it is set again before the next one.
    size = sizeof v;
    EXPECT_EQ(RegQueryValueExA(missing, "b", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_KEY_DELETED);
    RegCloseKey(missing);
    RegCloseKey(key);

    // Settings objects likewise read the registry afresh once another process changed it.
    HKEY settingsKey = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\CachedSettings\\Group");
    ASSERT_EQ(regtest::setDword(settingsKey, "n", 5), ERROR_SUCCESS);
    RegCloseKey(settingsKey);
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\UlvoTest\\CachedSettings");
    // The object is destroyed at the end of the statement, so the next line makes a new one. The
    // third, after the peer's change, must show 6 and not the 5 read twice here.
    EXPECT_EQ(win::openRegistrySettings(path)->value(QStringLiteral("Group/n")).toInt(), 5);
    EXPECT_EQ(win::openRegistrySettings(path)->value(QStringLiteral("Group/n")).toInt(), 5);
    ASSERT_EQ(runPeer({"set-dword", "Software\\UlvoTest\\CachedSettings\\Group", "n=6"}), 0);
    EXPECT_EQ(win::openRegistrySettings(path)->value(QStringLiteral("Group/n")).toInt(), 6);
}

TEST(RegistryProcesses, ProcessesOpeningANewDatabaseTogetherAllSucceed)
{
    // Changing a new file to write-ahead logging needs it alone for a moment; the processes that
    // find it busy wait as for any other lock instead of failing at once.
    for (int round = 0; round < 3; ++round) {
        // Each round has a path of its own, so the database does not exist yet when the peers
        // start.
        const std::string path = testenv::root() + "/together-" + std::to_string(round) + ".db";
        ::setenv(win::env::kRegistry, path.c_str(), 1);
        // Wall-clock time, because the number has to mean the same in every process. The 400 ms
        // leave time to spawn all eight before that moment comes.
        const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch() + std::chrono::milliseconds(400))
                               .count();
        // Held by pointer, so that a growing vector moves pointers. Relocating the Peer objects
        // themselves would run destructors that kill the children.
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 8; ++i)
            peers.push_back(std::make_unique<Peer>(
                std::vector<std::string>{"write-at", "Software\\UlvoTest\\Together", std::to_string(start)}));
        // All peers are already running, so waiting in order holds none of them up; one that ends
        // early keeps its exit code until it is collected.
        for (std::size_t i = 0; i < peers.size(); ++i)
            EXPECT_EQ(peers[i]->wait(), 0) << "process " << i << " of round " << round;
    }
}
