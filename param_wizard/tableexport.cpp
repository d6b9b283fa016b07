// The spreadsheet export of the wizard's list.
#include "param_wizard/tableexport.h"

#include "platform/ui/messagebox.h"
#include "widgets/export/excelapp.h"
#include "widgets/export/tabledocuments.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

#include <memory>

namespace tableexport {

namespace {

// Writes texts taken from parameter records into the first sheet of an Excel workbook. copyRows
// turns the records into plain strings, and exportRows works on those strings alone, without
// touching a record. exportRows first deals with a missing Excel, a declined overwrite and a
// workbook that cannot be opened, then writes the header, the rows and the column widths, and
// saves. The numeric constants are Excel's own enumeration values, which its automation interface
// takes as plain integers.
constexpr int xlCenter = -4108;
constexpr int xlContinuous = 1;
constexpr int xlThin = 2;
constexpr int xlColorIndexAutomatic = -4105;
// Matched to the columns by position, so the order must agree with `cells` in writeRow; a new
// column also changes the count of 6 in the loops and the header range A1 to F1.
const char* const kHeaders[6] = {"Тип", "GID", "Папка", "Имя", "Корот.имя", "HW адрес"};

// `row` counts from 0 and the header has row 0, so the first parameter goes to 1, which is row 2
// of the sheet.
void writeRow(const excelauto::Worksheet& sheet, int row, const Row& values)
{
    const QString* cells[6] = {&values.type, &values.gid, &values.folder, &values.name, &values.shortName, &values.source};
    for (int column = 0; column < 6; ++column) {
        excelauto::Range range = sheet.range(CellAddress(column, row).address());
        if (column > 0)
            range.setNumberFormat(QStringLiteral("@"));
        range.setValue(*cells[column]);
    }
}

} // namespace

std::vector<Row> copyRows(const std::vector<DescribeParameter>& records)
{
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (const DescribeParameter& parameter : records) {
        // Null records leave no gap, so an index into the result need not be the index into
        // `records`.
        if (parameter.isNull())
            continue;
        // The values follow the member order of Row. All six are strings, so the compiler would
        // not notice two of them swapped.
        rows.push_back({parameter.typeStringTr(), parameter.gid().toString(), parameter.nameFolder(QStringLiteral("\\")),
                        parameter.name(), parameter.shortName(), parameter.sourceInfo()});
    }
    return rows;
}

QString defaultFileName() { return QDir::current().absoluteFilePath(QStringLiteral("TableParameter.xlsx")); }

Result exportRows(const QString& fileName, const std::vector<Row>& rows,
                  const std::function<void(QProgressDialog*, int)>& afterRow)
{
    if (!ExcelApp::isInstalled()) {
        // The facade says so itself.
        ExcelApp probe;
        probe.createApplication();
        return Result::NotStarted;
    }
    // Taken before the workbook is opened, as it serves twice: for the question to the user and
    // for clearing the old table.
    const bool existed = QFileInfo::exists(fileName);
    if (existed && win::messageBox(nullptr,
                                   QString::fromUtf8("Файл %1 уже существует.\nПереписать ?")
                                       .arg(QDir::toNativeSeparators(fileName)),
                                   QString::fromUtf8("Предупрежнение"), MB_YESNO | MB_ICONSTOP) != IDYES)
        return Result::Declined;
    ExcelApp excel;
    if (!excel.saveAs(fileName, false)) {
        win::messageBox(nullptr, QString::fromUtf8("Не удалось начать экспорт в Excel: %1").arg(fileName),
                        QString::fromUtf8("Экспорт в Excel"), MB_OK | MB_ICONSTOP);
        return Result::NotStarted;
    }
    excel.setVisible(false);
    excel.ensureWorksheetCount(1);
    Result result = Result::Written;
    if (std::optional<excelauto::Worksheet> sheet = excel.worksheet(0)) {
        try {
            // The old table goes whole: rows beyond the new ones must not stay.
            if (existed)
                sheet->deleteCells();
            // Comes after the clearing, which would otherwise take the header away too.
            for (int column = 0; column < 6; ++column)
                sheet->range(CellAddress(column, 0).address()).setValue(QString::fromUtf8(kHeaders[column]));
            excelauto::Range header = sheet->range(QStringLiteral("A1"), QStringLiteral("F1"));
            header.setHorizontalAlignment(xlCenter);
            header.setVerticalAlignment(xlCenter);
            header.setWrapText(true);
            header.setBorders(xlContinuous, xlThin, xlColorIndexAutomatic);
            std::unique_ptr<QProgressDialog> progress;
            // The cast gives null without an application or with one that has no widgets;
            // `progress` then stays null and the export runs without a dialog.
            if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
                progress = std::make_unique<QProgressDialog>(QString(), QString::fromUtf8("Прервать"), 0,
                                                             static_cast<int>(rows.size()));
                progress->setWindowTitle(QString::fromUtf8("Экспорт в Excel"));
                progress->setObjectName(QStringLiteral("DlgExportProgress"));
                // Shows the dialog at once instead of after Qt's usual delay.
                progress->setMinimumDuration(0);
            }
            int written = 0;
            for (const Row& row : rows) {
                if (progress)
                    progress->setLabelText(QString::fromUtf8("Ход выполнения процесса:\n") + row.name);
                writeRow(*sheet, written + 1, row);
                ++written;
                if (progress) {
                    progress->setValue(written);
                    // The loop holds the thread, so a click on the cancel button is only noticed
                    // when events are served here.
                    QCoreApplication::processEvents();
                }
                // Runs before the cancel check, so a callback that cancels the dialog stops the
                // export at this very row.
                if (afterRow)
                    afterRow(progress.get(), written);
                if (progress && progress->wasCanceled()) {
                    result = Result::Stopped;
                    // Leaves the loop rather than the function, so the columns are still fitted
                    // and the workbook saved.
                    break;
                }
            }
            sheet->autoFitColumns();
        } catch (const ComError& error) {
            reportComError(error);
        }
    }
    excel.save();
    // The application was hidden while the rows were written and has to be shown again for the
    // user to reach the workbook.
    excel.setVisible(true);
    return result;
}

} // namespace tableexport
