// Value sources fed by the in-memory data server: what the data server reports on its threads
// reaches each source in the thread that owns it, in order, for one and for a thousand sources;
// a source destroyed with notifications in flight costs nothing else and leaves nothing behind;
// a source refuses use from another thread.
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/valuesourcedevice.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "platform/win/threads.h"

#include <QPointer>

#include <atomic>
#include <mutex>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace valuetesting;
using Post = AbstractValueSource::Post;

// One line per signal: kind and value, and whether it came in the source's own thread.
struct Recorder {
    mutable std::mutex mutex; // (not QMutex: its waits are hidden from the thread sanitizer)
    std::vector<std::string> lines;
    std::atomic<int> wrongThread{0};

    void add(const AbstractValueSource* source, const std::string& line)
    {
        if (QThread::currentThread() != source->thread())
            ++wrongThread;
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> take() const
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::size_t size() const
    {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

std::string valueLine(const char* kind, const CValueEvent& e)
{
    return std::string(kind) + " " + std::to_string(e.m_Value) + "@" + std::to_string(e.m_Time.m_Ticks);
}

std::string vectorLine(const char* kind, const VectorEventPtr& v)
{
    std::string line = kind;
    for (unsigned i = 0; v && i < v->Count(); ++i)
        line += " " + std::to_string((*v)[i].m_Value);
    return line;
}

// Records what a source reports (connection signals are left out: they are not in order with the
// values by design).
void record(ValueSourceParameter* source, Recorder* r)
{
    QObject::connect(source, &AbstractValueSource::dataValueChanged, source,
                     [=](CValueEvent e) { r->add(source, valueLine("value", e)); });
    QObject::connect(source, &AbstractValueSource::dataStateChanged, source,
                     [=](CValueEvent e) { r->add(source, valueLine("state", e)); });
    QObject::connect(source, &AbstractValueSource::dataVectorChanged, source,
                     [=](VectorEventPtr v) { r->add(source, vectorLine("vector", v)); });
    QObject::connect(source, &AbstractValueSource::historyRequestReply, source,
                     [=](VectorEventPtr v) { r->add(source, vectorLine("history", v)); });
    QObject::connect(source, &AbstractValueSource::historyRequestEnd, source,
                     [=](UINT id) { r->add(source, "end " + std::to_string(id)); });
    QObject::connect(source, &AbstractValueSource::lastEventRequestReply, source,
                     [=](CValueEvent e) { r->add(source, valueLine("last", e)); });
}

constexpr unsigned kValues = 5;

// ---- order, for 1 and 1,000 sources

class ValueSourceOrderTest : public ValueTest, public ::testing::WithParamInterface<int> {};

TEST_P(ValueSourceOrderTest, EverythingArrivesInItsThreadInOrder)
{
    const int count = GetParam();
    for (int i = 1; i <= count; ++i)
        addParameter(static_cast<std::uint16_t>(i));

    // Per parameter: a source of values and vectors, and a source of state changes.
    std::vector<std::unique_ptr<Recorder>> valueRecords(count), stateRecords(count);
    for (int i = 0; i < count; ++i) {
        valueRecords[i] = std::make_unique<Recorder>();
        stateRecords[i] = std::make_unique<Recorder>();
    }
    std::vector<ValueSourceParameter*> values(count), states(count);
    ReceivingThread receiving;
    receiving.run([&] {
        for (int i = 0; i < count; ++i) {
            const GID_Par gid(kStation, static_cast<std::uint16_t>(i + 1));
            values[i] = new ValueSourceParameter;
            record(values[i], valueRecords[i].get());
            ASSERT_TRUE(values[i]->open(gid, Post::Realtime));
            states[i] = new ValueSourceParameter;
            record(states[i], stateRecords[i].get());
            ASSERT_TRUE(states[i]->open(gid, Post::State));
        }
    });

    // The data server's thread: values interleaved across parameters, every second one a state
    // change, then one vector per parameter.
    std::thread server([&] {
        for (unsigned k = 1; k <= kValues; ++k)
            for (int i = 1; i <= count; ++i) {
                const std::uint8_t state = (k % 2) ? static_cast<std::uint8_t>(CStateObject::StateNormal | unsigned(EventStateChanged)) : 1;
                inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(i),
                                       CValueEvent(1000 + k, k * 10 + i, state));
            }
        for (int i = 1; i <= count; ++i) {
            CVectorEvent* v = CVectorEvent::Create(3, "test");
            for (unsigned k = 0; k < 3; ++k)
                v->Vector()[k] = CValueEvent(2000 + k, 100 + k);
            v->RefCount() = 3;
            inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(i), *v);
            CVectorEvent::Release(&v, "test");
        }
    });
    server.join();

    // History and last events, asked in the receiving thread and answered by the server's thread.
    const TimeUlvoRange range(TimeUlvo(qint64(10)), TimeUlvo(qint64(20)));
    receiving.run([&] {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(values[i]->requestHistory(range, static_cast<UINT>(i)));
            ASSERT_TRUE(values[i]->queryLastEvent(static_cast<UINT>(i)));
        }
    });
    std::thread historyServer([&] {
        for (const inmemory::HistoryRequest& request : inmemory::store().pendingHistory()) {
            const CValueEvent first[2] = {CValueEvent(10, 1), CValueEvent(11, 2)};
            const CValueEvent second[1] = {CValueEvent(20, 3)};
            ASSERT_TRUE(inmemory::store().answerHistory(request.serial, first, 2));
            ASSERT_TRUE(inmemory::store().answerHistory(request.serial, second, 1));
            ASSERT_TRUE(inmemory::store().endHistory(request.serial));
        }
    });
    historyServer.join();

