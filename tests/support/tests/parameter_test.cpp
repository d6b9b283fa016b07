// The parameter component of the in-memory data server: values, vectors, record changes, history
// and queries reach the subscriber's window on its own thread, and every payload is freed by the
// receiver.
#include "tests/support/tests/inmemorytestutil.h"

using namespace inmemorytest;
using inmemory::ObjectKind;
using inmemory::Recorder;
using inmemory::store;

namespace {

// The recorder and SetReaction get the same base number, and the tests compare a note's offset,
// such as ParamValue, instead of a full message number.
constexpr UINT kBase = 1124;
// Handed over with the window in SetReaction and expected back unchanged in note.word.
constexpr UINT_PTR kWord = 0x55;
const DWORD kP5 = CGID_Par(1, 5).AsValue();

// A parameter component on the calling thread, bound to parameter 1.5 and open.
IUlvoParameter* subscribe(DWORD mode, Recorder* recorder, DWORD id = kP5)
{
    // The caller owns the returned component and must Release it before the test ends, because
    // TearDown expects no live components.
    IUlvoParameter* p = inmemory::createParameter();
    p->Create();
    p->SetParameter(id);
    // Without a recorder the mode argument is ignored, so subscribe(0, nullptr) gives a component
    // that can fire but has no window to notify.
    if (recorder) {
        p->SetMode(mode);
        p->SetReaction(recorder->window(), recorder->base(), kWord);
    }
    // Open comes after the mode and reaction are set, because the current value handed out at open
    // is reported according to them.
    p->Open();
    return p;
}

// The index shows up in the value: event(3) carries 103, so a test can tell from m_Value which
// event arrived.
CValueEvent event(int i, std::uint8_t state = 1) { return CValueEvent(1000 + i, 100 + i, state); }

class InMemoryParameter : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        store().add(parameters(), *parameter(1, 5, "P5"));
        // The counters are static and may not start at zero, so each test compares against the
        // level found here, after the record has been added.
        blocks_ = CValueEvent::sm_CountBlock.load();
        queues_ = deque_univerevent::sm_CountBlock.load();
    }
    void TearDown() override
    {
        // The recorders are locals of the test bodies, so they are already destroyed when these
        // counts are read.
        EXPECT_EQ(store().liveComponents(), 0);
        // Every payload handed to a receiver came back.
        EXPECT_EQ(CValueEvent::sm_CountBlock.load(), blocks_);
        EXPECT_EQ(deque_univerevent::sm_CountBlock.load(), queues_);
    }
    LONG blocks_ = 0;
    LONG queues_ = 0;
};

} // namespace

// Values fired from one thread arrive, in order, on the thread of the subscriber's window, posted
// one by one or in queued batches; the receiver frees every block.
TEST_F(InMemoryParameter, ValuesFiredFromAnotherThreadArriveOnTheSubscribersThread)
{
    constexpr int kCount = 200;
    // Both rounds use one store, so the second opens on a parameter that already holds 299. That
    // value is not reported, since the mode lacks ParamModeReflectFired, and the notes start at
    // 100 again.
    for (const DWORD mode : {DWORD(ParamModeValue), DWORD(ParamModeValue | ParamModeQueued)}) {
        SCOPED_TRACE(mode);
        Signal subscribed;
        Consumer subscriber([&] {
            // The recorder is built inside the consumer's function so that its window belongs to
            // that thread; note.thread is checked against it below.
            Recorder seen(Recorder::Role::Parameter, kBase);
            IUlvoParameter* p = subscribe(mode, &seen);
            subscribed.set();
            EXPECT_TRUE(seen.waitFor(kCount));
            ASSERT_EQ(seen.notes().size(), std::size_t(kCount));
            for (int i = 0; i < kCount; ++i) {
                const auto& note = seen.notes()[i];
                EXPECT_EQ(note.offset, ParamValue);
                EXPECT_EQ(note.word, kWord);
                EXPECT_EQ(note.thread, GetCurrentThreadId());
                EXPECT_EQ(note.queued, (mode & ParamModeQueued) != 0);
                ASSERT_EQ(note.events.size(), 1u);
                // The value proves the order: note 0 must hold 100 and note 199 must hold 299.
                // Queued mode changes the queued flag, but here too each note holds one event.
                EXPECT_EQ(std::uint32_t{note.events[0].m_Value}, std::uint32_t(100 + i));
            }
            // The window is detached before the component is closed, while the recorder still
            // exists.
            p->SetReaction(nullptr, 0, 0);
            p->Close();
            p->Destroy();
            p->Release();
        });
        // The writer starts only once the subscriber is open; otherwise the first values could be
        // fired with nobody listening and the count of 200 would not be reached.
        ASSERT_TRUE(subscribed.wait());
        Consumer writer([&] {
            IUlvoParameter* p = subscribe(0, nullptr);
            for (int i = 0; i < kCount; ++i) {
                const CValueEvent e = event(i);
                p->Fire(&e);
            }
            p->Release();
        });
        writer.join();
        subscriber.join();
    }
    CValueEvent last;
    // The store keeps the last fired value after both threads have released their components.
    ASSERT_TRUE(store().lastEvent(ObjectKind::Parameter, kP5, &last));
    EXPECT_EQ(std::uint32_t{last.m_Value}, 100u + 199u);
}

