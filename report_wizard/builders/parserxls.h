#pragma once
// The workbook report builders, over the spreadsheet application's automation facade
// (platform/excelauto): a new workbook filled cell by cell, saved as ".xlsx" (format 51; no
// ".xls" is written) and left open in the visible application; on an abort or an automation
// error the workbook is closed without saving. Without the application, "MS Excel не установлен !"
// is reported (trace pages and an error box) and no file is made.
//
// XlsReportStatistic: the equipment-work report, one row per event that passes the change
// filter, sorted by time text, state and parameter at the end, the first row frozen.
// XlsReportTableValue: the table of values, one row per tick and one column per parameter found.
// Number formats are stored in the file's invariant codes ("yyyy/mm/d hh:mm:ss.000", "#0.00");
// time cells stay texts.
#include "report_wizard/builders/parser.h"

#include <memory>

namespace excelauto {
class Application;
class Workbook;
class Worksheet;
} // namespace excelauto

class ParserXls : public Parser {
public:
    // The report file: the model's fileReport("xlsx") when it is bound to a set.
    explicit ParserXls(const report::Model* model);
    ~ParserXls() override;

    void generate() override;

    // The zero-based column's letters: 0 is A, 26 is AA (two letters at most).
    static QString columnName(int index);
    // The font colour index of a row by its state code.
    static int stateColour(int stateCode);

protected:
    virtual void fill() = 0;
    excelauto::Worksheet& sheet() { return *m_sheet; }
    std::shared_ptr<excelauto::Application> m_application;
    std::shared_ptr<excelauto::Workbook> m_workbook;
    std::unique_ptr<excelauto::Worksheet> m_sheet;
};

class XlsReportStatistic final : public ParserXls {
public:
    using ParserXls::ParserXls;

protected:
    void fill() override;

private:
    void writeRow(const DescribeParameter& parameter, const CValueEvent& event);
    int m_row = 0;
};

class XlsReportTableValue final : public ParserXls {
public:
    using ParserXls::ParserXls;

protected:
    void fill() override;
};
