// The data server's service point client against the router component, with scripted peers on the
// same router playing the synchronisation service, the long-term storage and a registering station.
#include "dataserver/supervision/servicepointworker.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/components/parameter.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/supervision/textevent.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/records/describe.h"
#include "platform/win/cmdline.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/valueevent.h"
#include "runtime/querytext.h"
#include "runtime/records/gid.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using testsupport::eventually;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;
using namespace std::chrono_literals;

namespace {

std::string value(const std::string& text, const char* key)
{
    CString out;
    GetQueryParam(out, ("?" + text).c_str(), key, "<none>");
    return std::string(out.GetString(), out.GetLength());
}

// A worker whose availability reports are counted, and whose unknown messages are kept.
class Worker : public CServicePointWorker {
public:
    std::atomic<int> available{0};
    std::atomic<int> unavailable{0};
    std::mutex lock;
    std::vector<std::string> dataReads;

    void OnDataRead(const CString& data, const CString&, const CString&, const ServicePointSender&) override
    {
        std::lock_guard hold(lock);
        dataReads.emplace_back(data.GetString(), data.GetLength());
    }
    size_t reads()
    {
        std::lock_guard hold(lock);
        return dataReads.size();
    }

protected:
    void ReportAvailable(bool on) override
    {
        (on ? available : unavailable)++;
        CServicePointWorker::ReportAvailable(on);
    }
};

class ServicePointWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::resetProjectEnvironment();
        win::setCommandLine("datanexus /nameinst=st1 /project=prj /serverhost=127.0.0.1");
        components::SetSyncRelayMode(2); // the data host is this instance
    }
    void TearDown() override
    {
        components::SetSyncRelayMode(-1);
        runtime::resetProjectEnvironment();
    }
    bool waitMessage(RouterPeer& peer, const std::function<bool(const PeerMessage&)>& match, PeerMessage* found)
    {
        return peer.waitFor([&](const PeerMessage& m) { return !m.isLoopEvent() && match(m); }, 30s, found);
    }
};

// ---- texts

TEST(ServicePointTexts, ParseAdrSplitsListSubNameAndNumber)
{
    struct Case {
        const char* query;
        const char* p0;
        const char* p1;
        const char* p2;
        int result;
    } cases[] = {
        {"?cmd=getData&adr=global/station/5", "global", "station", "5", 5},
        {"?adr=global/folder", "global", "folder", "", -1},
        {"?adr=global/folder/", "global", "folder", "", -1},
        {"?adr=  parameter_3  ", "parameter_3", "", "", -1},
        {"?cmd=x", "-1", "", "", -1},
        {"?adr=%23parameter_2/2/ 17 ", "#parameter_2", "2", "17", 17},
        {"?adr=a/b/c/d", "a", "b", "c/d", 0},
        {"?xadr=global/station/5&adr=p", "p", "", "", -1}, // keys are matched whole
        {"?adr=list%2Fwith%26amp/s/1", "list/with&amp", "s", "1", 1},
    };
    for (const Case& c : cases) {
        CString p0, p1, p2;
        EXPECT_EQ(ParseAdr(c.query, p0, p1, p2), c.result) << c.query;
        EXPECT_STREQ(p0.GetString(), c.p0) << c.query;
        EXPECT_STREQ(p1.GetString(), c.p1) << c.query;
        EXPECT_STREQ(p2.GetString(), c.p2) << c.query;
    }
}

TEST(ServicePointTexts, EncodeAdrNameKeepsPlainNamesAndEscapesDelimiters)
{
    EXPECT_STREQ(EncodeAdrName("parameter_5").GetString(), "parameter_5");
    EXPECT_STREQ(EncodeAdrName("#parameter_5").GetString(), "#parameter_5");
    EXPECT_STREQ(EncodeAdrName("a&adr=x/y,z").GetString(), "a%26adr%3dx%2fy%2cz");
    EXPECT_STREQ(EncodeAdrName("two words%").GetString(), "two%20words%25");
    EXPECT_STREQ(EncodeAdrName(nullptr).GetString(), "");
}

TEST(ServicePointTexts, GlobalInstanceNameMakesSeparatorsUnderscores)
{
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"p /serverhost=10.0.0.1 /nameinst=st1", "Global\\10.0.0.1.st1.rt_tyvela"},
        {"p /serverhost=srv:1001 /nameinst=a/b", "Global\\srv_1001.a_b.rt_tyvela"},
        {"p /serverhost=h\\x /nameinst=q?", "Global\\h_x.q_.rt_tyvela"},
    };
    for (const Case& c : cases) {
        runtime::resetProjectEnvironment();
        win::setCommandLine(c.line);
        EXPECT_STREQ(MakeGlobalInstanceName().GetString(), c.expected) << c.line;
    }
    runtime::resetProjectEnvironment();
}

TEST(ServicePointTexts, CommandCodesBothWays)
{
    const std::pair<const char*, int> table[] = {
        {"getSession", 1}, {"openSubsData", 2}, {"getData", 3},         {"addData", 50},
        {"changeData", 51}, {"deleteData", 52}, {"useMult", 53},       {"getListEmptyId", 54},
        {"dataToNewId", 55}, {"openSubsStream", 100}, {"fireStream", 101},
    };
    for (auto [name, code] : table)
        EXPECT_EQ(SpCommandCode(name), code) << name;
    EXPECT_EQ(SpCommandCode("getdata"), 0);
    EXPECT_EQ(SpCommandCode(""), 0);
    EXPECT_EQ(SpCommandCode(nullptr), 0);
    EXPECT_STREQ(SpCommandName(102), "fireStream");
    EXPECT_EQ(SpCommandName(53), nullptr);
    EXPECT_EQ(SpCommandName(4), nullptr);
}

