// Condition and number components between a receiver host and the model: live events and
// vectors, history answers and the progress messages to the frame, the collected events of a
// range, and the popup's history queries.
#include "mapfixture.h"

#include "platform/win/heap.h"
#include "runtime/devruntime.h"
#include "runtime/events/valueevent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace cmap;
using namespace maptest;

namespace {

// The value-event heap comes with the device runtime, installed once for the process as a host
// does.
void installRuntime()
{
    // A function-local static is initialised once, on the first call, so later calls cost nothing.
    // The runtime is asked first whether it is installed already, as other code in the same
    // process may have done it.
    static const int installed = runtime::devRuntimeInstalled() ? 1 : DevRuntimeInstall();
    (void)installed;
}

CValueEvent* heapEvent(const TimeUlvo& t, std::uint32_t value, BYTE state)
{
    // The runtime has to be there before the next line, because the event heap comes with it.
    installRuntime();
    void* block = HeapAlloc(CValueEvent::sm_Heap, 0, sizeof(CValueEvent));
    // The block is taken from the heap directly, so the count is raised by hand. Without this,
    // freeing the event would bring the count below the fixture's starting value and the check in
    // TearDown would fail. The receiver of the event becomes its owner.
    CValueEvent::sm_CountBlock.fetch_add(1);
    return new (block) CValueEvent(CTimeUlvo(t.value()), value, state, 0);
}

// Gives each test a fresh map on a fixed day in Berlin time, a host that collects messages and a
// recorder attached to the map. The order of the members matters: scope holds the address of host
// and so must be declared after it, which also makes it go first at the end.
class Components : public ::testing::Test {
protected:
    void SetUp() override
    {
        installRuntime();
        model = ConditionModelPtr(new CConditionModel);
        model->SetDay(localTime(2024, 6, 15));
        // The qualified name picks the Attach that takes an observer; the map also has a Detach
        // without arguments, used in TearDown.
        model->ISubjectImpl::Attach(&recorder);
        // Taken last in the set-up, so that the final check measures the test alone.
        blocks = CValueEvent::sm_CountBlock.load();
    }
    void TearDown() override
    {
        // The recorder leaves first and hears nothing of the tear-down. The undo stacks are
        // cleared because a removed component is kept for undo and would hold its events. The map
        // must be released before the count is compared.
        model->ISubjectImpl::Detach(&recorder);
        model->clearStacks();
        model->Detach();
        model = ConditionModelPtr();
        EXPECT_EQ(CValueEvent::sm_CountBlock.load(), blocks) << "every event block goes back to the heap";
    }
    // A component created on the map through its command.
    template <class T>
    T* add(const GID_Par& gid)
    {
        auto* comp = new T(gid);
        // The map takes part in owning the component from here on. The raw pointer handed back
        // stays good while the map or its undo stack keeps the component, so tests must not delete
        // it.
        EXPECT_EQ(model->execute(new CCmdCreateComp(model.get(), comp)), 1);
        return comp;
    }

    Zone zone{"Europe/Berlin"};
    FakeHost host;
    HostScope scope{&host};
    ConditionModelPtr model;
    Recorder recorder;
    LONG blocks = 0;
};

} // namespace

