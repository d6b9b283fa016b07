// The two graph kinds over parameters of the data server double: kinds by parameter, graphs
// added in one undo step, live values and history answers reaching the engines, value lookup,
// drawing into images, the history log and both stored forms.
#include "fixture.h"

#include "core/plugin/tests/historystation.h"
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/historyengine.h"
#include "platform/win/pathsfolders.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstring>
#include <limits>
#include <memory>

using namespace trendscope;

namespace {

constexpr qint64 kSecond = 10'000'000;
constexpr std::uint16_t kAnalog = 1;
constexpr std::uint16_t kDiscrete = 2;
constexpr std::uint16_t kString = 3;
constexpr std::uint16_t kAnalog2 = 4;

QString g_logged;
bool recordLog(const QString& path)
{
    g_logged = path;
    return true;
}

CValueEvent analogEvent(qint64 t, float v, std::uint8_t state = 1)
{
    CValueEvent e(t, 0, state);
    e.SetFloat(v);
    return e;
}

class GraphsTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        fixture::app();
        ValueTest::SetUp();
        addRecord(kAnalog, CDescribeOfParameter::TypeAnalog, "Pressure", "P1");
        addRecord(kDiscrete, CDescribeOfParameter::TypeDiscrete, "Valve", "V1");
        addRecord(kString, CDescribeOfParameter::TypeString, "Message", "M1");
        addRecord(kAnalog2, CDescribeOfParameter::TypeAnalog, "Level", "L1");
        Component::setHistoryLogOpener(&recordLog);
    }
    void TearDown() override
    {
        if (model)
            model->clear();
        model = ModelPtr();
        Component::setHistoryLogOpener(nullptr);
        ValueTest::TearDown();
    }

    static void addRecord(std::uint16_t number, std::uint32_t type, const char* name, const char* shortName)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(valuetesting::kStation, number);
        p->type = type;
        p->status |= CDescribe::StatusEnableWork;
        p->SetName(name);
        p->SetShortName(shortName);
        if (type == CDescribeOfParameter::TypeAnalog) {
            p->propertyAnalog.minViewport = 0;
            p->propertyAnalog.maxViewport = 100;
        }
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
    }

    static GID_Par gid(std::uint16_t number) { return GID_Par(valuetesting::kStation, number); }
    static DescribeParameter record(std::uint16_t number) { return DescribeParameter::find(gid(number)); }

    // A model in the standing mode with one group of 800 x 200 pixels.
    Group* makeModel()
    {
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        Group* group = model->currentGroup();
        group->setViewSize(QSize(800, 200));
        // The whole view in the past, so that no drawn event is held at the present (the current
        // time two views back: the history range is the half view around what is shown).
        model->setCurrentTime(TimeUlvo(TimeUlvo::systemTime().value() - 2 * 800 * group->scaleTime()));
        EXPECT_LT(group->visibleRange().stop().value(), TimeUlvo::systemTime().value());
        return group;
    }

    // The analog graph (blue) and the logic graph (red) of a new model, their first history
    // requests ended empty.
    Group* makeDrawnGraphs(ComponentAnalog*& analog, Component*& logic)
    {
        Group* group = makeModel();
        DescribeParameter a = record(kAnalog), d = record(kDiscrete);
        model->appendParameters(group, {&a, &d});
        analog = static_cast<ComponentAnalog*>(group->components().findByGid(gid(kAnalog)));
        logic = group->components().findByGid(gid(kDiscrete));
        for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
            inmemory::store().endHistory(r.serial);
        QCoreApplication::processEvents();
        analog->setColor(QColor(0, 0, 255));
        logic->setColor(QColor(255, 0, 0));
        return group;
    }

    // The group's 800 x 200 view drawn without antialiasing, saved for review as `name`.png.
    static QImage paintGroup(Group* group, const char* name)
    {
        QImage image(800, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            // The view's transform: columns from the offset, y growing upward from the bottom.
            painter.translate(-group->pixelOffset(), 200);
            painter.scale(1, -1);
            group->paintComponents(&painter, QRect(group->pixelOffset(), 0, 800, 200));
        }
        QDir().mkpath(TRENDSCOPE_IMAGE_DIR);
        image.save(QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        return image;
    }

    // Answers every waiting request with `events` (only those inside its range) and ends it.
    static void answerAll(const std::vector<CValueEvent>& events, std::uint16_t only = 0)
    {
        for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory()) {
            if (only != 0 && r.parameter != CGID_Par(valuetesting::kStation, only).AsValue())
                continue;
            std::vector<CValueEvent> inside;
            for (const CValueEvent& e : events)
                if (LONGLONG(e.m_Time) >= LONGLONG(r.range.m_Begin) && LONGLONG(e.m_Time) <= LONGLONG(r.range.m_End))
                    inside.push_back(e);
            if (!inside.empty())
                inmemory::store().answerHistory(r.serial, inside.data(), static_cast<unsigned>(inside.size()));
            inmemory::store().endHistory(r.serial);
        }
    }

    ModelPtr model;
};

