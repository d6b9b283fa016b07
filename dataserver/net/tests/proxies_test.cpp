// Consumer proxies on real windows of other threads: every change arrives in order, posted or in
// queued batches; modes select what is told; a subscriber that goes away costs the others nothing
// and leaves no payload behind; requests, commands, sources and demand levels.
#include "dataserver/net/tests/runtimefixture.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/recordsasparameters.h"
#include "platform/win/threads.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/environment/projectenv.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/vectorregistry.h"
#include "tests/support/eventually.h"
#include "tests/support/inmemoryrecorder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <future>
#include <map>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

using namespace paramtest;
using inmemory::Recorder;

namespace {

constexpr UINT kBase = 1200;
constexpr UINT_PTR kWord = 0x77;

CProxyParameter* NewProxy()
{
    return CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
}

class Proxies : public Runtime {
protected:
    void SetUp() override
    {
        Runtime::SetUp();
        EnsureNotificationHeaps();
        blocks_ = CValueEvent::sm_CountBlock.load();
        queues_ = deque_univerevent::sm_CountBlock.load();
        vectors_ = runtime::registeredVectorCount();
    }
    void TearDown() override
    {
        ParameterQueueContainer().ReleaseOrphanQueues();
        Runtime::TearDown();
        EXPECT_EQ(CProxyParameterBase::LiveCount(kProxyLocal), 0);
        // Every payload handed to a receiver or dropped came back.
        EXPECT_EQ(CValueEvent::sm_CountBlock.load(), blocks_);
        EXPECT_EQ(deque_univerevent::sm_CountBlock.load(), queues_);
        EXPECT_EQ(runtime::registeredVectorCount(), vectors_);
    }
    void Fire(CDescribeOfParameter* p, int i, std::uint8_t state = 1)
    {
        CValueEvent e(At(i), std::bit_cast<std::uint32_t>(float(i % 50)), state);
        Object(p)->FireEvent(e, nullptr);
    }
    LONG blocks_ = 0;
    LONG queues_ = 0;
    std::size_t vectors_ = 0;
};

} // namespace

// Several consumers, each on a thread of its own, posted and queued: each gets every event in the
// order it was fired, on its own thread; the queued ones in fewer messages than events.
TEST_F(Proxies, SubscribersOnOtherThreadsReceiveEveryChangeInOrder)
{
    constexpr int kCount = 2000;
    constexpr int kConsumers = 6;
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 1));
    CTreeObjectNode* node = Node(p);
    std::atomic<int> ready{0};
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> consumers;
    std::atomic<int> failures{0};
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&, c] {
            const bool queued = c % 2;
            Recorder seen(Recorder::Role::Parameter, kBase);
            CProxyParameter* proxy = NewProxy();
            proxy->SetMode(ParamModeValue | (queued ? ParamModeQueued : 0));
            proxy->SetReaction(seen.window(), kBase, kWord);
            proxy->Attach(node);
            // The current value handed over at attach is this proxy's own: not told without reflection.
            ++ready;
            started.wait();
            if (!seen.waitFor(kCount))
                ++failures;
            int last = -1;
            for (const auto& note : seen.notes()) {
                if (note.offset != ParamValue || note.word != kWord || note.events.size() != 1 ||
                    note.queued != queued || note.thread != GetCurrentThreadId())
                    ++failures;
                const int at = int((note.events[0].m_Time.m_Ticks - At(0)) / 10'000);
                if (at != last + 1)
                    ++failures;
                last = at;
            }
            if (queued && seen.batches() >= seen.notes().size())
                ++failures;
            proxy->Detach(1);
            proxy->ReleaseObject();
        });
    }
    ASSERT_TRUE(testsupport::eventually([&] { return ready.load() == kConsumers; }));
    go.set_value();
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i)
            Fire(p, i);
    });
    writer.join();
    for (auto& t : consumers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// A consumer whose thread and window end while values flow (its proxy still attached): the others
// get everything, and what was queued for the gone window is freed.
TEST_F(Proxies, ASubscriberThatGoesAwayLosesNothingForTheOthers)
{
    constexpr int kCount = 3000;
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 2));
    CTreeObjectNode* node = Node(p);
    for (const DWORD mode : {DWORD(ParamModeValue), DWORD(ParamModeValue | ParamModeQueued)}) {
        SCOPED_TRACE(mode);
        std::promise<void> leaverReady, stayerReady;
        std::atomic<bool> leave{false};
        std::atomic<int> stayerGot{0};
        CProxyParameter* leaverProxy = nullptr;
        std::thread leaver([&] {
            Recorder seen(Recorder::Role::Parameter, kBase);
            leaverProxy = NewProxy();
            leaverProxy->SetMode(mode);
            leaverProxy->SetReaction(seen.window(), kBase, kWord);
            leaverProxy->Attach(node);
            leaverReady.set_value();
            while (!leave.load())
                seen.pumpFor(1);
            // Posted messages already in a window's queue go with the window, payloads and all:
            // a consumer of posted notifications stops them and handles what came before it goes.
            // In queued mode it may simply go: the container keeps the queue and frees it.
            if (!(mode & ParamModeQueued)) {
                leaverProxy->SetReaction(nullptr, 0, 0);
                seen.pumpFor(50);
            }
        });
        std::thread stayer([&] {
            Recorder seen(Recorder::Role::Parameter, kBase);
            CProxyParameter* proxy = NewProxy();
            proxy->SetMode(mode);
            proxy->SetReaction(seen.window(), kBase, kWord);
            proxy->Attach(node);
            stayerReady.set_value();
            seen.waitFor(kCount);
            stayerGot = int(seen.notes().size());
            proxy->Detach(1);
            proxy->ReleaseObject();
        });
        leaverReady.get_future().wait();
        stayerReady.get_future().wait();
        for (int i = 0; i < kCount; ++i) {
            if (i == kCount / 3)
                leave = true;
            Fire(p, i);
        }
        stayer.join();
        leaver.join();
        EXPECT_EQ(stayerGot.load(), kCount);
        leaverProxy->Detach(1);
        leaverProxy->ReleaseObject();
        ParameterQueueContainer().ReleaseOrphanQueues();
        EXPECT_EQ(ParameterQueueContainer().GetCount(), 0u);
    }
}