TEST_F(Components, LiveEventsReachTheCellsAndEveryEventGoesBackToTheHeap)
{
    CConditionComp* comp = add<CConditionComp>(GID_Par(1, 50));
    ASSERT_TRUE(comp->IsConnected());
    ASSERT_NE(comp->GetHistoryEngine(), nullptr);
    const TimeUlvo t = localTime(2024, 6, 15, 9, 15, 30);
    // 9:15:30 falls into cell 9 * 60 + 15 = 555. State code 3 sets bit 3 - 1, hence 0x04; code 5
    // in the vector below gives 0x10 in cell 556 in the same way.
    comp->OnChgValue(heapEvent(t, GID_Par(1, 7).toUINT(), 3));
    comp->OnChgValue(heapEvent(t, GID_Par(1, 7).toUINT(), 0)); // code 0: freed, nothing changes
    comp->OnChgState(heapEvent(t, 0, 4));                      // states and blinking only freed
    comp->OnResetBlink(heapEvent(t, 0, 4));
    // Had the state or blink events with code 4 been counted, bit 0x08 would be set as well.
    EXPECT_EQ(model->CellState(555), 0x04);
    comp->OnChgVector(rawVector({{localTime(2024, 6, 15, 9, 16), GID_Par(1, 8).toUINT(), 5}}));
    EXPECT_EQ(model->CellState(556), 0x10);
    NumberComp* number = add<NumberComp>(GID_Par(11, 505));
    number->OnChgValue(heapEvent(t, 42, 1));
    EXPECT_EQ(model->CellNumber(555), 42u);
    // The number component's event has state 1, yet 0x01 does not appear: numbers go to a value of
    // their own and leave the condition bits of the same minute alone.
    EXPECT_EQ(model->CellState(555), 0x04);
}

TEST_F(Components, HistoryAnswersAreReportedToTheFrameAndFillTheCells)
{
    CConditionComp* comp = add<CConditionComp>(GID_Par(1, 50));
    // Creating the component may already have sent messages, so the list is emptied to count only
    // those of the calls below.
    host.messages.clear();
    comp->OnReplyHistory(rawVector({{localTime(2024, 6, 15, 0, 0), GID_Par(1, 7).toUINT(), 1},
                                    {localTime(2024, 6, 15, 23, 59, 59), GID_Par(1, 8).toUINT(), 2}}));
    comp->OnReplyHistory(rawVector({}));
    comp->OnEndHistory(1);
    // The calls come in an order no real load would have, with the start last; the test checks
    // that each call sends its own message, in the order of the calls.
    comp->requestStarted(model->Day());
    ASSERT_EQ(host.messages.size(), 4u);
    EXPECT_EQ(host.messages[0].message, UM_HISTORY_DATA);
    // The size reported is a header of 12 bytes and 14 for each event, here 12 + 28 = 40.
    EXPECT_EQ(host.messages[0].wparam, 12u + 2 * 14u);
    EXPECT_EQ(host.messages[1].message, UM_HISTORY_DATA);
    EXPECT_EQ(host.messages[1].wparam, 12u); // no events: the header's bytes only
    EXPECT_EQ(host.messages[2].message, UM_HISTORY_END);
    EXPECT_EQ(host.messages[3].message, UM_HISTORY_BEGIN);
    for (const auto& m : host.messages)
        EXPECT_EQ(m.lparam, reinterpret_cast<LPARAM>(comp->Source().getInterface()));
    // The first and the last minute of the day are filled, cells 0 and 23 * 60 + 59 = 1439, so an
    // index off by one at either end would show.
    EXPECT_EQ(model->CellState(0), 0x01);
    EXPECT_EQ(model->CellState(1439), 0x02);
    // Removing it ends its load at the frame.
    host.messages.clear();
    ASSERT_EQ(model->execute(new CCmdDestroyComp(model.get(), comp)), 1);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0].message, UM_HISTORY_ABORT);
    EXPECT_EQ(model->CellState(0), 0); // the refresh cleared the cells
}

