// The event-vector container: collecting live events, whole vectors, ranges, coverage, clean-up,
// iterators at the edges of vectors, the window enumerator and the diagnostic log.
#include "core/plugin/tests/qtapplication.h"
#include "core/plugin/values/vectorcontainer.h"
#include "core/types/stringconvert.h"
#include "core/types/tests/msgcapture.h"
#include "runtime/basetypes/timeulvo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <initializer_list>
#include <sstream>
#include <vector>

namespace {

CValueEvent ev(qint64 time, std::uint32_t value = 0, std::uint8_t state = 1) { return CValueEvent(time, value, state); }

VectorEventPtr vec(std::initializer_list<qint64> times, std::uint8_t state = 1)
{
    VectorEventPtr v(static_cast<unsigned>(times.size()));
    for (qint64 t : times)
        v->PutEx(ev(t, static_cast<std::uint32_t>(t), state));
    return v;
}

std::vector<qint64> walk(VectorEnumerator& e)
{
    std::vector<qint64> times;
    const CValueEvent* out = nullptr;
    while (e.event(out))
        times.push_back(out->m_Time.m_Ticks);
    return times;
}

constexpr qint64 kMax = VectorContainer::kCurrentTimeKey;

} // namespace

TEST(VectorContainerTest, SingleEventsFillVectorsOf111)
{
    VectorContainer c;
    EXPECT_TRUE(c.isEmpty());
    for (int i = 0; i < 112; ++i)
        ASSERT_TRUE(c.insert(ev(1000 + i, i, 4)));
    const VectorContainer::Map& map = c.vectorMap();
    ASSERT_EQ(map.size(), 3);
    auto it = map.constBegin();
    EXPECT_EQ(it.key(), 1000);
    EXPECT_EQ(it.value()->Count(), 111u);
    EXPECT_EQ(it.value()->MaxCount(), 111u);
    ++it;
    EXPECT_EQ(it.key(), 1111);
    EXPECT_EQ(it.value()->Count(), 1u);
    ++it;
    EXPECT_EQ(it.key(), kMax);
    ASSERT_EQ(it.value()->Count(), 1u);
    const CValueEvent& current = *it.value()->Vector();
    EXPECT_EQ(LONGLONG{current.m_Time.m_Ticks}, kMax);
    EXPECT_EQ(std::uint32_t{current.m_Value}, 111u);
    EXPECT_EQ(current.m_State.Code(), 4);
}

TEST(VectorContainerTest, WholeVectors)
{
    VectorContainer c;
    VectorEventPtr a = vec({100, 110, 120});
    EXPECT_TRUE(c.insert(a));
    EXPECT_EQ(c.vectorMap().value(100), a); // a part that meets nothing is stored as it came
    EXPECT_FALSE(c.insert(a));              // held already
    EXPECT_FALSE(c.insert(VectorEventPtr()));
    EXPECT_FALSE(c.insert(VectorEventPtr(4u))); // empty
    EXPECT_EQ(c.vectorMap().size(), 2);

    // A single event after a whole vector starts a collecting vector of its own.
    EXPECT_TRUE(c.insert(ev(130, 7)));
    EXPECT_EQ(c.vectorMap().size(), 3);
    EXPECT_EQ(c.vectorMap().value(130)->MaxCount(), 111u);
    EXPECT_EQ(std::uint32_t{c.vectorMap().value(kMax)->Vector()->m_Value}, 7u);
    // Another whole vector drops the collecting role: the next single event starts a new vector.
    EXPECT_TRUE(c.insert(vec({140, 150})));
    EXPECT_TRUE(c.insert(ev(160)));
    EXPECT_EQ(c.vectorMap().size(), 5);
    EXPECT_EQ(c.vectorMap().value(130)->Count(), 1u);
}