// What each mode tells: vectors only gives no single events; every event splits a vector; state
// changes only pass events with the change bit; a proxy's own writes come back only on request.
TEST_F(Proxies, ModesSelectWhatIsTold)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 3));
    SetBlinkMask(p, 0, 0);
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* proxy = NewProxy();
    proxy->SetReaction(seen.window(), kBase, kWord);
    proxy->Attach(Node(p));
    const auto vector3 = [&](int base) {
        CVectorEvent* v = CVectorEvent::Create(3, "test");
        for (int i = 0; i < 3; ++i)
            v->Put(CValueEvent(At(base + i), std::bit_cast<std::uint32_t>(50.0f), 1));
        Object(p)->FireVector(v, nullptr);
        CVectorEvent::Release(&v, "test");
    };

    proxy->SetMode(ParamModeVector);
    Fire(p, 0);
    vector3(10);
    ASSERT_TRUE(seen.waitFor(1));
    seen.pumpFor(20);
    ASSERT_EQ(seen.notes().size(), 1u);
    EXPECT_EQ(seen.notes()[0].offset, ParamVector);
    EXPECT_EQ(seen.notes()[0].events.size(), 3u);

    seen.clear();
    proxy->SetMode(ParamModeValue);
    vector3(20);
    ASSERT_TRUE(seen.waitFor(3));
    for (const auto& n : seen.notes())
        EXPECT_EQ(n.offset, ParamValue);

    seen.clear();
    proxy->SetMode(ParamModeState);
    Fire(p, 30);                     // normal as before: no change
    CValueEvent alarm(At(31), std::bit_cast<std::uint32_t>(95.0f), 1);
    Object(p)->FireEvent(alarm, nullptr);
    ASSERT_TRUE(seen.waitFor(1));
    seen.pumpFor(20);
    ASSERT_EQ(seen.notes().size(), 1u);
    EXPECT_EQ(seen.notes()[0].offset, ParamState);
    EXPECT_EQ(seen.notes()[0].events[0].m_State & 0x3F, 0x25);

    seen.clear();
    proxy->SetMode(ParamModeValue);
    CValueEvent own(At(40), std::bit_cast<std::uint32_t>(50.0f), 1);
    proxy->FireEvent(&own);
    seen.pumpFor(20);
    EXPECT_TRUE(seen.notes().empty());
    proxy->SetMode(ParamModeValue | ParamModeReflectFired);
    own.m_Time = At(41);
    proxy->FireEvent(&own);
    EXPECT_TRUE(seen.waitFor(1));

    proxy->Detach(1);
    proxy->ReleaseObject();
}