TEST_F(Components, CollectedEventsAreThoseWithAStateInsideTheRangeNumbersGiveNone)
{
    CConditionComp* a = add<CConditionComp>(GID_Par(1, 50));
    CConditionComp* b = add<CConditionComp>(GID_Par(1, 51));
    NumberComp* n = add<NumberComp>(GID_Par(11, 505));
    const TimeUlvo t = localTime(2024, 6, 15, 12);
    a->OnReplyHistory(rawVector({{t, GID_Par(3, 1).toUINT(), 2},
                                 {TimeUlvo(t.value() + kSecond), GID_Par(3, 2).toUINT(), 0},
                                 {TimeUlvo(t.value() + 2 * kSecond), GID_Par(3, 3).toUINT(), 0x45}}));
    b->OnReplyHistory(rawVector({{TimeUlvo(t.value() + 30 * kSecond), GID_Par(3, 4).toUINT(), 1},
                                 {TimeUlvo(t.value() + 90 * kSecond), GID_Par(3, 5).toUINT(), 1}}));
    n->OnReplyHistory(rawVector({{t, 77, 1}}));
    {
        CCondEventVector events;
        // Both ends of the range belong to it, so one minute ends a tick before the next. Of the
        // six events given, three remain: the one with state 0, the one 90 seconds after noon and
        // the number's are left out.
        EXPECT_TRUE(model->CollectEvents(TimeUlvoRange(t, TimeUlvo(t.value() + kMinute - 1)), events));
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].Gid(), GID_Par(3, 1));
        EXPECT_EQ(events[0].m_State, 2);
        EXPECT_EQ(events[1].Gid(), GID_Par(3, 3));
        // The stored state is 0x45, but the code taken from it is 5; the higher bits are not part
        // of the code.
        EXPECT_EQ(events[1].StateCode(), 5);
        // The second field of the raw event is the identifier that Gid() returns, so the event's
        // own value stays zero.
        EXPECT_EQ(events[1].m_Value, 0u);
        EXPECT_EQ(events[2].Gid(), GID_Par(3, 4));
        // The collected events are blocks of the event heap, one for each result, while the
        // histories themselves add nothing to this count. The vector gives the blocks back when
        // the inner block ends.
        EXPECT_EQ(CValueEvent::sm_CountBlock.load(), blocks + 3);
    }
    EXPECT_EQ(CValueEvent::sm_CountBlock.load(), blocks);
    CCondEventVector none;
    // The range is a single instant, one second after noon, where the only event has state 0. The
    // answer is false and the vector stays empty.
    EXPECT_FALSE(model->CollectEvents(TimeUlvoRange(TimeUlvo(t.value() + kSecond), TimeUlvo(t.value() + kSecond)), none));
    EXPECT_TRUE(none.empty());
}

namespace {
// Reduces the answer to pairs of time and identifier that can be compared by value after the event
// vector has gone. The total is the number of events in the range before the limit is applied, so
// it can be larger than the list returned.
std::vector<std::pair<qint64, std::uint32_t>> earliest(const CConditionModel& model, const TimeUlvoRange& range,
                                                      std::size_t limit, std::size_t* total)
{
    CCondEventVector events;
    *total = model.CollectEarliest(range, limit, events);
    std::vector<std::pair<qint64, std::uint32_t>> out;
    // The event is packed: its fields are copied out, never bound by reference.
    for (const CConditionEvent* e : events) {
        const qint64 ticks = e->m_Time.m_Ticks;
        const std::uint32_t gid = e->m_Gid;
        out.emplace_back(ticks, gid);
    }
    return out;
}

// The same by the direct way: every history asked for the range, then sorted keeping equal
// times in component order.
std::vector<std::pair<qint64, std::uint32_t>> direct(const CConditionModel& model, const TimeUlvoRange& range,
                                                    std::size_t limit, std::size_t* total)
{
    CCondEventVector events;
    model.CollectEvents(range, events);
    // The sort moves pointers and not the events, so the vector that owns them must live until the
    // pairs have been copied. CollectEvents gives the events component by component, and the
    // stable sort keeps that order among equal times.
    std::vector<const CConditionEvent*> sorted(events.begin(), events.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const CConditionEvent* a, const CConditionEvent* b) {
        return a->m_Time.m_Ticks < b->m_Time.m_Ticks;
    });
    *total = sorted.size();
    std::vector<std::pair<qint64, std::uint32_t>> out;
    // The event is packed: its fields are copied out, never bound by reference.
    for (std::size_t i = 0; i < sorted.size() && i < limit; ++i) {
        const qint64 ticks = sorted[i]->m_Time.m_Ticks;
        const std::uint32_t gid = sorted[i]->m_Gid;
        out.emplace_back(ticks, gid);
    }
    return out;
}
} // namespace

