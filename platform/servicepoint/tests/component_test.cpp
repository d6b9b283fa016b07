// The component "ServicePoint" as the suite's clients create it: by name through the component
// runtime, with the start arguments in the device record, asked for the entry interface.
#include "platform/servicepoint/envelope.h"
#include "platform/servicepoint/tests/testing.h"
#include "platform/win/cmdline.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "tests/support/servicepointentry.h"
#include "tracing/tracer.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstdio>

using namespace sptest;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;

namespace {

// The process is the station "st05" of the project "prj" in every test of this program (the
// project environment is read once per process); each test starts from no station settings (its
// registry is its own).
struct Component : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program /nameinst=st05 /project=prj");
        win::setTimeScale(20); // the registration period: half a second
        ASSERT_TRUE(testsupport::setStationSetting("HttpPort", DWORD{0}));
    }
    void TearDown() override { win::setTimeScale(1); }
};

bool isEvent(const PeerMessage& m, const std::string& event)
{
    return m.isLoopEvent() && servicepoint::queryValue("?" + m.data, "event") == event;
}

struct RawClient : IServicePointClient {
    void GetServiceName(char* buffer, unsigned size) override { std::snprintf(buffer, size, "raw"); }
    void DataReady() override { ++ready; }
    void ReleaseFromRouter() override { ++released; }
    IServicePointRouter* router = nullptr;
    std::atomic<int> ready{0};
    std::atomic<int> released{0};
};

int send(IServicePointRouter* r, const std::string& host, const std::string& service, const std::string& data)
{
    const std::string context = "?host=st05&service=raw";
    return r->Send(host.c_str(), service.c_str(), data.data(), int(data.size()), context.data(), int(context.size()),
                   nullptr, 0);
}

std::string curl(int port)
{
    return runAndRead("/usr/bin/curl", {"-s", "--max-time", "10", "http://127.0.0.1:" + std::to_string(port) + "/servicepoint"});
}

} // namespace

TEST_F(Component, IsCreatedByNameAndServesTheEntry)
{
    ASSERT_EQ(UlvoRegister("ServicePoint"), 1);
    ULVOIID ids[10] = {};
    unsigned count = 10;
    EStateCLSID state{};
    ASSERT_EQ(UlvoQueryIID("servicepoint", ids, &count, &state), 1) << state;
    std::vector<DWORD> numbers;
    for (unsigned i = 0; i < count; ++i)
        numbers.push_back(ids[i].number);
    EXPECT_EQ(numbers, (std::vector<DWORD>{IID_IUlvoUnknownNumber, IID_IIUDeviceNumber, IID_IServicePointEntryNumber}));

    ServicePointEntry e;
    ASSERT_TRUE(e.created());
    // The entry's other names attach as well; a null client is refused.
    RawClient c1, c2;
    ASSERT_TRUE(e.entry()->QueryServicePoint(&c1, &c1.router));
    ASSERT_TRUE(e.entry()->ConnectClient(&c2, &c2.router));
    IServicePointRouter* none = reinterpret_cast<IServicePointRouter*>(1);
    EXPECT_FALSE(e.entry()->AttachClient(nullptr, &none));
    EXPECT_EQ(none, nullptr);
    c1.router->Release();
    c2.router->ReleaseClient();
}

TEST_F(Component, StationsInOneProcessReachEachOtherUnchanged)
{
    ServicePointEntry here("/server=10.0.0.1 /http=0 /cmd=0 /event=svcA");
    ServicePointEntry other("/server=10.0.0.1 /http=0 /cmd=0 /event=svcB /nameinst=st06");
    RouterPeer a(here.attacher(), "svcA", "st05");
    RouterPeer b(other.attacher(), "svcB", "st06");
    ASSERT_TRUE(a.attached() && b.attached());
    b.on("echo", [](const PeerMessage& m) { return std::vector<RouterPeer::Reply>{{m.data, m.body}}; });
    b.on("prefix=1", std::vector<RouterPeer::Reply>{{"n=1", "x"}, {"n=2", ""}});

    const std::string data = bytes("echo=\xCF\xF0\xE8\xE2\xE5\xF2&z=\x00\x01\xFF");
    const std::string context = "?host=st05&service=svcA&tag=\xC0";
    const std::string body = bytes("\x00\xC0\xFF\x7F\r\n");
    ASSERT_TRUE(a.send("ST06", "svcB", data, context, body));
    PeerMessage got;
    ASSERT_TRUE(b.waitFor([](const PeerMessage& m) { return !m.isLoopEvent(); }, 20s, &got));
    EXPECT_EQ(got.data, data);
    EXPECT_EQ(got.context, context);
    EXPECT_EQ(got.body, body);
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return !m.isLoopEvent(); }, 20s, &got));
    EXPECT_EQ(got.data, data);
    EXPECT_EQ(got.context, "?host=st06&service=svcB&tag=\xC0");
    EXPECT_EQ(got.body, body);

    ASSERT_TRUE(a.send("st06", "svcB", "prefix=1&rethost=st05&retpoint=svcA&q=1", "req=9"));
    ASSERT_TRUE(waitUntil([&] { return a.messages().size() >= 3; }));
    auto all = a.messages();
    EXPECT_EQ(all[1].context, "req=9&n=1");
    EXPECT_EQ(all[2].context, "req=9&n=2&HTTPEOF");

    // Nobody answers to a station that is not there.
    EXPECT_FALSE(a.send("st07", "svcB", "x=1", context));
}

