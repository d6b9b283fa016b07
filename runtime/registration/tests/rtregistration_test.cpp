// The station's registration against the scripted configuration service on the router component,
// inside one process.
#include "runtime/registration/tests/registrationtesting.h"

#include "platform/mfc/codepage.h"
#include "platform/servicepoint/envelope.h"
#include "platform/servicepoint/tests/testing.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectcheck.h"
#include "runtime/environment/projectenv.h"
#include "tests/support/testenv.h"
#include "tracing/tracer.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <thread>

using namespace regtest;
using testsupport::ConfigServer;
using testsupport::ConfigService;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;

namespace {

constexpr LONGLONG kHour = 3600LL * 10000000;

std::string cp(const char* utf8) { return cp1251::fromUtf8(utf8); }

std::string hexIn(LONGLONG fromNow)
{
    return ConfigService::hexTime(CTimeUlvo::GetServerTime() + fromNow);
}

// A registration client that counts the answers it was handed.
struct CountingRegistration : CRtRegistration {
    void OnAnswer(CString query, CString context, CString body) override
    {
        ++answers;
        CRtRegistration::OnAnswer(query, context, body);
    }
    int answers = 0;
};

bool isPing(const PeerMessage& m) { return m.data.rfind("ping=", 0) == 0; }

} // namespace

TEST_F(RegistrationTest, ASuccessfulAnswerFillsTheResultsAndTheEnvironment)
{
    ConfigServer config;
    ConfigService::Station st;
    st.ip = "10.9.9.9";
    st.port = 3000;
    st.name = "station 7";
    st.instance = "st07";
    st.id = 7;
    st.erase = "all & more";
    st.guids = "{A1}{B2}";
    st.devices = "/lgst=1 /sp=2";
    st.alias = "/st07=10.9.9.9 /St08=10.9.9.8";
    st.tm = hexIn(kHour);
    config.service.answer(st);

    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, 7);
    EXPECT_EQ(reg.m_Address, "10.9.9.9");
    EXPECT_EQ(reg.m_Port, 3000);
    EXPECT_EQ(reg.m_Name, "station 7");
    EXPECT_EQ(reg.m_Instance, "st07");
    EXPECT_EQ(reg.m_IdStation, 7);
    EXPECT_EQ(reg.m_ErrorText, "");
    EXPECT_EQ(reg.m_RequestSent, 1);

    EXPECT_EQ(project::GetErase(), "<disable>");
    EXPECT_STREQ(solution::GetScada(), "{A1}{B2}");
    EXPECT_EQ(project::GetDevices(), "server: /lgst=1 /sp=2");
    EXPECT_STREQ(solution::GetAlias(), "server: /st07=10.9.9.9 /St08=10.9.9.8");
    std::map<CString, CString> aliases;
    project::GetAlias(aliases);
    EXPECT_EQ(aliases[CString("st08")], "10.9.9.8");
    const LONGLONG shift = CTimeUlvo::GetServerTimeShifting();
    EXPECT_GT(shift, kHour - 60 * 10000000LL);
    EXPECT_LT(shift, kHour + 60 * 10000000LL);

    // The conversation: a ping, then one request with this station's data, both with the
    // client's reply address.
    const std::vector<PeerMessage> mine = config.service.peer().messages();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].data, "ping=prj");
    EXPECT_EQ(mine[0].context, "?host=st05&service=rt_registration");
    CString expected;
    expected.Format("ip=%s&net=%s&id=%d&type=%d&name=prj",
                    TCPIP_Space::select_list_interfaces(static_cast<unsigned>(-1)).GetString(),
                    project::GetNetInterface(), static_cast<int>(project::GetIdStation()),
                    static_cast<int>(project::GetType()));
    EXPECT_EQ(mine[1].data, expected.toStdString());
    EXPECT_EQ(mine[1].context, "?host=st05&service=rt_registration");
}

TEST_F(RegistrationTest, AnAnswerWithoutPortOrTimeKeepsThem)
{
    ConfigServer config;
    ConfigService::Station st;
    st.port = 0;
    st.tm.clear();
    config.service.answer(st);
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, 5);
    EXPECT_EQ(reg.m_Port, 0);
    EXPECT_EQ(CTimeUlvo::GetServerTimeShifting(), 0);
    EXPECT_EQ(project::GetErase(), ""); // nothing to erase
    EXPECT_EQ(project::GetDevices(), "server: "); // set also when empty
    EXPECT_STREQ(solution::GetAlias(), "server: ");
}

