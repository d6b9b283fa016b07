// Sockets on loopback: records between two sockets, requests with their answers, recalls and
// failures, who may send, hostile datagrams, idle channels, and the face on the router.
#include "platform/storewire/datagram_p.h"
#include "platform/storewire/storewire.h"

#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/vectorregistry.h"
#include "tests/support/eventually.h"
#include "tests/support/pump.h"
#include "runtime/environment/projectenv.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The first of three messages the socket sends to its window: 2025 leads to OnRead, 2026 to OnSend
// and 2027 to OnServicePointDataReady.
constexpr UINT kReady = 2025;

DWORD ip(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Declared ahead because the constructor of Endpoint registers it, while its body needs the whole
// class.
LRESULT CALLBACK endpointProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A socket with its mailbox on the test's thread; callbacks are recorded.
class Endpoint : public RootUDP::SocketCallBack {
public:
    // slot is the callback's place in SocketCallBack, which the last test checks; FireTrace, slot
    // 0, is not recorded. sender is the channel the callback came with, and text a detail that
    // depends on the callback, such as a name, a query number or an event count.
    struct Event {
        int slot;
        DWORD sender;
        std::string text;
    };

    Endpoint()
    {
        // A window class name can be registered once per process, so the static keeps later
        // endpoints from trying again.
        static const ATOM atom = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = endpointProc;
            wc.lpszClassName = "StoreWireTestEndpoint";
            return RegisterClassExA(&wc);
        }();
        (void)atom;
        m_Window = CreateWindowExA(0, "StoreWireTestEndpoint", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrA(m_Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Endpoint()
    {
        // The socket goes first, while its window and the lists below still exist. Answers need
        // Root::Free because they hold vectors; requests take a plain delete.
        m_Socket.Release();
        DestroyWindow(m_Window);
        for (auto* a : m_Answers)
            Root::Free(a);
        for (auto* r : m_Requests)
            delete r;
    }
    // Port 0 lets the system pick a free port, so endpoints do not collide. Call this before
    // description, which reads the real port back through BoundPort.
    bool open(const char* address = "127.0.0.1", WORD port = 0)
    {
        RootUDP::CAddress where;
        where.m_Port = htons(port);
        where.m_Address = ip(address);
        return m_Socket.Create(where, m_Window, kReady, this, nullptr) != 0;
    }
    // What another endpoint registers to reach this one. number becomes the channel that the other
    // endpoint uses for it. Port and address are in network byte order.
    Root::CDescSrvStorage description(DWORD number) const
    {
        Root::CDescSrvStorage d;
        d.m_Number = number;
        d.m_Port = htons(WORD(m_Socket.BoundPort()));
        d.m_Address = ip("127.0.0.1");
        std::strcpy(d.m_Name, "station");
        return d;
    }
    // Runs on the test's thread while it pumps messages, so recording the callbacks these calls
    // make needs no lock.
    void dispatch(UINT message)
    {
        if (message == kReady)
            m_Socket.OnRead(0);
        else if (message == kReady + 1)
            m_Socket.OnSend();
        else if (message == kReady + 2)
            m_Socket.OnServicePointDataReady();
    }
    int count(int slot) const
    {
        int n = 0;
        for (const Event& e : m_Events)
            n += e.slot == slot;
        return n;
    }
    // Gives the newest event of the slot, or null. The pointer leads into m_Events and may dangle
    // once another callback adds to it, so take what you need before pumping again.
    const Event* last(int slot) const
    {
        for (auto it = m_Events.rbegin(); it != m_Events.rend(); ++it)
            if (it->slot == slot)
                return &*it;
        return nullptr;
    }

    void FireDescSrvStorage(DWORD s, Root::CDescSrvStorage* r) override { note(1, s, r->m_Name, r); }
    void FireDescVault(DWORD s, Root::CDescVault* r) override { note(2, s, r->m_Name, r); }
    // A callback owns the record it gets: this one and FireGetSegmentAnswer keep it for the
    // destructor, the others delete it, apart from a recall that is sent again.
    void FireGetSegment(DWORD s, Root::CGetSegment* r) override
    {
        m_Events.push_back({3, s, std::to_string(r->m_IdQuery)});
        m_Requests.push_back(r);
    }
    void FireGetListVault(DWORD s, Root::CGetListVault* r) override { note(4, s, "", r); }
    void FireGetSegmentAnswer(DWORD s, Root::CGetSegmentAnswer* r) override
    {
        m_Events.push_back({5, s, std::to_string(r->m_Count)});
        m_Answers.push_back(r);
    }
    void FireGetSegmentFail(DWORD s, Root::CGetSegment* r, const char* text) override
    {
        m_Events.push_back({6, s, text});
        delete r;
    }
    void FireGetListVaultEof(DWORD s, Root::CGetListVaultEof* r) override { note(7, s, "", r); }
    void FireStorageOff(DWORD s, Root::CStorageOff* r) override { note(8, s, std::to_string(r->m_Number), r); }
    void FireChanalOpen(DWORD s, Root::CDescSrvStorage* r) override { note(9, s, "", r); }
    void FireChanalClose(DWORD s, Root::CDescSrvStorage* r) override { note(10, s, "", r); }
    // The socket gives an unanswered request back here. Send takes over a CGetSegment, so the same
    // pointer goes out again without a delete; with m_Resend off the request ends here.
    void FireGetSegmentRecall(DWORD s, Root::CGetSegment* r) override
    {
        m_Events.push_back({11, s, std::to_string(r->m_IdQuery)});
        if (m_Resend)
            m_Socket.Send(s, r);
        else
            delete r;
    }

    RootUDP::CSocket m_Socket;
    HWND m_Window = nullptr;
    std::vector<Event> m_Events;
    std::vector<Root::CGetSegmentAnswer*> m_Answers;
    std::vector<Root::CGetSegment*> m_Requests;
    bool m_Resend = true;

private:
    template <class T>
    void note(int slot, DWORD sender, const std::string& text, T* record)
    {
        m_Events.push_back({slot, sender, text});
        delete record;
    }
};

LRESULT CALLBACK endpointProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is null for messages that CreateWindowExA sends before the constructor has
    // stored it; those, and numbers outside 2025 to 2027, get the default handling.
    if (auto* e = reinterpret_cast<Endpoint*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); e && message >= kReady &&
                                                                                          message <= kReady + 2) {
        e->dispatch(message);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Serves the test thread's mailbox until `done` holds.
using testsupport::pumpFor;
using testsupport::pumpUntil;

// A plain UDP socket for raw datagrams (a stranger, a hostile peer).
class Raw {
public:
    explicit Raw(const char* address = "127.0.0.1")
    {
        m_Fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ip(address);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Raw() { ::close(m_Fd); }
    void send(unsigned port, const std::string& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(WORD(port));
        to.sin_addr.s_addr = ip("127.0.0.1");
        ::sendto(m_Fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int m_Fd = -1;
};

// Returns just the first datagram, which is all of a record but not of an answer with many events.
std::string record(std::uint8_t kind, const void* r, std::size_t size, std::uint32_t request = 0)
{
    return storewire::makeDatagrams(kind, request, r, size).front();
}

class StoreWireSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
        a = std::make_unique<Endpoint>();
        b = std::make_unique<Endpoint>();
        ASSERT_TRUE(a->open());
        ASSERT_TRUE(b->open());
        // a knows b as storage 7; b allows a's address through its own description.
        a->m_Socket.Register(b->description(7));
        b->m_Socket.Register(b->description(2));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        EXPECT_EQ(runtime::registeredVectorCount(), 0u);
    }
    std::unique_ptr<Endpoint> a, b;
};

TEST_F(StoreWireSocketTest, RecordsTravelBetweenTwoSocketsAndNewPeersGetChannels)
{
    Root::CDescSrvStorage desc = a->description(5);
    std::strcpy(desc.m_Name, "announce");
    // These records stay the caller's and may live on the stack, unlike a CGetSegment, which Send
    // takes over.
    ASSERT_EQ(a->m_Socket.Send(7, &desc), 1);
    Root::CStorageOff off{5};
    ASSERT_EQ(a->m_Socket.Send(7, &off), 1);
    Root::CGetListVault list;
    ASSERT_EQ(a->m_Socket.Send(7, &list), 1);
    ASSERT_TRUE(pumpUntil([&] { return b->count(8) == 1; }));
    EXPECT_EQ(b->count(9), 1) << "a new peer gets a channel";
    const DWORD channel = b->last(9)->sender;
    // Channels of peers that were not registered lie at 0x80000000 or above, apart from storage
    // numbers such as 7.
    EXPECT_GE(channel, 0x80000000u);
    ASSERT_EQ(b->count(1), 1);
    EXPECT_EQ(b->last(1)->text, "announce");
    EXPECT_EQ(b->last(1)->sender, channel);
    EXPECT_EQ(b->count(4), 1);
    // Back on that channel.
    Root::CDescVault vault;
    std::strcpy(vault.m_Name, "vault");
    Root::CGetListVaultEof eof;
    ASSERT_EQ(b->m_Socket.Send(channel, &vault), 1);
    ASSERT_EQ(b->m_Socket.Send(channel, &eof), 1);
    ASSERT_TRUE(pumpUntil([&] { return a->count(7) == 1; }));
    EXPECT_EQ(a->last(2)->text, "vault");
    EXPECT_EQ(a->last(2)->sender, 7u) << "a registered peer's channel is its storage number";
    EXPECT_EQ(a->count(9), 0);
    EXPECT_EQ(b->m_Socket.Send(12345, &vault), 0) << "no such channel";
}

TEST_F(StoreWireSocketTest, ARequestGetsItsAnswerOfTheMostEventsInFragments)
{
    auto* request = new Root::CGetSegment;
    request->m_Gid = 0x00030001;
    request->m_IdQuery = 41;
    ASSERT_EQ(a->m_Socket.Send(7, request), 1);
    ASSERT_TRUE(pumpUntil([&] { return b->count(3) == 1; }));
    const DWORD back = b->last(3)->sender;
    Root::CGetSegmentAnswer answer;
    // Send puts this number in the header as the request number, and a takes the answer because it
    // has request 41 open.
    answer.m_IdQuery = 41;
    answer.m_Result = Root::CGetSegmentAnswer::ResultSegment;
    CVectorEvent* v = CVectorEvent::Create(4999, "test");
    for (unsigned i = 0; i < 4999; ++i)
        v->Put(CValueEvent(5000 + i, i));
    answer.m_Train.insert(v);
    ASSERT_EQ(b->m_Socket.Send(back, &answer), 1);
    // The answer is on the stack and does not go through Root::Free, so its vector is let go here,
    // before TearDown counts. Send no longer needs it.
    answer.m_Train.Release();
    ASSERT_TRUE(pumpUntil([&] { return a->count(5) == 1; }));
    Root::CGetSegmentAnswer* got = a->m_Answers.front();
    EXPECT_EQ(a->last(5)->sender, 7u);
    EXPECT_EQ(got->m_Count, 4999u);
    ASSERT_FALSE(got->m_Train.IsEmpty());
    EXPECT_EQ((*got->m_Train.Newest())[4998].m_Time, 5000 + 4998);
    // Answered: never recalled.
    for (int i = 0; i < 10; ++i)
        a->m_Socket.OnTimer();
    EXPECT_EQ(a->count(11), 0);
    EXPECT_EQ(a->count(6), 0);
}

TEST_F(StoreWireSocketTest, AnUnansweredRequestIsRecalledThenFailsAfterThreeTries)
{
    auto* request = new Root::CGetSegment;
    request->m_IdQuery = 8;
    ASSERT_EQ(a->m_Socket.Send(7, request), 1);
    ASSERT_TRUE(pumpUntil([&] { return b->count(3) == 1; }));
    // Endpoint sends the request again on each recall, so 1 first try and 2 recalls make 3 sends;
    // after the third the failure comes instead. The pump between ticks serves the mailbox.
    for (int tick = 0; tick < 8; ++tick) {
        a->m_Socket.OnTimer();
        pumpFor(20ms);
    }
    EXPECT_EQ(a->count(11), 2) << "two recalls";
    ASSERT_EQ(a->count(6), 1) << "then the failure";
    EXPECT_EQ(a->last(6)->sender, 7u);
    ASSERT_TRUE(pumpUntil([&] { return b->count(3) == 3; })) << "three tries reached the peer";
    // A late answer is not taken.
    Root::CGetSegmentAnswer late;
    late.m_IdQuery = 8;
    b->m_Socket.Send(b->last(3)->sender, &late);
    const auto before = RootUDP::Statistics().unasked;
    ASSERT_TRUE(pumpUntil([&] { return RootUDP::Statistics().unasked > before; }));
    EXPECT_EQ(a->count(5), 0);
}

TEST_F(StoreWireSocketTest, ReleasingAChannelFailsItsRequests)
{
    auto* request = new Root::CGetSegment;
    request->m_IdQuery = 9;
    a->m_Socket.Send(7, request);
    // The failure comes from inside ReleaseChanal: nothing is pumped before the check, and the
    // text is the one passed in. A second release finds no channel and returns 0.
    EXPECT_EQ(a->m_Socket.ReleaseChanal(7, "none text"), 1);
    ASSERT_EQ(a->count(6), 1);
    EXPECT_EQ(a->last(6)->text, "none text");
    EXPECT_EQ(a->m_Socket.ReleaseChanal(7, "again"), 0);
}

TEST_F(StoreWireSocketTest, StrangersAreDroppedAndCountedUntilThePeerListNamesThem)
{
    Raw stranger("127.0.0.2");
    Root::CStorageOff off{3};
    // The counters are not kept per socket, so the tests compare with a value taken earlier rather
    // than with 0.
    const auto before = RootUDP::Statistics().strangers;
    stranger.send(b->m_Socket.BoundPort(), record(storewire::KindStorageOff, &off, sizeof off));
    ASSERT_TRUE(testsupport::eventually([&] {
        pumpFor(5ms);
        return RootUDP::Statistics().strangers > before;
    }));
    EXPECT_EQ(b->count(8), 0);
    b->m_Socket.SetPeerList(" 10.1.1.1, 127.0.0.2");
    stranger.send(b->m_Socket.BoundPort(), record(storewire::KindStorageOff, &off, sizeof off));
    ASSERT_TRUE(pumpUntil([&] { return b->count(8) == 1; }));
}

TEST_F(StoreWireSocketTest, HostileDatagramsAreDroppedAndCounted)
{
    // SetUp has allowed this address, so the datagrams get past the sender check and are judged by
    // their bytes.
    Raw peer("127.0.0.1");
    const unsigned port = b->m_Socket.BoundPort();
    const RootUDP::CStatistics before = RootUDP::Statistics();
    Root::CStorageOff off{3};
    std::string good = record(storewire::KindStorageOff, &off, sizeof off);
    std::string badKind = good;
    badKind[5] = 9;
    std::string badMagic = good;
    badMagic[0] = 'x';
    peer.send(port, good.substr(0, 10));                // truncated
    peer.send(port, std::string(1500, 'A'));            // oversized
    peer.send(port, badKind);                           // unknown kind
    peer.send(port, badMagic);                          // malformed
    // An answer nobody asked for, and a flood of fragments of such answers.
    for (std::uint32_t id = 0; id < 200; ++id) {
        std::string f = std::string(storewire::kHeader + 100, '\0');
        // Fragment 0 of 3, with a new request number each time. As b asked for nothing, each of
        // the 200 must count as unasked.
        storewire::Header h{storewire::kMagic, storewire::kVersion, storewire::KindGetSegmentAnswer, 0, 3, 100, id};
        std::memcpy(f.data(), &h, sizeof h);
        peer.send(port, f);
    }
    peer.send(port, good);
    ASSERT_TRUE(pumpUntil([&] { return b->count(8) == 1 && RootUDP::Statistics().unasked >= before.unasked + 200; }));
    const RootUDP::CStatistics after = RootUDP::Statistics();
    EXPECT_GE(after.truncated, before.truncated + 1);
    EXPECT_GE(after.oversized, before.oversized + 1);
    EXPECT_GE(after.badKind, before.badKind + 1);
    EXPECT_GE(after.malformed, before.malformed + 1);
    EXPECT_EQ(b->count(5), 0);
}

TEST_F(StoreWireSocketTest, IdlePeersAreDroppedAfterSixtyTicks)
{
    Root::CStorageOff off{1};
    a->m_Socket.Send(7, &off);
    ASSERT_TRUE(pumpUntil([&] { return b->count(9) == 1; }));
    // OnTimer is called directly and nothing is pumped in between, so no datagram can refresh the
    // channel. It must outlast tick 59 and close on tick 60. b's registered storage 2 is idle as
    // well, yet just one close is expected.
    for (int i = 0; i < 59; ++i)
        b->m_Socket.OnTimer();
    EXPECT_EQ(b->count(10), 0);
    b->m_Socket.OnTimer();
    EXPECT_EQ(b->count(10), 1);
    EXPECT_EQ(b->last(10)->sender, b->last(9)->sender);
}

TEST_F(StoreWireSocketTest, TheRouterFaceCarriesDatagramsFromAllowedHostsAndAnswersTheSender)
{
    testsupport::ServicePointEntry entry;
    ASSERT_TRUE(entry.created());
    IServicePointRouter* router = nullptr;
    ASSERT_TRUE(entry.entry()->AttachClient(b->m_Socket.AsServicePointClient(), &router));
    b->m_Socket.OnQueryServicePointResult(b->m_Socket.AsServicePointClient(), router);
    char name[64];
    b->m_Socket.AsServicePointClient()->GetServiceName(name, sizeof name);
    testsupport::RouterPeer peer(entry.attacher(), "asker", "");
    ASSERT_TRUE(peer.attached());
    const std::string host = project::GetNameInstance();
    Root::CGetSegment request;
    request.m_IdQuery = 5;
    const std::string body = record(storewire::KindGetSegment, &request, sizeof request, 5);
    ASSERT_TRUE(peer.send(host, name, "storewire", "service=asker", body));
    const auto before = RootUDP::Statistics().strangers;
    ASSERT_TRUE(pumpUntil([&] { return RootUDP::Statistics().strangers > before; })) << "a host not allowed";
    // On the router the sender is known by its host name, so the list takes that name instead of
    // an address.
    b->m_Socket.SetPeerList(host.c_str());
    ASSERT_TRUE(peer.send(host, name, "storewire", "service=asker", body));
    ASSERT_TRUE(pumpUntil([&] { return b->count(3) == 1; }));
    Root::CGetSegmentAnswer answer;
    answer.m_IdQuery = 5;
    // The same Send serves both ways: the channel given to the callback leads back through the
    // router to the asker.
    ASSERT_EQ(b->m_Socket.Send(b->last(3)->sender, &answer), 1);
    testsupport::PeerMessage got;
    ASSERT_TRUE(peer.waitFor([](const testsupport::PeerMessage& m) { return !m.routerEvent && m.data == "storewire"; },
                             20s, &got));
    storewire::Datagram d;
    ASSERT_EQ(storewire::readDatagram(reinterpret_cast<const std::uint8_t*>(got.body.data()), got.body.size(), d),
              storewire::Drop::None);
    EXPECT_EQ(d.header.kind, storewire::KindGetSegmentAnswer);
    EXPECT_EQ(d.header.request, 5u);
    // entry and peer are locals and go before TearDown destroys b, so the socket must let go of
    // the router now.
    b->m_Socket.Release();
}

} // namespace

namespace {

// Reads the vtable index out of a pointer to a virtual method. Under the Itanium C++ ABI its first
// word is 1 plus the byte offset in the vtable, and the second adjusts this. With 8-byte pointers
// a first word of 41 gives (41 - 1) / 8 = 5, the slot of FireGetSegmentAnswer. It does not hold
// for methods that are not virtual, nor on ARM, where the virtual mark is in the second word.
template <class P>
std::size_t slot(P member)
{
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    std::memcpy(&raw, &member, sizeof raw);
    return (raw.ptr - 1) / sizeof(void*);
}

TEST(StoreWireCallBackTest, TheCallbacksKeepTheirSlots)
{
    using B = RootUDP::SocketCallBack;
    // The order of this list is the expected order of the vtable. A virtual method added before
    // the end, removed or moved in SocketCallBack shifts others, and code compiled against the old
    // order would then call the wrong callback. The slot numbers in Endpoint follow the same
    // order.
    const std::size_t found[] = {slot(&B::FireTrace),          slot(&B::FireDescSrvStorage), slot(&B::FireDescVault),
                                 slot(&B::FireGetSegment),     slot(&B::FireGetListVault),   slot(&B::FireGetSegmentAnswer),
                                 slot(&B::FireGetSegmentFail), slot(&B::FireGetListVaultEof), slot(&B::FireStorageOff),
                                 slot(&B::FireChanalOpen),     slot(&B::FireChanalClose),    slot(&B::FireGetSegmentRecall)};
    for (std::size_t i = 0; i < std::size(found); ++i)
        EXPECT_EQ(found[i], i) << "slot " << i;
}

} // namespace
