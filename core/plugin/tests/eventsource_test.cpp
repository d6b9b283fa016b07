// Event sources through a named receiver host, the host's delivery of batches (kinds it does not
// know, receivers that have gone) and live switching by the history engine.
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/abstractvaluesource.h"
#include "core/plugin/values/eventsource.h"
#include "core/plugin/values/historyengine.h"
#include "core/plugin/values/receiverhost.h"
#include "core/plugin/values/valuesourcedevice.h"
#include "dataserver/store/notifications.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/vector.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace valuetesting;

// Records what it is given and frees the payloads as a receiver must.
class RecordingReceiver final : public IReceiver {
public:
    // The source is only remembered for `eventSource()`; receivers used without one leave it null.
    explicit RecordingReceiver(EventSource* source = nullptr) : source_(source) {}

    void OnConnect(const CDescribe*) override { lines.push_back("connect"); }
    void OnDisconnect(const CDescribe*) override { lines.push_back("disconnect"); }
    void OnChgProperty(const CDescribe*) override { lines.push_back("property"); }
    // The count is noted before the release, because the vector may no longer exist afterwards.
    void OnChgVector(CVectorEvent* v) override
    {
        lines.push_back("vector " + std::to_string(v->Count()));
        CVectorEvent::Release(&v, "test");
    }
    // The value is read before the block is freed; the event must not be touched after that.
    void OnChgValue(CValueEvent* e) override
    {
        lines.push_back("value " + std::to_string(e->m_Value));
        ulvo::values::freeEventBlock(e);
    }
    void OnChgState(CValueEvent* e) override
    {
        lines.push_back("state " + std::to_string(e->m_Value));
        ulvo::values::freeEventBlock(e);
    }
    void OnResetBlink(CValueEvent* e) override
    {
        lines.push_back("blink");
        ulvo::values::freeEventBlock(e);
    }
    void OnReplyHistory(CVectorEvent* v) override
    {
        lines.push_back("history " + std::to_string(v->Count()));
        CVectorEvent::Release(&v, "test");
    }
    void OnEndHistory(UINT id) override { lines.push_back("end " + std::to_string(id)); }
    // A reply arrives as a holder around the event, so it goes back through `freeReplyBlock` and
    // not through `freeEventBlock`.
    void OnReplyLastEvent(CValueEvent** holder) override
    {
        lines.push_back("last");
        ulvo::values::freeReplyBlock(holder);
    }
    EventSource* eventSource() override { return source_; }

    // One entry for each callback, in the order of the calls, so a test can compare the whole
    // sequence.
    std::vector<std::string> lines;

private:
    EventSource* source_;
};

// Looks for an exact line anywhere in the list; neither its position nor how often it occurs
// matters.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ValueTest, EventSourceThroughANamedHost)
{
    addParameter(1);
    ReceiverHost host("test");
    EventSource source;
    RecordingReceiver receiver(&source);

    // A refused open must not leave the receiver registered with the host, which the next check
    // confirms.
    EXPECT_FALSE(host.openSource(source, AbstractValueSource::Realtime, &receiver)) << "empty identifier";
    EXPECT_FALSE(host.hasReceiver(&receiver));
    source.setGID(GID_Par(kStation, 1));
    ASSERT_TRUE(host.openSource(source, AbstractValueSource::Realtime, &receiver));
    // Opening with Realtime switches live delivery on by itself; the State mode used in the engine
    // test below leaves it off.
    EXPECT_TRUE(source.isEnableRTE());
    EXPECT_TRUE(source.describe().ptr() != nullptr);
    EXPECT_FALSE(source.open()) << "already open";

    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(1, 42));
    ASSERT_TRUE(pumpUntil([&] { return contains(receiver.lines, "value 42"); }));

    // Live delivery off: single values no longer come.
    source.setEnableRTE(false);
    // Fired while delivery is off. Value 44 is fired later and awaited, so once it has come, a
    // missing 43 was dropped and is not just late.
    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(2, 43));
    source.setEnableRTE(true);
    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(3, 44));
    ASSERT_TRUE(pumpUntil([&] { return contains(receiver.lines, "value 44"); }));
    EXPECT_FALSE(contains(receiver.lines, "value 43"));

    // The caller's event is stamped with the server time and state 1.
    CValueEvent mine(0, 5, 0x27);
    // `mine` is changed in place: its time 0 becomes a real one, and its state goes from 0x27 to
    // 0x21, keeping the high digit 2 while the low digit 7 becomes 1.
    source.fireEvent(mine);
    EXPECT_NE(LONGLONG{mine.m_Time.m_Ticks}, 0);
    EXPECT_EQ(mine.m_State, 0x21);
    CValueEvent last;
    // The event fired by hand has replaced 44 as the source's last event.
    source.getLastEvent(last);
    EXPECT_EQ(std::uint32_t{last.m_Value}, 5u);

    host.closeSource(source, &receiver);
    EXPECT_FALSE(host.hasReceiver(&receiver));
    // Closing a closed source only logs and keeps a registered receiver.
    RecordingReceiver other;
    host.regReceiver(&other);
    // The source was closed above, so this call must not drop `other`, which was registered by
    // hand and is therefore unregistered by hand below.
    host.closeSource(source, &other);
    EXPECT_TRUE(host.hasReceiver(&other));
    host.unregReceiver(&other);
}

