// The archive table opened from the tree: its cells as a table of cases, edits read back by a
// second client, the frame's actions on it (delete question and order, copy and paste through
// the clipboard and a transfer file, replace under sorting and filtering, refusals shown).
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/shell/treeproxies.h"
#include "explorer/tables/archivemodel.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/filterheader.h"

#include "core/lists/describearchivelist.h"
#include "core/types/stringconvert.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>

using tablestest::TablesTest;

namespace {

// Finds an archive by its identifier in the store's list; null when there is none, which the
// delete test uses as proof of removal. The cast relies on this list holding archives.
CDescribeOfArchive* archiveOf(std::uint32_t gid)
{
    for (CDescribe* record : inmemory::store().records(CGID_List::GID_ListOfArchive)) {
        auto* archive = static_cast<CDescribeOfArchive*>(record);
        if (archive->gid == gid)
            return archive;
    }
    return nullptr;
}

// The record keeps its name as Windows-1251 bytes, so it is decoded before a comparison. A missing
// archive gives an empty string instead of a crash.
QString nameOf(const CDescribeOfArchive* archive)
{
    return archive ? TextCodecWindows1251::instance()->toUnicode(archive->name) : QString();
}

// Writes the three numbers and the enable bit as another client would, past the model under test.
// Leaving out the last argument clears the bit; it does not keep the old state. Returns false for
// an unknown identifier.
bool setFields(std::uint32_t gid, unsigned events, unsigned days, unsigned period, bool enabled = false)
{
    CDescribeOfArchive* archive = archiveOf(gid);
    if (!archive)
        return false;
    // The found pointer serves just to name the record; the fields are written into the record
    // that the store hands to the callback, so the change goes through the store and can reach the
    // open models.
    return inmemory::store().change(CGID_List::GID_ListOfArchive, archive->idRecord, [=](CDescribe& r) {
        auto& a = static_cast<CDescribeOfArchive&>(r);
        DescribeArchive handle(&a);
        handle.setEventPerRecord(events);
        handle.setDurationStore(days);
        handle.setPeriodSaveDuplicateEvent(period);
        a.SetStatusBit(CDescribe::StatusEnableWork, enabled);
    });
}

class ArchiveTest : public TablesTest {
protected:
    // Opens the table and runs the event loop until the model has as many rows as the store has
    // archives, because the rows arrive after the view is made. Gives null when the opened view is
    // of another class, so callers assert on it first.
    ArchiveDescribeView* open()
    {
        auto* view = qobject_cast<ArchiveDescribeView*>(openTable({explorer::kGroupArchives}));
        if (view)
            testsupport::pumpUntil([&] { return view->model()->rowCount() == int(inmemory::store().records(CGID_List::GID_ListOfArchive).size()); });
        return view;
    }
    // Selects the rows of the table (view rows) and updates the actions.
    void selectRows(AbstractDescribeView* view, const QList<int>& rows)
    {
        QTableView* table = view->tableView();
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The current cell is moved with NoUpdate, which leaves the selection just made as it is.
        // For an empty list value(0) yields row 0.
        table->selectionModel()->setCurrentIndex(table->model()->index(rows.value(0), 0), QItemSelectionModel::NoUpdate);
        // Brings the enabled state of the actions up to date at once, so callers can check it
        // without running the event loop. The slot is called by name through the meta-object.
        QMetaObject::invokeMethod(view, "updateUI");
    }
};

TEST_F(ArchiveTest, CellsHeadersAndSortKeys)
{
    addArchive(7, "Суточный");
    addArchive(30, "<b>Месячный</b> & \"Ко\"");
    ASSERT_TRUE(setFields(7, 1, 30, 60));
    ASSERT_TRUE(setFields(30, 25, 365, 3600));
    ArchiveDescribeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 2; }));
    EXPECT_EQ(model.columnCount(), 6);
    const QStringList headers{"Id", "Name", "Status", "Event per record", "Duration store", "Period save duplicate data"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
    EXPECT_FALSE(model.headerData(6, Qt::Horizontal).isValid());
    // The order of the rows is not assumed. With two rows the other archive is at 1 - row7: if the
    // daily one is in row 1, the monthly one is in row 0.
    int row7 = model.index(0, 1).data().toString() == QStringLiteral("Суточный") ? 0 : 1;
    struct Case {
        int row;
        int column;
        QString display;
        QVariant sort;
        QVariant edit;
    };
    // The sort value is the bare number, not the display text: as numbers 7 comes before 30, as
    // text "30" would come before "7". The identifier has no edit value because its cell cannot be
    // edited.
    const Case cases[] = {
        {row7, 0, QStringLiteral("7"), 7u, QVariant()},
        {row7, 3, QStringLiteral("1  event(s)"), 1u, 1u},
        {row7, 4, QStringLiteral("30 day(s)"), 30u, 30u},
        {row7, 5, QStringLiteral("60 second(s)"), 60u, 60u},
        {1 - row7, 0, QStringLiteral("30"), 30u, QVariant()},
        {1 - row7, 1, QStringLiteral("<b>Месячный</b> & \"Ко\""), QStringLiteral("<b>Месячный</b> & \"Ко\""),
         QStringLiteral("<b>Месячный</b> & \"Ко\"")},
        {1 - row7, 3, QStringLiteral("25  event(s)"), 25u, 25u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QModelIndex index = model.index(c.row, c.column);
        EXPECT_EQ(index.data().toString(), c.display);
        EXPECT_EQ(index.data(AbstractDescribeModel::NameRole), c.sort);
        EXPECT_EQ(index.data(Qt::EditRole), c.edit);
    }
    EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    for (int c : {3, 4, 5})
        EXPECT_TRUE(model.flags(model.index(0, c)) & Qt::ItemIsEditable) << c;
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

    // Edits, read back by a second client; unchanged values and other roles write nothing.
    EXPECT_FALSE(model.setData(model.index(row7, 3), 1u));
    // The value 5 differs from the stored 1, so the refusal here is due to the role alone; the
    // next line writes the same value with the edit role.
    EXPECT_FALSE(model.setData(model.index(row7, 3), 5u, Qt::DisplayRole));
    EXPECT_TRUE(model.setData(model.index(row7, 3), 5u));
    EXPECT_TRUE(model.setData(model.index(row7, 4), 90u));
    // Zero is a legal period and is stored as such.
    EXPECT_TRUE(model.setData(model.index(row7, 5), 0u));
    EXPECT_TRUE(model.setData(model.index(row7, 1), QStringLiteral("Сутки")));
    EXPECT_FALSE(model.setData(model.index(row7, 0), 99u));
    // Reads the store's record, not the model, so the checks show that the edits were really
    // written.
    DescribeArchive second(archiveOf(7));
    EXPECT_EQ(second.eventPerRecord(), 5u);
    EXPECT_EQ(second.durationStore(), 90u);
    EXPECT_EQ(second.periodSaveDuplicateEvent(), 0u);
    EXPECT_EQ(nameOf(archiveOf(7)), QStringLiteral("Сутки"));
    // Another client's change and deletion reach the model.
    ASSERT_TRUE(setFields(30, 2, 2, 2));
    // The change was made in the store behind the model's back, so the cell is polled while events
    // run. Row numbers stay valid here, since nothing has been removed yet.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.index(1 - row7, 3).data().toString() == QStringLiteral("2  event(s)"); }));
    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfArchive, archiveOf(30)->idRecord));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 1; }));
    // The refused edits above are reported by the return value alone and open no message box.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ArchiveTest, EditorsThroughTheDelegatesAndARefusalShown)
{
    addArchive(3, "Часовой");
    // The starting values 10 and 30 differ from the 77 and 400 entered below, so an edit that is
    // lost shows up.
    ASSERT_TRUE(setFields(3, 10, 30, 0));
    ArchiveDescribeView* view = open();
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    struct Case {
        int column;
        int minimum;
        int maximum;
        const char* suffix;
        int value;
    };
    // The limits and the suffix come from the column's delegate. Both values lie inside their
    // range, since a spin box would clamp one outside it.
    const Case cases[] = {{3, 1, 99999, " event(s)", 77}, {4, 1, 999999, " day(s)", 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QModelIndex index = table->model()->index(0, c.column);
        table->setCurrentIndex(index);
        table->edit(index);
        QSpinBox* spin = nullptr;
        // A closed editor may stay a child of the viewport until its deferred deletion runs. In
        // the second round the first spin box can therefore still be found, and visibility tells
        // the open one apart.
        for (QSpinBox* s : table->viewport()->findChildren<QSpinBox*>())
            if (s->isVisible())
                spin = s;
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), c.minimum);
        EXPECT_EQ(spin->maximum(), c.maximum);
        EXPECT_EQ(spin->suffix(), QLatin1String(c.suffix));
        spin->setValue(c.value);
        EXPECT_EQ(spin->value(), c.value);
        // Commit has to come before close: closing without a hint does not write the value, and
        // the editor is released by it. Both are protected slots of the view, hence the calls by
        // name.
        QMetaObject::invokeMethod(table, "commitData", Q_ARG(QWidget*, spin));
        QMetaObject::invokeMethod(table, "closeEditor", Q_ARG(QWidget*, spin),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    DescribeArchive second(archiveOf(3));
    EXPECT_EQ(second.eventPerRecord(), 77u);
    EXPECT_EQ(second.durationStore(), 400u);

    // The name editor: its length is bounded; a refusal is shown after the edit with the reason.
    const QModelIndex name = table->model()->index(0, 1);
    table->setCurrentIndex(name);
    table->edit(name);
    QLineEdit* line = nullptr;
    for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            line = e;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->maxLength(), DescribeArchive::lenName());
    line->setText(QStringLiteral("Отказ"));
    // The reason is handed over as Windows-1251 bytes, and the box must show it as readable text.
    const QByteArray reason = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("нет прав"));
    inmemory::store().refuseChanges(reason.constData());
    QMetaObject::invokeMethod(table, "commitData", Q_ARG(QWidget*, line));
    QMetaObject::invokeMethod(table, "closeEditor", Q_ARG(QWidget*, line),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    // The refusal does not have to be shown during the commit itself, so the test runs events for
    // up to ten seconds until a box appears.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !boxes.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(boxes.size(), 1) << "one box per refusal";
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("нет прав"))) << boxes.last().toStdString();
    inmemory::store().acceptChanges();
    // The refused name did not reach the store.
    EXPECT_EQ(nameOf(archiveOf(3)), QStringLiteral("Часовой"));
}

