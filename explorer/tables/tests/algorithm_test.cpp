// The algorithm table opened from the tree: its cells, the receiver's tool tips (escaped names),
// options compared as sets, edits read back by a second client, replace from the one clipboard
// algorithm and the Create action.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/tables/algorithmmodel.h"
#include "explorer/tables/describeviews.h"

#include "core/model/describealgorithm.h"
#include "core/model/describeparameter.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QTableView>
#include <QToolBar>

using tablestest::TablesTest;

namespace {

// Scans the store's algorithm list and returns a handle on the first record with this name, so the
// names used in one test must differ. Without a match the handle is null, which editAlgorithm
// turns into false.
DescribeAlgorithm algorithmNamed(const QString& name)
{
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfAlgorithm)) {
        DescribeAlgorithm a(r);
        if (a.name() == name)
            return a;
    }
    return {};
}

bool editAlgorithm(const QString& name, const std::function<void(DescribeAlgorithm&)>& fill)
{
    DescribeAlgorithm a = algorithmNamed(name);
    // The null test comes first, so the store is not asked to change a record for a name that was
    // not found. What fill sets through the handle lands in the record the store passes to the
    // callback.
    return !a.isNull() && inmemory::store().change(CGID_List::GID_ListOfAlgorithm, a.idRecord(), [&](CDescribe& r) {
        DescribeAlgorithm handle(&r);
        fill(handle);
    });
}

// Matches the display text of column 1 and returns the index in the wanted column of that row. The
// index belongs to the model passed in, and an unknown name gives an invalid index.
QModelIndex rowOf(const QAbstractItemModel& model, const QString& name, int column)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 1).data().toString() == name)
            return model.index(row, column);
    return {};
}

class AlgorithmTest : public TablesTest {};