namespace {

struct Held {
    qint64 time;
    std::uint32_t value;
    bool operator==(const Held& o) const { return time == o.time && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Held& h) { return out << h.time << "=" << h.value; }

// Every stored event, walked by the iterator from the first one (the current-time event left out).
std::vector<Held> heldEvents(const VectorContainer& c)
{
    std::vector<Held> out;
    for (VectorContainer::Iterator it(c, VectorContainer::LeftBound); it.isValid(); ++it)
        if (it.value()->m_Time.m_Ticks != kMax)
            out.push_back({it.value()->m_Time.m_Ticks, std::uint32_t{it.value()->m_Value}});
    return out;
}

// A part of events with these times, each valued by its time plus `bias`.
VectorEventPtr part(std::initializer_list<qint64> times, std::uint32_t bias = 0)
{
    VectorEventPtr v(static_cast<unsigned>(times.size()));
    for (qint64 t : times)
        v->PutEx(ev(t, static_cast<std::uint32_t>(t) + bias));
    return v;
}

} // namespace

// Parts as the station answers neighbouring and overlapping reads (each answer holds the point
// before its range and the point after it; a read resumes at the last point held), and parts that
// land inside a stretch of live values: every point is kept, each time once, and the walk meets
// them in time order.
TEST(VectorContainerTest, OverlappingPartsKeepEveryPointInTimeOrder)
{
    struct Step {
        std::vector<qint64> times; // a part, or, with `live`, single live events
        bool live = false;
        std::uint32_t bias = 0;
    };
    auto every = [](qint64 from, qint64 to) {
        std::vector<qint64> t;
        for (qint64 x = from; x <= to; x += 504)
            t.push_back(x);
        return t;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<qint64> expected;
    } cases[] = {
        {"a read resuming at the last point held", {{{0, 504, 1008, 1512}}, {{1008, 1512}}, {{1008, 1512, 2016, 2520, 3024}}},
         every(0, 3024)},
        {"the point before the range repeated", {{{0, 504, 1008}}, {{1008, 1512, 2016}}}, every(0, 2016)},
        {"the point after the range repeated", {{{1008, 1512, 2016}}, {{0, 504, 1008}}}, every(0, 2016)},
        {"a later read answered first", {{{2016, 2520, 3024}}, {{0, 504, 1008, 1512, 2016}}}, every(0, 3024)},
        {"a part over several held parts", {{{0, 504}}, {{1512, 2016}}, {{3024}}, {every(0, 3528)}}, every(0, 3528)},
        {"a part inside live values", {{every(0, 5040), true}, {{1008, 1512, 2016}}}, every(0, 5040)},
        {"a part over the start of live values", {{every(2520, 5040), true}, {every(0, 3528)}}, every(0, 5040)},
        {"live values going on after a part inside them",
         {{every(0, 2520), true}, {{504, 1008, 1512}}, {every(3024, 5040), true}}, every(0, 5040)},
        {"a live value at the time of a held point", {{{0, 504, 1008}}, {{1008}, true}, {{1512}, true}}, every(0, 1512)},
        {"a live value before the newest held point", {{{0, 504, 1512}}, {{1008}, true}, {{2016}, true}}, every(0, 2016)},
        {"a part out of time order at a held key", {{{0, 504}}, {{0, 1512, 1008}}}, every(0, 1512)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VectorContainer container;
        for (const Step& step : c.steps) {
            if (step.live) {
                for (qint64 t : step.times)
                    ASSERT_TRUE(container.insert(ev(t, static_cast<std::uint32_t>(t))));
            } else {
                VectorEventPtr v(static_cast<unsigned>(step.times.size()));
                for (qint64 t : step.times)
                    v->PutEx(ev(t, static_cast<std::uint32_t>(t) + step.bias));
                EXPECT_TRUE(container.insert(v));
            }
        }
        std::vector<Held> expected;
        for (qint64 t : c.expected)
            expected.push_back({t, static_cast<std::uint32_t>(t)});
        EXPECT_EQ(heldEvents(container), expected);
        // Every window walks from the point before it to the point after it.
        for (std::size_t i = 1; i + 1 < c.expected.size(); ++i) {
            VectorEnumerator at(container, CTimeUlvo(c.expected[i]));
            EXPECT_EQ(walk(at), (std::vector<qint64>{c.expected[i - 1], c.expected[i], c.expected[i + 1]})) << c.expected[i];
        }
        // The newest value is the current one.
        EXPECT_EQ(std::uint32_t{container.getLastEvent().m_Value}, static_cast<std::uint32_t>(c.expected.back()));
    }

    // A time held twice keeps the value held first.
    VectorContainer c;
    ASSERT_TRUE(c.insert(part({0, 504}, 1)));
    ASSERT_TRUE(c.insert(part({504, 1008}, 9)));
    EXPECT_EQ(heldEvents(c), (std::vector<Held>{{0, 1}, {504, 505}, {1008, 1017}}));
    ASSERT_TRUE(c.insert(part({0, 504, 1008, 1512}, 3)));
    EXPECT_EQ(heldEvents(c), (std::vector<Held>{{0, 1}, {504, 505}, {1008, 1017}, {1512, 1515}}));
    EXPECT_TRUE(c.isInTimeOrder(c.vectorMap().first().data()));

    // A merge larger than one vector can hold is kept in several, in time order.
    VectorContainer big;
    VectorEventPtr evens(40000u), odds(40000u);
    for (qint64 i = 0; i < 40000; ++i) {
        evens->PutEx(ev(2 * i, std::uint32_t(2 * i)));
        odds->PutEx(ev(2 * i + 1, std::uint32_t(2 * i + 1)));
    }
    ASSERT_TRUE(big.insert(evens));
    ASSERT_TRUE(big.insert(odds));
    const std::vector<Held> all = heldEvents(big);
    ASSERT_EQ(all.size(), 80000u);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], (Held{qint64(i), std::uint32_t(i)}));
    EXPECT_EQ(big.vectorMap().size(), 3); // two vectors and the current-time one
}