TEST_F(Components, TheEarliestEventsOfAnyMinuteAreThoseOfTheHistoriesInTimeOrderAndFollowEveryChange)
{
    CConditionComp* a = add<CConditionComp>(GID_Par(1, 50));
    CConditionComp* b = add<CConditionComp>(GID_Par(1, 51));
    const TimeUlvo noon = localTime(2024, 6, 15, 12);
    // Twenty events in one minute from both, equal times among them, and some elsewhere.
    // (A history is in time order: the day's first minute leads the second one.)
    std::vector<Ev> first, second{{localTime(2024, 6, 15, 0, 0), GID_Par(4, 99).toUINT(), 2}};
    // Dividing i by 2 and by 3 makes pairs of equal times in one history and triples in the other,
    // with further ties between the two. All states are at least 1, so no event is dropped and the
    // minute holds 40.
    for (int i = 0; i < 20; ++i) {
        first.push_back({TimeUlvo(noon.value() + (i / 2) * kSecond), GID_Par(3, std::uint16_t(i)).toUINT(), BYTE(1 + i % 8)});
        second.push_back({TimeUlvo(noon.value() + (i / 3) * kSecond), GID_Par(4, std::uint16_t(i)).toUINT(), BYTE(1 + i % 7)});
    }
    first.push_back({TimeUlvo(noon.value() + 3 * kMinute), GID_Par(3, 99).toUINT(), 3});
    a->OnReplyHistory(rawVector(first));
    b->OnReplyHistory(rawVector(second));
    // The minutes cover the crowded one, an empty one, two with a single event and the empty last
    // minute of the day.
    const TimeUlvo cases[] = {noon, TimeUlvo(noon.value() + kMinute), TimeUlvo(noon.value() + 3 * kMinute),
                              localTime(2024, 6, 15, 0, 0), localTime(2024, 6, 15, 23, 59)};
    for (const TimeUlvo& t : cases) {
        const TimeUlvoRange minute(t, TimeUlvo(t.value() + kMinute - 1));
        // The limits lie below and above the 40 events; with 0 the list is empty but the total
        // must still be right.
        for (std::size_t limit : {std::size_t(15), std::size_t(100), std::size_t(0)}) {
            std::size_t kept = 0, asked = 0;
            EXPECT_EQ(earliest(*model, minute, limit, &kept), direct(*model, minute, limit, &asked)) << t.value() << " " << limit;
            EXPECT_EQ(kept, asked);
        }
    }
    std::size_t total = 0;
    // Two empty answers would also agree in the loop above, so the crowded minute is checked
    // against fixed numbers.
    EXPECT_EQ(earliest(*model, TimeUlvoRange(noon, TimeUlvo(noon.value() + kMinute - 1)), 15, &total).size(), 15u);
    EXPECT_EQ(total, 40u);

    // A live event of the same minute: the next question sees it.
    a->OnChgValue(heapEvent(TimeUlvo(noon.value() + (kSecond / 2)), GID_Par(5, 1).toUINT(), 6));
    const TimeUlvoRange minute(noon, TimeUlvo(noon.value() + kMinute - 1));
    std::size_t kept = 0, asked = 0;
    const auto withLive = earliest(*model, minute, 15, &kept);
    EXPECT_EQ(withLive, direct(*model, minute, 15, &asked));
    EXPECT_EQ(kept, 41u);
    EXPECT_NE(std::find(withLive.begin(), withLive.end(), std::make_pair(noon.value() + (kSecond / 2), GID_Par(5, 1).toUINT())),
              withLive.end());
    // A component removed (and put back by undo): its events go (the map asks the others' again).
    ASSERT_EQ(model->execute(new CCmdDestroyComp(model.get(), b)), 1);
    const auto without = earliest(*model, minute, 100, &kept);
    EXPECT_EQ(without, direct(*model, minute, 100, &asked));
    // The low word of an identifier is its first number, and 4 was given to the events of the
    // removed component alone.
    EXPECT_TRUE(std::none_of(without.begin(), without.end(), [](const auto& e) { return (e.second & 0xFFFFu) == 4u; }));
    model->undo();
    EXPECT_EQ(earliest(*model, minute, 100, &kept), direct(*model, minute, 100, &asked));
    EXPECT_EQ(asked, kept);
    // Outside the day the histories are asked directly.
    const TimeUlvoRange before(TimeUlvo(localTime(2024, 6, 15).value() - kMinute), TimeUlvo(localTime(2024, 6, 15).value() - 1));
    EXPECT_EQ(earliest(*model, before, 15, &kept), direct(*model, before, 15, &asked));
}

