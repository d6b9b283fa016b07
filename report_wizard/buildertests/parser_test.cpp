// The history reader of the report builders: the rounding, the change filter and the sampling
// as tables of cases, and the history cycle on a pool thread over the in-memory data server
// (answered, refused, never answered, aborted, the spinner of the replies).
#include "report_wizard/buildertests/buildertesting.h"

#include "platform/win/time.h"

#include <QMutex>
#include <QStringList>

#include <cmath>
#include <map>

namespace {

using namespace buildertesting;

// ---- rounding

TEST(RoundValue, RoundsHalfAwayFromZeroInDouble)
{
    struct Case {
        double value;
        int precision;
        double expected;
    };
    const Case cases[] = {
        {2.346, 2, 2.35},   {-2.346, 2, -2.35}, {1.25, 1, 1.3},     {-1.25, 1, -1.3},
        {123.456, 0, 123.456}, {0.0, 3, 0.0},   {0.004, 2, 0.0},    {9.995, 1, 10.0},
        // Values whose scaled magnitude is beyond 32 bits keep their size.
        {3e9, 2, 3e9},      {-3e9, 2, -3e9},    {12345678.91, 2, 12345678.91},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Parser::roundValue(c.value, c.precision), c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected)))
            << c.value << " at " << c.precision;
}

TEST(RoundValueDeath, ANegativePrecisionIsAProgrammingError)
{
    EXPECT_DEATH(Parser::roundValue(1.0, -1), "precision >= 0");
}

// ---- change filter

class FilterTest : public BuilderTest {};

TEST_F(FilterTest, AnalogDropsUnchangedNormalStatesAndEqualRoundedValues)
{
    addParameter(1, CDescribeOfParameter::TypeAnalog, "Температура", "T1", 1, "°C");
    Parser::ChangeFilter filter(DescribeParameter::find(gid(1)));
    struct Case {
        std::uint8_t state;
        float value;
        bool accepted;
    };
    const Case cases[] = {
        {1, 10.0f, true},   // state 1 differs from the initial 0, 10.0 from 0.0
        {1, 10.04f, false}, // state 0 or 1 and unchanged
        {2, 10.04f, false}, // 10.0 after rounding, as before
        {2, 10.3f, true},
        {1, 10.3f, false},  // the state changed, the rounded value did not
        {0, 0.0f, true},    // no data: 0 differs from 10.3
        {0, 5.0f, false},   // still no data
    };
    int i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(filter.accept(analog(++i, c.value, c.state)), c.accepted) << "case " << i;
}

TEST_F(FilterTest, DiscreteTakesAnyChangeOfValueOrState)
{
    addParameter(2, CDescribeOfParameter::TypeDiscrete, "Задвижка", "V1");
    Parser::ChangeFilter filter(DescribeParameter::find(gid(2)));
    struct Case {
        std::uint8_t state;
        std::uint32_t value;
        bool accepted;
    };
    const Case cases[] = {{1, 0, true}, {1, 0, false}, {1, 1, true}, {2, 1, true}, {2, 1, false}, {1, 1, true}};
    int i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(filter.accept(CValueEvent(++i, c.value, c.state)), c.accepted) << "case " << i;
}

TEST_F(FilterTest, OtherTypesPassNothing)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(image);
    p->gid = CGID_Par(kStation, 3);
    p->type = 71; // text
    inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
    CDescribe::ReleaseDescribe(image);
    Parser::ChangeFilter filter(DescribeParameter::find(gid(3)));
    EXPECT_FALSE(filter.accept(CValueEvent(1, 5, 2)));
    EXPECT_FALSE(filter.accept(CValueEvent(2, 6, 3)));
}

// ---- sampling

struct Sample {
    std::int64_t index;
    std::uint32_t word;
    bool hasValue;
    bool operator==(const Sample& o) const { return index == o.index && word == o.word && hasValue == o.hasValue; }
};
std::ostream& operator<<(std::ostream& out, const Sample& s)
{
    return out << "{" << s.index << ", " << s.word << ", " << s.hasValue << "}";
}

std::vector<Sample> sample(const std::vector<CValueEvent>& events, qint64 start, qint64 stop, qint64 period)
{
    std::vector<Sample> out;
    Parser::sampleTicks(events, TimeUlvoRange(TimeUlvo(start), TimeUlvo(stop)), period,
                        [&](std::int64_t i, std::uint32_t word, bool has) { out.push_back({i, word, has}); });
    return out;
}

