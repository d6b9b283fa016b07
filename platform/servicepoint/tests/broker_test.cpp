// Two processes with routers, through a Mosquitto broker of the test's own: this process plays
// host "host1" with the service "svcA"; the helper process plays the configuration server
// "host2" with the service "svcB" (the scripted peer).
#include "platform/servicepoint/router.h"
#include "platform/servicepoint/tests/testing.h"
#include "platform/servicepoint/wire.h"
#include "tests/support/testenv.h"
#include "tests/support/routerpeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

using namespace servicepoint;
using namespace sptest;
using testsupport::PeerMessage;
using testsupport::RouterPeer;

namespace {

Settings host1(const Broker& broker)
{
    Settings s;
    s.instanceName = "host1";
    s.serverAddress = "10.0.0.1";
    s.brokerHost = "127.0.0.1";
    s.brokerPort = broker.port();
    s.brokerPasswordFile = broker.passwordFile();
    s.httpPort = 0;
    s.registerIntervalMs = 100;
    s.reconnectMinMs = 50;
    s.reconnectMaxMs = 500;
    s.trace = [](std::string_view t) { std::fprintf(stderr, "[host1] %.*s\n", int(t.size()), t.data()); };
    return s;
}

std::unique_ptr<Child> startNode(const Broker& broker, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"--instance",      "host2",
                                     "--names",         "10.0.0.2",
                                     "--config-server", "--broker",
                                     "127.0.0.1:" + std::to_string(broker.port()),
                                     "--password-file", broker.passwordFile(),
                                     "--service",       "svcB",
                                     "--register-ms",   "100"};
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
        node = startNode(broker);
        ASSERT_TRUE(node);
        router = std::make_unique<Router>(host1(broker));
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

    EXPECT_EQ(m.senderHost, "host1");
    EXPECT_EQ(m.senderService, "svcA");

    PeerMessage answer;
    ASSERT_TRUE(a->waitFor([](const PeerMessage& p) { return !p.isLoopEvent(); }, 20s, &answer));
    EXPECT_EQ(answer.data, data);
    EXPECT_EQ(answer.context, "?host=host2&service=svcB&tag=\xC0\xDF");
    EXPECT_EQ(answer.body, body);
    // The configuration server sends as "serverconfig", the name a broker reserves for it.
    EXPECT_EQ(answer.senderHost, "serverconfig");
    EXPECT_EQ(answer.senderService, "svcB");
    EXPECT_FALSE(answer.routerEvent);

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
    Settings s = host1(broker);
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
    Router router(host1(broker));
    RouterPeer a(router, "svcA", "host1");
    PeerMessage ev;
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isConnectEvent(m, "0"); }, 20s, &ev));
    EXPECT_EQ(queryValue("?" + ev.data, "target"), "10.0.0.1");
    EXPECT_FALSE(queryValue("?" + ev.data, "error").value_or("").empty());
    EXPECT_FALSE(router.ready());

    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isConnectEvent(m, "1"); }, 20s));
    auto node = startNode(broker);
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

// ---- what a station that does not follow the rules can and cannot do

namespace {

// A record as a router would send it, with the sender and texts the test chooses.
std::string record(const std::string& fromHost, const std::string& fromService, const std::string& data,
                   const std::string& context, wire::Kind kind = wire::Kind::Message)
{
    wire::Record r{kind, {}};
    r.message.fromHost = fromHost;
    r.message.fromService = fromService;
    r.message.data = data;
    r.message.context = context;
    return wire::encode(r);
}

} // namespace

