// The value table's rows and its widget over parameters of the data server double: texts of analog and discrete
// values and of their differences, the columns and roles the table reads, the gathered updates of
// follow mode, the check box with and without Ctrl, the sort order and rows that come and go.
#include "../../model/tests/fixture.h"

#include "core/plugin/tests/valuetesting.h"
#include "runtime/events/stateobject.h"
#include "tests/support/pump.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/valueitem.h"
#include "trendscope/ui/valueviewmodel.h"

#include "platform/winreg/regsettings.h"
#include "trendscope/ui/colorpicker.h"
#include "trendscope/ui/valuescontent.h"
#include "core/plugin/values/historyengine.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <map>

using namespace trendscope;

namespace {

// SetUp adds one record under each of these numbers, and gid() pairs the number with the same
// station, so a graph and its record meet only through the same constant.
constexpr std::uint16_t kPressure = 1;
constexpr std::uint16_t kValve = 2;
constexpr std::uint16_t kMessage = 3;
constexpr std::uint16_t kLevel = 4;

GID_Par gid(std::uint16_t number) { return GID_Par(valuetesting::kStation, number); }

// The event starts with a zero code and is then given its float. The default state of 1 matters:
// an event of state 0 shows as "No data" whatever value it carries.
CValueEvent analogEvent(qint64 t, float v, std::uint8_t state = 1)
{
    CValueEvent e(t, 0, state);
    e.SetFloat(v);
    return e;
}

// A graph over a real parameter record whose values are scripted: the last event at or before the
// asked time, an event without state before the first.
class ScriptedGraph : public Component {
public:
    ScriptedGraph(Kind kind, const GID_Par& gid) : Component(gid), m_kind(kind) {}
    const phm::QPersistenceClassFactory& classFactory() const override
    {
        // The factory is returned by reference, so it has to outlive the call; a function-local
        // static is built once and stays.
        static const phm::QPersistenceClassFactory f{QByteArrayLiteral("TestScriptedGraph"), 1, nullptr};
        return f;
    }
    const CRTFactory& GetRTFactory() const override
    {
        static const CRTFactory f{"TestScriptedGraph", 1, nullptr};
        return f;
    }
    Kind kind() const override { return m_kind; }
    // upper_bound finds the first event later than t, so the one before it is the last at or
    // before t. With a single event at 100, asking for 150 or exactly 100 gives that event, while
    // asking for 50 lands on begin() and gives an event of state 0 at time 50.
    CValueEvent valueAt(const CTimeUlvo& time) const override
    {
        // Counted on every call, and mutable because the method is const. A test compares the
        // count before and after a signal to prove that nothing was looked up, which an unchanged
        // text alone would not show.
        ++lookups;
        const LONGLONG t = LONGLONG(time);
        auto it = events.upper_bound(t);
        if (it == events.begin())
            return CValueEvent(t, 0, 0);
        return std::prev(it)->second;
    }
    // The vertical mapping and the drawing are stubs, since these tests read the texts and roles
    // of the table and not the curve.
    int yOfEvent(const CValueEvent&) const override { return 0; }
    int yOfValue(const double& v) const override { return static_cast<int>(v); }
    double verticalUnits() const override { return 1.0; }
    void setHistoryRange(const TimeUlvoRange&) override {}

    // The key decides which event valueAt() picks, while the event carries its own time as well,
    // so both are given the same value. Assigning to an existing key replaces the event, and
    // erasing one makes the time before it count again.
    std::map<LONGLONG, CValueEvent> events;
    mutable int lookups = 0;

protected:
    void draw(QPainter*, const QRect&, int) override {}

private:
    Kind m_kind;
};

class ValueModelTest : public valuetesting::ValueTest {
protected:
    // The two analog records differ in their decimals, 2 against 0, so that both forms of number
    // text can be checked. The string record stands for a parameter that is neither analog nor
    // discrete.
    void SetUp() override
    {
        fixture::app();
        ValueTest::SetUp();
        addRecord(kPressure, CDescribeOfParameter::TypeAnalog, "Pressure", "kPa", 2);
        addRecord(kValve, CDescribeOfParameter::TypeDiscrete, "Valve", "", 0);
        addRecord(kMessage, CDescribeOfParameter::TypeString, "Message", "", 0);
        addRecord(kLevel, CDescribeOfParameter::TypeAnalog, "Level", "m", 0);
        model = ModelPtr(new Model);
        // Standing mode is the base for the tests because follow mode ignores marker ticks. The
        // one test that needs follow mode switches to it and back.
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        group = model->currentGroup();
        // No view lays this group out, so its size is given by hand. The marker positions 100 and
        // 300 used below lie within the width of 800.
        group->setViewSize(QSize(800, 200));
    }
    void TearDown() override
    {
        // The table goes first, while the model it is bound to still exists. Then the model is
        // emptied, and the last step drops the fixture's own reference to it.
        values.reset();
        model->clear();
        model = ModelPtr();
        ValueTest::TearDown();
    }

    // The record is filled in a temporary image, handed to the store and released at once, so
    // nothing may be reached through p after the last line.
    static void addRecord(std::uint16_t number, std::uint32_t type, const char* name, const char* units, int precision)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(valuetesting::kStation, number);
        p->type = type;
        p->status |= CDescribe::StatusEnableWork;
        p->SetName(name);
        p->SetShortName(name);
        std::strncpy(p->units, units, sizeof p->units - 1);
        // Viewport and precision are written for analog records alone; for the other types the
        // precision argument has no effect.
        if (type == CDescribeOfParameter::TypeAnalog) {
            p->propertyAnalog.minViewport = 0;
            p->propertyAnalog.maxViewport = 100;
            p->propertyAnalog.precision = precision;
        }
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
    }