// Two notifications before the receiver runs make one batch message with both; after the
// receiver took the queue, the next notification posts again.
TEST_F(Proxies, QueuedNotificationsAreBatchedPerWindow)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 4));
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* proxy = NewProxy();
    proxy->SetMode(ParamModeValue | ParamModeQueued);
    proxy->SetReaction(seen.window(), kBase, kWord);
    proxy->Attach(Node(p));
    Fire(p, 0);
    Fire(p, 1);
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.batches(), 1u);
    Fire(p, 2);
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(seen.batches(), 2u);
    proxy->Detach(1);
    proxy->ReleaseObject();
}

// A consumer that does not keep up (its thread busy elsewhere while values pour in): its queue
// stays bounded, each subscription's values after the bound replacing its own value still waiting;
// every state change, the last value of each parameter and the order of each parameter's events
// still reach it; below the bound nothing is replaced.
TEST_F(Proxies, ASlowQueuedConsumerKeepsABoundedQueueAndGetsTheLastValues)
{
    constexpr std::size_t kBound = CContainer_deque_univerevent::kCoalesceAbove;
    constexpr int kRounds = int(kBound); // each round: one value of each of the two parameters
    CDescribeOfParameter* a = records.Add(NewAnalog(1, 21));
    CDescribeOfParameter* b = records.Add(NewAnalog(1, 22));
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* pa = NewProxy();
    CProxyParameter* pb = NewProxy();
    for (auto [proxy, word, p] : {std::tuple{pa, UINT_PTR(1), a}, std::tuple{pb, UINT_PTR(2), b}}) {
        proxy->SetMode(ParamModeValue | ParamModeQueued);
        proxy->SetReaction(seen.window(), kBase, word);
        proxy->Attach(Node(p));
    }
    CContainer_deque_univerevent& queues = ParameterQueueContainer();
    const long coalescedBefore = queues.CoalescedCount();
    // The window's thread is this one: nothing is taken from the queue until it waits below.
    const int alarmAt = kRounds - 100;
    std::size_t most = 0;
    const auto fire = [&](CDescribeOfParameter* p, int i, float value) {
        CValueEvent e(At(i), std::bit_cast<std::uint32_t>(value), 1);
        Object(p)->FireEvent(e, nullptr);
    };
    for (int i = 0; i < kRounds; ++i) {
        const float normal = 30.0f + float(i % 40); // within the borders: no state change
        fire(a, i, normal);
        // b goes into the alarm band and back: two state changes that must both arrive.
        fire(b, i, i == alarmAt ? 95.0f : normal);
        most = std::max(most, queues.PendingCount(seen.window(), kBase + 13));
    }
    EXPECT_GE(most, kBound);
    EXPECT_LE(most, kBound + 8); // the bound, each subscription's latest value, the state changes
    EXPECT_GT(queues.CoalescedCount() - coalescedBefore, kRounds / 2);

    // Everything waiting arrives; per parameter in order, ending with its last value.
    ASSERT_TRUE(testsupport::eventually([&] {
        seen.pumpFor(20);
        return !seen.notes().empty() && queues.PendingCount(seen.window(), kBase + 13) == 0;
    }));
    seen.pumpFor(50);
    std::map<UINT_PTR, std::vector<CValueEvent>> byWord;
    for (const auto& note : seen.notes()) {
        ASSERT_EQ(note.offset, ParamValue);
        ASSERT_EQ(note.events.size(), 1u);
        byWord[note.word].push_back(note.events[0]);
    }
    ASSERT_EQ(byWord.size(), 2u);
    for (auto& [word, events] : byWord) {
        SCOPED_TRACE(word);
        for (std::size_t i = 1; i < events.size(); ++i)
            ASSERT_LT(LONGLONG{events[i - 1].m_Time.m_Ticks}, LONGLONG{events[i].m_Time.m_Ticks}) << "at " << i;
        EXPECT_EQ(LONGLONG{events.back().m_Time.m_Ticks}, At(kRounds - 1));
        // The values before the bound came one by one: the first events are all there.
        EXPECT_EQ(LONGLONG{events[100].m_Time.m_Ticks}, At(100));
        EXPECT_LT(events.size(), std::size_t(kRounds));
    }
    int stateChanges = 0;
    for (const CValueEvent& e : byWord[2])
        if ((e.m_State & 0x20) && e.m_Time.m_Ticks >= At(alarmAt))
            ++stateChanges;
    EXPECT_EQ(stateChanges, 2);

    for (CProxyParameter* proxy : {pa, pb}) {
        proxy->Detach(1);
        proxy->ReleaseObject();
    }
}

