#pragma once
// The spreadsheet application's automation on this system: no program is started; an
// "application" holds workbooks of the xlsx engine (platform/xlsx) and answers the calls the
// tools make of the published object model (Workbooks.Open/Add, Workbook.SaveAs/Save/Close/
// Worksheets, Worksheet.Range/Cells, Range.Value/NumberFormat/alignment/WrapText/Borders,
// AutoFit).
//
// Running-object table: a workbook file counts as open ("running") while an application of this
// process holds it, or while LibreOffice keeps its lock file ".~lock.<name>#" beside it. Paths
// compare with separators normalised, case ignored.
//
// Formats: ".xlsx" only. Opening or saving an ".xls" workbook is refused with an Error (code
// 0x800A03EC) whose description names ".xlsx": the engine writes no ".xls".
//
// Installed: unless the environment variable ULVO_EXCEL_ABSENT is "1" (how tests show a machine
// without the application); Application::create then throws.
//
// Errors: every failed call throws Error (a result code and a description), as a failed
// automation call raises the platform's COM error. One application and its workbooks are used by
// one thread at a time.
#include "platform/excelauto/excelauto_api.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace excelauto {

constexpr long E_FORMAT = static_cast<long>(0x800A03ECu);
constexpr long E_NOT_INSTALLED = static_cast<long>(0x800401F3u); // the class of the program id is unknown
constexpr long E_FAILED = static_cast<long>(0x80004005u);
constexpr long E_FILE_EXISTS = static_cast<long>(0x80070050u); // the file exists
constexpr long E_TYPE_MISMATCH = static_cast<long>(0x80020005u); // DISP_E_TYPEMISMATCH
constexpr long E_OVERFLOW = static_cast<long>(0x8002000Au);      // DISP_E_OVERFLOW

// Excel constants the tools use.
enum : int {
    xlWorkbookNormal = -4143,
    xlOpenXMLWorkbook = 51,
    xlCenter = -4108,
    xlLeft = -4131,
    xlRight = -4152,
    xlTop = -4160,
    xlBottom = -4107,
    xlContinuous = 1,
    xlThin = 2,
    xlColorIndexAutomatic = -4105,
    xlUp = -4162,
    xlMaximized = -4137,
    xlEdgeLeft = 7,
    xlEdgeTop = 8,
    xlEdgeBottom = 9,
    xlEdgeRight = 10,
};

class EXCELAUTO_API Error : public std::runtime_error {
public:
    Error(long code, const QString& description);
    long code() const { return m_code; }
    QString description() const { return m_description; }

private:
    long m_code;
    QString m_description;
};

EXCELAUTO_API bool installed();
// The file is open in an application of this process or locked by LibreOffice.
EXCELAUTO_API bool isRunning(const QString& path);

class Workbook;
class Worksheet;

// A cell's value as the automation hands it over and takes it (the kinds of variant a cell
// holds). Float is a 4-byte float as a caller passes it: written, it becomes the number of the
// shortest text that reads back as the same float (0.1f is stored as 0.1, not 0.100000001490116).
struct EXCELAUTO_API Value {
    enum Kind : std::uint8_t { Empty, Number, Float, Text, Bool, ErrorCode } kind = Empty;
    double number = 0; // Number; Bool as 0 or 1
    float single = 0;  // Float
    QString text;      // Text; ErrorCode ("#N/A")

    static Value ofText(const QString& text);
    static Value ofNumber(double number);
    static Value ofFloat(float number);
    static Value ofBool(bool on);
};

// The automation's own conversions of a value (VariantChangeType). Text: a text unchanged, an
// empty cell the empty text, a number its shortest C-locale text ("2", "0.5", "1e+20"), a bool
// "True" or "False". Float and integer: an empty cell 0, a bool -1 or 0, a text read as a number
// (blanks around it allowed; the C form or the system locale's); integers rounded half to even.
// A text that is no number, and an error value, throw Error(E_TYPE_MISMATCH); a number outside
// the target's range throws Error(E_OVERFLOW).
EXCELAUTO_API QString toText(const Value& value);
EXCELAUTO_API float toFloat(const Value& value);
EXCELAUTO_API std::int32_t toInt(const Value& value);
// The shortest C-locale text that reads back as the same float ("0.1", "3", "1e+20").
EXCELAUTO_API QString shortestText(float number);

