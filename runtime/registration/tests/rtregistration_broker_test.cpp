// The station's registration with a configuration server in another process, through a Mosquitto
// broker of the test's own named by the station settings.
#include "runtime/registration/tests/registrationtesting.h"

#include "platform/servicepoint/tests/testing.h"

#include <cstdlib>

using namespace regtest;
using testsupport::ConfigService;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;

namespace {

bool connected(const PeerMessage& m)
{
    return m.isLoopEvent() && m.data.find("event=onconnect") != std::string::npos &&
           m.data.find("result=1") != std::string::npos;
}

} // namespace

TEST_F(RegistrationTest, ThroughABrokerFromAnotherProcess)
{
    sptest::Broker broker;
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(testsupport::useBroker(broker.port(), broker.passwordFile()));
    ::setenv("ULVO_TIME_SCALE", "100", 1); // the configuration server's routers too

    ConfigService::Station st;
    st.instance = "st09";
    st.id = 9;
    st.ip = "10.9.9.9";
    sptest::Child server(SERVICEPOINT_STATION,
                         {"--options", "/server=127.0.0.1 /http=0 /cmd=0 /nameinst=serverconfig", "--wait-broker",
                          "--config-answer", ConfigService::answerData(st)});
    std::string line;
    ASSERT_TRUE(server.readUntil([](const std::string& l) { return l == "READY"; }, line, 60s));

    // The configuration service answers through the broker (its subscriptions take their moment).
    ServicePointEntry here;
    RouterPeer probe(here.attacher(), "probe", "st05");
    ASSERT_TRUE(probe.waitFor(connected, 30s));
    ASSERT_TRUE(sptest::waitUntil(
        [&] {
            probe.send("serverconfig", "rt_tyvela", "ping=probe", probe.context());
            return probe.waitFor([](const PeerMessage& m) { return m.data == "echo=prj"; }, 500ms);
        },
        30s));

    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, 9);
    EXPECT_EQ(reg.m_Instance, "st09");
    EXPECT_EQ(reg.m_Address, "10.9.9.9");
    ASSERT_TRUE(server.readUntil([](const std::string& l) { return l.rfind("REQUEST ", 0) == 0; }, line, 20s));
    EXPECT_EQ(sptest::fromHex(line.substr(8)).rfind("ip=", 0), 0u);
}