TEST(TextEventBody, RoundTripsAndRefusesMalformedBodies)
{
    textevent::TextEvent in{7, 0x01020304u, 0x1122334455667788ull, "alarm text"};
    const CString body = textevent::Encode(in);
    ASSERT_EQ(static_cast<size_t>(body.GetLength()), in.text.size() + 18);
    EXPECT_EQ(body[0], '3');
    EXPECT_EQ(body[textevent::kTextOffset], 'a');
    textevent::TextEvent out;
    ASSERT_TRUE(textevent::Decode(body.GetString(), body.GetLength(), out));
    EXPECT_EQ(out.user, 7u);
    EXPECT_EQ(out.list, 0x01020304u);
    EXPECT_EQ(out.time, 0x1122334455667788ull);
    EXPECT_EQ(out.text, "alarm text");

    textevent::TextEvent untouched;
    EXPECT_FALSE(textevent::Decode(body.GetString(), 17, untouched));                   // too short
    EXPECT_FALSE(textevent::Decode(body.GetString(), body.GetLength() - 1, untouched)); // no terminator
    std::string other(body.GetString(), body.GetLength());
    other[0] = '0';
    EXPECT_FALSE(textevent::Decode(other.data(), other.size(), untouched));
    EXPECT_TRUE(untouched.text.empty());
}

// ---- against the router

TEST_F(ServicePointWorkerTest, ConnectsPublishesTheRouterAndDisconnects)
{
    Worker worker;
    EXPECT_EQ(CurrentServicePointWorker(), nullptr);
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    EXPECT_EQ(CurrentServicePointWorker(), &worker);
    EXPECT_NE(project::GetRTIDPOINT(), 0u);
    EXPECT_NE(worker.AvailabilityEvent(), nullptr);
    // A second Connect ends the old thread and router before it starts anew.
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    EXPECT_EQ(CurrentServicePointWorker(), &worker);
    worker.Disconnect();
    EXPECT_FALSE(worker.HasRouter());
    EXPECT_EQ(CurrentServicePointWorker(), nullptr);
    EXPECT_EQ(project::GetRTIDPOINT(), 0u);
    // Without a router nothing is sent.
    EXPECT_EQ(ServicePointDataCommand(nullptr, 1, "global", "station", nullptr, 0, -1, SpCmdGetData, 0, 0, nullptr,
                                      nullptr),
              0);
}

TEST_F(ServicePointWorkerTest, DataCommandsReachTheSynchronisationServiceAsWritten)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    ASSERT_TRUE(relay.attached());
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());

    EXPECT_EQ(ServicePointDataCommand(nullptr, 7, "global", "station", "subsstation", 4, 9, SpCmdDeleteData, 12, 0,
                                      nullptr, "&block=51200"),
              1);
    PeerMessage m;
    ASSERT_TRUE(waitMessage(relay, [](const PeerMessage& p) { return p.data.find("deleteData") != std::string::npos; },
                            &m));
    EXPECT_EQ(m.data, "cmd=deleteData&name=subsstation&block=51200&adr=global/station/7");
    EXPECT_EQ(m.context, "host=st1&service=rt_tyvela&list=4&idx=9&ntf=52&dest=12&name=subsstation");
    EXPECT_EQ(m.senderService, "rt_tyvela");
    EXPECT_TRUE(m.body.empty());

    // getSession carries no adr even when a list name is given; number -1 gives no number.
    EXPECT_EQ(worker.DataCommand(nullptr, 3, "global", "x", nullptr, 0, -1, SpCmdGetSession, 0, 0, nullptr, nullptr),
              1);
    ASSERT_TRUE(waitMessage(relay, [](const PeerMessage& p) { return p.data.rfind("cmd=getSession", 0) == 0; }, &m));
    EXPECT_EQ(m.data, "cmd=getSession");
    EXPECT_EQ(worker.DataCommand(nullptr, -1, "global", "folder", "a&b", 0, -1, SpCmdOpenSubsData, 0, 3, nullptr,
                                 nullptr),
              1);
    ASSERT_TRUE(waitMessage(relay, [](const PeerMessage& p) { return p.data.rfind("cmd=openSubsData", 0) == 0; }, &m));
    EXPECT_EQ(m.data, "cmd=openSubsData&name=a%26b&adr=global/folder");
    EXPECT_EQ(value(m.context, "extlist"), "3");
    EXPECT_EQ(value(m.context, "name"), "a%26b");

    // Codes it does not send: nothing, and 0.
    const size_t before = relay.messages().size();
    EXPECT_EQ(worker.DataCommand(nullptr, 1, "global", "", nullptr, 0, -1, 4, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(worker.DataCommand(nullptr, 1, "global", "", nullptr, 0, -1, SpCmdUseMult, 0, 0, nullptr, nullptr), 0);
    worker.Disconnect();
    EXPECT_EQ(relay.messages().size(), before);
}

TEST_F(ServicePointWorkerTest, TextEventTravelsFromSenderToReceiverInOneLayout)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());

    CValueEvent event;
    event.m_Time = CTimeUlvo(static_cast<LONGLONG>(0x01D9000000000000ll));
    const char* text = "valve 3 open";
    event.m_Value = CValueEvent::RegisterText(text);
    ASSERT_EQ(worker.DataCommand(&event, 5, "parameter_1", "1", nullptr, 77, -1, SpCmdFireText, 0, 0, nullptr,
                                 nullptr),
              1);
    CValueEvent::UnregisterText(event.m_Value);
    PeerMessage m;
    ASSERT_TRUE(waitMessage(relay, [](const PeerMessage& p) { return p.data.rfind("cmd=fireStream", 0) == 0; }, &m));
    EXPECT_EQ(m.data, "cmd=fireStream&adr=parameter_1/1/5");
    EXPECT_EQ(value(m.context, "ntf"), "102");
    ASSERT_EQ(m.body.size(), std::strlen(text) + 18);
    textevent::TextEvent got;
    ASSERT_TRUE(textevent::Decode(m.body.data(), m.body.size(), got));
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.list, 77u);
    EXPECT_EQ(got.time, 0x01D9000000000000ull);
    EXPECT_EQ(got.user, static_cast<std::uint32_t>(CGID_UserUlvo::CurUserUlvo.get()));

    // A value event: "0" and its 14 bytes.
    CValueEvent fired(CTimeUlvo(static_cast<LONGLONG>(42)), 0x3F800000u, CStateObject(), 0);
    ASSERT_EQ(worker.DataCommand(&fired, 5, "parameter_1", "1", nullptr, 0, -1, SpCmdFireStream, 0, 0, nullptr,
                                 nullptr),
              1);
    ASSERT_TRUE(waitMessage(relay, [](const PeerMessage& p) { return value(p.context, "ntf") == "101"; }, &m));
    ASSERT_EQ(m.body.size(), 15u);
    EXPECT_EQ(m.body[0], '0');
    EXPECT_EQ(std::memcmp(m.body.data() + 1, &fired, 14), 0);
    worker.Disconnect();
}

