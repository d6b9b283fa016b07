#pragma once
// The workbook in memory. Not part of the interface.
//
// Parts: every zip entry is kept as stored; the parts the engine models are parsed into the
// structures below and written anew only when they changed ("dirty"); all others are copied.
//
// Cells: rows sorted by number, each with its cells sorted by column, 24 bytes a cell. Texts of
// shared-string cells index `sst`, whose first `sstOriginal` entries keep the file's order so
// that untouched sheets stay valid; formula-string, error and date texts index `texts`. What a
// cell carries beyond a value and a style (a formula, attributes or children the engine does
// not model) sits in its sheet's `extras`.
#include "platform/xlsx/package_p.h"
#include "platform/xlsx/xml_p.h"

#include <QHash>

#include <map>
#include <memory>
#include <optional>

namespace xlsx {

enum CellKind : std::uint8_t { KEmpty, KNumber, KShared, KBool, KError, KStr, KDate };

struct Cell {
    std::uint16_t col = 0;
    std::uint8_t kind = KEmpty;
    std::uint8_t pad = 0;
    std::uint32_t style = 0;
    std::uint32_t extra = 0;  // index + 1 into SheetData::extras, or 0
    std::uint32_t pad2 = 0;
    union {
        double num;
        std::uint32_t str;
    };
    Cell() : num(0) {}
};
static_assert(sizeof(Cell) == 24, "a cell is 24 bytes");

struct CellExtra {
    bool hasFormula = false;
    QString formula;
    std::vector<XAttr> formulaAttrs;
    std::vector<XAttr> attrs;     // attributes of <c> not modelled
    std::vector<XNode> children;  // children of <c> not modelled
};

enum RowFlag : std::uint8_t { RowHidden = 1, RowCustomHeight = 2, RowCustomFormat = 4, RowCollapsed = 8,
                              RowThickTop = 16, RowThickBot = 32 };

struct Row {
    int r = 0;
    std::uint32_t style = 0;
    double ht = -1;
    std::uint8_t flags = 0;
    std::uint8_t outline = 0;
    std::unique_ptr<std::vector<XAttr>> attrs;
    std::vector<Cell> cells;
    bool hasRecord() const { return flags || outline || ht >= 0 || attrs; }
};

struct ColRange {
    int min = 0, max = 0;
    double width = -1;
    std::uint32_t style = 0;
    bool hidden = false, customWidth = false, bestFit = false, collapsed = false;
    std::uint8_t outline = 0;
    std::vector<XAttr> attrs;
    bool sameAs(const ColRange& o) const
    {
        return width == o.width && style == o.style && hidden == o.hidden && customWidth == o.customWidth
               && bestFit == o.bestFit && collapsed == o.collapsed && outline == o.outline
               && attrs.size() == 0 && o.attrs.size() == 0;
    }
};

struct CommentData {
    QString author;
    XNode text;      // <text> with its runs
    XNode shape;     // the note's VML shape (Element) or empty name when none yet
};

struct SstEntry {
    QString text;          // plain text (runs joined)
    int rich = -1;         // index into Book::rich when the entry has runs or phonetics
};

struct SheetData {
    std::uint32_t id = 0;
    QString name;
    XNode entry;           // <sheet> of workbook.xml
    QString part;          // "xl/worksheets/sheet1.xml"
    bool worksheet = true;
    bool dirty = false;

    XNode root;            // <worksheet> with its top-level children; modelled ones are placeholders
    std::vector<Row> rows;
    std::vector<CellExtra> extras;
    std::vector<ColRange> cols;
    std::vector<Rect> merges;
    std::size_t cellCount = 0;
    Meter* meter = nullptr;  // the workbook's; rows, cells and extras are charged to it

    QString relsPart;
    XNode rels;            // <Relationships>, empty name when the sheet has none
    bool relsDirty = false;

    QString commentsPart;
    QString vmlPart;
    XNode vml;             // parsed VML drawing (other shapes kept)
    std::map<std::pair<int, int>, CommentData> comments;
    bool commentsDirty = false;

    // Row lookup.
    Row* findRow(int r);
    const Row* findRow(int r) const;
    Row& row(int r);
    Cell* findCell(int r, int c);
    const Cell* findCell(int r, int c) const;
    Cell& cell(Row& row, int c, bool* created = nullptr);
    CellExtra& extra(Cell& c);

    // Reading: rows and cells are appended in the order the file gives them, which need not be
    // sorted, and ordered once when the part is read (a sort, never an insertion per row).
    // sortLoaded() throws Error naming the part and cell when a row or a cell is given twice.
    Row& appendRow(int r);
    Cell& appendCell(Row& row, int c);
    void sortLoaded();
};

class Styles {
public:
    XNode root;
    bool dirty = false;
    std::vector<XNode> fonts, fills, borders, xfs;
    QHash<QByteArray, int> fontIdx, fillIdx, borderIdx, xfIdx;
    std::map<int, QString> fmts;        // custom number formats
    QHash<QString, int> fmtIdx;
    int nextFmt = 164;
    std::vector<std::int8_t> dateCache; // per xf: -1 unknown, 0, 1
    std::vector<std::uint32_t> palette; // indexed colours of the workbook, or empty

