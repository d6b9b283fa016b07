// Routers inside one process, without any broker: delivery, answers, order, the "more" flag,
// bounded queues, the "loop" events of the registration, detaching and the router's end.
#include "platform/servicepoint/router.h"
#include "platform/servicepoint/tests/testing.h"
#include "tests/support/routerpeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <algorithm>
#include <thread>

using namespace servicepoint;
using namespace sptest;
using testsupport::PeerMessage;
using testsupport::RouterPeer;

namespace {

// Settings for a router that finds others only within this process. Tests change the returned copy
// before they build a router from it; the long registration period leaves few loop events between
// the messages.
Settings local(const std::string& instance)
{
    Settings s;
    s.instanceName = instance;
    s.httpPort = 0;
    s.registerIntervalMs = 60000;
    return s;
}

// Waits for at least n messages, so a surplus ends the wait too; tests that need an exact number
// compare the size afterwards. The counts rely on messages() leaving out the router's loop events,
// which received() includes.
bool waitMessages(const RouterPeer& peer, std::size_t n)
{
    return waitUntil([&] { return peer.messages().size() >= n; });
}

bool isEvent(const PeerMessage& m, const std::string& event)
{
    return m.isLoopEvent() && queryValue("?" + m.data, "event") == event;
}

// A client that only counts the router's calls; the test reads by hand.
struct RawClient : IServicePointClient {
    explicit RawClient(std::string n) : name(std::move(n)) {}
    // snprintf cuts a long name to the buffer and ends it with a zero byte.
    void GetServiceName(char* buffer, unsigned size) override { std::snprintf(buffer, size, "%s", name.c_str()); }
    void DataReady() override
    {
        // Counted before the hook runs, so a test can see the call even while the hook blocks. The
        // counters are atomic because calls of the router and the polling test may be on different
        // threads.
        ++ready;
        if (onReady)
            onReady();
    }
    // Stays 0 when the client detaches by itself and becomes 1 when the router ends first.
    void ReleaseFromRouter() override { ++released; }

    std::string name;
    // Filled in by AttachClient; reading, sending and detaching go through it.
    IServicePointRouter* router = nullptr;
    std::atomic<int> ready{0};
    std::atomic<int> released{0};
    // Set it before AttachClient: no lock guards it, and calls may begin as soon as the client is
    // attached.
    std::function<void()> onReady;
};

// Passes the lengths explicitly, so zero bytes inside the texts are sent as well. Returns what
// Send returns: 1 for accepted, 0 for refused.
int send(IServicePointRouter* r, const std::string& host, const std::string& service, const std::string& data,
         const std::string& context = "?host=h&service=s", const std::string& body = {})
{
    return r->Send(host.c_str(), service.c_str(), data.data(), int(data.size()), context.data(), int(context.size()),
                   body.data(), int(body.size()));
}

} // namespace

TEST(ServicePointInProcess, MessagesReachTheServiceUnchangedAndTheAnswerComesBack)
{
    Router r1(local("host1"));
    Settings s2 = local("Host2");
    s2.hostNames = {"10.1.1.2", "proj2"};
    Router r2(s2);
    RouterPeer a(r1, "svcA", "host1");
    RouterPeer b(r2, "svcB", "Host2");
    // The handler returns the data and body as they came, so one round trip checks both
    // directions. Peer `a` sets no such handler, so the answer, which also begins with "echo", is
    // not sent back again.
    b.on("echo", [](const PeerMessage& m) { return std::vector<RouterPeer::Reply>{{m.data, m.body}}; });

    // bytes() keeps the zero byte in the middle; a plain conversion from the literal would stop
    // there. The high bytes would show any change of encoding on the way.
    const std::string data = sptest::bytes("echo=\xCF\xF0\xE8\xE2\xE5\xF2&z=\x00\x01\xFF");
    const std::string context = "?host=host1&service=svcA&tag=7";
    const std::string body = sptest::bytes("\x00\xC0\xFF\x7F\r\n");
    // By instance name (any case), by address, by project name.
    for (const char* host : {"Host2", "HOST2", "10.1.1.2", "proj2"})
        ASSERT_TRUE(a.send(host, "svcB", data, context, body)) << host;

    ASSERT_TRUE(waitMessages(b, 4));
    for (const PeerMessage& m : b.messages()) {
        EXPECT_EQ(m.senderHost, "host1");
        EXPECT_EQ(m.senderService, "svcA");
    }
    for (const PeerMessage& m : b.messages()) {
        EXPECT_EQ(m.data, data);
        EXPECT_EQ(m.context, context);
        EXPECT_EQ(m.body, body);
    }
    ASSERT_TRUE(waitMessages(a, 4));
    for (const PeerMessage& m : a.messages()) {
        EXPECT_EQ(m.data, data);
        // The answer's context names the answering station and service in place of the asker's,
        // and keeps the other fields: "tag=7" comes back as it was sent.
        EXPECT_EQ(m.context, "?host=Host2&service=svcB&tag=7");
        EXPECT_EQ(m.body, body);
    }
}

