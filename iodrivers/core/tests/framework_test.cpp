// The framework's objects over the in-memory data server, made directly on the test's thread (which
// serves their notification window): binding and the enable mark, the notification queue, values
// leaving the inputs, diagnostic parameters.
#include "iodrivers/core/iodecode.h"
#include "iodrivers/core/luasandbox.h"
#include "iodrivers/core/meterparameter.h"
#include "iodrivers/core/notifywnd.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "iodrivers/core/tests/testdriver.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "core/plugin/tests/pagerecorder.h"
#include "tracing/tracer.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"
#include "runtime/components/dllloaders.h"
#include "runtime/environment/projectfile.h"
#include "runtime/events/valueevent.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace testdriver;

namespace {

using drivertest::find;

using testsupport::pumpUntil;

// Serves the events already queued (a few rounds).
void pump()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

constexpr std::uint32_t kWork = CDescribe::StatusWork;
constexpr std::uint32_t kEnable = CDescribe::StatusEnableWork;

CGID_Input complexId(std::uint8_t c) { return CGID_Input(c, 0xFF, 0xFFFF); }
CGID_Input moduleId(std::uint8_t c, std::uint8_t m) { return CGID_Input(c, m, 0xFFFF); }

class FrameworkTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        drivertest::application("iodrivers_tests");
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        counters().reset();
        pagerecorder::clear();
        m_events = CValueEvent::sm_CountBlock.load();
        m_queues = deque_univerevent::sm_CountBlock.load();
        m_root = ulvo::TracePagePtr(ulvo::Tracer::createRootPage(1000, QStringLiteral("device: test"), nullptr));
    }
    void TearDown() override
    {
        m_complex.reset();
        pump();
        EXPECT_EQ(counters().complexes + counters().modules + counters().inputs, 0);
        EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_events) << "value events left unfreed";
        EXPECT_EQ(deque_univerevent::sm_CountBlock.load(), m_queues) << "notification queues left unfreed";
        m_root.reset();
        KindsTest::TearDown();
    }

    static std::uint32_t status(const CGID_Input& id)
    {
        const CDescribe* r = find(id);
        return r ? r->status : 0;
    }
    static void change(const CGID_Input& id, const std::function<void(CDescribe&)>& edit)
    {
        CDescribe* r = find(id);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(inmemory::store().change(r->gidListOwner, r->idRecord, edit));
    }
    static void enable(const CGID_Input& id, bool on)
    {
        change(id, [on](CDescribe& r) { r.status = on ? (r.status | kEnable) : (r.status & ~kEnable); });
    }
    // Refusals of values on or outside [min, max] at both ends, and the input's option text.
    static void limit(const CGID_Input& id, float min, float max, const char* options)
    {
        change(id, [&](CDescribe& d) {
            auto& r = static_cast<CDescribeOfInput&>(d);
            r.typeRefusal = ERefusal(3);
            r.minValue = min;
            r.maxValue = max;
            std::strcpy(r.options, options);
        });
    }
    static CDescribeOfInput* input(std::uint8_t c, std::uint8_t m, std::uint16_t n, EInterface type,
                                   const std::function<void(CDescribeOfInput&)>& fill = {})
    {
        CDescribeOfInput* r = addInput(c, m, n, "вход", type);
        if (r)
            inmemory::store().change(r->gidListOwner, r->idRecord, [&](CDescribe& d) {
                auto& i = static_cast<CDescribeOfInput&>(d);
                i.status |= kEnable;
                if (fill)
                    fill(i);
            });
        return r;
    }
    // A complex of two modules with an analog, a discrete and a string input each (all enabled).
    void seedTree(std::uint8_t c = 1)
    {
        addComplex(c, "Комплекс", CGID_IUDevice(3, 7));
        enable(complexId(c), true);
        for (std::uint8_t m = 1; m <= 2; ++m) {
            addModule(c, m, m == 1 ? "Модуль 1" : "Модуль 2");
            enable(moduleId(c, m), true);
            input(c, m, 1, EInterface(851));
            input(c, m, 2, EInterface(852));
            input(c, m, 3, EInterface(855));
        }
    }
    TestComplex* makeComplex(std::uint8_t c = 1)
    {
        m_complex = std::make_unique<TestComplex>(DescribeComplex(find(complexId(c))), m_root);
        m_complex->create();
        return m_complex.get();
    }
    TestModule* module(int i) { return static_cast<TestModule*>(m_complex->modules().objects().value(i)); }
    TestInput* inputOf(int moduleIndex, int i)
    {
        TestModule* m = module(moduleIndex);
        return m ? static_cast<TestInput*>(m->inputList()->objects().value(i)) : nullptr;
    }
    static CValueEvent last(const CGID_Input& id)
    {
        CValueEvent e(0, 0, 0, 0);
        inmemory::store().lastEvent(inmemory::ObjectKind::Input, id.AsValue(), &e);
        return e;
    }

    ulvo::TracePagePtr m_root;
    std::unique_ptr<TestComplex> m_complex;
    long m_events = 0;
    long m_queues = 0;
};

} // namespace