    const std::size_t expectedValues = kValues + 1 + 3 + 1; // values, vector, 2 answers and end, last
    const std::size_t expectedStates = (kValues + 1) / 2;
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < count; ++i)
            if (valueRecords[i]->size() < expectedValues || stateRecords[i]->size() < expectedStates)
                return false;
        return true;
    }));

    for (int i = 0; i < count; ++i) {
        const unsigned n = i + 1;
        std::vector<std::string> expected;
        for (unsigned k = 1; k <= kValues; ++k)
            expected.push_back(valueLine("value", CValueEvent(1000 + k, k * 10 + n)));
        expected.push_back("vector 100 101 102");
        // The last event is the newest fired (the vector's last one); its time is the server's.
        expected.push_back("last 102@");
        expected.push_back("history 1 2");
        expected.push_back("history 3");
        expected.push_back("end " + std::to_string(i));
        auto got = valueRecords[i]->take();
        ASSERT_EQ(got.size(), expected.size()) << "source " << n;
        for (std::size_t j = 0; j < expected.size(); ++j)
            EXPECT_EQ(got[j].substr(0, expected[j].size()), expected[j]) << "source " << n << " line " << j;

        std::vector<std::string> expectedStateLines;
        for (unsigned k = 1; k <= kValues; k += 2)
            expectedStateLines.push_back(valueLine("state", CValueEvent(1000 + k, k * 10 + n)));
        EXPECT_EQ(stateRecords[i]->take(), expectedStateLines) << "source " << n;
        EXPECT_EQ(valueRecords[i]->wrongThread.load(), 0);
        EXPECT_EQ(stateRecords[i]->wrongThread.load(), 0);
    }

    receiving.run([&] {
        EXPECT_EQ(ulvo::values::threadReceiverHost()->receiverCount(), 2 * count);
        for (int i = 0; i < count; ++i) {
            delete values[i];
            delete states[i];
        }
        EXPECT_EQ(ulvo::values::threadReceiverHost()->receiverCount(), 0);
    });
    receiving.stop();
}

INSTANTIATE_TEST_SUITE_P(Sources, ValueSourceOrderTest, ::testing::Values(1, 1000));