TEST_F(RegistrationTest, ARefusalGivesTheErrorFollowedByTheLog)
{
    ConfigServer config;
    config.service.refuse("denied;", "unknown station");
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, -1);
    EXPECT_EQ(reg.m_ErrorText, "denied;unknown station");
    EXPECT_EQ(reg.m_LogText, "unknown station");
    EXPECT_EQ(reg.m_Instance, "");
    EXPECT_TRUE(saidSomething("error=denied;&log=unknown station", kLightRed));
}

TEST_F(RegistrationTest, SilenceEndsTheWaitWithoutAResultAfterTheScaledTime)
{
    ConfigServer config;
    config.service.silent();
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    const ULONGLONG began = GetTickCount64();
    EXPECT_FALSE(reg.Wait(win::scaled(150000))); // the project check's wait: 1.5 s here
    EXPECT_GE(GetTickCount64() - began, 1500u);
    EXPECT_EQ(reg.m_Result, 0);
    // Through many registration periods of the router: one ping, one request.
    std::size_t pings = 0;
    for (const PeerMessage& m : config.service.peer().received())
        pings += isPing(m);
    EXPECT_EQ(pings, 1u);
    EXPECT_EQ(config.service.requests().size(), 1u);
}

TEST_F(RegistrationTest, WithoutAnEchoNoRequestIsSent)
{
    ConfigServer config;
    config.service.silent(false);
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_FALSE(reg.Wait(1000));
    EXPECT_EQ(reg.m_RequestSent, 0);
    EXPECT_TRUE(config.service.requests().empty());
}

TEST_F(RegistrationTest, RegistrationsOfTheRouterGoingUnansweredEndTheWait)
{
    auto config = std::make_unique<ConfigServer>();
    config->service.silent();
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    for (int i = 0; i < 300 && config->service.requests().empty(); ++i)
        reg.Wait(100);
    ASSERT_EQ(config->service.requests().size(), 1u);
    EXPECT_GT(reg.GetLink()->GetCountdown(), 0);
    // The configuration server goes away: five registration attempts later the wait ends.
    config.reset();
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, -2);
    EXPECT_EQ(reg.m_ErrorText, cp("Ответ не был получен за заданный интервал времени."));
}

TEST_F(RegistrationTest, ABrokenBrokerConnectionEndsTheWaitWithItsReason)
{
    // A broker that is not there.
    ASSERT_TRUE(testsupport::useBroker(sptest::freePort()));
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, -2);
    EXPECT_NE(reg.m_ErrorText.toStdString().find("127.0.0.1"), std::string::npos) << reg.m_ErrorText.GetString();
    EXPECT_TRUE(saidSomething(cp("подключение разорвано"), 0x00808080));
}

TEST_F(RegistrationTest, AHostileAnswerChangesNothingItMayNot)
{
    ConfigServer config;
    ConfigService::Station st;
    st.instance = "../../etc/passwd";
    st.ip = "10.0.0.1/../x";
    st.port = 99999;
    st.devices = "/lgst=1 /path=../../x";
    st.alias = "/st07=a\\b";
    st.tm = hexIn(10 * 365 * 24 * kHour);
    config.service.answer(st);
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, 5);
    // The instance name is the caller's to check (the project check refuses it; see below).
    EXPECT_EQ(reg.m_Instance, "../../etc/passwd");
    EXPECT_EQ(reg.m_Address, "");
    EXPECT_EQ(reg.m_Port, 0);
    EXPECT_EQ(CTimeUlvo::GetServerTimeShifting(), 0);
    EXPECT_EQ(project::GetDevices().Find("server:"), -1);
    EXPECT_EQ(CString(solution::GetAlias()).Find("server:"), -1);
    for (const char* key : {"ip", "port", "devices", "alias"})
        EXPECT_TRUE(saidSomething(cp("Сервер вернул недопустимое значение ") + key, kLightRed)) << key;
    EXPECT_TRUE(saidSomething(cp("более чем на сутки"), kLightRed));
}

TEST_F(RegistrationTest, OptionTextsFromAnAnswer)
{
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {"", true},
        {"/lgst=1 /sp=2 /SyncRelay=2", true},
        {"--lgst=1 --sp=0", true},
        {"/st07=10.0.0.7 /st08=host-8.plant", true},
        {"/a=../x", false},
        {"/a=x/y", false},
        {"/a=x--y", false},
        {"/a=\"x y\"", false},
        {"/a=c\\d", false},
        {"/a=1\r\n/b=2", false},
        {"/a=" + std::string(CRtRegistration::kMaxAnswerOptions, 'x'), false},
        {std::string(CRtRegistration::kMaxAnswerOptions, 'x'), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRtRegistration::IsAcceptableOptionText(c.text), c.accepted) << c.text.substr(0, 40);
}