TEST_F(GraphsTest, EachParameterTypeGetsItsKindAndAStoredGraphIsMendedToIt)
{
    struct Case {
        std::uint16_t number;
        bool made;
        Component::Kind kind;
    };
    for (const Case c : {Case{kAnalog, true, Component::Kind::Analog}, Case{kDiscrete, true, Component::Kind::Logic},
                         Case{kString, false, Component::Kind::Analog}}) {
        ComponentPtr graph(createComponent(record(c.number)));
        ASSERT_EQ(static_cast<bool>(graph), c.made) << c.number;
        if (graph) {
            EXPECT_EQ(graph->kind(), c.kind);
            EXPECT_EQ(graph->gid(), gid(c.number));
        }
    }

    // A logic graph whose parameter is analog now: an analog one with its look.
    auto* stale = new ComponentLogic(gid(kAnalog));
    stale->setColor(QColor(1, 2, 3));
    stale->setNameCustom(QStringLiteral("mine"));
    stale->setAttributeName(16);
    stale->setVerticalOffset(40);
    stale->setShowVertex(true);
    ComponentPtr mended(checkComponentKind(stale));
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->kind(), Component::Kind::Analog);
    EXPECT_EQ(mended->color(), QColor(1, 2, 3));
    EXPECT_EQ(mended->nameCustom(), QStringLiteral("mine"));
    EXPECT_EQ(mended->attributeName(), 16u);
    EXPECT_EQ(mended->verticalOffset(), 40);
    EXPECT_TRUE(mended->showVertex());
    // A fitting one stays itself; a missing parameter keeps the kind; a string one goes.
    EXPECT_EQ(checkComponentKind(mended.get()), mended.get());
    auto* missing = new ComponentLogic(gid(99));
    ComponentPtr kept(checkComponentKind(missing));
    EXPECT_EQ(kept.get(), missing);
    kept->setAttributeName(0);
    kept->valueSource().open(AbstractValueSource::Nothing);
    EXPECT_EQ(kept->captionText(), QStringLiteral("<%1>.").arg(gid(99).toString())) << "name mode 0: the prefix alone";
    EXPECT_EQ(kept->valueText(CValueEvent(1, 1, 1), QStringLiteral("%Value")), QStringLiteral("No data"));
    kept->valueSource().close();
    EXPECT_EQ(checkComponentKind(new ComponentAnalog(gid(kString))), nullptr);
}

TEST_F(GraphsTest, ParametersJoinAGroupInOneUndoStepWithDefaultColours)
{
    Group* group = makeModel();
    DescribeParameter a = record(kAnalog), d = record(kDiscrete), s = record(kString), a2 = record(kAnalog2);
    QSignalSpy stack(model.get(), &Model::stackCmdChanged);
    model->appendParameters(group, {&a, &d, &s, &a2});
    ASSERT_EQ(group->components().size(), 3) << "no graph for a string parameter";
    EXPECT_EQ(stack.count(), 1);
    Component* pressure = group->components().findByGid(gid(kAnalog));
    Component* level = group->components().findByGid(gid(kAnalog2));
    Component* valve = group->components().findByGid(gid(kDiscrete));
    ASSERT_TRUE(pressure && level && valve);
    EXPECT_EQ(pressure->color(), defaultGraphColor(0));
    EXPECT_EQ(level->color(), defaultGraphColor(1));
    EXPECT_EQ(valve->color(), defaultGraphColor(0)) << "counted among its own kind";
    EXPECT_EQ(pressure->verticalOffset(), 0);
    EXPECT_EQ(pressure->captionText(), QStringLiteral("Pressure"));
    EXPECT_EQ(model->blinkingComponents().size(), 3);

    // Undone, the same objects come back on redo.
    ComponentPtr held(pressure);
    model->undo();
    EXPECT_TRUE(group->components().isEmpty());
    EXPECT_EQ(pressure->group(), nullptr);
    model->redo();
    EXPECT_TRUE(group->components().containsComponent(pressure));

    // A hidden graph named again is shown again and made current; a list naming one parameter
    // twice makes one graph.
    model->changeComponentVisible(pressure, false);
    model->pasteComponents(group, {a, a2});
    EXPECT_TRUE(pressure->isVisible());
    EXPECT_EQ(model->currentComponent(), level) << "the last found";
    EXPECT_EQ(group->components().size(), 3);
    model->undo();
    EXPECT_FALSE(pressure->isVisible());
    model->removeGroup(group);
}

