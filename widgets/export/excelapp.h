#pragma once
// ExcelApp: the suite's one way to drive the spreadsheet application (platform/excelauto: the
// automation facade over the workbook engine): whether it is installed, whether a workbook file is
// open (an application of this process holds it, or LibreOffice's lock file is beside it), a new
// hidden application, the workbook of a file (opened or created), its worksheets, save and close.
// One ExcelApp holds at most one application and one workbook. The engine writes no ".xls":
// those workbooks are refused with an automation error naming ".xlsx".
//
// Automation errors are caught inside each operation and reported in one place, reportComError
// (the trace and an error box). GUI thread only.
#include "platform/excelauto/excelauto.h"
#include "widgets/ulvowidgets_api.h"
#include "platform/mfc/cstring.h"

#include <QString>

#include <memory>
#include <optional>

using ComError = excelauto::Error;

ULVOWIDGETS_API void reportComError(const ComError& error);

class ULVOWIDGETS_API ExcelApp {
public:
    ExcelApp();
    virtual ~ExcelApp();
    ExcelApp(const ExcelApp&) = delete;
    ExcelApp& operator=(const ExcelApp&) = delete;

    static bool isInstalled();
    static bool isOpened(const QString& fileName);
    // The application of this process that has the file open, or null.
    static std::shared_ptr<excelauto::Application> instance(const QString& fileName);

    // A new hidden application ("MS Excel не установлен!" when it is not installed).
    bool createApplication();
    // The application that has the file open and its active workbook.
    bool attach(const QString& fileName);
    // In a new application: opens the file when it exists (asking first when `ask`), else creates
    // the workbook and saves it under the path at once.
    bool saveAs(const QString& fileName, bool ask);
    bool saveAs(const CString& fileName, bool ask);
    bool setVisible(bool visible);
    void ensureWorksheetCount(int count);
    // 0-based; nothing on failure (reported).
    std::optional<excelauto::Worksheet> worksheet(int index);
    bool save();
    void close();
    bool release();

    bool hasApplication() const { return m_application != nullptr; }
    bool hasWorkbook() const { return m_workbook != nullptr; }
    // The workbook taken by saveAs or attach, or null.
    const std::shared_ptr<excelauto::Workbook>& workbook() const { return m_workbook; }

private:
    std::shared_ptr<excelauto::Application> m_application;
    std::shared_ptr<excelauto::Workbook> m_workbook;
};