    void load(const XNode& root, const QString& part);
    void makeDefault();
    XNode write() const;
    int derive(int xf, const StyleChange& change);
    Style describe(int xf) const;
    bool isDate(std::uint32_t xf);
    QString formatCode(int id) const;
    int formatId(const QString& code);
    std::uint32_t indexed(int i) const;
    bool validXf(std::uint32_t xf) const { return xf < xfs.size(); }

private:
    static int intern(std::vector<XNode>& list, QHash<QByteArray, int>& idx, XNode node);
};

// Rows that a RowStream writes past a sheet's cells: the box they cover, and where the sheet's
// written part takes them (the offset just before its "</sheetData>", set by writeSheet).
struct Splice {
    std::uint32_t sheet = 0;
    std::optional<Rect> used;
    int at = -1;
};

class Book : public std::enable_shared_from_this<Book> {
public:
    Limits limits;
    std::vector<ZipEntry> entries;
    QHash<QString, int> entryIndex;    // lower-case name
    XNode contentTypes;
    bool ctDirty = false;
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    XNode workbook;
    QString workbookRelsPart;
    XNode workbookRels;
    bool wbRelsDirty = false;
    std::vector<std::unique_ptr<SheetData>> sheets;
    std::uint32_t nextId = 1;
    std::vector<SstEntry> sst;
    std::vector<XNode> rich;
    std::size_t sstOriginal = 0;
    QHash<QString, std::uint32_t> sstIdx;
    std::vector<QString> texts;
    QString sstPart;
    Styles styles;
    QString stylesPart;
    bool date1904 = false;
    bool edited = false;
    bool isNew = false;
    bool fromXls = false;
    std::size_t cellTotal = 0;
    Meter meter;                       // what the workbook holds, against limits.maxMemory

    // Loading and saving (book.cpp).
    void loadPackage(const QByteArray& bytes);
    void loadXls(const QString& path);
    void createEmpty();
    QByteArray savePackage();
    // The parts of the package as savePackage writes them, in its order; with a splice, the
    // sheet it names is written to take the streamed rows.
    std::vector<const ZipEntry*> preparePackage(Splice* splice = nullptr);

    // Parts.
    ZipEntry* entry(const QString& name);
    QByteArray partData(const QString& name);
    void setPart(const QString& name, QByteArray data);
    void removePart(const QString& name);
    QString uniquePartName(const QString& pattern) const; // pattern with "%1"
    void setOverride(const QString& part, const QString& type);
    void removeOverride(const QString& part);
    void ensureDefault(const QString& ext, const QString& type);
    static QString relsOf(const QString& part);
    static QString resolveTarget(const QString& sourcePart, const QString& target);
    static QString relTarget(const QString& sourcePart, const QString& part);
    static QString addRel(XNode& rels, const QString& type, const QString& target);

    // Sheets.
    SheetData* sheetById(std::uint32_t id);
    SheetData& sheetOrThrow(std::uint32_t id);
    int sheetIndex(std::uint32_t id) const;
    SheetData& addSheet(const QString& name);
    void loadSheet(SheetData& s, const QByteArray& data);
    // The cell data of a sheet, read straight from the part's bytes (sheetscan.cpp).
    void scanSheetData(SheetData& s, const char* begin, const char* end);
    void setLoaded(Cell& c, const QString& type, bool hasV, const QString& v, XNode* inlineTree,
                   const QString* inlinePlain, const QString& part, int row, int col);
    // The sheet's part; `remap` gives the written index of each shared string.
    QByteArray writeSheet(SheetData& s, const std::vector<std::uint32_t>& remap, Splice* splice = nullptr);
    void loadComments(SheetData& s);
    void checkName(const QString& name, const SheetData* self) const;

    // Strings.
    std::uint32_t intern(const QString& text);
    QString cellText(const Cell& c) const;
    CellValue value(const SheetData& s, const Cell& c);
    void touch(SheetData& s) { s.dirty = true; edited = true; }

    // Edits of rows and columns (shift.cpp).
    void shift(SheetData& s, bool rows, int at, int count, bool insert);
};

// Finds every cell-data element of a worksheet part's UTF-8 bytes (children of the root named
// "sheetData"): each element (from its "<" to after its end) and its content. False when the
// markup cannot be followed simply; the XML reader then refuses the part.
struct DataSpan {
    int elemBegin = 0, elemEnd = 0, contentBegin = 0, contentEnd = 0;
};
bool findSheetData(const QByteArray& data, std::vector<DataSpan>& spans);

// Column widths (api.cpp): the widest text of the cells of `r` per column, as autoFitColumns
// measures them; widths given to columns as autoFitColumns gives them; one text's width; the
// style a new cell of a column takes in a row without formatting of its own.
void collectWidths(Book& b, const SheetData& s, const Rect& r, std::map<int, double>& widths);
void applyWidths(Book& b, SheetData& s, const std::map<int, double>& widths);
double cellTextWidth(const QString& text, bool bold);
std::uint32_t columnStyle(const SheetData& s, int col);

// Helpers shared by the sources.
QString sheetRef(int row, int col);
bool parseCellRef(QStringRef s, int& row, int& col);
bool parseSqref(const QString& s, std::vector<Rect>& out);
QString sqrefText(const std::vector<Rect>& rects);
// Moves the references of a formula that point at `sheet` (unqualified ones when `own`).
QString shiftFormula(const QString& f, const QString& sheet, bool own, bool rows, int at, int count, bool insert);

namespace ns {
inline const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
inline const QString rel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
inline const QString pkgRel = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
inline const QString ct = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
} // namespace ns

namespace reltype {
inline const QString officeDocument = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
inline const QString worksheet = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
inline const QString sharedStrings = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings");
inline const QString styles = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
inline const QString comments = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments");
inline const QString vml = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing");
inline const QString calcChain = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain");
} // namespace reltype

} // namespace xlsx
