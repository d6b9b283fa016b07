// The picker's parameter list model over the real data server: rows of the filtered list with
// texts made on first use, the columns' roles, and the rows kept in step with records appended,
// renamed and deleted while the list is open (three changes in 300 ms give one dataChanged; a
// delete notice that disagrees with the list leaves no row on any record).
#include "parampicker/parameterslistmodel.h"
#include "parampicker/tests/pickertesting.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstring>

namespace {

using namespace std::chrono_literals;
using pickertest::PickerTest;

// Talks to the model directly, with no view or dialog in between. Changes are made on the data
// server and reach the model as notices through the event loop, so the tests pump events before
// they look at the result.
class ListModelTest : public PickerTest {
protected:
    static QString cell(const ParametersListModel& m, int row, int column, int role = Qt::DisplayRole)
    {
        return m.data(m.index(row, column), role).toString();
    }
    // Finds a row by the text of its identifier, since row numbers shift when records come and go.
    // It returns -1 when there is none, and callers check that before using the row.
    static int rowOf(const ParametersListModel& m, const QString& gidText)
    {
        for (int r = 0; r < m.rowCount(); ++r)
            if (cell(m, r, ParametersListModel::ColumnGid) == gidText)
                return r;
        return -1;
    }
};

TEST_F(ListModelTest, OpensTheFilteredListWithTheColumnsTexts)
{
    seedProject(40);
    ParametersListModel model;
    // Attached before the list opens so that it sees every model signal. In Warning mode it logs
    // broken model rules and does not fail the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // The spy must exist before openList, which emits the signal before it returns; the count is
    // read with no events pumped in between.
    QSignalSpy opened(&model, &ParametersListModel::listOpened);
    EXPECT_FALSE(model.isOpened());
    model.openList(new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterDiscrete));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(model.isOpened());
    // 40 seeded parameters of four types give 10 rows, whereas the total below counts records the
    // filter leaves out.
    ASSERT_EQ(model.rowCount(), 10) << "one in four is discrete";
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_GE(model.totalCount(), 40);

    // Parameter 1: discrete, folder "Линия" below "Цех", registrator 2 "Север".
    const int row = rowOf(model, GID_Par(pickertest::kNorth, 2).toString());
    // Seeded parameter i has the number i + 1, so parameter 1 is number 2. Checked here because
    // the row is used as an index from now on.
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(model, row, ParametersListModel::ColumnName), QStringLiteral("Параметр 1"))
        << "the folder's name is left out";
    EXPECT_EQ(cell(model, row, ParametersListModel::ColumnShortName), QStringLiteral("p1"));
    EXPECT_EQ(cell(model, row, ParametersListModel::ColumnFolder), QStringLiteral("Цех\\Линия"));
    EXPECT_EQ(cell(model, row, ParametersListModel::ColumnRegistrator), QStringLiteral("Север (2)"));
    // The sort role gives a number where the display role gives a path, so the order of folders
    // does not follow their names.
    EXPECT_EQ(model.data(model.index(row, ParametersListModel::ColumnFolder), ParametersListModel::SortRole).toUInt(),
              2u) << "folders sort by identifier";
    EXPECT_EQ(model.data(model.index(row, ParametersListModel::ColumnType), ParametersListModel::SortRole).toUInt(), 57u);
    // Asked through column 3 on purpose of nothing but the row: the record is the same in each
    // column.
    const DescribeParameter p =
        model.data(model.index(row, 3), ParametersListModel::DescribeRole).value<DescribeParameter>();
    EXPECT_EQ(p.gid(), GID_Par(pickertest::kNorth, 2));
    EXPECT_FALSE(model.data(QModelIndex(), ParametersListModel::DescribeRole).isValid());
    // Column 0 has neither an edit value nor the editable flag, while the name in column 2 can be
    // edited. Data and flags have to agree.
    EXPECT_FALSE(model.data(model.index(row, 0), Qt::EditRole).isValid()) << "the type is not edited";
    EXPECT_FALSE(model.flags(model.index(row, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(row, 2)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Name"));
    // 129 is Qt::AlignLeft (1) plus Qt::AlignVCenter (128).
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 129);
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());

    // A local parameter names no station.
    const int local = rowOf(model, GID_Par(0, 10).toString());
    ASSERT_GE(local, 0);
    EXPECT_EQ(cell(model, local, ParametersListModel::ColumnRegistrator), QStringLiteral("local parameter"));

    model.closeList();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.isOpened());
}

