// Network parameter proxies on the parameter runtime of this process, joined to a far side by a
// channel pair in memory: how the node's demand moves the far subscription, which writes travel to
// the owner, the refusal switch, the far proxy's answers; and the history assembler's client.
#include "dataserver/net/historyclient.h"
#include "dataserver/net/historyrequest.h"
#include "dataserver/store/components/parameter.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/proxynet.h"
#include "dataserver/net/tests/channelpair.h"
#include "dataserver/net/tests/runtimefixture.h"
#include "platform/winmsg/tests/testwindow.h"

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace nettest;
using namespace netpacket;
using paramtest::At;

namespace {

// A window handle that names no window: consumer proxies count their demand with it, and nothing
// is posted.
const HWND kNoWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FFF0001));

class ProxyNetTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        SetDataServerClosing(false);
        tree = std::make_unique<CTreeObject>();
        SetRuntimeRecords(&records);
        loader = std::make_unique<CRuntimeObjectLoader>(records, *tree);
        farParameter = records.Add(paramtest::NewAnalog(2, 5));
        ownParameter = records.Add(paramtest::NewAnalog(1, 7));
        pair = std::make_unique<ChannelPair>();
        farAddress = pair->OwnerHandle(1);
        pair->OnItem(1, [this](const CItemHead* item) {
            const auto* b = reinterpret_cast<const unsigned char*>(item);
            sent.push_back(PeerItem{std::vector<unsigned char>(b, b + item->length)});
        });
    }
    void TearDown() override
    {
        for (CProxyParameterBase* p : proxies) {
            p->SetReaction(nullptr, 0, 0);
            p->Detach(1);
            p->ReleaseObject();
        }
        proxies.clear();
        if (requester) {
            TreeLockGuard hold;
            FarNode()->SetNetworkProxy(nullptr);
        }
        if (requester) {
            requester->SetReaction(nullptr, 0, 0);
            requester->Detach(1);
            requester->ReleaseObject();
        }
        loader.reset();
        tree.reset();
        SetRuntimeRecords(nullptr);
        pair.reset();
        NetTest::TearDown();
    }

    CTreeObjectNode* FarNode() { return tree->FindParameterNode(farParameter->gid.AsValue()); }
    CTreeObjectNode* OwnNode() { return tree->FindParameterNode(ownParameter->gid.AsValue()); }

    // The requester of the far parameter, as the server registration link makes it.
    CProxyNetParameter* MakeRequester()
    {
        requester = CreateInterObjAs<CProxyNetParameter>(kClassProxyNetParameter, kIdProxyNetParameter);
        requester->SetMode(ParamModeValue | ParamModeVector);
        requester->SetReaction(kNoWindow, 1324, 0);
        requester->SetLink(&farAddress, pair->Record(0), pair->OwnerHandle(0));
        requester->SetId(farParameter->gid.AsValue());
        requester->SetFarId(kNoFarId);
        {
            TreeLockGuard hold;
            FarNode()->SetNetworkProxy(requester);
        }
        requester->Attach(FarNode());
        return requester;
    }
    // A consumer of the node with the mode.
    CProxyParameter* Consumer(CTreeObjectNode* node, DWORD mode)
    {
        auto* p = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
        p->SetMode(mode);
        p->SetReaction(kNoWindow, 2000, 0);
        p->Attach(node);
        proxies.push_back(p);
        return p;
    }
    void Leave(CProxyParameterBase* p)
    {
        p->Detach(1);
        p->ReleaseObject();
        proxies.erase(std::find(proxies.begin(), proxies.end(), p));
    }
    // The parameter items that reached the far side since the last call.
    std::vector<PeerItem> Sent()
    {
        pair->Pump();
        std::vector<PeerItem> out;
        out.swap(sent);
        return out;
    }

    paramtest::FakeRecords records;
    std::unique_ptr<CTreeObject> tree;
    std::unique_ptr<CRuntimeObjectLoader> loader;
    CDescribeOfParameter* farParameter = nullptr;
    CDescribeOfParameter* ownParameter = nullptr;
    std::unique_ptr<ChannelPair> pair;
    std::atomic<DWORD> farAddress{0};
    CProxyNetParameter* requester = nullptr;
    std::vector<CProxyParameterBase*> proxies;
    std::vector<PeerItem> sent;
};

} // namespace

