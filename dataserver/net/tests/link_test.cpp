// Links between stations over loopback, against a scripted peer that plays the other data server:
// registration in its order, keep-alive, silence, reconnection, refusal of stations that are not
// in the configuration, the listener's life, and peers that send damaged or hostile bytes.
#include "dataserver/net/classtable.h"
#include "dataserver/net/listensocket.h"
#include "dataserver/net/serverreg.h"
#include "dataserver/net/tests/netfixture.h"
#include "dataserver/store/storelock.h"
#include "runtime/environment/projectenv.h"

#include <thread>

using namespace nettest;
using namespace netpacket;

namespace {

class LinkTest : public NetTest {
protected:
    void TearDown() override
    {
        for (CNetConnectionThread* c : m_connections) {
            c->Stop(1);
            c->End();
            c->ReleaseObject();
        }
        m_connections.clear();
        NetTest::TearDown();
    }

    // A started connection object of `cls` on the record.
    template <class T>
    T* Start(int cls, int id, LinkRecordPtr record)
    {
        auto* c = CreateInterObjAs<T>(cls, id);
        EXPECT_NE(c, nullptr);
        c->TakeRecord(std::move(record));
        EXPECT_EQ(c->MarkStarted(), 1);
        EXPECT_EQ(c->Start(0), 1);
        m_connections.push_back(c);
        return c;
    }
    CServerRegThread* StartOutgoing(LinkRecordPtr record)
    {
        return Start<CServerRegThread>(kClassServerRegThread, kIdInterServerRegThread, std::move(record));
    }
    CListenSocketThread* StartListener(LinkRecordPtr record)
    {
        return Start<CListenSocketThread>(kClassListenSocketThread, kIdInterListenSocketThread, std::move(record));
    }

    // The record's fields, read under the store lock that their writers hold.
    static CString ErrorText(const LinkRecordPtr& r)
    {
        CStoreLockGuard hold;
        return CString(r->Record()->lastError, static_cast<int>(strnlen(r->Record()->lastError, 80)));
    }
    static DWORD Status(const LinkRecordPtr& r)
    {
        CStoreLockGuard hold;
        return r->Record()->status;
    }

    std::vector<CNetConnectionThread*> m_connections;
};

bool isRegistration(const PeerItem& i) { return i.itemClass() == ClassRegistration; }

} // namespace

TEST_F(LinkTest, AnOutgoingLinkAnswersTheFarRegistrationAndKeepsTheLinkAlive)
{
    RawPeer peer;
    const int port = freePort();
    auto record = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, 7, port);
    StartOutgoing(record);
    ASSERT_TRUE(peer.Accept(port)) << "the link connects to the far station's port";

    // The far side registers first; the link answers with its own registration, addressed to the
    // far mailbox and naming this station.
    ASSERT_TRUE(peer.SendItems({PeerRegistration(0, 0x1001, 0x2002, 7)}));
    PeerItem answer;
    ASSERT_TRUE(peer.ReadUntil(isRegistration, &answer));
    const auto reg = answer.as<RegistrationItem>();
    EXPECT_EQ(reg.head.address, 0x1001u);
    EXPECT_EQ(reg.station, 1u);
    EXPECT_NE(reg.ownMailbox, 0u);
    EXPECT_NE(reg.owner, 0u);
    EXPECT_NE(reg.owner, reg.ownMailbox) << "list and parameter items go to the owner, not the mailbox";

    // Keep-alives go to the far mailbox once nothing else was queued for 8 s of the time scale.
    ASSERT_TRUE(peer.ReadUntil([](const PeerItem& i) { return i.itemClass() == ClassKeepAlive && i.address() == 0x1001; }));
    EXPECT_TRUE(eventually([&] { return ErrorText(record) == "Far socket was registered<>."; }));
    EXPECT_TRUE(eventually([&] { return (Status(record) & CDescribe::StatusWork) != 0; })) << "the link is up";
}