TEST_F(ListModelTest, NamesInToolTipCardsAreEscaped)
{
    // The name holds a tag and also a ready-made entity. The entity's own ampersand has to be
    // escaped again, giving "&amp;amp;", or the card would show "&" where the name has "&amp;".
    addTyped(0, 1, QStringLiteral("<img src=x onerror=alert(1)> &amp;"), CDescribeOfParameter::TypeAnalog);
    ParametersListModel model;
    model.openList(nullptr);
    const int row = rowOf(model, GID_Par(0, 1).toString());
    ASSERT_GE(row, 0);
    const QString card = cell(model, row, 4, Qt::ToolTipRole);
    EXPECT_TRUE(card.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp;amp;"))) << card.toStdString();
    EXPECT_FALSE(card.contains(QStringLiteral("<img")));
    EXPECT_TRUE(card.startsWith(QStringLiteral("<table border='0' cellspacing='0' cellpadding='3'>")));
    // Only the card is HTML. Escaping the cell as well would show the user entities in place of
    // the name.
    EXPECT_EQ(cell(model, row, 2), QStringLiteral("<img src=x onerror=alert(1)> &amp;")) << "the cell is the name itself";
}

TEST_F(ListModelTest, AnEmptyListIsOpenWithNoRows)
{
    ParametersListModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy opened(&model, &ParametersListModel::listOpened);
    // No project is seeded, so the filter for string parameters finds nothing.
    model.openList(new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterString));
    EXPECT_TRUE(model.isOpened());
    EXPECT_EQ(model.rowCount(), 0);
    // Inserting no rows would mean announcing the range 0 to -1, which Qt's model rules do not
    // allow, so the signal must not come at all. The opened signal still has to, for whoever waits
    // on it.
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(ListModelTest, FollowsRecordsAppendedRenamedAndDeletedWhileOpen)
{
    seedProject(20);
    ParametersListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.openList(new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterAnyType));
    // Both numbers are taken as a baseline, and later checks compare with them and not with the 20
    // seeded.
    const int before = model.rowCount();
    const int total = model.totalCount();
    QSignalSpy totalChanged(&model, &ParametersListModel::totalListChanged);

    CDescribeOfParameter* added = addTyped(0, 500, QStringLiteral("Новый"), CDescribeOfParameter::TypeAnalog);
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == before + 1; }));
    // The total is waited for separately because it may arrive after the row does.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.totalCount() == total + 1; }));
    EXPECT_GE(totalChanged.count(), 1);
    const int row = rowOf(model, GID_Par(0, 500).toString());
    // Rows count from 0, so the new last row has the index that was the row count before.
    ASSERT_EQ(row, before) << "appended at the end";
    EXPECT_EQ(cell(model, row, 2), QStringLiteral("Новый"));

    // Three renames within the pause: one refresh of that row.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The changes follow one another without a pause, so they have to be gathered into one
    // refresh.
    for (const char* name : {"one", "two", "three"})
        ASSERT_TRUE(change(CGID_List::GID_ListOfParameter, added->idRecord,
                           [&](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).SetName(name); }));
    // Either state will do: the row is still pending, or the refresh has already come.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !model.pendingRows().isEmpty() || changed.count() > 0; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return changed.count() >= 1 && model.pendingRows().isEmpty(); }));
    testsupport::pumpFor(400ms); // nothing more comes
    int forRow = 0;
    // Notices for other rows are left out; each match adds 1.
    for (const QList<QVariant>& args : changed)
        forRow += args.at(0).toModelIndex().row() == row;
    EXPECT_EQ(forRow, 1);
    // Texts are made on first use and kept, so the old name would still show if the refresh did
    // not drop them.
    EXPECT_EQ(cell(model, row, 2), QStringLiteral("three")) << "the texts were made again";

    // Serves the failure message below, which tells how many notices came after the delete.
    const int totalNotices = totalChanged.count();
    ASSERT_TRUE(remove(CGID_List::GID_ListOfParameter, added->idRecord));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == before; }));
    EXPECT_EQ(rowOf(model, GID_Par(0, 500).toString()), -1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.totalCount() == total; }, 5s)) << model.totalCount() << " " << total << " notices " << totalChanged.count() - totalNotices;
    // Every row still reads a live record.
    for (int r = 0; r < model.rowCount(); ++r)
        EXPECT_FALSE(model.data(model.index(r, 1), ParametersListModel::DescribeRole).value<DescribeParameter>().isNull());
}

