/*
 * Drives one spreadsheet application and one workbook through the automation facade, holding both
 * by shared pointers. A workbook comes either from saveAs(), which starts a fresh application
 * first, or from attach(), which takes the active workbook of an application that already has the
 * file. The worksheet, save and close operations then act on that workbook, and release() lets go
 * of both. Where an operation catches an automation error, it mostly turns it into a report
 * through reportComError() and a plain return value.
 */
#include "widgets/export/excelapp.h"

#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "runtime/report.h"

#include <QDir>
#include <QFileInfo>

// An error with a description is reported by that text, converted to Windows-1251 bytes; one
// without falls back to its numeric code.
void reportComError(const ComError& error)
{
    if (!error.description().isEmpty()) {
        const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(error.description());
        ReportUlvoError(text.constData(), nullptr, 7);
    } else {
        ReportApiError(static_cast<DWORD>(error.code()), nullptr, nullptr, 7);
    }
}

ExcelApp::ExcelApp() = default;

ExcelApp::~ExcelApp() { release(); }

bool ExcelApp::isInstalled() { return excelauto::installed(); }

bool ExcelApp::isOpened(const QString& fileName) { return excelauto::isRunning(QDir::toNativeSeparators(fileName)); }

std::shared_ptr<excelauto::Application> ExcelApp::instance(const QString& fileName)
{
    return excelauto::Application::running(fileName);
}

bool ExcelApp::createApplication()
{
    if (!isInstalled()) {
        const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("MS Excel не установлен!"));
        ReportUlvoError(text.constData(), nullptr, 7);
        return false;
    }
    m_application.reset();
    try {
        // A failed start is not reported here: the caller learns of it only from the false result.
        m_application = excelauto::Application::create();
    } catch (const ComError&) {
        m_application.reset();
    }
    return hasApplication();
}

bool ExcelApp::attach(const QString& fileName)
{
    m_application = instance(fileName);
    if (m_application)
        m_workbook = m_application->activeWorkbook();
    return hasWorkbook();
}

bool ExcelApp::saveAs(const CString& fileName, bool ask)
{
    return saveAs(TextCodecWindows1251::instance()->toUnicode(fileName.GetString(), fileName.GetLength()), ask);
}

bool ExcelApp::saveAs(const QString& fileName, bool ask)
{
    if (!createApplication())
        return false;
    const QString path = QDir::toNativeSeparators(fileName);
    try {
        if (QFileInfo::exists(fileName)) {
            if (ask) {
                const int answer = win::messageBox(nullptr, QStringLiteral("Файл %1 уже существует.\nПереписать ?").arg(path),
                                                   QStringLiteral("Предупрежнение"), MB_YESNO | MB_ICONSTOP);
                // A refusal leaves the file untouched, but the application created above stays
                // held until release() or the next createApplication().
                if (answer != IDYES)
                    return false;
            }
            m_workbook = m_application->open(path);
        } else {
            m_workbook = m_application->add();
            m_workbook->activate();
            // The format follows the suffix in any letter case: "a.XLSX" is saved as
            // xlOpenXMLWorkbook, while "a.xls" or a name without a suffix takes xlWorkbookNormal.
            const bool xlsx = QFileInfo(fileName).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
            m_workbook->saveAs(path, xlsx ? excelauto::xlOpenXMLWorkbook : excelauto::xlWorkbookNormal);
        }
    } catch (const ComError& error) {
        if (m_workbook && m_workbook->fullName().isEmpty())
            m_workbook.reset(); // created but never saved under the path: not this file's workbook
        reportComError(error);
    }
    return hasWorkbook();
}

bool ExcelApp::setVisible(bool visible)
{
    if (!m_application) {
        reportComError(ComError(excelauto::E_FAILED, QStringLiteral("Нет приложения")));
        return true;
    }
    m_application->setWindowState(excelauto::xlMaximized);
    m_application->setVisible(visible);
    return true;
}

void ExcelApp::ensureWorksheetCount(int count)
{
    try {
        if (!m_workbook)
            throw ComError(excelauto::E_FAILED, QStringLiteral("Нет книги"));
        // Sheets are only added, never removed: with one sheet and a count of 3 two are added,
        // with a count of 1 none.
        while (m_workbook->worksheetCount() < count)
            m_workbook->addWorksheet();
    } catch (const ComError& error) {
        reportComError(error);
    }
}

std::optional<excelauto::Worksheet> ExcelApp::worksheet(int index)
{
    try {
        if (!m_workbook)
            throw ComError(excelauto::E_FAILED, QStringLiteral("Нет книги"));
        // The facade counts sheets from 1, so index 0 asks for sheet 1.
        return m_workbook->worksheet(index + 1);
    } catch (const ComError& error) {
        reportComError(error);
    }
    return std::nullopt;
}

bool ExcelApp::save()
{
    try {
        if (!m_workbook)
            throw ComError(excelauto::E_FAILED, QStringLiteral("Нет книги"));
        m_workbook->save();
    } catch (const ComError& error) {
        reportComError(error);
    }
    return true;
}

void ExcelApp::close()
{
    if (!m_workbook) {
        reportComError(ComError(excelauto::E_FAILED, QStringLiteral("Нет книги")));
        return;
    }
    // The pointer is kept after closing, so hasWorkbook() stays true until release().
    m_workbook->close();
}

bool ExcelApp::release()
{
    // Only this object's references are dropped; a copy of the pointer taken from workbook() keeps
    // its workbook object alive.
    m_workbook.reset();
    m_application.reset();
    return true;
}