TEST_F(LinkTest, AnOutgoingLinkDoesNotAnswerAnotherStationAndReconnectsWhenItFallsSilent)
{
    RawPeer peer;
    const int port = freePort();
    auto record = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, 7, port);
    StartOutgoing(record);
    ASSERT_TRUE(peer.Accept(port));
    ASSERT_TRUE(peer.SendItems({PeerRegistration(0, 0x1001, 0x2002, 8)}));
    std::vector<PeerItem> items;
    EXPECT_FALSE(peer.ReadPacket(items, 500ms)) << "nothing is sent to a station that was not expected";
    EXPECT_TRUE(eventually([&] { return ErrorText(record).Find("station 8") >= 0; })) << ErrorText(record).GetString();
    // The far side stays unanswered and silent: after 51 ticks the link closes and connects again.
    EXPECT_TRUE(peer.WaitClosed());
    ASSERT_TRUE(peer.Accept(port)) << "the link connects again ten ticks later";
}

TEST_F(LinkTest, AnOutgoingLinkConnectsAgainAfterTheFarSideClosed)
{
    RawPeer peer;
    const int port = freePort();
    auto record = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, 7, port);
    StartOutgoing(record);
    ASSERT_TRUE(peer.Accept(port));
    peer.Close();
    ASSERT_TRUE(peer.Accept(port));
    ASSERT_TRUE(peer.SendItems({PeerRegistration(0, 0x1001, 0x2002, 7)}));
    EXPECT_TRUE(peer.ReadUntil(isRegistration));
}

TEST_F(LinkTest, ALinkToStationOneGoesToPort1001WhateverItsRecordSays)
{
    auto record = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, 1, 4321);
    EXPECT_EQ(record->FarPort(), 1001u);
    auto other = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, 2, 4321);
    EXPECT_EQ(other->FarPort(), 4321u);
}

TEST_F(LinkTest, AnIncomingLinkRegistersFirstAndTakesOnlyAStationOfTheConfiguration)
{
    SetFarStationCheck([](DWORD station, const CString& address) { return station == 7 && address == "127.0.0.1"; });
    const int port = freePort();
    BecomeStation(2, port);
    auto record = MakeLinkRecord(CDescribeOfComputer::KindListener, 2, port);
    CListenSocketThread* listener = StartListener(record);

    RawPeer good;
    ASSERT_TRUE(good.Connect(port));
    PeerItem ours;
    ASSERT_TRUE(good.ReadUntil(isRegistration, &ours)) << "the incoming side registers first";
    const auto reg = ours.as<RegistrationItem>();
    EXPECT_EQ(reg.head.address, 0u);
    EXPECT_EQ(reg.station, 2u);
    ASSERT_TRUE(good.SendItems({PeerRegistration(reg.ownMailbox, 0x3003, 0x4004, 7)}));
    ASSERT_TRUE(eventually([&] {
        auto clients = listener->Clients();
        return clients.size() == 1 && clients[0]->FarStation() == 7;
    }));

    // A station that is not in the configuration is refused and its connection closed.
    RawPeer stranger;
    ASSERT_TRUE(stranger.Connect(port));
    PeerItem theirs;
    ASSERT_TRUE(stranger.ReadUntil(isRegistration, &theirs));
    ASSERT_TRUE(stranger.SendItems({PeerRegistration(theirs.as<RegistrationItem>().ownMailbox, 0x5005, 0x6006, 9)}));
    EXPECT_TRUE(stranger.WaitClosed());
    EXPECT_TRUE(Traced("station 9 from 127.0.0.1 is not a station of the configuration"));
    EXPECT_TRUE(eventually([&] { return listener->RunningLinks() == 1; })) << "the good link stays";

    // The good link keeps answering: a query for a parameter the station does not have.
    ASSERT_TRUE(good.SendItems({BuildQuery(QueryIoInfo, reg.owner, 0x00050002, 0x3003, 77)}));
    PeerItem info;
    ASSERT_TRUE(good.ReadUntil([](const PeerItem& i) { return i.operation() == IoInfoText && i.itemClass() == 5; }, &info));
    EXPECT_EQ(info.address(), 0x3003u);
    const std::string text(reinterpret_cast<const char*>(info.bytes.data()) + kIoInfoHead);
    EXPECT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the information text ends with CR LF";
}