TEST(VectorContainerTest, TimeOrderIsCheckedAsVectorsAndEventsArrive)
{
    const struct {
        const char* name;
        std::vector<qint64> times;
        bool ordered;
    } cases[] = {
        {"one event", {100}, true},
        {"rising", {100, 110, 120, 130}, true},
        {"equal times", {100, 100, 110, 110}, true},
        {"last earlier", {100, 110, 120, 115}, false},
        {"second earlier", {100, 90, 120, 130}, false},
        {"falling", {130, 120, 110, 100}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As a whole vector.
        VectorContainer whole;
        VectorEventPtr v(static_cast<unsigned>(c.times.size()));
        for (qint64 t : c.times)
            v->PutEx(ev(t));
        ASSERT_TRUE(whole.insert(v));
        EXPECT_EQ(whole.isInTimeOrder(v.data()), c.ordered);
        // As live events into a collecting vector.
        VectorContainer live;
        for (qint64 t : c.times)
            ASSERT_TRUE(live.insert(ev(t)));
        const VectorEventPtr collecting = live.vectorMap().value(c.times.front());
        ASSERT_TRUE(collecting);
        EXPECT_EQ(live.isInTimeOrder(collecting.data()), c.ordered);
        // The current-time vector holds one event.
        EXPECT_TRUE(live.isInTimeOrder(live.vectorMap().value(kMax).data()));
    }

    // A vector that is not (or no longer) the container's is not in order for it.
    VectorContainer c;
    VectorEventPtr a = vec({100, 110});
    VectorEventPtr b = vec({200, 210});
    VectorEventPtr stranger = vec({300, 310});
    ASSERT_TRUE(c.insert(a));
    ASSERT_TRUE(c.insert(b));
    EXPECT_FALSE(c.isInTimeOrder(stranger.data()));
    EXPECT_FALSE(c.isInTimeOrder(nullptr));
    // A part at a held key is merged into the vector held there: neither is the container's
    // own vector any more, the merged one is.
    VectorEventPtr sameKey = vec({100, 105});
    EXPECT_TRUE(c.insert(sameKey));
    EXPECT_FALSE(c.isInTimeOrder(sameKey.data()));
    EXPECT_FALSE(c.isInTimeOrder(a.data()));
    EXPECT_EQ(c.vectorMap().value(100)->Count(), 3u);
    EXPECT_TRUE(c.isInTimeOrder(c.vectorMap().value(100).data()));
    c.clearOutside(TimeUlvoRange(TimeUlvo(150), TimeUlvo(250)), false);
    EXPECT_FALSE(c.vectorMap().contains(100));
    EXPECT_FALSE(c.isInTimeOrder(a.data()));
    EXPECT_TRUE(c.isInTimeOrder(b.data()));
    c.clear();
    EXPECT_FALSE(c.isInTimeOrder(b.data()));

    // A collecting vector that lost its order keeps it lost; its successor starts ordered.
    VectorContainer d;
    ASSERT_TRUE(d.insert(ev(1000)));
    ASSERT_TRUE(d.insert(ev(999)));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(d.insert(ev(2000 + i)));
    auto it = d.vectorMap().constBegin();
    EXPECT_FALSE(d.isInTimeOrder(it.value().data()));
    ++it;
    EXPECT_TRUE(d.isInTimeOrder(it.value().data()));
}

TEST(VectorContainerTest, LiveEventAtTheTimeOfAHistoryPointKeepsOneValue)
{
    VectorContainer c;
    ASSERT_TRUE(c.insert(vec({100, 110})));
    ASSERT_TRUE(c.insert(ev(100, 42)));
    ASSERT_TRUE(c.insert(ev(120, 43)));
    // The stored point stands; the later event starts a collecting vector.
    ASSERT_EQ(c.vectorMap().size(), 3);
    EXPECT_EQ(c.vectorMap().value(100)->Count(), 2u);
    EXPECT_EQ(std::uint32_t{c.vectorMap().value(100)->Vector()->m_Value}, 100u);
    const VectorEventPtr collecting = c.vectorMap().value(120);
    ASSERT_TRUE(collecting);
    EXPECT_EQ(collecting->MaxCount(), 111u);
    EXPECT_EQ(std::uint32_t{c.getLastEvent().m_Value}, 43u);
    EXPECT_FALSE(c.insert(ev(kMax)));
}

TEST(VectorContainerTest, Ranges)
{
    VectorContainer c;
    EXPECT_EQ(c.getRange(true).start().value(), 0);
    EXPECT_EQ(c.getRange(true).stop().value(), 0);
    c.insert(vec({100, 150}));
    c.insert(vec({200, 260}));
    EXPECT_EQ(c.getRange(true).start().value(), 100);
    EXPECT_EQ(c.getRange(true).stop().value(), kMax);
    EXPECT_EQ(c.getRange(false).start().value(), 100);
    EXPECT_EQ(c.getRange(false).stop().value(), 260);
}

TEST(VectorContainerTest, Fraction)
{
    VectorContainer c;
    c.insert(vec({100, 150}));
    c.insert(vec({200, 250})); // 100 ticks covered in all
    EXPECT_DOUBLE_EQ(c.calcFraction(TimeUlvoRange(TimeUlvo(0), TimeUlvo(200))), 0.5);
    EXPECT_DOUBLE_EQ(c.calcFraction(TimeUlvoRange(TimeUlvo(100), TimeUlvo(150))), 1.0);
    EXPECT_DOUBLE_EQ(c.calcFraction(TimeUlvoRange(TimeUlvo(100), TimeUlvo(100))), 0.0);
    EXPECT_DOUBLE_EQ(c.calcFraction(TimeUlvoRange(TimeUlvo(100), TimeUlvo(50))), 0.0);
}

TEST(VectorContainerTest, LastEvent)
{
    VectorContainer c;
    CValueEvent none = c.getLastEvent();
    EXPECT_EQ(LONGLONG{none.m_Time.m_Ticks}, 0);
    EXPECT_EQ(std::uint32_t{none.m_Value}, 0u);
    EXPECT_EQ(std::uint8_t(none.m_State), 0);
    c.insert(ev(100, 9, 5 | 0x20));
    const qint64 before = CTimeUlvo::GetServerTime().m_Ticks;
    CValueEvent last = c.getLastEvent();
    EXPECT_EQ(std::uint32_t{last.m_Value}, 9u);
    EXPECT_EQ(last.m_State.Code(), 5);
    EXPECT_EQ(std::uint8_t(last.m_State) & 0xE0, 0); // only the code is copied
    EXPECT_GE(LONGLONG{last.m_Time.m_Ticks}, before);
    EXPECT_LE(LONGLONG{last.m_Time.m_Ticks}, LONGLONG{CTimeUlvo::GetServerTime().m_Ticks});
}

TEST(VectorContainerTest, ClearOutside)
{
    auto make = [](VectorContainer& c) {
        c.insert(vec({100, 150}));
        c.insert(vec({200, 250}));
        c.insert(vec({300, 350}));
    };
    auto keys = [](const VectorContainer& c) { return c.vectorMap().keys(); };
    {
        VectorContainer c;
        make(c);
        c.clearOutside(TimeUlvoRange(TimeUlvo(210), TimeUlvo(240)), true);
        EXPECT_EQ(keys(c), (QList<qint64>{200, kMax}));
    }
    {
        VectorContainer c;
        make(c);
        c.clearOutside(TimeUlvoRange(TimeUlvo(150), TimeUlvo(200)), false); // touching ends overlap
        EXPECT_EQ(keys(c), (QList<qint64>{100, 200}));
        EXPECT_EQ(LONGLONG{c.getLastEvent().m_Time.m_Ticks}, 0); // the current-time vector went too
        c.insert(ev(400, 1));
        EXPECT_EQ(keys(c), (QList<qint64>{100, 200, 400, kMax}));
    }
    {
        // One vector before the range and the current-time vector: the vector stays.
        VectorContainer c;
        c.insert(vec({100, 150}));
        c.clearOutside(TimeUlvoRange(TimeUlvo(500), TimeUlvo(600)), true);
        EXPECT_EQ(keys(c), (QList<qint64>{100, kMax}));
        c.clearOutside(TimeUlvoRange(TimeUlvo(500), TimeUlvo(600)), false);
        EXPECT_TRUE(c.isEmpty());
    }
    {
        // A vector whose events run backwards is removed with a log line.
        VectorContainer c;
        c.insert(vec({300, 200}));
        c.insert(vec({400, 450}));
        MessageCapture capture;
        c.clearOutside(TimeUlvoRange(TimeUlvo(0), TimeUlvo(1000)), true);
        EXPECT_EQ(keys(c), (QList<qint64>{400, kMax}));
        EXPECT_TRUE(capture.anyContains("vector time range invalid"));
    }
}

TEST(VectorContainerTest, IteratorsFindTheEdgesOfVectors)
{
    VectorContainer c;
    c.insert(vec({10, 20, 30}));
    c.insert(vec({40, 50, 60}));
    using It = VectorContainer::Iterator;
    struct Case {
        qint64 t;
        VectorContainer::BoundTime side;
        qint64 expected; // -1: not valid
    };
    const Case cases[] = {
        // The last event before t.
        {35, VectorContainer::LeftBound, 30}, // the last event of the first vector
        {40, VectorContainer::LeftBound, 30},
        {45, VectorContainer::LeftBound, 40},
        {60, VectorContainer::LeftBound, 50},
        {65, VectorContainer::LeftBound, 60}, // the last stored event
        {10, VectorContainer::LeftBound, 10}, // nothing earlier: the very first event
        {5, VectorContainer::LeftBound, 10},
        // One past the first event after t.
        {25, VectorContainer::RightBound, 40}, // first after is 30, the last of its vector
        {30, VectorContainer::RightBound, 50},
        {5, VectorContainer::RightBound, 20},
        {55, VectorContainer::RightBound, kMax},
        {60, VectorContainer::RightBound, -1}, // first after is the current-time event
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "t " << k.t << " side " << int(k.side));
        It it(c, CTimeUlvo(k.t), k.side);
        if (k.expected < 0) {
            EXPECT_FALSE(it.isValid());
        } else {
            ASSERT_TRUE(it.isValid());
            EXPECT_EQ(LONGLONG{it.value()->m_Time.m_Ticks}, k.expected);
        }
    }

    // Walking across vectors both ways.
    It first(c, VectorContainer::LeftBound);
    ASSERT_TRUE(first.isValid());
    std::vector<qint64> up;
    for (It it = first; it.isValid(); ++it)
        up.push_back(it.value()->m_Time.m_Ticks);
    EXPECT_EQ(up, (std::vector<qint64>{10, 20, 30, 40, 50, 60, kMax}));
    It last(c, VectorContainer::RightBound);
    EXPECT_EQ(LONGLONG{last.value()->m_Time.m_Ticks}, kMax);
    std::vector<qint64> down;
    for (int i = 0; i < 8; ++i, --last)
        down.push_back(last.value()->m_Time.m_Ticks);
    EXPECT_EQ(down, (std::vector<qint64>{kMax, 60, 50, 40, 30, 20, 10, 10}));
    EXPECT_FALSE(It(c).isValid());
    VectorContainer empty;
    EXPECT_FALSE(It(empty, CTimeUlvo(5), VectorContainer::LeftBound).isValid());
    EXPECT_FALSE(It(empty, VectorContainer::RightBound).isValid());
}

