#pragma once
// XlsxEngine.so: the suite's own reader and writer of Office Open XML workbooks (".xlsx"), with
// the sheet names and values of older ".xls" workbooks read through libfreexl.
//
// A Document is one package in memory. Opening reads the whole file, checks it (see Limits) and
// closes it; nothing touches the disk again until save(), which writes a temporary file beside
// the target and renames it over the target, so the old file stays whole when saving fails.
//
// What the engine keeps:
// - every part it does not understand, copied byte for byte (compressed data included);
// - in the parts it does understand, every element and attribute it does not model, in the order
//   the schema gives (spreadsheet programs refuse other orders);
// - formulas as text with their cached value, never evaluated; after an edit the calculation
//   chain goes and the workbook asks to be recalculated when opened;
// - rich text of strings that were not changed.
//
// Texts cross this interface as UTF-8. Rows and columns count from 1; sheets count from 0.
//
// Errors: every failure is an xlsx::Error naming the part (and the cell, where there is one).
// No call leaves a half-changed workbook behind when it throws, except where a comment says so.
//
// Threads: a Document and its Sheets are used by one thread at a time; different Documents may
// be used on different threads at once. There is no global state.
//
// Lifetime: a Sheet refers to its Document weakly. Using a Sheet after the last Document object
// of its workbook is gone throws Error, never touches freed memory.
//
//   xlsx::Document book = xlsx::Document::create();
//   xlsx::Sheet sheet = book.addSheet("Data");
//   sheet.setText(1, 1, "№");
//   sheet.setNumber(2, 1, 2.5);
//   book.save("/tmp/out.xlsx");
#include "platform/xlsx/xlsx_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// Longest text a cell may be given (the spreadsheet programs' own bound).
constexpr int kMaxCellText = 32767;

// The one exception of the engine. Its type information is exported so that `catch
// (const xlsx::Error&)` works in every library of the process.
class XLSXENGINE_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string part = {}, std::string cell = {});
    ~Error() override;
    // The part of the package ("xl/worksheets/sheet1.xml"), or empty.
    const std::string& part() const noexcept { return m_part; }
    // The cell ("B7"), or empty.
    const std::string& cell() const noexcept { return m_cell; }

private:
    std::string m_part;
    std::string m_cell;
};

// Bounds that an opened file must respect; a file beyond any of them is refused with an Error.
// They keep a hostile file from taking unbounded memory or time.
struct Limits {
    std::uint64_t maxFileBytes = 1ull << 30;      // the package file itself
    std::uint64_t maxTotalInflated = 2ull << 30;  // all parts together, inflated
    std::uint64_t maxPartInflated = 1ull << 30;   // one part, inflated
    std::uint32_t maxRatio = 250;                 // inflated : compressed, for a part ...
    std::uint64_t ratioFrom = 8ull << 20;         // ... once it has inflated to this size
    std::uint32_t maxEntries = 10000;             // entries of the zip directory
    std::uint32_t maxXmlDepth = 64;               // nesting of elements in a part
    std::uint64_t maxCells = 20'000'000;          // cells of all sheets together
    std::uint32_t maxTextLength = 1u << 20;       // characters of one string read from a file
    // Memory an opened workbook may hold, as the engine counts it (file bytes, inflated parts
    // while they are read, cells, rows, strings, kept markup; later edits count too, .xls sheets
    // as well). A workbook made by Document::create() has no such bound.
    // The count is an estimate on the high side; raise it for workbooks beyond a few million cells.
    std::uint64_t maxMemory = 1ull << 30;
};