TEST_F(ProxyNetTest, TheNodesDemandMovesTheFarSubscription)
{
    MakeRequester();
    EXPECT_TRUE(Sent().empty()) << "the requester counts no demand of its own";

    CProxyParameter* states = Consumer(FarNode(), ParamModeState);
    auto items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), OpenParameter);
    EXPECT_EQ(items[0].as<OpenParameterItem>().level, 1u) << "state changes only: level 1";
    EXPECT_EQ(items[0].as<OpenParameterItem>().parameter, farParameter->gid.AsValue());

    // The owner answered; its proxy's identity is known.
    requester->SetFarId(0x55);
    CProxyParameter* every = Consumer(FarNode(), ParamModeValue);
    items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), SetMode);
    EXPECT_EQ(items[0].head()->length, kSetModeLong) << "raising the level carries the current event";
    EXPECT_EQ(items[0].as<SetModeItem>().level, 2u);
    EXPECT_EQ(items[0].as<SetModeItem>().word1, 0x55u);

    Leave(every);
    items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), SetMode);
    EXPECT_EQ(items[0].head()->length, kSetModeShort) << "lowering it carries none";
    EXPECT_EQ(items[0].as<SetModeItem>().level, 1u);

    Leave(states);
    items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), CloseParameter);
    EXPECT_EQ(items[0].as<ParamWordItem>().word1, 0x55u);
    EXPECT_EQ(requester->GetFarId(), kNoFarId);
}

TEST_F(ProxyNetTest, OpeningAtTheLevelAlreadyOpenedSendsNothing)
{
    MakeRequester();
    Consumer(FarNode(), ParamModeValue);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(requester->OpenedLevel(), 2);
    EXPECT_EQ(requester->OpenFar(), 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ProxyNetTest, ALocalWriteTravelsToTheOwnerAndANetworkWriteIsNotSentBack)
{
    MakeRequester();
    CProxyParameter* consumer = Consumer(FarNode(), ParamModeValue);
    Sent();
    requester->SetFarId(0x55);

    CValueEvent write(At(10), 42, 1, 0);
    consumer->FireEvent(&write);
    auto items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), StateEvent);
    EXPECT_EQ(items[0].as<ParamEventItem>().event.value, 42u);
    EXPECT_EQ(items[0].as<ParamEventItem>().word1, 0x55u);

    CValueEvent fromFar(At(20), 43, 1, 0);
    requester->FireEvent(&fromFar);
    EXPECT_TRUE(Sent().empty()) << "what came from the network is not sent back";
}

TEST_F(ProxyNetTest, WithTheRefusalSwitchOnARefusedStateArrivesWithoutItsCode)
{
    MakeRequester();
    paramtest::CaptureProxy* watch = paramtest::CaptureProxy::Make();
    watch->Attach(FarNode());
    proxies.push_back(watch);
    for (int on : {1, 0}) {
        CDescribeOfParameter::SetTranslateRefusal(on);
        for (std::uint8_t code : {std::uint8_t(3), std::uint8_t(7)}) {
            watch->events.clear();
            CValueEvent far(At(100 + code + on * 10), 5, static_cast<std::uint8_t>(code | kStateChanged), 0);
            requester->FireEvent(&far);
            ASSERT_FALSE(watch->events.empty());
            EXPECT_EQ(watch->events.back().event.m_State & kStateCodeMask, on ? 0u : code) << "code " << int(code);
        }
    }
}

