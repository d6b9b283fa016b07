// The station host's supervised child under the master stand-in (UlvoMaster): beats, the request to
// stop, the master's end, and the device's faults, seen through the stand-in's script.
#include "platform/servicepoint/tests/testing.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class Master {
public:
    explicit Master(std::vector<std::string> args)
    {
        // The host runs headless, as a service does.
        ::setenv("QT_QPA_PLATFORM", "", 1);
        ::setenv("DISPLAY", "", 1);
        m_Child = std::make_unique<sptest::Child>(testenv::binDir() + "/UlvoMaster", args);
        std::string line;
        if (m_Child->readUntil([](const std::string& l) { return l.rfind("child ", 0) == 0; }, line, 60s))
            m_Host = std::atoi(line.c_str() + 6);
    }
    pid_t host() const { return m_Host; }
    // Sends a command and answers the first line that begins with `answer`.
    std::string ask(const std::string& command, const std::string& answer)
    {
        m_Child->writeLine(command);
        return next(answer);
    }
    std::string next(const std::string& prefix, std::chrono::milliseconds timeout = 120s)
    {
        std::string line;
        if (!m_Child->readUntil([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, line, timeout))
            return {};
        return line;
    }
    void tell(const std::string& command) { m_Child->writeLine(command); }
    void kill() { m_Child->kill(SIGKILL); }

private:
    std::unique_ptr<sptest::Child> m_Child;
    pid_t m_Host = 0;
};

// The process runs (a zombie left to a parent that does not reap counts as ended).
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(MasterStandIn, TheChildBeatsAndStopsWhenAsked)
{
    Master master({"--station", "S1", "--gid", "MB", "--process", "TestDevice"});
    ASSERT_GT(master.host(), 0);
    // Each beat the master takes is given again.
    for (int beats = 0; beats < 2; ++beats)
        ASSERT_TRUE(sptest::waitUntil([&] { return master.ask("beat", "beat ") == "beat 1"; }, 120s)) << beats;
    master.tell("enable");
    EXPECT_EQ(master.next("exit "), "exit 0");
    EXPECT_EQ(master.ask("status", "status "), "status scan=0 error=0 running=0");
}

TEST(MasterStandIn, TheChildEndsWithItsMaster)
{
    Master master({"--station", "S1", "--gid", "MK", "--process", "TestDevice"});
    ASSERT_GT(master.host(), 0);
    ASSERT_TRUE(sptest::waitUntil([&] { return master.ask("beat", "beat ") == "beat 1"; }, 120s));
    master.kill();
    EXPECT_TRUE(sptest::waitUntil([&] { return !alive(master.host()); }, 120s)) << "the child outlived its master";
}

TEST(MasterStandIn, DeviceFaultsReachTheMaster)
{
    struct Case {
        const char* fail;
        const char* exit;
    } cases[] = {{"/lpdevice=/fail=1", "exit 1"}, {"/lpdevice=/fail=2", "exit 2"}};
    int n = 0;
    for (const Case& c : cases) {
        Master master({"--station", "S1", "--gid", "MF" + std::to_string(n++), "--process", "StationTestFaulty", "--", c.fail});
        ASSERT_GT(master.host(), 0);
        EXPECT_EQ(master.next("exit "), c.exit) << c.fail;
        // The device's state hook may have set "scan" too: only the error and the end count here.
        const std::string status = master.ask("status", "status ");
        EXPECT_NE(status.find("error=1 running=0"), std::string::npos) << c.fail << ": " << status;
    }
}

} // namespace