// ---- sessions (a clock of the test's own: no waiting, no timing)

TEST_F(ServicePointWorkerTest, SessionQueriesRepeatAndTimeOutWithoutAnswers)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    Worker worker;
    std::atomic<std::uint64_t> now{100000};
    worker.SetClock([&] { return now.load(); });
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    auto sessionQueries = [&] {
        size_t n = 0;
        for (const PeerMessage& m : relay.messages())
            n += m.data == "cmd=getSession";
        return n;
    };

    // No session: the first query takes the time as the last answer.
    EXPECT_EQ(worker.QuerySession(), 1);
    EXPECT_TRUE(worker.SessionQueryPending());
    ASSERT_TRUE(eventually([&] { return sessionQueries() == 1; }));
    // Pending, less than 3 s: no new query.
    now += 2000;
    worker.SessionTick();
    // Without a session and 1 s or more: again (and the time is taken again).
    now += 1000;
    worker.SessionTick();
    ASSERT_TRUE(eventually([&] { return sessionQueries() >= 2; }));

    // An answer gives the session; the no-session event is reset. The id is taken before the rest
    // of the answer is handled: the handling has ended once no query is pending.
    relay.send("st1", "rt_tyvela", "cmd=getSession&time=S1", relay.context());
    ASSERT_TRUE(eventually([&] { return worker.SessionId() == "S1" && !worker.SessionQueryPending(); }));
    EXPECT_EQ(WaitForSingleObject(worker.NoSessionEvent(), 0), WAIT_TIMEOUT);
    // With a session and no pending query: a query every tick.
    worker.SessionTick();
    EXPECT_TRUE(worker.SessionQueryPending());
    // Pending for 3 s: asked again; pending for 10 s: the session is given up.
    now += 3000;
    worker.SessionTick();
    EXPECT_EQ(worker.SessionId(), "S1");
    now += 7000;
    worker.SessionTick();
    EXPECT_EQ(worker.SessionId(), "");
    EXPECT_EQ(WaitForSingleObject(worker.NoSessionEvent(), 0), WAIT_OBJECT_0);
    worker.Disconnect();
}

TEST_F(ServicePointWorkerTest, SessionAnswersFromAnotherHostAreIgnored)
{
    Worker worker;
    ServicePointSender stranger{"st9", "SyncRelay", FALSE};
    worker.Dispatch("cmd=getSession&time=FORGED", "host=st1&service=SyncRelay", "", stranger);
    EXPECT_EQ(worker.SessionId(), "");
    ServicePointSender relay{"st1", "SyncRelay", FALSE};
    worker.Dispatch("cmd=getSession&time=REAL", "host=st9&service=SyncRelay", "", relay);
    EXPECT_EQ(worker.SessionId(), "REAL");
    // The same id again subscribes nothing and keeps the session.
    worker.Dispatch("cmd=getSession&time=REAL", "", "", relay);
    EXPECT_EQ(worker.SessionId(), "REAL");
}

// ---- availability

TEST_F(ServicePointWorkerTest, AvailabilityCreditCountsRegistrations)
{
    Worker worker;
    worker.Connect();
    // Fed directly: the router's own loop events are tested below.
    worker.Disconnect();
    auto event = [&](const char* e) { worker.OnNetEvent(CString("target=127.0.0.1&event=") + e, "?service=loop"); };

    worker.OnNetEvent("target=10.1.1.1&event=netregister", "?service=loop"); // another server's: traced only
    EXPECT_EQ(worker.AvailabilityCredit(), 0);
    event("querynetregister"); // credit 0: nothing changes, nothing reported
    EXPECT_EQ(worker.AvailabilityCredit(), 0);
    EXPECT_EQ(worker.available + worker.unavailable, 0);
    event("netregister");
    EXPECT_EQ(worker.AvailabilityCredit(), 5);
    EXPECT_EQ(worker.available, 1);
    event("netregister"); // already available: not reported again
    EXPECT_EQ(worker.available, 1);
    for (int i = 0; i < 4; ++i)
        event("querynetregister");
    EXPECT_EQ(worker.AvailabilityCredit(), 1);
    EXPECT_EQ(worker.unavailable, 0);
    event("querynetregister");
    EXPECT_EQ(worker.AvailabilityCredit(), 0);
    EXPECT_EQ(worker.unavailable, 1);
    event("netregister");
    EXPECT_EQ(worker.available, 2);
    worker.OnNetEvent("event=onconnect&result=0&error=gone", "");
    EXPECT_EQ(worker.AvailabilityCredit(), 0);
    EXPECT_EQ(worker.unavailable, 2);
    worker.OnNetEvent("event=onconnect&result=0&error=gone", "");
    EXPECT_EQ(worker.unavailable, 2);
}