// A string parameter's events name texts of the owning process: its node must not keep the
// link's requester. A requester made before the node had its record (or while the record was
// another type's) asks its link's window to let it go once the node's record is a string
// parameter's; records of other types ask nothing.
TEST_F(ProxyNetTest, ARequesterWhoseNodeTurnsOutAStringParameterAsksItsLinkToLetItGo)
{
    constexpr UINT kMarker = WM_APP + 7;
    std::mutex mutex;
    std::vector<WPARAM> heard; // the words of the proxies that asked
    std::promise<void> marked;
    testwin::MailboxThread link([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        std::lock_guard hold(mutex);
        if (message == NetMsgProxyRecord)
            heard.push_back(wParam);
        else if (message == kMarker)
            marked.set_value();
        else
            return DefWindowProcA(hwnd, message, wParam, lParam);
        return 0;
    });
    // Everything the proxies posted before the marker has been heard once the marker is.
    auto heardUntilMarker = [&] {
        marked = std::promise<void>();
        auto done = marked.get_future();
        PostMessageA(link.hwnd(), kMarker, 0, 0);
        EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        std::lock_guard hold(mutex);
        std::vector<WPARAM> out;
        out.swap(heard);
        return out;
    };
    using Heard = std::vector<WPARAM>;

    // A parameter wanted before its record came: the record arrives as a string parameter's.
    CTreeObjectNode* early = tree->FindOrCreateParameterNode(CGID_Par(2, 9).AsValue());
    ASSERT_NE(early, nullptr);
    auto* late = CreateInterObjAs<CProxyNetParameter>(kClassProxyNetParameter, kIdProxyNetParameter);
    late->SetMode(ParamModeValue | ParamModeVector);
    late->SetReaction(link.hwnd(), NetMsgProxyBase, 0x901);
    late->SetLink(&farAddress, pair->Record(0), pair->OwnerHandle(0));
    late->SetId(CGID_Par(2, 9).AsValue());
    late->SetFarId(kNoFarId);
    late->Attach(early);
    EXPECT_EQ(heardUntilMarker(), Heard{}) << "no record yet: nothing to ask";
    records.Add(paramtest::NewParameter(2, 9, CDescribeOfParameter::TypeString));
    const Heard asked = heardUntilMarker();
    ASSERT_FALSE(asked.empty()) << "the record came as a string parameter's";
    for (WPARAM word : asked)
        EXPECT_EQ(word, 0x901u);

    // An analog parameter's record that changes asks nothing until its type becomes string.
    MakeRequester();
    requester->SetReaction(link.hwnd(), NetMsgProxyBase, 0x205);
    std::snprintf(farParameter->name, sizeof farParameter->name, "renamed");
    records.Changed(farParameter);
    EXPECT_EQ(heardUntilMarker(), Heard{}) << "an analog parameter keeps its requester";
    farParameter->type = CDescribeOfParameter::TypeString;
    records.Changed(farParameter);
    const Heard changed = heardUntilMarker();
    ASSERT_FALSE(changed.empty()) << "the record became a string parameter's";
    for (WPARAM word : changed)
        EXPECT_EQ(word, 0x205u);

    late->SetReaction(nullptr, 0, 0);
    late->Detach(1);
    late->ReleaseObject();
    link.stop();
}

TEST_F(ProxyNetTest, TheFarProxyAnswersItsOpenAndCorrectsTheRequesterOnlyWhenItDiffers)
{
    ownParameter->lastEvent = CValueEvent(At(5), 77, 1, 0);
    auto* far = CreateInterObjAs<CProxyNetFarParameter>(kClassProxyNetFarParameter, kIdProxyNetFarParameter);
    far->SetMode(FarModeOfLevel(1));
    far->SetReaction(kNoWindow, 1324, 0);
    far->SetLink(&farAddress, pair->Record(0), pair->OwnerHandle(0));
    far->SetId(0x77);
    far->SetFarId(ownParameter->gid.AsValue());
    far->Attach(OwnNode());
    proxies.push_back(far);
    auto items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), ParameterOpened);
    EXPECT_EQ(items[0].as<ParamEventItem>().word2, 0x77u);
    EXPECT_EQ(items[0].as<ParamEventItem>().event.value, 77u);

    CValueEvent current(0, 0, 0, 0);
    far->GetCurrentEvent(&current);
    far->CorrectRequester(1, current);
    EXPECT_TRUE(Sent().empty()) << "the requester has the current event";
    far->CorrectRequester(1, CValueEvent(At(1), 1, 1, 0));
    items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), CorrectValue);
    EXPECT_TRUE(items[0].as<ParamEventItem>().event.state & kStateChanged);

    // A state change of the parameter reaches the far side; a value without one does not (level 1).
    CInterParameter* object = OwnNode()->Object();
    ASSERT_NE(object, nullptr);
    CValueEvent alarm(At(50), std::bit_cast<std::uint32_t>(95.0f), 1, 0);
    object->FireEvent(alarm, nullptr);
    items = Sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].operation(), StateEvent);
    CValueEvent same(At(60), std::bit_cast<std::uint32_t>(96.0f), 1, 0);
    object->FireEvent(same, nullptr);
    EXPECT_TRUE(Sent().empty());
}