TEST_F(FrameworkTest, AnEnabledComplexStartsWithItsModulesAndInputsAndMarksThemWorking)
{
    seedTree();
    TestComplex* complex = makeComplex();
    EXPECT_TRUE(complex->isStarted());
    ASSERT_EQ(complex->modules().count(), 2);
    EXPECT_EQ(counters().inputs, 6);
    EXPECT_EQ(counters().started, 1 + 2 + 6);
    EXPECT_TRUE(status(complexId(1)) & kWork);
    EXPECT_TRUE(status(moduleId(1, 2)) & kWork);
    EXPECT_TRUE(status(CGID_Input(1, 2, 3)) & kWork);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Комплекс 'Комплекс' (GID: ")));
    EXPECT_EQ(complex->notifyWindow()->receiverCount(), 1 + 2 + 6);
}

TEST_F(FrameworkTest, TheEnableMarkStopsAndRestartsTheTree)
{
    seedTree();
    TestComplex* complex = makeComplex();
    enable(complexId(1), false);
    ASSERT_TRUE(pumpUntil([&] { return !complex->isStarted(); }));
    EXPECT_EQ(complex->modules().count(), 0);
    EXPECT_EQ(counters().modules + counters().inputs, 0);
    EXPECT_FALSE(status(complexId(1)) & kWork);
    EXPECT_FALSE(status(moduleId(1, 1)) & kWork) << "a module's working mark is cleared when it stops";
    EXPECT_TRUE(complex->options().isEmpty());

    const int started = counters().started;
    enable(complexId(1), true);
    ASSERT_TRUE(pumpUntil([&] { return complex->isStarted(); }));
    EXPECT_EQ(counters().started, started + 1 + 2 + 6);
    // A second notification while started starts nothing again.
    change(complexId(1), [](CDescribe&) {});
    pump();
    EXPECT_EQ(counters().started, started + 1 + 2 + 6);

    // A disabled module keeps its object, bound but not started; the others run on.
    enable(moduleId(1, 2), false);
    ASSERT_TRUE(pumpUntil([&] { return !module(1)->isStarted(); }));
    EXPECT_TRUE(module(0)->isStarted());
    EXPECT_TRUE(module(1)->isBound());
    EXPECT_EQ(counters().inputs, 3);
}

// A record is the data server's, which other threads change under the record lock: an object's
// working and error marks are written in place inside that lock, with their write-back. A stand-in
// record lock notes the record's status each time the lock is let go.
namespace {
std::vector<std::uint32_t> g_statusAtUnlock;
const CDescribe* g_watched = nullptr;
int g_depth = 0;
} // namespace

TEST_F(FrameworkTest, TheMarksAreWrittenUnderTheRecordLock)
{
    addComplex(1, "Комплекс", CGID_IUDevice(3, 7));
    enable(complexId(1), true);
    g_watched = find(complexId(1));
    g_statusAtUnlock.clear();
    static const UlvoRecordLock watching{[] { ++g_depth; },
                                         [] {
                                             if (--g_depth == 0)
                                                 g_statusAtUnlock.push_back(g_watched->status);
                                         }};
    RegisterRecordLock(&watching);
    TestComplex* complex = makeComplex();
    ASSERT_TRUE(complex->isStarted());
    ASSERT_FALSE(g_statusAtUnlock.empty());
    EXPECT_TRUE(g_statusAtUnlock.back() & kWork) << "the working mark written under the lock";
    complex->setError(true);
    EXPECT_TRUE(g_statusAtUnlock.back() & CDescribe::StatusError);
    complex->setError(false);
    EXPECT_FALSE(g_statusAtUnlock.back() & CDescribe::StatusError);
    const std::size_t notes = g_statusAtUnlock.size();
    complex->clearWorking();
    EXPECT_GT(g_statusAtUnlock.size(), notes);
    EXPECT_FALSE(g_statusAtUnlock.back() & kWork);
    inmemory::registerWithRuntime(); // the store's own record lock again
    EXPECT_EQ(g_depth, 0);
    EXPECT_FALSE(status(complexId(1)) & kWork);
}

TEST_F(FrameworkTest, RecordsAddedAndRemovedWhileRunningGetAndLoseTheirObjects)
{
    seedTree();
    TestComplex* complex = makeComplex();
    addModule(1, 3, "Модуль 3");
    enable(moduleId(1, 3), true);
    ASSERT_TRUE(pumpUntil([&] { return complex->modules().count() == 3 && module(2)->isStarted(); }));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Модуль не содержит входов.")));

    input(1, 1, 4, EInterface(851));
    ASSERT_TRUE(pumpUntil([&] { return module(0)->inputList()->count() == 4; }));

    CDescribe* removed = find(moduleId(1, 2));
    ASSERT_NE(removed, nullptr);
    ASSERT_TRUE(inmemory::store().remove(removed->gidListOwner, removed->idRecord));
    ASSERT_TRUE(pumpUntil([&] { return complex->modules().count() == 2; }));
    EXPECT_EQ(counters().inputs, 4 + 0);
    EXPECT_TRUE(module(0)->isStarted());
}

TEST_F(FrameworkTest, NotificationsForDestroyedObjectsAreFreedAndGoNowhere)
{
    seedTree();
    TestComplex* complex = makeComplex();
    TestInput* first = inputOf(0, 0);
    ASSERT_NE(first, nullptr);
    const CGID_Input id(1, 1, 1);
    // Values and a record change wait in the window's queue while the whole module goes.
    for (int i = 0; i < 5; ++i)
        inmemory::store().fire(inmemory::ObjectKind::Input, id.AsValue(), CValueEvent(100 + i, i, 1, 0));
    change(id, [](CDescribe&) {});
    EXPECT_GT(CValueEvent::sm_CountBlock.load(), m_events);
    module(0)->destroy();
    pump();
    EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_events);
    EXPECT_EQ(deque_univerevent::sm_CountBlock.load(), m_queues);
    EXPECT_EQ(counters().writes, 0);
    EXPECT_EQ(complex->notifyWindow()->receiverCount(), 1 + 1 + 3);
}