namespace {
// Keeps the popup's lines in a map from identifier to text, which a test fills before it starts a
// query.
class Popup : public IPopupLines {
public:
    CString LineText(UINT id) const override
    {
        auto it = lines.find(id);
        return it == lines.end() ? CString() : it->second;
    }
    // A line that was not put in beforehand is refused, so a query for an unknown identifier
    // cannot create one. For the same reason the assignment below finds an existing entry and
    // never adds one.
    bool SetLineText(UINT id, const CString& text) override
    {
        if (!lines.count(id))
            return false;
        lines[id] = text;
        return true;
    }
    std::map<UINT, CString> lines;
};
} // namespace

TEST_F(Components, AQueryRewritesItsPopupLineWithTheValueAtTheInstantOrTheMissingText)
{
    Popup popup;
    popup.lines[201] = CString("waiting");
    popup.lines[202] = CString("waiting");
    popup.lines[203] = CString("waiting");
    // The map is given the address of a local object, so it has to be taken away again at the end
    // of the test, before the popup is destroyed and TearDown runs.
    model->SetPopupMenu(&popup);
    const TimeUlvo instant = localTime(2024, 6, 15, 8, 30, 0, 250);
    const CString head = QueryHistoryComp::InstantText(instant) + "   ";

    SmartPtr<QueryHistoryComp> exact(new QueryHistoryComp);
    ASSERT_TRUE(exact->Start(model.get(), GID_Par(3, 9), instant, 201));
    host.messages.clear();
    // One event lies a second before the instant and one exactly on it; the exact one settles the
    // query.
    exact->OnReplyHistory(rawVector({{TimeUlvo(instant.value() - kSecond), 1, 1}, {instant, 1, 1}}));
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0].message, UM_HISTORY_DATA);
    // The value's text follows (its record is the server's: see the real-server tests).
    EXPECT_EQ(popup.lines[201].Find(head.GetString()), 0) << popup.lines[201].GetString();
    EXPECT_LT(popup.lines[201].Find("\xC7\xED\xE0\xF7"), 0) << popup.lines[201].GetString();

    SmartPtr<QueryHistoryComp> later(new QueryHistoryComp);
    ASSERT_TRUE(later->Start(model.get(), GID_Par(3, 9), instant, 202));
    // The history passes from one second before to one second after the instant without touching
    // it. As events come in time order, no exact one can follow, and the line gets the missing
    // text at once.
    later->OnReplyHistory(rawVector({{TimeUlvo(instant.value() - kSecond), 1, 1}, {TimeUlvo(instant.value() + kSecond), 1, 1}}));
    // " [Значение в истории не найдено]" in Windows-1251.
    const CString missing = head + CString(" [\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5 \xE2 \xE8\xF1\xF2\xEE\xF0\xE8\xE8 \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xEE]");
    EXPECT_STREQ(popup.lines[202].GetString(), missing.GetString());

    SmartPtr<QueryHistoryComp> none(new QueryHistoryComp);
    ASSERT_TRUE(none->Start(model.get(), GID_Par(3, 9), instant, 203));
    // All events lie before the instant, so a later part of the answer could still bring the exact
    // one. The line therefore keeps its waiting text.
    none->OnReplyHistory(rawVector({{TimeUlvo(instant.value() - kSecond), 1, 1}}));
    EXPECT_STREQ(popup.lines[203].GetString(), "waiting");
    host.messages.clear();
    none->OnEndHistory(1);
    none->Stop();
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].message, UM_HISTORY_END);
    EXPECT_EQ(host.messages[1].message, UM_HISTORY_ABORT);
    model->SetPopupMenu(nullptr);
}