// A batch made by hand, as the data server's owner of queues would hand it over.
class Owner final : public IOwner_deque_univerevent {
public:
    // The host asks this before it takes a batch: 1 hands the batch over, 0 keeps it with its
    // owner.
    int Detach(deque_univerevent*) override { return accept ? 1 : 0; }
    void Finished(deque_univerevent*) override { ++finished; }
    bool accept = true;
    int finished = 0;
};

// Builds an event the way a receiver expects to free it: memory from the event heap, constructed
// in place. The block counter is raised by hand because the allocation here bypasses whatever
// normally counts blocks.
CValueEvent* block(std::uint32_t value)
{
    void* b = HeapAlloc(CValueEvent::sm_Heap, 0, sizeof(CValueEvent));
    CValueEvent::sm_CountBlock.fetch_add(1);
    return new (b) CValueEvent(1, value);
}

TEST_F(ValueTest, AHostDeliversWhatItKnowsAndFreesTheRest)
{
    ReceiverHost host;
    RecordingReceiver receiver, gone;
    host.regReceiver(&receiver);
    host.regReceiver(&gone);
    const UINT_PTR word = host.wordOf(&receiver);
    // Taken while `gone` is still registered, so that after the next line the word names a
    // receiver the host no longer has.
    const UINT_PTR goneWord = host.wordOf(&gone);
    host.unregReceiver(&gone);

    Owner owner;
    deque_univerevent* queue = deque_univerevent::Create(&owner, 1, host.window());
    ASSERT_NE(queue, nullptr);
    queue->push_back({word, ParamValue, reinterpret_cast<LPARAM>(block(1))});
    queue->push_back({word, 6, 0}); // a kind nobody handles
    queue->push_back({goneWord, ParamValue, reinterpret_cast<LPARAM>(block(2))});
    // No callback of `gone` runs to free this vector or the event before it, so that falls to the
    // host.
    queue->push_back({goneWord, ParamVector, reinterpret_cast<LPARAM>(CVectorEvent::Create(1, "test"))});
    // For this kind the LPARAM is the request id itself and not a pointer, so there is nothing to
    // free.
    queue->push_back({word, ParamHistoryEnd, 7});
    // SendMessageA returns only after the window has handled the message, so the results can be
    // checked at once without pumping events.
    SendMessageA(host.window(), ReceiverHost::msgNotify() + NotifyBatch, 0, reinterpret_cast<LPARAM>(queue));
    // Of five entries two are delivered, in queue order: the unknown kind and the two for `gone`
    // leave no line, and they do not stop the entry behind them.
    EXPECT_EQ(receiver.lines, (std::vector<std::string>{"value 1", "end 7"}));
    EXPECT_TRUE(gone.lines.empty());
    // Finished is called once for the whole batch, not once per entry.
    EXPECT_EQ(owner.finished, 1);

    // A batch its owner does not hand over is left alone.
    owner.accept = false;
    deque_univerevent* kept = deque_univerevent::Create(&owner, 2, host.window());
    kept->push_back({word, ParamHistoryEnd, 8});
    SendMessageA(host.window(), ReceiverHost::msgNotify() + NotifyBatch, 0, reinterpret_cast<LPARAM>(kept));
    // Still the two lines from the first batch: "end 8" was not delivered, and Finished was not
    // called again.
    EXPECT_EQ(receiver.lines.size(), 2u);
    EXPECT_EQ(owner.finished, 1);
    // The host never took this batch, so the test still owns it and destroys it.
    deque_univerevent::Destroy(kept);

    // The last receiver takes the window with it; the next one makes a new window.
    host.unregReceiver(&receiver);
    EXPECT_EQ(ulvo::values::liveReceiverHostWindows(), before_.windows);
    host.regReceiver(&receiver);
    EXPECT_EQ(ulvo::values::liveReceiverHostWindows(), before_.windows + 1);
    // A second registration of the same receiver does not count twice: the single unregistration
    // below is enough to take the window away.
    host.regReceiver(&receiver);
    host.unregReceiver(&receiver);
    EXPECT_EQ(ulvo::values::liveReceiverHostWindows(), before_.windows);
}