// ---- a source destroyed while notifications for it are queued

struct InFlightCase {
    const char* name;
    bool destroyAll; // the destroyed source is the thread's last one: the host window goes too
};

class ValueSourceInFlightTest : public ValueTest, public ::testing::WithParamInterface<InFlightCase> {};

TEST_P(ValueSourceInFlightTest, NothingElseIsLostAndNothingLeaks)
{
    constexpr unsigned kFired = 200;
    addParameter(1);
    addParameter(2);
    Recorder goneRecord, keptRecord;
    ValueSourceParameter* gone = nullptr;
    ValueSourceParameter* kept = nullptr;
    ReceivingThread receiving;
    receiving.run([&] {
        gone = new ValueSourceParameter;
        kept = new ValueSourceParameter;
        record(gone, &goneRecord);
        record(kept, &keptRecord);
        ASSERT_TRUE(gone->open(GID_Par(kStation, 1), Post::Realtime));
        ASSERT_TRUE(kept->open(GID_Par(kStation, 2), Post::Realtime));
    });

    // The receiving thread waits while the server's thread queues values and vectors for both;
    // then it destroys one source (or both) before any of them is delivered.
    std::promise<void> waiting;
    std::promise<void> fired;
    std::promise<void> destroyed;
    const bool destroyAll = GetParam().destroyAll;
    receiving.post([&] {
        waiting.set_value();
        fired.get_future().wait();
        delete gone;
        if (destroyAll)
            delete kept;
        destroyed.set_value();
    });
    waiting.get_future().wait();
    for (unsigned k = 1; k <= kFired; ++k) {
        inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(k, k));
        inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(2), CValueEvent(k, k));
        if (k % 50 == 0) {
            CVectorEvent* v = CVectorEvent::Create(2, "test");
            v->Vector()[0] = CValueEvent(k, 1);
            v->Vector()[1] = CValueEvent(k, 2);
            v->RefCount() = 2;
            inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), *v);
            inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(2), *v);
            CVectorEvent::Release(&v, "test");
        }
    }
    EXPECT_GT(CValueEvent::sm_CountBlock.load(), before_.events) << "values are in flight";
    fired.set_value();
    destroyed.get_future().wait();

    EXPECT_EQ(goneRecord.size(), 0u);
    if (!destroyAll) {
        const std::size_t expected = kFired + kFired / 50;
        ASSERT_TRUE(waitUntil([&] { return keptRecord.size() >= expected; }));
        const auto lines = keptRecord.take();
        ASSERT_EQ(lines.size(), expected);
        std::size_t j = 0;
        for (unsigned k = 1; k <= kFired; ++k) {
            EXPECT_EQ(lines[j++], valueLine("value", CValueEvent(k, k)));
            if (k % 50 == 0) {
                EXPECT_EQ(lines[j++], "vector 1 2");
            }
        }
        receiving.run([&] { delete kept; });
    } else {
        EXPECT_EQ(keptRecord.size(), 0u);
    }
    receiving.run([] { EXPECT_EQ(ulvo::values::liveReceiverHostWindows(), 0); });
    receiving.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueSourceInFlightTest,
                         ::testing::Values(InFlightCase{"OneOfTwo", false}, InFlightCase{"TheLast", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- use from another thread

// Critical lines of Qt's log while it is installed.
class CriticalCapture {
public:
    CriticalCapture() { previous_ = qInstallMessageHandler(&CriticalCapture::handle); }
    ~CriticalCapture() { qInstallMessageHandler(previous_); }
    static int count() { return count_.load(); }
    static void reset() { count_ = 0; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtCriticalMsg && text.contains(QStringLiteral("this->thread() == QThread::currentThread()")))
            ++count_;
    }
    inline static std::atomic<int> count_{0};
    QtMessageHandler previous_ = nullptr;
};

TEST_F(ValueTest, WrongThreadUseIsLoggedAndRefused)
{
    addParameter(1);
    ValueSourceParameter* source = nullptr;
    ReceivingThread owner;
    owner.run([&] {
        source = new ValueSourceParameter;
        ASSERT_TRUE(source->open(GID_Par(kStation, 1), Post::Realtime));
    });

    struct Call {
        const char* name;
        std::function<bool(ValueSourceParameter*)> refused; // true when the call was refused
    };
    const TimeUlvoRange range(TimeUlvo(qint64(10)), TimeUlvo(qint64(20)));
    const std::vector<Call> calls = {
        {"open", [](ValueSourceParameter* s) { return !s->open(Post::Value); }},
        {"close", [](ValueSourceParameter* s) { return !s->close(); }},
        {"fireEvent", [](ValueSourceParameter* s) { return !s->fireEvent(CValueEvent(1, 1)); }},
        {"fireNumber", [](ValueSourceParameter* s) { return !s->fireEvent(1.5f); }},
        {"getLastEvent", [](ValueSourceParameter* s) { return s->getLastEvent().m_Time.m_Ticks == 0; }},
        {"queryLastEvent", [](ValueSourceParameter* s) { return !s->queryLastEvent(1); }},
        {"requestHistory", [&](ValueSourceParameter* s) { return !s->requestHistory(range, 1); }},
        {"setPosts", [](ValueSourceParameter* s) {
             s->setPosts(Post::OnlyForFireEvent);
             return s->posts() == QFlags<Post>(Post::Realtime);
         }},
        {"describe", [](ValueSourceParameter* s) { return s->AbstractValueSource::describe().ptr() == nullptr; }},
    };
    CriticalCapture capture;
    for (const Call& call : calls) {
        CriticalCapture::reset();
        bool refused = false;
        std::thread other([&] { refused = call.refused(source); });
        other.join();
        EXPECT_TRUE(refused) << call.name;
        EXPECT_GE(CriticalCapture::count(), 1) << call.name;
    }

    // Nothing of it reached the subscription: the source still works in its own thread.
    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(5, 7));
    owner.run([&] {
        EXPECT_TRUE(source->isOpened());
        EXPECT_EQ(source->posts(), QFlags<Post>(Post::Realtime));
        EXPECT_TRUE(pumpUntil([&] { return source->getLastEvent().m_Value == 7; }));
        delete source;
    });
    owner.stop();
}

