// The message service against a router of the test's own: what each form of sendMessage hands to
// the router, the answers when something is missing or refused, the reading of messages and their
// delivery, the name the service registers under.
#include "core/plugin/messaging/messageservice.h"
#include "core/plugin/messaging/messageservice_p.h"
#include "core/plugin/messaging/tests/messagingtesting.h"
#include "core/types/gidnumber.h"
#include "platform/win/cmdline.h"
#include "runtime/records/gid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace messagingtest;

namespace {

struct Sent {
    std::string address, service, block1, block2, block3;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{" << s.address << " | " << s.service << " | " << s.block1 << " | " << s.block2 << " | "
               << s.block3 << "}";
}

// A router channel that records what is sent and hands out the messages the test puts in.
class FakeRouter final : public IServicePointRouter {
public:
    int Send(const char* host, const char* service, const char* query, int queryLength, const char* context,
             int contextLength, const char* body, int bodyLength) override
    {
        std::lock_guard l(mutex);
        sent.push_back({host, service, std::string(query, queryLength), std::string(context, contextLength),
                        std::string(body, bodyLength)});
        return accept ? 1 : 0;
    }
    BOOL Read(CString& query, CString& context, CString& body, int& more) override
    {
        ServicePointSender ignored;
        return ReadFrom(query, context, body, more, ignored);
    }
    BOOL ReadFrom(CString& query, CString& context, CString& body, int& more, ServicePointSender& sender) override
    {
        std::lock_guard l(mutex);
        if (waiting.empty()) {
            more = 0;
            query.Empty();
            context.Empty();
            body.Empty();
            sender = {};
            return FALSE;
        }
        const PeerText m = waiting.front();
        waiting.pop_front();
        query = CString(m.data);
        context = CString(m.context);
        body = CString(m.body);
        sender.host = CString(m.senderHost);
        sender.service = CString(m.senderService);
        sender.routerEvent = m.routerEvent;
        more = waiting.empty() ? 0 : 1;
        return TRUE;
    }
    void Detach() override { ++detached; }

