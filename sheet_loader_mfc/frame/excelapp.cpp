#include "sheet_loader_mfc/frame/excelapp.h"

#include "platform/mfc/qcodepage.h"
#include "platform/ui/messagebox.h"
#include "platform/win/paths.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"

#include <QFile>
#include <QFileInfo>

namespace sheetloader {

namespace {

constexpr auto kNotInstalled = runtime::detail::cp1251(u8"MS Excel не установлен !");
constexpr auto kOverwrite = runtime::detail::cp1251(u8"Файл %s уже существует.\nПереписать ?");
constexpr auto kWarningCaption = runtime::detail::cp1251(u8"Предупрежнение");

// The file name of the 8-bit text as the facade takes it.
QString nativeName(const CString& fileName) { return cp1251::toQString(fileName.view()); }

// A workbook file to write: ".xlsx" in the present format; the facade refuses ".xls" itself,
// with an error naming ".xlsx".
int formatFor(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0
               ? excelauto::xlWorkbookNormal
               : excelauto::xlOpenXMLWorkbook;
}

} // namespace

void reportComError(const excelauto::Error& error)
{
    if (!error.description().isEmpty()) {
        const std::string text = cp1251::fromQString(error.description());
        ReportUlvoError(text.c_str(), nullptr, 7);
    } else {
        ReportApiError(static_cast<DWORD>(error.code()), nullptr, nullptr, 7);
    }
}

ExcelApp::ExcelApp() = default;

ExcelApp::~ExcelApp() { release(); }

bool ExcelApp::createApplication()
{
    // The facade starts no program, so there is no start to wait for: the wait cursor of the
    // Windows design has nothing to cover here.
    if (!excelauto::installed()) {
        ReportUlvoError(kNotInstalled.data(), nullptr, 7);
        return false;
    }
    try {
        m_application.reset();
        m_application = excelauto::Application::active();
        if (!m_application)
            m_application = excelauto::Application::create();
    } catch (const excelauto::Error& e) {
        m_application.reset();
        reportComError(e);
    }
    return m_application != nullptr;
}

bool ExcelApp::open(const CString& fileName)
{
    if (!createApplication())
        return false;
    try {
        m_workbook = m_application->open(nativeName(fileName));
    } catch (const excelauto::Error& e) {
        reportComError(e);
    }
    return m_workbook != nullptr;
}

bool ExcelApp::saveAs(const CString& fileName)
{
    if (!createApplication())
        return false;
    try {
        if (GetFileAttributesA(fileName) != INVALID_FILE_ATTRIBUTES) {
            CString text;
            text.Format(kOverwrite.data(), fileName.GetString());
            if (MessageBoxA(nullptr, text, kWarningCaption.data(), MB_ICONSTOP | MB_YESNO) != IDYES)
                return false;
            m_workbook = m_application->open(nativeName(fileName));
        } else {
            std::shared_ptr<excelauto::Workbook> book = m_application->add();
            book->activate();
            const QString path = nativeName(fileName);
            // A workbook that could not be saved under the name is not held: the export would
            // otherwise write its rows into a workbook without a file.
            try {
                book->saveAs(path, formatFor(path));
            } catch (...) {
                book->close();
                throw;
            }
            m_workbook = std::move(book);
        }
    } catch (const excelauto::Error& e) {
        reportComError(e);
    }
    return m_workbook != nullptr;
}

void ExcelApp::ensureWorksheetCount(int n)
{
    if (!m_workbook)
        return;
    try {
        while (m_workbook->worksheetCount() < n)
            m_workbook->addWorksheet();
    } catch (const excelauto::Error& e) {
        reportComError(e);
    }
}

std::optional<excelauto::Worksheet> ExcelApp::worksheet(int index)
{
    if (!m_workbook)
        return std::nullopt;
    try {
        excelauto::Worksheet sheet = m_workbook->worksheet(index + 1);
        sheet.select();
        return sheet;
    } catch (const excelauto::Error& e) {
        reportComError(e);
    }
    return std::nullopt;
}

bool ExcelApp::save()
{
    if (!m_workbook)
        return true;
    try {
        m_workbook->save();
    } catch (const excelauto::Error& e) {
        reportComError(e);
    }
    return true;
}

bool ExcelApp::setVisible(bool visible)
{
    if (!m_application)
        return true;
    try {
        m_application->setWindowState(excelauto::xlMaximized);
        m_application->setVisible(visible);
    } catch (const excelauto::Error& e) {
        reportComError(e);
    }
    return true;
}

bool ExcelApp::release()
{
    m_workbook.reset();
    m_application.reset();
    return true;
}

} // namespace sheetloader