TEST(VectorContainerTest, EnumeratorGivesOneEventOnEachSide)
{
    VectorContainer c;
    c.insert(vec({10, 20, 30}));
    c.insert(vec({40, 50, 60}));
    VectorEnumerator window(c, TimeUlvoRange(TimeUlvo(25), TimeUlvo(45)));
    EXPECT_EQ(walk(window), (std::vector<qint64>{20, 30, 40, 50}));
    window.rewind();
    EXPECT_EQ(walk(window), (std::vector<qint64>{20, 30, 40, 50}));

    VectorEnumerator atTime(c, CTimeUlvo(30));
    EXPECT_EQ(walk(atTime), (std::vector<qint64>{20, 30, 40}));

    VectorEnumerator all(c);
    EXPECT_EQ(walk(all), (std::vector<qint64>{10, 20, 30, 40, 50, 60, kMax}));

    // A window outside the container's range enumerates nothing.
    VectorEnumerator before(c, TimeUlvoRange(TimeUlvo(1), TimeUlvo(5)));
    EXPECT_TRUE(walk(before).empty());
}

TEST(VectorContainerTest, EnumeratorSegments)
{
    VectorContainer c;
    VectorEventPtr v(4u);
    v->PutEx(ev(10, 0, 0));
    v->PutEx(ev(20, 0, 1));
    v->PutEx(ev(30, 0, 0));
    v->PutEx(ev(40, 0, 5));
    c.insert(v);
    VectorEnumerator e(c, TimeUlvoRange(TimeUlvo(10), TimeUlvo(40)));
    std::vector<UINT> segments;
    const CValueEvent* out = nullptr;
    for (UINT s; (s = e.event(out)) != 0;)
        segments.push_back(s);
    // The first answer is 1, then each tells whether the previous event had a state code.
    EXPECT_EQ(segments, (std::vector<UINT>{1, 1, 2, 1, 2}));
}

