// The history engine over a value source fed by the in-memory data server: what it asks for when
// the range moves, how requests made during a download are merged, and how live data is kept.
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/historyengine.h"
#include "core/plugin/values/valuesourceparameter.h"

#include <QSignalSpy>

#include <algorithm>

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

} // namespace