// A component's own events come back to its window only when it asks for them, and so does the
// current value it is given when it opens.
TEST_F(InMemoryParameter, OwnEventsOnlyWithReflection)
{
    struct Case {
        DWORD mode;
        std::vector<UINT> expected;
    };
    // The two notes of the second case are the value given at open and the fired one. The cases
    // share a store, so the first has already fired event(1) when the second opens.
    const Case cases[] = {
        {ParamModeValue, {}},
        {ParamModeValue | ParamModeReflectFired, {ParamValue, ParamValue}},
    };
    for (const Case& c : cases) {
        Recorder seen(Recorder::Role::Parameter, kBase);
        IUlvoParameter* p = subscribe(c.mode, &seen);
        const CValueEvent e = event(1);
        p->Fire(&e);
        if (c.expected.empty()) {
            // There is no note to wait for when none is expected, so messages are pumped for a
            // while to give an unwanted one the chance to show up.
            seen.pumpFor(50);
        } else {
            ASSERT_TRUE(seen.waitFor(c.expected.size()));
            // The value at open carries the state-change mark.
            EXPECT_TRUE(seen.notes()[0].events[0].m_State & EventStateChanged);
            EXPECT_EQ(std::uint32_t{seen.notes()[1].events[0].m_Value}, 101u);
        }
        EXPECT_EQ(offsets(seen), c.expected);
        p->Release();
    }
}