TEST_F(LinkTest, StoppingTheListenerEndsEveryLinkAndThenTheListener)
{
    SetFarStationCheck([](DWORD, const CString&) { return true; });
    const int port = freePort();
    BecomeStation(2, port);
    auto record = MakeLinkRecord(CDescribeOfComputer::KindListener, 2, port);
    auto* listener = CreateInterObjAs<CListenSocketThread>(kClassListenSocketThread, kIdInterListenSocketThread);
    listener->TakeRecord(record);
    listener->MarkStarted();
    listener->Start(0);
    RawPeer peers[3];
    for (RawPeer& p : peers) {
        ASSERT_TRUE(p.Connect(port));
        ASSERT_TRUE(p.ReadUntil(isRegistration));
    }
    ASSERT_TRUE(eventually([&] { return listener->RunningLinks() == 3; }));
    EXPECT_EQ(listener->Stop(1), 1) << "the listener's thread ends after its links";
    for (RawPeer& p : peers)
        EXPECT_TRUE(p.WaitClosed(2s));
    EXPECT_EQ(listener->End(), 1);
    listener->ReleaseObject();
    EXPECT_EQ(Status(record) & CDescribe::StatusWork, 0u);
}

TEST_F(LinkTest, AHostilePeerCannotCrashOrHangTheServerAndTheGoodLinkKeepsAnswering)
{
    SetFarStationCheck([](DWORD station, const CString&) { return station == 7 || station == 9; });
    const int port = freePort();
    BecomeStation(2, port);
    auto record = MakeLinkRecord(CDescribeOfComputer::KindListener, 2, port);
    CListenSocketThread* listener = StartListener(record);

    RawPeer good;
    ASSERT_TRUE(good.Connect(port));
    PeerItem ours;
    ASSERT_TRUE(good.ReadUntil(isRegistration, &ours));
    const auto reg = ours.as<RegistrationItem>();
    ASSERT_TRUE(good.SendItems({PeerRegistration(reg.ownMailbox, 0x3003, 0x4004, 7)}));

    auto put32 = [](std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // Packets as bytes: each case is sent on a fresh connection of a registered far station.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<unsigned char> b(4);
        put32(b, 0, 0xFFFFFFFFu);
        cases.push_back({"a length word far past any packet", b});
        put32(b, 0, 10);
        cases.push_back({"a length word below the smallest packet", b});
        put32(b, 0, 4117);
        cases.push_back({"a length word one past the largest packet", b});
    }
    {
        std::vector<unsigned char> b(40, 0);
        put32(b, 0, 40);
        put32(b, 4, 7);
        cases.push_back({"a compression flag of 7", b});
        put32(b, 4, 1);
        for (std::size_t i = 8; i < b.size(); ++i)
            b[i] = static_cast<unsigned char>(i * 37);
        cases.push_back({"a compressed body that is no LZO", b});
    }
    {
        std::vector<unsigned char> b(20 + 12, 0);
        put32(b, 0, static_cast<std::uint32_t>(b.size()));
        put32(b, 8, 300); // count past the end
        put32(b, 12, 4096);
        put32(b, 16, 4116);
        put32(b, 20, 12);
        put32(b, 24, ClassKeepAlive);
        cases.push_back({"a count past the items received", b});
        put32(b, 8, 1);
        put32(b, 24, 9);
        cases.push_back({"an unknown item class", b});
        put32(b, 24, ClassParameter);
        put32(b, 20, 0x3FFF);
        cases.push_back({"an item longer than the packet", b});
        put32(b, 20, 0xFFFFFFFFu);
        cases.push_back({"an item length of all ones", b});
        put32(b, 12, 0xFFFFFFFFu);
        cases.push_back({"a negative payload capacity", b});
    }
    {
        // Well-formed items that name nothing or lie about their fields.
        std::vector<unsigned char> b;
        RawPeer scratch;
        (void)scratch;
        CItemHead* vector = BuildParamWord(EventVector, reg.owner, 0xFFFF);
        PacketHeader* p = NewSendBuffer();
        AppendItem(p, vector);
        FreeItem(&vector);
        CItemHead* open = BuildListOpen(reg.owner, 0x4004, 0xFFFFFFFFu, 0x1234, 0xFFFFFFF0u, 5, 4000, 4000, 0, 0, 1, 0xFFFFFFF0u);
        AppendItem(p, open);
        FreeItem(&open);
        CItemHead* change = BuildExternChange(reg.owner, 0xDEAD, 1, "x", 1);
        AppendItem(p, change);
        FreeItem(&change);
        b.assign(reinterpret_cast<unsigned char*>(p), reinterpret_cast<unsigned char*>(p) + p->length);
        FreeBuffer(&p);
        cases.push_back({"items that name nothing and fields that lie", b});
    }
    std::vector<unsigned char> big(5000, 0x41);
    put32(big, 0, 5000);
    cases.push_back({"an oversize body", big});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer bad;
        ASSERT_TRUE(bad.Connect(port));
        PeerItem theirs;
        ASSERT_TRUE(bad.ReadUntil(isRegistration, &theirs));
        ASSERT_TRUE(bad.SendItems({PeerRegistration(theirs.as<RegistrationItem>().ownMailbox, 0x5005, 0x6006, 9)}));
        ASSERT_TRUE(bad.SendBytes(c.bytes.data(), c.bytes.size()));
        // Whatever the bad link does (drop, close), the good one answers a query at once.
        ASSERT_TRUE(good.SendItems({BuildQuery(QueryIoInfo, reg.owner, 0x00050002, 0x3003, 77)}));
        ASSERT_TRUE(good.ReadUntil([](const PeerItem& i) { return i.operation() == IoInfoText && i.itemClass() == 5; }, nullptr, 10s));
    }
    EXPECT_GE(listener->RunningLinks(), 1);
}

