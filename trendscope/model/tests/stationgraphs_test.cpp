// Graphs of parameters of station 1 running on the real data server (its record store, the
// runtime object tree and the loader over it): values written as a driver writes them reach the
// graphs' history engines, history requests leave through the data server's consumer proxies to
// the history source a station installs (here the test's, standing for the history assembler) and
// their answers come back into the engines, and scrolling within half a view asks for nothing.
#include "fixture.h"

#include "core/plugin/values/historyengine.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/components/parameter.h"
#include "runtime/events/vector.h"
#include "tests/support/pump.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"
#include "web/tests/realstation.h"

#include <QSignalSpy>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace trendscope;

namespace {

constexpr qint64 kSecond = 10'000'000;
constexpr std::uint16_t kPressure = 1;
constexpr std::uint16_t kValve = 2;

// The history assembler as the consumer proxies see it: keeps each request (a copy: the proxy's
// is on its caller's stack) for the test to answer through the proxy, as the assembler does.
class HistorySource final : public IProxyHistorySource {
public:
    struct Request {
        CHistoryQuery query;
        CProxyParameter* owner;
    };
    int GetHistory(void* request, void*, CProxyParameter* owner) override
    {
        std::lock_guard hold(m_mutex);
        m_requests.push_back(Request{*static_cast<const CHistoryQuery*>(request), owner});
        ++m_made;
        return 1;
    }
    void AbortHistory(CProxyParameter* owner) override
    {
        std::lock_guard hold(m_mutex);
        std::erase_if(m_requests, [&](const Request& r) { return r.owner == owner; });
    }
    std::vector<Request> take()
    {
        std::lock_guard hold(m_mutex);
        return std::exchange(m_requests, {});
    }
    int made() const
    {
        std::lock_guard hold(m_mutex);
        return m_made;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    int m_made = 0;
};

class StationGraphsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::app();
        station = std::make_unique<rttesting::RealStation>();
        ASSERT_TRUE(station->ok()) << station->reason();
        SetProxyHistorySource(&history);
        station->addParameter(kPressure, DescribeParameter::Type::Analog, QStringLiteral("Pressure"), 0xFFFFFFFF, nullptr,
                              [](CDescribeOfParameter& p) {
                                  p.propertyAnalog.minViewport = 0;
                                  p.propertyAnalog.maxViewport = 100;
                              });
        station->addParameter(kValve, DescribeParameter::Type::Discrete, QStringLiteral("Valve"));
    }
    void TearDown() override
    {
        if (model)
            model->clear();
        model = ModelPtr();
        SetProxyHistorySource(nullptr);
        station.reset();
    }

    static GID_Par gid(std::uint16_t number) { return GID_Par(1, number); }

    // A model in the standing mode with one group of 800 x 200 pixels whose view lies in the
    // past (the current time two views back), with graphs of both parameters.
    Group* makeModel()
    {
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        Group* group = model->currentGroup();
        group->setViewSize(QSize(800, 200));
        model->setCurrentTime(TimeUlvo(TimeUlvo::systemTime().value() - 2 * 800 * group->scaleTime()));
        DescribeParameter pressure = DescribeParameter::find(gid(kPressure));
        DescribeParameter valve = DescribeParameter::find(gid(kValve));
        EXPECT_FALSE(pressure.isNull());
        EXPECT_FALSE(valve.isNull());
        model->appendParameters(group, {&pressure, &valve});
        return group;
    }

    // Answers every request taken so far with the events of `events` inside its range, then
    // ends it, through the proxy that made it. Answers how many requests there were.
    int answerAll(const std::vector<std::pair<std::uint16_t, std::pair<qint64, double>>>& events)
    {
        const auto requests = history.take();
        for (const HistorySource::Request& r : requests) {
            const LONGLONG begin = r.query.range.m_Begin;
            const LONGLONG end = r.query.range.m_End;
            CVectorEvent* vector = CVectorEvent::Create(unsigned(events.size() + 1), "stationgraphs");
            for (const auto& [number, e] : events) {
                if (r.query.parameter != CGID_Par(1, number).AsValue())
                    continue;
                if (e.first < begin || e.first > end)
                    continue;
                CValueEvent event(e.first, 0, 1);
                if (number == kPressure)
                    event.SetFloat(float(e.second));
                else
                    event.m_Value = static_cast<DWORD>(e.second);
                vector->Put(event);
            }
            // The proxy takes the vector over (its receiver frees it).
            if (vector->Count() > 0)
                r.owner->History(vector);
            else
                CVectorEvent::Release(&vector, "stationgraphs");
            r.owner->HistoryEof(r.query.idRequest);
        }
        return int(requests.size());
    }

    std::unique_ptr<rttesting::RealStation> station;
    HistorySource history;
    ModelPtr model;
};

} // namespace