// A window of thousands of receivers, most of them removed (the window then packs its table) and
// more added after: each notification still reaches the receiver of its word and nobody else.
TEST_F(FrameworkTest, AWindowFindsEachReceiverAfterMostWereRemoved)
{
    struct Counting final : Receiver {
        int changes = 0;
        void onDisconnectNotify() override {}
        void onDisconnectNotify2() override {}
        void onDescribeChanged() override { ++changes; }
        void onValueEvent(CValueEvent*) override {}
    };
    struct Owner final : IOwner_deque_univerevent {
        int Detach(deque_univerevent*) override { return 1; }
        void Finished(deque_univerevent*) override {}
    } owner;
    NotifyWnd window;
    std::vector<std::unique_ptr<Counting>> receivers;
    std::vector<UINT_PTR> words;
    const auto add = [&] {
        receivers.push_back(std::make_unique<Counting>());
        words.push_back(window.add(receivers.back().get()));
    };
    for (int i = 0; i < 3000; ++i)
        add();
    std::vector<bool> removed(receivers.size(), false);
    for (std::size_t i = 0; i < receivers.size(); ++i)
        if (i % 3 != 0 || i < 600) {
            window.remove(words[i]);
            removed[i] = true;
        }
    window.remove(words[1]); // twice: nothing more
    for (int i = 0; i < 10; ++i) {
        add();
        removed.push_back(false);
    }
    const auto live = std::count(removed.begin(), removed.end(), false);
    EXPECT_EQ(window.receiverCount(), live);

    deque_univerevent* queue = deque_univerevent::Create(&owner, 1, window.handle());
    ASSERT_NE(queue, nullptr);
    for (UINT_PTR word : words)
        ASSERT_TRUE(queue->push_back({word, ParamProperty, 0}));
    ASSERT_TRUE(queue->push_back({words.back() + 1, ParamProperty, 0})); // a word never given out
    window.dispatch(queue);
    for (std::size_t i = 0; i < receivers.size(); ++i)
        EXPECT_EQ(receivers[i]->changes, removed[i] ? 0 : 1) << "receiver " << i;
}