TEST(ServicePointInProcess, EveryMessageCarriesItsSenderNotWhatItsTextsSay)
{
    Router r1(local("host1"));
    Settings cs = local("cfg-station");
    // The instance name differs from "serverconfig" on purpose of the checks below: messages reach
    // this router under the one name, while its contexts carry the other.
    cs.configServer = true;
    Router config(cs);
    RouterPeer a(r1, "svcA", "host1");
    RouterPeer tyvela(config, "rt_tyvela", "cfg-station");
    RawClient raw("raw");
    ASSERT_TRUE(r1.AttachClient(&raw, &raw.router));

    // The context names another station and service: the answer still comes back to the asker.
    ASSERT_TRUE(a.send("serverconfig", "rt_tyvela", "ping=x", "?host=victim&service=rt_registration&k=1"));
    PeerMessage got;
    ASSERT_TRUE(tyvela.waitFor([](const PeerMessage& m) { return m.data == "ping=x"; }, 20s, &got));
    EXPECT_EQ(got.senderHost, "host1");
    EXPECT_EQ(got.senderService, "svcA");
    // Both sender fields come from the attached client, although the context claimed "victim" and
    // "rt_registration".
    EXPECT_FALSE(got.routerEvent);
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return m.data.starts_with("echo="); }, 20s, &got));
    // The configuration server sends as "serverconfig" whatever its instance name.
    EXPECT_EQ(got.senderHost, "serverconfig");
    EXPECT_EQ(got.senderService, "rt_tyvela");
    // The claimed host and service are gone, replaced by those of the answering peer; only "k=1"
    // is carried over.
    EXPECT_EQ(got.context, "?host=cfg-station&service=rt_tyvela&k=1");

    // The router's own events, and only they, say so.
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return m.routerEvent; }, 20s, &got));
    EXPECT_EQ(got.senderHost, "host1");
    EXPECT_EQ(got.senderService, "loop");
    EXPECT_NE(got.context.find("loop"), std::string::npos);

    // A read that takes nothing empties the sender too.
    ASSERT_TRUE(send(raw.router, "host1", "raw", "m=1", "?host=a&service=b"));
    ASSERT_TRUE(waitUntil([&] { return raw.ready >= 1; }));
    CString q, c, b;
    ServicePointSender from;
    int more = 0;
    bool seen = false;
    // Reads until the queue is empty, passing over loop events. The last call returns false and
    // must clear `from`, which still holds the sender of the message before.
    while (raw.router->ReadFrom(q, c, b, more, from)) {
        if (q == "m=1") {
            seen = true;
            EXPECT_EQ(from.host, "host1");
            EXPECT_EQ(from.service, "raw");
            EXPECT_FALSE(from.routerEvent);
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(from.host.IsEmpty() && from.service.IsEmpty() && !from.routerEvent);
    // `raw` is declared after r1 and so destroyed before it. Without this the router would keep a
    // pointer to a dead client.
    raw.router->Detach();
}

TEST(ServicePointInProcess, HostNamesAreFoundWhateverTheCaseOfTheirLetters)
{
    // Ukrainian, Belarusian and Serbian letters fold like Russian and Latin ones.
    Router r1(local("host1"));
    // The pairs of bytes below are BA and AA, A2 and A1, 9A and 8A. Their distances are 16, 1 and
    // 16, so no single offset folds them all.
    Router r2(local("\xBA\xA2\x9A-st"));
    RouterPeer a(r1, "svcA", "host1");
    // "x" is no name of r2, yet the messages arrive: the station is found by the router's names,
    // not by what the peer was given.
    RouterPeer b(r2, "svcB", "x");
    for (const char* host : {"\xBA\xA2\x9A-st", "\xAA\xA1\x8A-ST", "\xAA\xA2\x9A-sT"})
        ASSERT_TRUE(a.send(host, "svcB", "n=1", a.context())) << host;
    EXPECT_TRUE(waitMessages(b, 3));
}

TEST(ServicePointInProcess, NoClientCanMakeALoopEvent)
{
    // Declared before the router, so they outlive it and its trace calls; the mutex is needed
    // because the router may trace while the test reads.
    std::vector<std::string> traces;
    std::mutex traceMutex;
    Settings s = local("host1");
    s.trace = [&](std::string_view t) {
        std::lock_guard l(traceMutex);
        traces.emplace_back(t);
    };
    Router r(s);
    RouterPeer target(r, "rt_registration", "host1");
    RawClient loop("loop"); // even under the router's own service name
    ASSERT_TRUE(r.AttachClient(&loop, &loop.router));
    // A send is refused when the data has an event field, even an empty one, and the context
    // points to a service beginning with "loop". One of the two alone is not enough, as the last
    // two cases show.
    struct Case {
        const char* data;
        const char* context;
        int accepted;
    } cases[] = {
        {"event=onconnect&result=0&error=gone", "?host=host1&service=loop", 0},
        {"target=10.0.0.1&event=netregister", "?host=host1&service=loop", 0},
        {"event=querynetregister", "?service=loop&host=host1", 0},
        {"x=1&event=", "loop", 0},
        {"event=onconnect&result=0", "?host=host1&service=loop2", 0},
        // Messages that no reader takes for an event pass.
        {"event=onconnect&result=0", "?host=host1&service=svc", 1},
        {"x=1", "?host=host1&service=loop", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(send(loop.router, "host1", "rt_registration", c.data, c.context), c.accepted) << c.data;
    // Two of the seven cases are accepted, and nothing else may arrive except the router's own
    // events.
    ASSERT_TRUE(waitMessages(target, 2));
    for (const PeerMessage& m : target.received())
        if (m.routerEvent)
            EXPECT_EQ(m.senderService, "loop");
        else
            EXPECT_TRUE(m.data == "x=1" || m.context == "?host=host1&service=svc") << m.data;
    std::lock_guard l(traceMutex);
    EXPECT_TRUE(std::any_of(traces.begin(), traces.end(),
                            [](const std::string& t) { return t.find("looks like a loop event") != std::string::npos; }));
    loop.router->Detach();
}

TEST(ServicePointInProcess, ReadTakesOneMessageAndTellsWhetherMoreWait)
{
    Router r(local("host1"));
    // A message sent to the client's own service comes back into its own queue, so one client is
    // enough here.
    RawClient c("svc");
    ASSERT_TRUE(r.AttachClient(&c, &c.router));
    ASSERT_NE(c.router, nullptr);
    for (const char* d : {"m=1", "m=2", "m=3"})
        ASSERT_TRUE(send(c.router, "host1", "svc", d));
    // One DataReady may stand for several messages, so the test waits for at least one call, not
    // for three.
    ASSERT_TRUE(waitUntil([&] { return c.ready >= 1; }));
    // Loop events of the router may come in between; they are messages like any other.
    expectReadOneByOne(c.router, {"m=1", "m=2", "m=3"});

    // Once the queue was emptied, the next message calls DataReady again.
    int before = c.ready;
    ASSERT_TRUE(send(c.router, "host1", "svc", "m=4"));
    EXPECT_TRUE(waitUntil([&] { return c.ready > before; }));
    c.router->Detach();
}

TEST(ServicePointInProcess, OneSenderToOneReceiverKeepsTheOrder)
{
    Router r1(local("host1")), r2(local("host2"));
    RouterPeer a(r1, "svcA", "host1");
    RouterPeer b(r2, "svcB", "host2");
    const int n = 5000;
    // Each send must be accepted, so the receiver's queue has to hold whatever the peer has not
    // read yet.
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(a.send("host2", "svcB", "seq=" + std::to_string(i), a.context()));
    ASSERT_TRUE(waitMessages(b, n));
    auto got = b.messages();
    // The exact size rules out duplicates; the loop below then finds both gaps and swaps, as
    // message i must carry "seq=i".
    ASSERT_EQ(got.size(), std::size_t(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(got[i].data, "seq=" + std::to_string(i));
}

TEST(ServicePointInProcess, AStalledClientDoesNotStallTheOthers)
{
    std::vector<std::string> traces;
    std::mutex traceMutex;
    Settings s = local("host1");
    // A small bound, so that 100 sends overfill the queue of a client that reads nothing.
    s.clientQueueMessages = 20;
    s.trace = [&](std::string_view t) {
        std::lock_guard l(traceMutex);
        traces.emplace_back(t);
    };
    Router r(s);

    // A client that never reads and blocks in DataReady until the end of the test.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    RawClient stalled("stalled");
    // Holds the router's call inside the client until `release` is set; the predicate also covers
    // spurious wake-ups.
    stalled.onReady = [&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return release; });
    };
    ASSERT_TRUE(r.AttachClient(&stalled, &stalled.router));
    // However the test ends, the stalled client is let go before its router.
    struct Release {
        // The guard is declared after the router and the stalled client and so is destroyed before
        // both, also when an ASSERT leaves the test early.
        std::mutex& m;
        std::condition_variable& cv;
        bool& release;
        RawClient& c;
        ~Release()
        {
            {
                // Set under the mutex, or the waiting call could test the flag, miss the
                // notification and sleep for good.
                std::lock_guard l(m);
                release = true;
            }
            cv.notify_all();
            // Only after the call has been let go, and while the client still exists.
            c.router->Detach();
        }
    } guard{m, cv, release, stalled};
    RouterPeer healthy(r, "healthy", "host1");
    RouterPeer sender(r, "sender", "host1");

    int accepted = 0;
    for (int i = 0; i < 100; ++i)
        accepted += sender.send("host1", "stalled", "x=" + std::to_string(i), sender.context());
    // Sent after the stalled queue has overflowed, so these show that neither the sender nor the
    // other receiver is held up.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(sender.send("host1", "healthy", "y=" + std::to_string(i), sender.context()));
    EXPECT_TRUE(waitMessages(healthy, 10));
    // Fewer than 20 is possible too, because the router's loop events take places in the same
    // queue.
    EXPECT_LE(accepted, 20);

    RouterStats st = r.stats();
    bool found = false;
    for (const ClientStats& c : st.clients) {
        if (c.service == "stalled") {
            found = true;
            EXPECT_EQ(c.queued, 20u);
            // Of 100 messages at most 20 found a place, so at least 100 - 20 = 80 were dropped;
            // loop events that found the queue full can raise the number.
            EXPECT_GE(c.dropped, 80u);
        }
    }
    EXPECT_TRUE(found);
    {
        std::lock_guard l(traceMutex);
        bool traced = false;
        for (const std::string& t : traces)
            traced = traced || t.find("queue of stalled is full") != std::string::npos;
        EXPECT_TRUE(traced);
    }
}

TEST(ServicePointInProcess, TheRegistrationIsAnnouncedByLoopEvents)
{
    Settings cs = local("cfg");
    // The configuration server is a second router in this process, which is what lets the
    // registration of host1 succeed without a broker.
    cs.configServer = true;
    Router config(cs);
    Settings s = local("host1");
    s.serverAddress = "10.0.0.1";
    s.registerIntervalMs = 50;
    Router r(s);
    RouterPeer a(r, "rt_registration", "host1");

    PeerMessage ev;
    // "querynetregister" announces the attempt and "netregister" its success; both name the
    // configured server address as target.
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isEvent(m, "querynetregister"); }, 20s, &ev));
    EXPECT_EQ(queryValue(ev.context, "service"), "loop");
    EXPECT_EQ(queryValue("?" + ev.data, "target"), "10.0.0.1");
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isEvent(m, "netregister"); }, 20s, &ev));
    EXPECT_EQ(queryValue("?" + ev.data, "target"), "10.0.0.1");
    // Every period again: a client can count attempts against answers.
    ASSERT_TRUE(waitUntil([&] {
        // Counted afresh at each poll, since received() gives everything that has arrived so far.
        int n = 0;
        for (const PeerMessage& m : a.received())
            n += isEvent(m, "netregister");
        return n >= 3;
    }));
}