TEST_F(ListModelTest, ADeleteNoticeThatDisagreesReopensTheListAndKeepsNoRow)
{
    seedProject(10);
    ParametersListModel model;
    model.openList(nullptr);
    const int rows = model.rowCount();
    // Row 2 has to exist, so that the notice is wrong about the record and not about the index.
    ASSERT_GT(rows, 3);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A notice for row 2 whose record is still there.
    model.removeListItem(2);
    // Checked before any events are pumped: the rows go at once, and the list is read again from
    // the event loop.
    EXPECT_EQ(model.rowCount(), 0) << "no row is trusted until the list is read again";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == rows; }));
    EXPECT_GE(reset.count(), 1);
    // An index past the end is logged and reopens likewise.
    model.removeListItem(rows + 5);
    // Both conditions are needed, as the row count alone does not say that the reopening has
    // finished.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == rows && model.isOpened(); }));
}

TEST_F(ListModelTest, PendingRowsAreRenumberedOnRemovalAndNoneBeyondTheEndIsRead)
{
    seedProject(10);
    ParametersListModel model;
    model.openList(nullptr);
    const int rows = model.rowCount();
    ASSERT_GE(rows, 10);
    model.changeListItem(rows - 1);
    model.changeListItem(1);
    model.changeListItem(rows); // out of range: logged, nothing pending
    // A set, so the order of the notices does not matter, and the index `rows`, one past the end,
    // is absent.
    EXPECT_EQ(model.pendingRows(), QSet<int>({1, rows - 1}));
    // The record of the first row goes (the data server's own notice).
    const DescribeParameter first =
        model.data(model.index(0, 0), ParametersListModel::DescribeRole).value<DescribeParameter>();
    ASSERT_TRUE(remove(CGID_List::GID_ListOfParameter, first.ptr()->idRecord));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == rows - 1; }));
    // Removing row 0 moves each later row up by one. With 10 rows, the pending 1 and 9 become 0
    // and 8; left as they were, 9 would lie past the end.
    EXPECT_EQ(model.pendingRows(), QSet<int>({0, rows - 2}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Flushes the pending rows directly, without waiting for the pause, and gives one signal for
    // each row.
    model.updateChangedItems();
    EXPECT_EQ(changed.count(), 2);
    for (const QList<QVariant>& args : changed)
        EXPECT_LT(args.at(0).toModelIndex().row(), model.rowCount());
}

TEST_F(ListModelTest, TheFullNameSwitchRedrawsOnlyTheNameColumn)
{
    seedProject(5);
    ParametersListModel model;
    model.openList(nullptr);
    // Puts the switch in a known position first, since the checks below count signals from there.
    model.setFullNameParameter(false);
    const int row = rowOf(model, GID_Par(0, 1).toString());
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(model, row, 2), QStringLiteral("Параметр 0"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Setting the value it already has must not cause a redraw.
    model.setFullNameParameter(false);
    EXPECT_EQ(changed.count(), 0);
    model.setFullNameParameter(true);
    ASSERT_EQ(changed.count(), 1);
    // The first and the last column of the changed range are both 2, so no other column is
    // redrawn.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().column(), 2);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().column(), 2);
    EXPECT_EQ(cell(model, row, 2), QStringLiteral("Цех. Параметр 0"));
    // Leaves the switch as the test set it at the start.
    model.setFullNameParameter(false);
}

TEST_F(ListModelTest, NoticesOfAClosedListAreIgnored)
{
    seedProject(5);
    ParametersListModel model;
    model.openList(nullptr);
    model.closeList();
    // Added after the list is closed. The pump that follows gives the notice time to arrive, so
    // the 0 rows mean that it was ignored and not that it was still on its way.
    addTyped(0, 600, QStringLiteral("Поздний"), CDescribeOfParameter::TypeAnalog);
    testsupport::pumpFor(200ms);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