TEST_F(RegistrationTest, TheServerTimeMovesOnlyWithinADay)
{
    ConfigServer config;
    // Times are made when their answer is sent: each applied shift moves the server time here.
    struct Case {
        std::function<std::string()> tm;
        LONGLONG expected; // the shift it brings
    } cases[] = {
        {[] { return hexIn(23 * kHour); }, 23 * kHour},
        {[] { return hexIn(-23 * kHour); }, -23 * kHour},
        {[] { return hexIn(25 * kHour); }, 0},
        {[] { return hexIn(-25 * kHour); }, 0},
        {[] { return std::string("zz"); }, 0},
        {[] { return std::string("ffffffffffffffff"); }, 0}, // negative
        {[] { return std::string("10000000000000000"); }, 0}, // more than 64 bits
        {[] { return "0x" + hexIn(kHour); }, 0},
    };
    for (const Case& c : cases) {
        ConfigService::Station st;
        st.tm = c.tm();
        config.service.answer(st);
        const LONGLONG before = CTimeUlvo::GetServerTimeShifting();
        CRtRegistration reg;
        ASSERT_TRUE(reg.Create("rt_registration"));
        ASSERT_TRUE(reg.Wait(kPatience)) << st.tm;
        const LONGLONG moved = CTimeUlvo::GetServerTimeShifting() - before;
        EXPECT_LT(std::llabs(moved - c.expected), 60 * 10000000LL) << st.tm;
    }
}

TEST_F(RegistrationTest, PingsAreEchoedOnlyToASenderThatNamesItselfAndOnlyToTheSender)
{
    ConfigServer config;
    config.service.silent(false);
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    ServicePointEntry here;
    RouterPeer probe(here.attacher(), "probe", "st05");
    // The last names another station's service: the echo still goes to the probe that sent it.
    for (const char* context :
         {"?service=probe", "?host=st05", "?host=st05&service=probe", "?host=serverconfig&service=rt_tyvela"})
        ASSERT_TRUE(probe.send("st05", "rt_registration", "ping=x", context));
    for (int i = 0; i < 5; ++i)
        reg.Wait(100);
    ASSERT_TRUE(sptest::waitUntil([&] {
        std::size_t n = 0;
        for (const PeerMessage& m : probe.received())
            n += m.data.rfind("echo=", 0) == 0;
        return n >= 2;
    }));
    std::size_t echoes = 0;
    for (const PeerMessage& m : probe.received()) {
        if (m.data.rfind("echo=", 0) == 0) {
            ++echoes;
            EXPECT_EQ(m.data, "echo=prj");
            EXPECT_EQ(m.context, "?host=st05&service=rt_registration");
            EXPECT_EQ(m.senderService, "rt_registration");
        }
    }
    EXPECT_EQ(echoes, 2u);
    for (const PeerMessage& m : config.service.peer().received())
        EXPECT_NE(m.data.rfind("echo=", 0), 0u) << m.data;
}