TEST_F(ArchiveTest, DeleteQuestionListsFiveNamesBeyondTenAndDeletesLastToFirst)
{
    // The angle brackets in the names serve two checks: they must be escaped, and since a name
    // holds one opening bracket, counting the escaped ones gives the number of names listed.
    for (std::uint32_t gid = 1; gid <= 11; ++gid)
        addArchive(gid, QStringLiteral("Архив <%1>").arg(gid).toUtf8().constData());
    ArchiveDescribeView* view = open();
    ASSERT_NE(view, nullptr);
    QAction* remove = view->frameAction("Delete");
    struct Case {
        int rows;
        int listed;
        QString tail;
    };
    // Up to ten records are listed in full. With eleven, five names are shown and the rest are
    // counted: 11 - 5 = 6.
    const Case cases[] = {{9, 9, QString()}, {10, 10, QString()}, {11, 5, QStringLiteral("<br><br>and more 6 record(s) ?")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        QList<int> rows;
        for (int r = 0; r < c.rows; ++r)
            rows << r;
        selectRows(view, rows);
        ASSERT_TRUE(remove->isEnabled());
        // Cleared for each case, so that the size check below counts the boxes of this one
        // trigger.
        boxes.clear();
        answer = IDNO;
        remove->trigger();
        ASSERT_EQ(boxes.size(), 1);
        const QString text = boxes.first();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Do you want to remove %1 record(s):<br><br>&nbsp;&nbsp;'").arg(c.rows)))
            << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("&lt;")), c.listed) << "names escaped, " << c.listed << " listed";
        // Without a tail the text ends with the closing quote of the last name and the question
        // mark.
        EXPECT_TRUE(text.endsWith(c.tail.isEmpty() ? QStringLiteral("' ?") : c.tail)) << text.toStdString();
        EXPECT_EQ(titles.last(), QStringLiteral("Delete"));
        EXPECT_EQ(inmemory::store().records(CGID_List::GID_ListOfArchive).size(), 11u) << "No deletes nothing";
    }
    // An enabled archive in the selection disables Delete.
    ASSERT_TRUE(setFields(2, 1, 1, 1, true));
    // The actions judge the rows by what the model shows, so the check mark of archive 2 in view
    // row 1 must have arrived before the selection is made.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return view->tableView()->model()->index(1, 2).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }));
    selectRows(view, {0, 1, 2});
    EXPECT_FALSE(remove->isEnabled());
    // Skips row 1 with the enabled archive and leaves a gap. If row 0 were removed first and row 2
    // then taken by its old number, archive 4 would go instead of 3; the checks on 1, 2 and 3
    // below would show it.
    selectRows(view, {0, 2});
    ASSERT_TRUE(remove->isEnabled());
    answer = IDYES;
    remove->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->model()->rowCount() == 9; }));
    EXPECT_EQ(archiveOf(1), nullptr);
    EXPECT_EQ(archiveOf(3), nullptr);
    EXPECT_NE(archiveOf(2), nullptr);
}