TEST(ServicePointInProcess, WithoutTheConfigurationServerOnlyAttemptsAreAnnounced)
{
    Settings s = local("host1");
    s.registerIntervalMs = 20;
    Router r(s);
    RouterPeer a(r, "rt_registration", "host1");
    // Five attempts at a period of 20 ms leave time for a wrong success to show up. Only then does
    // the loop below check that there was none.
    ASSERT_TRUE(waitUntil([&] {
        int n = 0;
        for (const PeerMessage& m : a.received())
            n += isEvent(m, "querynetregister");
        return n >= 5;
    }));
    for (const PeerMessage& m : a.received())
        EXPECT_FALSE(isEvent(m, "netregister") || isEvent(m, "onconnect")) << m.data;
}

TEST(ServicePointInProcess, ARegistrationConversationWithTheConfigurationService)
{
    Settings cs = local("cfg-station");
    cs.configServer = true;
    Router config(cs);
    RouterPeer tyvela(config, "rt_tyvela", "cfg-station");
    // Pings are answered with this name, not with the text of the ping, so the test can tell a
    // scripted answer from a mere echo.
    tyvela.answerPings(true, "cfg-project");
    tyvela.on("ip=", {{"ip=10.0.0.9&port=5000&id=12&instance=proj_4_12&name=proj", ""}});

    Settings s = local("query_10.0.0.9_77");
    s.registerIntervalMs = 50;
    Router station(s);
    RouterPeer reg(station, "rt_registration", "query_10.0.0.9_77");
    // The conversation starts only after the registration is announced, as the configuration
    // service is then known to be reachable.
    ASSERT_TRUE(reg.waitFor([](const PeerMessage& m) { return isEvent(m, "netregister"); }, 20s));
    ASSERT_TRUE(reg.send("serverconfig", "rt_tyvela", "ping=proj", reg.context()));
    PeerMessage echo;
    ASSERT_TRUE(reg.waitFor([](const PeerMessage& m) { return m.data.starts_with("echo="); }, 20s, &echo));
    // The ping said "proj"; the answer carries the name set for the peer.
    EXPECT_EQ(echo.data, "echo=cfg-project");
    EXPECT_EQ(queryValue(echo.context, "service"), "rt_tyvela");
    ASSERT_TRUE(reg.send("serverconfig", "rt_tyvela", "ip=10.0.0.9&net=eth0&id=0&type=4&name=proj", reg.context()));
    PeerMessage answer;
    ASSERT_TRUE(reg.waitFor([](const PeerMessage& m) { return m.data.starts_with("ip="); }, 20s, &answer));
    // The request went out with id=0 and the answer assigns 12.
    EXPECT_EQ(queryValue("?" + answer.data, "id"), "12");
    EXPECT_EQ(queryValue(answer.context, "service"), "rt_tyvela");
}