// What the mode selects of single events and vectors.
TEST_F(InMemoryParameter, ModeSelectsEventsStatesAndVectors)
{
    struct Case {
        DWORD mode;
        // Value mode alone splits the vector, giving 1 + 1 + 3 = 5 notes. With ParamModeVector
        // added the vector stays whole, giving 1 + 1 + 1 = 3. State mode picks just the event
        // marked EventStateChanged.
        std::vector<UINT> expected;
    };
    // Fired: a plain event, an event with the state-change mark, a vector of three events.
    const Case cases[] = {
        {ParamModeValue, {ParamValue, ParamValue, ParamValue, ParamValue, ParamValue}},
        {ParamModeState, {ParamState}},
        {ParamModeVector, {ParamVector}},
        {ParamModeValue | ParamModeVector, {ParamValue, ParamValue, ParamVector}},
        {ParamModeProperty, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Recorder seen(Recorder::Role::Parameter, kBase);
        IUlvoParameter* p = subscribe(c.mode, &seen);
        // Fired through the store and not through p, so these are not the component's own events
        // and need no reflection.
        store().fire(ObjectKind::Parameter, kP5, event(1));
        store().fire(ObjectKind::Parameter, kP5, event(2, 1 | EventStateChanged));
        CVectorEvent* v = CVectorEvent::Create(3, "test");
        for (int i = 3; i < 6; ++i)
            v->Put(event(i));
        store().fire(ObjectKind::Parameter, kP5, *v);
        // The test gives up its vector before reading the notes, so the three events counted below
        // must not depend on it.
        CVectorEvent::Release(&v, "test");
        if (c.expected.empty())
            seen.pumpFor(50);
        else
            ASSERT_TRUE(seen.waitFor(c.expected.size()));
        EXPECT_EQ(offsets(seen), c.expected);
        if (!seen.notes().empty() && seen.notes().back().offset == ParamVector) {
            EXPECT_EQ(seen.notes().back().events.size(), 3u);
        }
        p->Release();
    }
}

// Record changes, the connection when the record appears and the disconnection when it goes.
TEST_F(InMemoryParameter, RecordChangesConnectAndDisconnect)
{
    // The fixture adds only 1.5, so the component opens on a record that does not exist yet.
    const DWORD p6 = CGID_Par(1, 6).AsValue();
    Recorder seen(Recorder::Role::Parameter, kBase);
    IUlvoParameter* p = subscribe(ParamModeProperty | ParamModeConnect | ParamModeDisconnect, &seen, p6);
    // A non-null start value shows that GetDescribe really writes null when there is no record.
    CDescribe* r = reinterpret_cast<CDescribe*>(1);
    p->GetDescribe(&r);
    EXPECT_EQ(r, nullptr);
    int type = 0;
    p->GetItemType(&type);
    EXPECT_EQ(type, 100);

    const DWORD id = store().add(parameters(), *parameter(1, 6, "P6"));
    store().change(parameters(), id, [](CDescribe& d) { static_cast<CDescribeOfParameter&>(d).SetName("P6b"); });
    // Refresh accounts for the second ParamProperty: add gives connect, change gives property,
    // Refresh gives property again, and remove gives disconnect.
    EXPECT_EQ(p->Refresh(), 0);
    store().remove(parameters(), id);
    ASSERT_TRUE(seen.waitFor(4));
    EXPECT_EQ(offsets(seen), (std::vector<UINT>{ParamConnect, ParamProperty, ParamProperty, ParamDisconnect}));
    // The describe is read through the note after the record has left the store, so it has to
    // outlive the store's entry.
    EXPECT_EQ(nameOf(reinterpret_cast<CDescribe*>(seen.notes()[1].lParam)), "P6b");
    p->Release();
}

// History queries wait for the test's answer, which arrives as vectors and one end.
TEST_F(InMemoryParameter, HistoryIsAnsweredByTheTest)
{
    // Neither mode has a bit for history, yet the answers arrive in both: they go to the component
    // that asked.
    for (const DWORD mode : {DWORD(0), DWORD(ParamModeQueued)}) {
        Recorder seen(Recorder::Role::Parameter, kBase);
        IUlvoParameter* p = subscribe(mode, &seen);
        const CTimeUlvoRange range(CTimeUlvo(100), CTimeUlvo(200));
        int accepted = 0;
        // The 42 returns as idRequest and again as lParam of the end note, which lets a receiver
        // match answers to requests; the 9 is passed through as value.
        EXPECT_EQ(p->QueryHistorySegment(&range, 42, 9, &accepted), 0);
        EXPECT_EQ(accepted, 1);
        int pending = 0;
        p->GetPendingHistory(&pending);
        EXPECT_EQ(pending, 1);

        const auto requests = store().pendingHistory();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].parameter, kP5);
        EXPECT_EQ(requests[0].idRequest, 42u);
        EXPECT_EQ(requests[0].type, 0);
        EXPECT_EQ(requests[0].value, 9);
        const CValueEvent events[] = {event(1), event(2)};
        EXPECT_TRUE(store().answerHistory(requests[0].serial, events, 2));
        EXPECT_TRUE(store().endHistory(requests[0].serial));
        // The first end closed the request, so its serial is no longer accepted.
        EXPECT_FALSE(store().endHistory(requests[0].serial));

        // Two events answered in one call make one ParamHistory note, so with the end there are
        // two notes, not three.
        ASSERT_TRUE(seen.waitFor(2));
        EXPECT_EQ(offsets(seen), (std::vector<UINT>{ParamHistory, ParamHistoryEnd}));
        EXPECT_EQ(seen.notes()[0].events.size(), 2u);
        EXPECT_EQ(seen.notes()[1].lParam, 42);
        p->GetPendingHistory(&pending);
        EXPECT_EQ(pending, 0);
        p->Release();
    }

    // Only parameter bindings with a range ask; a handler may answer at once.
    Recorder seen(Recorder::Role::Parameter, kBase);
    // Built by hand because subscribe binds with SetParameter, while this case needs the same id
    // bound as an input.
    IUlvoParameter* input = inmemory::createParameter();
    input->Create();
    input->SetInput(kP5);
    input->SetReaction(seen.window(), kBase, kWord);
    input->Open();
    const CTimeUlvoRange range(CTimeUlvo(100), CTimeUlvo(200));
    // Starts at 1 so that the expected 0 shows the refusal was written.
    int accepted = 1;
    input->QueryHistory(&range, 1, 0, &accepted);
    EXPECT_EQ(accepted, 0);
    input->Release();

    // The handler ends the request during the query itself and supplies no events, so only the end
    // note follows.
    store().setHistoryHandler([](const inmemory::HistoryRequest& r) { store().endHistory(r.serial); });
    IUlvoParameter* p = subscribe(0, &seen);
    p->QueryHistory(nullptr, 1, 0, &accepted);
    EXPECT_EQ(accepted, 0);
    p->QueryHistoryOutflow(&range, 7, 0, &accepted);
    EXPECT_EQ(accepted, 1);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ParamHistoryEnd);
    // The id is 7, not 1: the query without a range was refused and left no end note behind.
    EXPECT_EQ(seen.notes()[0].lParam, 7);
    p->Release();
}