    struct PeerText {
        std::string data, context, body;
        std::string senderHost, senderService;
        BOOL routerEvent = FALSE;
    };
    std::mutex mutex;
    std::vector<Sent> sent;
    std::deque<PeerText> waiting;
    bool accept = true;
    std::atomic<int> detached{0};
};

// A service whose router device cannot be made.
class Unrouted : public MessageService {
public:
    explicit Unrouted(const QString& name) : MessageService(name, QByteArrayLiteral("NoSuchRouterDevice"), nullptr) {}
};

struct MessageServiceTest : ::testing::Test {
    void SetUp() override
    {
        application();
        startProgram("program /nameinst=st7 /project=prj");
        CGID_UserUlvo::CurUserUlvo = 7;
    }
};

// The service with the fake router as its channel.
struct Routed {
    explicit Routed(const QString& name = QStringLiteral("chat")) : service(name), d(privateOf(service))
    {
        d->m_router = &router;
    }
    ~Routed() { d->m_router = nullptr; }
    Unrouted service;
    MessageServicePrivate* d;
    FakeRouter router;
};

std::string s(const QByteArray& bytes) { return bytes.toStdString(); }

QString u8q(const char8_t* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

} // namespace

TEST_F(MessageServiceTest, EachFormFillsAddressServiceAndBlocksInItsOrder)
{
    Stations stations;
    stations.add(12, false, "/project=P");
    stations.add(20, true, "/project=Plant");

    const QByteArray cyr("\xCF\xF0\xE8\xE2\xE5\xF2", 6); // a Cyrillic word in Windows-1251
    const QString cyrText = u8q(u8"Привет");
    const QByteArray bin("\x00\x01\xFF", 3);
    struct Case {
        const char* what;
        std::function<bool(MessageService&)> send;
        Sent expected;
    };
    const std::vector<Case> cases = {
        {"address, bytes", [&](MessageService& m) { return m.sendMessage(QStringLiteral("st9"), bin, QByteArray("b")); },
         {"st9", "chat", s(bin), "st7", "b"}},
        {"address, texts", [&](MessageService& m) { return m.sendMessage(QStringLiteral("st9"), cyrText, QStringLiteral("b")); },
         {"st9", "chat", s(cyr), "st7", "b"}},
        {"address, three texts: the second argument goes second, the third first",
         [&](MessageService& m) {
             return m.sendMessage(QStringLiteral("st9"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
         },
         {"st9", "chat", "b", "a", "c"}},
        {"address, service, bytes",
         [&](MessageService& m) { return m.sendMessage(QStringLiteral("st9"), QStringLiteral("other"), bin, cyr); },
         {"st9", "other", s(bin), "st7", s(cyr)}},
        {"station, bytes", [&](MessageService& m) { return m.sendMessage(GID_Station(12), bin, QByteArray()); },
         {"P_4_12", "chat", s(bin), "st7", ""}},
        {"station, service, bytes: the instance name second",
         [&](MessageService& m) { return m.sendMessage(GID_Station(20), QStringLiteral("other"), QByteArray("a"), bin); },
         {"Plant", "other", "a", "st7", s(bin)}},
        {"station, service, texts",
         [&](MessageService& m) {
             return m.sendMessage(GID_Station(1), QStringLiteral("other"), QStringLiteral("a"), cyrText);
         },
         {"serverconfig", "other", "a", "st7", s(cyr)}},
        {"this station", [&](MessageService& m) { return m.sendMessage(GID_Station(7), QByteArray("a"), QByteArray()); },
         {"st7", "chat", "a", "st7", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Routed r;
        EXPECT_TRUE(c.send(r.service));
        ASSERT_EQ(r.router.sent.size(), 1u);
        EXPECT_EQ(r.router.sent[0], c.expected);
    }
}

TEST_F(MessageServiceTest, NothingIsSentWithoutAnAddressOrWithoutAName)
{
    Stations stations;
    stations.add(13, false, "/name=x"); // no option "project"
    LogLines log;
    {
        Routed r;
        EXPECT_FALSE(r.service.sendMessage(QString(), QByteArray("a"), QByteArray("b")));
        EXPECT_FALSE(r.service.sendMessage(QString(), QStringLiteral("a"), QStringLiteral("b")));
        EXPECT_FALSE(r.service.sendMessage(QString(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")));
        EXPECT_FALSE(r.service.sendMessage(QString(), QStringLiteral("svc"), QByteArray("a"), QByteArray("b")));
        EXPECT_FALSE(r.service.sendMessage(GID_Station(), QByteArray("a"), QByteArray("b")));
        EXPECT_FALSE(r.service.sendMessage(GID_Station(40), QStringLiteral("svc"), QByteArray("a"), QByteArray("b")));
        EXPECT_FALSE(r.service.sendMessage(GID_Station(13), QStringLiteral("svc"), QStringLiteral("a"), QStringLiteral("b")));
        EXPECT_TRUE(r.router.sent.empty());
    }
    {
        // The forms that send under the own name need one; a named service may still be addressed.
        Routed r{QString()};
        EXPECT_FALSE(r.service.sendMessage(QStringLiteral("st9"), QByteArray("a"), QByteArray("b")));
        EXPECT_FALSE(r.service.sendMessage(QStringLiteral("st9"), QStringLiteral("a"), QStringLiteral("b")));
        EXPECT_FALSE(r.service.sendMessage(QStringLiteral("st9"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")));
        EXPECT_FALSE(r.service.sendMessage(GID_Station(7), QByteArray("a"), QByteArray("b")));
        EXPECT_TRUE(r.router.sent.empty());
        EXPECT_TRUE(r.service.sendMessage(QStringLiteral("st9"), QStringLiteral("svc"), QByteArray("a"), QByteArray("b")));
        EXPECT_EQ(r.router.sent.size(), 1u);
    }
    EXPECT_TRUE(log.contains("C GID station is empty"));
    EXPECT_TRUE(log.contains("C List of station is not contains describe station with gid \"40\""));
    EXPECT_TRUE(log.contains("C Describe station with gid \"13\" is not have option 'project'"));
}

TEST_F(MessageServiceTest, AMessageTheRouterRefusesIsReportedAndAnsweredFalse)
{
    LogLines log;
    Routed r;
    r.router.accept = false;
    EXPECT_FALSE(r.service.sendMessage(QStringLiteral("st9"), QByteArray("a"), QByteArray("b")));
    EXPECT_EQ(r.router.sent.size(), 1u);
    EXPECT_TRUE(log.contains("C The service point refused the message to \"st9\" service \"chat\""));
    // The channel is kept: the next message goes through it.
    r.router.accept = true;
    EXPECT_TRUE(r.service.sendMessage(QStringLiteral("st9"), QByteArray("a"), QByteArray("b")));
    EXPECT_EQ(r.router.sent.size(), 2u);
}

TEST_F(MessageServiceTest, WithoutTheRouterEverySendFailsAndNothingArrives)
{
    Stations stations;
    stations.add(12, false, "/project=P");
    Unrouted service(QStringLiteral("chat"));
    Received received(service);
    EXPECT_EQ(privateOf(service)->m_router.load(), nullptr);
    EXPECT_FALSE(service.sendMessage(QStringLiteral("st9"), QByteArray("a"), QByteArray("b")));
    EXPECT_FALSE(service.sendMessage(QStringLiteral("st9"), QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_FALSE(service.sendMessage(QStringLiteral("st9"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")));
    EXPECT_FALSE(service.sendMessage(QStringLiteral("st9"), QStringLiteral("svc"), QByteArray("a"), QByteArray("b")));
    EXPECT_FALSE(service.sendMessage(GID_Station(12), QByteArray("a"), QByteArray("b")));
    EXPECT_FALSE(service.sendMessage(GID_Station(12), QStringLiteral("svc"), QByteArray("a"), QByteArray("b")));
    EXPECT_FALSE(service.sendMessage(GID_Station(12), QStringLiteral("svc"), QStringLiteral("a"), QStringLiteral("b")));
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(received.all(), 0);
}

TEST_F(MessageServiceTest, MessagesReadInOneDataReadyAreDeliveredInOrderByOneRun)
{
    Routed r;
    Received received(r.service);
    std::atomic<int> emitted{0};
    QObject::connect(r.d, &MessageServicePrivate::signalDataReady, [&] { ++emitted; });
    r.router.waiting = {{"first", "st3", std::string("\x00\x01", 2), "st3", "chat"},
                        {"second", "st4", "body", "st9", "other"},
                        {"event=netregister", "?host=st7&service=loop", "", "st7", "loop", TRUE}};

    std::thread routerThread([&] { r.d->DataReady(); });
    routerThread.join();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(r.d->queued(), 3);
    EXPECT_EQ(received.all(), 0); // nothing before the service's own thread runs

    QCoreApplication::sendPostedEvents(r.d);
    EXPECT_EQ(received.all(), 3);
    const QList<SPMessage> got = received.messages(); // the router's notice left out
    ASSERT_EQ(got.size(), 2);
    // Who sent each, as the router says: not what the blocks name.
    EXPECT_EQ(got[0].senderHost, QByteArray("st3"));
    EXPECT_EQ(got[0].senderService, QByteArray("chat"));
    EXPECT_EQ(got[1].part1, QByteArray("st4"));
    EXPECT_EQ(got[1].senderHost, QByteArray("st9"));
    EXPECT_EQ(got[1].senderService, QByteArray("other"));
    EXPECT_FALSE(got[0].routerEvent || got[1].routerEvent);
    EXPECT_EQ(got[0].part1, QByteArray("st3"));
    EXPECT_EQ(got[0].part2, QByteArray("first"));
    EXPECT_EQ(got[0].part3, QByteArray("\x00\x01", 2));
    EXPECT_EQ(got[1].part1, QByteArray("st4"));
    EXPECT_EQ(got[1].part2, QByteArray("second"));
    EXPECT_EQ(got[1].part3, QByteArray("body"));
    EXPECT_EQ(r.d->queued(), 0);
    EXPECT_EQ(received.threads().value(0), QThread::currentThread());
}

TEST_F(MessageServiceTest, DataReadyWithoutARouterReadsNothing)
{
    LogLines log;
    Unrouted service(QStringLiteral("chat"));
    privateOf(service)->DataReady();
    EXPECT_TRUE(log.contains("C IServicePointRouter is not created"));
    EXPECT_EQ(privateOf(service)->queued(), 0);
}

TEST_F(MessageServiceTest, AfterTheRouterLetsGoTheServiceTriesToConnectAgain)
{
    LogLines log;
    Routed r;
    r.d->ReleaseFromRouter();
    EXPECT_EQ(r.d->m_router.load(), nullptr);
    EXPECT_TRUE(log.contains("I ServicePoint_ReleaseFromRouter"));
    // The router device of this service cannot be made: the attempt fails and nothing is sent.
    EXPECT_FALSE(r.service.sendMessage(QStringLiteral("st9"), QByteArray("a"), QByteArray("b")));
    EXPECT_TRUE(r.router.sent.empty());
    EXPECT_EQ(r.router.detached, 0); // a channel the router took back is not detached again
}

TEST_F(MessageServiceTest, TheRouterLearnsTheNameZeroTerminatedWithinTheGivenRoom)
{
    struct Case {
        QString name;
        unsigned size;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("chat"), 64, "chat"},
        {QStringLiteral("chat"), 5, "chat"},
        {QStringLiteral("chat"), 4, "cha"},
        {u8q(u8"чат"), 64, reinterpret_cast<const char*>(u8"чат")},
        // No character is cut in half.
        {u8q(u8"чат"), 6, reinterpret_cast<const char*>(u8"ча")},
        {u8q(u8"чат"), 5, reinterpret_cast<const char*>(u8"ча")},
        {u8q(u8"чат"), 4, reinterpret_cast<const char*>(u8"ч")},
        {QStringLiteral("chat"), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + std::to_string(c.size));
        Unrouted service(c.name);
        std::vector<char> buffer(c.size + 8, '#');
        privateOf(service)->GetServiceName(buffer.data(), c.size);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(buffer[c.size], '#'); // nothing written beyond the room
    }
}