TEST_F(ServicePointBroker, RecordsFromTheBrokerThatTheRouterRefuses)
{
    // "host3" has a login of its own and no router: it publishes whatever it likes.
    RawMqtt rogue(broker.port(), "host3", broker.passwordFile());
    ASSERT_TRUE(rogue.connected());
    struct Case {
        const char* what;
        std::string topic;
        std::string payload;
    } cases[] = {
        // The broker refuses: the topic names a sender that is not the login.
        {"another station's name in the topic", "servicepoint/host1/svcA/host2", record("host2", "svcB", "x=1", "?host=host2&service=svcB")},
        {"the configuration server's name in the topic", "servicepoint/host1/svcA/serverconfig",
         record("serverconfig", "rt_tyvela", "x=2", "?host=serverconfig&service=rt_tyvela")},
        {"the old topic without a sender", "servicepoint/host1/svcA", record("host3", "svcB", "x=3", "")},
        // The router refuses.
        {"a record that names another sender than its topic", "servicepoint/host1/svcA/host3",
         record("host2", "svcB", "x=4", "?host=host2&service=svcB")},
        {"a loop event of the router", "servicepoint/host1/svcA/host3",
         record("host3", "loop", "event=onconnect&result=0&error=gone", "?host=host1&service=loop")},
        {"a registration as a loop event", "servicepoint/host1/svcA/host3",
         record("host3", "x", "target=10.0.0.1&event=netregister", "?host=host3&service=loop")},
        {"a malformed record", "servicepoint/host1/svcA/host3", "garbage"},
        {"a batch with another sender inside", "servicepoint/host1/svcA/host3",
         wire::encodeBatch({record("host3", "s", "x=6", ""), record("host2", "s", "x=7", "")})},
        {"a batch with a loop event inside", "servicepoint/host1/svcA/host3",
         wire::encodeBatch({record("host3", "loop", "event=onconnect&result=0", "?service=loop")})},
        {"a malformed batch", "servicepoint/host1/svcA/host3", wire::encodeBatch({std::string_view("garbage")})},
        {"a sender the broker cannot vouch for", "servicepoint/host1/svcA/%zz", record("%zz", "svcB", "x=5", "")},
    };
    const std::uint64_t refusedBefore = router->stats().malformed;
    for (const Case& c : cases)
        ASSERT_TRUE(rogue.publish(c.topic, c.payload)) << c.what;
    // What it may do: send as itself, under any service name it likes.
    ASSERT_TRUE(rogue.publish("servicepoint/host1/svcA/host3", record("host3", "rt_tyvela", "x=ok", "?host=serverconfig&service=rt_tyvela")));
    PeerMessage m;
    ASSERT_TRUE(a->waitFor([](const PeerMessage& p) { return p.data == "x=ok"; }, 20s, &m));
    EXPECT_EQ(m.senderHost, "host3");
    EXPECT_EQ(m.senderService, "rt_tyvela");
    EXPECT_FALSE(m.routerEvent);
    for (const PeerMessage& p : a->received())
        EXPECT_TRUE(p.data == "x=ok" || p.data == "x=6" || p.routerEvent) << p.data;
    // Seven records reached the router and were refused there (the first message of the first
    // batch came through: "x=6" below); the broker kept the others back.
    EXPECT_TRUE(waitUntil([&] { return router->stats().malformed >= refusedBefore + 7; }));
    // The router's own events go on as before: no fake "onconnect" ended the connection.
    const std::size_t before = a->received().size();
    EXPECT_TRUE(a->waitFor([&](const PeerMessage& p) { return p.routerEvent && queryValue("?" + p.data, "event") == "netregister"; }, 20s));
    for (std::size_t i = before; i < a->received().size(); ++i)
        EXPECT_FALSE(isConnectEvent(a->received()[i], "0"));
}

TEST(ServicePointBrokerRules, OnlyTheConfigurationServerRegistersARouter)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Router router(host1(broker));
    RouterPeer a(router, "svcA", "host1");
    ASSERT_TRUE(waitUntil([&] { return router.ready(); }, 30s));
    // "host3" answers the router's registration queries as if it were the configuration server.
    RawMqtt rogue(broker.port(), "host3", broker.passwordFile());
    ASSERT_TRUE(rogue.connected());
    ASSERT_TRUE(rogue.subscribe(wire::controlFilter(wire::kRegisterRoot)));
    int answered = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    RawMqtt::Record query;
    while (std::chrono::steady_clock::now() < until && rogue.next(query, 1s)) {
        auto q = wire::decode(query.payload.data(), query.payload.size(), 1 << 20);
        ASSERT_TRUE(q);
        EXPECT_EQ(wire::controlSender(query.topic, wire::kRegisterRoot), "host1");
        const std::string root = std::string(wire::kAnswerRoot) + "/" + q->message.data;
        answered += rogue.publish(wire::controlTopic(root, "host3"), record("host3", "", "", q->message.context, wire::Kind::RegisterAnswer));
        // Under the configuration server's name the broker refuses it.
        answered += rogue.publish(wire::controlTopic(root, "serverconfig"),
                                  record("serverconfig", "", "", q->message.context, wire::Kind::RegisterAnswer));
    }
    EXPECT_GT(answered, 0);
    for (const PeerMessage& m : a.received())
        EXPECT_FALSE(isEvent(m, "netregister")) << m.data;
    EXPECT_GE(router.stats().malformed, 1u);

    // The configuration server's router does register it.
    auto node = startNode(broker);
    ASSERT_TRUE(node);
    EXPECT_TRUE(a.waitFor([](const PeerMessage& m) { return isEvent(m, "netregister"); }, 20s));
}

