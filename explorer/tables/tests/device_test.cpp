// The device table: cells by device type as tables of cases, a library name that is no plain
// component name refused with a warning, hostile options, edits read back by a second client and
// the view narrowed to one type.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/tables/describeviews.h"
#include "explorer/tables/devicemodel.h"

#include "core/model/describedevice.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QTableView>

using tablestest::TablesTest;

namespace {

// Matches the text of column 1 from the top and returns the first hit in the wanted column. With
// no match the index is invalid, and its data() is an invalid variant too, so a check that a cell
// is empty proves something only once another cell of that row has been seen.
QModelIndex rowOf(const QAbstractItemModel& model, const QString& name, int column)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 1).data().toString() == name)
            return model.index(row, column);
    return {};
}

// Reads the records of the store, not the model's cells, so the tests below check what an edit
// really wrote. Without a match it returns a default-constructed handle.
DescribeDevice deviceNamed(const QString& name)
{
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfIUDevice))
        if (DescribeDevice(r).name() == name)
            return DescribeDevice(r);
    return {};
}

class DeviceTest : public TablesTest {
protected:
    // The three devices differ in type, which lets a view narrowed to one type keep a single row.
    // The third is also the only one with 0 as its first argument, and it is the one whose run box
    // is expected to be disabled.
    void seed()
    {
        addDevice(1, 1, "Драйвер", "IoNoSuchDriver", ETypeIUDevice(int(DescribeDevice::Type::IoDriver)));
        addDevice(1, 2, "Инструмент", "Tool", ETypeIUDevice(int(DescribeDevice::Type::UserTool)));
        addDevice(0, 3, "Локальный", "Local", ETypeIUDevice(int(DescribeDevice::Type::UserService)));
    }
};

TEST_F(DeviceTest, CellsFlagsAndEdits)
{
    seed();
    DeviceDescribeModel model{nullptr};
    // Fatal mode ends the run at the first breach of the model contract, so each edit below also
    // tests the signals the model sends. Declared after the model, the tester is destroyed before
    // it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The rows are awaited through the event loop; the cell checks rely on all three being
    // present.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 3; }));
    EXPECT_EQ(model.columnCount(), 14);
    EXPECT_EQ(model.headerData(13, Qt::Horizontal).toString(), QStringLiteral("Local options"));
    const QString driver = QStringLiteral("Драйвер"), tool = QStringLiteral("Инструмент"), local = QStringLiteral("Локальный");
    EXPECT_EQ(rowOf(model, driver, 3).data().toString(), QStringLiteral("IoNoSuchDriver"));
    EXPECT_EQ(rowOf(model, driver, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 211, 211)) << "no such library";
    EXPECT_TRUE(rowOf(model, driver, 3).data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("This module is not available")));
    // An inapplicable cell gives no value at all, not an empty text, and it is greyed and cannot
    // be selected.
    EXPECT_FALSE(rowOf(model, driver, 10).data().isValid()) << "no exit delay for a driver";
    EXPECT_EQ(rowOf(model, driver, 10).data(Qt::BackgroundRole).value<QColor>(), QColor(240, 240, 240));
    EXPECT_FALSE(model.flags(rowOf(model, driver, 10)) & Qt::ItemIsSelectable);
    model.setData(rowOf(model, tool, 10), 0u);
    EXPECT_EQ(rowOf(model, tool, 10).data().toString(), QStringLiteral("Off"));
    // The same column has two displays: 0 reads "Off" and 30 reads "30 sec.".
    EXPECT_TRUE(model.setData(rowOf(model, tool, 10), 30u));
    EXPECT_EQ(rowOf(model, tool, 10).data().toString(), QStringLiteral("30 sec."));
    EXPECT_FALSE(model.flags(rowOf(model, local, 7)) & Qt::ItemIsEnabled) << "the run box of a local device";
    // The local device keeps its check box but loses the enabled flag, so the box is shown and
    // cannot be switched.
    EXPECT_TRUE(model.flags(rowOf(model, local, 7)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.flags(rowOf(model, tool, 7)) & Qt::ItemIsEnabled);

    // Library names: a plain component name is written, a path or a control character never.
    for (const QString& hostile : {QStringLiteral("../evil"), QStringLiteral("/usr/lib/x"), QStringLiteral("a\\\\b"),
                                   QStringLiteral("x\ny"), QStringLiteral("..")}) {
        SCOPED_TRACE(hostile.toStdString());
        // The warning is awaited after setData() has returned. Without clearing the list, the box
        // of the previous name would satisfy the wait for this one.
        boxes.clear();
        EXPECT_FALSE(model.setData(rowOf(model, tool, 3), hostile));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(10)));
        // A refusal must leave the stored name as seeded, so each pass of the loop starts from
        // "Tool" again.
        EXPECT_EQ(deviceNamed(tool).nameDevice(), QStringLiteral("Tool"));
    }
    EXPECT_TRUE(model.setData(rowOf(model, tool, 3), QStringLiteral("IoTestDriver")));
    EXPECT_EQ(deviceNamed(tool).nameDevice(), QStringLiteral("IoTestDriver"));
    EXPECT_TRUE(model.setData(rowOf(model, tool, 9), 2));
    EXPECT_TRUE(deviceNamed(tool).isAutoRun());
    // The value is quoted and holds markup characters. The next line writes the same two options
    // in reverse order and gets false, which there means that nothing changed, not that the text
    // was refused; it depends on this write having gone first.
    EXPECT_TRUE(model.setData(rowOf(model, tool, 12), QStringLiteral("/b=\"<b>&\" /a=1")));
    EXPECT_FALSE(model.setData(rowOf(model, tool, 12), QStringLiteral("/a=1 /b=\"<b>&\""))) << "the same set";
    EXPECT_TRUE(model.setData(rowOf(model, tool, 8), 7u));
    EXPECT_EQ(deviceNamed(tool).dequeExecute(), 7u);
}

TEST_F(DeviceTest, TheViewOfOneTypeListsOnlyThatType)
{
    seed();
    // UnknownType stands for no narrowing: this view lists all three devices, while the UserTool
    // view beside it lists one.
    DeviceDescribeView all{DescribeDevice::Type::UnknownType, nullptr};
    DeviceDescribeView tools{DescribeDevice::Type::UserTool, nullptr};
    ASSERT_TRUE(testsupport::pumpUntil([&] { return all.model()->rowCount() == 3 && tools.model()->rowCount() == 1; }));
    // The cell is read through the model attached to the table widget, so the check covers what
    // the widget itself is given.
    EXPECT_EQ(tools.tableView()->model()->index(0, 1).data().toString(), QStringLiteral("Инструмент"));
}

} // namespace