// Connect and disconnect notifications; a record change tells the property and the current value.
TEST_F(Proxies, RecordNotifications)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 5));
    Fire(p, 0);
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* proxy = NewProxy();
    proxy->SetMode(ParamModeConnect | ParamModeDisconnect | ParamModeProperty | ParamModeState);
    proxy->SetReaction(seen.window(), kBase, kWord);
    proxy->Attach(Node(p));
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ParamConnect);
    EXPECT_EQ(seen.notes()[0].lParam, reinterpret_cast<LPARAM>(p));
    seen.clear();
    records.Changed(p);
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.notes()[0].offset, ParamState); // the current value, marked changed
    EXPECT_EQ(seen.notes()[1].offset, ParamProperty);
    seen.clear();
    proxy->Detach(1);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ParamDisconnect);
    proxy->ReleaseObject();
}

// Last event and information requests are answered to the window with the tag.
TEST_F(Proxies, LastEventAndInformationRequests)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 6));
    Fire(p, 7);
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* proxy = NewProxy();
    proxy->SetReaction(seen.window(), kBase, kWord);
    proxy->Attach(Node(p));
    EXPECT_EQ(proxy->RequestLastEvent(42), 1);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ParamLastEvent);
    EXPECT_EQ(seen.notes()[0].tag, 42u);
    ASSERT_EQ(seen.notes()[0].events.size(), 1u);
    EXPECT_EQ(LONGLONG{seen.notes()[0].events[0].m_Time.m_Ticks}, At(7));
    EXPECT_EQ(proxy->RequestInformation(43), 1);
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.notes()[1].offset, ParamIoInfo);
    EXPECT_EQ(seen.notes()[1].tag, 43u);
    proxy->Detach(1);
    proxy->ReleaseObject();
}

// A parameter of another station without a network link: the request is refused and its block
// freed.
TEST_F(Proxies, LastEventOfAFarParameterWithoutLinkIsRefused)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(2, 7));
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* proxy = NewProxy();
    proxy->SetReaction(seen.window(), kBase, kWord);
    proxy->Attach(Node(p));
    EXPECT_EQ(proxy->RequestLastEvent(1), 0);
    proxy->Detach(1);
    proxy->ReleaseObject();
}

// Malformed vectors are refused; an older event is processed but the last time stays.
TEST_F(Proxies, MalformedVectorsAndOldEvents)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 8));
    CaptureProxy* seen = Watch(Node(p));
    CVectorEvent* empty = CVectorEvent::Create(2, "test");
    EXPECT_EQ(Object(p)->FireVector(empty, nullptr), 0);
    EXPECT_EQ(Object(p)->FireVector(nullptr, nullptr), 0);
    empty->Put(CValueEvent(At(1), 0, 1));
    empty->RefMaxCount() = 0; // count above the maximum
    EXPECT_EQ(Object(p)->FireVector(empty, nullptr), 0);
    empty->RefMaxCount() = 2;
    CVectorEvent::Release(&empty, "test");
    EXPECT_TRUE(seen->events.empty());

    Fire(p, 10);
    Fire(p, 10); // equal time: accepted
    Fire(p, 5);  // older: traced, processed, the last time stays
    EXPECT_EQ(seen->events.size(), 3u);
    auto* acceptor = static_cast<CParameterAcceptor*>(Object(p));
    EXPECT_EQ(acceptor->LastEventTime(), At(10));
}