// A cell or a rectangle of cells; rows and columns from 1, both corners included.
struct Rect {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    bool operator==(const Rect& o) const
    {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
    bool contains(int row, int col) const
    {
        return row >= top && row <= bottom && col >= left && col <= right;
    }
    bool wholeRows() const { return left == 1 && right == kMaxColumns; }
    bool wholeColumns() const { return top == 1 && bottom == kMaxRows; }
};

// Addresses. Letters of a column: 1 is "A", 27 is "AA", 16384 is "XFD".
XLSXENGINE_API std::string columnName(int col);
// The column of letters ("AB" is 28, lower case accepted); 0 when they name none.
XLSXENGINE_API int columnNumber(std::string_view letters);
// "B3"
XLSXENGINE_API std::string cellName(int row, int col);
// "A1", "B2:D10" (either corner first), "B:B", "B:D", "5:5", "5:7", each part may carry "$".
// False for anything else, or outside the sheet's limits.
XLSXENGINE_API bool parseRange(std::string_view address, Rect& out);
// The address of a rectangle: "B3" for one cell, "A:C" and "5:7" for whole columns and rows,
// "A1:XFD1048576" for the whole sheet, otherwise "B2:D10".
XLSXENGINE_API std::string rangeName(const Rect& r);

// Dates: serial numbers of the 1900 system (with its 29 February 1900, serial 60) or of the
// 1904 system, and civil date-time in "yyyy-MM-ddThh:mm:ss[.zzz]" (ISO 8601, no zone).
XLSXENGINE_API std::optional<double> serialFromIso(std::string_view iso, bool date1904);
XLSXENGINE_API std::string isoFromSerial(double serial, bool date1904);

enum class CellType : std::uint8_t {
    Empty,   // no value (a formula without a cached value is Empty with a formula)
    Number,
    Text,
    Bool,
    Error,   // "#N/A", "#REF!" ...
    Date,    // an ISO 8601 text stored as a date (t="d")
};

struct CellValue {
    CellType type = CellType::Empty;
    double number = 0;     // Number; Bool as 0 or 1
    std::string text;      // Text, Error, Date
    std::string formula;   // the formula text without "=", or empty
    bool isFormula = false;
    bool isDateFormat = false; // a Number whose number format shows a date or time
};

enum class Pattern : std::uint8_t {
    None, Solid, DarkGray, MediumGray, LightGray, Gray125, Gray0625, DarkVertical,
    DarkHorizontal, DarkDown, DarkUp, DarkGrid, DarkTrellis, LightVertical, LightHorizontal,
    LightDown, LightUp, LightGrid, LightTrellis
};
enum class HAlign : std::uint8_t { General, Left, Center, CenterContinuous, Right, Fill, Distributed, Justify };
enum class VAlign : std::uint8_t { Top, Center, Bottom, Distributed, Justify };
enum class Line : std::uint8_t {
    None, Hair, Dotted, DashDot, Thin, MediumDashDot, MediumDashDotDot, MediumDashed, DashDotDot,
    Dashed, Thick, Medium, Double
};
enum Edge : int { EdgeTop = 1, EdgeBottom = 2, EdgeLeft = 4, EdgeRight = 8 };

// A colour as stored: an ARGB value, a palette index, or a theme colour with a tint.
struct Color {
    enum Kind : std::uint8_t { None, Rgb, Indexed, Theme, Auto } kind = None;
    std::uint32_t argb = 0;  // Rgb
    int index = 0;           // Indexed (0-63, 64 system foreground, 65 system background), Theme
    double tint = 0;
    static Color rgb(int r, int g, int b) { return {Rgb, 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b), 0, 0}; }
    static Color indexed(int i) { return {Indexed, 0, i, 0}; }
    bool operator==(const Color& o) const { return kind == o.kind && argb == o.argb && index == o.index && tint == o.tint; }
};
// The ARGB value of a palette index of the default palette (or the workbook's own, see
// Document::indexedColor); 0 for indexes outside it.
XLSXENGINE_API std::uint32_t defaultIndexedColor(int index);

// The formatting of a cell, as read.
struct Style {
    std::string numberFormat = "General";
    int numberFormatId = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double fontSize = 11;
    std::string fontName;
    Color fontColor;
    Pattern pattern = Pattern::None;
    Color fillColor;        // the pattern's foreground (what a solid fill shows)
    Color patternColor;     // the pattern's background
    Line top = Line::None, bottom = Line::None, left = Line::None, right = Line::None;
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    bool wrap = false;
};

// A change of formatting: only the fields that are set change.
struct StyleChange {
    std::optional<std::string> numberFormat;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<Color> fontColor;
    std::optional<Pattern> pattern;
    std::optional<Color> fillColor;    // also turns a missing pattern into Solid
    std::optional<HAlign> hAlign;
    std::optional<VAlign> vAlign;
    std::optional<bool> wrap;
    int borderEdges = 0;               // union of Edge
    Line borderLine = Line::None;
    bool clearAll = false;             // back to the workbook's default formatting first
};

