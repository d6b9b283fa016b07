#pragma once
// ExcelApp: the suite's one way to drive a spreadsheet application. On this system the
// "application" is the workbook engine itself (no program is started); what the design reads from
// the running-object table is answered from the workbooks this process holds open through
// ExcelApp and from the lock files ".~lock.<name>#" that LibreOffice keeps beside a file it has
// open. The engine writes no ".xls" file: saveAs of an ".xls" path fails with an automation error
// that names ".xlsx".
//
// Installed: always, unless the environment variable ULVO_EXCEL_ABSENT is "1" (how the tests show
// a machine without the application).
//
// Errors are reported in one place, reportComError: the trace and an error box (the message-box
// service). GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QString>

#include <memory>
#include <stdexcept>

// The automation error: a result code and a description.
class ULVOWIDGETS_API ComError : public std::runtime_error {
public:
    ComError(long code, const QString& description);
    long code() const { return m_code; }
    QString description() const { return m_description; }

private:
    long m_code;
    QString m_description;
};

ULVOWIDGETS_API void reportComError(const ComError& error);

class ULVOWIDGETS_API ExcelApp {
public:
    ExcelApp();
    virtual ~ExcelApp();
    ExcelApp(const ExcelApp&) = delete;
    ExcelApp& operator=(const ExcelApp&) = delete;

    static bool isInstalled();
    // The file is open: held by an ExcelApp of this process, or locked by LibreOffice. Paths
    // compare with separators normalised, case ignored.
    static bool isOpened(const QString& fileName);

    bool createApplication();
    // Prepares the workbook of a file: opens it when it exists (asking first when `ask`), else
    // creates it. Errors are reported; false then.
    bool saveAs(const QString& fileName, bool ask);
    bool setVisible(bool visible);
    bool save();
    void close();
    bool release();
    bool hasApplication() const { return m_application; }
    bool hasWorkbook() const { return !m_workbook.isEmpty(); }

private:
    bool m_application = false;
    QString m_workbook; // the canonical path of the workbook held, registered as open
};