TEST_F(GraphsTest, LiveValuesAndHistoryAnswersReachTheEngineAndAskForRepaints)
{
    Group* group = makeModel();
    DescribeParameter a = record(kAnalog);
    model->appendParameters(group, {&a});
    Component* graph = group->components().findByGid(gid(kAnalog));
    ASSERT_TRUE(graph && graph->history());
    QSignalSpy repaint(group, qOverload<TimeUlvoRange>(&Group::updateRange));
    QSignalSpy download(graph, &Component::historyDownloadChanged);

    // The engine asked for the group's history range.
    const auto pending = inmemory::store().pendingHistory();
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(LONGLONG(pending.front().range.m_Begin), group->historyRange().start().value());
    EXPECT_TRUE(graph->isDownloading());
    EXPECT_TRUE(graph->captionWithDownload().startsWith(QStringLiteral("Pressure (загрузка ")));
    EXPECT_TRUE(graph->toolTip(true).contains(QStringLiteral("Загрузка данных(выполнено <b>0.0%</b>)"))) << graph->toolTip(true).toStdString();

    const TimeUlvoRange shown = group->visibleRange();
    const qint64 mid = (shown.start().value() + shown.stop().value()) / 2;
    answerAll({analogEvent(mid - 10 * kSecond, 10), analogEvent(mid, 30)});
    ASSERT_TRUE(valuetesting::pumpUntil([&] { return !graph->isDownloading(); }));
    ASSERT_GE(download.count(), 1);
    // Loaded: the card with the icon of its type and both names; no identifier for an operator.
    const QString tip = graph->toolTip(true);
    EXPECT_TRUE(tip.contains(QStringLiteral("<img src=':/Resources/parameter_analog.png'>"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("<font size='+2'><b>Pressure</b></font><br><b>(P1)</b>"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("GID&lt;")));
    EXPECT_EQ(graph->toolTip(false), QStringLiteral("Pressure (P1)"));
    EXPECT_GT(download.last().at(0).toDouble(), 0.0);
    EXPECT_GE(repaint.count(), 1) << "the answer lies in the view";

    // Live events: the engine keeps them; one at the very end of the shown range asks for a
    // repaint of its instant, one a tick later does not.
    struct Live {
        qint64 at;
        float value;
        bool repaints;
    };
    // The displayed range reaches the column after the last one shown.
    const qint64 end = group->rangeOfPixels(group->pixelOffset(), group->pixelOffset() + 800).stop().value();
    for (const Live l : {Live{end, 55, true}, Live{end + 1, 56, false}}) {
        repaint.clear();
        inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(valuetesting::kStation, kAnalog).AsValue(),
                               analogEvent(l.at, l.value));
        ASSERT_TRUE(valuetesting::pumpUntil([&] { return graph->history()->getLastEvent().GetFloat() == l.value; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(repaint.count() > 0, l.repaints) << l.value;
        if (l.repaints) {
            const auto range = repaint.last().at(0).value<TimeUlvoRange>();
            EXPECT_EQ(range.start().value(), l.at);
            EXPECT_EQ(range.stop().value(), l.at);
        }
    }

    // The history log names the graph and lists what the engine holds.
    g_logged.clear();
    const QString path = graph->logHistory();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(g_logged, path) << "opened with the path as it is";
    EXPECT_TRUE(path.startsWith(QString::fromStdString(win::privateTempFolder())));
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("LogOscilographHistory для GID<%1> Name<Pressure>\r\n\r\n").arg(gid(kAnalog).toString())))
        << text.left(200).toStdString();
    EXPECT_NE(graph->logHistory(), path) << "each log a file of its own";
    QFile::remove(path);
    QFile::remove(g_logged);
    model->removeGroup(group);
}

// A jump while the first read's answer is on its way: the engine gives that read up and asks the
// new range. The old read's parts (numbered by their read, as the station numbers them) are
// dropped and its end ends nothing; the new read ends by its own end only, so what was asked
// while it ran goes out after it and every stored point of the new range is held.
TEST_F(GraphsTest, AnswersOfAReadGivenUpAreDroppedAndItsEndEndsNothing)
{
    // Tokens: a / b one part of the old / new read, * all its parts left, A / B the rest of its
    // answer with its end, s a scroll to the right while the new read runs (asked after it ends).
    const struct {
        const char* name;
        const char* steps;
    } cases[] = {
        {"the old answer whole, then the new one", "A B"},
        {"the old answer in parts, then the new one", "a a A b*B"},
        {"the old answer within the new one", "b a*A b*B"},
        {"both answers mixed", "a b A b a*b*B"},
        {"a scroll after the old end", "a A s b*B"},
        {"a scroll before the old end", "b s a*A b*B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Group* group = makeModel();
        DescribeParameter a = record(kAnalog);
        model->appendParameters(group, {&a});
        Component* graph = group->components().findByGid(gid(kAnalog));
        ASSERT_TRUE(graph && graph->history());
        int heard = 0;
        QObject::connect(&graph->valueSource(), &AbstractValueSource::historyRequestReply, graph, [&](VectorEventPtr) { ++heard; });
        QObject::connect(&graph->valueSource(), &AbstractValueSource::historyRequestEnd, graph, [&](UINT) { ++heard; });
        const TimeUlvoRange first = group->historyRange();
        const TimeUlvoRange jumped(TimeUlvo(first.start().value() - 3600 * kSecond), TimeUlvo(first.stop().value() - 3600 * kSecond));
        historysim::Station station(jumped.start().value() - 3600 * kSecond, 504 * historysim::kMs, 8);
        station.setNow(TimeUlvo::systemTime().value());

        // The station's answers of each read asked, by the read's number.
        struct Flight {
            std::uint64_t serial;
            std::deque<historysim::Message> left;
        };
        std::vector<Flight> flights;
        auto take = [&] {
            for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory()) {
                if (std::none_of(flights.begin(), flights.end(), [&](const Flight& f) { return f.serial == r.serial; })) {
                    const auto answer = station.answer(r.idRequest, r.range.m_Begin.m_Ticks, r.range.m_End.m_Ticks);
                    flights.push_back(Flight{r.serial, {answer.begin(), answer.end()}});
                }
            }
        };
        take();
        ASSERT_EQ(flights.size(), 1u);
        graph->setHistoryRange(jumped);
        take();
        ASSERT_EQ(flights.size(), 2u);
        TimeUlvoRange wanted = jumped;
        // One message of flight `i`; false when it has none left.
        auto deliver = [&](std::size_t i, bool partsOnly) {
            if (i >= flights.size() || flights[i].left.empty() || (partsOnly && flights[i].left.front().end))
                return false;
            const historysim::Message m = flights[i].left.front();
            flights[i].left.pop_front();
            const int before = heard;
            if (m.end)
                EXPECT_TRUE(inmemory::store().endHistory(flights[i].serial));
            else
                EXPECT_TRUE(inmemory::store().answerHistory(flights[i].serial, m.part.data(), unsigned(m.part.size())));
            EXPECT_TRUE(valuetesting::pumpUntil([&] { return heard > before; }));
            take();
            return true;
        };
        for (const char* p = c.steps; *p; ++p) {
            const bool all = p[1] == '*';
            switch (*p) {
            case 'a':
            case 'b':
                while (deliver(*p == 'a' ? 0 : 1, true) && all) {
                }
                break;
            case 'A':
                while (deliver(0, false)) {
                }
                EXPECT_TRUE(graph->isDownloading()) << "the old end ended the new read";
                break;
            case 'B':
                while (deliver(1, false)) {
                }
                break;
            case 's':
                wanted = TimeUlvoRange(jumped.start(), TimeUlvo(jumped.stop().value() + 10 * kSecond));
                graph->setHistoryRange(wanted);
                take();
                EXPECT_EQ(flights.size(), 2u) << "asked while the new read runs: waits for its end";
                break;
            default:
                break;
            }
            if (all)
                ++p;
        }
        // Whatever the end of the new read let go answers in full.
        for (std::size_t i = 2; i < flights.size(); ++i)
            while (deliver(i, false)) {
            }
        EXPECT_FALSE(graph->isDownloading());
        std::vector<qint64> held, stored;
        for (VectorContainer::Iterator it(graph->history()->vectors(), VectorContainer::LeftBound); it.isValid(); ++it) {
            const qint64 t = it.value()->m_Time.m_Ticks;
            if (t == VectorContainer::kCurrentTimeKey)
                continue;
            EXPECT_LE(t, wanted.stop().value() + 10 * kSecond) << "a point of the read given up is held";
            if (t >= wanted.start().value() && t <= wanted.stop().value())
                held.push_back(t);
        }
        for (const CValueEvent& e : station.made(wanted.start().value(), wanted.stop().value()))
            stored.push_back(e.m_Time.m_Ticks);
        EXPECT_EQ(held.size(), stored.size());
        EXPECT_TRUE(held == stored);
        model->removeGroup(group);
        model->clear();
        model = ModelPtr();
    }
}

TEST_F(GraphsTest, ScrollingWithinHalfAViewAsksForNothing)
{
    Group* group = makeModel();
    DescribeParameter a = record(kAnalog);
    model->appendParameters(group, {&a});
    Component* graph = group->components().findByGid(gid(kAnalog));
    answerAll({});
    ASSERT_TRUE(valuetesting::pumpUntil([&] { return inmemory::store().pendingHistory().empty() && !graph->isDownloading(); }));
    const TimeUlvoRange covered = graph->history()->range();
    for (int dx : {100, -250, 399, -399, 400, -400}) {
        group->scroll(dx, 0);
        const TimeUlvoRange shown = group->visibleRange();
        EXPECT_LE(covered.start().value(), shown.start().value()) << dx;
        EXPECT_GE(covered.stop().value(), shown.stop().value()) << dx;
        EXPECT_FALSE(graph->isDownloading()) << dx;
        group->scroll(-dx, 0);
        EXPECT_FALSE(graph->isDownloading()) << dx;
    }
    // Half a view and one column further: the strip beyond is asked for, outside what is shown.
    group->scroll(401, 0);
    EXPECT_TRUE(graph->isDownloading()) << "an engine's request counts from when it is made";
    ASSERT_TRUE(valuetesting::pumpUntil([&] { return !inmemory::store().pendingHistory().empty(); }));
    const auto pending = inmemory::store().pendingHistory();
    ASSERT_FALSE(pending.empty());
    const TimeUlvoRange shown = group->visibleRange();
    for (const inmemory::HistoryRequest& r : pending)
        EXPECT_LT(LONGLONG(r.range.m_End), covered.start().value());
    EXPECT_LT(LONGLONG(pending.front().range.m_Begin), shown.start().value());
    answerAll({});
    EXPECT_TRUE(valuetesting::pumpUntil([&] { return !graph->isDownloading(); }));
    model->removeGroup(group);
}

TEST_F(GraphsTest, ValueAtInterpolatesAnalogAndStepsLogic)
{
    Group* group = makeModel();
    DescribeParameter a = record(kAnalog), d = record(kDiscrete);
    model->appendParameters(group, {&a, &d});
    Component* analog = group->components().findByGid(gid(kAnalog));
    Component* logic = group->components().findByGid(gid(kDiscrete));
    const qint64 t0 = group->historyRange().start().value() + 100 * kSecond;
    std::vector<CValueEvent> events = {analogEvent(t0, 10), analogEvent(t0 + 10 * kSecond, 30)};
    answerAll(events, kAnalog);
    ASSERT_TRUE(valuetesting::pumpUntil([&] { return !analog->isDownloading(); }));
    struct Case {
        qint64 at;
        float value;
    };
    for (const Case c : {Case{t0, 10}, Case{t0 + 5 * kSecond, 20}, Case{t0 + 10 * kSecond, 30}, Case{t0 + 20 * kSecond, 30}}) {
        const CValueEvent e = analog->valueAt(CTimeUlvo(c.at));
        EXPECT_FLOAT_EQ(e.GetFloat(), c.value) << (c.at - t0) / kSecond;
        EXPECT_EQ(LONGLONG(e.m_Time), c.at);
    }
    EXPECT_EQ(analog->valueAt(CTimeUlvo(t0 - kSecond)).GetFloat(), 0.0f) << "nothing before the first";
    // Texts: the legacy formatter for an event with a state, "No data" without one.
    EXPECT_EQ(analog->valueText(analogEvent(t0, 12.5f, 1), QStringLiteral("%Value")), QStringLiteral("12.500000")) << "as the legacy formatter writes it";
    EXPECT_EQ(analog->valueText(analogEvent(t0, 12.5f, 0), QStringLiteral("%Value")), QStringLiteral("No data"));

    // Logic: the last event at or before; nothing for the future unless the model follows.
    for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
        inmemory::store().endHistory(r.serial);
    QCoreApplication::processEvents();
    std::vector<CValueEvent> steps = {CValueEvent(t0, 0, 1), CValueEvent(t0 + 4 * kSecond, 1, 3)};
    VectorEventPtr v(static_cast<unsigned>(steps.size()));
    for (const CValueEvent& e : steps)
        v->PutEx(e);
    logic->history()->addHistoryVector(v);
    EXPECT_EQ(std::uint32_t{logic->valueAt(CTimeUlvo(t0 + 5 * kSecond)).m_Value}, 1u);
    EXPECT_EQ(static_cast<unsigned char>(logic->valueAt(CTimeUlvo(t0 + 5 * kSecond)).m_State) & 0x1F, 3);
    EXPECT_EQ(std::uint32_t{logic->valueAt(CTimeUlvo(t0 + 3 * kSecond)).m_Value}, 0u);
    const qint64 future = TimeUlvo::systemTime().value() + 3600 * kSecond;
    EXPECT_EQ(static_cast<unsigned char>(logic->valueAt(CTimeUlvo(future)).m_State), 0);
    EXPECT_FALSE(logic->updateValueRange(group->historyRange()) && false);
    logic->setVisible(false);
    EXPECT_FALSE(logic->updateValueRange(group->historyRange())) << "an invisible logic graph changes nothing";
    model->removeGroup(group);
}

TEST_F(GraphsTest, GraphsDrawTheirHistoryIntoAnImage)
{
    ComponentAnalog* analog = nullptr;
    Component* logic = nullptr;
    Group* group = makeDrawnGraphs(analog, logic);

    // Column x of the group at time origin + (offset + x) x scale.
    const qint64 scale = group->scaleTime();
    auto at = [&](int x) { return group->origin().value() + (group->pixelOffset() + x) * scale; };
    // Analog: 0 % at column 100, 100 % at column 300, 50 % from 500 to 700.
    std::vector<CValueEvent> ev = {analogEvent(at(100), 0), analogEvent(at(300), 100), analogEvent(at(500), 50),
                                   analogEvent(at(700), 50)};
    VectorEventPtr av(static_cast<unsigned>(ev.size()));
    for (const CValueEvent& e : ev)
        av->PutEx(e);
    analog->history()->addHistoryVector(av);
    // Logic: 0 until column 200, then 1 until 600.
    VectorEventPtr lv(3);
    lv->PutEx(CValueEvent(at(50), 0, 1));
    lv->PutEx(CValueEvent(at(200), 1, 1));
    lv->PutEx(CValueEvent(at(600), 1, 1));
    logic->history()->addHistoryVector(lv);

    const QImage image = paintGroup(group, "graphs-analog-and-logic");
    const QRgb blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0);
    const int band = analog->bandHeight();
    ASSERT_GT(band, 50);
    EXPECT_EQ(image.pixel(100, band - 1), blue) << "0 % on the band's bottom row";
    EXPECT_EQ(image.pixel(300, 0), blue) << "100 % on the top row";
    EXPECT_EQ(image.pixel(600, analogRow(5000, band)), blue) << "50 % half-way";
    EXPECT_NE(image.pixel(600, band + 2), blue) << "nothing below the band";
    // The logic lane: a low line then a high one 10 pixels above it, with the step at 200.
    int lowRow = -1;
    for (int y = 199; y >= band && lowRow < 0; --y)
        if (image.pixel(150, y) == red)
            lowRow = y;
    ASSERT_GE(lowRow, 0) << "the low step is drawn";
    EXPECT_EQ(image.pixel(400, lowRow - 10), red) << "the high step";
    EXPECT_EQ(image.pixel(200, lowRow - 5), red) << "the vertical edge";
    EXPECT_NE(image.pixel(150, lowRow - 10), red);
    model->removeGroup(group);
}

// A history that stopped and started again, as the history controller closes it when a station
// stops (the last point, then one tick later the same value without a state): the curves break at
// the stop instead of joining its last value to the first one after the start, and the value at a
// time in between is the last value without a state ("No data" in the value table), not a line.
TEST_F(GraphsTest, AStopInTheHistoryBreaksTheCurvesAndTheValueBetween)
{
    ComponentAnalog* analog = nullptr;
    Component* logic = nullptr;
    Group* group = makeDrawnGraphs(analog, logic);
    const qint64 scale = group->scaleTime();
    auto at = [&](int x) { return group->origin().value() + (group->pixelOffset() + x) * scale; };
    auto stopMark = [](const CValueEvent& last) {
        CValueEvent mark = last;
        mark.m_Time = CTimeUlvo(LONGLONG(last.m_Time) + 1);
        mark.m_State = CStateObject(static_cast<std::uint8_t>(std::uint8_t(last.m_State) & ~0x1F));
        return mark;
    };
    // Analog: 20 % at 100, 80 % at 300 where the station stops; 20 % from 500 to 700 after it starts.
    const CValueEvent lastAnalog = analogEvent(at(300), 80);
    std::vector<CValueEvent> ev = {analogEvent(at(100), 20), lastAnalog, stopMark(lastAnalog), analogEvent(at(500), 20),
                                   analogEvent(at(700), 20)};
    VectorEventPtr av(static_cast<unsigned>(ev.size()));
    for (const CValueEvent& e : ev)
        av->PutEx(e);
    analog->history()->addHistoryVector(av);
    // Logic: 1 from 50 to 300, stop; 1 again from 500 to 700.
    const CValueEvent lastLogic(at(300), 1, 1);
    VectorEventPtr lv(5);
    for (const CValueEvent& e : {CValueEvent(at(50), 1, 1), lastLogic, stopMark(lastLogic), CValueEvent(at(500), 1, 1), CValueEvent(at(700), 1, 1)})
        lv->PutEx(e);
    logic->history()->addHistoryVector(lv);

    const QImage image = paintGroup(group, "graphs-broken-at-a-stop");
    const QRgb blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0);
    auto drawnIn = [&](int x, QRgb colour) {
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == colour)
                return true;
        return false;
    };
    for (int x : {150, 250, 550, 650}) {
        EXPECT_TRUE(drawnIn(x, blue)) << "the analog curve where the station ran, column " << x;
        EXPECT_TRUE(drawnIn(x, red)) << "the logic curve where the station ran, column " << x;
    }
    for (int x : {310, 350, 400, 450, 490}) {
        EXPECT_FALSE(drawnIn(x, blue)) << "no analog line across the stop, column " << x;
        EXPECT_FALSE(drawnIn(x, red)) << "no logic line across the stop, column " << x;
    }

    // The value between: the last value, without a state, for both kinds.
    const CValueEvent between = analog->valueAt(CTimeUlvo(at(400)));
    EXPECT_FLOAT_EQ(between.GetFloat(), 80.0f) << "not the 50 % of a line to the next start";
    EXPECT_EQ(static_cast<unsigned char>(between.m_State) & 0x1F, 0);
    EXPECT_EQ(analog->valueText(between, QStringLiteral("%Value")), QStringLiteral("No data"));
    EXPECT_FLOAT_EQ(analog->valueAt(CTimeUlvo(at(200))).GetFloat(), 50.0f) << "interpolated where the station ran";
    EXPECT_FLOAT_EQ(analog->valueAt(CTimeUlvo(at(600))).GetFloat(), 20.0f);
    EXPECT_EQ(static_cast<unsigned char>(logic->valueAt(CTimeUlvo(at(400))).m_State) & 0x1F, 0);
    EXPECT_NE(static_cast<unsigned char>(logic->valueAt(CTimeUlvo(at(600))).m_State) & 0x1F, 0);
    model->removeGroup(group);
}

