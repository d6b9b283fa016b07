// Station messaging between two processes through router components and a Mosquitto broker of
// the test's own: this process is the station "host1"; the helper process is the client station
// 12 of the project "P", whose router answers to "P_4_12". Both run the service "chat".
#include "core/plugin/messaging/messageservice.h"
#include "core/plugin/messaging/tests/messagingtesting.h"
#include "core/types/gidnumber.h"
#include "platform/servicepoint/tests/testing.h"
#include "platform/win/cmdline.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace messagingtest;
using sptest::Broker;
using sptest::Child;
using sptest::fromHex;
using sptest::toHex;

namespace {

struct PeerLine {
    std::string part1, part2, part3, senderHost, senderService;
};

// The next message the helper's service received.
bool nextMessage(Child& peer, PeerLine& m, std::chrono::milliseconds timeout = 30s)
{
    std::string line;
    if (!peer.readUntil([](const std::string& l) { return l.rfind("MSG ", 0) == 0; }, line, timeout))
        return false;
    std::istringstream in(line.substr(4));
    std::string a, b, c, h, s;
    if (!(in >> a >> b >> c >> h >> s))
        return false;
    auto text = [](const std::string& hex) { return hex == "-" ? std::string() : fromHex(hex); };
    m = {text(a), text(b), text(c), text(h), text(s)};
    return true;
}

bool connected(const SPMessagePtr& m)
{
    return isLoopNotice(*m) && m->part2.contains("event=onconnect") && m->part2.contains("result=1");
}

struct TwoStations : ::testing::Test {
    void SetUp() override
    {
        application();
        startProgram("program /nameinst=host1 /project=prj1");
        CGID_UserUlvo::CurUserUlvo = 3;
        ASSERT_TRUE(testsupport::useBroker(broker.port(), broker.passwordFile()));
        ASSERT_TRUE(broker.start());
        stations.add(12, false, "/project=P");
    }

    Broker broker;
    Stations stations;
};

} // namespace

TEST_F(TwoStations, MessagesGoBothWaysUnchangedAndInOrder)
{
    auto peer = std::make_unique<Child>(MESSAGING_PEER, std::vector<std::string>{"--nameinst", "P_4_12", "--project", "P",
                                                                                 "--service", "chat"});
    std::string line;
    ASSERT_GT(peer->pid(), 0);
    ASSERT_TRUE(peer->readUntil([](const std::string& l) { return l == "READY"; }, line, 60s));

    MessageService service(QStringLiteral("chat"));
    Received received(service);
    bool up = false;
    QObject::connect(&service, &MessageService::messageReceived, [&](SPMessagePtr m) { up = up || connected(m); });
    ASSERT_TRUE(spinUntil([&] { return up; }, 60s));

    // The subscriptions take their moment after the connection: probe until an answer comes.
    auto answered = [&](const QByteArray& data) {
        for (const SPMessage& m : received.messages())
            if (m.part2 == data)
                return true;
        return false;
    };
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!service.sendMessage(GID_Station(12), QByteArray("echo probe"), QByteArray()))
                return false;
            return spinUntil([&] { return answered("re:echo probe"); }, 1s);
        },
        60s));

    // Any bytes, both ways; the answer names the other station as its sender.
    const QByteArray a("echo=\xCF\xF0\x00\xFF&z", 10);
    const QByteArray b("\x00\xC0\xFF\r\n", 5);
    ASSERT_TRUE(service.sendMessage(GID_Station(12), a, b));
    PeerLine m;
    bool seen = false;
    while (!seen && nextMessage(*peer, m))
        seen = m.part2 == a.toStdString();
    ASSERT_TRUE(seen);
    EXPECT_EQ(m.part1, "host1");
    EXPECT_EQ(m.part3, b.toStdString());
    EXPECT_EQ(m.senderHost, "host1");
    EXPECT_EQ(m.senderService, "chat");
    ASSERT_TRUE(spinUntil([&] { return answered("re:" + a); }));
    for (const SPMessage& r : received.messages()) {
        if (r.part2 == "re:" + a) {
            EXPECT_EQ(r.part1, QByteArray("P_4_12"));
            EXPECT_EQ(r.part3, b);
            EXPECT_EQ(r.senderHost, QByteArray("P_4_12"));
            EXPECT_EQ(r.senderService, QByteArray("chat"));
            EXPECT_FALSE(r.routerEvent);
        }
    }

    // A message whose blocks name another station is still answered to its sender.
    ASSERT_TRUE(service.sendMessage(QStringLiteral("P_4_12"), QStringLiteral("victim"), QStringLiteral("echo forged"),
                                    QStringLiteral("")));
    seen = false;
    while (!seen && nextMessage(*peer, m))
        seen = m.part2 == "echo forged";
    ASSERT_TRUE(seen);
    EXPECT_EQ(m.part1, "victim");
    EXPECT_EQ(m.senderHost, "host1");
    ASSERT_TRUE(spinUntil([&] { return answered("re:echo forged"); }));

    // The other station sends by address; its messages arrive in order, in this thread.
    const int before = received.messages().size();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(peer->writeLine("send host1 " + toHex("n=" + std::to_string(i)) + " " + toHex(std::string(1, char(i)))));
    ASSERT_TRUE(spinUntil([&] { return received.messages().size() >= before + 5; }));
    const QList<SPMessage> got = received.messages().mid(before);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].part1, QByteArray("P_4_12"));
        EXPECT_EQ(got[i].part2, QByteArray::fromStdString("n=" + std::to_string(i)));
        EXPECT_EQ(got[i].part3, QByteArray(1, char(i)));
    }
    for (QThread* t : received.threads())
        EXPECT_EQ(t, QThread::currentThread());

    ASSERT_TRUE(peer->writeLine("quit"));
}