TEST(VectorContainerTest, LogMarksBrokenTimeOrder)
{
    VectorContainer c;
    c.insert(vec({100000000, 100000000, 90000000}));
    for (int i = 0; i < 3; ++i)
        c.insert(ev(200000000 + i));

    std::ostringstream bytes;
    c.log(bytes, nullptr);
    const QString text = TextCodecWindows1251::instance()->toUnicode(bytes.str().c_str(), -1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("#0.Размер 3/3 (from history)\n   [")));
    EXPECT_TRUE(text.contains(QStringLiteral("#1.Размер 3/111 (from realtime)\n")));
    EXPECT_EQ(text.count(QStringLiteral(" .Два события с одинаковым временем!\n")), 1);
    EXPECT_EQ(text.count(QStringLiteral(" .Нарушена последовательность времени!\n")), 1);
    EXPECT_EQ(text.count(QStringLiteral("\n\t")), 6);
    EXPECT_FALSE(text.contains(QStringLiteral("#2")));

    QString unicode;
    QTextStream stream(&unicode);
    c.log(stream, nullptr);
    stream.flush();
    EXPECT_TRUE(unicode.startsWith(QStringLiteral("#0.Размер 3/3 (from history)\r\n[")));
    EXPECT_EQ(unicode.count(QStringLiteral(" .Два события с одинаковым временем!\r\n")), 1);
    EXPECT_EQ(unicode.count(QStringLiteral("\r\n\r\n")), 2);
}

