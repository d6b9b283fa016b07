// The message service on the "ServicePoint" router component of this process, with the scripted
// router peer as the other side: messages arrive in order on the thread that owns the service,
// sends reach the peer with the instance name as the second block, a refused send is answered
// false, and a service whose channel was taken away connects again.
#include "core/plugin/messaging/messageservice.h"
#include "core/plugin/messaging/messageservice_p.h"
#include "core/plugin/messaging/tests/messagingtesting.h"
#include "platform/win/cmdline.h"
#include "tests/support/runin.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <functional>
#include <memory>
#include <string>

using namespace messagingtest;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;

namespace {

struct RouterLink : ::testing::Test {
    void SetUp() override
    {
        application();
        startProgram("program /nameinst=st05 /project=prj");
        ASSERT_TRUE(testsupport::setStationSetting("HttpPort", DWORD{0}));
        // Made after the command line: the router answers to the instance name "st05".
        entry = std::make_unique<ServicePointEntry>();
        ASSERT_TRUE(entry->created());
        peerHolder = std::make_unique<RouterPeer>(entry->attacher(), "peer", "st05");
        ASSERT_TRUE(peerHolder->attached());
    }
    void TearDown() override
    {
        peerHolder.reset();
        entry.reset();
    }

    std::unique_ptr<ServicePointEntry> entry;
    std::unique_ptr<RouterPeer> peerHolder;
    RouterPeer& peer() { return *peerHolder; }
};

// A thread with an event loop that owns a service; the service goes, on that thread, before the
// thread ends.
struct OwnerThread {
    OwnerThread()
    {
        context.moveToThread(&thread);
        thread.start();
    }
    ~OwnerThread()
    {
        run([this] { service.reset(); });
        thread.quit();
        thread.wait();
    }
    void run(const std::function<void()>& f) { testsupport::runIn(&context, f); }

    QThread thread;
    QObject context;
    std::unique_ptr<MessageService> service;
};

bool peerGot(const RouterPeer& peer, const std::string& data, PeerMessage* found = nullptr)
{
    return peer.waitFor([&](const PeerMessage& m) { return m.data == data; }, 20s, found);
}

} // namespace

TEST_F(RouterLink, MessagesArriveInOrderOnTheThreadThatOwnsTheService)
{
    OwnerThread owner;
    owner.run([&] { owner.service = std::make_unique<MessageService>(QStringLiteral("chat")); });
    std::unique_ptr<MessageService>& service = owner.service;
    ASSERT_TRUE(service);
    ASSERT_NE(privateOf(*service)->m_router.load(), nullptr);
    Received received(*service);

    const int count = 50;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(peer().send("st05", "chat", "n=" + std::to_string(i), "st05", std::string("\x00\xFF", 2)));
    ASSERT_TRUE(spinUntil([&] { return received.messages().size() >= count; }));
    const QList<SPMessage> got = received.messages();
    ASSERT_EQ(got.size(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(got[i].part1, QByteArray("st05"));
        EXPECT_EQ(got[i].senderHost, QByteArray("st05"));
        EXPECT_EQ(got[i].senderService, QByteArray("peer"));
        EXPECT_FALSE(got[i].routerEvent);
        EXPECT_EQ(got[i].part2, QByteArray::fromStdString("n=" + std::to_string(i)));
        EXPECT_EQ(got[i].part3, QByteArray("\x00\xFF", 2));
    }
    for (QThread* t : received.threads())
        EXPECT_EQ(t, &owner.thread);

    // Sending happens in the caller's thread.
    EXPECT_TRUE(service->sendMessage(QStringLiteral("st05"), QStringLiteral("peer"), QByteArray("hello"),
                                     QByteArray("\x01\x00", 2)));
    PeerMessage m;
    ASSERT_TRUE(peerGot(peer(), "hello", &m));
    EXPECT_EQ(m.context, "st05");
    EXPECT_EQ(m.body, std::string("\x01\x00", 2));

    owner.run([&] { service.reset(); });
    // The service left the router.
    EXPECT_FALSE(peer().send("st05", "chat", "late", "st05"));
}

TEST_F(RouterLink, ASendTheRouterRefusesIsAnsweredFalse)
{
    LogLines log;
    MessageService service(QStringLiteral("chat"));
    // No broker and no such service in this process: the router refuses.
    EXPECT_FALSE(service.sendMessage(QStringLiteral("st05"), QStringLiteral("nobody"), QByteArray("a"), QByteArray()));
    EXPECT_TRUE(log.contains("C The service point refused the message"));
    EXPECT_TRUE(service.sendMessage(QStringLiteral("st05"), QStringLiteral("peer"), QByteArray("a"), QByteArray()));
    EXPECT_TRUE(peerGot(peer(), "a"));
}

TEST_F(RouterLink, AServiceWhoseChannelWasTakenAwayConnectsAgainOnItsNextSend)
{
    MessageService service(QStringLiteral("chat"));
    Received received(service);
    MessageServicePrivate* d = privateOf(service);
    IServicePointRouter* channel = d->m_router.load();
    ASSERT_NE(channel, nullptr);

    // The router lets go of the channel.
    channel->Detach();
    d->ReleaseFromRouter();
    EXPECT_FALSE(peer().send("st05", "chat", "lost", "st05"));

    EXPECT_TRUE(service.sendMessage(QStringLiteral("st05"), QStringLiteral("peer"), QByteArray("again"), QByteArray()));
    EXPECT_TRUE(peerGot(peer(), "again"));
    EXPECT_NE(d->m_router.load(), nullptr);
    ASSERT_TRUE(peer().send("st05", "chat", "back", "st05"));
    ASSERT_TRUE(spinUntil([&] { return !received.messages().isEmpty(); }));
    EXPECT_EQ(received.messages().value(0).part2, QByteArray("back"));
}