struct Comment {
    std::string text;
    std::string author;
};

class Book;
class Document;

// One worksheet. A handle: copies refer to the same sheet; the sheet stays the same through
// renames and moves of other sheets.
class XLSXENGINE_API Sheet {
public:
    Sheet();
    ~Sheet();
    Sheet(const Sheet&);
    Sheet& operator=(const Sheet&);

    std::string name() const;
    int index() const;
    bool isWorksheet() const;   // false for a chart sheet (no cells)

    // Values.
    CellValue value(int row, int col) const;
    void setNumber(int row, int col, double v);
    // Stored as text, also when it starts with "=". At most kMaxCellText characters.
    void setText(int row, int col, std::string_view utf8);
    void setBool(int row, int col, bool v);
    void setError(int row, int col, std::string_view code);       // "#N/A"
    void setDate(int row, int col, double serial, std::string_view format = "yyyy-mm-dd h:mm:ss");
    // A formula (without "=") with an optional cached value of type Number, Text, Bool or Error.
    void setFormula(int row, int col, std::string_view formula, const CellValue& cached = {});
    // Removes values (and with `formatting` also the formatting) of every cell in the rectangle;
    // whole rows and columns also lose their row and column formatting.
    void clear(const Rect& r, bool formatting = true);
    // Whether a cell is present (a value or formatting of its own).
    bool hasCell(int row, int col) const;
    // The box of the cells present, or nothing for a sheet without cells.
    std::optional<Rect> usedRange() const;
    std::size_t cellCount() const;
    // Visits every present cell of the rectangle in row order.
    void forEach(const Rect& r, const std::function<void(int row, int col, const CellValue&)>& f) const;

    // Formatting. Whole rows and columns change their row and column records and the cells
    // present; no cell is made for them.
    void changeStyle(const Rect& r, const StyleChange& change);
    Style style(int row, int col) const;

    // Rows and columns. Everything below or to the right moves: cells, row and column records,
    // merges, comments, the filter, hyperlinks, validations, conditional formats and the
    // references of formulas (of every sheet and of defined names); references to deleted cells
    // become #REF!. Content pushed past the sheet's last row or column throws, changing nothing.
    void insertRows(int at, int count);
    void deleteRows(int at, int count);
    void insertColumns(int at, int count);
    void deleteColumns(int at, int count);
    void setRowsHidden(int from, int to, bool hidden);
    void setColumnsHidden(int from, int to, bool hidden);
    bool rowHidden(int row) const;
    bool columnHidden(int col) const;
    void setRowHeight(int row, double points);          // <= 0: back to the default height
    std::optional<double> rowHeight(int row) const;
    void setColumnWidth(int from, int to, double width); // in characters; <= 0: default
    std::optional<double> columnWidth(int col) const;
    // Fits the widths of the columns of r that hold cells to the longest text shown in them.
    void autoFitColumns(const Rect& r);

    // Merges (overlapping ones refused).
    void merge(const Rect& r);
    void unmerge(const Rect& r);
    std::vector<Rect> merges() const;

    // Frozen panes: the first `rows` rows and `cols` columns stay; 0, 0 unfreezes.
    void freeze(int rows, int cols);
    std::pair<int, int> frozen() const;

    std::optional<Rect> autoFilter() const;
    void setAutoFilter(const std::optional<Rect>& r);

    std::optional<Comment> comment(int row, int col) const;
    // Adds or replaces the comment of a cell; its box sizes itself to the text.
    void setComment(int row, int col, std::string_view text, std::string_view author);
    void removeComment(int row, int col);
    // Removes the comments of every cell of the rectangle.
    void removeComments(const Rect& r);
    std::size_t commentCount() const;

    // Makes this the active sheet and the only selected tab.
    void activate();
    bool isActive() const;

private:
    friend class Document;
    friend class Workbook;
    friend class Book;
    Sheet(std::weak_ptr<Book> book, std::uint32_t id);
    std::weak_ptr<Book> m_book;
    std::uint32_t m_id = 0;
};