TEST_F(RegistrationTest, OnlyTheFirstEchoOfTheConfigurationServiceSendsTheRequest)
{
    // The configuration service stays silent, so the registration gives up after five router
    // periods; at the real period that is far beyond what this conversation takes, however loaded
    // the machine is.
    win::setTimeScale(1);
    ConfigServer config;
    config.service.silent(false);
    // The test echoes in its place: a second client of the configuration server's router under
    // the service's name, and one under another name.
    RouterPeer tyvela(config.entry.attacher(), "rt_tyvela", "serverconfig");
    tyvela.answerPings(false);
    RouterPeer other(config.entry.attacher(), "other", "serverconfig");
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    ServicePointEntry here;
    RouterPeer probe(here.attacher(), "probe", "st05");
    // Echoes that are not the configuration service's, whatever their texts say.
    ASSERT_TRUE(other.send("st05", "rt_registration", "echo=a", "?host=serverconfig&service=other"));
    ASSERT_TRUE(other.send("st05", "rt_registration", "echo=a", "?host=serverconfig&service=rt_tyvela"));
    ASSERT_TRUE(probe.send("st05", "rt_registration", "echo=a", "?host=serverconfig&service=rt_tyvela"));
    for (int i = 0; i < 5; ++i)
        reg.Wait(100);
    EXPECT_EQ(reg.m_RequestSent, 0);
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(tyvela.send("st05", "rt_registration", "echo=b", tyvela.context()));
    // Both echoes are handled before the request is awaited; a loaded machine may take a while.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (reg.m_RequestSent == 0 && std::chrono::steady_clock::now() < end)
        reg.Wait(100);
    for (int i = 0; i < 3; ++i)
        reg.Wait(100);
    EXPECT_EQ(reg.m_RequestSent, 1);
    EXPECT_TRUE(config.service.waitForRequest(20s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(config.service.requests().size(), 1u);
}

TEST_F(RegistrationTest, AnAnswerFromAnyoneButTheConfigurationServiceChangesNothing)
{
    ConfigServer config;
    config.service.silent(false);
    RouterPeer other(config.entry.attacher(), "other", "serverconfig");
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    ServicePointEntry here;
    RouterPeer probe(here.attacher(), "probe", "st05");
    // A client of this station under the service's name is not the configuration service either.
    RouterPeer local(here.attacher(), "rt_tyvela", "st05");
    struct Case {
        RouterPeer* from;
        const char* data;
        const char* context;
    } cases[] = {
        {&probe, "ip=1.2.3.4&id=9&instance=x&tm=1", "?host=st05&service=other"},
        {&probe, "error=no", "?host=st05&service=probe"},
        // Texts that name the configuration service do not make its answer.
        {&probe, "ip=1.2.3.4&id=9&instance=x", "?host=serverconfig&service=rt_tyvela"},
        {&other, "id=9&instance=x", "?host=serverconfig&service=rt_tyvela"},
        {&local, "error=no", "?host=serverconfig&service=rt_tyvela"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(c.from->send("st05", "rt_registration", c.data, c.context)) << c.data;
    EXPECT_FALSE(reg.Wait(500));
    EXPECT_EQ(reg.m_Result, 0);
    EXPECT_EQ(reg.m_Instance, "");
    EXPECT_EQ(reg.m_ErrorText, "");
    EXPECT_EQ(reg.m_IdStation, 0);
}

TEST_F(RegistrationTest, NoOtherClientCanEndTheRegistrationWithALoopEvent)
{
    ConfigServer config;
    ServicePointEntry here;
    RouterPeer probe(here.attacher(), "probe", "st05");
    CountingRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    // What the router's "connection broken" and "no answer" events look like, from a client: the
    // router does not carry them.
    EXPECT_FALSE(probe.send("st05", "rt_registration", "event=onconnect&result=0&error=gone", "?host=st05&service=loop"));
    EXPECT_FALSE(probe.send("st05", "rt_registration", "target=x&event=netregister", "?host=st05&service=loop"));
    // A message whose text merely holds "loop" is an answer like any other.
    ASSERT_TRUE(probe.send("st05", "rt_registration", "x=1", "?host=loop-station&service=svc"));
    EXPECT_TRUE(reg.Wait(kPatience));
    EXPECT_EQ(reg.m_Result, 5);
    EXPECT_EQ(reg.m_ErrorText, "");
    EXPECT_GE(reg.answers, 2); // the probe's message and the configuration service's answer
}

TEST_F(RegistrationTest, AWaitThatRanOutLeavesNoMessageBehind)
{
    // The router signals once for a queue; a wait that stops after one message must not leave
    // the others waiting for a signal that does not come again.
    CountingRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    ServicePointEntry here;
    RouterPeer probe(here.attacher(), "probe", "st05");
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(probe.send("st05", "rt_registration", "x=" + std::to_string(k), "?host=st05&service=other"));
    for (int i = 0; i < 100 && reg.answers == 0; ++i)
        EXPECT_FALSE(reg.Wait(0)); // at most one message each
    for (int i = 0; i < 20 && reg.answers < 3; ++i)
        EXPECT_FALSE(reg.Wait(500));
    EXPECT_EQ(reg.answers, 3);
}

TEST_F(RegistrationTest, WaitZeroHandlesAtMostOneMessage)
{
    CountingRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    EXPECT_FALSE(reg.Wait(0)); // nothing signalled
    ServicePointEntry here;
    RouterPeer probe(here.attacher(), "probe", "st05");
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(probe.send("st05", "rt_registration", "x=" + std::to_string(k), "?host=st05&service=other"));
    EXPECT_FALSE(reg.Wait(0));
    EXPECT_LE(reg.answers, 1);
    for (int i = 0; i < 100 && reg.answers < 3; ++i)
        EXPECT_FALSE(reg.Wait(0));
    EXPECT_EQ(reg.answers, 3);

    // The answer that ends the conversation is handled by one call; the next finds the stop.
    ConfigServer config;
    config.service.silent(false);
    RouterPeer tyvela(config.entry.attacher(), "rt_tyvela", "serverconfig");
    ASSERT_TRUE(tyvela.send("st05", "rt_registration", "id=4", tyvela.context()));
    for (int i = 0; i < 100 && reg.m_Result == 0; ++i)
        EXPECT_FALSE(reg.Wait(0));
    EXPECT_EQ(reg.m_Result, 4);
    // Router events may still come first (the data event is looked at before the stop event).
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i)
        stopped = reg.Wait(0);
    EXPECT_TRUE(stopped);
}

TEST_F(RegistrationTest, TheLinkTracesIntoItsPageUnderTheRouters)
{
    runtime::events::setSink({});
    // The trace thread runs while a root or thread page exists.
    ulvo::TracePagePtr root(ulvo::Tracer::createRootPage(100, "test", nullptr));
    if (!root)
        GTEST_SKIP() << "no trace thread in this environment";
    CRtRegistration reg;
    ASSERT_TRUE(reg.Create("rt_registration"));
    ulvo::ITracePage* page = reg.GetLink()->GetTracePage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->fullName(QChar('/')).endsWith("/ServicePoint/usr-rt_registration"))
        << page->fullName(QChar('/')).toStdString();
    reg.Close();
    EXPECT_EQ(reg.GetLink(), nullptr);
}

// ---- The project check with the registration client it gets by default.

struct RegistrationCheckTest : RegistrationTest {
    void SetUp() override
    {
        RegistrationTest::SetUp();
        std::filesystem::create_directories(projectFolder);
        win::setCommandLine(("program /serverhost=10.0.0.1 /nameinst=st05 /project=prj /pathinstance=" + projectFolder +
                             " /pathstorage=" + storageFolder)
                                .c_str());
    }
    std::string projectFolder = testenv::root() + "/projects/prj";
    std::string storageFolder = testenv::root() + "/store/prj";
};

TEST_F(RegistrationCheckTest, TheStationIsRegistered)
{
    ConfigServer config;
    ConfigService::Station st;
    st.instance = "st07";
    st.id = 7;
    st.ip = "10.9.9.9";
    st.port = 3000;
    config.service.answer(st);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 1) << errors.GetString();
    EXPECT_STREQ(project::GetNameInstance(), "st07");
    EXPECT_EQ(project::GetIdStation(), 7u);
    EXPECT_STREQ(project::GetNetInterface(), "10.9.9.9");
    EXPECT_EQ(project::GetLocalPort(), 3000u);
    // The request came from the temporary name of this process.
    ASSERT_EQ(config.service.requests().size(), 1u);
    EXPECT_EQ(config.service.requests()[0].context.rfind("?host=query_", 0), 0u);
}

TEST_F(RegistrationCheckTest, AnInstanceNameWithPathCharactersIsRefused)
{
    ConfigServer config;
    ConfigService::Station st;
    st.instance = "../etc";
    config.service.answer(st);
    CString errors;
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_NE(errors.toStdString().find("<../etc>"), std::string::npos) << errors.GetString();
    EXPECT_EQ(std::string(project::GetNameInstance()).rfind("query_", 0), 0u);
}

TEST_F(RegistrationCheckTest, SilenceEndsTheCheckAfterTheScaledWait)
{
    ConfigServer config;
    config.service.silent();
    CString errors;
    const ULONGLONG began = GetTickCount64();
    EXPECT_EQ(project::IsValid(errors), 0);
    EXPECT_LT(GetTickCount64() - began, 20000u); // nowhere near the real 150 s
    EXPECT_NE(errors.toStdString().find(cp("не ответил")), std::string::npos) << errors.GetString();
}

// A configuration server on loopback is on this computer, where its stations have loopback
// addresses: the request names loopback among this computer's addresses, once.
TEST(RegistrationAddresses, LoopbackIsNamedOnlyForAConfigurationServerOnLoopback)
{
    const struct {
        const char* interfaces;
        const char* server;
        const char* asked;
    } cases[] = {
        {"192.0.2.2", "127.0.0.1", "192.0.2.2,127.0.0.1"},
        {"", "127.0.0.1", "127.0.0.1"},
        {"10.0.0.5,192.0.2.2", "127.0.0.1", "10.0.0.5,192.0.2.2,127.0.0.1"},
        {"192.0.2.2", "10.9.9.8", "192.0.2.2"},
        {"192.0.2.2", "", "192.0.2.2"},
        {"127.0.0.1,192.0.2.2", "127.0.0.1", "127.0.0.1,192.0.2.2"},
        {"192.0.2.2", "st05", "192.0.2.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rtregistration::detail::askingAddresses(CString(c.interfaces), CString(c.server)), CString(c.asked))
            << c.interfaces << " / " << c.server;
}