TEST(ServicePointInProcess, AClientMayDetachFromInsideDataReady)
{
    Router r(local("host1"));
    RawClient c("svc");
    // Runs inside the router's call to DataReady. Loop events read before "x=1" are dropped, and
    // after Detach the hook returns at once without using the channel again.
    c.onReady = [&] {
        CString q, ctx, b;
        int more;
        while (c.router->Read(q, ctx, b, more)) {
            if (q.toStdString() == "x=1") {
                c.router->Detach();
                return;
            }
        }
    };
    ASSERT_TRUE(r.AttachClient(&c, &c.router));
    RouterPeer sender(r, "sender", "host1");
    ASSERT_TRUE(sender.send("host1", "svc", "x=1", sender.context()));
    // Detaching happens during the router's call, so the test waits until the list of clients has
    // shrunk from two to one.
    ASSERT_TRUE(waitUntil([&] { return r.stats().clients.size() == 1; })); // only the sender stays
    // Nobody answers to "svc" any more.
    EXPECT_FALSE(sender.send("host1", "svc", "x=2", sender.context()));
    EXPECT_GE(r.stats().undeliverable, 1u);
    // A client that leaves by itself gets no ReleaseFromRouter.
    EXPECT_EQ(c.released, 0);
}

TEST(ServicePointInProcess, ObtainSharesOneRouterPerSettings)
{
    Settings s = local("host1");
    s.hostNames = {"a", "b"};
    auto r1 = Router::obtain(s);
    // Neither the order nor the case of the names matters: {"a", "b"} and {"B", "a"} give the same
    // router.
    s.hostNames = {"B", "a"}; // the same names
    auto r2 = Router::obtain(s);
    EXPECT_EQ(r1, r2);
    s.instanceName = "host2";
    auto r3 = Router::obtain(s);
    EXPECT_NE(r1, r3);
    // Anything else that makes routers differ gets a router of its own.
    s.instanceName = "host1";
    // Compares only the keys, so no router is built and nothing tries to reach these addresses.
    // Each change starts from a fresh copy, so it must alter the key by itself.
    for (auto change : std::vector<std::function<void(Settings&)>>{
             [](Settings& x) { x.serverAddress = "10.0.0.7"; }, [](Settings& x) { x.brokerHost = "127.0.0.1"; },
             [](Settings& x) { x.brokerUser = "u"; }, [](Settings& x) { x.brokerCaFile = "/ca.pem"; },
             [](Settings& x) { x.httpAddress = "10.0.0.1"; }, [](Settings& x) { x.configServer = true; }}) {
        Settings other = s;
        change(other);
        EXPECT_NE(other.key(), s.key());
    }
    // r1 and r2 are the two holders of one router; it goes when the second is reset.
    r1.reset();
    r2.reset();
    // Gone with its last holder; a later call makes a new one.
    s.instanceName = "host1";
    auto r4 = Router::obtain(s);
    EXPECT_TRUE(r4);
    auto addresses = localAddresses();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

TEST(ServicePointInProcess, ASecondRouterWithAnotherServerAddressHasItsOwnLoopEventTarget)
{
    Settings s = local("host1");
    s.registerIntervalMs = 50;
    s.serverAddress = "10.0.0.1";
    auto first = Router::obtain(s);
    s.serverAddress = "10.0.0.2";
    auto second = Router::obtain(s);
    ASSERT_NE(first, second);
    RouterPeer a(*first, "svcA", "host1");
    RouterPeer b(*second, "svcB", "host1");
    // The fallbacks keep failures apart: "none" when no event came in time, an empty text when the
    // event had no target.
    auto targetOf = [](RouterPeer& p) {
        PeerMessage ev;
        return p.waitFor([](const PeerMessage& m) { return isEvent(m, "querynetregister"); }, 20s, &ev)
                   ? queryValue("?" + ev.data, "target").value_or("")
                   : std::string("none");
    };
    EXPECT_EQ(targetOf(a), "10.0.0.1");
    EXPECT_EQ(targetOf(b), "10.0.0.2");
    // Both answer to the station's name.
    ASSERT_TRUE(a.send("host1", "svcB", "x=1", a.context()));
    EXPECT_TRUE(waitMessages(b, 1));
}

TEST(ServicePointInProcess, AGoingRouterDoesNotWaitForAClientStuckInDataReady)
{
    auto r = std::make_unique<Router>(local("host1"));
    HeldCall call;
    RawClient stuck("stuck");
    // The hook stays in DataReady until `call` lets it go.
    stuck.onReady = [&] { call.hold(); };
    ASSERT_TRUE(r->AttachClient(&stuck, &stuck.router));
    RouterPeer sender(*r, "sender", "host1");
    ASSERT_TRUE(sender.send("host1", "stuck", "x=1", sender.context()));
    // Without this wait the router could be gone before the call began, and the test would not
    // meet the case it is about.
    ASSERT_TRUE(waitUntil([&] { return call.held.load(); }));

    // The router goes away on another thread while the client still holds its call; the call
    // comes back in its own time and nothing of the router is touched after.
    call.endRouterWhileHeld([&] { r.reset(); });
    // Released exactly once, even though its DataReady was still running when the router went.
    EXPECT_EQ(stuck.released, 1);
}

TEST(ServicePointInProcess, TheRouterGoingAwayReleasesItsClients)
{
    auto r = std::make_unique<Router>(local("host1"));
    RawClient c("svc");
    ASSERT_TRUE(r->AttachClient(&c, &c.router));
    // A copy of the channel taken while the router lives; it must remain callable after the router
    // is destroyed.
    IServicePointRouter* channel = c.router;
    r.reset();
    EXPECT_EQ(c.released, 1);
    // A late call on the released channel is answered with nothing.
    CString q, ctx, b;
    // Starts at 1, so the 0 below proves that the failed Read wrote it.
    int more = 1;
    EXPECT_FALSE(channel->Read(q, ctx, b, more));
    EXPECT_EQ(more, 0);
    EXPECT_EQ(send(channel, "host1", "svc", "x=1"), 0);
}

TEST(ServicePointInProcess, BadSendsAreRefused)
{
    Settings s = local("host1");
    s.maxMessageBytes = 100;
    Router r(s);
    RouterPeer peer(r, "svc", "host1");
    RawClient c("sender");
    ASSERT_TRUE(r.AttachClient(&c, &c.router));
    const char d[] = "x=1";
    // Refused one by one: a null or empty host, a null service, a negative length, and a null
    // pointer with a length above zero. A null pointer with length 0 is accepted further down.
    EXPECT_EQ(c.router->Send(nullptr, "svc", d, 3, d, 3, nullptr, 0), 0);
    EXPECT_EQ(c.router->Send("", "svc", d, 3, d, 3, nullptr, 0), 0);
    EXPECT_EQ(c.router->Send("host1", nullptr, d, 3, d, 3, nullptr, 0), 0);
    EXPECT_EQ(c.router->Send("host1", "svc", d, -1, d, 3, nullptr, 0), 0);
    EXPECT_EQ(c.router->Send("host1", "svc", nullptr, 3, d, 3, nullptr, 0), 0);
    EXPECT_EQ(c.router->Send("host1", "svc", d, 3, d, 3, nullptr, 5), 0);
    EXPECT_EQ(send(c.router, "host1", "svc", std::string(101, 'x'), ""), 0); // larger than the bound
    EXPECT_EQ(send(c.router, "host1", "nobody", "x=1"), 0);                  // no such service, no broker
    EXPECT_EQ(send(c.router, "host1", "svc", "event=netregister", "?host=host1&service=loop"), 0); // a loop event
    // With an empty context and body the size is that of the data alone: 101 bytes were refused
    // above, and 100, exactly the bound, pass.
    EXPECT_EQ(send(c.router, "host1", "svc", std::string(100, 'x'), ""), 1);
    EXPECT_EQ(c.router->Send("host1", "svc", nullptr, 0, nullptr, 0, nullptr, 0), 1); // all empty is a message
    // Just two sends were accepted, the one of 100 bytes and the empty one.
    ASSERT_TRUE(waitMessages(peer, 2));
    // Starts as a valid channel, so the null below shows that a failed AttachClient clears its
    // output.
    IServicePointRouter* other = c.router;
    EXPECT_FALSE(r.AttachClient(nullptr, &other));
    EXPECT_EQ(other, nullptr);
    EXPECT_FALSE(r.AttachClient(&c, nullptr));
    c.router->Detach();
}

TEST(ServicePointInProcess, AliasesReachTheSameOperations)
{
    Router r(local("host1"));
    RawClient c("svc");
    IServicePointRouter* router = nullptr;
    ASSERT_TRUE(r.AttachClient(&c, &router));
    const char d[] = "a=1";
    // The data is the same in both messages, so only the contexts "?x" and "?y" tell them apart.
    // The length 3 leaves out the literal's final zero byte.
    ASSERT_EQ(router->SendMessage("host1", "svc", d, 3, "?x", 2, nullptr, 0), 1);
    ASSERT_EQ(router->SendMessage("host1", "svc", d, 3, "?y", 2, nullptr, 0), 1);
    ASSERT_TRUE(waitUntil([&] { return c.ready >= 1; }));
    CString q, ctx, b;
    bool got = false;
    int more = 0;
    // Each form skips the loop events the router may have put in between.
    do {
        // Receive is called in three forms: with a bool pointer that tells whether a message was
        // taken, then with an int pointer, then with an int reference, the last two for the count
        // of waiting messages.
        ASSERT_TRUE(router->Receive(q, ctx, b, &got));
        EXPECT_TRUE(got);
    } while (ctx.toStdString().find("loop") != std::string::npos);
    EXPECT_EQ(ctx.toStdString(), "?x");
    do {
        ASSERT_TRUE(router->Receive(q, ctx, b, &more));
    } while (ctx.toStdString().find("loop") != std::string::npos);
    EXPECT_EQ(ctx.toStdString(), "?y");
    // Both messages have been taken, so whatever is still queued must be a loop event.
    while (router->Receive(q, ctx, b, more))
        EXPECT_NE(ctx.toStdString().find("loop"), std::string::npos);
    // `got` is still true from the first form, so the empty queue has to set it to false.
    EXPECT_FALSE(router->Receive(q, ctx, b, &got));
    EXPECT_FALSE(got);
    // Ends the attachment as Detach does in the other tests, before the client is destroyed.
    router->Release();
}