// A weak handle to the workbook of a Document, for holders that must not keep it alive: every
// call throws Error once the last Document object of the workbook is gone.
class XLSXENGINE_API Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&);
    Workbook& operator=(const Workbook&);
    int sheetCount() const;
    Sheet sheet(int index) const;
    std::optional<Sheet> findSheet(std::string_view name) const;
    Sheet addSheet(std::string_view name);
    bool date1904() const;

private:
    friend class Document;
    explicit Workbook(std::weak_ptr<Book> book);
    std::weak_ptr<Book> m_book;
};

struct OpenOptions {
    Limits limits;
};

class XLSXENGINE_API Document {
public:
    // A new workbook without sheets (add one before saving).
    static Document create();
    // Reads a workbook: ".xlsx" packages, and older ".xls" workbooks (sheet names and values;
    // such a document can only be saved as ".xlsx"). Throws Error for a missing, empty, damaged
    // or hostile file, a folder or anything else that is not a regular file.
    static Document open(const std::string& path, const OpenOptions& options = {});
    // The same for bytes in memory; `name` is used in messages and decides ".xls" detection only
    // by the bytes.
    static Document openBytes(std::string_view bytes, const OpenOptions& options = {});

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // Writes the package to a temporary file beside `path` and renames it over `path`, keeping
    // the mode of a file it replaces. A failure leaves the old file as it was.
    void save(const std::string& path);
    // The package as bytes.
    std::string saveBytes();

    int sheetCount() const;
    Sheet sheet(int index) const;                        // throws when out of range
    std::optional<Sheet> findSheet(std::string_view name) const;  // case ignored
    Sheet addSheet(std::string_view name);
    // The sheet names a workbook accepts: 1 to 31 characters, none of []:*?/\, not starting or
    // ending with an apostrophe, unique without regard to case.
    static bool validSheetName(std::string_view name);

    bool date1904() const;
    // True when the document was read from an ".xls" workbook.
    bool fromXls() const;
    // The ARGB of a palette index in this workbook (its own palette when it has one).
    std::uint32_t indexedColor(int index) const;
    // A weak handle to this workbook.
    Workbook workbook() const;

private:
    friend class RowStream;
    Document();
    std::shared_ptr<Book> m_book;
};

// Writes a workbook to a file with the rows of one sheet going to the file as they come, for
// tables too large to hold: memory stays the same whatever the number of rows. The document gives
// everything else (its sheets, styles, column records and the sheet's cells above the rows); the
// rows follow the sheet's last row, each from column 1, every cell a text that takes its
// column's style, as a new cell of the document would. The rows are compressed into an unnamed
// temporary file beside the target while they come; finish() writes the package to a temporary
// file beside `path` and renames it over `path`, as Document::save does.
//
// Read back, the workbook holds what the document would hold after the same setText calls,
// autoFitColumns and save; only the strings of the rows are stored in their cells (inline)
// rather than in the shared table, which spreadsheet programs read alike.
//
// Errors: Error from the constructor (no file beside the target), append() (a text longer than
// kMaxCellText, past the last row or column) and finish() (the package cannot be written; the old
// file stays). After an Error the stream writes nothing more. Destroyed without finish(), it
// leaves the target untouched and nothing behind. The document must not change while the
// stream is open (finish() refuses a sheet that grew cells below the stream's first row).
//
//   xlsx::RowStream rows(book, 0, "/tmp/out.xlsx");
//   rows.append({"1", "Насос"});
//   rows.fitColumns();
//   rows.finish();
class XLSXENGINE_API RowStream {
public:
    RowStream(Document& document, int sheetIndex, const std::string& path);
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // The next row's texts (UTF-8) from column 1; an empty text leaves its cell without a value
    // (it keeps its column's style).
    void append(const std::vector<std::string>& texts);
    // append() of every row nextRow gives: it fills the row's texts (given empty) and answers
    // false after the last row.
    void appendAll(const std::function<bool(std::vector<std::string>& texts)>& nextRow);
    // The row the next append() writes.
    int nextRow() const;
    // At finish(), the columns that hold cells (the document's and the rows') get the width of
    // their longest text, as Sheet::autoFitColumns over the whole sheet gives them; the document
    // keeps those widths.
    void fitColumns();
    void finish();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace xlsx