TEST(Sampling, TicksTakeTheEventsStrictlyBeforeThem)
{
    const qint64 t0 = 1000 * kSecond;
    const qint64 closing = 0x7FFFFFFFFFFFFFFFLL;
    // Enumerated as the engine gives them: events of [00:00:00, 00:00:03] and the closing event.
    const std::vector<CValueEvent> inside = {CValueEvent(t0, 5), CValueEvent(t0 + 25 * kSecond / 10, 7),
                                             CValueEvent(closing, 7)};
    EXPECT_EQ(sample(inside, t0, t0 + 3 * kSecond, kSecond),
              (std::vector<Sample>{{0, 0, true}, {1, 5, true}, {2, 5, true}, {3, 7, true}}));
    // A stored event before the start gives the first tick its value.
    std::vector<CValueEvent> before = inside;
    before.insert(before.begin(), CValueEvent(t0 - kSecond, 3));
    EXPECT_EQ(sample(before, t0, t0 + 3 * kSecond, kSecond),
              (std::vector<Sample>{{0, 3, true}, {1, 5, true}, {2, 5, true}, {3, 7, true}}));
    // State 0 is "no value"; an event exactly at a tick counts for the next one.
    const std::vector<CValueEvent> noData = {CValueEvent(t0 - 1, 4, 0), CValueEvent(t0 + kSecond, 9),
                                             CValueEvent(closing, 9)};
    EXPECT_EQ(sample(noData, t0, t0 + 2 * kSecond, kSecond),
              (std::vector<Sample>{{0, 4, false}, {1, 4, false}, {2, 9, true}}));
    // No events: no samples.
    EXPECT_TRUE(sample({}, t0, t0 + 3 * kSecond, kSecond).empty());
    // Events that run out while applying end the samples there.
    EXPECT_EQ(sample({CValueEvent(t0 - 1, 1), CValueEvent(t0 + kSecond / 2, 2)}, t0, t0 + 3 * kSecond, kSecond),
              (std::vector<Sample>{{0, 1, true}}));
}

TEST(Sampling, TickCountsIn64Bits)
{
    const TimeUlvoRange day(TimeUlvo(qint64(0)), TimeUlvo(24 * 3600 * kSecond));
    EXPECT_EQ(report::tickCount(day, kSecond), 86401);
    EXPECT_EQ(report::tickCount(day, 10 * kMs), 8'640'001);
    const TimeUlvoRange month(TimeUlvo(qint64(0)), TimeUlvo(31LL * 24 * 3600 * kSecond));
    EXPECT_EQ(report::tickCount(month, 100), 267'840'000'001LL) << "10 µs over a month: past 32 bits";
    EXPECT_EQ(report::tickCount(day, 0), 0);
    EXPECT_EQ(report::tickCount(TimeUlvoRange(TimeUlvo(qint64(5)), TimeUlvo(qint64(1))), 1), 0);
}

// ---- the history cycle

// A builder that reads every parameter and keeps what the cycle hands it.
class ReadingBuilder final : public Parser {
public:
    explicit ReadingBuilder(const ModelRef& m) : Parser(m.get())
    {
        connect(this, &Parser::setStatus, this, [this](const QString& text) {
            QMutexLocker lock(&mutex);
            statuses << text;
        }, Qt::DirectConnection);
    }
    void generate() override
    {
        for (const GID_Par& p : m_parameters) {
            if (isAborted())
                break;
            const bool found = readParameter(p, QStringLiteral("<%1>.Заполнение таблицы..."), {},
                                             [&](const DescribeParameter& d, const std::vector<CValueEvent>& events) {
                                                 QMutexLocker lock(&mutex);
                                                 read[d.gid().idParameter()] = events;
                                             });
            if (found)
                ++walked;
        }
    }
    QStringList statusList()
    {
        QMutexLocker lock(&mutex);
        return statuses;
    }

    QMutex mutex;
    QStringList statuses;
    std::map<int, std::vector<CValueEvent>> read;
    std::atomic<int> walked{0};
};

class HistoryCycleTest : public BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        addParameter(1, CDescribeOfParameter::TypeAnalog, "Давление", "P1", 2, "МПа");
        addParameter(2, CDescribeOfParameter::TypeDiscrete, "Насос", "N1");
        start_ = CTimeUlvo::GetServerTime().m_Ticks - 3600 * kSecond;
    }
    static ModelRef settings(QList<GID_Par> parameters, qint64 from, qint64 to) { return makeModel(parameters, from, to); }
    qint64 start_ = 0;
};