TEST(ServicePointBrokerRules, ARouterLogsInWithThePasswordOfItsSettings)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    const std::string wrong = testenv::root() + "/wrong-password";
    {
        std::ofstream(wrong) << "not-the-password\n";
    }
    struct Case {
        const char* what;
        std::string passwordFile;
        std::string user;
        const char* result;
    } cases[] = {
        {"its password", broker.passwordFile(), "", "1"},
        {"a wrong password", wrong, "", "0"},
        {"no password", "", "", "0"},
        {"a password file that is not there", testenv::root() + "/no-such-file", "", "0"},
        {"a user the broker does not know", broker.passwordFile(), "stranger", "0"},
        {"another user it knows", broker.passwordFile(), "st09", "1"},
    };
    for (const Case& c : cases) {
        Settings s = host1(broker);
        s.brokerPasswordFile = c.passwordFile;
        s.brokerUser = c.user;
        std::vector<std::string> said;
        std::mutex saidMutex;
        s.trace = [&](std::string_view t) {
            std::lock_guard l(saidMutex);
            said.emplace_back(t);
        };
        Router router(s);
        RouterPeer a(router, "svcA", "host1");
        PeerMessage ev;
        ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isEvent(m, "onconnect"); }, 20s, &ev)) << c.what;
        EXPECT_EQ(queryValue("?" + ev.data, "result"), c.result) << c.what << ": " << ev.data;
        // No password is ever traced.
        std::string secret;
        std::getline(std::ifstream(broker.passwordFile()), secret);
        std::lock_guard l(saidMutex);
        for (const std::string& t : said) {
            EXPECT_EQ(t.find("not-the-password"), std::string::npos) << t;
            EXPECT_EQ(t.find(secret), std::string::npos) << t;
        }
    }
}

TEST(ServicePointBrokerRules, TheBrokerTakesNoLargerRecordThanARouterSends)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Router router(host1(broker));
    RouterPeer a(router, "svcA", "host1");
    ASSERT_TRUE(waitUntil([&] { return router.ready(); }, 30s));
    RawMqtt rogue(broker.port(), "host3", broker.passwordFile());
    ASSERT_TRUE(rogue.connected());
    const RouterStats before = router.stats();
    // One byte more than the largest record of a router with the default bound.
    const std::size_t limit = wire::recordLimit(Settings{}.maxMessageBytes);
    ASSERT_TRUE(rogue.publish("servicepoint/host1/svcA/host3", std::string(limit + 1, 'x')));
    RawMqtt small(broker.port(), "host3", broker.passwordFile());
    ASSERT_TRUE(small.connected());
    ASSERT_TRUE(small.publish("servicepoint/host1/svcA/host3", record("host3", "s", "after=1", "")));
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return m.data == "after=1"; }, 30s));
    const RouterStats after = router.stats();
    EXPECT_EQ(after.arrived, before.arrived + 1); // the large one never reached the router
    EXPECT_EQ(after.malformed, before.malformed);
}