TEST_F(LinkTest, ThroughTheServiceRouterTheLinkSendsItsServiceLineFirst)
{
    RawPeer router;
    const int routerPort = freePort();
    const int farPort = freePort();
    project::SetIServerHost("127.0.0.2");
    project::SetIServerPort(static_cast<unsigned>(routerPort));
    auto record = MakeLinkRecord(CDescribeOfComputer::KindOutgoing, 7, farPort);
    StartOutgoing(record);
    const bool accepted = router.Accept(routerPort, 20s, "127.0.0.2");
    project::SetIServerHost("NULL");
    ASSERT_TRUE(accepted) << "the link goes to the router";
    const std::string expected = std::string("SERVICE 127.0.0.2:10003 HTTP/1.1\r\nHost: 127.0.0.2:10003\r\n") +
                                 "transport: tyvela\r\nprovider: 16777343\r\nroot: " + std::to_string(farPort) + "\r\n\r\n";
    std::string line(expected.size(), '\0');
    ASSERT_TRUE(router.ReadBytes(line.data(), line.size()));
    EXPECT_EQ(line, expected);
    // Then the far data server's packets run through the router as through a direct link.
    ASSERT_TRUE(router.SendItems({PeerRegistration(0, 0x1001, 0x2002, 7)}));
    EXPECT_TRUE(router.ReadUntil(isRegistration));
}

TEST_F(LinkTest, ASlowReaderGetsEveryPacketWholeAndInOrder)
{
    // Silence ends a link after 51 ticks: about a second at the fixture's time scale, less than a
    // loaded machine guarantees between two turns of this one test thread, which floods the link,
    // reads 6 MB and sends the far station's signs of life. What is checked here does not depend
    // on time: a tick of 200 ms leaves about ten seconds.
    win::setTimeScale(5);
    SetFarStationCheck([](DWORD, const CString&) { return true; });
    const int port = freePort();
    BecomeStation(2, port);
    StartListener(MakeLinkRecord(CDescribeOfComputer::KindListener, 2, port));
    SetNetCompression(false); // the answers travel at their full size
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port, 4096));
    PeerItem ours;
    ASSERT_TRUE(peer.ReadUntil(isRegistration, &ours));
    const auto reg = ours.as<RegistrationItem>();
    ASSERT_TRUE(peer.SendItems({PeerRegistration(reg.ownMailbox, 0x3003, 0x4004, 7)}));
    // Many queries at once; their answers (uncompressed, some 6 MB) fill the socket while the peer
    // does not read, so the link writes its packets in parts.
    // A live far station sends keep-alives while it sends and reads (the link ends a link silent
    // for ~10 s of this time scale, and sending the queries or reading 6 MB on a loaded machine can
    // take a while).
    auto lastSign = std::chrono::steady_clock::now();
    auto keepAlive = [&] {
        if (std::chrono::steady_clock::now() - lastSign > 100ms) {
            lastSign = std::chrono::steady_clock::now();
            EXPECT_TRUE(peer.SendItems({BuildKeepAlive(reg.ownMailbox)}));
        }
    };
    const int queries = 100000;
    for (int sent = 0; sent < queries;) {
        std::vector<CItemHead*> batch;
        for (int i = 0; i < 100 && sent < queries; ++i, ++sent)
            batch.push_back(BuildQuery(QueryIoInfo, reg.owner, 0x00050002, 0x3003, static_cast<std::uint32_t>(sent + 1)));
        ASSERT_TRUE(peer.SendItems(batch, true));
        keepAlive();
    }
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(100ms);
        keepAlive();
    }
    std::vector<bool> seen(queries + 1, false);
    int answers = 0;
    ASSERT_TRUE(peer.ReadUntil([&](const PeerItem& i) {
        keepAlive();
        if (i.operation() == IoInfoText && i.itemClass() == ClassParameter) {
            const std::uint32_t tag = i.as<AnswerItem>().tag;
            EXPECT_GE(tag, 1u);
            EXPECT_LE(tag, static_cast<std::uint32_t>(queries));
            EXPECT_FALSE(seen[tag]) << "answer " << tag << " twice";
            seen[tag] = true;
            ++answers;
        }
        return answers == queries;
    }, nullptr, 60s));
    SetNetCompression(true);
    // Whether the socket took packets in parts depends on the system's buffers (with the default
    // 4 MB of send buffer, 100000 answers make it); recorded, not required.
    RecordProperty("partial_writes", Traced("none blocking") ? "yes" : "no");
}