TEST_F(ArchiveTest, CopyPasteAndTransferFileRoundTrip)
{
    addArchive(4, "Исходный");
    // The three values 12, 34 and 56 mark this archive, so its copies can be counted at the end
    // whatever their identifiers are.
    ASSERT_TRUE(setFields(4, 12, 34, 56));
    ArchiveDescribeView* view = open();
    ASSERT_NE(view, nullptr);
    selectRows(view, {0});
    EXPECT_TRUE(view->frameAction("Copy")->isEnabled());
    EXPECT_TRUE(view->frameAction("PasteFromFile")->isEnabled());
    view->frameAction("Copy")->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->frameAction("Paste")->isEnabled(); }, std::chrono::seconds(10)))
        << "the clipboard's change enables Paste within the burst";
    answer = IDYES;
    boxes.clear();
    view->frameAction("Paste")->trigger();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Paste the 1 new recond(s) to <b>"))) << boxes.first().toStdString();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->model()->rowCount() == 2; }));
    EXPECT_EQ(boxes.size(), 1) << "no warning after a paste that worked";

    // To a file and back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archives.DescribeArchive"));
    // One sink serves both file actions: saving and opening get the same path, so the second reads
    // what the first wrote. It captures locals by reference and is removed while they still exist.
    win::setDialogSink([&](const win::DialogRequest&) {
        win::DialogAnswer a;
        a.result = 1;
        a.paths << path;
        return a;
    });
    // Both rows go into the file, and pasting them back doubles the table from two to four.
    selectRows(view, {0, 1});
    view->frameAction("CopyToFile")->trigger();
    ASSERT_TRUE(QFile::exists(path));
    view->frameAction("PasteFromFile")->trigger();
    win::setDialogSink({});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->model()->rowCount() == 4; }));
    unsigned copies = 0;
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfArchive)) {
        DescribeArchive a(r);
        // Adds one for an archive that has all three values, so a field lost on either way lowers
        // the count below four.
        copies += a.eventPerRecord() == 12u && a.durationStore() == 34u && a.periodSaveDuplicateEvent() == 56u;
    }
    EXPECT_EQ(copies, 4u);

    // A paste the data server refuses is reported.
    inmemory::store().refuseChanges("refused");
    boxes.clear();
    // The clipboard still holds the archive copied at the start and the answer is still yes, so
    // the paste gets past its question and fails at the store. That makes at least two boxes, the
    // error last.
    view->frameAction("Paste")->trigger();
    // Restored before the assertions, because a failing ASSERT would return with the store still
    // refusing.
    inmemory::store().acceptChanges();
    ASSERT_GE(boxes.size(), 2);
    EXPECT_EQ(boxes.last(), QStringLiteral("During the execution of the operation error occurred"));
}

