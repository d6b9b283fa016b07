// The input table: cells by input type as a table of cases, the receiver re-linked on both sides
// and read back by a second client, the deadband's tolerance, and live values only while online
// mode is on (none left once it is off).
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/tables/describeviews.h"
#include "explorer/tables/inputmodel.h"

#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/types/gidsource.h"
#include "runtime/events/valueevent.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QTableView>

using tablestest::TablesTest;
using M = InputDescribeModel;

namespace {

// Checks the input model against records in an in-memory store. SetUp builds a driver device, a
// complex that refers to it, a module and two inputs, in that order because each step uses the one
// before. Each test then puts a model over the module, pumps until both rows are there, and reads
// cells or flags or makes edits with setData. Rows are found by the name in column 1, so row order
// does not matter. Results of edits are read from the record itself, which shows that a change got
// past the model.
class InputTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        inmemory::registerWithRuntime();
        CDescribeOfIUDevice* driver = addDevice(1, 22, "Опрос", "IoTestDriver", ETypeIUDevice(4));
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(addComplex(4, "Комплекс", driver->gid), nullptr);
        module = addModule(4, 1, "Модуль");
        ASSERT_NE(module, nullptr);
        // The two interface values give the two kinds the tests compare: the first reads as "Read
        // Only" with a deadband and a period, the second as "Write Only" with both of those cells
        // closed.
        analog = addInput(4, 1, 1, "Аналоговый", EInterface(851));
        output = addInput(4, 1, 2, "Выход", EInterface(854));
        ASSERT_TRUE(analog && output);
        // Each value here drives an expected cell: the address sorts as 120.4, the type name gets
        // the red background, and the zero deadband and period read as "отключено". Only this
        // input is given the work bits, so the other one shows "..." in the online column.
        ASSERT_TRUE(change(analog->gidListOwner, analog->idRecord, [](CDescribe& r) {
            DescribeInput i(&r);
            i.setExtAddress(QStringLiteral("DBW120.4"));
            i.setExtType(QStringLiteral("Unknown16"));
            i.setDeadbands(0.0f);
            i.setPeriodGeneration(0);
            r.status |= CDescribe::StatusEnableWork | CDescribe::StatusWork;
        }));
    }
    // The first row with a matching name wins. With no match the index is invalid, and its data()
    // is an empty variant rather than an error, so tests wait for both rows before looking one up.
    static QModelIndex rowOf(const QAbstractItemModel& model, const QString& name, int column)
    {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.index(row, 1).data().toString() == name)
                return model.index(row, column);
        return {};
    }
    // Tests read the records through these pointers again after edits, without a new lookup, so
    // they rely on a record staying at its address while it is changed.
    CDescribeOfModul* module = nullptr;
    CDescribeOfInput* analog = nullptr;
    CDescribeOfInput* output = nullptr;
};

TEST_F(InputTest, CellsReceiversAndDeadband)
{
    // The markup in the name returns in the tool tip check, where it must be escaped as &lt;b&gt;
    // while the tool tip's own tags stay.
    addParameter(1, 30, "<b>Приёмник</b>");
    InputDescribeModel model{DescribeModule(module)};
    // In Fatal mode the tester aborts the run as soon as the model breaks the item-model contract,
    // also during the edits further down.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 2; }));
    const QString a = QStringLiteral("Аналоговый"), o = QStringLiteral("Выход");
    EXPECT_EQ(rowOf(model, a, M::ColumnAccess).data().toString(), QStringLiteral("Read Only"));
    EXPECT_EQ(rowOf(model, o, M::ColumnAccess).data().toString(), QStringLiteral("Write Only"));
    // NameRole gives the address without its letters: "DBW120.4" becomes "120.4".
    EXPECT_EQ(rowOf(model, a, M::ColumnAddress).data(AbstractDescribeModel::NameRole).toString(), QStringLiteral("120.4"));
    EXPECT_EQ(rowOf(model, a, M::ColumnDataType).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 211, 211));
    EXPECT_EQ(rowOf(model, a, M::ColumnDeadband).data().toString(), QStringLiteral("отключено"));
    EXPECT_EQ(rowOf(model, o, M::ColumnDeadband).data().toString(), QString());
    // A deadband that does not apply is empty and disabled, unlike the analog input's zero, which
    // stays enabled and has a text.
    EXPECT_FALSE(model.flags(rowOf(model, o, M::ColumnDeadband)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model.flags(rowOf(model, o, M::ColumnPeriod)) & Qt::ItemIsEnabled);
    EXPECT_EQ(rowOf(model, a, M::ColumnPeriod).data().toString(), QStringLiteral("отключено"));
    EXPECT_EQ(rowOf(model, a, M::ColumnReceiver).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 211));
    EXPECT_EQ(rowOf(model, a, M::ColumnReceiver).data(Qt::ToolTipRole).toString(), QStringLiteral("Parameter is undefined"));

    // Binding the receiver makes the parameter's source this input.
    EXPECT_TRUE(model.setData(rowOf(model, a, M::ColumnReceiver), QVariant::fromValue(GID_Par(1, 30))));
    const DescribeParameter receiver = DescribeParameter::find(GID_Par(1, 30));
    ASSERT_FALSE(receiver.isNull());
    // The link is held on both sides, the parameter's source and the input's parameter, so both
    // records are compared.
    EXPECT_EQ(receiver.gidSource().gidInput().toUINT(), DescribeInput(analog).gid().toUINT());
    EXPECT_EQ(DescribeInput(analog).gidParameter(), GID_Par(1, 30));
    EXPECT_FALSE(rowOf(model, a, M::ColumnReceiver).data(Qt::BackgroundRole).isValid()) << "bound both ways";
    EXPECT_EQ(rowOf(model, a, M::ColumnReceiver).data(Qt::ToolTipRole).toString(),
              QStringLiteral("GID: <b>%1</b><br>Name: <b>&lt;b&gt;Приёмник&lt;/b&gt;</b>").arg(GID_Par(1, 30).toString()));
    // Unbinding clears the parameter's source.
    EXPECT_TRUE(model.setData(rowOf(model, a, M::ColumnReceiver), QVariant::fromValue(GID_Par())));
    EXPECT_TRUE(DescribeParameter::find(GID_Par(1, 30)).gidSource().isEmpty());

    EXPECT_TRUE(model.setData(rowOf(model, a, M::ColumnDeadband), 1.5));
    // The difference of 0.000001 counts as no change: setData answers false and the record keeps
    // 1.5.
    EXPECT_FALSE(model.setData(rowOf(model, a, M::ColumnDeadband), 1.500001)) << "within the tolerance";
    EXPECT_FLOAT_EQ(DescribeInput(analog).deadbands(), 1.5f);
    EXPECT_TRUE(model.setData(rowOf(model, a, M::ColumnAccess), true));
    EXPECT_TRUE(DescribeInput(analog).isAnalogOutput());
    // By now the access edit has made this input an analog output; the period is still accepted
    // and stored.
    EXPECT_TRUE(model.setData(rowOf(model, a, M::ColumnPeriod), 10u));
    EXPECT_EQ(DescribeInput(analog).periodGeneration(), 10u);
}