TEST_F(HistoryCycleTest, EachFoundParameterIsAskedForTheIntervalAndGetsItsEnumeratedEvents)
{
    const qint64 stop = start_ + 10 * kSecond;
    // Parameter 9 does not exist: skipped without a request.
    ReadingBuilder builder(settings({gid(1), gid(9), gid(2)}, start_, stop));
    std::vector<CTimeUlvoRange> asked;
    const bool done = runOnPool(builder, [&] {
        answerAll([&](DWORD parameter, const CTimeUlvoRange& range) {
            asked.push_back(range);
            const std::uint32_t base = (parameter >> 16) * 100;
            // One event before the start, two inside, one after the stop.
            return std::vector<CValueEvent>{CValueEvent(start_ - kSecond, base + 1), CValueEvent(start_ + kSecond, base + 2),
                                            CValueEvent(start_ + 5 * kSecond, base + 3),
                                            CValueEvent(stop + kSecond, base + 4)};
        });
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(builder.walked.load(), 2);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(LONGLONG(asked[0].m_Begin.m_Ticks), start_);
    EXPECT_EQ(LONGLONG(asked[0].m_End.m_Ticks), stop);
    ASSERT_EQ(builder.read.size(), 2u);
    for (int p : {1, 2}) {
        const auto& events = builder.read[p];
        ASSERT_EQ(events.size(), 4u) << p;
        EXPECT_EQ(std::uint32_t(events[0].m_Value), std::uint32_t(p * 100 + 1));
        EXPECT_EQ(std::uint32_t(events[3].m_Value), std::uint32_t(p * 100 + 4)) << "the stored event after the stop";
    }
    const QStringList statuses = builder.statusList();
    EXPECT_TRUE(statuses.contains(QStringLiteral("<Давление>. Запрос данных...")));
    // The spinner goes on from the previous parameter's reply.
    EXPECT_TRUE(statuses.contains(QStringLiteral("<Давление>. Прием данных... \\")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("<Насос>. Прием данных... |")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("<Насос>.Заполнение таблицы...")));
    EXPECT_FALSE(builder.isGenerated());
}

TEST_F(HistoryCycleTest, RepliesTurnTheSpinnerInOrder)
{
    ReadingBuilder builder(settings({gid(1)}, start_, start_ + 100 * kSecond));
    const bool done = runOnPool(builder, [&] {
        for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory()) {
            for (int i = 0; i < 5; ++i) {
                const CValueEvent e(start_ + (i + 1) * kSecond, i);
                inmemory::store().answerHistory(r.serial, &e, 1);
            }
            inmemory::store().endHistory(r.serial);
        }
    });
    ASSERT_TRUE(done);
    QStringList spins;
    for (const QString& s : builder.statusList())
        if (s.startsWith(QStringLiteral("<Давление>. Прием данных... ")))
            spins << s.right(1);
    EXPECT_EQ(spins, (QStringList{"\\", "|", "/", "-", "\\"}));
    EXPECT_EQ(builder.read[1].size(), 6u) << "five events and the closing one";
}

TEST_F(HistoryCycleTest, AFutureIntervalIsRefusedAndEndsTheWaitWithoutData)
{
    const qint64 future = CTimeUlvo::GetServerTime().m_Ticks + 3600 * kSecond;
    ReadingBuilder builder(settings({gid(1), gid(2)}, future, future + 10 * kSecond));
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(runOnPool(builder));
    EXPECT_EQ(builder.walked.load(), 2);
    EXPECT_TRUE(builder.read.empty());
    EXPECT_TRUE(inmemory::store().pendingHistory().empty());
    // Refused at once, not after the bound of a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(50));
}

TEST_F(HistoryCycleTest, ARequestNeverAnsweredEndsAtTheBoundWithoutData)
{
    std::atomic<int> asked{0};
    inmemory::store().setHistoryHandler([&](const inmemory::HistoryRequest&) { ++asked; });
    win::setTimeScale(1000); // the bound of 60 s becomes 60 ms
    ReadingBuilder builder(settings({gid(1), gid(2)}, start_, start_ + 10 * kSecond));
    const bool done = runOnPool(builder);
    win::setTimeScale(1);
    inmemory::store().setHistoryHandler({});
    ASSERT_TRUE(done);
    EXPECT_EQ(builder.walked.load(), 2);
    EXPECT_TRUE(builder.read.empty());
    EXPECT_EQ(asked.load(), 2) << "both requests went out and were never answered";
}

TEST_F(HistoryCycleTest, AnAbortEndsTheWaitAndTheWalk)
{
    ReadingBuilder builder(settings({gid(1), gid(2)}, start_, start_ + 10 * kSecond));
    bool aborted = false;
    ASSERT_TRUE(runOnPool(builder, [&] {
        if (!aborted && !inmemory::store().pendingHistory().empty()) {
            builder.abort();
            aborted = true;
        }
    }));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(builder.walked.load(), 1);
    EXPECT_TRUE(builder.read.empty());
}

TEST_F(HistoryCycleTest, AStopBeforeTheJobRunsIsHonoured)
{
    ReadingBuilder builder(settings({gid(1), gid(2)}, start_, start_ + 10 * kSecond));
    builder.abort();
    ASSERT_TRUE(runOnPool(builder));
    EXPECT_EQ(builder.walked.load(), 0);
    EXPECT_TRUE(inmemory::store().pendingHistory().empty());
}

} // namespace