namespace {

// The threads of this process now.
int threadCount()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Threads: %d", &threads) == 1)
            break;
    std::fclose(f);
    return threads;
}

// What became of a connection that a flooding host made: the listener took it (our registration
// came, the incoming side registers first) or closed it at once.
enum class Fate { Taken, Closed, Unknown };

Fate fateOf(RawPeer& peer)
{
    std::vector<PeerItem> items;
    if (peer.ReadPacket(items, 20s))
        return Fate::Taken;
    char byte = 0;
    pollfd p{peer.fd(), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && ::recv(peer.fd(), &byte, 1, MSG_PEEK) <= 0)
        return Fate::Closed;
    return Fate::Unknown;
}

} // namespace

TEST_F(LinkTest, HostsThatNeverRegisterAreBoundedAndDroppedAndARealStationLinksMeanwhile)
{
    // Ticks of a second: the flood is made well within the registration deadline, whatever the
    // machine's load, so what the bounds refuse does not depend on timing; the deadline is then
    // shortened to end the flood (its default and its time scale are the next test's).
    win::setTimeScale(1);
    SetLinkLimits(LinkLimits{});
    const LinkLimits limits = CurrentLinkLimits();
    SetFarStationCheck([](DWORD station, const CString&) { return station == 7 || station == 8; });
    const int port = freePort();
    BecomeStation(2, port);
    auto record = MakeLinkRecord(CDescribeOfComputer::KindListener, 2, port);
    CListenSocketThread* listener = StartListener(record);
    auto unregistered = [&] {
        int n = 0;
        for (const LinkRecordPtr& c : listener->Clients())
            n += c->FarStation() == 0 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return (Status(record) & CDescribe::StatusWork) != 0; })) << "the listener listens";
    const int before = threadCount();

    // One host floods from one address: the links past the bound per address are closed at once.
    std::vector<std::unique_ptr<RawPeer>> flood;
    int taken = 0;
    int closed = 0;
    for (int i = 0; i < limits.unregisteredPerAddress + 4; ++i) {
        flood.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(flood.back()->Connect(port, 0, "127.0.0.3"));
        const Fate f = fateOf(*flood.back());
        taken += f == Fate::Taken ? 1 : 0;
        closed += f == Fate::Closed ? 1 : 0;
    }
    EXPECT_EQ(taken, limits.unregisteredPerAddress);
    EXPECT_EQ(closed, 4);
    EXPECT_TRUE(Traced("refused a connection from 127.0.0.3"));

    // A real station from another address still links, and answers.
    RawPeer station;
    ASSERT_TRUE(station.Connect(port, 0, "127.0.0.2"));
    PeerItem ours;
    ASSERT_TRUE(station.ReadUntil(isRegistration, &ours)) << "the station's connection is taken";
    const auto reg = ours.as<RegistrationItem>();
    ASSERT_TRUE(station.SendItems({PeerRegistration(reg.ownMailbox, 0x3003, 0x4004, 7)}));
    ASSERT_TRUE(station.SendItems({BuildQuery(QueryIoInfo, reg.owner, 0x00050002, 0x3003, 77)}));
    ASSERT_TRUE(station.ReadUntil([](const PeerItem& i) { return i.operation() == IoInfoText; }));

    // Hosts from many addresses: no more than the bound in all are kept.
    taken = closed = 0;
    const int addresses = limits.unregisteredLinks / limits.unregisteredPerAddress + 1;
    for (int a = 0; a < addresses; ++a) {
        const std::string from = "127.0.1." + std::to_string(a + 1);
        for (int i = 0; i < limits.unregisteredPerAddress; ++i) {
            flood.push_back(std::make_unique<RawPeer>());
            ASSERT_TRUE(flood.back()->Connect(port, 0, from.c_str()));
            const Fate f = fateOf(*flood.back());
            taken += f == Fate::Taken ? 1 : 0;
            closed += f == Fate::Closed ? 1 : 0;
        }
        EXPECT_LE(unregistered(), limits.unregisteredLinks);
    }
    EXPECT_EQ(taken, limits.unregisteredLinks - limits.unregisteredPerAddress);
    EXPECT_EQ(closed, addresses * limits.unregisteredPerAddress - taken);
    EXPECT_TRUE(Traced("too many links not yet registered"));
    EXPECT_EQ(unregistered(), limits.unregisteredLinks);

    // The registered station is not counted against the bound: it keeps answering.
    ASSERT_TRUE(station.SendItems({BuildQuery(QueryIoInfo, reg.owner, 0x00050002, 0x3003, 78)}));
    ASSERT_TRUE(station.ReadUntil([](const PeerItem& i) { return i.operation() == IoInfoText; }));

    // Past the deadline every host that did not register is dropped, and its threads end.
    LinkLimits shorter = limits;
    shorter.registerTicks = 2;
    SetLinkLimits(shorter);
    for (auto& peer : flood)
        EXPECT_TRUE(peer->WaitClosed(60s));
    ASSERT_TRUE(eventually([&] { return listener->RunningLinks() == 1; }, 60s));
    station.Close();
    ASSERT_TRUE(eventually([&] { return listener->RunningLinks() == 0; }, 60s));
    EXPECT_TRUE(eventually([&] { return threadCount() <= before; }, 60s))
        << "threads now " << threadCount() << ", before the flood " << before;
    SetLinkLimits(LinkLimits{});
}