TEST(ServicePointBrokerRules, TlsToTheBrokerWithTheFilesOfTheSettings)
{
    // A certificate authority and the broker's certificate, made for this test.
    Broker broker;
    const std::string dir = broker.folder();
    const std::string ca = dir + "/ca.pem", caKey = dir + "/ca.key", key = dir + "/server.key", csr = dir + "/server.csr",
                      crt = dir + "/server.pem";
    auto openssl = [](std::vector<std::string> args) { return runAndRead("/usr/bin/openssl", args, true); };
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test-ca", "-keyout", caKey,
             "-out", ca});
    openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", csr});
    const std::string ext = dir + "/ext.cnf";
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\n";
    openssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-days", "2", "-extfile", ext,
             "-out", crt});
    ASSERT_TRUE(std::filesystem::exists(crt));
    broker.configure("listener " + std::to_string(broker.port()) + " 127.0.0.1\ncafile " + ca + "\ncertfile " + crt +
                         "\nkeyfile " + key + "\n",
                     true);
    ASSERT_TRUE(broker.start());

    struct Case {
        const char* what;
        std::string caFile;
        const char* result;
    } cases[] = {
        {"with the CA of the broker", ca, "1"},
        {"in clear", "", "0"},
        {"with a CA file that is not there", dir + "/none.pem", "0"},
    };
    for (const Case& c : cases) {
        Settings s = host1(broker);
        s.brokerCaFile = c.caFile;
        Router router(s);
        RouterPeer a(router, "svcA", "host1");
        PeerMessage ev;
        ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isEvent(m, "onconnect"); }, 20s, &ev)) << c.what;
        EXPECT_EQ(queryValue("?" + ev.data, "result"), c.result) << c.what << ": " << ev.data;
        if (std::string(c.result) == "1") {
            // Messages go through it: to itself by way of the broker, as another station.
            Settings other = s;
            other.instanceName = "host3";
            Router r3(other);
            RouterPeer b(r3, "svcB", "host3");
            ASSERT_TRUE(waitUntil([&] { return r3.ready() && router.ready(); }, 30s));
            EXPECT_TRUE(waitUntil([&] {
                b.send("host1", "svcA", "over=tls", b.context());
                return a.waitFor([](const PeerMessage& m) { return m.data == "over=tls"; }, 500ms);
            }));
        }
    }
}

TEST(ServicePointBrokerRules, AClientThatHoldsTheNetworkThreadStallsNobody)
{
    // Messages from the broker are announced by the network thread itself; a client that does not
    // come back from DataReady costs it that, and the others go on.
    Broker broker;
    ASSERT_TRUE(broker.start());
    Settings s1 = host1(broker);
    s1.registerIntervalMs = 600000; // few loop events: they come by the client's own thread
    Router r1(s1);
    std::mutex m;
    HeldCall call;
    std::thread::id notifier; // the client's own thread, known from the router's first event
    std::string lastData;
    std::atomic<int> inCall{0}; // calls of DataReady under way: the client outlives them all
    struct Blocking : IServicePointClient {
        std::function<void()> ready;
        void GetServiceName(char* b, unsigned n) override { std::snprintf(b, n, "blocking"); }
        void DataReady() override { ready(); }
        void ReleaseFromRouter() override {}
        IServicePointRouter* router = nullptr;
    } blocking;
    blocking.ready = [&] {
        ++inCall;
        struct Leave {
            std::atomic<int>& calls;
            ~Leave() { --calls; }
        } leave{inCall};
        CString q, c, b;
        ServicePointSender from;
        int more = 0;
        bool block = false;
        while (blocking.router->ReadFrom(q, c, b, more, from)) {
            std::lock_guard l(m);
            if (!from.routerEvent)
                lastData = q.toStdString();
            if (from.routerEvent)
                notifier = std::this_thread::get_id();
            else if (q == "block=1" && notifier != std::thread::id() && std::this_thread::get_id() != notifier)
                block = true;
        }
        if (block)
            call.hold();
    };
    ASSERT_TRUE(r1.AttachClient(&blocking, &blocking.router));
    auto letGo = [&] { call.letGo(); };
    struct Guard {
        std::function<void()> f;
        ~Guard() { f(); }
    } guard{letGo};
    RouterPeer healthy(r1, "healthy", "host1");
    // The other station is another process: its messages come through the broker.
    auto node = startNode(broker);
    ASSERT_TRUE(node);
    ASSERT_TRUE(waitUntil([&] { return r1.ready(); }, 30s));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard l(m);
        return notifier != std::thread::id();
    }));
    // Until a message comes by the network thread (one may come by the client's own thread when
    // an event of the router is being announced just then).
    ASSERT_TRUE(waitUntil([&] {
        node->writeLine("send " + toHex("host1") + " " + toHex("blocking") + " " + toHex("block=1") + " " +
                        toHex("?host=host2&service=svcB") + " -");
        return waitUntil([&] { return call.held.load(); }, 200ms);
    }));
    ASSERT_TRUE(node->writeLine("burst " + toHex("host1") + " " + toHex("healthy") + " 20"));
    EXPECT_TRUE(waitUntil([&] { return healthy.messages().size() >= 20; }));
    EXPECT_TRUE(waitUntil([&] { return r1.stats().stalls >= 1; }));
    // Once it lets go, its messages come again, by its own thread.
    letGo();
    ASSERT_TRUE(node->writeLine("send " + toHex("host1") + " " + toHex("blocking") + " " + toHex("after=1") + " " +
                                toHex("?host=host2&service=svcB") + " -"));
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard l(m);
        return lastData == "after=1";
    }));
    blocking.router->Detach();
    // Also a later call (for a message after the blocked one) may still be under way.
    EXPECT_TRUE(waitUntil([&] { return call.returned.load() && inCall.load() == 0; }));
}