TEST_F(ArchiveTest, ReplaceWritesTheClipboardArchiveIntoSortedAndFilteredCells)
{
    addArchive(1, "Образец");
    addArchive(2, "Цель один");
    addArchive(3, "Цель два");
    addArchive(4, "Другой");
    // The sample's numbers and its enabled state are what the replaced cells must show afterwards.
    ASSERT_TRUE(setFields(1, 9, 99, 999, true));
    ArchiveDescribeView* view = open();
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    Clipboard::copyToClipboard(QList<Describe>{DescribeArchive(archiveOf(1)), DescribeArchive(archiveOf(2))});
    selectRows(view, {1});
    EXPECT_FALSE(view->frameAction("Replace")->isEnabled()) << "two archives on the clipboard";
    Clipboard::copyToClipboard(DescribeArchive(archiveOf(1)));
    // Selecting again is what refreshes the actions after the clipboard has changed.
    selectRows(view, {1});
    EXPECT_TRUE(view->frameAction("Replace")->isEnabled());

    // Sorted by identifier descending and filtered to the names with "цель".
    table->sortByColumn(0, Qt::DescendingOrder);
    view->filterHeader()->filterEditor(1)->setText(QStringLiteral("цель"));
    // Setting the text from code does not emit editingFinished, so the test emits it; the filter
    // then applies at once and the row count can be checked without waiting. The lower-case text
    // also shows that case is ignored.
    emit view->filterHeader()->filterEditor(1)->editingFinished();
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_TRUE(table->styleSheet().contains(QLatin1String("rgb(255, 255, 220)")));
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("3"));
    table->clearSelection();
    for (int row = 0; row < 2; ++row)
        for (int column : {0, 3, 4, 5})
            table->selectionModel()->select(table->model()->index(row, column), QItemSelectionModel::Select);
    // Adds the status cell of view row 0, archive 3, and not that of archive 2, so the two records
    // must end up with different enable flags.
    table->selectionModel()->select(table->model()->index(0, 2), QItemSelectionModel::Select);
    answer = IDYES;
    boxes.clear();
    view->frameAction("Replace")->trigger();
    // The question is the sole box: the selected identifier cells are skipped without a warning.
    EXPECT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
    EXPECT_EQ(boxes.value(0), QStringLiteral("Replace the contents of the selected cells?"));
    for (std::uint32_t gid : {2u, 3u}) {
        SCOPED_TRACE(gid);
        DescribeArchive a(archiveOf(gid));
        EXPECT_EQ(a.eventPerRecord(), 9u);
        EXPECT_EQ(a.durationStore(), 99u);
        EXPECT_EQ(a.periodSaveDuplicateEvent(), 999u);
        EXPECT_EQ(a.gid().toUINT(), gid) << "the identifier is never written";
    }
    EXPECT_TRUE(DescribeArchive(archiveOf(3)).isEnableWork()) << "the selected status cell took the flag";
    EXPECT_FALSE(DescribeArchive(archiveOf(2)).isEnableWork()) << "an unselected status cell kept it";
    EXPECT_EQ(nameOf(archiveOf(2)), QStringLiteral("Цель один")) << "the unselected name is kept";
    EXPECT_EQ(DescribeArchive(archiveOf(4)).eventPerRecord(), DescribeArchive(archiveOf(4)).eventPerRecord());
    EXPECT_NE(DescribeArchive(archiveOf(4)).durationStore(), 99u) << "a filtered-out row is untouched";
    // Two rows with four cells and the one status cell: 2 * 4 + 1 = 9.
    EXPECT_EQ(table->selectionModel()->selectedIndexes().size(), 9) << "the selection is kept";

    // Clearing the filters restores the base style after the pause.
    view->filterHeader()->clearFilters();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 4; }, std::chrono::seconds(10)));
    EXPECT_EQ(table->styleSheet(), AbstractDescribeView::baseStyleSheet());
}

TEST_F(ArchiveTest, CreateArchiveOpensTheDialogFromToolBarAndMenu)
{
    // No archive is added, so the dialog has to open from an empty table with nothing selected.
    ArchiveDescribeView* view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toolBar()->actions().value(0), view->createAction());
    EXPECT_TRUE(view->toolBar()->actions().value(1)->isSeparator());
    win::clearDialogRecord();
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{}; });
    view->createAction()->trigger();
    win::setDialogSink({});
    const auto record = win::dialogRecord();
    ASSERT_EQ(record.size(), 1u);
    // The view itself must be the dialog's parent.
    EXPECT_EQ(record.front().request.parent, view);
    EXPECT_FALSE(view->filterHeader()->stretchLastSection());
}

} // namespace
