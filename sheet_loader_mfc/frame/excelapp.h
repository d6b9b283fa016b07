#pragma once
// The workbook loader's own thin hold on the spreadsheet application (the automation facade of
// platform/excelauto): it attaches to an application already running in the process before it
// makes one, opens or creates one workbook, hands out worksheets (selecting each), saves and
// shows the application. The shared controls' ExcelApp (widgets/export/excelapp.h) is another
// class; this one differs in what the loader relies on: it always asks before it reuses an
// existing file in saveAs and takes file names as 8-bit Windows-1251 text.
//
// Failures: every automation error raised inside an operation is caught there and reported once
// through reportComError (both trace pages and an error box); the operation's answer then says
// what is held. No operation throws.
//
// Threads: the device thread only (the thread of the loader's frame); one ExcelApp per load or
// export. The overwrite question goes through the message-box service, which shows it on the GUI
// thread while this thread waits.
#include "platform/excelauto/excelauto.h"
#include "platform/mfc/cstring.h"

#include <memory>
#include <optional>

namespace sheetloader {

// The description of the error when it has one, else the system's text of its code; destinations
// 7 (both trace pages and an error box).
void reportComError(const excelauto::Error& error);

class ExcelApp {
public:
    ExcelApp();
    virtual ~ExcelApp();
    ExcelApp(const ExcelApp&) = delete;
    ExcelApp& operator=(const ExcelApp&) = delete;

    // Holds the running application, or a new one. "MS Excel не установлен !" when there is none
    // to make. True when an application is held.
    bool createApplication();
    // Opens the workbook of the file; true when a workbook is held.
    bool open(const CString& fileName);
    // An existing file: asks "Файл %s уже существует.\nПереписать ?"; Yes opens it (what is
    // written then goes into it), any other answer gives false. A new file: a new workbook saved
    // at once under the name. True when a workbook is held.
    bool saveAs(const CString& fileName);
    // Adds worksheets until the workbook has n.
    void ensureWorksheetCount(int n);
    // The worksheet of a 0-based index, selected; none when there is no such sheet.
    std::optional<excelauto::Worksheet> worksheet(int index);
    bool save();
    bool setVisible(bool visible);
    // Lets go of the workbook, then of the application (a shown application keeps running).
    bool release();

    bool hasApplication() const { return m_application != nullptr; }
    bool hasWorkbook() const { return m_workbook != nullptr; }
    const std::shared_ptr<excelauto::Workbook>& workbook() const { return m_workbook; }

private:
    std::shared_ptr<excelauto::Application> m_application;
    std::shared_ptr<excelauto::Workbook> m_workbook;
};

} // namespace sheetloader