TEST_F(InputTest, EveryOwnColumnHasTheFlagsOfItsKindOfInput)
{
    InputDescribeModel model{DescribeModule(module)};
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 2; }));
    const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Qt::ItemFlags edited = shown | Qt::ItemIsEditable;
    // A closed cell can be selected but is neither enabled nor editable. The comparison below is
    // exact, so an extra flag fails it too.
    const Qt::ItemFlags closed = Qt::ItemIsSelectable;
    // The analog input, then the output.
    struct Case {
        int column;
        Qt::ItemFlags analog;
        Qt::ItemFlags output;
    };
    // The two kinds differ only in the deadband and period rows; type and online value are shown
    // but not editable for both.
    const Case cases[] = {
        {M::ColumnType, shown, shown},          {M::ColumnAccess, edited, edited},   {M::ColumnAddress, edited, edited},
        {M::ColumnDataType, edited, edited},    {M::ColumnOnline, shown, shown},     {M::ColumnDeadband, edited, closed},
        {M::ColumnPeriod, edited, closed},      {M::ColumnReceiver, edited, edited}, {M::ColumnOptions, edited, edited},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.flags(rowOf(model, QStringLiteral("Аналоговый"), c.column)), c.analog) << "column " << c.column;
        EXPECT_EQ(model.flags(rowOf(model, QStringLiteral("Выход"), c.column)), c.output) << "column " << c.column;
    }
}

TEST_F(InputTest, LiveValuesOnlyWhileOnline)
{
    InputDescribeModel model{DescribeModule(module)};
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 2; }));
    const QString a = QStringLiteral("Аналоговый");
    EXPECT_EQ(rowOf(model, QStringLiteral("Выход"), M::ColumnOnline).data().toString(), QStringLiteral("..."));
    // The working input gives no value at all while the mode is off, and these reads open no
    // source, as the zero count shows.
    EXPECT_FALSE(rowOf(model, a, M::ColumnOnline).data().isValid());
    EXPECT_EQ(model.liveSourceCount(), 0);
    model.setOnlineMode(true);
    // Reading the cell is what opens its source, so the count goes from 0 to 1 only after this
    // line.
    EXPECT_EQ(rowOf(model, a, M::ColumnOnline).data().toString(), QStringLiteral("No data"));
    EXPECT_EQ(model.liveSourceCount(), 1);
    // The result is dropped: the call is made for its side effect of opening the second source.
    rowOf(model, QStringLiteral("Выход"), M::ColumnOnline).data();
    EXPECT_EQ(model.liveSourceCount(), 2) << "opened whatever the input's work state";
    // Pumping between opening the sources and firing lets work queued by the opening finish before
    // the event comes.
    testsupport::pumpFor(std::chrono::milliseconds(50));
    CValueEvent event(133000000000000000LL, 0, 1);
    event.SetFloat(3.25f);
    inmemory::store().fire(inmemory::ObjectKind::Input, CGID_Input(4, 1, 1).AsValue(), event);
    // Each poll reads the cell as a paint would; a text other than the placeholder ends the wait.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !rowOf(model, a, M::ColumnOnline).data().toString().startsWith(QStringLiteral("No data")); },
                                       std::chrono::seconds(10)));
    model.setOnlineMode(false);
    EXPECT_EQ(model.liveSourceCount(), 0);
}

} // namespace
