// The history engine over a value source fed by the in-memory data server: what it asks for when
// the range moves, how requests made during a download are merged, and how live data is kept.
#include "core/plugin/tests/historystation.h"
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/historyengine.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "platform/win/time.h"

#include <QSignalSpy>

#include <algorithm>
#include <deque>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace {

using namespace valuetesting;
using Post = AbstractValueSource::Post;

constexpr qint64 kSecond = 10'000'000;

class HistoryEngineTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        addParameter(1);
        base_ = CTimeUlvo::GetServerTime().m_Ticks - 24 * 3600 * kSecond;
    }

    // Seconds after a base one day ago.
    qint64 t(qint64 seconds) const { return base_ + seconds * kSecond; }
    TimeUlvoRange r(qint64 from, qint64 to) const { return TimeUlvoRange(TimeUlvo(t(from)), TimeUlvo(t(to))); }

    // The source's answers feed the engine, as its owner does.
    static void feed(ValueSourceParameter& source, HistoryEngine& engine)
    {
        QObject::connect(&source, &AbstractValueSource::historyRequestReply, &engine, &HistoryEngine::addHistoryVector);
        QObject::connect(&source, &AbstractValueSource::historyRequestEnd, &engine,
                         [&engine](UINT) { engine.endHistoryRequest(); });
    }

    // Answers the oldest waiting request with one event per second of its range and ends it.
    void answerOldest()
    {
        const auto pending = inmemory::store().pendingHistory();
        ASSERT_FALSE(pending.empty());
        const inmemory::HistoryRequest& request = pending.front();
        std::vector<CValueEvent> events;
        for (qint64 x = request.range.m_Begin.m_Ticks; x <= request.range.m_End.m_Ticks; x += kSecond)
            events.emplace_back(x, 1);
        ASSERT_TRUE(inmemory::store().answerHistory(request.serial, events.data(), events.size()));
        ASSERT_TRUE(inmemory::store().endHistory(request.serial));
    }

    static std::pair<qint64, qint64> lastRequested()
    {
        const auto pending = inmemory::store().pendingHistory();
        if (pending.empty())
            return {0, 0};
        return {LONGLONG(pending.back().range.m_Begin), LONGLONG(pending.back().range.m_End)};
    }

    qint64 base_ = 0;
};

TEST_F(HistoryEngineTest, MovingTheRangeAsksOnlyForWhatIsMissing)
{
    ValueSourceParameter source;
    ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Realtime));
    HistoryEngine engine(&source);
    feed(source, engine);
    QSignalSpy ends(&engine, &HistoryEngine::downloadEnd);

    engine.setHistoryRange(r(10, 20));
    EXPECT_TRUE(engine.isDownloading());
    EXPECT_EQ(lastRequested(), std::make_pair(t(10), t(20)));
    answerOldest();
    ASSERT_TRUE(pumpUntil([&] { return ends.count() == 1; }));
    EXPECT_FALSE(engine.isDownloading());

    // [10, 20] moved to [15, 30]: only (20, 30] is asked, the range becomes [10, 30].
    engine.setHistoryRange(r(15, 30));
    EXPECT_EQ(lastRequested(), std::make_pair(t(20) + 1, t(30)));
    EXPECT_EQ(engine.range().start().value(), t(10));
    EXPECT_EQ(engine.range().stop().value(), t(30));
    answerOldest();
    ASSERT_TRUE(pumpUntil([&] { return ends.count() == 2; }));
    // Answers with one event a second: [10, 20] and (20, 29 + 1 tick] of [10, 30] are held.
    EXPECT_NEAR(engine.getDownloadFraction(), 0.95, 1e-9);

    // A range inside the covered one asks nothing.
    engine.setHistoryRange(r(12, 18));
    EXPECT_TRUE(inmemory::store().pendingHistory().empty());
}