    // A graph of the parameter added to `into` (the first group by default) in one undo step, at
    // rest: a new graph blinks for two seconds, and a blink's step changes the table's highlight
    // cells and the graph's highlight whenever a case lets the event loop run.
    ScriptedGraph* add(std::uint16_t number, Component::Kind kind, Group* into = nullptr)
    {
        // The vector's reference ends with this method, so the returned raw pointer stays valid
        // only through the references the model holds. Tests must not delete it.
        auto* graph = new ScriptedGraph(kind, gid(number));
        ComponentVector v;
        v.append(ComponentPtr(graph));
        model->createComponents(into ? into : group, v);
        model->stopBlinking(graph);
        return graph;
    }

    // The table over the model, made after the graphs so that their rows exist.
    ValueViewModel& table()
    {
        // The table is created by the first call and reused afterwards. A graph added later gets
        // its row through the model's signals instead of through the binding, which some tests
        // rely on.
        if (!values) {
            values = std::make_unique<ValueViewModel>();
            values->setModel(model.get());
        }
        return *values;
    }
    // A new index is made for each read, so no index is kept across rows that come, go or change.
    QVariant cell(int row, int column, int role = Qt::DisplayRole) { return table().data(table().index(row, column), role); }

    ModelPtr model;
    // Points at the model's current group; the fixture does not own it.
    Group* group = nullptr;
    std::unique_ptr<ValueViewModel> values;
};