// A source destroyed after its thread ended (its host is gone with the thread) is still taken
// down: reported, nothing delivered to it, nothing left behind.
TEST_F(ValueTest, ASourceOutlivingItsThreadIsTakenDown)
{
    addParameter(1);
    ValueSourceParameter* source = nullptr;
    {
        ReceivingThread owner;
        owner.run([&] {
            source = new ValueSourceParameter;
            ASSERT_TRUE(source->open(GID_Par(kStation, 1), Post::Realtime));
        });
        inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(1, 1));
        owner.stop();
    }
    CriticalCapture capture;
    CriticalCapture::reset();
    delete source;
    EXPECT_GE(CriticalCapture::count(), 1);

    // The thread's mailboxes ended with it, so a batch still queued for its window may be left
    // with the data server, which frees the batches of windows that are gone when it next
    // queues a notification: a new subscriber in this thread gets its value, and nothing stays.
    ValueSourceParameter next;
    CValueEvent got(0, 0, 0, 0);
    QObject::connect(&next, &AbstractValueSource::dataValueChanged, [&](CValueEvent e) { got = e; });
    ASSERT_TRUE(next.open(GID_Par(kStation, 1), Post::Value));
    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(2, 2));
    EXPECT_TRUE(pumpUntil([&] { return got.m_Value == 2; }));
}

// ---- an observer instead of connections