TEST_F(HistoryEngineTest, RequestsDuringADownloadBecomeOnePendingRequest)
{
    ValueSourceParameter source;
    ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Realtime));
    HistoryEngine engine(&source);
    feed(source, engine);
    QSignalSpy starts(&engine, &HistoryEngine::downloadStart);
    QSignalSpy ends(&engine, &HistoryEngine::downloadEnd);

    engine.setHistoryRange(r(100, 200));
    engine.setHistoryRange(r(100, 300)); // asks (200, 300] while the first is running
    engine.setHistoryRange(r(50, 300));  // asks [50, 100) too
    EXPECT_EQ(inmemory::store().pendingHistory().size(), 1u);
    answerOldest();
    ASSERT_TRUE(pumpUntil([&] { return ends.count() == 1; }));
    // One request for the merged pending range, less what arrived.
    const auto pending = inmemory::store().pendingHistory();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(starts.count(), 2);
    EXPECT_EQ(LONGLONG{pending.front().range.m_Begin.m_Ticks}, t(50));
    EXPECT_EQ(LONGLONG{pending.front().range.m_End.m_Ticks}, t(300));
    answerOldest();
    ASSERT_TRUE(pumpUntil([&] { return ends.count() == 2; }));
}

TEST_F(HistoryEngineTest, AFutureRangeIsDeniedButKept)
{
    ValueSourceParameter source;
    ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Realtime));
    HistoryEngine engine(&source);
    QSignalSpy denied(&engine, &HistoryEngine::requestDenied);
    const qint64 future = CTimeUlvo::GetServerTime().m_Ticks + 3600 * kSecond;
    const TimeUlvoRange ahead(TimeUlvo(future), TimeUlvo(future + kSecond));
    engine.setHistoryRange(ahead);
    EXPECT_EQ(denied.count(), 1);
    EXPECT_TRUE(inmemory::store().pendingHistory().empty());
    EXPECT_EQ(engine.range().start(), ahead.start());
    EXPECT_EQ(engine.range().stop(), ahead.stop());
}

// A live vector of up to 50 events is stored event by event, a longer one as it is.
TEST_F(HistoryEngineTest, LiveVectorsAreStoredByTheirLength)
{
    struct Case {
        unsigned events;
        bool keptWhole;
    };
    for (const Case c : {Case{50, false}, Case{51, true}}) {
        ValueSourceParameter source;
        HistoryEngine engine(&source);
        // The range covers the vector: taken without requests.
        engine.setHistoryRange(r(0, 1000));
        VectorEventPtr v(c.events);
        for (unsigned i = 0; i < c.events; ++i)
            v->Vector()[i] = CValueEvent(t(10 + i), i);
        v->RefCount() = static_cast<std::uint16_t>(c.events);
        ASSERT_TRUE(engine.addRealTimeVector(v)) << c.events;
        const auto& map = engine.vectors().vectorMap();
        const bool whole = std::any_of(map.begin(), map.end(), [&](const VectorEventPtr& p) { return p == v; });
        EXPECT_EQ(whole, c.keptWhole) << c.events;
        EXPECT_EQ(std::uint32_t{engine.getLastEvent().m_Value}, c.events - 1) << c.events;
        // An event outside the range is not taken.
        EXPECT_FALSE(engine.addRealTimeEvent(CValueEvent(t(5000), 1)));
    }
}

// ---- the engine over a station that answers as the station does

using historysim::kMs;

// A history point as the comparisons print it.
struct Point {
    qint64 time;
    std::uint32_t value;
    bool operator==(const Point& o) const { return time == o.time && value == o.value; }
};

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << p.time << "=" << p.value; }

std::vector<Point> points(const std::vector<CValueEvent>& events)
{
    std::vector<Point> out;
    for (const CValueEvent& e : events)
        out.push_back({e.m_Time.m_Ticks, std::uint32_t{e.m_Value}});
    return out;
}

// The engine's held points in [from, to], walked in the container's order.
std::vector<Point> heldPoints(const HistoryEngine& engine, qint64 from, qint64 to)
{
    std::vector<Point> out;
    for (VectorContainer::Iterator it(engine.vectors(), VectorContainer::LeftBound); it.isValid(); ++it) {
        const qint64 time = it.value()->m_Time.m_Ticks;
        if (time >= from && time <= to)
            out.push_back({time, std::uint32_t{it.value()->m_Value}});
    }
    return out;
}

// Where two point lists part, for a failure's text.
std::string difference(const std::vector<Point>& held, const std::vector<Point>& stored)
{
    std::size_t i = 0;
    while (i < held.size() && i < stored.size() && held[i] == stored[i])
        ++i;
    std::ostringstream out;
    out << held.size() << " points held of " << stored.size() << " stored; first difference at " << i;
    if (i < stored.size())
        out << ": stored " << stored[i];
    if (i < held.size())
        out << ", held " << held[i];
    return out.str();
}