TEST_F(FrameworkTest, AHundredNotificationsArriveInOrderInOneBatch)
{
    seedTree();
    addComplex(2, "Выходы", CGID_IUDevice(3, 7));
    enable(complexId(2), true);
    addModule(2, 1, "М");
    enable(moduleId(2, 1), true);
    input(2, 1, 1, EInterface(853), [](CDescribeOfInput& r) { r.ioExternalData = IoExternalData(IoExternalData::UShort, 0); });
    m_complex = std::make_unique<TestComplex>(DescribeComplex(find(complexId(2))), m_root);
    m_complex->create();
    TestInput* out = inputOf(0, 0);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 100; ++i) {
        CValueEvent e(1000 + i, 0, 1, 0);
        e.SetFloat(static_cast<float>(i));
        inmemory::store().fire(inmemory::ObjectKind::Input, CGID_Input(2, 1, 1).AsValue(), e);
    }
    ASSERT_TRUE(pumpUntil([&] { return counters().writes == 100; }));
    EXPECT_EQ(out->writtenValue().GetFloat(), 99.0f);
    EXPECT_EQ(out->lastWrite, QByteArray::fromHex("6300"));
}

TEST_F(FrameworkTest, InputValuesReachTheDataServerByKind)
{
    seedTree();
    makeComplex();
    TestInput* analog = inputOf(0, 0);
    TestInput* discrete = inputOf(0, 1);
    TestInput* text = inputOf(0, 2);
    ASSERT_TRUE(analog && discrete && text);
    analog->setAddress(IoExternalData(IoExternalData::Short, 0));
    discrete->setAddress(IoExternalData(IoExternalData::Bit1, 2));
    text->setAddress(IoExternalData(IoExternalData::String, 3, 6));
    analog->door().period = 10'000'000;

    char block[9] = {0x10, 0x00, 0x02, 4, 2, 'o', 'k', 0, 0};
    const qint64 t0 = TimeUlvo::systemTime().value();
    for (TestInput* in : {analog, discrete, text})
        in->onDataChange(block, 9, 0, TimeUlvo(t0));
    // Discrete and text changes leave at once; the first analog value waits in its batch.
    EXPECT_EQ(std::uint32_t{last(CGID_Input(1, 1, 2)).m_Value}, 1u);
    EXPECT_EQ(last(CGID_Input(1, 1, 2)).m_State.Code(), 1);
    EXPECT_EQ(analog->eventVector()->Count(), 1u);
    EXPECT_EQ(analog->lastEvent().data().toDouble(), 16.0);
    EXPECT_EQ(text->lastEvent().dataString(), QStringLiteral("ok"));

    // The period forces the batch out.
    analog->onDataChange(block, 9, 0, TimeUlvo(t0 + 11'000'000));
    EXPECT_EQ(analog->eventVector()->Count(), 0u);
    EXPECT_EQ(last(CGID_Input(1, 1, 1)).GetFloat(), 16.0f);

    // A time that runs back by 2 µs is refused; by 0.5 µs it passes.
    EXPECT_FALSE(discrete->setValue(std::uint32_t(0), StateObject(StateObject::Normal), TimeUlvo(t0 - 20)));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("нарушения последовательности времени")));
    EXPECT_TRUE(discrete->setValue(std::uint32_t(0), StateObject(StateObject::Normal), TimeUlvo(t0 - 5)));
}