TEST_F(LinkTest, AHostThatOnlySendsNotesIsDroppedAtTheRegistrationDeadline)
{
    // At the default deadline, on the fixture's time scale: hosts that send nothing, and hosts
    // that send a note addressed 0 at every turn (once a sign of life before any registration).
    SetLinkLimits(LinkLimits{});
    SetFarStationCheck([](DWORD station, const CString&) { return station == 7; });
    const int port = freePort();
    BecomeStation(2, port);
    auto record = MakeLinkRecord(CDescribeOfComputer::KindListener, 2, port);
    CListenSocketThread* listener = StartListener(record);
    ASSERT_TRUE(eventually([&] { return (Status(record) & CDescribe::StatusWork) != 0; })) << "the listener listens";
    const int before = threadCount();

    RawPeer silent[3];
    RawPeer chatty[3];
    for (RawPeer& p : silent) {
        ASSERT_TRUE(p.Connect(port, 0, "127.0.0.3"));
        ASSERT_TRUE(p.ReadUntil(isRegistration));
    }
    for (RawPeer& p : chatty) {
        ASSERT_TRUE(p.Connect(port, 0, "127.0.0.4"));
        ASSERT_TRUE(p.ReadUntil(isRegistration));
    }
    // Meanwhile a real station links and is kept.
    RawPeer station;
    ASSERT_TRUE(station.Connect(port));
    PeerItem ours;
    ASSERT_TRUE(station.ReadUntil(isRegistration, &ours));
    const auto reg = ours.as<RegistrationItem>();
    ASSERT_TRUE(station.SendItems({PeerRegistration(reg.ownMailbox, 0x3003, 0x4004, 7)}));

    // The chatty hosts talk until they are dropped; the station sends its keep-alives.
    const auto end = std::chrono::steady_clock::now() + 60s;
    auto isClosed = [](RawPeer& p) {
        char buffer[4096];
        pollfd poll{p.fd(), POLLIN, 0};
        while (::poll(&poll, 1, 0) > 0) {
            const ssize_t n = ::recv(p.fd(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
        return false;
    };
    bool allClosed = false;
    while (!allClosed && std::chrono::steady_clock::now() < end) {
        allClosed = true;
        for (RawPeer& p : chatty)
            if (!isClosed(p)) {
                allClosed = false;
                p.SendItems({NewItem(sizeof(CItemHead), ClassMailboxNote, 0)});
            }
        for (RawPeer& p : silent)
            allClosed = isClosed(p) && allClosed;
        ASSERT_TRUE(station.SendItems({BuildKeepAlive(reg.ownMailbox)}));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(allClosed) << "every host that did not register was dropped";
    EXPECT_TRUE(Traced("the far side did not register within"));
    EXPECT_TRUE(eventually([&] {
        station.SendItems({BuildKeepAlive(reg.ownMailbox)});
        return listener->RunningLinks() == 1;
    }, 60s));
    ASSERT_TRUE(station.SendItems({BuildQuery(QueryIoInfo, reg.owner, 0x00050002, 0x3003, 77)}));
    EXPECT_TRUE(station.ReadUntil([](const PeerItem& i) { return i.operation() == IoInfoText; }))
        << "the station's link lives on";
    station.Close();
    ASSERT_TRUE(eventually([&] { return listener->RunningLinks() == 0; }, 60s));
    EXPECT_TRUE(eventually([&] { return threadCount() <= before; }, 60s))
        << "threads now " << threadCount() << ", before " << before;
}

TEST_F(LinkTest, AStationThatAsksAndNeverReadsIsDisconnectedAtTheQueueBound)
{
    // At the default bound: the answers fill the sockets, then the link's queue, and then the
    // link ends instead of holding more. Ticks of 200 ms: the asking takes a while on a loaded
    // machine, and the station's keep-alives are what keep it from falling silent meanwhile.
    win::setTimeScale(5);
    SetFarStationCheck([](DWORD station, const CString&) { return station == 7; });
    const int port = freePort();
    BecomeStation(2, port);
    CListenSocketThread* listener = StartListener(MakeLinkRecord(CDescribeOfComputer::KindListener, 2, port));
    SetNetCompression(false);
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(port, 4096));
    PeerItem ours;
    ASSERT_TRUE(peer.ReadUntil(isRegistration, &ours));
    const auto reg = ours.as<RegistrationItem>();
    ASSERT_TRUE(peer.SendItems({PeerRegistration(reg.ownMailbox, 0x3003, 0x4004, 7)}));
    ASSERT_TRUE(eventually([&] { return listener->RunningLinks() == 1; }));
    const long itemsBefore = ItemHeap().LiveBlocks();

    // Each query is answered with some 60 bytes: well over the bound's worth of them is asked.
    const std::uint64_t bound = CurrentLinkLimits().queuedBytes;
    const int most = static_cast<int>(bound / 20);
    int sent = 0;
    bool refused = false;
    auto lastSign = std::chrono::steady_clock::now();
    while (sent < most && !refused) {
        std::vector<CItemHead*> batch;
        for (int i = 0; i < 100; ++i, ++sent)
            batch.push_back(BuildQuery(QueryIoInfo, reg.owner, 0x00050002, 0x3003, static_cast<std::uint32_t>(sent + 1)));
        if (std::chrono::steady_clock::now() - lastSign > 100ms) {
            lastSign = std::chrono::steady_clock::now();
            batch.push_back(BuildKeepAlive(reg.ownMailbox));
        }
        refused = !peer.SendItems(batch, true) || Traced("the outgoing queue is full");
    }
    SetNetCompression(true);
    EXPECT_TRUE(eventually([&] { return Traced("the outgoing queue is full"); }, 60s))
        << "sent " << sent << " queries";
    EXPECT_TRUE(peer.WaitClosed(60s)) << "the link that does not read is ended";
    EXPECT_TRUE(eventually([&] { return listener->RunningLinks() == 0; }, 60s));
    EXPECT_TRUE(eventually([&] { return ItemHeap().LiveBlocks() <= itemsBefore; }, 60s))
        << "the queued answers are freed: " << ItemHeap().LiveBlocks() << " items live, " << itemsBefore << " before";
}
