// The settings of a router device: start arguments, station settings in the registry, the
// process's project environment.
#include "platform/servicepoint/stationsettings.h"
#include "platform/win/cmdline.h"
#include "tests/support/servicepointentry.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace servicepoint;

namespace {

// The process is the station "st05" of the project "prj" in every test of this program (the
// project environment is read once per process); each test starts from no station settings (its
// registry is its own).
struct StationSettings : ::testing::Test {
    void SetUp() override { win::setCommandLine("program /nameinst=st05 /project=prj"); }
};

// Ends a fresh copy of this program: its own private folder (empty: it works in the first
// copy's) goes with it, as the end of a test program would take it.
[[noreturn]] void endFreshProcess(bool held)
{
    std::error_code ec;
    std::filesystem::remove_all(testenv::root(), ec);
    std::_Exit(held ? 0 : 1);
}

// Runs `check` in a fresh copy of this test program (its own project environment and registry
// connection) and answers whether it held.
#define EXPECT_IN_FRESH_PROCESS(check)                                                                              \
    do {                                                                                                           \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                            \
        EXPECT_EXIT(endFreshProcess(check), ::testing::ExitedWithCode(0), "");                                      \
    } while (0)

} // namespace

TEST_F(StationSettings, StartArguments)
{
    struct Case {
        const char* options;
        const char* server;
        const char* service;
        const char* instance;
    } cases[] = {
        {"/server=10.0.0.1 /http=0 /cmd=0 /event=rt_registration", "10.0.0.1", "rt_registration", ""},
        {"/server=10.0.0.1 /http=0 /cmd=0 /event=\"data server\"", "10.0.0.1", "data server", ""},
        {"/server=h /http=0 /cmd=0 /process=lgst /event=null", "h", "lgst", ""},
        {"--server=h --nameinst=serverconfig", "h", "", "serverconfig"},
        {"", "", "", ""},
        {nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        StartArguments a = parseStartArguments(c.options);
        EXPECT_EQ(a.server, c.server) << (c.options ? c.options : "null");
        EXPECT_EQ(a.service, c.service) << (c.options ? c.options : "null");
        EXPECT_EQ(a.instance, c.instance) << (c.options ? c.options : "null");
    }
}

TEST_F(StationSettings, TheStationAndItsNamesComeFromTheProcess)
{
    Settings s = stationSettings(parseStartArguments("/server=10.0.0.1 /http=0 /cmd=0 /event=x"), {});
    EXPECT_EQ(s.instanceName, "st05");
    EXPECT_FALSE(s.configServer);
    EXPECT_EQ(s.serverAddress, "10.0.0.1");
    ASSERT_FALSE(s.hostNames.empty());
    EXPECT_EQ(s.hostNames.front(), "prj");
    // Loopback would name every station on the broker at once.
    EXPECT_TRUE(std::none_of(s.hostNames.begin(), s.hostNames.end(),
                             [](const std::string& n) { return n.rfind("127.", 0) == 0; }));

    // Another station named by the arguments; the configuration server by its word.
    EXPECT_EQ(stationSettings(parseStartArguments("/nameinst=st09"), {}).instanceName, "st09");
    Settings config = stationSettings(parseStartArguments("/nameinst=ServerConfig"), {});
    EXPECT_TRUE(config.configServer);
}

// In a fresh process, which the fixture (it opens the registry) would not leave fresh.
TEST(StationSettingsFresh, TheConfigurationServersProcessAnswersForIt)
{
    EXPECT_IN_FRESH_PROCESS([] {
        win::setCommandLine("program /nameinst=serverconfig /project=prj");
        const Settings s = stationSettings(parseStartArguments("/server=x"), {});
        return s.configServer && s.senderName() == "serverconfig";
    }());
}

TEST_F(StationSettings, BrokerAndHttpFaceComeFromTheStationSettings)
{
    Settings s = stationSettings({}, {});
    EXPECT_EQ(s.brokerHost, ""); // no broker: this process only
    EXPECT_EQ(s.brokerPort, 1883);
    EXPECT_EQ(s.httpPort, 10003);
    EXPECT_EQ(s.httpAddress, "127.0.0.1"); // this machine only
    EXPECT_EQ(s.brokerUser, "");
    EXPECT_EQ(s.brokerPasswordFile, "");
    EXPECT_EQ(s.brokerCaFile, "");
    EXPECT_EQ(s.senderName(), "st05");

    ASSERT_TRUE(testsupport::setStationSetting("BrokerHost", std::string("10.1.1.1")));
    ASSERT_TRUE(testsupport::setStationSetting("BrokerPort", DWORD{1884}));
    ASSERT_TRUE(testsupport::setStationSetting("HttpPort", DWORD{0}));
    ASSERT_TRUE(testsupport::setStationSetting("HttpAddress", std::string("127.0.0.1")));
    s = stationSettings({}, {});
    EXPECT_EQ(s.brokerHost, "10.1.1.1");
    EXPECT_EQ(s.brokerPort, 1884);
    EXPECT_EQ(s.httpPort, 0);
    EXPECT_EQ(s.httpAddress, "127.0.0.1");

    // Values that are no ports give way to the defaults, and say so.
    ASSERT_TRUE(testsupport::setStationSetting("BrokerPort", DWORD{0}));
    ASSERT_TRUE(testsupport::setStationSetting("HttpPort", DWORD{70000}));
    std::vector<std::string> said;
    s = stationSettings({}, [&](std::string_view t) { said.emplace_back(t); });
    EXPECT_EQ(s.brokerPort, 1883);
    EXPECT_EQ(s.httpPort, 10003);
    EXPECT_EQ(said.size(), 2u);
}

TEST_F(StationSettings, TheLoginAndTlsFilesComeFromTheStationSettings)
{
    struct Case {
        const char* name;
        std::string value;
        std::string Settings::*field;
    } cases[] = {
        {"BrokerUser", "plant-st05", &Settings::brokerUser},
        {"BrokerPasswordFile", "/etc/ulvo/broker.secret", &Settings::brokerPasswordFile},
        {"BrokerCaFile", "/etc/ulvo/ca.pem", &Settings::brokerCaFile},
        {"BrokerCertFile", "/etc/ulvo/st05.pem", &Settings::brokerCertFile},
        {"BrokerKeyFile", "/etc/ulvo/st05.key", &Settings::brokerKeyFile},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(testsupport::setStationSetting(c.name, c.value)) << c.name;
    const Settings s = stationSettings({}, {});
    for (const Case& c : cases)
        EXPECT_EQ(s.*c.field, c.value) << c.name;
    // The router sends under its login and answers to it.
    EXPECT_EQ(s.senderName(), "plant-st05");
    // Except on the configuration server: its login is "serverconfig", and a user set there is
    // said to be unused.
    std::vector<std::string> said;
    const Settings config = stationSettings(parseStartArguments("/nameinst=serverconfig"),
                                            [&](std::string_view t) { said.emplace_back(t); });
    EXPECT_EQ(config.senderName(), "serverconfig");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("BrokerUser"), std::string::npos) << said[0];
}

TEST(StationSettingsFresh, ARegistryThatCannotBeReadIsTraced)
{
    // A registry file that is no database, in a process that has not opened the registry yet.
    const std::string garbage = testenv::root() + "/garbage-registry.db";
    std::ofstream(garbage) << std::string(4096, 'x');
    EXPECT_IN_FRESH_PROCESS(([&] {
        ::setenv("ULVO_REGISTRY", garbage.c_str(), 1);
        std::vector<std::string> said;
        const Settings s = stationSettings({}, [&](std::string_view t) { said.emplace_back(t); });
        return s.brokerHost.empty() && said.size() == 1 && said[0].find("cannot be read") != std::string::npos;
    }()));
    // A registry without the key is no failure: nothing is said.
    ASSERT_TRUE(testsupport::clearStationSettings());
    std::vector<std::string> said;
    stationSettings({}, [&](std::string_view t) { said.emplace_back(t); });
    EXPECT_TRUE(said.empty());
}
