// The path of an outgoing link: directly, through the service router with a SERVICE line, or
// through a relay with a CONNECT line; and the settings value of a local router.
#include "dataserver/net/connectpath.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Leaves the other inputs at their defaults, which yields the direct path; tests then set just the
// inputs they are about.
ConnectInputs direct(const char* farHost, unsigned station, unsigned port)
{
    ConnectInputs in;
    in.farHost = farHost;
    in.farStation = station;
    in.farPort = port;
    return in;
}

} // namespace

TEST(ConnectPathTest, WithoutRouterRelayOrSettingTheLinkGoesDirectlyWithoutALine)
{
    const ConnectPath p = ChooseConnectPath(direct("192.0.2.7", 5, 2005));
    EXPECT_EQ(p.kind, ConnectPath::Direct);
    EXPECT_EQ(p.host, "192.0.2.7");
    EXPECT_EQ(p.port, 2005u);
    EXPECT_TRUE(p.line.IsEmpty());
    // The given port 2005 is ignored for station 1. This call also fixes station 1's port for the
    // rest of the process.
    EXPECT_EQ(ChooseConnectPath(direct("192.0.2.7", 1, 2005)).port, 1001u) << "station 1 is at 1001";
}

// ULVO_STATION1_PORT moves station 1 for a process and what it starts (several stations 1 on one
// machine); a text that is no port leaves it at 1001. Each case in a fresh process: the port is read
// once per process.
TEST(ConnectPathTest, TheEnvironmentMovesStationOnesPortAndATextThatIsNoPortLeavesIt)
{
    // The threadsafe style runs the test program anew for each case. A plain fork would copy a
    // port that an earlier test has already read, and the setenv in the child would change
    // nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* text;
        unsigned port;
    } cases[] = {{"1234", 1234}, {"65535", 65535}, {"", 1001}, {"0", 1001}, {"65536", 1001}, {"12x", 1001}, {"-5", 1001}};
    // For example 65536 is above 0xFFFF, 12x stops strtoul before the end of the text, and -5
    // wraps round to a huge unsigned value; all three fall back to 1001. The child reports through
    // its exit code, 0 when both ports match.
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                ::setenv("ULVO_STATION1_PORT", c.text, 1);
                const bool far = ChooseConnectPath(direct("192.0.2.7", 1, 2005)).port == c.port;
                const bool other = ChooseConnectPath(direct("192.0.2.7", 5, 2005)).port == 2005u;
                std::_Exit(far && other ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "ULVO_STATION1_PORT=\"" << c.text << "\"";
}

TEST(ConnectPathTest, TheServiceLineNamesTheFarAddressAsAWordAndItsPort)
{
    // The provider number is the far address with its first part in the lowest byte: 192 + 0 * 256
    // + 2 * 65536 + 1 * 16777216 = 16908480.
    EXPECT_EQ(ServiceLine("198.51.100.9", "192.0.2.1", 2000),
              "SERVICE 198.51.100.9:10003 HTTP/1.1\r\nHost: 198.51.100.9:10003\r\ntransport: tyvela\r\n"
              "provider: 16908480\r\nroot: 2000\r\n\r\n");
    ConnectInputs in = direct("192.0.2.1", 5, 2000);
    in.routerHost = "198.51.100.9";
    in.serviceHost = "198.51.100.9";
    const ConnectPath p = ChooseConnectPath(in);
    EXPECT_EQ(p.kind, ConnectPath::Router);
    EXPECT_EQ(p.host, "198.51.100.9");
    EXPECT_EQ(p.port, 10003u);
    EXPECT_NE(p.line.Find("provider: 16908480"), -1);
}

TEST(ConnectPathTest, ARouterCandidateThatIsTheFarHostItselfIsPassedOver)
{
    // The first candidate equals the far host and the second is the text NULL, which is not taken
    // as a host, so the third is chosen.
    ConnectInputs in = direct("192.0.2.1", 5, 2000);
    in.routerHost = "192.0.2.1";
    in.ownGatewayHost = "NULL";
    in.farGatewayHost = "198.51.100.20";
    const ConnectPath p = ChooseConnectPath(in);
    EXPECT_EQ(p.kind, ConnectPath::Router);
    EXPECT_EQ(p.host, "198.51.100.20");
}

TEST(ConnectPathTest, ASettingCountsOnlyWhenItPrintsBackTheSame)
{
    struct Case {
        const char* value;
        const char* address;
    };
    const Case cases[] = {{"192.0.2.10:10003", "192.0.2.10"}, {"192.0.2.10", "192.0.2.10"},
                          {"192.0.2.10:10003\r\n", "192.0.2.10"}, {"192.0.2.010", ""},
                          {"192.0.2.10:010003", ""}, {"192.0.2.300", ""}, {"name", ""}, {"192.0.2.10x", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseConnectSetting(c.value), c.address) << c.value;
    ConnectInputs in = direct("192.0.2.1", 5, 2000);
    in.settingsValue = "192.0.2.10:10003";
    EXPECT_EQ(ChooseConnectPath(in).host, "192.0.2.10");
}

TEST(ConnectPathTest, ARelayRuleSendsTheConnectLineToTheRelay)
{
    ConnectInputs in = direct("10.9.0.5", 5, 2000);
    in.wks9Relay = true;
    in.wks9RelayHost = "198.51.100.1";
    const ConnectPath p = ChooseConnectPath(in);
    EXPECT_EQ(p.kind, ConnectPath::Relay);
    EXPECT_EQ(p.host, "198.51.100.1");
    EXPECT_EQ(p.port, 10002u);
    EXPECT_EQ(p.line, "CONNECT 10.9.0.5:2000 tyvela\r\nhost: 10.9.0.5:2000\r\nuser-agent: Tyvela2000\r\n\r\n");
}