// A parameter reading an input hangs on it: the input stores the raw event, the parameter
// translates it; vectors longer than any inline buffer pass too.
TEST_F(Proxies, InputsFeedTheParametersThatReadThem)
{
    auto* input = static_cast<CDescribeOfInput*>(CDescribe::CreateDescribe(IDI_EDescribeOfInput));
    input->gid = CGID_Input(1, 2, 3);
    input->type = static_cast<EInterface>(851);
    input->status |= CDescribe::StatusEnableWork;
    CDescribeOfParameter* p = NewAnalog(1, 9);
    p->gidInput = input->gid;
    input->gidParameter = p->gid;
    records.AddOwnersOf(input->gid);
    records.Add(p);
    records.Add(input);
    CInterParameter* in = loader->ObjectOf(RecordInput, input->gid.AsValue());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(static_cast<CParameterAcceptor*>(Object(p))->Source(), in);
    CaptureProxy* seen = Watch(Node(p));
    CaptureProxy* raw = Watch(tree->FindInputNode(input->gid.AsValue()));
    CValueEvent e(At(0), std::bit_cast<std::uint32_t>(95.0f), 1);
    in->FireEvent(e, nullptr);
    ASSERT_EQ(seen->events.size(), 1u);
    EXPECT_EQ(seen->events[0].event.m_State & 0x1F, 5);
    EXPECT_EQ(raw->events[0].event.m_State, 1);
    EXPECT_EQ(LONGLONG{input->lastEvent.m_Time.m_Ticks}, At(0));

    constexpr unsigned kLong = 5000;
    CVectorEvent* v = CVectorEvent::Create(kLong, "test");
    for (unsigned i = 0; i < kLong; ++i)
        v->Put(CValueEvent(At(100 + int(i)), std::bit_cast<std::uint32_t>(float(i % 100)), 1));
    EXPECT_EQ(in->FireVector(v, nullptr), 1);
    CVectorEvent::Release(&v, "test");
    EXPECT_EQ(seen->events.size(), 1u + kLong);
    EXPECT_EQ(LONGLONG{p->lastEvent.m_Time.m_Ticks}, At(100 + int(kLong) - 1));

    // Command goes to the source: the input sets its enabled word and writes once.
    DWORD on = 1;
    EXPECT_EQ(Object(p)->Command(&on, nullptr), 1);
    EXPECT_EQ(Object(p)->Command(&on, nullptr), 1);
    EXPECT_EQ(input->lockStream, 1u);
    EXPECT_EQ(records.writes[input], 1);
}

// A consumer that writes a string lends its text to the handle table only for the call. The
// parameter keeps a copy: its current event and every subscriber's event name the copy, which
// stays readable after the writer took its text back; the writer's own event and vector keep
// their word.
TEST_F(Proxies, AStringWrittenByAConsumerStaysReadableAfterTheWriterTookItsTextBack)
{
    CDescribeOfParameter* p = NewParameter(1, 9, CDescribeOfParameter::TypeString);
    records.Add(p);
    ASSERT_NE(Object(p), nullptr);
    CaptureProxy* writer = Watch(Node(p));
    writer->kind = kProxyLocal;
    CaptureProxy* reader = Watch(Node(p));

    DWORD lent = CValueEvent::RegisterText("valve open");
    CValueEvent e(At(0), lent, 1);
    EXPECT_EQ(writer->FireEvent(&e), 1);
    EXPECT_EQ(e.m_Value, lent) << "the writer's event keeps its own word";
    CValueEvent::UnregisterText(lent);
    ASSERT_NE(p->lastEvent.Text(), nullptr) << "the stored event names a text that outlives its writer's";
    EXPECT_STREQ(p->lastEvent.Text(), "valve open");
    ASSERT_FALSE(reader->events.empty());
    EXPECT_STREQ(reader->events.back().event.Text(), "valve open");
    EXPECT_EQ(reader->events.back().downstream, 0) << "a consumer's value travels toward the source";

    lent = CValueEvent::RegisterText("valve closed");
    CVectorEvent* v = CVectorEvent::Create(2, "test");
    v->Put(CValueEvent(At(1), lent, 1));
    EXPECT_EQ(writer->FireVector(v), 1);
    EXPECT_EQ(std::uint32_t{(*v)[0].m_Value}, lent) << "the writer's vector is left as it was";
    CVectorEvent::Release(&v, "test");
    CValueEvent::UnregisterText(lent);
    EXPECT_STREQ(p->lastEvent.Text(), "valve closed");
    EXPECT_STREQ(reader->events.back().event.Text(), "valve closed");

    // An analog parameter's word is a number, never taken for a text.
    CDescribeOfParameter* a = NewAnalog(1, 10);
    records.Add(a);
    CaptureProxy* analogWriter = Watch(Node(a));
    analogWriter->kind = kProxyLocal;
    CValueEvent number(At(2), std::bit_cast<std::uint32_t>(42.0f), 1);
    analogWriter->FireEvent(&number);
    EXPECT_EQ(a->lastEvent.GetFloat(), 42.0f);
}