TEST_F(ValueTest, AnObserverHearsEachReportAfterTheSourceAndBeforeTheSignals)
{
    addParameter(1);
    // The lines outlive the source: a source still open tells its end when it is destroyed.
    std::vector<std::string> lines;
    ValueSourceParameter source;
    struct Log final : AbstractValueSource::Observer {
        ValueSourceParameter* source = nullptr;
        std::vector<std::string>* lines = nullptr;
        void sourceConnected() override
        {
            lines->push_back(source->describe().ptr() ? "observer connected, record known" : "observer connected");
        }
        void sourceDisconnected() override { lines->push_back("observer disconnected"); }
        void sourceValue(const CValueEvent& e) override { lines->push_back(valueLine("observer value", e)); }
        void sourceVector(const VectorEventPtr& v) override { lines->push_back(vectorLine("observer vector", v)); }
    } log;
    log.source = &source;
    log.lines = &lines;
    QObject::connect(&source, &AbstractValueSource::describeConnected, [&] { lines.push_back("signal connected"); });
    QObject::connect(&source, &AbstractValueSource::describeDisconnected,
                     [&] { lines.push_back("signal disconnected"); });
    QObject::connect(&source, &AbstractValueSource::dataValueChanged,
                     [&](CValueEvent e) { lines.push_back(valueLine("signal value", e)); });
    QObject::connect(&source, &AbstractValueSource::dataVectorChanged,
                     [&](VectorEventPtr v) { lines.push_back(vectorLine("signal vector", v)); });

    EXPECT_EQ(source.observer(), nullptr);
    source.setObserver(&log);
    EXPECT_EQ(source.observer(), &log);
    ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Realtime));
    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(5, 7));
    CVectorEvent* v = CVectorEvent::Create(2, "test");
    v->Vector()[0] = CValueEvent(6, 1);
    v->Vector()[1] = CValueEvent(6, 2);
    v->RefCount() = 2;
    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), *v);
    CVectorEvent::Release(&v, "test");
    ASSERT_TRUE(pumpUntil([&] { return lines.size() >= 8; }));
    EXPECT_TRUE(source.close());
    // Connected twice: on opening, and when the data server reports the connection.
    const std::vector<std::string> expected{"observer connected, record known", "signal connected",
                                            "observer connected, record known", "signal connected",
                                            "observer value 7@5", "signal value 7@5",
                                            "observer vector 1 2", "signal vector 1 2",
                                            "observer disconnected", "signal disconnected"};
    EXPECT_EQ(lines, expected);

    // Without an observer only the signals tell.
    lines.clear();
    source.setObserver(nullptr);
    ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Value));
    inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(1), CValueEvent(8, 9));
    ASSERT_TRUE(pumpUntil([&] { return lines.size() >= 3; }));
    EXPECT_EQ(lines, (std::vector<std::string>{"signal connected", "signal connected", "signal value 9@8"}));
    EXPECT_TRUE(source.close());
}

// ---- the life of a source

// A source destroyed while open closes itself while it is still of its own kind: its listeners
// hear the disconnection once, and nothing of the kind's own handling runs on the remains of the
// object (the undefined-behaviour sanitizer checks each call of a member slot).
TEST_F(ValueTest, EachKindDestroyedOpenTellsItsListenersOnce)
{
    addParameter(1);
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice);
    auto* device = static_cast<CDescribeOfIUDevice*>(image);
    device->gid = CGID_IUDevice(kStation, 12);
    inmemory::store().add(CGID_List::GID_ListOfIUDevice, *image);
    CDescribe::ReleaseDescribe(image);

    struct Kind {
        const char* name;
        std::function<AbstractValueSource*()> open; // an open source of the kind, or null
    };
    const std::vector<Kind> kinds = {
        {"parameter",
         [] {
             auto* source = new ValueSourceParameter;
             return source->open(GID_Par(kStation, 1), Post::Value) ? source : (delete source, nullptr);
         }},
        {"device",
         [] {
             auto* source = new ValueSourceDevice;
             return source->open(GID_Device(CGID_IUDevice(kStation, 12)), Post::Value) ? source
                                                                                         : (delete source, nullptr);
         }},
    };
    for (const Kind& kind : kinds) {
        AbstractValueSource* source = kind.open();
        ASSERT_NE(source, nullptr) << kind.name;
        QObject listener;
        int disconnected = 0;
        QObject::connect(source, &AbstractValueSource::describeDisconnected, &listener, [&] { ++disconnected; });
        delete source;
        EXPECT_EQ(disconnected, 1) << kind.name;
    }
}