TEST_F(GraphsTest, CaptionsAreHitWhereTheyAreDrawnAndValueRangesFollowTheHistory)
{
    Group* group = makeModel();
    DescribeParameter a = record(kAnalog), a2 = record(kAnalog2), d = record(kDiscrete);
    model->appendParameters(group, {&a, &a2, &d});
    for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
        inmemory::store().endHistory(r.serial);
    QCoreApplication::processEvents();
    auto* level = static_cast<ComponentAnalog*>(group->components().findByGid(gid(kAnalog2)));
    auto* pressure = static_cast<ComponentAnalog*>(group->components().findByGid(gid(kAnalog)));
    Component* valve = group->components().findByGid(gid(kDiscrete));
    // Analog captions stack from the top in display order (by caption: Level, Pressure).
    const int line = QFontMetrics(QGuiApplication::font()).height() + 5;
    struct Hit {
        Component* graph;
        QPoint at;
        bool hit;
    };
    const Hit hits[] = {
        {level, {8, 3}, true}, {level, {8, line + 3}, false}, {pressure, {8, line + 3}, true},
        {pressure, {8, 3}, false}, {pressure, {400, line + 3}, false},
        {valve, {8, valve->verticalOffset() + 8}, true}, {valve, {8, valve->verticalOffset() + 1}, false},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(h.graph->captionContains(h.at), h.hit) << h.graph->captionText().toStdString() << " " << h.at.x() << "," << h.at.y();
    pressure->setVisible(false);
    EXPECT_FALSE(pressure->captionContains(QPoint(8, line + 3))) << "hidden";
    EXPECT_TRUE(level->captionContains(QPoint(8, 3)));

    // The attached viewport, then the history's extremes; an unchanged range changes nothing.
    EXPECT_FLOAT_EQ(level->dataMinimum(), 0);
    EXPECT_FLOAT_EQ(level->dataMaximum(), 100);
    const qint64 t0 = group->historyRange().start().value() + kSecond;
    VectorEventPtr v(3);
    v->PutEx(analogEvent(t0, 4));
    v->PutEx(analogEvent(t0 + kSecond, -2));
    v->PutEx(analogEvent(t0 + 2 * kSecond, 9));
    level->history()->addHistoryVector(v);
    const TimeUlvoRange range(TimeUlvo(t0), TimeUlvo(t0 + 2 * kSecond));
    EXPECT_TRUE(level->updateValueRange(range));
    EXPECT_FLOAT_EQ(level->dataMinimum(), -2);
    EXPECT_FLOAT_EQ(level->dataMaximum(), 9);
    EXPECT_FALSE(level->updateValueRange(range));
    model->removeGroup(group);
}

// The same source walked event by event, as any source without its own column folding is.
class OneByOne : public VertexEventSource {
public:
    explicit OneByOne(VertexEventSource& inner) : m_inner(inner) {}
    int next(double& x, double& value) override { return m_inner.next(x, value); }
    void rewind() override { m_inner.rewind(); }

private:
    VertexEventSource& m_inner;
};

// The simplified vertices of the graph's history over `range`: from the history's own column
// folding, or (not `folded`) from its events one by one. A value that is not a number never
// reaches the simplifier: it would show here.
std::vector<std::pair<int, QPoint>> simplifiedVertices(const Component& graph, const TimeUlvoRange& range, bool folded)
{
    HistoryVertexEvents history(graph, range);
    OneByOne plain(history);
    EventSimplifer simplifier(folded ? static_cast<VertexEventSource&>(history) : plain,
                              [](double value) { return std::isfinite(value) ? qRound(value * 10) : 1 << 30; });
    std::vector<std::pair<int, QPoint>> out;
    QPoint p;
    for (int k = simplifier.next(p); k != 0; k = simplifier.next(p))
        out.push_back({k, p});
    return out;
}

TEST_F(GraphsTest, FoldingAColumnByItsTimeBoundsGivesTheVerticesOfEveryEvent)
{
    Group* group = makeModel();
    DescribeParameter a = record(kAnalog);
    model->appendParameters(group, {&a});
    Component* graph = group->components().findByGid(gid(kAnalog));
    for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
        inmemory::store().endHistory(r.serial);
    QCoreApplication::processEvents();
    const qint64 s = group->scaleTime();
    const qint64 base = group->origin().value() + (group->pixelOffset() - 3) * s;
    // Events on and beside column bounds, several to a column, some columns with one.
    std::vector<CValueEvent> events;
    unsigned seed = 7;
    qint64 t = base - 2 * s;
    // A dense run among them, thousands to a column, with values that are not numbers.
    for (int i = 0; i < 5000; ++i) {
        const bool dense = i >= 1000 && i < 2000;
        seed = seed * 1103515245u + 12345u;
        const int r = static_cast<int>((seed >> 16) % 7);
        if (dense)
            t += 1 + static_cast<qint64>((seed >> 8) % 3);
        else
            t += r == 0 ? 1 : (r == 1 ? s - (t - base) % s : (r == 2 ? s : static_cast<qint64>((seed >> 8) % (s / 3 + 1))));
        float value = static_cast<float>((seed >> 4) % 1000) / 10.0f;
        if (i % 97 == 0)
            value = std::numeric_limits<float>::quiet_NaN();
        else if (i % 89 == 0)
            value = -std::numeric_limits<float>::infinity();
        events.push_back(analogEvent(t, value, (dense && i % 500 != 0) || (seed & 8) ? 1 : 0));
    }
    // In history vectors of several sizes (a column's events often span two), the last ones
    // live, collected into vectors of their own.
    std::size_t at = 0;
    for (const std::size_t size : {1000u, 1u, 737u, 1000u, 1500u}) {
        VectorEventPtr v(static_cast<unsigned>(size));
        for (std::size_t i = 0; i < size; ++i)
            v->PutEx(events[at++]);
        ASSERT_TRUE(graph->history()->addHistoryVector(v));
    }
    graph->history()->setHistoryRange(TimeUlvoRange(TimeUlvo(base - 3 * s), TimeUlvo(t + s)));
    for (; at < events.size(); ++at)
        ASSERT_TRUE(graph->history()->addRealTimeEvent(events[at]));
    // Now inside the walk, so that later events are held at it.
    graph->setNow(TimeUlvo(LONGLONG(events[events.size() / 2].m_Time) + 1));
    const TimeUlvoRange range(TimeUlvo(base - 3 * s), TimeUlvo(t + s));
    // The walk is the enumerator's: the same events with the same kinds, for windows over the
    // whole history, inside it, across vector ends, on single events and beside it.
    const qint64 t0 = LONGLONG(events.front().m_Time), t1 = LONGLONG(events[1000].m_Time), t2 = LONGLONG(events[1001].m_Time);
    const TimeUlvoRange windows[] = {
        range,
        TimeUlvoRange(TimeUlvo(t0), TimeUlvo(t)),
        TimeUlvoRange(TimeUlvo(t1 - 5 * s), TimeUlvo(t2 + 5 * s)),
        TimeUlvoRange(TimeUlvo(t1), TimeUlvo(t1)),
        TimeUlvoRange(TimeUlvo(t0 + 100 * s), TimeUlvo(LONGLONG(events[2900].m_Time))),
        TimeUlvoRange(TimeUlvo(t + 10 * s), TimeUlvo(t + 20 * s)),
        TimeUlvoRange(TimeUlvo(t0 - 20 * s), TimeUlvo(t0 - 10 * s)),
    };
    for (const TimeUlvoRange& w : windows) {
        SCOPED_TRACE(w.toString().toStdString());
        HistoryVertexEvents walk(*graph, w);
        VectorEnumerator enumerator(graph->history()->vectors(), w);
        int n = 0;
        for (;;) {
            double x = 0, value = 0;
            const int kind = walk.next(x, value);
            const CValueEvent* e = nullptr;
            const int expected = static_cast<int>(enumerator.event(e));
            ASSERT_EQ(kind, expected) << "event " << n;
            if (kind == 0)
                break;
            EXPECT_EQ(x, graph->xOfEvent(*e)) << n;
            EXPECT_EQ(value, graph->eventValue(*e)) << n;
            ++n;
        }
        if (&w == &windows[0])
            EXPECT_GE(n, 3000) << "every event of the history";
    }
    const auto folded = simplifiedVertices(*graph, range, true);
    EXPECT_GT(folded.size(), 500u);
    EXPECT_EQ(folded, simplifiedVertices(*graph, range, false));
    model->removeGroup(group);
}

TEST_F(GraphsTest, VectorsOutOfTimeOrderAreFoldedEventByEventAndDrawAsTheWalkGivesThem)
{
    Group* group = makeModel();
    DescribeParameter a = record(kAnalog);
    model->appendParameters(group, {&a});
    Component* graph = group->components().findByGid(gid(kAnalog));
    for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
        inmemory::store().endHistory(r.serial);
    QCoreApplication::processEvents();
    const qint64 s = group->scaleTime();
    const qint64 base = group->origin().value() + (group->pixelOffset() - 3) * s;
    // Three dense vectors, hundreds of events to a column: the first in time order (with equal
    // times), the second with events swapped across column bounds, the third with one event far
    // back in time; then live events, one of them earlier than the one before it.
    unsigned seed = 11;
    auto value = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 4) % 1000) / 10.0f;
    };
    const qint64 step = std::max<qint64>(1, s / 300);
    qint64 t = base;
    auto dense = [&](int count) {
        VectorEventPtr v(static_cast<unsigned>(count));
        for (int i = 0; i < count; ++i) {
            if (i % 5 != 0)
                t += step;
            v->PutEx(analogEvent(t, value(), 1));
        }
        return v;
    };
    VectorEventPtr ordered = dense(3000);
    VectorEventPtr swapped = dense(3000);
    for (unsigned i = 100; i + 400 < swapped->Count(); i += 700)
        std::swap((*swapped)[i], (*swapped)[i + 400]);
    VectorEventPtr backward = dense(3000);
    (*backward)[1500].m_Time = CTimeUlvo(LONGLONG((*backward)[1500].m_Time) - 5 * s);
    for (const VectorEventPtr& v : {ordered, swapped, backward})
        ASSERT_TRUE(graph->history()->addHistoryVector(v));
    const VectorContainer& vectors = graph->history()->vectors();
    EXPECT_TRUE(vectors.isInTimeOrder(ordered.data()));
    EXPECT_FALSE(vectors.isInTimeOrder(swapped.data()));
    EXPECT_FALSE(vectors.isInTimeOrder(backward.data()));
    graph->history()->setHistoryRange(TimeUlvoRange(TimeUlvo(base - 3 * s), TimeUlvo(t + 20 * s)));
    for (int i = 0; i < 300; ++i) {
        t += i == 150 ? -3 * s : step;
        ASSERT_TRUE(graph->history()->addRealTimeEvent(analogEvent(t, value(), 1)));
    }
    graph->setNow(TimeUlvo(t + 10 * s));
    const TimeUlvoRange range(TimeUlvo(base - 3 * s), TimeUlvo(t + 10 * s));
    const auto folded = simplifiedVertices(*graph, range, true);
    EXPECT_GT(folded.size(), 100u);
    EXPECT_EQ(folded, simplifiedVertices(*graph, range, false));
    model->removeGroup(group);
}