TEST_F(ValueModelTest, TenColumnsWithTheirHeadersAlignmentsAndACheckBoxInTheFirst)
{
    add(kPressure, Component::Kind::Analog);
    ValueViewModel& m = table();
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.columnCount(), 10);
    const QStringList headers{"Show", "Name", "T1", "T2", "T2 - T1", "V1", "V2", "V2 - V1", "Value", "Units"};
    for (int s = 0; s < 10; ++s) {
        EXPECT_EQ(m.headerData(s, Qt::Horizontal).toString(), headers.at(s));
        // The numbers are sums of Qt alignment flags: 128 centres vertically, 4 centres
        // horizontally and 1 aligns left. So the two difference columns have 128 + 4 = 132 and the
        // others 128 + 1 = 129. The cells further down use 130, which is 128 + 2 for right
        // alignment.
        EXPECT_EQ(m.headerData(s, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), (s == 4 || s == 7) ? 132 : 129) << s;
    }
    // A section just past the last, the vertical header and a role the header does not serve each
    // give an invalid variant instead of a default text.
    EXPECT_FALSE(m.headerData(10, Qt::Horizontal).isValid());
    EXPECT_FALSE(m.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    EXPECT_TRUE(m.flags(m.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(m.flags(m.index(1, 0)), Qt::NoItemFlags);
    EXPECT_FALSE(m.index(1, 0).isValid());
    EXPECT_FALSE(m.index(0, 10).isValid());
    // An index carries its row's item as internal pointer, so the item can be reached from a cell
    // of another column than the first.
    EXPECT_EQ(m.index(0, 3).internalPointer(), m.item(0));

    EXPECT_EQ(cell(0, 0, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(cell(0, 1).toString(), QStringLiteral("Pressure"));
    EXPECT_EQ(cell(0, 9).toString(), QStringLiteral("kPa"));
    EXPECT_EQ(cell(0, 1, ValueViewModel::AnalogRole).toInt(), 1);
    EXPECT_EQ(cell(0, 4, ValueViewModel::GroupCaptionRole).toString(), QStringLiteral("Group 0"));
    // The sort key joins a leading 0 for this analog graph, the parameter's id and the name. It is
    // a compound text, so the proxy has to take it apart instead of comparing it as a whole.
    EXPECT_EQ(cell(0, 1, ValueViewModel::SortKeyRole).toString(), QStringLiteral("0:%1:Pressure").arg(gid(kPressure).toString()));
    for (const int column : {5, 6, 8})
        EXPECT_EQ(cell(0, column, Qt::TextAlignmentRole).toInt(), 130) << column;
    for (const int column : {4, 7})
        EXPECT_EQ(cell(0, column, Qt::TextAlignmentRole).toInt(), 132) << column;
    // The tooltip tells what a click would do and not the present state: a visible graph offers to
    // hide, a hidden one offers to show.
    EXPECT_TRUE(cell(0, 0, Qt::ToolTipRole).toString().startsWith(QStringLiteral("Спрятать график.")));
    EXPECT_FALSE(cell(0, 1, Qt::DecorationRole).value<QIcon>().isNull()) << "the kind icons come from the library's resources";
    // A fresh row: the value of an event without state, the marker cells empty.
    EXPECT_EQ(cell(0, 8).toString(), QStringLiteral("No data"));
    EXPECT_EQ(cell(0, 5).toString(), QString());
    EXPECT_EQ(cell(0, 7).toString(), QString());
}

TEST_F(ValueModelTest, ValueTextsByKindAndStateAndTheStateTint)
{
    ScriptedGraph* valve = add(kValve, Component::Kind::Logic);
    // The graph is of the analog kind but its parameter is a string. This shows below that the
    // text is chosen by the parameter's type and not by the graph's kind.
    ScriptedGraph* message = add(kMessage, Component::Kind::Analog);
    ValueViewModel& m = table();
    ASSERT_EQ(m.rowCount(), 2);
    ValueItem* item = m.item(m.rowOf(valve));

    valve->events[100] = CValueEvent(100, 1, 1);
    // Time 150 falls after the only event, at 100, so that event is the one in force. Time 50,
    // used further down, falls before it and yields state 0.
    item->updateCurrentValue(TimeUlvo(qint64(150)));
    // The plain text is taken from the graph itself, so the check covers just what the row adds to
    // it: the raw code in brackets.
    const QString plain = valve->valueText(CValueEvent(100, 1, 1), QStringLiteral("%Value"));
    EXPECT_EQ(item->valueText(), QStringLiteral("%1 (1)").arg(plain)) << "a discrete value with its raw code";
    item->updateCurrentValue(TimeUlvo(qint64(50)));
    EXPECT_EQ(item->valueText(), QStringLiteral("No data")) << "state code 0: the value text alone";

    // A parameter of neither kind.
    ValueItem* other = m.item(m.rowOf(message));
    // No event is scripted for this graph, so the lookup gives state 0, as for the valve at time
    // 50. The text is still "?" and not "No data": the unsupported type outweighs the missing
    // state.
    other->updateCurrentValue(TimeUlvo(qint64(150)));
    EXPECT_EQ(other->valueText(), QStringLiteral("?"));

    // The tint: a tenth of the state's front colour over white.
    valve->events[100] = CValueEvent(100, 1, 4);
    item->updateCurrentValue(TimeUlvo(qint64(150)));
    // The colour is packed with red in the lowest byte, then green, then blue, which is why the
    // checks shift by 0, 8 and 16 bits.
    const std::uint32_t front = CStateObject(4).Property().m_FrontColor;
    const QColor tint = cell(m.rowOf(valve), 8, Qt::BackgroundRole).value<QColor>();
    // A tenth of the way from white to the channel. A channel of 0 gives 1 + (0 - 1) * 0.1 = 0.9
    // and one of 255 gives 1.0, so the tint stays between 0.9 and 1.0 however dark the state's
    // colour is.
    auto expected = [](std::uint32_t channel) { return 1.0 + (channel / 255.0 - 1.0) * 0.1; };
    EXPECT_NEAR(tint.redF(), expected(front & 0xFF), 1e-3);
    EXPECT_NEAR(tint.greenF(), expected((front >> 8) & 0xFF), 1e-3);
    EXPECT_NEAR(tint.blueF(), expected((front >> 16) & 0xFF), 1e-3);
    EXPECT_NEAR(tint.alphaF(), 1.0, 1e-3);
}

TEST_F(ValueModelTest, MarkerValuesAndTheirDifferenceByTheParametersDecimals)
{
    ScriptedGraph* pressure = add(kPressure, Component::Kind::Analog);
    ScriptedGraph* level = add(kLevel, Component::Kind::Analog);
    ScriptedGraph* valve = add(kValve, Component::Kind::Logic);
    model->setShowMarkers(true);
    group->setMarkerPosition(0, 100);
    group->setMarkerPosition(1, 300);
    // The times are read back from the group instead of being calculated here, so the test does
    // not depend on how positions are mapped to times.
    const qint64 t1 = group->markerTime(0).value(), t2 = group->markerTime(1).value();
    ASSERT_LT(t1, t2);
    for (ScriptedGraph* g : {pressure, level}) {
        // Each event lies one unit before its marker, so the lookup has to find the last event
        // before the marker and not one exactly on it. 0.25 and 1.5 are exact as floats, so their
        // difference is exactly 1.25.
        g->events[t1 - 1] = analogEvent(t1 - 1, 0.25f);
        g->events[t2 - 1] = analogEvent(t2 - 1, 1.5f);
    }
    // The second code is lower than the first, so the difference 3 - 7 falls below zero and would
    // show any unsigned arithmetic.
    valve->events[t1 - 1] = CValueEvent(t1 - 1, 7, 1);
    valve->events[t2 - 1] = CValueEvent(t2 - 1, 3, 1);

    ValueViewModel& m = table();
    // The spy is attached after the table has been built, so changes reported while binding are
    // not counted.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // The argument -1 covers both markers; 0 or 1 names a single one, as used at the end of this
    // test.
    emit group->markerChanged(-1);
    EXPECT_EQ(changed.count(), 3) << "one report of columns 2 to 7 per row";
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().column(), 2);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().column(), 7);

    EXPECT_EQ(cell(m.rowOf(pressure), 5).toString(), QStringLiteral("0.25"));
    EXPECT_EQ(cell(m.rowOf(pressure), 6).toString(), QStringLiteral("1.50"));
    EXPECT_EQ(cell(m.rowOf(pressure), 7).toString(), QStringLiteral("1.25"));
    EXPECT_EQ(cell(m.rowOf(level), 7).toString(), QStringLiteral("1")) << "no decimals: no decimal point";
    EXPECT_EQ(cell(m.rowOf(valve), 7).toString(), QStringLiteral("-4")) << "the signed difference of the codes";
    EXPECT_EQ(cell(m.rowOf(pressure), 4).toString(), TimeUlvoSpan(t2 - t1).toStringShort());
    // For the time columns the sort key is the plain number behind the text, so that spans and
    // times sort by size and not by their letters.
    EXPECT_EQ(cell(m.rowOf(pressure), 4, ValueViewModel::SortKeyRole).toLongLong(), t2 - t1);
    EXPECT_EQ(cell(m.rowOf(pressure), 2, ValueViewModel::SortKeyRole).toLongLong(), t1);
    EXPECT_EQ(cell(m.rowOf(pressure), 3).toString(), group->markerTime(1).toString(timeFormatForScale(group->scaleTime())));

    // More than six decimals are written with six.
    ASSERT_TRUE(pressure->describe().ptr());
    pressure->describe().ptr()->propertyAnalog.precision = 9;
    // Changing the record's precision sends no signal here, so the row is told by hand to build
    // its texts again. The same goes for the return to two decimals.
    m.item(m.rowOf(pressure))->updateMarkerValues(-1);
    EXPECT_EQ(cell(m.rowOf(pressure), 7).toString(), QStringLiteral("1.250000"));
    pressure->describe().ptr()->propertyAnalog.precision = 2;
    m.item(m.rowOf(pressure))->updateMarkerValues(-1);

    // Marker 1 alone, and a marker without a value empties the difference.
    pressure->events.erase(t1 - 1);
    // Erasing the event does not touch the row, which keeps its finished texts until a marker
    // signal comes. This signal names marker 1, so V1 keeps its 0.25 although no event stands
    // behind it any more.
    emit group->markerChanged(1);
    EXPECT_EQ(cell(m.rowOf(pressure), 5).toString(), QStringLiteral("0.25")) << "T1 is not looked up again";
    emit group->markerChanged(0);
    EXPECT_EQ(cell(m.rowOf(pressure), 5).toString(), QStringLiteral("No data"));
    EXPECT_EQ(cell(m.rowOf(pressure), 7).toString(), QString());
}

TEST_F(ValueModelTest, CurrentTimeChangesEndInOneGatheredUpdateAndFollowModeLeavesMarkerTicksAlone)
{
    ScriptedGraph* pressure = add(kPressure, Component::Kind::Analog);
    const qint64 now = TimeUlvo::systemTime().value();
    pressure->events[now - 1000] = analogEvent(now - 1000, 42.0f);
    ValueViewModel& m = table();
    model->setCurrentTime(TimeUlvo(now));

    // In follow mode a marker tick changes nothing; the gathered update does.
    model->setMode(Model::kFollowMode);
    // The count is taken right before the signal, and no event loop runs until it is compared, so
    // a pending gathered update cannot add lookups in between.
    const int before = pressure->lookups;
    emit group->markerTimeChanged();
    EXPECT_EQ(pressure->lookups, before);
    EXPECT_EQ(cell(0, 8).toString(), QStringLiteral("No data"));
    // The update comes from a timer, so the event loop has to run. Waiting for the text itself
    // avoids a fixed delay that a slow machine could overrun.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return cell(0, 8).toString() == QStringLiteral("42.00"); }));
    model->setMode(Model::kStandingMode);

    // A burst of current-time changes starts the single shot once. The gathered update is the
    // one change of columns 2 to 7 for every row; the group's scanner, which ticks while now is
    // in view, may meanwhile refresh the value column of a row (a slow run sees it), so only the
    // gathered update's own change is counted.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // Walks through the recorded signals and adds 1 for each whose range starts at column 2 of row
    // 0 and ends at column 7 of the last row. A refresh of column 8 alone fails the test and is
    // left out.
    auto gathered = [&] {
        int count = 0;
        for (const QList<QVariant>& signal : changed) {
            const QModelIndex first = signal.at(0).toModelIndex(), last = signal.at(1).toModelIndex();
            count += first.column() == 2 && last.column() == 7 && first.row() == 0 && last.row() == m.rowCount() - 1;
        }
        return count;
    };
    // The calls follow each other without a return to the event loop, so the timer cannot fire in
    // the middle and all twenty, from now to now + 19, fall into one pending update.
    for (int i = 0; i < 20; ++i)
        model->setCurrentTime(TimeUlvo(now + i));
    EXPECT_TRUE(m.isUpdatePending());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !m.isUpdatePending() && gathered() >= 1; }));
    EXPECT_EQ(gathered(), 1) << "columns 2 to 7 of every row, once";
    EXPECT_EQ(cell(0, 8).toString(), QStringLiteral("42.00"));

    // Outside follow mode a marker tick recomputes the current value of that graph.
    pressure->events[now + 5] = analogEvent(now + 5, 7.0f);
    // A second spy starts from zero, and no events are processed before the count is read, so
    // exactly one change can be expected here.
    QSignalSpy valueOnly(&m, &QAbstractItemModel::dataChanged);
    emit group->markerTimeChanged();
    EXPECT_EQ(cell(0, 8).toString(), QStringLiteral("7.00"));
    ASSERT_EQ(valueOnly.count(), 1);
    EXPECT_EQ(valueOnly.at(0).at(0).toModelIndex().column(), 8);
    EXPECT_EQ(valueOnly.at(0).at(1).toModelIndex().column(), 8);
}