TEST_F(ValueTest, OpenCloseAndPostsFollowTheSubscription)
{
    addParameter(1);
    addParameter(2, CDescribeOfParameter::TypeDiscrete);
    ValueSourceParameter source;
    int connected = 0, disconnected = 0;
    QObject::connect(&source, &AbstractValueSource::describeConnected, [&] { ++connected; });
    QObject::connect(&source, &AbstractValueSource::describeDisconnected, [&] { ++disconnected; });

    EXPECT_FALSE(source.close());
    EXPECT_FALSE(source.open(GID_Par(), Post::Value)) << "empty identifier";
    EXPECT_FALSE(source.isOpened());
    EXPECT_EQ(connected + disconnected, 0);
    EXPECT_EQ(source.getLastEvent().m_State, 0) << "a closed source gives an all-zero event";

    ASSERT_TRUE(source.open(GID_Par(kStation, 2), Post::Realtime));
    EXPECT_FALSE(source.open(GID_Par(kStation, 2), Post::Value)) << "the same identifier";
    EXPECT_EQ(source.posts(), QFlags<Post>(Post::Realtime));
    ReceiverHostPrivate* host = ulvo::values::threadReceiverHost();
    EXPECT_EQ(host->name(), QStringLiteral("Thread 0x%1")
                                .arg(QString::number(GetCurrentThreadId(), 16).rightJustified(8, QLatin1Char('0'))));
    EXPECT_EQ(host->receiverCount(), 1);

    // A discrete parameter takes numbers rounded as qRound.
    CValueEvent last;
    QObject::connect(&source, &AbstractValueSource::dataValueChanged, [&](CValueEvent e) { last = e; });
    source.setPosts(Post::Value | Post::ReflectFireEvent);
    ASSERT_TRUE(source.fireEvent(2.5f));
    ASSERT_TRUE(pumpUntil([&] { return last.m_Value == 3; }));
    ASSERT_TRUE(source.fireEvent(-2.5f));
    ASSERT_TRUE(pumpUntil([&] { return last.m_Value == static_cast<std::uint32_t>(-2); }));

    // Send-only: no receiver, no history; back again: one receiver.
    source.setPosts(Post::OnlyForFireEvent);
    EXPECT_EQ(host->receiverCount(), 0);
    EXPECT_FALSE(source.requestHistory(TimeUlvoRange(TimeUlvo(qint64(1)), TimeUlvo(qint64(2))), 1));
    EXPECT_TRUE(source.fireEvent(7u));
    source.setPosts(Post::Value);
    EXPECT_EQ(host->receiverCount(), 1);

    // Reopening on another parameter: disconnected once, then connected.
    const int before = disconnected;
    source.setGID(GID_Par(kStation, 1));
    EXPECT_TRUE(source.isOpened());
    EXPECT_EQ(disconnected, before + 1);
    EXPECT_EQ(host->receiverCount(), 1);
    EXPECT_EQ(source.posts(), QFlags<Post>(Post::Value));
    ASSERT_TRUE(source.fireEvent(7u));
    EXPECT_EQ(source.getLastEvent().GetFloat(), 7.0f) << "an analog parameter takes the number as a float";

    EXPECT_TRUE(source.close());
    EXPECT_EQ(source.posts(), QFlags<Post>(Post::Nothing));
    EXPECT_EQ(host->receiverCount(), 0);
    EXPECT_EQ(ulvo::values::liveReceiverHostWindows(), before_.windows);
}

} // namespace
