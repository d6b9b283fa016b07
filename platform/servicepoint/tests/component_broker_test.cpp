// Two processes with router components through a Mosquitto broker of the test's own, named by
// the station settings: this process plays the station "st05" with the service "svcA", the
// helper process the station "host2" with "svcB".
#include "platform/servicepoint/envelope.h"
#include "platform/servicepoint/tests/testing.h"
#include "platform/win/cmdline.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sptest;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;

namespace {

std::unique_ptr<Child> startStation()
{
    auto station = std::make_unique<Child>(
        SERVICEPOINT_STATION, std::vector<std::string>{"--options", "/server=10.0.0.1 /http=0 /cmd=0 /nameinst=host2",
                                                       "--wait-broker", "--service", "svcB"});
    std::string line;
    if (station->pid() <= 0 || !station->readUntil([](const std::string& l) { return l == "READY"; }, line, 60s))
        return nullptr;
    return station;
}

bool isConnectEvent(const PeerMessage& m, const char* result)
{
    const std::string q = "?" + m.data;
    return m.isLoopEvent() && servicepoint::queryValue(q, "event") == "onconnect" &&
           servicepoint::queryValue(q, "result") == result;
}

// Messages flow between the two (subscriptions take their moment after the connection).
bool roundTrip(RouterPeer& a)
{
    return waitUntil(
        [&] {
            const std::size_t before = a.messages().size();
            a.send("host2", "svcB", "echo=probe", a.context());
            return waitUntil([&] { return a.messages().size() > before; }, 500ms);
        },
        30s);
}

// The station "st05" of the project "prj", as in every test of this program.
struct ComponentBroker : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program /nameinst=st05 /project=prj");
        ASSERT_TRUE(testsupport::useBroker(broker.port(), broker.passwordFile()));
    }

    Broker broker;
};

} // namespace

TEST_F(ComponentBroker, AMessageReachesTheOtherStationUnchangedAndTheAnswerComesBack)
{
    ASSERT_TRUE(broker.start());
    auto station = startStation();
    ASSERT_TRUE(station);
    ServicePointEntry e("/server=10.0.0.1 /http=0 /cmd=0 /event=svcA");
    RouterPeer a(e.attacher(), "svcA", "st05");
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isConnectEvent(m, "1"); }, 30s));
    ASSERT_TRUE(roundTrip(a));
    ChildMessage m;

    const std::size_t before = a.messages().size();
    const std::string data = bytes("echo=\xCF\xF0\xE8\xE2\xE5\xF2&z=\x00\x01\xFF");
    const std::string context = "?host=st05&service=svcA&tag=\xC0\xDF";
    const std::string body = bytes("\x00\xC0\xFF\x7F\r\n");
    ASSERT_TRUE(a.send("host2", "svcB", data, context, body));
    ASSERT_TRUE(waitUntil([&] { return a.messages().size() > before; }));
    const PeerMessage answer = a.messages()[before];
    EXPECT_EQ(answer.data, data);
    EXPECT_EQ(answer.context, "?host=host2&service=svcB&tag=\xC0\xDF");
    EXPECT_EQ(answer.body, body);
    EXPECT_EQ(answer.senderHost, "host2");
    EXPECT_EQ(answer.senderService, "svcB");
    bool seen = false;
    while (!seen && nextMessage(*station, m))
        seen = m.data == data;
    ASSERT_TRUE(seen);
    EXPECT_EQ(m.service, "svcB");
    EXPECT_EQ(m.context, context);
    EXPECT_EQ(m.body, body);
    EXPECT_EQ(m.senderHost, "st05");
    EXPECT_EQ(m.senderService, "svcA");

    // The other station sends just as well, and "prefix=1" answers end with "HTTPEOF".
    ASSERT_TRUE(station->writeLine("send " + toHex("ST05") + " " + toHex("svcA") + " " + toHex(bytes("q=\x00\xFF")) +
                                   " " + toHex("?host=host2&service=svcB") + " -"));
    ASSERT_TRUE(a.waitFor([](const PeerMessage& p) { return p.data == bytes("q=\x00\xFF"); }, 20s));
    const std::size_t base = a.messages().size();
    ASSERT_TRUE(a.send("host2", "svcB", "prefix=1&rethost=st05&retpoint=svcA&object=1", "history&rtid=3"));
    ASSERT_TRUE(waitUntil([&] { return a.messages().size() >= base + 3; }));
    const auto all = a.messages();
    EXPECT_EQ(all[base].context, "history&rtid=3&vector=1&count=1&idx=0");
    EXPECT_EQ(all[base].body, bytes("\x01\x00\xE0"));
    EXPECT_EQ(all[base + 2].context, "history&rtid=3&vector=1&count=0&idx=2&HTTPEOF");
}

TEST_F(ComponentBroker, LoopEventsOnConnectOnBrokerLossAndOnReconnect)
{
    // The router starts while the broker is not there yet.
    ServicePointEntry e("/server=10.0.0.1 /http=0 /cmd=0 /event=svcA");
    RouterPeer a(e.attacher(), "svcA", "st05");
    PeerMessage ev;
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isConnectEvent(m, "0"); }, 30s, &ev));
    EXPECT_EQ(servicepoint::queryValue("?" + ev.data, "target"), "10.0.0.1");
    EXPECT_FALSE(servicepoint::queryValue("?" + ev.data, "error").value_or("").empty());

    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isConnectEvent(m, "1"); }, 30s));
    auto station = startStation();
    ASSERT_TRUE(station);
    ASSERT_TRUE(roundTrip(a));

    auto after = [&](std::size_t from, const char* result, PeerMessage* found) {
        return waitUntil([&] {
            const auto all = a.received();
            for (std::size_t i = from; i < all.size(); ++i) {
                if (isConnectEvent(all[i], result)) {
                    if (found)
                        *found = all[i];
                    return true;
                }
            }
            return false;
        }, 30s);
    };
    std::size_t before = a.received().size();
    broker.kill();
    ASSERT_TRUE(after(before, "0", &ev));
    EXPECT_FALSE(servicepoint::queryValue("?" + ev.data, "error").value_or("").empty());
    EXPECT_EQ(servicepoint::queryValue(ev.context, "service"), "loop");

    before = a.received().size();
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(after(before, "1", nullptr));
    EXPECT_TRUE(roundTrip(a)); // both routers came back
}