class EXCELAUTO_API Range {
public:
    void setValue(const QString& text);
    QString value() const;
    // Range.Value as a variant: the first cell's value; setting writes every cell of the range.
    Value cellValue() const;
    void setCellValue(const Value& value);
    // Interior.Color: a colour reference 0x00BBGGRR, shown as a solid fill (65535 is the yellow
    // FFFFFF00).
    void setInteriorColor(std::uint32_t colorRef);
    void setNumberFormat(const QString& format);
    void setHorizontalAlignment(int xl);
    void setVerticalAlignment(int xl);
    void setWrapText(bool wrap);
    // Borders of every side of every cell.
    void setBorders(int lineStyle, int weight, int colorIndex);
    // Borders.Item(edge): one outer edge of the range (xlEdgeLeft, xlEdgeTop, xlEdgeBottom,
    // xlEdgeRight).
    void setEdgeBorder(int edge, int lineStyle, int weight, int colorIndex);
    // Value as a number (stored as a number, written in the C locale).
    void setNumber(double value);
    // Font.FontStyle "полужирный" (bold) and Font.ColorIndex, Interior.ColorIndex: Excel's colour
    // indexes 1 to 56 (stored as the file's palette index + 7, as Excel stores them).
    void setBold(bool bold);
    void setFontColorIndex(int colorIndex);
    void setInteriorColorIndex(int colorIndex);
    // Merge; a range of one cell stays as it is.
    void merge();
    // AddComment (author empty).
    void addComment(const QString& text);
    // EntireColumn.AutoFit of the range's columns.
    void autoFitColumns();
    // Select: the sheet's selection, which the application's FreezePanes freezes at.
    void select();
    // Sort of the range's rows (no header row) by up to three key columns (1-based sheet
    // columns, 0 for none), ascending; numbers before texts, texts in code order, the formatting
    // of each cell moving with its row. Stable.
    void sortRows(int key1, int key2 = 0, int key3 = 0);

private:
    friend class Worksheet;
    Range(std::shared_ptr<Workbook> book, int sheet, const std::string& address);
    std::shared_ptr<Workbook> m_book;
    int m_sheet;
    std::string m_address;
};

class EXCELAUTO_API Worksheet {
public:
    // "B3", "A1:C1", "B:B".
    Range range(const QString& address) const;
    Range range(const QString& first, const QString& last) const;
    // Cells.Delete: the sheet is emptied (values and formatting).
    void deleteCells();
    // Cells.EntireColumn.AutoFit.
    void autoFitColumns();
    // Cells.EntireRow.AutoFit: rows lose the heights set for them and take their content's.
    void autoFitRows();
    // Cells.EntireColumn.Hidden = false.
    void showAllColumns();
    // Cells.SpecialCells(xlCellTypeLastCell): the last row and the last column that hold a cell
    // (a value or formatting of its own), 1-based; 1 and 1 for an empty sheet. The same cell as
    // openpyxl's max_row and max_column; a sheet's stored dimension is not believed.
    int lastUsedRow() const;
    int lastUsedColumn() const;
    // Worksheet.Select: the sheet becomes the active and only selected one.
    void select();
    QString name() const;

private:
    friend class Workbook;
    Worksheet(std::shared_ptr<Workbook> book, int index);
    std::shared_ptr<Workbook> m_book;
    int m_index; // 0-based
};

class Application;

class EXCELAUTO_API Workbook : public std::enable_shared_from_this<Workbook> {
public:
    ~Workbook();
    // The file's native path; empty for a workbook not yet saved.
    QString fullName() const;
    std::shared_ptr<Application> application() const;
    void activate();
    int worksheetCount() const;
    void addWorksheet();
    // 1-based, as Worksheets.Item.
    Worksheet worksheet(int item);
    // Writes the workbook (whole, under a temporary name, then renamed over the file).
    void save();
    void saveAs(const QString& path, int fileFormat);
    // The same, refusing (Error E_FILE_EXISTS) to replace a file of that name, also one that
    // appears while the workbook is written: nothing is replaced, nothing is left behind.
    void saveAsNew(const QString& path, int fileFormat);
    // Leaves the file; the workbook is no longer open.
    void close();
    // Saves the workbook under its name with rows of texts below the last row of a sheet
    // (0-based), each row from column 1, every cell a text in its column's format, as
    // Range.Value would write it. nextRow fills the texts (UTF-8) of the next row and answers
    // false after the last one. The rows go to the file as they come and are never held, so a table of any
    // length takes the memory of the rest of the workbook. With fitColumns the columns that hold
    // cells get the widths of their longest texts (Cells.EntireColumn.AutoFit). Written, the
    // workbook is closed: the file holds what the workbook in memory no longer does. A failure
    // (an Error; an exception of nextRow comes as one) leaves the file as it was and the workbook
    // open as it was before the call.
    void saveWithRows(int sheet, const std::function<bool(std::vector<std::string>& texts)>& nextRow, bool fitColumns);

private:
    friend class Application;
    friend class Range;
    friend class Worksheet;
    struct Private;
    explicit Workbook(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

class EXCELAUTO_API Application : public std::enable_shared_from_this<Application> {
public:
    // A new hidden application; throws Error(E_NOT_INSTALLED) when it is not installed.
    static std::shared_ptr<Application> create();
    // The application of this process that has the file open, or null.
    static std::shared_ptr<Application> running(const QString& path);
    // The running application (GetActiveObject): the newest one of this process still alive, or
    // null when there is none.
    static std::shared_ptr<Application> active();
    ~Application();

    std::shared_ptr<Workbook> open(const QString& path);
    std::shared_ptr<Workbook> add();
    std::shared_ptr<Workbook> activeWorkbook() const;
    void setVisible(bool visible);
    bool visible() const { return m_visible; }
    void setWindowState(int state);
    // ActiveWindow.FreezePanes: true freezes the active workbook's selected sheet above and left
    // of its selection's first cell; false unfreezes.
    void setFreezePanes(bool freeze);

private:
    Application() = default;
    friend class Workbook;
    std::weak_ptr<Workbook> m_active;
    std::vector<std::shared_ptr<Workbook>> m_books;
    bool m_visible = false;
};

} // namespace excelauto