TEST_F(StationGraphsTest, LiveValuesAndHistoryOfTheStationReachTheEngines)
{
    Group* group = makeModel();
    Component* pressure = group->components().findByGid(gid(kPressure));
    Component* valve = group->components().findByGid(gid(kValve));
    ASSERT_TRUE(pressure && valve);
    ASSERT_TRUE(pressure->history() && valve->history());
    EXPECT_EQ(pressure->kind(), Component::Kind::Analog);
    EXPECT_EQ(valve->kind(), Component::Kind::Logic);

    // Each engine asked the station for the group's history range.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return history.made() >= 2; }));
    EXPECT_TRUE(pressure->isDownloading());
    QSignalSpy repaint(group, qOverload<TimeUlvoRange>(&Group::updateRange));
    const TimeUlvoRange shown = group->visibleRange();
    const qint64 mid = (shown.start().value() + shown.stop().value()) / 2;
    const auto requests = history.take();
    ASSERT_GE(requests.size(), 2u);
    for (const HistorySource::Request& r : requests) {
        EXPECT_EQ(LONGLONG(r.query.range.m_Begin), group->historyRange().start().value());
        EXPECT_LE(LONGLONG(r.query.range.m_End), group->historyRange().stop().value());
    }
    // Put back for the answers.
    for (const HistorySource::Request& r : requests)
        history.GetHistory(const_cast<CHistoryQuery*>(&r.query), nullptr, r.owner);
    answerAll({{kPressure, {mid - 10 * kSecond, 10.0}}, {kPressure, {mid, 30.0}}, {kValve, {mid, 1.0}}});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !pressure->isDownloading() && !valve->isDownloading(); }));
    EXPECT_GE(repaint.count(), 1) << "the answer lies in the view";
    EXPECT_EQ(pressure->valueAt(CTimeUlvo(mid - 10 * kSecond)).GetFloat(), 10.0f);
    EXPECT_EQ(pressure->valueAt(CTimeUlvo(mid - 5 * kSecond)).GetFloat(), 20.0f) << "halfway between the two answers";
    EXPECT_EQ(std::uint32_t{valve->valueAt(CTimeUlvo(mid + kSecond)).m_Value}, 1u);

    // Live values written as the plant's driver writes them reach the engines; those at the
    // present lie inside the half view beyond the shown columns only when the view reaches the
    // present, so the group is brought there first (the engines then ask for the new range).
    model->setCurrentTime(TimeUlvo::systemTime());
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        answerAll({});
        return !pressure->isDownloading() && !valve->isDownloading();
    }));
    const qint64 now = TimeUlvo::systemTime().value();
    ASSERT_LE(now, group->historyRange().stop().value());
    ASSERT_TRUE(station->fire(kPressure, 42.5, now));
    ASSERT_TRUE(station->fire(kValve, 1.0, now));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return pressure->history()->getLastEvent().GetFloat() == 42.5f && valve->history()->getLastEvent().m_Value == 1;
    }));
    // (The station's runtime stamps what it takes by its own clock.)
    const qint64 stamped = LONGLONG(pressure->history()->getLastEvent().m_Time);
    EXPECT_GE(stamped, now);
    EXPECT_LE(stamped, TimeUlvo::systemTime().value());
    // A run of values as one vector, as a source that sends several at once.
    const qint64 later = TimeUlvo::systemTime().value();
    ASSERT_TRUE(station->fireVector(kPressure, {{later, 43.0}, {later + kSecond, 44.0}}));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pressure->history()->getLastEvent().GetFloat() == 44.0f; }));
    const qint64 last = LONGLONG(pressure->history()->getLastEvent().m_Time);
    EXPECT_GE(last, stamped);
    EXPECT_LE(last, TimeUlvo::systemTime().value());
    model->removeGroup(group);
}

TEST_F(StationGraphsTest, ScrollingWithinHalfAViewAsksTheStationForNothing)
{
    Group* group = makeModel();
    Component* pressure = group->components().findByGid(gid(kPressure));
    ASSERT_TRUE(pressure);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        answerAll({});
        return history.made() >= 2 && !group->components().first()->isDownloading() && !pressure->isDownloading();
    }));
    const int made = history.made();
    for (int dx : {100, -250, 399, -399, 400, -400}) {
        group->scroll(dx, 0);
        EXPECT_FALSE(pressure->isDownloading()) << dx;
        group->scroll(-dx, 0);
        EXPECT_FALSE(pressure->isDownloading()) << dx;
    }
    EXPECT_EQ(history.made(), made);
    // One column further than half a view: each engine asks for the strip it uncovered.
    group->scroll(401, 0);
    EXPECT_TRUE(pressure->isDownloading());
    EXPECT_EQ(history.made(), made + 2);
    const TimeUlvoRange shown = group->visibleRange();
    for (const HistorySource::Request& r : history.take()) {
        EXPECT_LT(LONGLONG(r.query.range.m_Begin), shown.start().value());
        EXPECT_EQ(LONGLONG(r.query.range.m_Begin), group->historyRange().start().value());
    }
    model->removeGroup(group);
}