TEST_F(ServicePointWorkerTest, TheRoutersRegistrationMakesTheRouterAvailable)
{
    // The configuration server's router in this process answers the registration queries.
    testsupport::ConfigServer config;
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    // The worker reports the router available, then sets its credit.
    ASSERT_TRUE(eventually([&] { return worker.available.load() >= 1 && worker.AvailabilityCredit() == 5; }));
    EXPECT_EQ(WaitForSingleObject(worker.AvailabilityEvent(), 0), WAIT_OBJECT_0);
    // Another process of the station sees the same named event.
    HANDLE seen = OpenEventA(EVENT_ALL_ACCESS, FALSE, MakeGlobalInstanceName().GetString());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(WaitForSingleObject(seen, 0), WAIT_OBJECT_0);
    CloseHandle(seen);
    worker.Disconnect();
}

TEST_F(ServicePointWorkerTest, APeerCannotPassForALoopEvent)
{
    ServicePointEntry entry;
    RouterPeer peer(entry.attacher(), "somebody", "st1");
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    // Its texts name the loop service: the router refuses or the worker takes it for data.
    peer.send("st1", "rt_tyvela", "target=127.0.0.1&event=netregister", "?host=st1&service=loop");
    peer.send("st1", "rt_tyvela", "marker=1", peer.context());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard hold(worker.lock);
        return !worker.dataReads.empty() && worker.dataReads.back() == "marker=1";
    }));
    EXPECT_EQ(worker.AvailabilityCredit(), 0);
    EXPECT_EQ(worker.available, 0);
    worker.Disconnect();
}

// ---- long-term storage session and registration answers

// The storage's answer to the session query, as the real one gives it: the worker sends this
// station's reads only once its storage has answered.
void answerSessions(RouterPeer& lgst)
{
    lgst.on("cmd=session", [](const PeerMessage& m) {
        return std::vector<RouterPeer::Reply>{{"time=20261217100000&eof=1&" + m.context, {}}};
    });
}

TEST_F(ServicePointWorkerTest, LgstSessionIsOwnedByTheWorkersIdAndUpdatesTheStatus)
{
    ServicePointEntry entry;
    RouterPeer lgst(entry.attacher(), "lgst", "st1");
    lgst.on("cmd=session", [](const PeerMessage& m) {
        // Answers to the asker's context, as the storage does.
        return std::vector<RouterPeer::Reply>{{"time=2026-12-17 10:00:00&" + m.context, {}}};
    });
    Worker worker;
    std::atomic<std::uint64_t> now{0};
    worker.SetClock([&] { return now.load(); });
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    now += 6000; // more than 5 s without a status
    worker.SessionTick();
    PeerMessage m;
    ASSERT_TRUE(waitMessage(lgst, [](const PeerMessage& p) { return p.data == "cmd=session"; }, &m));
    EXPECT_EQ(value(m.context, "owner"), std::to_string(worker.OwnId()));
    ASSERT_TRUE(eventually([&] { return worker.LgstStatus() == "2026-12-17 10:00:00"; }));
    EXPECT_STREQ(project::GetStatusLgst().GetString(), "2026-12-17 10:00:00");
    // Known status: the next request only after 60 s.
    now += 30000;
    worker.SessionTick();
    now += 31000;
    worker.SessionTick();
    ASSERT_TRUE(eventually([&] {
        size_t n = 0;
        for (const PeerMessage& p : lgst.messages())
            n += p.data == "cmd=session";
        return n == 2;
    }));
    worker.Disconnect();
}

TEST_F(ServicePointWorkerTest, AContextThatNamesLgstDoesNotMakeAMessageTheStoragesAnswer)
{
    ServicePointEntry entry;
    RouterPeer other(entry.attacher(), "other", "st1");
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    const std::string context = "host=st1&service=lgst&owner=" + std::to_string(worker.OwnId());
    other.send("st1", "rt_tyvela", "time=FORGED", context);
    ASSERT_TRUE(eventually([&] { return worker.reads() == 1; }));
    EXPECT_EQ(worker.LgstStatus(), "");
    worker.Disconnect();
}

TEST_F(ServicePointWorkerTest, RegistrationPingIsAnsweredToTheSender)
{
    ServicePointEntry entry;
    RouterPeer station(entry.attacher(), "rt_registration", "st1");
    RouterPeer bystander(entry.attacher(), "victim", "st1");
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    // The context names another service: the answer still goes to the one that asked.
    station.send("st1", "rt_tyvela", "ping=1&name=x", "host=st1&service=victim");
    PeerMessage m;
    ASSERT_TRUE(waitMessage(station, [](const PeerMessage& p) { return p.data.rfind("echo=", 0) == 0; }, &m));
    EXPECT_EQ(m.data, "echo=st1");
    EXPECT_EQ(m.context, "?host=st1&service=rt_tyvela");
    EXPECT_TRUE(bystander.messages().empty());
    worker.Disconnect();
}

// ---- history, long-term storage and registrations with a tree of stations