// Last-event queries, blinking and the stream lock.
TEST_F(InMemoryParameter, QueriesBlinkAndLock)
{
    Recorder seen(Recorder::Role::Parameter, kBase);
    IUlvoParameter* p = subscribe(ParamModeBlink, &seen);
    // The mode has only the blink bit, so this event sets the last value without giving a note of
    // its own.
    store().fire(ObjectKind::Parameter, kP5, event(3));
    int out = 0;
    EXPECT_EQ(p->QueryLastEvent(&out, 99), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(p->FireBlink(1), 0);
    EXPECT_EQ(p->LockStream(5), 0);
    ASSERT_TRUE(seen.waitFor(1)); // the blink of this very component is not reflected
    // Pumping on after the first note gives a reflected blink time to arrive, which would break
    // the exact comparison below.
    seen.pumpFor(20);
    ASSERT_EQ(offsets(seen), (std::vector<UINT>{ParamLastEvent}));
    EXPECT_EQ(seen.notes()[0].tag, 99u);
    EXPECT_EQ(std::uint32_t{seen.notes()[0].events[0].m_Value}, 103u);

    IUlvoParameter* other = subscribe(0, nullptr);
    other->FireBlink(0);
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.notes()[1].offset, ParamBlink);
    // FireBlink(0) from another component is reported with the EventBlink bit clear, and the last
    // value stays 103.
    EXPECT_FALSE(seen.notes()[1].events[0].m_State & EventBlink);
    CValueEvent last;
    p->GetLastEvent(&last);
    EXPECT_EQ(std::uint32_t{last.m_Value}, 103u);
    other->Release();
    p->Release();

    // This component was never created or opened, so LockStream answers 1, where the open one
    // answered 0.
    IUlvoParameter* closed = inmemory::createParameter();
    EXPECT_EQ(closed->LockStream(1), 1);
    closed->Release();
}

// String parameters marked for the synchronisation service do not take fired values themselves.
TEST_F(InMemoryParameter, StringParametersAreRouted)
{
    const DWORD s7 = CGID_Par(1, 7).AsValue();
    const DWORD s8 = CGID_Par(1, 8).AsValue();
    auto marked = parameter(1, 7, "S7", CDescribeOfParameter::TypeString);
    // Only 1.7 gets the mark; 1.8 is a string parameter without it, for comparison.
    marked->SetStatusBit(0x20000000, true);
    store().add(parameters(), *marked);
    store().add(parameters(), *parameter(1, 8, "S8", CDescribeOfParameter::TypeString));
    store().setSyncRelayMode(1);

    Recorder seen(Recorder::Role::Parameter, kBase);
    IUlvoParameter* w7 = subscribe(ParamModeValue, &seen, s7);
    IUlvoParameter* w8 = subscribe(ParamModeValue, &seen, s8);
    const CValueEvent e = event(1);
    w7->Fire(&e);
    w8->Fire(&e);
    // Neither component asks for reflection, so the windows stay silent for both; routedEvents
    // shows the difference, holding 1.7 alone.
    seen.pumpFor(50);
    EXPECT_TRUE(seen.notes().empty());
    const auto routed = store().routedEvents();
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].id, s7);

    // The mode is changed on the open component without reopening it. FireDirect then reaches the
    // window, where Fire had been routed.
    w7->SetMode(ParamModeValue | ParamModeReflectFired);
    w7->FireDirect(&e);
    ASSERT_TRUE(seen.waitFor(1));
    w7->Release();
    w8->Release();
}

// Bindings and their names.
TEST_F(InMemoryParameter, BindingsAndNames)
{
    IUlvoParameter* p = inmemory::createParameter();
    int type = 0;
    p->GetItemType(&type);
    EXPECT_EQ(type, 100);
    // One component is rebound from nothing to a station and then to a parameter. Each binding is
    // followed by Open before the name is read, and the latest one decides the name.
    p->Create();
    p->Open();
    EXPECT_EQ(p->GetName(), CString(cp1251(u8"[пар]").data()));
    p->SetStation(3);
    p->Open();
    EXPECT_EQ(p->GetName(), CString("3 [station]"));
    p->SetParameter(kP5);
    p->Open();
    EXPECT_EQ(p->GetName(), CString("1.5 [par]"));
    p->GetItemType(&type);
    EXPECT_EQ(type, IDI_EDescribeOfParameter);
    // Nothing is put into the vector; firing it must still return 0.
    CVectorEvent* empty = CVectorEvent::Create(1, "test");
    EXPECT_EQ(p->FireEvent(empty), 0);
    CVectorEvent::Release(&empty, "test");
    p->Release();
}