// An input's batch vector is made at its first event, small, and grows with what waits in it up
// to the batch size; a full batch still leaves by itself, keeping the events' order.
TEST_F(FrameworkTest, TheEventBatchIsMadeAtTheFirstEventAndGrowsToTheBatchSize)
{
    seedTree();
    makeComplex();
    TestInput* analog = inputOf(0, 0);
    ASSERT_NE(analog, nullptr);
    analog->setAddress(IoExternalData(IoExternalData::Short, 0));
    analog->door().period = 1000LL * 10'000'000; // no periodic send in this test
    analog->door().deadband = 0;
    EXPECT_EQ(analog->eventVector(), nullptr);

    const qint64 t0 = TimeUlvo::systemTime().value();
    unsigned largest = 0;
    int batches = 0;
    unsigned before = 0;
    for (int i = 0; i < 1000; ++i) {
        const char block[2] = {static_cast<char>(i % 2 ? 0x10 : 0), 0};
        analog->onDataChange(block, 2, 0, TimeUlvo(t0 + i * 10'000));
        CVectorEvent* v = analog->eventVector();
        if (!v)
            continue;
        if (largest == 0)
            EXPECT_EQ(v->MaxCount(), IoInputBase::kVectorStart);
        largest = std::max(largest, v->MaxCount());
        EXPECT_LE(v->MaxCount(), IoInputBase::kVectorCapacity);
        EXPECT_LT(v->Count(), IoInputBase::kVectorCapacity);
        batches += v->Count() < before ? 1 : 0;
        before = v->Count();
        for (unsigned k = 1; k < v->Count(); ++k)
            ASSERT_LT(static_cast<LONGLONG>((*v)[k - 1].m_Time), static_cast<LONGLONG>((*v)[k].m_Time)) << i;
    }
    EXPECT_EQ(largest, IoInputBase::kVectorCapacity);
    EXPECT_GE(batches, 1);
    EXPECT_GT(static_cast<LONGLONG>(last(CGID_Input(1, 1, 1)).m_Time), 0);
}

// A device polled every 500 ms: each analog value leaves with the answer that shows it (the
// filter sends a point once the next one shows the corner), never waiting for the period; the
// first value leaves with the next answer even when nothing changed.
TEST_F(FrameworkTest, AnAnalogValueOfASlowPollLeavesWithTheAnswerThatShowsIt)
{
    seedTree();
    makeComplex();
    TestInput* analog = inputOf(0, 0);
    ASSERT_NE(analog, nullptr);
    analog->setAddress(IoExternalData(IoExternalData::Short, 0));
    analog->door().period = 1000LL * 10'000'000; // no periodic send in this test
    constexpr qint64 kPoll = 5'000'000;           // 500 ms in ticks
    const qint64 t0 = TimeUlvo::systemTime().value();
    const CGID_Input gid(1, 1, 1);
    const auto read = [&](qint64 at, char value) {
        const char block[2] = {value, 0};
        analog->onDataChange(block, 2, 0, TimeUlvo(at));
    };

    read(t0, 0x10);
    ASSERT_NE(analog->eventVector(), nullptr);
    EXPECT_EQ(analog->eventVector()->Count(), 1u); // the first value waits for the next answer
    read(t0 + kPoll, 0x10);
    EXPECT_EQ(analog->eventVector()->Count(), 0u);
    EXPECT_EQ(last(gid).GetFloat(), 16.0f);
    EXPECT_EQ(static_cast<LONGLONG>(last(gid).m_Time), t0);

    // The plant steps to 32: the answer after the step shows the corner before it, the next one
    // the step itself; each leaves with its answer.
    struct Case {
        qint64 at;
        char value;
        float sent;
        qint64 sentAt;
    };
    const Case cases[] = {
        {t0 + 2 * kPoll, 0x20, 16.0f, t0 + kPoll},
        {t0 + 3 * kPoll, 0x20, 32.0f, t0 + 2 * kPoll},
        {t0 + 4 * kPoll, 0x30, 32.0f, t0 + 3 * kPoll},
        {t0 + 5 * kPoll, 0x30, 48.0f, t0 + 4 * kPoll},
    };
    for (const Case& c : cases) {
        read(c.at, c.value);
        EXPECT_EQ(analog->eventVector()->Count(), 0u) << c.at - t0;
        EXPECT_EQ(last(gid).GetFloat(), c.sent) << c.at - t0;
        // The filter holds times as doubles: a corner's time comes back within a few ticks.
        EXPECT_NEAR(double(static_cast<LONGLONG>(last(gid).m_Time)), double(c.sentAt), 100.0) << c.at - t0;
    }
}

TEST_F(FrameworkTest, AnOffsetOutsideTheBlockIsRefusedOnceAndRecovers)
{
    seedTree();
    makeComplex();
    TestInput* discrete = inputOf(0, 1);
    discrete->setAddress(IoExternalData(IoExternalData::Int, 20));
    char block[24] = {};
    block[20] = 7;
    const qint64 t0 = TimeUlvo::systemTime().value();
    discrete->onDataChange(block, 22, 0, TimeUlvo(t0));
    EXPECT_TRUE(discrete->isOffsetInvalid());
    EXPECT_EQ(last(CGID_Input(1, 1, 2)).m_State.Code(), 7);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Смещение данных 20 должно быть в интервале(0...18)")));
    EXPECT_FALSE(module(0)->inputList()->offsetsValid());
    pagerecorder::clear();
    discrete->onDataChange(block, 22, 0, TimeUlvo(t0 + 1));
    EXPECT_FALSE(pagerecorder::anyLineContains(QStringLiteral("Смещение")));
    discrete->onDataChange(block, 24, 0, TimeUlvo(t0 + 2));
    EXPECT_FALSE(discrete->isOffsetInvalid());
    EXPECT_EQ(std::uint32_t{last(CGID_Input(1, 1, 2)).m_Value}, 7u);
    EXPECT_EQ(last(CGID_Input(1, 1, 2)).m_State.Code(), 1);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Смещение данных стало корректное")));
}

TEST_F(FrameworkTest, LimitsLockInversionAndScale)
{
    seedTree();
    makeComplex();
    TestInput* analog = inputOf(0, 0);
    TestInput* discrete = inputOf(0, 1);
    limit(CGID_Input(1, 1, 1), 0, 10, "/scale=0,5");
    change(CGID_Input(1, 1, 2), [](CDescribe& d) {
        auto& r = static_cast<CDescribeOfInput&>(d);
        r.typeAction = EAction(4099);
        r.lockStream = 1;
    });
    pump();
    EXPECT_FLOAT_EQ(analog->scale(), 0.5f);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("установлена шкала = 0.5")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("заблокирован")));
    analog->setAddress(IoExternalData(IoExternalData::UChar, 0));
    discrete->setAddress(IoExternalData(IoExternalData::Bit0, 1));

    struct Row {
        unsigned char raw;
        double value;
        int state;
    };
    const Row rows[] = {{10, 5, 1}, {20, 10, 7}, {0, 0, 7}, {2, 1, 1}};
    qint64 t = TimeUlvo::systemTime().value();
    for (const Row& row : rows) {
        char block[2] = {static_cast<char>(row.raw), 1};
        t += 20'000'000;
        analog->onDataChange(block, 2, 0, TimeUlvo(t));
        // The state follows the scaled value at once; the value is the door's point (at a bend
        // the one before it).
        if (&row == &rows[0])
            EXPECT_DOUBLE_EQ(analog->lastEvent().data().toDouble(), row.value);
        EXPECT_EQ(analog->lastEvent().state().code(), row.state) << int(row.raw);
        discrete->onDataChange(block, 2, 0, TimeUlvo(t));
        // Bit 0 of 1 inverted is 0; the input is locked: state Blocked, no refusal.
        EXPECT_EQ(discrete->lastEvent().dataDiscrete(), 0u);
        EXPECT_EQ(discrete->lastEvent().state().code(), 3);
    }
}