class ServicePointTreeTest : public ServicePointWorkerTest {
protected:
    void SetUp() override
    {
        ServicePointWorkerTest::SetUp();
        CRegInfoStation self{};
        self.Ид = 2;
        std::snprintf(self.m_Name, sizeof self.m_Name, "Station2");
        std::snprintf(self.m_Address, sizeof self.m_Address, "st1");
        CGID_UserUlvo::SetUser(2, &self, nullptr);
        tree = std::make_unique<CTreeObject>();
        nettrace::SetNetTraceHook([this](const std::string&, const std::string& text) {
            std::lock_guard hold(linesLock);
            lines.push_back(text);
        });
    }
    void TearDown() override
    {
        nettrace::SetNetTraceHook(nullptr);
        tree.reset();
        for (CDescribe*& r : records)
            CDescribe::ReleaseDescribe(r);
        runtime::forgetProcessUser();
        ServicePointWorkerTest::TearDown();
    }
    CDescribeOfStation* AddStation(unsigned number, const char* ip, const char* options, bool enabled, bool server)
    {
        CDescribe* r = CDescribe::CreateDescribe(IDI_EDescribeOfStation);
        records.push_back(r);
        auto* s = static_cast<CDescribeOfStation*>(r);
        s->gid = number;
        s->type = server ? 1 : 0;
        s->ipPort = 1001;
        s->SetIPAddress(ip);
        std::snprintf(s->name, sizeof s->name, "Station%u", number);
        std::snprintf(s->options, sizeof s->options, "%s", options);
        s->SetStatusBit(CDescribe::StatusEnableWork, enabled);
        tree->BindStationRecord(number, r);
        return s;
    }
    bool traced(const std::string& part)
    {
        std::lock_guard hold(linesLock);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::unique_ptr<CTreeObject> tree;
    std::vector<CDescribe*> records;
    std::mutex linesLock;
    std::vector<std::string> lines;
};

TEST_F(ServicePointTreeTest, RegistrationsByNameAndByAddress)
{
    AddStation(3, "10.0.0.3", "/project=plant", true, true);
    AddStation(4, "10.0.0.4", "/project=off", false, true);
    AddStation(5, "10.0.0.5", "", false, false);
    ServicePointEntry entry;
    RouterPeer asker(entry.attacher(), "rt_registration", "st1");
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    auto ask = [&](const std::string& data) {
        const size_t before = asker.messages().size();
        asker.send("st1", "rt_tyvela", data, "host=st1&service=rt_registration");
        PeerMessage m;
        EXPECT_TRUE(eventually([&] { return asker.messages().size() > before; }));
        return asker.messages().back().data;
    };

    project::SetDevices("/Device=Pump /password=s3cr3t");
    // By name, a server of the right number.
    std::string a = ask("ip=10.0.0.3,192.168.1.1&name=plant&type=2&id=3");
    // The station gets its device options; the trace never shows their secrets.
    EXPECT_NE(project::UrlDecode(value(a, "devices").c_str()).Find("s3cr3t"), -1) << a;
    EXPECT_TRUE(traced("rt_registration"));
    EXPECT_FALSE(traced("s3cr3t"));
    EXPECT_EQ(value(a, "ip"), "10.0.0.3") << a;
    EXPECT_EQ(value(a, "port"), "1001");
    EXPECT_EQ(value(a, "id"), "3");
    EXPECT_EQ(value(a, "instance"), "plant");
    EXPECT_EQ(value(a, "name"), "Station3");
    EXPECT_NE(value(a, "tm"), "<none>");
    // By name, the wrong number: refused, the reason in the log.
    a = ask("ip=10.0.0.3&name=plant&type=2&id=9");
    EXPECT_EQ(a.rfind("error=", 0), 0u) << a;
    EXPECT_NE(project::UrlDecode(value(a, "log").c_str()).Find("10.0.0.3\\plant"), -1) << a;
    // By name a disabled station is refused; by address (no project) a disabled client is taken.
    a = ask("ip=10.0.0.4&name=off&type=2&id=4");
    EXPECT_EQ(a.rfind("error=", 0), 0u) << a;
    a = ask("ip=10.9.9.9,10.0.0.5&type=4&id=5");
    EXPECT_EQ(value(a, "instance"), "client_4_5") << a;
    EXPECT_EQ(value(a, "id"), "5");
    // A name that is only part of a key is no name ("xname" is not "name").
    a = ask("ip=10.9.9.9&xname=plant&type=2&id=3");
    EXPECT_EQ(a.rfind("error=", 0), 0u) << a;
    worker.Disconnect();
}

TEST_F(ServicePointTreeTest, LongTermStorageReadsAndAnswersReachOnlyLiveOwners)
{
    ServicePointEntry entry;
    RouterPeer lgst(entry.attacher(), "lgst", "st1");
    answerSessions(lgst);
    CValueEvent events[2] = {CValueEvent(CTimeUlvo(static_cast<LONGLONG>(1)), 1u, CStateObject(), 0),
                             CValueEvent(CTimeUlvo(static_cast<LONGLONG>(2)), 2u, CStateObject(), 0)};
    lgst.on("cmd=read", [&](const PeerMessage& m) {
        return std::vector<RouterPeer::Reply>{
            {"eof=1&" + m.context, std::string(reinterpret_cast<const char*>(events), sizeof events)}};
    });
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());

    const DWORD gid = CGID_Par(3, 7).AsValue();
    CProxyParameter* proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(proxy->Attach(tree->FindOrCreateParameterNode(gid)));
    CServicePointWorker::HistoryRequest request{gid, static_cast<LONGLONG>(win::kUnixEpochTicks),
                                                static_cast<LONGLONG>(win::kUnixEpochTicks) + 10000000ll * 3600, 42};
    ASSERT_EQ(worker.QueryLgst(request, 0, proxy), 1);
    PeerMessage m;
    ASSERT_TRUE(waitMessage(lgst, [](const PeerMessage& p) { return p.data.rfind("cmd=read", 0) == 0; }, &m));
    EXPECT_EQ(m.data, "cmd=read&gid=458755&from=1970-01-01 00:00:00.000&to=1970-01-01 01:00:00.000&block=1");
    EXPECT_EQ(value(m.context, "owner"), std::to_string(worker.OwnerId(proxy)));
    EXPECT_EQ(value(m.context, "from"), "1970.01.01_00:00:00.000");
    EXPECT_EQ(value(m.context, "guid"), "3.7");
    EXPECT_EQ(m.senderService, "rt_tyvela");
    ASSERT_EQ(worker.QueryLgst(request, 60, proxy), 1);
    ASSERT_TRUE(waitMessage(lgst, [](const PeerMessage& p) { return p.data.find("&freq=60") != std::string::npos; },
                            nullptr));
    // The answers went to a live proxy of the node: handed over (no failure report for them).
    ASSERT_TRUE(eventually([&] { return proxy->GetHistoryCount() == 0; }));