// Whether the walk of the whole container meets its points in time order.
bool inTimeOrder(const HistoryEngine& engine)
{
    qint64 previous = std::numeric_limits<qint64>::min();
    for (VectorContainer::Iterator it(engine.vectors(), VectorContainer::LeftBound); it.isValid(); ++it) {
        if (it.value()->m_Time.m_Ticks <= previous)
            return false;
        previous = it.value()->m_Time.m_Ticks;
    }
    return true;
}

// An engine over an open value source; the engine's reads go to the station, whose answers come
// back after `delay` (parts, then the end) as the owner of an engine feeds them, while the points
// the station makes arrive live at their time.
class StationRun {
public:
    StationRun(historysim::Station& station, ValueSourceParameter& source, historysim::ServerClock& clock)
        : m_station(station), m_clock(clock), engine(&source)
    {
        inmemory::store().setHistoryHandler([this](const inmemory::HistoryRequest& r) { m_asked.push_back(r); });
        m_live = station.madeBy(station.now());
    }
    ~StationRun() { inmemory::store().setHistoryHandler(nullptr); }

    struct Flight {
        UINT id;
        std::deque<historysim::Message> left;
        qint64 due;
    };

    // Turns the reads asked since the last call into answers on their way.
    void take()
    {
        for (const inmemory::HistoryRequest& r : m_asked) {
            if (trace)
                std::cerr << "  read " << r.idRequest << " [" << (r.range.m_Begin.m_Ticks - m_station.first()) / kMs << ", "
                          << (r.range.m_End.m_Ticks - m_station.first()) / kMs << "] stored "
                          << m_station.stored() << " at " << (m_station.now() - m_station.first()) / kMs << "\n";
            auto answer = m_station.answer(r.idRequest, r.range.m_Begin.m_Ticks, r.range.m_End.m_Ticks);
            flights.push_back(Flight{r.idRequest, {std::make_move_iterator(answer.begin()), std::make_move_iterator(answer.end())},
                                     m_station.now() + delay});
            ++reads;
        }
        m_asked.clear();
    }
    // The next message of flight `i`; the flight goes when its end was delivered.
    void deliver(std::size_t i)
    {
        Flight& f = flights[i];
        const historysim::Message m = std::move(f.left.front());
        f.left.pop_front();
        if (f.left.empty())
            flights.erase(flights.begin() + std::ptrdiff_t(i));
        if (trace)
            std::cerr << "  deliver " << m.id << (m.end ? " end" : " part ")
                      << (m.part.empty() ? 0 : (m.part.front().m_Time.m_Ticks - m_station.first()) / kMs) << ".."
                      << (m.part.empty() ? 0 : (m.part.back().m_Time.m_Ticks - m_station.first()) / kMs)
                      << " engine range [" << (engine.range().start().value() - m_station.first()) / kMs << ", "
                      << (engine.range().stop().value() - m_station.first()) / kMs << "] unanswered ["
                      << (engine.unanswered().start().value() - m_station.first()) / kMs << "]\n";
        if (m.end)
            engine.endHistoryRequest(m.id);
        else
            engine.addHistoryVector(historysim::vectorOf(m.part, m.id));
        take();
    }
    // Moves the present to `t` in steps of at most 250 ms; on the way the points made arrive live,
    // due answers arrive whole and (with `timer`) the engine's catch-up timer is served.
    void advanceTo(qint64 t, bool answers = true, bool timer = true)
    {
        while (m_station.now() < t) {
            const qint64 next = std::min(t, m_station.now() + 250 * kMs);
            m_station.setNow(next);
            m_clock.set(next);
            for (; m_station.point(m_live).m_Time.m_Ticks <= next; ++m_live) {
                engine.addRealTimeEvent(m_station.point(m_live));
                take();
            }
            for (std::size_t i = 0; answers && i < flights.size();) {
                if (flights[i].due <= next) {
                    const std::size_t before = flights.size();
                    deliver(i);
                    if (flights.size() < before)
                        continue; // the flight ended; the next one moved to i
                } else {
                    ++i;
                }
            }
            if (timer) {
                engine.readUnansweredAgain(); // as the engine's timer does
                take();
            }
        }
    }
    void settle(qint64 until)
    {
        while (!flights.empty())
            deliver(0);
        advanceTo(until);
        while (!flights.empty())
            deliver(0);
    }

    historysim::Station& m_station;
    historysim::ServerClock& m_clock;
    HistoryEngine engine;
    std::vector<inmemory::HistoryRequest> m_asked;
    std::vector<Flight> flights;
    qint64 m_live = 0;
    qint64 delay = 0;
    int reads = 0;
    bool trace = false;
};