// Each event an analog input sends is its last event as the data server reads it: the value
// reduced to single precision, the state's code and the time; a reading whose time runs back
// sends the last event unchanged.
TEST_F(FrameworkTest, EachAnalogEventSentIsTheInputsLastEvent)
{
    seedTree();
    makeComplex();
    TestInput* analog = inputOf(0, 0);
    ASSERT_NE(analog, nullptr);
    limit(CGID_Input(1, 1, 1), 0, 20, "/scale=0,1");
    pump();
    analog->setAddress(IoExternalData(IoExternalData::Short, 0));
    analog->door().period = 1000LL * 10'000'000; // no periodic send in this test
    analog->door().deadband = 0;

    const qint64 t0 = TimeUlvo::systemTime().value();
    // Raw values (tenths after the scale) and times: inside the limits, on and past them, and
    // two readings whose times run back by 1 s.
    const std::pair<short, qint64> readings[] = {
        {7, 0},  {13, 1},  {250, 2}, {0, 3}, {-4, 4}, {199, 5}, {33, 3}, {77, 2},
        {91, 6}, {203, 7}, {5, 8},   {6, 9}, {8, 10}, {2, 11},  {9, 12},
    };
    int sent = 0;
    CValueEvent newest(0, 0, 0, 0);
    for (const auto& [raw, second] : readings) {
        const char block[2] = {static_cast<char>(raw & 0xFF), static_cast<char>((raw >> 8) & 0xFF)};
        analog->onDataChange(block, 2, 0, TimeUlvo(t0 + second * 10'000'000));
        // The newest event sent waits in the batch, or has left with it.
        CVectorEvent* v = analog->eventVector();
        ASSERT_NE(v, nullptr);
        const CValueEvent e = v->Count() ? (*v)[v->Count() - 1] : last(CGID_Input(1, 1, 1));
        sent += static_cast<LONGLONG>(e.m_Time) != static_cast<LONGLONG>(newest.m_Time) || e.m_Value != newest.m_Value
                    || e.m_State.Code() != newest.m_State.Code();
        newest = e;
        const ValueEvent& lastEvent = analog->lastEvent();
        EXPECT_EQ(static_cast<LONGLONG>(e.m_Time), lastEvent.time().value()) << raw;
        EXPECT_EQ(e.m_State.Code(), lastEvent.state().code()) << raw;
        EXPECT_EQ(e.GetFloat(), static_cast<float>(lastEvent.data().toDouble())) << raw;
    }
    EXPECT_GE(sent, 8);
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("нарушения последовательности времени")));
}