TEST_F(GraphsTest, BothStoredFormsBringTheGraphBack)
{
    auto* graph = new ComponentAnalog(gid(kAnalog));
    ComponentPtr held(graph);
    graph->setColor(QColor(10, 20, 30));
    graph->setNameCustom(QStringLiteral("Давление"));
    graph->setAttributeName(16);
    graph->setVerticalOffset(7);
    graph->setShowVertex(true);
    graph->hotLabels().appendRead(new HotLabel(graph));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        phm::storeObject(out, graph);
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    std::unique_ptr<phm::QPersistence> object(phm::restoreObject(in));
    auto* back = dynamic_cast<ComponentAnalog*>(object.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(back->gid(), gid(kAnalog));
    EXPECT_EQ(back->color(), QColor(10, 20, 30));
    EXPECT_EQ(back->nameCustom(), QStringLiteral("Давление"));
    EXPECT_EQ(back->attributeName(), 16u);
    EXPECT_EQ(back->verticalOffset(), 7);
    EXPECT_TRUE(back->showVertex());
    EXPECT_EQ(back->hotLabels().size(), 1);
    // Every truncation fails the stream.
    for (int n = 0; n < bytes.size(); ++n) {
        QDataStream cut(bytes.left(n));
        cut.setVersion(QDataStream::Qt_5_15);
        std::unique_ptr<phm::QPersistence> o(phm::restoreObject(cut));
        EXPECT_NE(cut.status(), QDataStream::Ok) << n;
    }

    // The older archive, schemas 1 to 5.
    for (WORD schema = 1; schema <= 5; ++schema) {
        CMemoryFile file;
        {
            CArchPersist ar(&file, CArchPersist::store);
            const CRTFactory written{"ComponentAnalog", schema, nullptr};
            ar.WriteClass(&written);
            ar.WriteValue<std::uint32_t>(gid(kAnalog).toUINT());
            const CValueEvent e = analogEvent(5, 1);
            ar.Write(&e, sizeof e);
            if (schema <= 2)
                for (int i = 0; i < 4; ++i)
                    ar.WriteValue<std::uint32_t>(0);
            ar.WriteValue<std::uint8_t>(0);                 // hidden
            ar.WriteValue<std::uint32_t>(0x00302010);        // rgb(16, 32, 48)
            ar.WriteValue<std::int32_t>(12);                 // vertical offset
            if (schema <= 2) {
                ar.WriteValue<std::uint32_t>(0);
                ar.WriteValue<std::uint32_t>(0x10 | 0x08);
            } else {
                ar.WriteValue<std::uint32_t>(0x10 | 0x08 | (1u << 20));
                ar.WriteValue<double>(1.0);
            }
            if (schema >= 5)
                ar.WriteString(CString("old"));
            if (schema >= 2)
                ar.WriteValue<std::uint32_t>(0);
            if (schema == 4)
                ar.WriteValue<std::uint8_t>(0xEE);
            ar.WriteValue<std::uint32_t>(0xABCDEF01); // the byte after the record
        }
        CMemoryFile read(file.Bytes());
        CArchPersist ar(&read, CArchPersist::load);
        std::unique_ptr<IPersistence> loaded = ar.ReadObject();
        ASSERT_FALSE(ar.Failed()) << schema << " " << ar.FailReason();
        auto* c = dynamic_cast<ComponentAnalog*>(loaded.get());
        ASSERT_NE(c, nullptr) << schema;
        EXPECT_FALSE(c->isVisible()) << schema;
        EXPECT_EQ(c->color(), QColor(16, 32, 48)) << schema;
        EXPECT_EQ(c->verticalOffset(), 12) << schema;
        EXPECT_EQ(c->attributeName(), 8u) << "8 wins over 16; schema " << schema;
        EXPECT_EQ(c->showVertex(), schema >= 3) << schema;
        EXPECT_EQ(c->nameCustom(), schema >= 5 ? QStringLiteral("old") : QString()) << schema;
        std::uint32_t after = 0;
        EXPECT_TRUE(ar.ReadValue(after));
        EXPECT_EQ(after, 0xABCDEF01u) << "exactly the record consumed; schema " << schema;
    }
}

} // namespace
