#include "widgets/export/tabledocuments.h"

#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/win/replacefile.h"
#include "platform/xlsx/xlsx.h"
#include "widgets/export/excelapp.h"
#include "widgets/small/progressdialog.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTextCodec>
#include <QWidget>

#include <cerrno>
#include <functional>
#include <optional>

namespace {

// Sets the application's wait cursor and restores it on every way out.
class WaitCursorGuard {
public:
    WaitCursorGuard() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursorGuard() { QApplication::restoreOverrideCursor(); }
    WaitCursorGuard(const WaitCursorGuard&) = delete;
    WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;
};

// The re-entrance guard of save().
class SavingFlag {
public:
    explicit SavingFlag(bool& flag) : m_flag(flag), m_taken(!flag) { m_flag = true; }
    ~SavingFlag()
    {
        if (m_taken)
            m_flag = false;
    }
    bool taken() const { return m_taken; }

private:
    bool& m_flag;
    bool m_taken;
};

// The progress window of a writer. Its parent (the exported view) may be deleted while the
// writer serves events, taking the window with it: the window is held by a guarded pointer.
class Progress {
public:
    Progress(const QString& title, QWidget* parent, int rows)
        : m_dialog(new ProgressDialog(title, QStringLiteral("%v / %m (%p%)"), parent, true))
    {
        m_dialog->setLabelText(QApplication::translate("TableExportFileDialog", "Exporting..."));
        m_dialog->setRange(0, rows);
    }
    ~Progress() { delete m_dialog.data(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void setValue(int value)
    {
        if (m_dialog)
            m_dialog->setValue(value);
    }
    void close()
    {
        if (m_dialog)
            m_dialog->close();
    }

private:
    QPointer<ProgressDialog> m_dialog;
};

QString warningTitle() { return QApplication::translate("TableExportFileDialog", "Warning"); }

} // namespace

// ---------------------------------------------------------------------------------------------
CellAddress::CellAddress(int column, int row)
    : m_columnName(makeColumnName(column)), m_address(m_columnName + QByteArray::number(row + 1))
{
}

QByteArray CellAddress::makeColumnName(int column)
{
    return QByteArray::fromStdString(xlsx::columnName(column + 1));
}

// ---------------------------------------------------------------------------------------------
TableDocument::TableDocument(QWidget* parent, QAbstractItemModel* model, const QList<int>& columns)
    : m_parent(parent), m_model(model), m_columns(columns)
{
}

TableDocument::~TableDocument() = default;

void TableDocument::cantWrite(const QString& fileName) const
{
    // Over the table view, so that it is centred on the table's window and goes with it.
    win::messageBoxOver(m_parent, QApplication::translate("TableExportFileDialog", "Can't open file <b>%1</b> for write.")
                                      .arg(fileName.toHtmlEscaped()),
                        QApplication::translate("TableExportFileDialog", "Error"), MB_OK | MB_ICONERROR);
}

QString TableDocument::headerText(int column) const
{
    return m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString TableDocument::cellText(int row, int column) const
{
    return m_model->data(m_model->index(row, column), Qt::DisplayRole).toString();
}

bool TableDocument::nextStreamedRow(int& row, int rows, QElapsedTimer& timer, const std::function<void(int)>& progress,
                                    const std::function<std::string(const QString&)>& convert,
                                    const std::function<void()>& changed, std::vector<std::string>& texts) const
{
    if (row > 0 && timer.elapsed() >= 100) {
        progress(row - 1);
        QApplication::processEvents();
        timer.restart();
        if (!m_model || m_model->rowCount() != rows)
            changed();
    }
    if (row >= rows)
        return false;
    texts.reserve(std::size_t(m_columns.size()) + 1);
    texts.push_back(std::to_string(row + 1));
    for (int k = 0; k < m_columns.size(); ++k)
        texts.push_back(convert(cellText(row, m_columns[k])));
    ++row;
    return true;
}

// ---------------------------------------------------------------------------------------------
QString TxtDocument::cleanValue(const QString& value)
{
    QString out = value;
    for (QChar& c : out)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return out;
}

QString TxtDocument::progressTitle() const
{
    return QApplication::translate("TableExportFileDialog", "Export to text file");
}

QString CsvDocument::cleanValue(const QString& value)
{
    for (QChar c : value)
        if (c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            QString quoted = value;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            return QLatin1Char('"') + quoted + QLatin1Char('"');
        }
    return value;
}

QString CsvDocument::progressTitle() const
{
    return QApplication::translate("TableExportFileDialog", "Export to file CSV");
}

bool TextTableDocument::save(const QString& fileName)
{
    const SavingFlag saving(m_saving);
    if (!saving.taken() || !m_model || m_columns.isEmpty())
        return false;
    const int rows = m_model->rowCount();
    std::optional<Progress> progress;

    // The rows go into a new file beside the target that replaces it only once it is whole on
    // the disk: a failed write, a full disk or a size limit keeps the old file.
    auto fill = [&](int fd) {
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return false;
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        stream.setGenerateByteOrderMark(false);
        const QLatin1String lineEnd("\r\n");
        auto writeLine = [&](const std::function<QString(int)>& text) {
            for (int k = 0; k < m_columns.size(); ++k) {
                if (k)
                    stream << separator();
                stream << clean(text(m_columns[k]));
            }
            stream << lineEnd;
        };

        progress.emplace(progressTitle(), m_parent, rows);
        writeLine([this](int column) { return headerText(column); });
        QElapsedTimer timer;
        timer.start();
        for (int row = 0; row < rows; ++row) {
            writeLine([this, row](int column) { return cellText(row, column); });
            if (timer.elapsed() >= 100) {
                progress->setValue(row);
                QApplication::processEvents();
                timer.restart();
                // The model may go, or change its rows, while events are served.
                if (!m_model || m_model->rowCount() != rows) {
                    errno = ECANCELED;
                    return false;
                }
            }
        }
        stream << lineEnd;
        stream.flush();
        return stream.status() == QTextStream::Ok && file.flush() && file.error() == QFileDevice::NoError;
    };
    const bool written = win::replaceFile(QFile::encodeName(fileName).toStdString(), fill);
    if (progress)
        progress->close();
    if (!written) {
        cantWrite(fileName);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
bool XlsxDocument::save(const QString& fileName)
{
    const SavingFlag saving(m_saving);
    if (!saving.taken() || !m_model || m_columns.isEmpty())
        return false;
    if (ExcelApp::isOpened(fileName)) {
        win::messageBoxOver(m_parent, QApplication::translate("TableExportFileDialog",
                                                     "File <b>%1</b> is opened.<br>Close this file and repeat operation.")
                                 .arg(fileName.toHtmlEscaped()), warningTitle(), MB_OK | MB_ICONWARNING);
        return false;
    }
    const QFileInfo target(fileName);
    auto cantReplace = [&] {
        win::messageBoxOver(m_parent, QApplication::translate("TableExportFileDialog", "Can't replace file <b>%1</b>.")
                                 .arg(fileName.toHtmlEscaped()), warningTitle(), MB_OK | MB_ICONWARNING);
        return false;
    };
    if (target.exists() && (!target.isFile() || !QFileInfo(target.absolutePath()).isWritable()))
        return cantReplace();

    // The wrapper takes Windows-1251 paths: a path it cannot carry is refused.
    const TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    const QByteArray target8 = codec->fromUnicode(fileName);
    if (codec->toUnicode(target8) != fileName) {
        cantWrite(fileName);
        return false;
    }
    // The package is opened on a missing name of our own beside the target, so that it starts
    // empty (an existing target is not read); it is saved once, under the target's name, through
    // the engine's whole-file replacement.
    QString fresh;
    {
        QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.export-XXXXXX.xlsx"));
        if (!reserve.open()) {
            cantWrite(fileName);
            return false;
        }
        fresh = reserve.fileName();
    } // removed again: the name is missing while the package has it, and nothing writes it
    const QByteArray fresh8 = codec->fromUnicode(fresh);
    if (codec->toUnicode(fresh8) != fresh) {
        cantWrite(fileName);
        return false;
    }

    const WaitCursorGuard cursor;
    const int rows = m_model->rowCount();
    Progress progress(QApplication::translate("TableExportFileDialog", "Export to Excel"), m_parent, rows);

    auto text8 = [codec](const QString& text) {
        const QByteArray bytes = codec->fromUnicode(text);
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    QString failure;
    try {
        auto package = std::make_shared<ExcelPackageWrapper>(std::string(fresh8.constData(), fresh8.size()));
        auto sheets = package->Workbook()->Worksheets();
        if (sheets->Count() == 0)
            sheets->Add(text8(QStringLiteral("Закладка 1")).c_str());
        auto sheet = sheets->Item(1);

        // The header.
        sheet->cells("A1")->setValue(std::string("\xB9"));
        sheet->cells("A:A")->setNumberFormat("@");
        for (int k = 0; k < m_columns.size(); ++k) {
            const CellAddress cell(k + 1, 0);
            sheet->cells(cell.address().toStdString())->setValue(text8(headerText(m_columns[k])));
            sheet->cells(cell.columnRange().toStdString())->setNumberFormat("@");
        }
        const CellAddress last(m_columns.size(), 0);
        auto header = sheet->cells("A1:" + last.address().toStdString());
        header->setHorizontalAlignment(ExcelRangeWrapper::HorizontalCenter);
        header->setVerticalAlignment(ExcelRangeWrapper::VerticalCenter);
        header->setWrapText(true);
        header->setBorderStyle(15, ExcelRangeWrapper::BorderThin);

        // The rows go to the file as they come (the package holds only the header), and the
        // columns are fitted to them there: a large table needs no more memory than a small one.
        QElapsedTimer timer;
        timer.start();
        int row = 0;
        const auto changed = [] { throw std::runtime_error("the table changed during the export"); };
        package->SaveAsStreaming(std::string(target8.constData(), target8.size()), 1,
                                 [&](std::vector<std::string>& texts) {
                                     return nextStreamedRow(row, rows, timer, [&](int done) { progress.setValue(done); },
                                                            text8, changed, texts);
                                 },
                                 true);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    progress.close();
    if (!failure.isEmpty()) {
        qWarning("XlsxDocument::save: %s: %s", qUtf8Printable(fileName), qUtf8Printable(failure));
        cantWrite(fileName);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
XlsDocument::XlsDocument(QWidget* parent, QAbstractItemModel* model, const QList<int>& columns)
    : TableDocument(parent, model, columns), m_app(std::make_unique<ExcelApp>())
{
}

XlsDocument::~XlsDocument() = default;

bool XlsDocument::save(const QString& fileName)
{
    const SavingFlag saving(m_saving);
    if (!saving.taken() || !m_model || m_columns.isEmpty())
        return false;
    if (!ExcelApp::isInstalled()) {
        win::messageBox(nullptr, QApplication::translate("TableExportFileDialog",
                                                     "Application Excel is not instaled. Install Excel and repeat operation."), warningTitle(), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (ExcelApp::isOpened(fileName)) {
        win::messageBoxOver(m_parent, QApplication::translate("TableExportFileDialog",
                                                     "File <b>%1</b> is opened.<br>Close this file and repeat operation.")
                                 .arg(fileName.toHtmlEscaped()), warningTitle(), MB_OK | MB_ICONWARNING);
        return false;
    }
    const WaitCursorGuard cursor;
    // A new application opens the file or creates it; an ".xls" path is refused there (the
    // engine writes no ".xls"), reported, and nothing is written.
    if (!m_app->saveAs(fileName, false)) {
        m_app->release();
        return false;
    }
    m_app->setVisible(false);
    m_app->ensureWorksheetCount(1);
    const int rows = m_model->rowCount();
    Progress progress(QApplication::translate("TableExportFileDialog", "Export to Excel"), m_parent, rows);

    std::optional<excelauto::Worksheet> sheet = m_app->worksheet(0);
    try {
        if (!sheet)
            throw ComError(excelauto::E_FAILED, QStringLiteral("Нет первого листа"));
        sheet->deleteCells();
    } catch (const ComError& error) {
        // Before anything was written: no export.
        reportComError(error);
        progress.close();
        m_app->close();
        m_app->release();
        return false;
    }
    bool streamed = false;
    try {
        sheet->range(QStringLiteral("A1")).setValue(QStringLiteral("№"));
        sheet->range(QStringLiteral("A:A")).setNumberFormat(QStringLiteral("@"));
        for (int k = 0; k < m_columns.size(); ++k) {
            const CellAddress cell(k + 1, 0);
            sheet->range(cell.address()).setValue(headerText(m_columns[k]));
            sheet->range(cell.columnRange()).setNumberFormat(QStringLiteral("@"));
        }
        excelauto::Range header = sheet->range(QStringLiteral("A1"), CellAddress(m_columns.size(), 0).address());
        header.setVerticalAlignment(excelauto::xlCenter);
        header.setHorizontalAlignment(excelauto::xlCenter);
        header.setWrapText(true);
        header.setBorders(excelauto::xlContinuous, excelauto::xlThin, excelauto::xlColorIndexAutomatic);
        // The rows go to the file as they come and the columns are fitted to them there: the
        // workbook in memory holds only the header, so a large table needs no more memory than a
        // small one. Written, the workbook is closed and not saved again.
        const std::shared_ptr<excelauto::Workbook> book = m_app->workbook();
        if (!book)
            throw ComError(excelauto::E_FAILED, QStringLiteral("Нет книги"));
        QElapsedTimer timer;
        timer.start();
        int row = 0;
        book->saveWithRows(0,
                           [&](std::vector<std::string>& texts) {
                               return nextStreamedRow(
                                   row, rows, timer, [&](int done) { progress.setValue(done); },
                                   [](const QString& text) { return text.toStdString(); },
                                   [] { throw ComError(excelauto::E_FAILED, QStringLiteral("Таблица изменилась во время выгрузки")); },
                                   texts);
                           },
                           true);
        streamed = true;
    } catch (const ComError& error) {
        reportComError(error);
    }
    sheet.reset();
    // A failed stream left the file as it was: the header that was written is saved.
    if (!streamed)
        m_app->save();
    m_app->close();
    progress.close();
    return true;
}