    // An owner id nobody was given, and one whose proxy has left: dropped.
    const DWORD ownerId = worker.OwnerId(proxy);
    proxy->Detach(1);
    proxy->ReleaseObject();
    EXPECT_EQ(worker.OwnerOf(ownerId + 100), nullptr);
    lgst.send("st1", "rt_tyvela", "eof=1", "host=st1&service=rt_tyvela&owner=" + std::to_string(ownerId) +
                                                "&rtid=1&guid=3.7",
              std::string(reinterpret_cast<const char*>(events), sizeof events));
    lgst.send("st1", "rt_tyvela", "eof=1", "host=st1&service=rt_tyvela&owner=999&rtid=1&guid=3.7");
    // Handled in order: once the status answer after them is in, both were dropped unharmed.
    lgst.send("st1", "rt_tyvela", "time=DONE", "host=st1&service=rt_tyvela&owner=" + std::to_string(worker.OwnId()));
    ASSERT_TRUE(eventually([&] { return worker.LgstStatus() == "DONE"; }));
    worker.Disconnect();
}

// A read for this station's storage made while the storage starts (before it first answered the
// session query) would be lost on the broker, its reader waiting for ever: it is held until the
// storage answers, then sent; one the storage never answers ends empty after a minute.
TEST_F(ServicePointTreeTest, AReadBeforeTheStorageFirstAnswersIsHeldUntilItAnswersOrAMinutePasses)
{
    ServicePointEntry entry;
    RouterPeer lgst(entry.attacher(), "lgst", "st1");
    std::atomic<bool> started{false};
    lgst.on("cmd=session", [&](const PeerMessage& m) {
        if (!started)
            return std::vector<RouterPeer::Reply>{};
        return std::vector<RouterPeer::Reply>{{"time=20261217100000&eof=1&" + m.context, {}}};
    });
    lgst.on("cmd=read", [](const PeerMessage& m) { return std::vector<RouterPeer::Reply>{{"eof=1&" + m.context, {}}}; });
    auto reads = [&] {
        size_t n = 0;
        for (const PeerMessage& p : lgst.messages())
            n += p.data.rfind("cmd=read", 0) == 0;
        return n;
    };
    auto sessions = [&] {
        size_t n = 0;
        for (const PeerMessage& p : lgst.messages())
            n += p.data == "cmd=session";
        return n;
    };
    const DWORD gid = CGID_Par(3, 7).AsValue();
    CProxyParameter* proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_TRUE(proxy->Attach(tree->FindOrCreateParameterNode(gid)));
    CServicePointWorker::HistoryRequest request{gid, static_cast<LONGLONG>(win::kUnixEpochTicks),
                                                static_cast<LONGLONG>(win::kUnixEpochTicks) + 10000000ll * 3600, 42};
    {
        Worker worker;
        std::atomic<std::uint64_t> now{100000};
        worker.SetClock([&] { return now.load(); });
        worker.Connect();
        ASSERT_TRUE(worker.HasRouter());
        // The storage is still starting: the read waits, and the storage is asked at once.
        ASSERT_EQ(worker.QueryLgst(request, 0, proxy), 1);
        ASSERT_EQ(worker.HeldLgstReads(), 1u);
        ASSERT_TRUE(eventually([&] { return sessions() >= 1; }));
        EXPECT_EQ(reads(), 0u);
        // It answers the next session query: the read goes out, once.
        started = true;
        now += 6000;
        worker.SessionTick();
        ASSERT_TRUE(eventually([&] { return reads() == 1; }));
        EXPECT_EQ(worker.HeldLgstReads(), 0u);
        EXPECT_EQ(worker.LgstStatus(), "20261217100000");
        // With the storage known, reads go out as they come.
        ASSERT_EQ(worker.QueryLgst(request, 0, proxy), 1);
        ASSERT_TRUE(eventually([&] { return reads() == 2; }));
        EXPECT_EQ(worker.HeldLgstReads(), 0u);
        worker.Disconnect();
    }
    started = false;
    {
        Worker worker;
        std::atomic<std::uint64_t> now{100000};
        worker.SetClock([&] { return now.load(); });
        worker.Connect();
        ASSERT_EQ(worker.QueryLgst(request, 0, proxy), 1);
        ASSERT_EQ(worker.HeldLgstReads(), 1u);
        now += (CServicePointWorker::kLgstHoldSeconds - 1) * 1000;
        worker.SessionTick();
        EXPECT_EQ(worker.HeldLgstReads(), 1u) << "still within the minute";
        now += 2000;
        worker.SessionTick();
        EXPECT_EQ(worker.HeldLgstReads(), 0u) << "ended empty: its reader waits no more";
        EXPECT_EQ(reads(), 2u) << "nothing more was sent";
        worker.Disconnect();
    }
    proxy->Detach(1);
    proxy->ReleaseObject();
}

// Two stations that share a name on the router (the project name of a copied project) each get
// the answers meant for the other. The owner ids of their workers do not start at one number, so
// such an answer names no owner of the wrong station, whose consumer would otherwise take another
// request's points and its end.
TEST_F(ServicePointTreeTest, OwnerIdsOfTwoWorkersNameNoOwnerOfTheOther)
{
    const DWORD gid = CGID_Par(3, 7).AsValue();
    CProxyParameter* here = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    CProxyParameter* there = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_TRUE(here->Attach(tree->FindOrCreateParameterNode(gid)));
    ASSERT_TRUE(there->Attach(tree->FindOrCreateParameterNode(gid)));
    {
        Worker station1;
        Worker station2;
        const DWORD mine = station1.OwnerId(here);
        const DWORD theirs = station2.OwnerId(there);
        EXPECT_EQ(station1.OwnerId(here), mine) << "an owner keeps its id";
        for (DWORD id : {mine, theirs}) {
            EXPECT_NE(id, 0u);
            EXPECT_NE(id, station1.OwnId());
            EXPECT_NE(id, station2.OwnId());
        }
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(station1.OwnerOf(theirs), nullptr) << "station 2's answer reaches no consumer of station 1";
        EXPECT_EQ(station2.OwnerOf(mine), nullptr);
        // Every owner of one worker has an id of its own.
        CProxyParameter* second = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
        const DWORD next = station1.OwnerId(second);
        EXPECT_NE(next, mine);
        EXPECT_EQ(station1.OwnerOf(next), second);
        station1.ForgetOwner(second);
        second->ReleaseObject();
    }
    for (CProxyParameter* p : {here, there}) {
        p->Detach(1);
        p->ReleaseObject();
    }
}