TEST(ServicePointBrokerRules, AGoingRouterDoesNotWaitForAClientThatHoldsTheNetworkThread)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Settings s1 = host1(broker);
    s1.registerIntervalMs = 600000;
    auto r1 = std::make_unique<Router>(s1);
    std::mutex m;
    HeldCall call;
    std::thread::id notifier;
    struct Blocking : IServicePointClient {
        std::function<void()> ready;
        void GetServiceName(char* b, unsigned n) override { std::snprintf(b, n, "blocking"); }
        void DataReady() override { ready(); }
        void ReleaseFromRouter() override { ++released; }
        IServicePointRouter* router = nullptr;
        std::atomic<int> released{0};
    } blocking;
    blocking.ready = [&] {
        CString q, c, b;
        ServicePointSender from;
        int more = 0;
        bool block = false;
        while (blocking.router->ReadFrom(q, c, b, more, from)) {
            std::lock_guard l(m);
            if (from.routerEvent)
                notifier = std::this_thread::get_id();
            else if (notifier != std::thread::id() && std::this_thread::get_id() != notifier)
                block = true;
        }
        if (block)
            call.hold();
    };
    ASSERT_TRUE(r1->AttachClient(&blocking, &blocking.router));
    auto node = startNode(broker);
    ASSERT_TRUE(node);
    ASSERT_TRUE(waitUntil([&] { return r1->ready(); }, 30s));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard l(m);
        return notifier != std::thread::id();
    }));
    ASSERT_TRUE(waitUntil([&] {
        node->writeLine("send " + toHex("host1") + " " + toHex("blocking") + " " + toHex("block=1") + " " +
                        toHex("?host=host2&service=svcB") + " -");
        return waitUntil([&] { return call.held.load(); }, 200ms);
    }));

    // The router goes away while the network thread is still in the client's call.
    call.endRouterWhileHeld([&] { r1.reset(); });
    EXPECT_EQ(blocking.released, 1);
}

namespace {
// True while the process runs (a zombie has ended: only its parent has not reaped it yet).
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}
} // namespace

// Not a test of its own: the process that a test below kills starts its broker here, tells its
// process id and waits to be killed.
TEST(ServicePointBrokerHolder, StartsABrokerAndWaits)
{
    const char* out = std::getenv("ULVO_BROKER_HOLDER_OUT");
    if (!out || !*out)
        GTEST_SKIP() << "only run by the test that kills it";
    Broker broker;
    ASSERT_TRUE(broker.start());
    {
        std::ofstream(std::string(out) + ".tmp") << broker.pid() << "\n";
    }
    std::filesystem::rename(std::string(out) + ".tmp", out);
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

TEST(ServicePointBrokerLife, ABrokerEndsWithTheTestProcessThatWasKilled)
{
    const std::string out = testenv::root() + "/holder-broker-pid";
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::setenv("ULVO_BROKER_HOLDER_OUT", out.c_str(), 1);
        ::execl("/proc/self/exe", "broker-holder", "--gtest_filter=ServicePointBrokerHolder.StartsABrokerAndWaits",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_t broker = -1;
    const bool told = waitUntil(
        [&] {
            std::ifstream in(out);
            return bool(in >> broker) && broker > 0;
        },
        60s);
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(told) << "the holder did not start its broker";
    const bool gone = waitUntil([&] { return !running(broker); }, 30s);
    if (!gone)
        ::kill(broker, SIGKILL); // this test's own broker, by its id
    EXPECT_TRUE(gone) << "the broker of a killed test process was left running";
}
