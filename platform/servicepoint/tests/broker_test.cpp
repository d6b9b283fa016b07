// Two processes with routers, through a Mosquitto broker of the test's own: this process plays
// host "host1" with the service "svcA"; the helper process plays the configuration server
// "host2" with the service "svcB" (the scripted peer).
#include "platform/servicepoint/router.h"
#include "platform/servicepoint/tests/testing.h"
#include "tests/support/routerpeer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>

using namespace servicepoint;
using namespace sptest;
using testsupport::PeerMessage;
using testsupport::RouterPeer;

namespace {

Settings host1(int brokerPort)
{
    Settings s;
    s.instanceName = "host1";
    s.serverAddress = "10.0.0.1";
    s.brokerHost = "127.0.0.1";
    s.brokerPort = brokerPort;
    s.httpPort = 0;
    s.registerIntervalMs = 100;
    s.reconnectMinMs = 50;
    s.reconnectMaxMs = 500;
    s.trace = [](std::string_view t) { std::fprintf(stderr, "[host1] %.*s\n", int(t.size()), t.data()); };
    return s;
}

std::unique_ptr<Child> startNode(int brokerPort, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"--instance",  "host2",         "--names",   "10.0.0.2", "--config-server",
                                     "--broker",    "127.0.0.1:" + std::to_string(brokerPort),
                                     "--service",   "svcB",          "--register-ms", "100"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto node = std::make_unique<Child>(SERVICEPOINT_NODE, args);
    std::string line;
    if (node->pid() <= 0 || !node->readUntil([](const std::string& l) { return l == "READY"; }, line, 60s))
        return nullptr;
    return node;
}

bool isConnectEvent(const PeerMessage& m, const char* result)
{
    return m.isLoopEvent() && queryValue("?" + m.data, "event") == "onconnect" &&
           queryValue("?" + m.data, "result") == result;
}

bool isEvent(const PeerMessage& m, const char* event)
{
    return m.isLoopEvent() && queryValue("?" + m.data, "event") == event;
}

class ServicePointBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.start());
        node = startNode(broker.port());
        ASSERT_TRUE(node);
        router = std::make_unique<Router>(host1(broker.port()));
        a = std::make_unique<RouterPeer>(*router, "svcA", "host1");
        ASSERT_TRUE(waitUntil([&] { return router->ready(); }, 30s));
    }
    void TearDown() override
    {
        a.reset();
        router.reset();
        node.reset();
    }

    Broker broker;
    std::unique_ptr<Child> node;
    std::unique_ptr<Router> router;
    std::unique_ptr<RouterPeer> a;
};

} // namespace

TEST_F(ServicePointBroker, AMessageReachesTheOtherHostUnchangedAndTheAnswerComesBack)
{
    const std::string data = sptest::bytes("echo=\xCF\xF0\xE8\xE2\xE5\xF2&z=\x00\x01\xFF");
    const std::string context = "?host=host1&service=svcA&tag=\xC0\xDF";
    const std::string body = sptest::bytes("\x00\xC0\xFF\x7F\r\n");
    ASSERT_TRUE(a->send("host2", "svcB", data, context, body));

    ChildMessage m;
    ASSERT_TRUE(nextMessage(*node, m));
    EXPECT_EQ(m.service, "svcB");
    EXPECT_EQ(m.data, data);
    EXPECT_EQ(m.context, context);
    EXPECT_EQ(m.body, body);

    PeerMessage answer;
    ASSERT_TRUE(a->waitFor([](const PeerMessage& p) { return !p.isLoopEvent(); }, 20s, &answer));
    EXPECT_EQ(answer.data, data);
    EXPECT_EQ(answer.context, "?host=host2&service=svcB&tag=\xC0\xDF");
    EXPECT_EQ(answer.body, body);

    // The other names of the station reach it too, and the other side sends just as well.
    ASSERT_TRUE(a->send("10.0.0.2", "svcB", "x=1", context));
    ASSERT_TRUE(a->send("serverconfig", "svcB", "x=2", context));
    ASSERT_TRUE(nextMessage(*node, m));
    EXPECT_EQ(m.data, "x=1");
    ASSERT_TRUE(nextMessage(*node, m));
    EXPECT_EQ(m.data, "x=2");
    ASSERT_TRUE(node->writeLine("send " + toHex("HOST1") + " " + toHex("svcA") + " " + toHex(sptest::bytes("q=\x00")) +
                                " " + toHex("?host=host2&service=svcB") + " -"));
    ASSERT_TRUE(a->waitFor([](const PeerMessage& p) { return p.data == sptest::bytes("q=\x00"); }, 20s));
}

TEST_F(ServicePointBroker, PrefixRequestsAreAnsweredToTheReturnAddressAndEndWithHttpeof)
{
    const std::string context = "history&owner=77&rtid=3&guid=1.2";
    ASSERT_TRUE(a->send("host2", "svcB", "prefix=1&rethost=host1&retpoint=svcA&object=1.2&vector=1", context));
    ASSERT_TRUE(waitUntil([&] { return a->messages().size() >= 3; }));
    auto got = a->messages();
    ASSERT_EQ(got.size(), 3u);
    const char* keys[] = {"vector=1&count=1&idx=0", "vector=1&count=1&idx=1", "vector=1&count=0&idx=2"};
    const std::string bodies[] = {sptest::bytes("\x01\x00\xE0"), sptest::bytes("\xFF\x00\x02"), ""};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].data, keys[i]);
        EXPECT_EQ(got[i].body, bodies[i]);
        std::string expected = context + "&" + keys[i] + (i == 2 ? "&HTTPEOF" : "");
        EXPECT_EQ(got[i].context, expected);
    }
}