// The consumer proxies reach the current worker through the history source the data server
// installs: the proxy's request record becomes a long-term-storage read (with its step) or a
// history read, and a proxy that leaves is forgotten, so answers still on their way are dropped.
TEST_F(ServicePointTreeTest, TheProxiesReachTheCurrentWorkerThroughItsHistorySource)
{
    AddStation(3, "st1", "", true, true);
    ServicePointEntry entry;
    RouterPeer lgst(entry.attacher(), "lgst", "st1");
    answerSessions(lgst);
    RouterPeer history(entry.attacher(), "read_history", "st1");
    IProxyServicePointHistory& source = ServicePointHistory();
    SetProxyServicePointHistory(&source);
    EXPECT_FALSE(source.ClientExists()) << "no worker is linked yet";

    const DWORD gid = CGID_Par(3, 7).AsValue();
    CProxyParameter* proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_TRUE(proxy->Attach(tree->FindOrCreateParameterNode(gid)));
    CHistoryQuery query;
    query.parameter = gid;
    query.range = CTimeUlvoRange(CTimeUlvo(static_cast<LONGLONG>(win::kUnixEpochTicks)),
                                 CTimeUlvo(static_cast<LONGLONG>(win::kUnixEpochTicks) + 10000000ll * 60));
    query.idRequest = 5;
    LONGLONG step = 0;
    EXPECT_EQ(source.QueryLgst(&query, &step, proxy), 0) << "nothing is sent without a worker";
    EXPECT_EQ(source.QueryHistory(&query, proxy), 0);

    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    EXPECT_TRUE(source.ClientExists());
    ASSERT_EQ(source.QueryLgst(&query, &step, proxy), 1);
    PeerMessage m;
    ASSERT_TRUE(waitMessage(lgst, [](const PeerMessage& p) { return p.data.rfind("cmd=read", 0) == 0; }, &m));
    EXPECT_EQ(m.data, "cmd=read&gid=458755&from=1970-01-01 00:00:00.000&to=1970-01-01 00:01:00.000&block=1");
    EXPECT_EQ(value(m.context, "rtid"), "5");
    const DWORD ownerId = worker.OwnerId(proxy);
    EXPECT_EQ(value(m.context, "owner"), std::to_string(ownerId));
    step = 30;
    ASSERT_EQ(source.QueryLgst(&query, &step, proxy), 1);
    ASSERT_TRUE(waitMessage(lgst, [](const PeerMessage& p) { return p.data.find("&freq=30") != std::string::npos; },
                            nullptr));
    ASSERT_EQ(source.QueryHistory(&query, proxy), 1);
    ASSERT_TRUE(waitMessage(history, [](const PeerMessage& p) { return p.data.rfind("prefix=1", 0) == 0; }, &m));
    EXPECT_EQ(value(m.data, "object"), "3.7");
    EXPECT_EQ(value(m.context, "rtid"), "5");

    // The proxy leaves its node: the worker no longer knows it.
    EXPECT_EQ(worker.OwnerOf(ownerId), proxy);
    proxy->Detach(1);
    EXPECT_EQ(worker.OwnerOf(ownerId), nullptr);
    proxy->ReleaseObject();
    worker.Disconnect();
    EXPECT_FALSE(source.ClientExists());
    SetProxyServicePointHistory(nullptr);
}

TEST_F(ServicePointTreeTest, HistoryReadsGoToTheStationAndComeBackToTheOwner)
{
    AddStation(3, "st1", "", true, true); // the station's history service answers on this router
    ServicePointEntry entry;
    RouterPeer history(entry.attacher(), "read_history", "st1");
    CValueEvent events[3] = {};
    history.on("prefix=1", std::vector<RouterPeer::Reply>{
                               {"count=3", std::string(reinterpret_cast<const char*>(events), sizeof events)}});
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    const DWORD gid = CGID_Par(3, 9).AsValue();
    CProxyParameter* proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_TRUE(proxy->Attach(tree->FindOrCreateParameterNode(gid)));
    CServicePointWorker::HistoryRequest request{gid, static_cast<LONGLONG>(win::kUnixEpochTicks),
                                                static_cast<LONGLONG>(win::kUnixEpochTicks) + 10000000ll, 77};
    ASSERT_TRUE(worker.QueryHistory(request, proxy));
    PeerMessage m;
    ASSERT_TRUE(waitMessage(history, [](const PeerMessage& p) { return p.data.rfind("prefix=1", 0) == 0; }, &m));
    EXPECT_EQ(value(m.data, "rethost"), "st1");
    EXPECT_EQ(value(m.data, "retpoint"), "rt_tyvela");
    EXPECT_EQ(value(m.data, "object"), "3.9");
    const std::string from = value(m.data, "border_from");
    EXPECT_NE(from, "<none>");
    EXPECT_EQ(from.find_first_of(" %&"), std::string::npos) << from;
    EXPECT_EQ(value(m.data, "vector"), "1");
    EXPECT_EQ(m.context.rfind("history&owner=", 0), 0u) << m.context;
    EXPECT_EQ(value(m.context, "guid"), "3.9");
    // The end of the request reached the proxy.
    ASSERT_TRUE(eventually([&] { return traced("OnStorageResult eof idrt=77"); }));
    proxy->Detach(1);
    proxy->ReleaseObject();
    worker.Disconnect();
}

