// Kill -9 of a storage server that inserts events and serves them, 40 times, at random moments,
// right after the service started file work (zipping a day, rebuilding) and right before an index
// write. After every restart each event flushed before a kill reads back through the vault
// exactly once, no event twice; at the end the independent reader finds the files whole.
#include "eventvault/tests/vaulttesting.h"

#include "platform/servicepoint/tests/testing.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace vaulttest;
using namespace std::chrono_literals;

namespace {

struct Interval {
    DWORD first;
    DWORD last;
};

// Every flushed number once, no number twice.
::testing::AssertionResult readBackWhole(const std::string& file, const std::vector<Interval>& flushed)
{
    std::ifstream in(file);
    std::map<DWORD, int> seen;
    DWORD value = 0;
    LONGLONG time = 0;
    while (in >> value >> time)
        ++seen[value];
    for (const auto& [v, n] : seen)
        if (n != 1)
            return ::testing::AssertionFailure() << "event " << v << " read " << n << " times";
    for (const Interval& i : flushed)
        for (DWORD v = i.first; v <= i.last; ++v)
            if (!seen.count(v))
                return ::testing::AssertionFailure() << "flushed event " << v << " is lost (flushed "
                                                     << i.first << ".." << i.last << ")";
    return ::testing::AssertionSuccess();
}

TEST(VaultCrashTest, EveryFlushedEventReadsBackExactlyOnceAfterFortyKills)
{
    const std::string root = freshFolder("crash");
    std::filesystem::create_directories(root);
    // Far enough in the past that no event of the test is dated in the future (the vault would
    // put such segments aside when it starts). How many events the writer makes depends on the
    // machine: the kills wait for lines of the service's work while it writes on, and a slow
    // build made 1.7 million (3,600 days of them) where 3,000 days were room for 1.44 million.
    const LONGLONG now = _Now().m_Ticks;
    const LONGLONG base = (now / CTimeUlvoBase::Day - 12000) * CTimeUlvoBase::Day;
    const LONGLONG step = 3 * 60 * kSecond; // 20 events an hour: a day every 24 trains
    ::setenv("ULVO_TIME_SCALE", "1000", 1);  // the child's passes every 15 ms, index age 0.3 s
    const std::vector<std::string> args{"writer", "--root",  root, "--per", "40", "--train",
                                        "20",     "--flush", "3",  "--step", std::to_string(step),
                                        "--base", std::to_string(base)};
    std::mt19937 random(20240611);
    std::vector<Interval> flushed;
    int kills[3] = {0, 0, 0};
    for (int round = 0; round <= 40; ++round) {
        sptest::Child child(ULVO_STORAGE_SERVER, args);
        std::string line;
        ASSERT_TRUE(child.readUntil([](const std::string& l) { return l.rfind("ready ", 0) == 0; }, line, 60s))
            << "round " << round;
        const auto whole = readBackWhole(root + "/readback.txt", flushed);
        if (!whole) {
            // Whether the files hold what the vault did not read back.
            std::string files;
            python({"events", root + "/1.1"}, &files);
            const std::string log = readFile(root + "/readback.log");
            std::istringstream lines(files);
            LONGLONG ft = 0;
            unsigned long fv = 0, fs = 0;
            std::map<unsigned long, int> counts;
            std::string odd;
            while (lines >> ft >> fv >> fs) {
                if (++counts[fv] == 2 && odd.size() < 400)
                    odd += " twice:" + std::to_string(fv);
                if (ft != base + LONGLONG(fv) * step && odd.size() < 400)
                    odd += " time-of:" + std::to_string(fv);
            }
            std::string runs;
            for (const Interval& i : flushed)
                runs += " " + std::to_string(i.first) + ".." + std::to_string(i.last);
            ADD_FAILURE() << "files:" << odd << "; flushed runs:" << runs;
            std::error_code ec;
            std::filesystem::copy(root + "/1.1", root + "/failed" + std::to_string(round),
                                  std::filesystem::copy_options::recursive, ec);
            ADD_FAILURE() << "after kill " << round << ": " << whole.message() << "; the files hold "
                          << std::count(files.begin(), files.end(), '\n') << " events; the walk:\n"
                          << log.substr(0, 1500) << "\n...\n" << log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
        }
        if (round == 40) {
            child.kill(SIGKILL);
            break;
        }
        const DWORD next = DWORD(std::stoul(line.substr(6)));
        ASSERT_LT(base + LONGLONG(next) * step, now)
            << "round " << round << ": the writer's events reach today; the test's base must lie further back";
        // Where to kill: at a random moment, in the service's file work, or at an index write.
        const int mode = round % 3;
        const auto runFor = std::chrono::milliseconds(30 + random() % 250);
        const auto until = std::chrono::steady_clock::now() + runFor;
        DWORD last = 0;
        bool killed = false;
        while (!killed) {
            if (!child.readLine(line, 20s))
                break;
            if (line.rfind("flushed ", 0) == 0)
                last = DWORD(std::stoul(line.substr(8)));
            const bool late = std::chrono::steady_clock::now() > until;
            if ((mode == 0 && late) || (mode == 1 && late && line == "work") ||
                (mode == 2 && late && line == "index")) {
                if (mode != 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                child.kill(SIGKILL);
                killed = true;
                ++kills[mode];
            }
        }
        ASSERT_TRUE(killed) << "round " << round << ": the writer stopped before it was killed";
        // What was reported flushed before the kill; events after it may be lost.
        if (last >= next)
            flushed.push_back({next, last});
    }
    ::unsetenv("ULVO_TIME_SCALE");
    EXPECT_GE(kills[1], 10) << "kills during the service's file work";
    EXPECT_GE(kills[2], 10) << "kills at index writes";
    ASSERT_FALSE(flushed.empty());

    const std::string folder = root + "/1.1";
    EXPECT_FALSE(std::filesystem::exists(folder + "/aside")) << "nothing was put aside";
    std::filesystem::path zip = folder + "/zip";
    EXPECT_TRUE(std::filesystem::exists(zip / "zip.index")) << "days were zipped";
    std::vector<CValueEvent> expected;
    for (const Interval& i : flushed)
        for (DWORD v = i.first; v <= i.last; ++v)
            expected.emplace_back(base + LONGLONG(v) * step, v);
    // Killed at last too: the pool of a zip may be renamed in place and not yet named.
    EXPECT_TRUE(pythonChecks(folder, &expected, {"--allow-extra", "--killed"}));
}

} // namespace