TEST_F(ServicePointBroker, OneSenderToOneReceiverKeepsTheOrderBothWays)
{
    const int n = 2000;
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(a->send("host2", "svcB", "seq=" + std::to_string(i), a->context()));
    for (int i = 0; i < n; ++i) {
        ChildMessage m;
        ASSERT_TRUE(nextMessage(*node, m)) << i;
        ASSERT_EQ(m.data, "seq=" + std::to_string(i));
    }
    ASSERT_TRUE(node->writeLine("burst " + toHex("host1") + " " + toHex("svcA") + " " + std::to_string(n)));
    ASSERT_TRUE(waitUntil([&] { return a->messages().size() >= std::size_t(n); }, 60s));
    auto got = a->messages();
    ASSERT_EQ(got.size(), std::size_t(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(got[i].data, "seq=" + std::to_string(i));
}

TEST_F(ServicePointBroker, AStalledClientDoesNotStallTheOthers)
{
    // A second router of this process with a small queue; its services are new topics.
    Settings s = host1(broker.port());
    s.instanceName = "host3";
    s.clientQueueMessages = 50;
    Router r3(s);
    struct Stalled : IServicePointClient {
        void GetServiceName(char* b, unsigned n) override { std::snprintf(b, n, "stalled"); }
        void DataReady() override
        {
            std::unique_lock l(m);
            cv.wait(l, [&] { return release; });
        }
        void ReleaseFromRouter() override {}
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        IServicePointRouter* router = nullptr;
    } stalled;
    ASSERT_TRUE(r3.AttachClient(&stalled, &stalled.router));
    // However the test ends, the stalled client is let go before its router.
    struct Release {
        Stalled& s;
        ~Release()
        {
            {
                std::lock_guard l(s.m);
                s.release = true;
            }
            s.cv.notify_all();
            s.router->Detach();
        }
    } release{stalled};
    RouterPeer healthy(r3, "healthy", "host3");
    ASSERT_TRUE(waitUntil([&] { return r3.ready(); }, 30s));

    std::string line;
    ASSERT_TRUE(node->writeLine("burst " + toHex("host3") + " " + toHex("stalled") + " 500"));
    ASSERT_TRUE(node->readUntil([](const std::string& l) { return l.rfind("BURST", 0) == 0; }, line));
    // Fewer than fit into a queue, however slowly the healthy client reads.
    ASSERT_TRUE(node->writeLine("burst " + toHex("host3") + " " + toHex("healthy") + " 40"));
    ASSERT_TRUE(waitUntil([&] { return healthy.messages().size() >= 40; }, 60s));
    auto stalledStats = [&] {
        for (const ClientStats& c : r3.stats().clients)
            if (c.service == "stalled")
                return c;
        return ClientStats{};
    };
    EXPECT_TRUE(waitUntil([&] { return stalledStats().dropped >= 450; }));
    EXPECT_EQ(stalledStats().queued, 50u);
    for (const ClientStats& c : r3.stats().clients) {
        if (c.service == "healthy") {
            EXPECT_EQ(c.dropped, 0u);
        }
    }
}

TEST(ServicePointBrokerLoss, LoopEventsOnConnectOnLossAndOnReconnect)
{
    Broker broker;
    // The router starts while the broker is not there yet.
    Router router(host1(broker.port()));
    RouterPeer a(router, "svcA", "host1");
    PeerMessage ev;
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isConnectEvent(m, "0"); }, 20s, &ev));
    EXPECT_EQ(queryValue("?" + ev.data, "target"), "10.0.0.1");
    EXPECT_FALSE(queryValue("?" + ev.data, "error").value_or("").empty());
    EXPECT_FALSE(router.ready());

    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isConnectEvent(m, "1"); }, 20s));
    auto node = startNode(broker.port());
    ASSERT_TRUE(node);
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isEvent(m, "netregister"); }, 20s));

    // The broker goes away: one "onconnect" with result 0 and the reason.
    std::size_t before = a.received().size();
    broker.kill();
    ASSERT_TRUE(waitUntil([&] {
        auto all = a.received();
        for (std::size_t i = before; i < all.size(); ++i)
            if (isConnectEvent(all[i], "0")) {
                ev = all[i];
                return true;
            }
        return false;
    }));
    EXPECT_FALSE(queryValue("?" + ev.data, "error").value_or("").empty());
    EXPECT_EQ(queryValue(ev.context, "service"), "loop");

    // It comes back on the same port: the router reconnects and says so, and the registration
    // answers come again.
    before = a.received().size();
    ASSERT_TRUE(broker.start());
    auto after = [&](auto pred) {
        return waitUntil([&] {
            auto all = a.received();
            for (std::size_t i = before; i < all.size(); ++i)
                if (pred(all[i]))
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(after([](const PeerMessage& m) { return isConnectEvent(m, "1"); }));
    EXPECT_TRUE(after([](const PeerMessage& m) { return isEvent(m, "netregister"); }));
    // Messages flow again.
    ASSERT_TRUE(waitUntil([&] { return router.ready(); }));
    std::size_t answers = a.messages().size();
    EXPECT_TRUE(waitUntil([&] {
        a.send("host2", "svcB", "echo=again", a.context());
        return waitUntil([&] { return a.messages().size() > answers; }, 500ms);
    }));
}