TEST(VectorContainerTest, HandlesTravelInQueuedSignalsAndReleaseTheirVector)
{
    qttesting::application();
    EXPECT_NE(QMetaType::type("VectorEventPtr"), 0);

    QThread worker;
    worker.start();
    QObject sender;
    QObject receiver;
    receiver.moveToThread(&worker);
    std::atomic<int> count{0};
    std::atomic<CVectorEvent*> seen{nullptr};
    CVectorEvent* raw = nullptr;
    {
        VectorEventPtr v = vec({1, 2, 3});
        raw = v.data();
        QMetaObject::invokeMethod(&receiver, [v, &count, &seen] {
            seen = v.data();
            count = static_cast<int>(v->Count());
        }, Qt::QueuedConnection);
    }
    QElapsedTimer clock;
    clock.start();
    while (count == 0 && clock.elapsed() < 10000)
        QThread::msleep(2);
    worker.quit();
    worker.wait();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(seen.load(), raw);

    // Copies share one vector; the last one gives it back to the runtime.
    VectorEventPtr a(4u);
    VectorEventPtr b = a;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == VectorEventPtr(4u));
    EXPECT_TRUE(VectorEventPtr().isNull());
    EXPECT_TRUE(VectorEventPtr(70000u).isNull()); // more than a vector can hold
}
