// IPv4 addresses of the station.
#include "runtime/environment/netaddress.h"

#include "runtime/tests/tracerecorder.h"

#include "platform/win/cmdline.h"
#include "platform/win/sysinfo.h"
#include "runtime/environment/projectenv.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using TCPIP_Space::CHost;

namespace {

ULONG addr(const char* dotted) { return inet_addr(dotted); }

// What `lookup` answers in a child process inside a network namespace of its own: a name that
// must not resolve is then looked up without a name server query leaving this machine. Answers
// "unshare failed" where the machine allows no such namespace.
std::string withoutNetwork(const std::function<std::string()>& lookup)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const int flags = getuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
        const std::string answer = unshare(flags) == 0 ? lookup() : std::string("unshare failed");
        const ssize_t written = write(fds[1], answer.data(), answer.size());
        _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}

struct AddressTest : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program");
        runtime::resetProjectEnvironment();
        tracerecorder::clear();
    }
};

} // namespace

TEST_F(AddressTest, TextKinds)
{
    struct Case {
        const char* text;
        int dns, list, ip;
    } cases[] = {
        {"10.0.0.1", 0, 1, 1},         {"srvhost", 1, 0, 0},          {"", 0, 1, 0},
        {"10.0.0.1,10.0.0.2", 1, 1, 0}, {"255.255.255.255", 0, 1, 0}, {"local", 1, 0, 0},
        {"127.0.0.1", 0, 1, 1},        {"1.2.3.300", 0, 1, 0},        {"host-1.example", 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TCPIP_Space::ifdns(c.text) != 0, c.dns != 0) << c.text;
        EXPECT_EQ(TCPIP_Space::iflistip(c.text) != 0, c.list != 0) << c.text;
        EXPECT_EQ(TCPIP_Space::ifip(c.text) != 0, c.ip != 0) << c.text;
    }
}

TEST_F(AddressTest, HostFromText)
{
    CHost host;
    EXPECT_EQ((host << "local").address(), addr("127.0.0.1"));
    EXPECT_EQ((host << "10.1.2.3").address(), addr("10.1.2.3"));
    EXPECT_EQ(host.text(), "10.1.2.3");
    EXPECT_EQ((host << "nonsense").address(), 0xFFFFFFFFu);
    EXPECT_EQ((host << "LOCAL").address(), 0xFFFFFFFFu); // exact text only
}

TEST_F(AddressTest, LocalInterfacesExcludeLoopbackAndHonourTheCount)
{
    const CString all = TCPIP_Space::select_list_interfaces(static_cast<unsigned>(-1));
    const CString one = TCPIP_Space::select_list_interfaces(1);
    EXPECT_EQ(TCPIP_Space::select_list_interfaces(0), "");
    EXPECT_EQ(one.Find(','), -1);
    EXPECT_EQ(all.Left(one.GetLength()), one);
    EXPECT_TRUE(TCPIP_Space::iflistip(all));
    EXPECT_EQ(("," + all + ",").Find(",127."), -1);
}

TEST_F(AddressTest, TranslateHostTexts)
{
    EXPECT_EQ(TCPIP_Space::translate_ifdns("NULL"), "127.0.0.1");
    EXPECT_EQ(TCPIP_Space::translate_ifdns("10.0.0.7"), "10.0.0.7");
    EXPECT_EQ(TCPIP_Space::translate_ifdns(""), "");
    EXPECT_EQ(TCPIP_Space::translate_ifdns("localhost"), "127.0.0.1");
    EXPECT_EQ(withoutNetwork([] { return std::string(TCPIP_Space::translate_ifdns("no-such-host.invalid").GetString()); }),
              "no-such-host.invalid");
}

TEST_F(AddressTest, ProjectAddressesFollowTheirHostTexts)
{
    win::setCommandLine("program /serverhost=localhost /netinterface=10.0.0.9");
    EXPECT_EQ(project::GetServerIp(), "127.0.0.1");
    EXPECT_EQ(project::GetLocalIp(), "10.0.0.9");
    EXPECT_EQ(project::GetIServerIp(), "127.0.0.1"); // "NULL"
}

TEST_F(AddressTest, InstallTakesTheConfiguredInterface)
{
    win::setCommandLine("program /netinterface=10.20.30.40");
    CHost::Install();
    EXPECT_TRUE(CHost::sm_Installed);
    EXPECT_EQ(CHost::sm_Local.address(), addr("127.0.0.1"));
    EXPECT_EQ(CHost::sm_This.address(), addr("10.20.30.40"));
    std::string name = win::hostName();
    name = name.substr(0, name.find('.'));
    CString upper(name);
    upper.MakeUpper();
    EXPECT_STREQ(CHost::sm_ThisName, name.empty() ? "local" : upper.GetString());
    EXPECT_TRUE(tracerecorder::contains("select interface="));
}

TEST_F(AddressTest, InstallWithAnUnusableInterfaceTakesTheFirstLocalAddress)
{
    win::setCommandLine("program /netinterface=10.0.0.300");
    CHost::Install();
    const CString first = TCPIP_Space::select_list_interfaces(1);
    if (first.IsEmpty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    EXPECT_EQ(CHost::sm_This.text(), first);
}

TEST_F(AddressTest, ChoiceAmongTheAddressesOfTheComputerName)
{
    // All addresses up to ten are considered, not just as many as an address is long.
    std::vector<ULONG> a;
    for (int i = 1; i <= 12; ++i)
        a.push_back(addr(("10.0." + std::to_string(i) + ".1").c_str()));
    using TCPIP_Space::detail::chooseAddress;
    EXPECT_EQ(chooseAddress(a.data(), a.size(), a[5], 0), a[5]);
    EXPECT_EQ(chooseAddress(a.data(), a.size(), a[9], 0), a[9]);
    EXPECT_EQ(chooseAddress(a.data(), a.size(), a[11], 0), a[0]); // beyond the ten
    // The last address of the server's network.
    std::vector<ULONG> b{addr("10.0.1.5"), addr("192.168.7.2"), addr("10.0.2.5"), addr("192.168.7.9"), addr("10.0.3.5")};
    EXPECT_EQ(chooseAddress(b.data(), b.size(), 0xFFFFFFFF, addr("192.168.7.100")), addr("192.168.7.9"));
    EXPECT_EQ(chooseAddress(b.data(), b.size(), 0xFFFFFFFF, addr("172.16.0.1")), addr("10.0.1.5"));
    EXPECT_EQ(chooseAddress(b.data(), 0, 0, 0), 0u);
}