// Without a source a command goes to the subscribers; the first nonzero answer wins.
TEST_F(Proxies, CommandsWithoutSourceAskTheSubscribers)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 10));
    CaptureProxy* quiet = Watch(Node(p));
    CaptureProxy* answering = Watch(Node(p));
    answering->commandAnswer = 100;
    DWORD word = 5;
    EXPECT_EQ(Object(p)->Command(&word, nullptr), 105);
    (void)quiet;
}

// Demand: a consumer of a far parameter raises the node's level and its network proxy is told;
// SetReaction (null) lowers it to 0. A station-0 parameter counts nothing.
TEST_F(Proxies, DemandFollowsTheConsumersModes)
{
    CDescribeOfParameter* far = records.Add(NewAnalog(2, 11));
    CTreeObjectNode* node = Node(far);
    CaptureProxy* network = CaptureProxy::Make();
    node->SetNetworkProxy(network);
    network->ReleaseObject(); // the node holds it now
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* proxy = NewProxy();
    proxy->SetMode(ParamModeValue);
    proxy->SetReaction(seen.window(), kBase, kWord);
    proxy->Attach(node);
    EXPECT_EQ(node->DemandLevel(), 2);
    proxy->SetMode(ParamModeState);
    EXPECT_EQ(node->DemandLevel(), 1);
    proxy->SetReaction(nullptr, 0, 0);
    EXPECT_EQ(node->DemandLevel(), 0);
    ASSERT_EQ(network->modes.size(), 3u);
    EXPECT_EQ(network->modes[0], std::make_pair(2, 0));
    EXPECT_EQ(network->modes[1], std::make_pair(1, 2));
    EXPECT_EQ(network->modes[2], std::make_pair(0, 1));
    proxy->Detach(1);
    proxy->ReleaseObject();

    CDescribeOfParameter* local = records.Add(NewAnalog(0, 12));
    CProxyParameter* other = NewProxy();
    other->SetMode(ParamModeValue);
    other->SetReaction(seen.window(), kBase, kWord);
    other->Attach(Node(local));
    EXPECT_EQ(Node(local)->DemandLevel(), 0);
    other->Detach(1);
    other->ReleaseObject();
}

// While the server closes, no subscriber hears anything.
TEST_F(Proxies, NothingIsToldWhileTheServerCloses)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 13));
    CaptureProxy* seen = Watch(Node(p));
    SetDataServerClosing(true);
    Fire(p, 0);
    SetDataServerClosing(false);
    EXPECT_TRUE(seen->events.empty());
    EXPECT_EQ(LONGLONG{p->lastEvent.m_Time.m_Ticks}, At(0)); // stored all the same
}

// Blink: the record's blink bit is set and every blink subscriber is told (under the tree lock).
TEST_F(Proxies, BlinkIsToldToBlinkSubscribers)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 14));
    Recorder seen(Recorder::Role::Parameter, kBase);
    CProxyParameter* proxy = NewProxy();
    proxy->SetMode(ParamModeBlink);
    proxy->SetReaction(seen.window(), kBase, kWord);
    proxy->Attach(Node(p));
    CProxyParameter* writer = NewProxy();
    writer->Attach(Node(p));
    writer->SetBlink(1);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ParamBlink);
    EXPECT_TRUE(p->lastEvent.m_State & 0x40);
    writer->Detach(1);
    writer->ReleaseObject();
    proxy->Detach(1);
    proxy->ReleaseObject();
}