TEST_F(FrameworkTest, DiagnosticParametersGetTheDriversTableAndStatuses)
{
    seedTree();
    addParameter(1, 10, "Диагностика комплекса");
    CDescribeOfParameter* text = add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                                           [](CDescribeOfParameter& r) {
                                                               r.gid = CGID_Par(1, 11);
                                                               r.type = CDescribeOfParameter::TypeString;
                                                               r.SetName("diag");
                                                           });
    ASSERT_NE(text, nullptr);
    change(complexId(1), [](CDescribe& d) { static_cast<CDescribeOfComplex&>(d).gidDiagParameter = CGID_Par(1, 10); });
    change(moduleId(1, 1), [](CDescribe& d) { static_cast<CDescribeOfModul&>(d).gidDiagParameter = CGID_Par(1, 11); });
    TestComplex* complex = makeComplex();
    const DescribeParameter diag = DescribeParameter::find(GID_Par(CGID_Par(1, 10)));
    ASSERT_TRUE(diag.isValid());
    EXPECT_TRUE(diag.isDiscrete()) << "an analog diagnostic parameter becomes discrete";
    EXPECT_EQ(diag.propertyDiscrete().count(), 2u);

    complex->setStatus(1, StateObject(StateObject::Refusal));
    CValueEvent e(0, 0, 0, 0);
    ASSERT_TRUE(inmemory::store().lastEvent(inmemory::ObjectKind::Parameter, CGID_Par(1, 10).AsValue(), &e));
    EXPECT_EQ(std::uint32_t{e.m_Value}, 1u);
    EXPECT_EQ(e.m_State.Code(), 1) << "published with the state Normal";

    // A module without a diagnostic parameter publishes on its own record with the state given.
    module(1)->setStatus(2, StateObject(StateObject::Refusal));
    EXPECT_EQ(std::uint32_t{last(moduleId(1, 2)).m_Value}, 2u);
    EXPECT_EQ(last(moduleId(1, 2)).m_State.Code(), 7);
    // A module whose diagnostic parameter is a string parameter shows the status text.
    module(0)->setStatus(1, StateObject(StateObject::Normal));
    ASSERT_TRUE(inmemory::store().lastEvent(inmemory::ObjectKind::Parameter, CGID_Par(1, 11).AsValue(), &e));
    EXPECT_NE(std::uint32_t{e.m_Value}, 1u);
}

TEST_F(FrameworkTest, AScriptOutsideTheProjectIsRefused)
{
    seedTree();
    change(moduleId(1, 1), [](CDescribe& d) { std::strcpy(static_cast<CDescribeOfModul&>(d).options, "/scriptDecode=../x.lua"); });
    change(CGID_Input(1, 1, 1), [](CDescribe& d) { std::strcpy(static_cast<CDescribeOfInput&>(d).options, "/funcDecode=f"); });
    makeComplex();
    EXPECT_FALSE(module(0)->scriptOk);
    EXPECT_FALSE(module(0)->isScriptLoaded());
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Декодирование значения не доступно!")));
}

TEST_F(FrameworkTest, HostileDecodersEndWithinTheirBudgetAndTheModuleGoesOnWithItsOtherInputs)
{
    // Decoders that catch the budget's error, backtrack inside the pattern matcher, or fill the
    // memory: each call ends, its input keeps the raw value, and the inputs after it decode.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile script(folder.path() + QStringLiteral("/decode.lua"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("function half(x) return x / 2 end\n"
                 "function spin(x) while true do pcall(function() while true do end end) end end\n"
                 "function backtrack(x) return string.find(string.rep('a', 5000), string.rep('a-', 8) .. 'b') or x end\n"
                 "function bomb(x) local s, t = ('x'):rep(1024):rep(1024), {} while true do t[#t + 1] = s .. #t end end\n");
    script.close();
    QFile projectFile(folder.path() + QStringLiteral("/.ulvoproj")); // makes the folder a project's
    ASSERT_TRUE(projectFile.open(QIODevice::WriteOnly));
    projectFile.close();
    try {
        project::SetPath(folder.path().toLocal8Bit().constData());
    } catch (...) {
        // no solution file here: the folder is stored all the same
    }
    struct RestoreProject {
        ~RestoreProject()
        {
            try {
                project::SetPath("NULL");
            } catch (...) {
            }
        }
    } restore;

    seedTree();
    change(moduleId(1, 1), [](CDescribe& d) { std::strcpy(static_cast<CDescribeOfModul&>(d).options, "/scriptDecode=decode.lua"); });
    const char* decoders[] = {"/funcDecode=spin", "/funcDecode=backtrack", "/funcDecode=bomb"};
    for (int i = 0; i < 3; ++i)
        input(1, 1, static_cast<std::uint16_t>(4 + i), EInterface(851), [&](CDescribeOfInput& r) { std::strcpy(r.options, decoders[i]); });
    change(CGID_Input(1, 1, 1), [](CDescribe& d) { std::strcpy(static_cast<CDescribeOfInput&>(d).options, "/funcDecode=half"); });
    makeComplex();
    ASSERT_TRUE(module(0)->isScriptLoaded());

    std::vector<TestInput*> inputs;
    for (int i = 0; i < module(0)->inputList()->objects().size(); ++i)
        inputs.push_back(inputOf(0, i));
    TestInput* halved = nullptr;
    for (TestInput* in : inputs) {
        ASSERT_NE(in, nullptr);
        in->setAddress(IoExternalData(IoExternalData::Short, 0));
        if (in->gid().idInput() == 1)
            halved = in;
    }
    ASSERT_NE(halved, nullptr);
    char block[2] = {0x10, 0x00};
    qint64 t = TimeUlvo::systemTime().value();
    for (int round = 0; round < 2; ++round) {
        t += 20'000'000;
        // The hostile inputs come first, as the module hands the block to its inputs in order.
        std::stable_partition(inputs.begin(), inputs.end(), [&](TestInput* in) { return in != halved; });
        for (TestInput* in : inputs)
            in->onDataChange(block, 2, 0, TimeUlvo(t));
        EXPECT_EQ(halved->lastEvent().data().toDouble(), 8.0) << "the input after the hostile ones decodes";
        for (TestInput* in : inputs) {
            if (in->gid().idInput() >= 4) {
                EXPECT_EQ(in->lastEvent().data().toDouble(), 16.0) << "a failed decoder leaves the raw value";
            }
        }
    }
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("instruction budget exceeded")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("not enough memory")));
    EXPECT_LE(module(0)->lua().memoryInUse(), LuaSandbox::kDefaultMemory);
}