// A parameter bound with station part 0 (this station) asks with this station's number and bit
// 15; its answers name this station and still reach its proxy, which sits on the node of station
// part 0: the points, then the end, for the long-term storage and for the history service alike.
TEST_F(ServicePointTreeTest, AnswersForAParameterBoundToStationZeroReachItsProxy)
{
    ServicePointEntry entry;
    RouterPeer lgst(entry.attacher(), "lgst", "st1");
    answerSessions(lgst);
    RouterPeer history(entry.attacher(), "read_history", "st1");
    CValueEvent events[2] = {CValueEvent(CTimeUlvo(static_cast<LONGLONG>(1)), 1u, CStateObject(), 0),
                             CValueEvent(CTimeUlvo(static_cast<LONGLONG>(2)), 2u, CStateObject(), 0)};
    const std::string body(reinterpret_cast<const char*>(events), sizeof events);
    lgst.on("cmd=read", [&](const PeerMessage& m) {
        return std::vector<RouterPeer::Reply>{{"eof=1&" + m.context, body}};
    });
    history.on("prefix=1", std::vector<RouterPeer::Reply>{{"count=2", body}});

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "StationZeroConsumer";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "StationZeroConsumer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    constexpr UINT kBase = WM_USER + 200;

    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    CProxyParameter* proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(proxy->Attach(tree->FindOrCreateParameterNode(CGID_Par(0, 7).AsValue())));
    proxy->SetReaction(window, kBase, 1);
    // Another station's parameter of the same number does not take this station's answers.
    CProxyParameter* far = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_TRUE(far->Attach(tree->FindOrCreateParameterNode(CGID_Par(3, 7).AsValue())));
    far->SetReaction(window, kBase, 2);

    // The request as the parameter component makes it for a binding of station part 0.
    const DWORD asked = CGID_Par(2 | 0x8000, 7).AsValue();
    const LONGLONG from = static_cast<LONGLONG>(win::kUnixEpochTicks);
    auto receive = [&](UINT offset, MSG* msg) {
        return eventually([&] { return PeekMessageA(msg, window, kBase + offset, kBase + offset, PM_REMOVE) != 0; });
    };
    struct Case {
        const char* what;
        bool lgst;
        UINT rtid;
    };
    for (const Case& c : {Case{"lgst", true, 51}, Case{"history", false, 52}}) {
        SCOPED_TRACE(c.what);
        const CServicePointWorker::HistoryRequest request{asked, from, from + 10000000ll * 60, c.rtid};
        if (c.lgst)
            ASSERT_EQ(worker.QueryLgst(request, 0, proxy), 1);
        else
            ASSERT_TRUE(worker.QueryHistory(request, proxy));
        PeerMessage m;
        if (c.lgst) {
            ASSERT_TRUE(waitMessage(lgst, [&](const PeerMessage& p) { return value(p.context, "rtid") == "51"; }, &m));
            EXPECT_EQ(value(m.data, "gid"), std::to_string(asked)) << "the read asks for the whole identifier";
        } else {
            ASSERT_TRUE(
                waitMessage(history, [&](const PeerMessage& p) { return value(p.context, "rtid") == "52"; }, &m));
            EXPECT_EQ(value(m.data, "object"), "2.7");
        }
        EXPECT_EQ(value(m.context, "guid"), "2.7") << "the context keeps its format";
        MSG msg{};
        ASSERT_TRUE(receive(ParamHistory, &msg));
        auto* vector = reinterpret_cast<CVectorEvent*>(msg.lParam);
        ASSERT_NE(vector, nullptr);
        EXPECT_EQ(vector->Count(), 2u);
        EXPECT_EQ(std::uint32_t{vector->Vector()[1].m_Value}, 2u);
        CVectorEvent::Release(&vector, "test");
        ASSERT_TRUE(receive(ParamHistoryEnd, &msg));
        EXPECT_EQ(msg.lParam, static_cast<LPARAM>(c.rtid));
    }
    // The far proxy's owner id in an answer for this station: it is a proxy of neither node, so
    // the answer is dropped (handled in order: once the status answer after it is in).
    const DWORD farId = worker.OwnerId(far);
    lgst.send("st1", "rt_tyvela", "eof=1",
              "host=st1&service=rt_tyvela&owner=" + std::to_string(farId) + "&rtid=9&guid=2.7", body);
    lgst.send("st1", "rt_tyvela", "time=DONE", "host=st1&service=rt_tyvela&owner=" + std::to_string(worker.OwnId()));
    ASSERT_TRUE(eventually([&] { return worker.LgstStatus() == "DONE"; }));
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, window, kBase + ParamHistory, kBase + ParamHistoryEnd, PM_REMOVE));

    for (CProxyParameter* p : {proxy, far}) {
        p->Detach(1);
        p->ReleaseObject();
    }
    worker.Disconnect();
    DestroyWindow(window);
}

TEST_F(ServicePointTreeTest, ATextEventFiredHereIsReadThereInTheSameLayout)
{
    // This server fires a text event; the service sends the same body back as its stream, and the
    // receiving side (this worker again) puts the text into the parameter's node.
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    Worker worker;
    worker.Connect();
    ASSERT_TRUE(worker.HasRouter());
    CTreeObjectNode* node = tree->FindOrCreateParameterNode(CGID_Par(2, 5).AsValue());
    ASSERT_NE(node, nullptr);

    CValueEvent event;
    event.m_Time = CTimeUlvo(static_cast<LONGLONG>(123456789));
    const char* text = "pump 5 stopped by operator";
    event.m_Value = CValueEvent::RegisterText(text);
    ASSERT_EQ(worker.DataCommand(&event, 5, "parameter_2", "2", nullptr, 9, -1, SpCmdFireText, 0, 0, nullptr, nullptr),
              1);
    CValueEvent::UnregisterText(event.m_Value);
    PeerMessage sent;
    ASSERT_TRUE(waitMessage(relay, [](const PeerMessage& p) { return p.data.rfind("cmd=fireStream", 0) == 0; }, &sent));
    relay.send("st1", "rt_tyvela", sent.data, "host=st1&service=rt_tyvela&list=3&ntf=101", sent.body);
    ASSERT_TRUE(eventually([&] {
        TreeLockGuard hold;
        return node->Text() && std::string(node->Text()) == text;
    }));
    EXPECT_TRUE(eventually([&] { return traced("result fire stream(3)"); }));
    worker.Disconnect();
}

} // namespace