// Over an event source, the engine keeps live delivery on while its range reaches the present.
TEST_F(ValueTest, HistoryEngineSwitchesLiveDelivery)
{
    addParameter(1);
    ReceiverHost host("engine");
    EventSource source;
    RecordingReceiver receiver(&source);
    source.setGID(GID_Par(kStation, 1));
    ASSERT_TRUE(host.openSource(source, AbstractValueSource::State, &receiver));
    EXPECT_FALSE(source.isEnableRTE());
    {
        // The inner scope ends the engine before the source it works on is closed.
        HistoryEngine engine(&source);
        const qint64 now = CTimeUlvo::GetServerTime().m_Ticks;
        // Times are in ticks of 100 ns, 10,000,000 to the second, so an hour is 36,000,000,000.
        const qint64 hour = 3600LL * 10'000'000;
        // From an hour ago to an hour ahead: the present lies inside, so live delivery goes on and
        // the past part is requested.
        engine.setHistoryRange(TimeUlvoRange(TimeUlvo(now - hour), TimeUlvo(now + hour)));
        EXPECT_TRUE(source.isEnableRTE());
        EXPECT_TRUE(engine.isDownloading());
        // From three to two hours ago: the range ends before the present, so live delivery is
        // switched off again.
        engine.setHistoryRange(TimeUlvoRange(TimeUlvo(now - 3 * hour), TimeUlvo(now - 2 * hour)));
        EXPECT_FALSE(source.isEnableRTE());
    }
    host.closeSource(source, &receiver);
}

} // namespace

namespace {

// What queued signals of value sources carry is known to the meta-type system by name.
TEST(ValueTypes, QueuedSignalTypesAreRegistered)
{
    // A queued connection copies its arguments through the meta-type system; a type unknown there
    // could not be delivered.
    for (const char* name : {"CValueEvent", "VectorEventPtr", "UINT", "AbstractValueSource::Posts"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    const int id = QMetaType::type("CValueEvent");
    const CValueEvent event(5, 6, 7, 8);
    void* copy = QMetaType::create(id, &event);
    // Compared byte by byte, so the copy must carry all four different constructor values, not
    // just the event's value.
    EXPECT_EQ(std::memcmp(copy, &event, sizeof event), 0);
    // The copy was made by QMetaType::create, so it has to be destroyed through the same type id.
    QMetaType::destroy(id, copy);
}

TEST(ValueTypes, DeviceStatusTexts)
{
    // A sample of the codes; 20 has no name of its own and shows the fallback text.
    const struct {
        unsigned code;
        const char* text;
    } cases[] = {{0, "Unknown"}, {2, "Can't load dll"}, {8, "Stoped"}, {13, "Running"}, {19, "Hided"},
                 {20, "UnknownStatusDevice"}};
    for (const auto& c : cases)
        EXPECT_EQ(ValueSourceDevice::statusToString(static_cast<ValueSourceDevice::Status>(c.code)),
                  QString::fromUtf8(c.text))
            << c.code;
}

} // namespace