TEST_F(AlgorithmTest, CellsToolTipsAndEdits)
{
    // The name holds angle brackets, an ampersand and double quotes, so the tool tip check below
    // fails if one of them is left unescaped.
    addParameter(1, 5, "<b>Приёмник</b> & \"Ко\"");
    addAlgorithm("Без приёмника");
    addAlgorithm("С приёмником");
    addAlgorithm("Чужой приёмник");
    ASSERT_TRUE(editAlgorithm(QStringLiteral("С приёмником"), [](DescribeAlgorithm& a) {
        a.setGidDiagParameter(GID_Par(1, 5));
        a.setFileName(QStringLiteral("calc.lua"));
        a.setOptions(QStringLiteral("/b=2 /a=1"));
        a.setNote(QStringLiteral("заметка"));
    }));
    // No parameter 77 is added, so this receiver is set but cannot be resolved: the third case
    // beside an empty receiver and a known one.
    ASSERT_TRUE(editAlgorithm(QStringLiteral("Чужой приёмник"), [](DescribeAlgorithm& a) { a.setGidDiagParameter(GID_Par(1, 77)); }));
    AlgorithmDescribeModel model;
    // Declared after the model and therefore destroyed before it. In fatal mode a breach of the
    // item model contract ends the run, also during the later inserts and edits.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 3; }));
    EXPECT_EQ(model.columnCount(), 7);
    const QStringList headers{"Id", "Name", "Status", "Script file", "Receiver", "Options", "Note"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
    const QString with = QStringLiteral("С приёмником");
    EXPECT_EQ(rowOf(model, QStringLiteral("Без приёмника"), 4).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Parameter is undefined"));
    EXPECT_EQ(rowOf(model, with, 4).data(Qt::ToolTipRole).toString(),
              QStringLiteral("GID: <b>%1</b><br>Name: <b>&lt;b&gt;Приёмник&lt;/b&gt; &amp; &quot;Ко&quot;</b>")
                  .arg(GID_Par(1, 5).toString()));
    EXPECT_EQ(rowOf(model, QStringLiteral("Чужой приёмник"), 4).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Unknown parameter &lt;%1&gt;").arg(GID_Par(1, 77).toString()));
    // For the receiver this role gives the identifier as a number, not its text.
    EXPECT_EQ(rowOf(model, with, 4).data(AbstractDescribeModel::NameRole).toUInt(), GID_Par(1, 5).toNormUINT());
    EXPECT_EQ(rowOf(model, with, 3).data().toString(), QStringLiteral("calc.lua"));
    EXPECT_EQ(rowOf(model, with, 6).data(AbstractDescribeModel::NameRole).toString(), QStringLiteral("заметка"));
    for (int c : {3, 4, 5, 6})
        EXPECT_TRUE(model.flags(rowOf(model, with, c)) & Qt::ItemIsEditable) << c;

    // Options are compared as sets and written in normal form.
    const QString stored = algorithmNamed(with).options();
    // The record holds "/b=2 /a=1", the same set in another order, so setData returns false and
    // the stored text keeps its order.
    EXPECT_FALSE(model.setData(rowOf(model, with, 5), QStringLiteral("/a=1 /b=2")));
    EXPECT_EQ(algorithmNamed(with).options(), stored);
    // The new text replaces the old set instead of merging with it: b disappears, and a comes
    // before c although it was typed after it.
    EXPECT_TRUE(model.setData(rowOf(model, with, 5), QStringLiteral("/c=3 /a=1")));
    EXPECT_EQ(algorithmNamed(with).options(), QStringLiteral("/a=1 /c=3"));
    // An empty identifier is a valid edit and clears the receiver.
    EXPECT_TRUE(model.setData(rowOf(model, with, 4), QVariant::fromValue(GID_Par())));
    EXPECT_TRUE(algorithmNamed(with).gidDiagParameter().isEmpty());
    EXPECT_TRUE(model.setData(rowOf(model, with, 3), QStringLiteral("other.lua")));
    EXPECT_TRUE(model.setData(rowOf(model, with, 6), QString(10000, QLatin1Char('x'))));
    EXPECT_EQ(algorithmNamed(with).fileName(), QStringLiteral("other.lua"));
    EXPECT_FALSE(model.setData(rowOf(model, with, 0), 5));
}

TEST_F(AlgorithmTest, ReplaceAndCreateFromTheOpenedTable)
{
    addAlgorithm("Образец");
    addAlgorithm("Цель");
    ASSERT_TRUE(editAlgorithm(QStringLiteral("Образец"), [](DescribeAlgorithm& a) {
        a.setFileName(QStringLiteral("model.lua"));
        a.setNote(QStringLiteral("n"));
        a.setOptions(QStringLiteral("/x=1"));
    }));
    auto* view = qobject_cast<AlgorithmDescribeView*>(openTable({explorer::kGroupAlgorithms}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 2; }));
    Clipboard::copyToClipboard(algorithmNamed(QStringLiteral("Образец")));
    // Taken from the table's own model, because the selection model below accepts indexes of that
    // model.
    const QModelIndex target = rowOf(*table->model(), QStringLiteral("Цель"), 0);
    ASSERT_TRUE(target.isValid());
    table->clearSelection();
    // Selects single cells, not the row. Column 1 is left out so that the target keeps its name
    // and can be found by it after the replace; column 0 is included to show that its identifier
    // survives.
    for (int c : {0, 3, 5, 6})
        table->selectionModel()->select(table->model()->index(target.row(), c), QItemSelectionModel::Select);
    QMetaObject::invokeMethod(view, "updateUI");
    ASSERT_TRUE(view->frameAction("Replace")->isEnabled());
    answer = IDYES;
    view->frameAction("Replace")->trigger();
    const DescribeAlgorithm replaced = algorithmNamed(QStringLiteral("Цель"));
    ASSERT_FALSE(replaced.isNull()) << "the name was not selected and stays";
    EXPECT_EQ(replaced.fileName(), QStringLiteral("model.lua"));
    EXPECT_EQ(replaced.note(), QStringLiteral("n"));
    EXPECT_EQ(replaced.options(), QStringLiteral("/x=1"));
    EXPECT_NE(replaced.gid().toUINT(), algorithmNamed(QStringLiteral("Образец")).gid().toUINT());

    EXPECT_EQ(view->toolBar()->actions().value(0), view->createAction());
    win::clearDialogRecord();
    // Answers the dialog request with a default answer, so the test does not wait for a user. The
    // sink is removed before the assertions, since a failing ASSERT leaves the function at once.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{}; });
    view->createAction()->trigger();
    win::setDialogSink({});
    ASSERT_EQ(win::dialogRecord().size(), 1u);
    EXPECT_EQ(win::dialogRecord().front().request.parent, view);
}

} // namespace
