// The parameter table exported through the main window's "Export to file..." (the export dialog
// answered by the test's dialog sink) and read back by python3-openpyxl as an independent reader:
// the header texts and every cell as the table displays them, in the table's sorted and filtered
// order, hostile names included.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/filterheader.h"
#include "explorer/tables/parametermodel.h"

#include "core/model/describeparameter.h"
#include "core/types/stringconvert.h"
#include "platform/ui/dialogs.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"
#include "widgets/export/tableexportfiledialog.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

using tablestest::TablesTest;
using M = ParameterDescribeModel;

namespace {

// The workbook's first sheet as rows of texts: numbers as openpyxl reads them.
const char* kReader = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
for row in sheet.iter_rows(values_only=True):
    cells = []
    for value in row:
        if value is None:
            cells.append("")
        elif isinstance(value, float) and value.is_integer():
            cells.append(str(int(value)))
        else:
            cells.append(str(value))
    rows.append(cells)
json.dump(rows, sys.stdout, ensure_ascii=False)
)";

// The workbook writer takes 8-bit Windows-1251 texts: a character outside that code page (the
// units' "м³") arrives as "?".
QString through1251(const QString& text)
{
    // Used on the expected text only. Characters that exist in the code page, Cyrillic letters
    // included, come back unchanged, so the comparison stays exact for them.
    return TextCodecWindows1251::instance()->toUnicode(TextCodecWindows1251::instance()->fromUnicode(text));
}

class ExportTest : public TablesTest {};

TEST_F(ExportTest, TheExportReadsBackAsDisplayed)
{
    // All four parameters are put into this folder, so its name brings markup characters and a
    // quote into any column that shows the folder.
    addFolder(7, -1, "Цех <b>&\"");
    // The second name mixes tags, an ampersand and quotes; it is searched for again at the end of
    // the test.
    const char* names[] = {"Давление", "<b>Клапан</b> & \"кавычки\"", "Уровень", "Насос"};
    for (std::uint16_t i = 1; i <= 4; ++i) {
        CDescribeOfParameter* p = addParameter(1, i, names[i - 1], "P");
        ASSERT_NE(p, nullptr);
        // The type is initialized first and the folder and units are set afterwards, so these are
        // the last values written. Odd numbers get plain units and even ones units in angle
        // brackets: 1 and 3 against 2 and 4.
        ASSERT_TRUE(change(p->gidListOwner, p->idRecord, [i](CDescribe& r) {
            DescribeParameter handle(&r);
            DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Analog, handle);
            handle.setGidFolder(GID_Folder(7));
            handle.setUnits(i % 2 ? QStringLiteral("кПа") : QStringLiteral("<м3>"));
        }));
    }
    auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return table->model()->rowCount() == 4; }));
    // Sorted by name, descending, and one row filtered away.
    table->sortByColumn(1, Qt::DescendingOrder);
    // The pattern keeps names containing the Cyrillic "а". Three of the four have it and "Уровень"
    // does not, so the hostile name stays in the export.
    view->filterHeader()->filterEditor(1)->setText(QStringLiteral("*а*"));
    // setText() does not emit editingFinished(), so the signal is sent by hand to have the filter
    // applied.
    emit view->filterHeader()->filterEditor(1)->editingFinished();
    const int rows = table->model()->rowCount();
    // With no rows left, the cell comparisons below would pass without comparing anything.
    ASSERT_GT(rows, 0);
    // The view is made the active subwindow before the main window's action is triggered, and the
    // next line confirms it, allowing for there being no active one.
    window->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(view->parentWidget()));
    ASSERT_EQ(window->mdiArea()->activeSubWindow() ? window->mdiArea()->activeSubWindow()->widget() : nullptr, view);

    // The folder and the workbook in it are deleted when this object goes out of scope, after the
    // reader has finished.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("parameters.xlsx"));
    QList<int> columns;
    bool asked = false;
    // The sink captures local variables by reference, so it must not stay installed after this
    // test; the previous one is kept for restoring.
    const win::DialogSink previous = win::setDialogSink([&](const win::DialogRequest& request) {
        win::DialogAnswer answer;
        auto* dialog = qobject_cast<TableExportFileDialog*>(request.dialog);
        // Any other dialog gets the default answer and leaves asked false, which fails the test
        // after the trigger.
        if (!dialog)
            return answer;
        asked = true;
        dialog->form().editFile->setText(path);
        dialog->form().comboBoxActionAfterExport->setCurrentIndex(0);
        // The dialog's column choice is recorded before it is accepted, as the sheet is later
        // checked against this list and its order.
        columns = dialog->exportedColumns();
        dialog->accept();
        answer.result = dialog->result();
        return answer;
    });
    window->action("actionExportToFile")->trigger();
    // Restored before the first assertion that could leave the function, so a failure cannot leave
    // a sink behind that refers to dead variables.
    win::setDialogSink(previous);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_FALSE(columns.isEmpty());

    QProcess python;
    // With -c the script is given as text, and the path after it becomes sys.argv[1] in the
    // reader.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
    // Waits up to two minutes; the result is also false when the interpreter could not be started.
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Output that is not valid JSON becomes an empty array, which the size check on the next line
    // reports.
    const QJsonArray sheet = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(sheet.size(), rows + 1) << "the header and the rows shown";
    // A numbering column leads, then the exported columns in the dialog's order.
    const QAbstractItemModel* model = table->model();
    ASSERT_EQ(sheet[0].toArray().size(), columns.size() + 1);
    EXPECT_EQ(sheet[0].toArray()[0].toString(), QStringLiteral("№"));
    // The numbering column shifts everything by one: columns[0] is found in sheet cell 1.
    for (int i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i]);
        EXPECT_EQ(sheet[0].toArray()[i + 1].toString(), model->headerData(columns[i], Qt::Horizontal).toString());
    }
    for (int row = 0; row < rows; ++row) {
        // The numbers count the exported rows from 1. The reader turns a whole float such as 1.0
        // into "1", so a plain text comparison works.
        EXPECT_EQ(sheet[row + 1].toArray()[0].toString(), QString::number(row + 1));
        for (int i = 0; i < columns.size(); ++i) {
            SCOPED_TRACE(std::to_string(row) + ":" + std::to_string(columns[i]));
            // The expected text is taken from the live table, so its sorting and filter must still
            // be those in force during the export.
            const QString shown = model->index(row, columns[i]).data().toString();
            const QString read = sheet[row + 1].toArray()[i + 1].toString();
            bool numeric = false;
            const double number = shown.toDouble(&numeric);
            // Numbers are compared by value because their spelling may differ: a displayed "5.0"
            // matches a read "5". An empty cell takes the text branch instead, so a number lost in
            // the export fails there.
            if (numeric && !read.isEmpty())
                EXPECT_DOUBLE_EQ(read.toDouble(), number) << read.toStdString();
            else
                EXPECT_EQ(read, through1251(shown));
        }
    }
    // The hostile name is there as text.
    bool hostile = false;
    // The whole cell must equal the name, so a copy that was escaped or stripped of its tags would
    // not count.
    for (const auto& line : sheet)
        for (const auto& cell : line.toArray())
            hostile |= cell.toString() == QString::fromUtf8(names[1]);
    EXPECT_TRUE(hostile);
}

} // namespace