// ======================================================================= history client

namespace {

class FakeServer final : public IHistoryAssemblerServer {
public:
    int GetHistory(void* request) override
    {
        if (fail)
            throw 1;
        ++requests;
        historyassembler::HistoryRequest record;
        std::memcpy(static_cast<void*>(&record), request, sizeof record);
        lastOwner = record.owner;
        lastMode = record.mode;
        lastQueryNumber = record.queryNumber;
        return 1;
    }
    int AbortHistory(void*) override { return ++aborts; }
    int CloseHistoryAssemblerServer() override { return ++closes; }
    bool fail = false;
    int requests = 0, aborts = 0, closes = 0;
    void* lastOwner = nullptr;
    std::uint32_t lastMode = 0, lastQueryNumber = 0;
};

class FakeAssembler final : public IHistoryAssembler {
public:
    explicit FakeAssembler(FakeServer& server) : m_server(server) {}
    int ConnectClient(IHistoryAssemblerClient* client) override { return client->SetServer(&m_server); }
    void Release() override {}

private:
    FakeServer& m_server;
};

} // namespace

namespace {
// An assembler that hands its server back from a thread of its own while ConnectClient waits for
// it, as the real one does from its device thread. The wait is bounded: a client that kept its
// lock through the search would block SetServer, and the test says so instead of hanging.
class ThreadedAssembler final : public IHistoryAssembler {
public:
    explicit ThreadedAssembler(FakeServer& server) : m_server(server) {}
    // The device thread ends once the client lets go of its lock (after its GetHistory returned).
    ~ThreadedAssembler()
    {
        if (m_device.joinable())
            m_device.join();
    }
    int ConnectClient(IHistoryAssemblerClient* client) override
    {
        auto answered = std::make_shared<std::promise<int>>();
        std::future<int> answer = answered->get_future();
        m_device = std::thread([client, answered, this] { answered->set_value(client->SetServer(&m_server)); });
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            blocked = true;
            return 0;
        }
        return answer.get();
    }
    void Release() override {}
    std::atomic<bool> blocked{false};

private:
    FakeServer& m_server;
    std::thread m_device;
};
} // namespace

TEST_F(NetTest, TheHistoryClientSearchesWithoutItsLockSoTheAssemblerCanConnectFromItsThread)
{
    CHistoryAssemblerClient client;
    FakeServer server;
    ThreadedAssembler assembler(server);
    SetHistoryAssemblerSearch([&]() -> IHistoryAssembler* { return &assembler; });
    void* request[8] = {}; // room for a whole request record
    std::atomic<int> answer{-1};
    std::thread asker([&] { answer = client.GetHistory(request); });
    asker.join();
    SetHistoryAssemblerSearch(nullptr);
    EXPECT_FALSE(assembler.blocked) << "SetServer waited for the lock held through the search";
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(client.HasServer());
    EXPECT_EQ(server.requests, 1);
}

TEST_F(NetTest, TheHistoryClientSearchesAtMostEveryTwoSecondsAndDropsAFailingAssembler)
{
    CHistoryAssemblerClient client;
    FakeServer server;
    FakeAssembler assembler(server);
    bool running = false;
    SetHistoryAssemblerSearch([&]() -> IHistoryAssembler* { return running ? &assembler : nullptr; });
    void* request[8] = {}; // room for a whole request record
    EXPECT_EQ(client.GetHistory(request), 0);
    EXPECT_EQ(client.GetHistory(request), 0);
    EXPECT_EQ(client.Searches(), 1) << "no second search within two seconds";

    running = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(win::scaled(2100)));
    auto* proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    ASSERT_NE(proxy, nullptr);
    CHistoryQuery query;
    query.idRequest = 7;
    query.type = 1;
    EXPECT_EQ(client.GetHistory(&query, nullptr, proxy), 1);
    EXPECT_EQ(client.Searches(), 2);
    EXPECT_EQ(server.lastOwner, static_cast<void*>(proxy->HistoryOwner()))
        << "the request's first word names its owner, as the interface the assembler answers through";
    EXPECT_EQ(server.lastMode, 1u) << "the request's kind";
    EXPECT_EQ(server.lastQueryNumber, 7u) << "the request's number";
    proxy->ReleaseObject();
    EXPECT_EQ(client.GetHistory(request), 1);
    EXPECT_EQ(client.Searches(), 2) << "a connected assembler is not searched again";

    server.fail = true;
    EXPECT_EQ(client.GetHistory(request), 0);
    EXPECT_FALSE(client.HasServer()) << "an assembler that throws is dropped";
    EXPECT_EQ(server.closes, 1);
    SetHistoryAssemblerSearch(nullptr);
}

