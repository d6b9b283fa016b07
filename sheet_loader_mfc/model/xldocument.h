#pragma once
// The workbook document of one load or one export: it owns the loader's ExcelApp and the
// worksheet in use, works for one Model (not owned) and keeps the column map that finds a column
// by its key (row 2). Built per run, destroyed after it: the column map is emptied, the worksheet
// dropped, then the application let go.
//
// Cells are reached one at a time through the automation (Range(address).Value and friends), in
// 0-based columns and row indexes (column 0 row 0 is A1; sheetlayout.h has the rows). Reads and
// writes throw excelauto::Error for a failed automation call, as the automation raises its error:
// the import and the export catch it around their whole run.
//
// Threads: the device thread only. log() lets the thread's messages through (pump.h).
#include "platform/excelauto/excelauto.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/records/gid.h"
#include "sheet_loader_mfc/frame/excelapp.h"

#include <map>
#include <optional>
#include <string>

class CellAddress;

namespace sheetloader {

class Model;
struct AnalogValues;
struct DiscreteValues;
struct InputTexts;

class XlDocument {
public:
    explicit XlDocument(Model* model);
    virtual ~XlDocument();
    XlDocument(const XlDocument&) = delete;
    XlDocument& operator=(const XlDocument&) = delete;

    ExcelApp& application() { return m_app; }
    Model* model() const { return m_model; }
    // The worksheet in use (none outside a run).
    void setWorksheet(std::optional<excelauto::Worksheet> sheet) { m_worksheet = std::move(sheet); }
    bool hasWorksheet() const { return m_worksheet.has_value(); }

    // Key (8-bit) -> 0-based column; the first occurrence of a key wins.
    std::map<std::string, int> columnMap;
    // Enters a key unless it is there already.
    void mapColumn(const std::string& key, int column) { columnMap.emplace(key, column); }
    // The column of the column table's key k, or -1.
    int columnOf(int k) const;

    // Worksheet.Range(address).Value.
    excelauto::Value readCell(int column, int row) const;
    void writeCell(const CellAddress& cell, const excelauto::Value& value);
    void writeText(int column, int row, const CString& text);
    // Interior.Color (the loader passes 65535, yellow).
    void markCell(const CellAddress& cell, DWORD color);
    void markCell(int column, int row);
    // The id's text (CGID_Input::String) as a text value.
    void writeInputId(const CGID_Input& id, const CellAddress& cell);
    // Number format "@" first, then the id's text ("%1d.%1d"), so that the sheet keeps it as a
    // text ("1.10" stays "1.10").
    void writeParameterId(const CGID_Par& id, const CellAddress& cell);

    // A cell read as text (8-bit; an empty cell the empty text), as a 4-byte float and as a 4-byte
    // integer (an empty cell 0; a value that does not convert throws).
    CString readText(int column, int row) const;
    float readNumber(int column, int row) const;
    std::int32_t readInteger(int column, int row) const;
    // An alarm border: the cell's text read as a float in the system locale's number form or in
    // the C form ("12,5" and "12.5" both); false for an empty or unreadable text.
    bool readBorder(int column, int row, float& value) const;
    // The same by column key (k of the column table, through the column map).
    CString textOf(int k, int row) const { return readText(columnOf(k), row); }

    // Sheet-wide operations: the last used cell (1-based), all columns shown, columns then rows
    // fitted, the header block format (centred, wrapped, thin continuous borders).
    int lastUsedRow() const;
    int lastUsedColumn() const;
    void showAllColumns();
    void fit();
    void formatHeader(const CellAddress& first, const CellAddress& last);

    // --- The import (workbook -> configuration) -------------------------------------------
    // The whole import of the workbook at the path: opened and shown, header checked, rows
    // applied, fitted, saved. An automation error ends the rows at its cell (reported); the rows
    // before it keep their effect and the workbook is still saved with their identifiers.
    void loadWorkbook(const CString& path);
    // Where the import saves the workbook (the change set's staged file beside it), or empty for
    // the workbook's own file; whether the last loadWorkbook opened its workbook.
    void setStagedWorkbook(const std::string& path) { m_staged = path; }
    bool wasOpened() const { return m_opened; }
    bool checkHeader();
    void loadRows();
    void updateRow(int row, const CGID_Input& inputId, const CGID_Par& parameterId);
    void createInputRow(int row, const CGID_Par& parameterId);
    void createInputAndParameterRow(int row);
    void createParameterRow(int row, const CGID_Input& inputId);

    // --- The export (configuration -> new workbook) ----------------------------------------
    void exportWorkbook(const CString& path);
    void writeHeader();
    void writeRows();

    // Model::info with the text, then pumpMessages.
    void log(const CString& text);
    void log(const char* text);

private:
    // Shared steps of the row operations: false ends the row (cells marked).
    bool typeCheck(int row, int& type);
    bool rangeCheck(int row, float& minValue, float& maxValue);
    void readAnalog(int row, AnalogValues& v);
    void readDiscrete(int row, DiscreteValues& v);
    InputTexts readInputTexts(int row);
    // Marks the Name cell of the row when the data server refused a change made for it.
    void markRefusals(int row, unsigned before);

    excelauto::Range range(const CellAddress& cell) const;
    excelauto::Range range(int column, int row) const;
    // convert(value of the cell); its excelauto::Error comes back naming the row, column and cell.
    template <class Convert>
    auto convertCell(int column, int row, Convert convert) const;
    // The worksheet in use (a handle); throws outside a run.
    excelauto::Worksheet sheet() const;

    ExcelApp m_app;
    std::string m_staged;
    bool m_opened = false;
    std::optional<excelauto::Worksheet> m_worksheet;
    Model* m_model;
};

} // namespace sheetloader