TEST_F(FrameworkTest, AMeterBindsOnlyToAnAnalogParameter)
{
    addParameter(1, 20, "Период");
    ASSERT_NE(add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                        [](CDescribeOfParameter& r) {
                                            r.gid = CGID_Par(1, 21);
                                            r.type = CDescribeOfParameter::TypeString;
                                            r.SetName("text");
                                        }),
              nullptr);
    const GID_Par analog(CGID_Par(1, 20));
    MeterParameter meter;
    EXPECT_FALSE(meter.bindAnalog(GID_Par())) << "no identifier";
    EXPECT_FALSE(meter.bindAnalog(GID_Par(CGID_Par(1, 99)))) << "no such parameter";
    EXPECT_FALSE(meter.bindAnalog(GID_Par(CGID_Par(1, 21)))) << "a text parameter";
    EXPECT_TRUE(meter.gid().isEmpty());
    EXPECT_TRUE(meter.bindAnalog(analog));
    EXPECT_EQ(meter.gid(), analog);
    EXPECT_FALSE(meter.bindAnalog(GID_Par(CGID_Par(1, 21))));
    EXPECT_EQ(meter.gid(), analog) << "a refused parameter leaves the meter as it was";
}

TEST_F(FrameworkTest, MetersPublishMeasurementsThinnedByTheirDoor)
{
    addParameter(1, 20, "Период");
    const GID_Par gid(CGID_Par(1, 20));
    auto lastValue = [] {
        CValueEvent e(0, 0, 0, 0);
        inmemory::store().lastEvent(inmemory::ObjectKind::Parameter, CGID_Par(1, 20).AsValue(), &e);
        return e;
    };
    {
        // Without an identifier a meter never opens and publishes nothing.
        MeterParameter none;
        EXPECT_FALSE(none.open(AbstractValueSource::OnlyForFireEvent));
        none.setValue(5);
        none.clear();
    }
    MeterParameter meter;
    meter.setGID(gid);
    ASSERT_TRUE(meter.open(AbstractValueSource::OnlyForFireEvent));
    EXPECT_FALSE(meter.open(AbstractValueSource::OnlyForFireEvent)) << "already open";
    meter.setValue(1000);
    CValueEvent e = lastValue();
    EXPECT_EQ(e.GetFloat(), 1000.0f);
    EXPECT_EQ(e.m_State.Code(), 1);
    const qint64 first = e.m_Time;
    // The same measurement again within the second: nothing new.
    meter.setValue(1000);
    EXPECT_EQ(lastValue().m_Time, first);
    meter.clear();
    EXPECT_EQ(lastValue().m_State.Code(), 0);
    meter.setValue(250);
    EXPECT_EQ(lastValue().GetFloat(), 250.0f) << "after clear the next value is forced through";
    EXPECT_TRUE(meter.close());
    EXPECT_EQ(lastValue().m_State.Code(), 0);
    EXPECT_EQ(std::uint32_t{lastValue().m_Value}, 0u);
    const qint64 closed = lastValue().m_Time;
    EXPECT_FALSE(meter.close()) << "a second close publishes nothing";
    EXPECT_EQ(lastValue().m_Time, closed);
}