// A graph added within the checked minute: the first answer ends where the storage stood (it runs
// 1 to 3 s behind the live values), the live values begin after the addition, and the stretch in
// between is read again once the storage has caught up; a refresh clears the live values too and
// opens such a stretch again.
TEST_F(HistoryEngineTest, StoredPointsBetweenTheFirstAnswerAndTheFirstLiveValueAreReadOnceStored)
{
    const struct {
        const char* name;
        qint64 afterMark;    // ms after a hand-over the graph is added
        qint64 answerDelay;  // ms an answer takes
        qint64 refreshAfter; // ms after the addition the range is refreshed, -1: never
        qint64 step;         // ms between points
    } cases[] = {
        {"added just after a hand-over, answered at once", 100, 0, -1, 504},
        {"added just before a hand-over", 1900, 0, -1, 504},
        {"answered after the first live values", 700, 1500, -1, 504},
        {"answered after the next hand-over", 300, 2500, -1, 504},
        {"refreshed after the first answer", 700, 200, 5000, 504},
        {"refreshed just after a hand-over", 1100, 0, 3100, 504},
        {"values every 100 ms", 500, 300, -1, 100},
        {"a point every 40 s, the last one made just before", 1900, 100, -1, 40'000},
    };
    historysim::ServerClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph is added at `added`; a point of the slow parameter was made 1.5 s before it.
        const qint64 mark = base_ - base_ % historysim::kHandOver;
        const qint64 added = mark + c.afterMark * kMs;
        const qint64 first = c.step == 40'000 ? added - 1500 * kMs - 100 * c.step * kMs : mark - 3600 * kSecond;
        historysim::Station station(first, c.step * kMs, 8);
        station.setNow(added);
        clock.set(added);
        ValueSourceParameter source;
        ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Realtime));
        StationRun run(station, source, clock);
        run.delay = c.answerDelay * kMs;
        const TimeUlvoRange shown(TimeUlvo(added - 60 * kSecond), TimeUlvo(added + 30 * kSecond));
        run.engine.setHistoryRange(shown);
        run.take();
        ASSERT_EQ(run.flights.size(), 1u);
        if (c.refreshAfter >= 0) {
            run.advanceTo(added + c.refreshAfter * kMs);
            run.engine.refreshAll(shown);
            run.take();
        }
        run.advanceTo(added + 25 * kSecond);
        run.settle(added + 25 * kSecond);
        const qint64 now = station.now();
        const auto held = heldPoints(run.engine, shown.start().value(), now);
        const auto stored = points(station.made(shown.start().value(), now));
        EXPECT_TRUE(held == stored) << difference(held, stored);
        EXPECT_TRUE(inTimeOrder(run.engine));
        EXPECT_EQ(run.engine.unanswered().start().value(), 0) << "nothing is left to read again";
        EXPECT_LE(run.reads, 12) << "the stretch is read again a few times at most";
    }
}

// The catch-up read runs on the engine's own timer too (a parameter without live values).
TEST_F(HistoryEngineTest, TheUnansweredStretchIsReadAgainOnATimer)
{
    struct Scale {
        double before = win::timeScale();
        Scale() { win::setTimeScale(1000); } // the catch-up wait of 3 s becomes 3 ms
        ~Scale() { win::setTimeScale(before); }
    } scale;
    ValueSourceParameter source;
    ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Realtime));
    HistoryEngine engine(&source);
    const qint64 now = CTimeUlvo::GetServerTime().m_Ticks;
    engine.setHistoryRange(TimeUlvoRange(TimeUlvo(now - 60 * kSecond), TimeUlvo(now + 30 * kSecond)));
    auto pending = inmemory::store().pendingHistory();
    ASSERT_EQ(pending.size(), 1u);
    // The storage's last point lies before the read's end: the stretch after it is not answered.
    const CValueEvent last(now - 5 * kSecond, 7, 1);
    VectorEventPtr answer = historysim::vectorOf({last}, pending.front().idRequest);
    ASSERT_TRUE(engine.addHistoryVector(answer));
    ASSERT_TRUE(engine.endHistoryRequest(pending.front().idRequest));
    const TimeUlvoRange unanswered = engine.unanswered();
    ASSERT_GT(unanswered.start().value(), 0);
    EXPECT_GT(unanswered.start().value(), now - 5 * kSecond);
    EXPECT_EQ(unanswered.stop().value(), LONGLONG{pending.front().range.m_End.m_Ticks});
    ASSERT_TRUE(pumpUntil([&] { return inmemory::store().pendingHistory().size() == 2; }));
    const inmemory::HistoryRequest again = inmemory::store().pendingHistory().back();
    EXPECT_EQ(LONGLONG{again.range.m_Begin.m_Ticks}, unanswered.start().value());
    EXPECT_TRUE(engine.isDownloading());
}