TEST_F(ValueModelTest, TheCheckBoxHidesOneGraphOrWithCtrlAllInOneUndoStep)
{
    ScriptedGraph* a = add(kPressure, Component::Kind::Analog);
    ScriptedGraph* b = add(kLevel, Component::Kind::Analog);
    ScriptedGraph* c = add(kValve, Component::Kind::Logic);
    ValueViewModel& m = table();
    // Adding the three graphs left undo steps. They are dropped so that undo() further down meets
    // the check box's steps alone.
    model->clearStacks();

    // An edit is taken only in the first column and only with the check state role. The first call
    // has the wrong column, the second the wrong role.
    EXPECT_FALSE(m.setData(m.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(m.setData(m.index(0, 0), Qt::Unchecked, Qt::EditRole));
    EXPECT_TRUE(m.setData(m.index(m.rowOf(a), 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(cell(m.rowOf(a), 0, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(cell(m.rowOf(a), 1, Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128)) << "a hidden graph in grey";
    EXPECT_TRUE(cell(m.rowOf(a), 0, Qt::ToolTipRole).toString().startsWith(QStringLiteral("Показать график.")));

    // With Ctrl held every graph goes, in one step.
    QWidget keys;
    // keyboardModifiers() reports what the application last saw in its input events, so a real key
    // event must be delivered to some widget. The assertion after it makes sure that Ctrl counts
    // as held before the click is tried.
    QTest::keyPress(&keys, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    EXPECT_TRUE(m.setData(m.index(m.rowOf(c), 0), Qt::Unchecked, Qt::CheckStateRole));
    // Released before the checks, so that a held Ctrl cannot leak into a later test.
    QTest::keyRelease(&keys, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(c->isVisible());
    // One undo brings back both b and c, although the click was on c. Graph a was hidden by the
    // earlier step and needs an undo of its own.
    model->undo();
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(c->isVisible());
    EXPECT_FALSE(a->isVisible()) << "the first step is still done";
    model->undo();
    EXPECT_TRUE(a->isVisible());
}

TEST_F(ValueModelTest, TheNameColumnSortsAnalogFirstThenNaturallyByNameAndGroup)
{
    ScriptedGraph* valve = add(kValve, Component::Kind::Logic);
    ScriptedGraph* ten = add(kPressure, Component::Kind::Analog);
    ScriptedGraph* two = add(kLevel, Component::Kind::Analog);
    ten->setNameCustom(QStringLiteral("Line 10"));
    ten->setAttributeName(16);
    two->setNameCustom(QStringLiteral("Line 2"));
    two->setAttributeName(16);
    auto* second = new Group;
    model->appendGroup(second);
    second->setViewSize(QSize(800, 200));
    // Same parameter and same custom name as the graph in the first group, so the group's caption
    // is all that is left to tell the two apart.
    ScriptedGraph* twoAgain = add(kLevel, Component::Kind::Analog, second);
    twoAgain->setNameCustom(QStringLiteral("Line 2"));
    twoAgain->setAttributeName(16);

    ValueViewModel& m = table();
    ASSERT_EQ(m.rowCount(), 4);
    ValueSortProxyModel proxy;
    proxy.setSourceModel(&m);
    proxy.setSortRole(ValueViewModel::SortKeyRole);
    // The proxy does not reorder by itself when data changes; each order checked here comes from
    // an explicit sort() call.
    proxy.setDynamicSortFilter(false);
    proxy.sort(1, Qt::AscendingOrder);
    // Leads from a row of the sorted proxy to the row of the table and on to its graph, so the
    // expectations can be written as graphs instead of row numbers.
    auto graphAt = [&](int row) { return m.item(proxy.mapToSource(proxy.index(row, 1)).row())->component(); };
    EXPECT_EQ(graphAt(0), two);
    EXPECT_EQ(graphAt(1), twoAgain) << "the same name: by group caption";
    EXPECT_EQ(graphAt(2), ten) << "2 before 10";
    EXPECT_EQ(graphAt(3), valve) << "logic graphs after analog ones";

    // Qt::Unchecked is 0 and Qt::Checked is 2, so in ascending order the hidden graph comes to the
    // top.
    two->setVisible(false);
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(graphAt(0), two) << "unchecked first";
}

TEST_F(ValueModelTest, RowsFollowTheGraphsAndTheCurrentGraphAndAHighlightWashesTheRow)
{
    ScriptedGraph* a = add(kPressure, Component::Kind::Analog);
    ValueViewModel& m = table();
    QSignalSpy current(&m, &ValueViewModel::currentChanged);
    // Added while the table is already bound, so its row has to arrive through the model's
    // signals; it is appended as row 1.
    ScriptedGraph* b = add(kLevel, Component::Kind::Analog);
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.item(1)->component(), b);

    model->setCurrentComponent(b);
    ASSERT_GE(current.count(), 1);
    EXPECT_EQ(current.last().at(0).toModelIndex().row(), 1);
    model->setCurrentComponent(a);
    // The signal carries the new index first and the one it replaces second, so a view can repaint
    // both rows. With no current graph the first is invalid.
    EXPECT_EQ(current.last().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(current.last().at(1).toModelIndex().row(), 1);
    model->setCurrentComponent(nullptr);
    EXPECT_FALSE(current.last().at(0).toModelIndex().isValid());

    EXPECT_FALSE(cell(0, 3, ValueViewModel::HighlightColorRole).isValid());
    a->setHighlight(true);
    QColor wash = a->color();
    wash.setAlphaF(0.2);
    EXPECT_EQ(cell(0, 3, ValueViewModel::HighlightColorRole).value<QColor>(), wash);

    // A graph without a row changes nothing; a removed graph takes its row.
    ScriptedGraph stranger(Component::Kind::Analog, gid(kLevel));
    // The graph lives on the stack. Holding one reference keeps the count above zero, so a smart
    // pointer that takes and drops it during the signal cannot try to delete it.
    stranger.AddRef();
    emit model->compToBeRemoved(&stranger);
    EXPECT_EQ(m.rowCount(), 2);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    // Only the signal is sent; the graph itself stays in the model. That is why binding the model
    // again at the end gives two rows and not one.
    emit model->compToBeRemoved(a);
    EXPECT_EQ(removed.count(), 1);
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.item(0)->component(), b);

    // Binding none empties the table; binding again brings the rows back.
    m.setModel(nullptr);
    EXPECT_EQ(m.rowCount(), 0);
    m.setModel(model.get());
    EXPECT_EQ(m.rowCount(), 2);
}

TEST_F(ValueModelTest, AModelDeletedWhileBoundLeavesRowsThatTheNextBindingDrops)
{
    ModelPtr other(new Model);
    other->setMode(Model::kStandingMode);
    other->attachPhModel(nullptr);
    ComponentVector v;
    v.append(ComponentPtr(new ScriptedGraph(Component::Kind::Analog, gid(kPressure))));
    other->createComponents(other->currentGroup(), v);
    // Drops the test's own reference, so that the graph is not kept alive from here when the model
    // goes.
    v.clear();
    ValueViewModel table;
    table.setModel(other.get());
    ASSERT_EQ(table.rowCount(), 1);
    other->clear();
    other = ModelPtr();
    EXPECT_EQ(table.model(), nullptr);
    EXPECT_EQ(table.data(table.index(0, 1)).toString(), QStringLiteral("Pressure")) << "the texts it had";
    EXPECT_EQ(table.data(table.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The bound model is already null at this point, so the call must clear the rows even though
    // the pointer does not change.
    table.setModel(nullptr);
    EXPECT_EQ(table.rowCount(), 0);
}

// A window that holds the table: its registry entry and the graph actions by name.
class TestWindow : public QMainWindow, public ValuesWindow {
public:
    TestWindow()
    {
        for (const char* name : {"actionCopy", "actionCut", "actionPaste", "actionDelete", "actionPropertyParameter", "actionProperty"}) {
            // The name serves as text and as object name: findWindowAction() searches by the
            // object name, and the context menu test reads the text. The window is the parent and
            // deletes the actions.
            auto* a = new QAction(QString::fromLatin1(name), this);
            a->setObjectName(QString::fromLatin1(name));
        }
    }
    // A key of its own for the tests, so that writing and removing settings does not touch those
    // of an installed program.
    QString regEntry() const override { return QStringLiteral("HKEY_CURRENT_USER\\Software\\UlvoTest\\TrendScopeValues"); }
    QAction* findWindowAction(const char* name) const override { return findChild<QAction*>(QString::fromLatin1(name)); }
};

// Takes over the records, the model and add() from the base fixture. Its test cases are not run
// again, since TEST_F binds each to its own class.
class ValuesContentTest : public ValueModelTest {
protected:
    void SetUp() override
    {
        ValueModelTest::SetUp();
        window = std::make_unique<TestWindow>();
        // Settings left by a run that broke off are removed before the content is made, so that it
        // starts without a stored layout.
        win::openRegistrySettings(window->regEntry())->remove(QStringLiteral("Settings"));
        // The window takes ownership as its central widget, so the pointer becomes invalid with
        // window.reset() and is never deleted by hand.
        content = new ValuesContent(window.get());
        window->setCentralWidget(content);
        window->resize(900, 300);
    }
    void TearDown() override
    {
        // Unbinding comes first because changing the model writes the layout to the registry;
        // removing the settings before it could leave a fresh entry behind.
        content->setModel(nullptr);
        win::openRegistrySettings(window->regEntry())->remove(QStringLiteral("Settings"));
        window.reset();
        ValueModelTest::TearDown();
    }
    // The proxy row that shows the graph.
    int shownRow(const Component* c)
    {
        // The result holds only for the present order, so it is asked for anew after each change
        // that may move rows.
        const QModelIndex source = content->valueModel()->index(content->valueModel()->rowOf(c), 0);
        return content->sortModel()->mapFromSource(source).row();
    }
    int undoSteps()
    {
        // Counting undoes the steps: afterwards the model is back where the stack began, and a
        // second call gives 0. Tests use this to check the restored state right after the count.
        int n = 0;
        while (model->undo())
            ++n;
        return n;
    }

    // Made after the application (the first test may make it).
    std::unique_ptr<TestWindow> window;
    ValuesContent* content = nullptr;
};

TEST_F(ValuesContentTest, MarkerColumnsFollowTheModelAndTheLayoutIsKeptWhenTheModelChanges)
{
    add(kPressure, Component::Kind::Analog);
    content->setModel(model.get());
    QTableView* view = content->view();
    for (int column = 2; column <= 7; ++column)
        EXPECT_TRUE(view->isColumnHidden(column)) << "markers are off: " << column;
    model->setShowMarkers(true);
    for (int column = 2; column <= 7; ++column)
        EXPECT_FALSE(view->isColumnHidden(column)) << column;
    QHeaderView* header = view->horizontalHeader();
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Stretch);
    // The name column stretches just while the widths are fitted. The return to Interactive comes
    // later from the event loop, so it has to be waited for.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return header->sectionResizeMode(1) == QHeaderView::Interactive; }));
    EXPECT_EQ(header->sectionResizeMode(9), QHeaderView::Interactive) << "the user may resize them again";

    // The layout of the first model is written when a second is bound, and brought back for it.
    header->moveSection(header->visualIndex(8), 0);
    ModelPtr second(new Model);
    second->setMode(Model::kStandingMode);
    second->attachPhModel(nullptr);
    second->setShowMarkers(true);
    content->setModel(second.get());
    // The settings are opened afresh, so the check reads what was really written and not a state
    // held by the widget.
    const QVariant stored = win::openRegistrySettings(window->regEntry())->value(QStringLiteral("Settings/ValuesViewColumns"));
    ASSERT_EQ(stored.type(), QVariant::ByteArray) << "the header's state in the registry";
    EXPECT_EQ(header->visualIndex(8), 0) << "the order carries over";
    // Widths are fitted to the contents again on every binding; hidden columns come from the model.
    content->setModel(nullptr);
    second->clear();
}

// A graph added to an open set takes its place in the table's order, as it has when the set is
// opened again; a value that changes moves no row.
TEST_F(ValuesContentTest, AGraphAddedToTheSetTakesItsPlaceInTheTablesOrder)
{
    ScriptedGraph* ten = add(kPressure, Component::Kind::Analog);
    ten->setNameCustom(QStringLiteral("Line 10"));
    ten->setAttributeName(16);
    content->setModel(model.get());
    ScriptedGraph* two = add(kLevel, Component::Kind::Analog);
    // The custom name comes after the row exists, so the row's place has to follow the change of
    // name as well as the insertion.
    two->setNameCustom(QStringLiteral("Line 2"));
    two->setAttributeName(16);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return content->sortModel()->rowCount() == 2; }));
    EXPECT_EQ(shownRow(two), 0) << "2 before 10, though added after it";
    EXPECT_EQ(shownRow(ten), 1);
}

TEST_F(ValuesContentTest, OwnCommandsActOnTheSelectionInOneUndoStep)
{
    ScriptedGraph* a = add(kPressure, Component::Kind::Analog);
    ScriptedGraph* b = add(kLevel, Component::Kind::Analog);
    // One graph shows its vertices and the other does not, so inverting each by itself can be told
    // from setting both to the same state.
    a->setShowVertex(true);
    a->setColor(QColor(204, 0, 0));
    b->setColor(QColor(204, 0, 0));
    content->setModel(model.get());
    model->clearStacks();

    ComponentVector both;
    both.append(ComponentPtr(a));
    both.append(ComponentPtr(b));
    model->setSelection(both);
    content->updateActions();
    EXPECT_TRUE(content->showDataMarkerAction()->isEnabled());
    // Compared with the first graph of the model's own list and not with a, so the order in which
    // the selection is kept does not matter.
    EXPECT_EQ(content->showDataMarkerAction()->isChecked(), model->selectedComponents().first()->showVertex())
        << "the first selected graph's state";
    EXPECT_FALSE(content->removeLabelsAction()->isEnabled()) << "no hot labels";
    EXPECT_EQ(content->colorAction()->color(), QColor(204, 0, 0));

    // The colour they all have already: no step.
    QSignalSpy stack(model.get(), &Model::stackCmdChanged);
    content->colorAction()->setColor(QColor(0, 0, 255));
    EXPECT_EQ(a->color(), QColor(0, 0, 255));
    EXPECT_EQ(b->color(), QColor(0, 0, 255));
    emit content->colorAction()->popup()->selected(QColor(0, 0, 255));
    content->showDataMarkerAction()->trigger();
    EXPECT_FALSE(a->showVertex()) << "each graph inverted by itself";
    EXPECT_TRUE(b->showVertex());
    // The repeated choice of blue in the popup adds nothing, which leaves the two steps. Counting
    // undoes them, and the checks that follow see the original states.
    EXPECT_EQ(undoSteps(), 2) << "the colour and the data markers, one step each";
    EXPECT_TRUE(a->showVertex());
    EXPECT_FALSE(b->showVertex());
    EXPECT_EQ(a->color(), QColor(204, 0, 0));

    // Hot labels: deleted, not an undo step.
    a->hotLabels().appendRead(new HotLabel(a));
    // The label was put straight into the graph's list, so the actions are refreshed by hand
    // before their state is read.
    content->updateActions();
    EXPECT_TRUE(content->removeLabelsAction()->isEnabled());
    content->removeLabelsAction()->trigger();
    EXPECT_TRUE(a->hotLabels().isEmpty());
    // The stack was emptied by the earlier count, so 0 means that deleting the labels added no
    // step.
    EXPECT_EQ(undoSteps(), 0);
}

TEST_F(ValuesContentTest, TheViewFollowsTheCurrentGraphAndDoubleClickHidesAndShows)
{
    ScriptedGraph* a = add(kPressure, Component::Kind::Analog);
    ScriptedGraph* b = add(kLevel, Component::Kind::Analog);
    content->setModel(model.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    model->clearStacks();

    model->setCurrentComponent(b);
    // The view works with rows of the sorted proxy, so the expected row is mapped and not taken
    // from the order of adding.
    EXPECT_EQ(content->view()->currentIndex().row(), shownRow(b));
    EXPECT_TRUE(content->view()->selectionModel()->isRowSelected(shownRow(b), QModelIndex()));
    EXPECT_TRUE(model->selectedComponents().containsComponent(b)) << "the view's selection reaches the model";

    // Picking a row in the view makes its graph current.
    content->view()->setCurrentIndex(content->sortModel()->index(shownRow(a), 2));
    EXPECT_EQ(model->currentComponent(), a);

    // The view's press and click: the graph is highlighted while the button is held.
    const QModelIndex name = content->sortModel()->index(shownRow(a), 1);
    // The view's signals are sent directly in the order a mouse would cause them, so the test
    // needs no pointer position.
    emit content->view()->pressed(name);
    EXPECT_TRUE(a->isHighlighted());
    emit content->view()->clicked(name);
    EXPECT_FALSE(a->isHighlighted());
    emit content->view()->doubleClicked(name);
    EXPECT_FALSE(a->isVisible());
    // The index is made again, because hiding the graph changed the model and an index should not
    // be kept across that.
    emit content->view()->doubleClicked(content->sortModel()->index(shownRow(a), 1));
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(undoSteps(), 2) << "one step each";

    // A right click outside the rows clears the selection and shows no menu.
    content->view()->selectAll();
    // The point is two pixels above the lower edge of the viewport, below the two rows. A menu
    // opened here would block the test, as nothing would close it.
    emit content->view()->customContextMenuRequested(QPoint(5, content->view()->viewport()->height() - 2));
    EXPECT_FALSE(content->view()->selectionModel()->hasSelection());
}

TEST_F(ValuesContentTest, ARightClickAddsTheRowToTheSelectionAndShowsTheWindowsCommandsAndItsOwn)
{
    ScriptedGraph* a = add(kPressure, Component::Kind::Analog);
    ScriptedGraph* b = add(kLevel, Component::Kind::Analog);
    content->setModel(model.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    content->view()->selectRow(shownRow(a));
    // Set by hand in place of the press that precedes a right click, so the test can see that the
    // highlight is gone once the menu has closed.
    b->setHighlight(true);

    // The menu runs modally: read it and close it from the event loop.
    QStringList seen;
    // Starts as true, so the false expected at the end proves that the menu was really reached and
    // read.
    bool labelsEnabled = true;
    QTimer closer;
    closer.setInterval(10);
    // Ticks that find no popup yet do nothing, and the timer tries again. It must be started
    // before the request, because the request does not return until the menu closes.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            seen.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        labelsEnabled = content->removeLabelsAction()->isEnabled();
        // Closing the menu ends its modal loop, which lets the request further down return.
        menu->close();
        closer.stop();
    });
    closer.start();
    const QRect cell = content->view()->visualRect(content->sortModel()->index(shownRow(b), 2));
    emit content->view()->customContextMenuRequested(cell.center());
    EXPECT_EQ(seen, (QStringList{"actionCopy", "actionCut", "actionPaste", "actionDelete", "-", "Delete labels", "Change color",
                                 "Show data marker", "-", "actionPropertyParameter", "actionProperty"}));
    EXPECT_FALSE(labelsEnabled) << "no selected graph has hot labels";
    EXPECT_FALSE(b->isHighlighted());
    const ComponentVector selected = model->selectedComponents();
    EXPECT_TRUE(selected.containsComponent(a)) << "the rows selected before stay";
    EXPECT_TRUE(selected.containsComponent(b));
}

TEST_F(ValuesContentTest, ADownloadShowsItsShareAndABarInTheNameCell)
{
    ScriptedGraph* a = add(kPressure, Component::Kind::Analog);
    a->setColor(QColor(200, 0, 0));
    content->setModel(model.get());
    ASSERT_TRUE(a->history());
    // No real download runs; the two signals are sent by hand, the start first and then the share
    // of 0.45.
    emit a->history()->downloadStart();
    emit a->historyDownloadChanged(0.45);
    ValueItem* item = content->valueModel()->item(0);
    ASSERT_TRUE(item->isDownloading());

    const QRect rect(0, 0, 200, 20);
    QImage image(rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved and read.
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = rect;
        option.font = content->view()->font();
        option.palette = content->view()->palette();
        // Enabled but not selected, so no selection background covers the white that the pixel
        // checks rely on.
        option.state = QStyle::State_Enabled;
        ValueItemDelegate delegate;
        delegate.paint(&painter, option, content->sortModel()->index(0, 1));
    }
    QDir().mkpath(TRENDSCOPE_IMAGE_DIR);
    image.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/values-download.png")));
    // The bar: 2 rows at the bottom, 45 % of the width, in the graph's colour.
    EXPECT_EQ(image.pixelColor(0, 19), QColor(200, 0, 0));
    EXPECT_EQ(image.pixelColor(0, 18), QColor(200, 0, 0));
    EXPECT_EQ(image.pixelColor(89, 19), QColor(200, 0, 0));
    EXPECT_EQ(image.pixelColor(90, 19), QColor(Qt::white));
    // The share, right-aligned in the graph's colour.
    bool reddish = false;
    // Smoothed text has no exact colour, so a single pixel that is clearly red is enough. The area
    // is the right quarter of the cell and ends at row 15, above the bar, so the bar cannot be
    // taken for text.
    for (int x = 150; x < 200; ++x)
        for (int y = 2; y < 16; ++y)
            reddish = reddish || (qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) < 120);
    EXPECT_TRUE(reddish) << "45.0% at the right";
    // What a screen reader reads there: the name and the share painted beside it.
    const QModelIndex name = content->sortModel()->index(0, 1);
    EXPECT_EQ(name.data(Qt::AccessibleTextRole).toString(), name.data().toString() + QStringLiteral(" 45.0%"));

    emit a->history()->downloadEnd();
    EXPECT_FALSE(item->isDownloading());
    // With no download the role gives nothing, and a reader falls back to the displayed name.
    EXPECT_FALSE(name.data(Qt::AccessibleTextRole).isValid()) << "the name alone, as shown";

    // The whole table for review.
    model->setShowMarkers(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->grab().save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/values-table.png")));
}

} // namespace