namespace {

// The history assembler's client and the service point client as the proxies see them.
struct AssemblerDouble final : IProxyHistorySource {
    int GetHistory(void* request, void*, CProxyParameter* owner) override
    {
        lastRequest = request;
        lastOwner = owner;
        ++requests;
        return 1;
    }
    void AbortHistory(CProxyParameter* owner) override { aborted = owner; }
    void* lastRequest = nullptr;
    CProxyParameter* lastOwner = nullptr;
    CProxyParameter* aborted = nullptr;
    int requests = 0;
};

struct ServicePointDouble final : IProxyServicePointHistory {
    bool ClientExists() override { return exists; }
    int QueryHistory(void* request, CProxyParameter* owner) override
    {
        lastRequest = request;
        lastOwner = owner;
        ++histories;
        return answer;
    }
    int QueryLgst(void* request, void* out, CProxyParameter* owner) override
    {
        lastRequest = request;
        lastOut = out;
        lastOwner = owner;
        ++lgsts;
        return answer;
    }
    void ForgetOwner(CProxyParameter* owner) override { forgotten.push_back(owner); }
    bool exists = true;
    int answer = 1;
    int histories = 0;
    int lgsts = 0;
    void* lastRequest = nullptr;
    void* lastOut = nullptr;
    CProxyParameter* lastOwner = nullptr;
    std::vector<CProxyParameter*> forgotten;
};

void SetStyleHistory(unsigned style)
{
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.m_Default = 0u;
    reg.SelectVar("StyleHistory");
    reg.m_Value = style;
    reg.Save();
}

} // namespace

// A history request goes where the project keeps its history: to the long-term storage while it
// is in use (the project's default) and the service point client exists; else the user's history
// style chooses the history assembler (0) or the parameter's station (2), which needs the client.
TEST_F(Proxies, HistoryRequestsGoWhereTheStationKeepsItsHistory)
{
    ASSERT_NE(project::get_mode_lgst(1), 0u) << "the long-term storage is in use unless the project says otherwise";
    struct Case {
        bool installed;
        bool exists;
        unsigned style;
        int answer;
        const char* expected; // "lgst", "history", "assembler" or "none"
    };
    const Case cases[] = {
        {true, true, 0, 1, "lgst"},     {true, true, 1, 1, "lgst"},      {true, true, 0, 0, "lgst"},
        {true, false, 0, 1, "assembler"}, {true, false, 1, 1, "none"},   {false, false, 0, 1, "assembler"},
        {false, false, 1, 1, "none"},
    };
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 6));
    Recorder seen(Recorder::Role::Parameter, kBase);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << " exists " << c.exists << " style "
                                        << c.style << " answer " << c.answer);
        AssemblerDouble assembler;
        ServicePointDouble client;
        client.exists = c.exists;
        client.answer = c.answer;
        SetProxyHistorySource(&assembler);
        SetProxyServicePointHistory(c.installed ? &client : nullptr);
        SetStyleHistory(c.style);
        EXPECT_EQ(ReadHistoryStyle(), c.style ? 2 : 0);

        CProxyParameter* proxy = NewProxy();
        int request[4] = {};
        LONGLONG step = 60;
        EXPECT_EQ(proxy->GetHistory(request, &step), 0) << "no node, no window: refused";
        proxy->SetReaction(seen.window(), kBase, kWord);
        proxy->Attach(Node(p));
        const std::string expected = c.expected;
        const int taken = proxy->GetHistory(request, &step);
        EXPECT_EQ(taken, expected == "none" ? 0 : expected == "assembler" ? 1 : c.answer);
        EXPECT_EQ(client.lgsts, expected == "lgst" ? 1 : 0);
        EXPECT_EQ(client.histories, 0);
        EXPECT_EQ(assembler.requests, expected == "assembler" ? 1 : 0);
        if (expected == "lgst") {
            EXPECT_EQ(client.lastRequest, request);
            EXPECT_EQ(client.lastOut, &step);
            EXPECT_EQ(client.lastOwner, proxy);
        }
        if (expected == "assembler")
            EXPECT_EQ(assembler.lastOwner, proxy);
        // Only the assembler's requests are counted and aborted when the consumer goes; the
        // service point client forgets the owner in every case.
        EXPECT_EQ(proxy->GetHistoryCount(), expected == "assembler" ? 1 : 0);
        proxy->Detach(1);
        EXPECT_EQ(assembler.aborted, expected == "assembler" ? proxy : nullptr);
        if (c.installed) {
            ASSERT_EQ(client.forgotten.size(), 1u);
            EXPECT_EQ(client.forgotten[0], proxy);
        }
        proxy->ReleaseObject();
        SetProxyServicePointHistory(nullptr);
        SetProxyHistorySource(nullptr);
    }
    SetStyleHistory(0);
    EXPECT_EQ(ReadHistoryStyle(), 0);
}