namespace {
// An assembler's server as the real one is: every call is a message sent to its device thread,
// which may reset the client (closing, or asked to close) while calls wait for it.
class DeviceThreadServer final : public IHistoryAssemblerServer {
public:
    static constexpr UINT kAsk = WM_USER + 1;
    static constexpr UINT kClose = WM_USER + 2;
    static constexpr UINT kResetWhenAsked = WM_USER + 3;

    explicit DeviceThreadServer(CHistoryAssemblerClient& client)
        : m_client(client),
          m_device([this](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
              if (m == kAsk) {
                  ++served;
                  return 1;
              }
              if (m == kClose) {
                  // Asked to close, the assembler lets go of its client at once.
                  m_client.ResetServer();
                  return 1;
              }
              if (m == kResetWhenAsked) {
                  // The window is closing while a call is on its way to it.
                  while (!asking.load())
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  m_client.ResetServer();
                  callsLeftAtReset = inCall.load();
                  resetDone.set_value();
                  return 0;
              }
              return DefWindowProcA(hwnd, m, w, l);
          })
    {
    }
    int GetHistory(void*) override
    {
        ++inCall;
        asking = true;
        const auto answer = static_cast<int>(::SendMessageA(m_device.hwnd(), kAsk, 0, 0));
        --inCall;
        return answer;
    }
    int AbortHistory(void*) override { return 1; }
    int CloseHistoryAssemblerServer() override { return static_cast<int>(::SendMessageA(m_device.hwnd(), kClose, 0, 0)); }
    HWND window() { return m_device.hwnd(); }

    std::atomic<int> served{0};
    std::atomic<int> inCall{0};
    std::atomic<bool> asking{false};
    int callsLeftAtReset = -1;
    std::promise<void> resetDone;

private:
    CHistoryAssemblerClient& m_client;
    testwin::MailboxThread m_device;
};

// Ends the test binary when a wait that a deadlock would never end runs out.
void waitOrDie(std::future<void>& done, const char* what)
{
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what;
        std::fflush(nullptr);
        std::_Exit(1);
    }
}
} // namespace

TEST_F(NetTest, TheAssemblerResetsTheHistoryClientWhileARequestWaitsForItsThread)
{
    CHistoryAssemblerClient client;
    DeviceThreadServer server(client);
    client.SetServer(&server);
    std::future<void> reset = server.resetDone.get_future();
    ::PostMessageA(server.window(), DeviceThreadServer::kResetWhenAsked, 0, 0);
    void* request[8] = {}; // room for a whole request record
    std::promise<int> answered;
    std::future<int> answer = answered.get_future();
    std::thread asker([&] { answered.set_value(client.GetHistory(request)); });
    waitOrDie(reset, "the reset waited for the lock held by a request that waited for the resetting thread");
    asker.join();
    EXPECT_EQ(server.callsLeftAtReset, 0) << "the reset returned while a call still used the server";
    EXPECT_EQ(answer.get(), 1) << "the waiting request was served by the resetting thread";
    EXPECT_FALSE(client.HasServer());
    EXPECT_EQ(client.GetHistory(request), 0);
}

TEST_F(NetTest, ClosingTheAssemblerServerLetsTheAssemblerResetTheClient)
{
    CHistoryAssemblerClient client;
    DeviceThreadServer server(client);
    client.SetServer(&server);
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    std::thread closer([&] {
        client.CloseHistoryAssemblerServer();
        closed.set_value();
    });
    waitOrDie(done, "closing held the client's lock while the assembler reset the client");
    closer.join();
    EXPECT_FALSE(client.HasServer());
}
