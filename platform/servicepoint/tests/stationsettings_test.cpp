// The settings of a router device: start arguments, station settings in the registry, the
// process's project environment.
#include "platform/servicepoint/stationsettings.h"
#include "platform/win/cmdline.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace servicepoint;

TEST(ServicePointStationSettings, StartArguments)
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

TEST(ServicePointStationSettings, TheStationAndItsNamesComeFromTheProcess)
{
    win::setCommandLine("program /nameinst=st05 /project=prj");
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

TEST(ServicePointStationSettings, TheConfigurationServersProcessAnswersForIt)
{
    win::setCommandLine("program /nameinst=serverconfig /project=prj");
    EXPECT_TRUE(stationSettings(parseStartArguments("/server=x"), {}).configServer);
}

TEST(ServicePointStationSettings, BrokerAndHttpFaceComeFromTheStationSettings)
{
    win::setCommandLine("program /nameinst=st05");
    Settings s = stationSettings({}, {});
    EXPECT_EQ(s.brokerHost, ""); // no broker: this process only
    EXPECT_EQ(s.brokerPort, 1883);
    EXPECT_EQ(s.httpPort, 10003);
    EXPECT_EQ(s.httpAddress, "0.0.0.0");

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