// View moves while answers are on their way, at random (a fixed seed): jumps, scrolls, zooms,
// following the present, refreshes and clean-ups, with answers delivered late and out of the
// order of their reads (one read's parts stay in order). When everything has arrived, the engine
// holds every stored point of the range it covers, once and in time order. HISTORY_RUN_TRACE=n
// prints what run n does.
TEST_F(HistoryEngineTest, ViewMovesWhileAnswersAreOnTheirWayLeaveEveryStoredPointHeld)
{
    historysim::ServerClock clock;
    std::mt19937 random(20270101);
    auto uniform = [&](qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(random); };
    ValueSourceParameter source;
    ASSERT_TRUE(source.open(GID_Par(kStation, 1), Post::Realtime));
    const int runs = 3000;
    int wrong = 0;
    const int traced = qEnvironmentVariableIsSet("HISTORY_RUN_TRACE") ? qEnvironmentVariableIntValue("HISTORY_RUN_TRACE") : -1;
    for (int run = 0; run < runs; ++run) {
        const qint64 step = std::vector<qint64>{504, 504, 250, 2000}[uniform(0, 3)] * kMs;
        const qint64 start = base_ + uniform(0, 3600) * kSecond;
        historysim::Station station(start - 2 * 3600 * kSecond, step, int(uniform(1, 12)));
        station.setNow(start);
        clock.set(start);
        StationRun r(station, source, clock);
        r.trace = run == traced;
        qint64 width = std::vector<qint64>{20, 60, 300}[uniform(0, 2)] * kSecond;
        qint64 left = start - width + uniform(0, 10) * kSecond;
        auto range = [&] { return TimeUlvoRange(TimeUlvo(left - width / 2), TimeUlvo(left + width + width / 2)); };
        r.engine.setHistoryRange(range());
        r.take();
        for (int move = 0; move < 31; ++move) {
            // Time passes and some of the answers arrive, in any order of their reads.
            r.advanceTo(station.now() + uniform(0, 20) * 100 * kMs, false, move % 3 == 0);
            for (int k = int(uniform(0, 4)); k > 0 && !r.flights.empty(); --k)
                r.deliver(std::size_t(uniform(0, qint64(r.flights.size()) - 1)));
            const qint64 kind = uniform(0, 9);
            if (r.trace)
                std::cerr << "move " << move << " kind " << kind << " now " << (station.now() - station.first()) / kMs << "\n";
            switch (kind) {
            case 0: left = station.now() - width + width / 10; break;                    // follow the present
            case 1: case 2: left += uniform(-width, width); break;                     // scroll
            case 3: left += uniform(-width / 10, width / 10); break;                   // nudge
            case 4: width = std::max<qint64>(5 * kSecond, width / 2); break;           // zoom in
            case 5: width = std::min<qint64>(600 * kSecond, width * 2); break;         // zoom out
            case 6: left = station.first() + uniform(0, station.now() - station.first()); break; // jump
            case 7: r.engine.refreshAll(range()); r.take(); continue;
            case 8: r.engine.clearOutsideRange(TimeUlvoRange(TimeUlvo(left), TimeUlvo(left + width))); continue;
            default: break;
            }
            r.engine.setHistoryRange(range());
            r.take();
        }
        r.settle(station.now() + 15 * kSecond);
        const qint64 from = std::max(range().start().value(), r.engine.range().start().value());
        const qint64 to = std::min({range().stop().value(), r.engine.range().stop().value(), station.now()});
        const auto held = heldPoints(r.engine, from, to);
        const auto stored = points(station.made(from, to));
        const bool ordered = inTimeOrder(r.engine);
        if (held != stored || !ordered) {
            if (++wrong <= 3)
                ADD_FAILURE() << "run " << run << ": " << difference(held, stored) << (ordered ? "" : "; not in time order");
        }
    }
    EXPECT_EQ(wrong, 0) << "runs whose engine lacks stored points";
}

} // namespace