TEST_F(Component, DevicesWithAnotherServerAddressAnnounceTheirOwnTarget)
{
    ServicePointEntry first("/server=10.0.0.1 /http=0 /cmd=0 /event=svcA");
    ServicePointEntry second("/server=10.0.0.2 /http=0 /cmd=0 /event=svcB");
    RouterPeer a(first.attacher(), "svcA", "st05");
    RouterPeer b(second.attacher(), "svcB", "st05");
    auto targetOf = [](RouterPeer& p) {
        PeerMessage ev;
        return p.waitFor([](const PeerMessage& m) { return isEvent(m, "querynetregister"); }, 30s, &ev)
                   ? servicepoint::queryValue("?" + ev.data, "target").value_or("")
                   : std::string("none");
    };
    EXPECT_EQ(targetOf(a), "10.0.0.1");
    EXPECT_EQ(targetOf(b), "10.0.0.2");
    // One station still: each reaches the other.
    ASSERT_TRUE(a.send("st05", "svcB", "x=1", a.context()));
    ASSERT_TRUE(b.waitFor([](const PeerMessage& m) { return m.data == "x=1"; }, 20s));
}

TEST_F(Component, ReadTakesOneMessageAndTellsWhetherMoreWait)
{
    ServicePointEntry e;
    RawClient c;
    ASSERT_TRUE(e.entry()->AttachClient(&c, &c.router));
    for (const char* d : {"m=1", "m=2", "m=3"})
        ASSERT_TRUE(send(c.router, "st05", "raw", d));
    ASSERT_TRUE(waitUntil([&] { return c.ready >= 1; }));
    expectReadOneByOne(c.router, {"m=1", "m=2", "m=3"});
    c.router->Detach();
}

TEST_F(Component, TheRegistrationIsAnnouncedWithTheServerOfTheStartArguments)
{
    ServicePointEntry e("/server=10.0.0.1 /http=0 /cmd=0 /event=svcA");
    RouterPeer a(e.attacher(), "svcA", "st05");
    testsupport::ConfigServer config;
    PeerMessage ev;
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return isEvent(m, "netregister"); }, 30s, &ev));
    EXPECT_EQ(servicepoint::queryValue("?" + ev.data, "target"), "10.0.0.1");
    EXPECT_EQ(servicepoint::queryValue(ev.context, "host"), "st05");
    EXPECT_EQ(servicepoint::queryValue(ev.context, "service"), "loop");
    // The configuration service answers on its station "serverconfig".
    ASSERT_TRUE(a.send("serverconfig", "rt_tyvela", "ping=prj", a.context()));
    ASSERT_TRUE(a.waitFor([](const PeerMessage& m) { return m.data == "echo=prj"; }, 30s, &ev));
    EXPECT_EQ(servicepoint::queryValue(ev.context, "service"), "rt_tyvela");
}

TEST_F(Component, AClientThatNeverDetachesIsReleasedWhenTheLastDeviceGoes)
{
    RawClient c;
    {
        ServicePointEntry e;
        ASSERT_TRUE(e.entry()->AttachClient(&c, &c.router));
        ServicePointEntry second;
        RouterPeer peer(second.attacher(), "peer", "st05");
        ASSERT_TRUE(peer.send("st05", "raw", "x=1", peer.context()));
    }
    EXPECT_EQ(c.released, 1);
    // The channel answers nothing any more, and does not fail.
    CString q, ctx, body;
    int more = 1;
    EXPECT_FALSE(c.router->Read(q, ctx, body, more));
    EXPECT_EQ(send(c.router, "st05", "raw", "y=1"), 0);
}

TEST_F(Component, TheTracePageIsTheRoutersAndGoesWithTheLastDevice)
{
    // The trace thread runs while a root or thread page exists.
    ulvo::TracePagePtr root(ulvo::Tracer::createRootPage(100, "test", nullptr));
    if (!root)
        GTEST_SKIP() << "no trace thread in this environment";
    QString full;
    {
        ServicePointEntry e;
        ulvo::ITracePage* page = e.entry()->GetTracePage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->name(), QString("ServicePoint"));
        {
            ServicePointEntry second;
            EXPECT_EQ(second.entry()->GetTracePage(), page); // one page for the routers of the process
        }
        full = page->fullName(QChar('/'));
        EXPECT_TRUE(ulvo::TracePagePtr(ulvo::Tracer::findPage(full, QChar('/'))));
        // A client's page lives under it.
        ulvo::ITracePage* child = page->createPage(500, "usr-svc", nullptr);
        ASSERT_NE(child, nullptr);
        child->release();
    }
    EXPECT_FALSE(ulvo::TracePagePtr(ulvo::Tracer::findPage(full, QChar('/'))));
}

TEST_F(Component, TheHttpFaceAnswersOnThePortOfTheStationSettings)
{
    const int port = freePort();
    ASSERT_TRUE(testsupport::setStationSetting("HttpPort", static_cast<DWORD>(port)));
    ASSERT_TRUE(testsupport::setStationSetting("HttpAddress", std::string("127.0.0.1")));
    ServicePointEntry e;
    RouterPeer a(e.attacher(), "svcA", "st05");
    std::string page;
    ASSERT_TRUE(waitUntil([&] { return (page = curl(port)).rfind("servicepoint\n", 0) == 0; }, 30s)) << page;
    EXPECT_NE(page.find("router st05"), std::string::npos) << page;
    EXPECT_NE(page.find("client svcA"), std::string::npos) << page;
}

TEST_F(Component, TheHttpFaceOfTheStationAnswersOnPort10003)
{
    // The default port. One router of the machine serves it: this one, or another that got there
    // first; either way the station answers.
    ASSERT_TRUE(testsupport::setStationSetting("HttpPort", DWORD{10003}));
    ServicePointEntry e;
    RouterPeer a(e.attacher(), "svcA", "st05");
    std::string page;
    EXPECT_TRUE(waitUntil([&] { return (page = curl(10003)).rfind("servicepoint\n", 0) == 0; }, 30s)) << page;
}
