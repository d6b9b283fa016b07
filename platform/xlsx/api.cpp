// Document and Sheet: the interface over the book.
#include "platform/xlsx/book_p.h"
#include "platform/xlsx/order_p.h"
#include "platform/win/replacefile.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace xlsx {

namespace {

// The part stays empty and the cell, when given, ends up in brackets after the message.
// Document::open adds the path later to errors that name no part.
[[noreturn]] void fail(const std::string& what, const std::string& cell = {})
{
    throw Error(what, std::string(), cell);
}

// The shared pointer returned keeps the book alive while the caller works on it, even if the
// Document goes away meanwhile. A handle that outlives its Document gets an error here instead of
// a dangling pointer.
std::shared_ptr<Book> lock(const std::weak_ptr<Book>& w)
{
    std::shared_ptr<Book> b = w.lock();
    if (!b)
        fail("the workbook of this sheet is closed");
    return b;
}

// Rows and columns count from 1 throughout.
void checkCell(int row, int col)
{
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
        fail("a cell outside the sheet: row " + std::to_string(row) + ", column " + std::to_string(col));
}

// Both corners are checked before their order, so a range that passes is inside the sheet and
// holds at least one cell.
void checkRect(const Rect& r)
{
    checkCell(r.top, r.left);
    checkCell(r.bottom, r.right);
    if (r.top > r.bottom || r.left > r.right)
        fail("an empty range");
}

// `s` is a plain pointer into the book, so it may be used only while `book` is held beside it.
// Keep the whole Ctx in a local variable when the sheet is needed for more than one expression.
struct Ctx {
    std::shared_ptr<Book> book;
    SheetData* s;
};

// Nearly all methods of Sheet start here: the handle's weak pointer and id become a live book and
// sheet. Pass `cells` as false only where a sheet without cells is acceptable, as for its name,
// position or activation.
Ctx ctx(const std::weak_ptr<Book>& w, std::uint32_t id, bool cells = true)
{
    Ctx c{lock(w), nullptr};
    c.s = &c.book->sheetOrThrow(id);
    if (cells && !c.s->worksheet)
        fail("the sheet \"" + toStd(c.s->name) + "\" has no cells");
    return c;
}

// The style a new cell takes: its row's when the row is formatted, else its column's.
std::uint32_t defaultStyle(const SheetData& s, const Row& row, int col)
{
    if (row.flags & RowCustomFormat)
        return row.style;
    // The first record that covers the column decides; with none, the style is 0.
    for (const ColRange& c : s.cols)
        if (col >= c.min && col <= c.max)
            return c.style;
    return 0;
}

// The way in for the setters: finds the cell or creates it with its row. A new cell counts towards
// the workbook's limit and takes the style of its row or column, so that a value written into a
// formatted column looks like its neighbours. The sheet is marked as touched here, so the setters
// need not do it.
Cell& cellAt(Book& b, SheetData& s, int row, int col)
{
    checkCell(row, col);
    Row& r = s.row(row);
    bool created = false;
    Cell& c = s.cell(r, col, &created);
    if (created) {
        if (++b.cellTotal > b.limits.maxCells) {
            --b.cellTotal;
            fail("more than " + std::to_string(b.limits.maxCells) + " cells", cellName(row, col));
        }
        c.style = defaultStyle(s, r, col);
    }
    b.touch(s);
    return c;
}

void dropFormula(SheetData& s, Cell& c)
{
    // `extra` is an index counted from 1, and 0 means that the cell has no such record. Only the
    // formula fields are reset, as the record itself stays linked to the cell.
    if (c.extra) {
        CellExtra& e = s.extras[c.extra - 1];
        e.hasFormula = false;
        e.formula.clear();
        e.formulaAttrs.clear();
    }
}

// Splits the column records at `from` and `to + 1`; with `create`, the gaps between from and to
// get records too. Calls f on every record inside, then joins equal neighbours.
void forColumns(SheetData& s, int from, int to, bool create, const std::function<void(ColRange&)>& f)
{
    // The new list is built aside and s.cols is refilled from it at the end. With a record 1 to 10
    // and the range 3 to 5, split yields 1 to 2, 3 to 5 and 6 to 10, each with the old settings,
    // so f can change the middle one alone.
    std::vector<ColRange> out;
    out.reserve(s.cols.size() + 4);
    auto split = [&](ColRange c) {
        if (c.max < from || c.min > to) {
            out.push_back(std::move(c));
            return;
        }
        if (c.min < from) {
            ColRange left = c;
            left.max = from - 1;
            out.push_back(left);
            c.min = from;
        }
        // The right part is copied before `c` is cut and moved away, and is added after it to keep
        // the order by column.
        ColRange right;
        bool hasRight = false;
        if (c.max > to) {
            right = c;
            right.min = to + 1;
            c.max = to;
            hasRight = true;
        }
        out.push_back(std::move(c));
        if (hasRight)
            out.push_back(std::move(right));
    };
    for (ColRange& c : s.cols)
        split(std::move(c));
    if (create) {
        std::vector<ColRange> filled;
        // `next` is the first column of the range not yet covered. For the range 3 to 6 with a
        // record on 4 only, this adds 3 to 3 before it and, after the loop, 5 to 6. It relies on
        // the records being in column order.
        int next = from;
        for (ColRange& c : out) {
            if (c.min >= from && c.max <= to && c.min > next) {
                ColRange gap;
                gap.min = next;
                gap.max = c.min - 1;
                filled.push_back(gap);
            }
            if (c.min >= from && c.max <= to)
                next = c.max + 1;
            filled.push_back(std::move(c));
        }
        if (next <= to) {
            ColRange gap;
            gap.min = next;
            gap.max = to;
            filled.push_back(gap);
        }
        out = std::move(filled);
        // The last gap was appended behind records that may lie to the right of the range, so the
        // order has to be restored before neighbours are joined.
        std::sort(out.begin(), out.end(), [](const ColRange& a, const ColRange& b) { return a.min < b.min; });
    }
    for (ColRange& c : out)
        if (c.min >= from && c.max <= to)
            f(c);
    // Join neighbours that say the same; drop records that say nothing.
    s.cols.clear();
    for (ColRange& c : out) {
        // A negative width means that none is set. Thus a column reset to its defaults loses its
        // record instead of leaving an empty one behind.
        if (c.width < 0 && !c.style && !c.hidden && !c.customWidth && !c.bestFit && !c.collapsed && !c.outline && c.attrs.empty())
            continue;
        // Joining needs both adjacent columns and equal settings. Without it, repeated changes to
        // single columns would leave the list ever more split.
        if (!s.cols.empty() && s.cols.back().max + 1 == c.min && s.cols.back().sameAs(c))
            s.cols.back().max = c.max;
        else
            s.cols.push_back(std::move(c));
    }
}

// Returns the first view of the sheet and creates it, with its parent, when there is none. The
// reference points into the XML tree, so use it before anything else is added to the same parent.
XNode& sheetView(SheetData& s)
{
    XNode& views = ensureChild(s.root, "sheetViews", kWorksheetOrder);
    if (XNode* v = views.child(QLatin1String("sheetView")))
        return *v;
    XNode v = XNode::element(prefixOf(s.root.name) + QStringLiteral("sheetView"));
    v.attrs = {{QStringLiteral("workbookViewId"), QStringLiteral("0")}};
    views.children.push_back(std::move(v));
    return views.children.back();
}

// Reads the direct "t" elements and the "t" of each "r" run, in document order. Other children,
// such as phonetic runs, do not add to the text.
QString plainOf(const XNode& text)
{
    QString out;
    for (const XNode& c : text.children) {
        if (c.kind != XNode::Element)
            continue;
        if (c.localName() == QLatin1String("t"))
            out += c.innerText();
        else if (c.localName() == QLatin1String("r"))
            if (const XNode* t = c.child(QLatin1String("t")))
                out += t->innerText();
    }
    return decodeEscapes(out);
}

// The width a text takes in a column, in characters of the default font.
double textWidth(const QString& text, bool bold)
{
    int longest = 0;
    for (const QStringRef& line : text.splitRef(QLatin1Char('\n')))
        longest = std::max(longest, line.size());
    // An estimate from the number of characters, not from font metrics: the longest line, a tenth
    // more for bold, and a margin of 1.7. A bold text with lines of 5 and 3 characters gives 5 *
    // 1.1 + 1.7 = 7.2. The cap is the largest width setColumnWidth accepts.
    double w = longest * (bold ? 1.1 : 1.0) + 1.7;
    return std::min(255.0, w);
}

} // namespace

// ---- Sheet

Sheet::Sheet() = default;
Sheet::~Sheet() = default;
Sheet::Sheet(const Sheet&) = default;
Sheet& Sheet::operator=(const Sheet&) = default;
// A Sheet is only a handle: copies refer to the same sheet, and none of them keeps the workbook
// open.
Sheet::Sheet(std::weak_ptr<Book> book, std::uint32_t id) : m_book(std::move(book)), m_id(id) {}

std::string Sheet::name() const
{
    return toStd(ctx(m_book, m_id, false).s->name);
}

// Looked up by id at each call, so the answer follows the sheet when its position changes.
int Sheet::index() const
{
    auto c = ctx(m_book, m_id, false);
    return c.book->sheetIndex(m_id);
}

bool Sheet::isWorksheet() const
{
    return ctx(m_book, m_id, false).s->worksheet;
}

// A cell that does not exist gives an empty value, and reading does not create it. An address
// outside the sheet is an error.
CellValue Sheet::value(int row, int col) const
{
    auto c = ctx(m_book, m_id);
    checkCell(row, col);
    const Cell* cell = c.s->findCell(row, col);
    return cell ? c.book->value(*c.s, *cell) : CellValue{};
}

void Sheet::setNumber(int row, int col, double v)
{
    // Refused before cellAt, so a bad number neither creates a cell nor removes a formula that is
    // there.
    if (!std::isfinite(v))
        fail("a number that is not finite", cellName(row, col));
    auto c = ctx(m_book, m_id);
    Cell& cell = cellAt(*c.book, *c.s, row, col);
    dropFormula(*c.s, cell);
    cell.kind = KNumber;
    cell.num = v;
}

void Sheet::setText(int row, int col, std::string_view utf8)
{
    auto c = ctx(m_book, m_id);
    const QString t = fromStd(utf8);
    // The length is counted in UTF-16 units, as QString counts: a character outside the basic
    // plane takes two. The check comes before the cell is touched.
    if (t.size() > kMaxCellText)
        fail("a text longer than " + std::to_string(kMaxCellText) + " characters", cellName(row, col));
    Cell& cell = cellAt(*c.book, *c.s, row, col);
    dropFormula(*c.s, cell);
    cell.kind = KShared;
    // `str` has two meanings: with KShared it is the index that intern returns, with KStr and
    // KError an index into the book's `texts`. Kind and index must therefore change together.
    cell.str = c.book->intern(t);
}

void Sheet::setBool(int row, int col, bool v)
{
    auto c = ctx(m_book, m_id);
    Cell& cell = cellAt(*c.book, *c.s, row, col);
    dropFormula(*c.s, cell);
    cell.kind = KBool;
    cell.num = v ? 1 : 0;
}

void Sheet::setError(int row, int col, std::string_view code)
{
    // The codes are compared exactly, including case, so "#n/a" is refused.
    static const char* known[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"};
    if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return code == k; }))
        fail("an unknown error value \"" + std::string(code) + "\"", cellName(row, col));
    auto c = ctx(m_book, m_id);
    Cell& cell = cellAt(*c.book, *c.s, row, col);
    dropFormula(*c.s, cell);
    cell.kind = KError;
    cell.str = std::uint32_t(c.book->texts.size());
    c.book->texts.push_back(fromStd(code));
}

// The number goes first, because it creates the cell with the style of its row or column;
// changeStyle then alters the number format on top of that style. A serial that is not finite is
// refused by setNumber before any formatting.
void Sheet::setDate(int row, int col, double serial, std::string_view format)
{
    setNumber(row, col, serial);
    StyleChange ch;
    ch.numberFormat = std::string(format);
    changeStyle(Rect{row, col, row, col}, ch);
}

void Sheet::setFormula(int row, int col, std::string_view formula, const CellValue& cached)
{
    auto c = ctx(m_book, m_id);
    QString f = fromStd(formula);
    // One leading "=" is dropped: "=A1+1" is stored as "A1+1". A lone "=" is therefore an empty
    // formula.
    if (f.startsWith(QLatin1Char('=')))
        f.remove(0, 1);
    if (f.isEmpty())
        fail("an empty formula", cellName(row, col));
    Cell& cell = cellAt(*c.book, *c.s, row, col);
    CellExtra& e = c.s->extra(cell);
    e.hasFormula = true;
    e.formula = f;
    // The attributes belonged to a formula that stood here before and do not apply to the new one.
    e.formulaAttrs.clear();
    // The cached value becomes the cell's own value, shown until something calculates the formula;
    // nothing is calculated here. A type not listed leaves the cell empty apart from its formula.
    switch (cached.type) {
    case CellType::Number:
        cell.kind = KNumber;
        cell.num = cached.number;
        break;
    case CellType::Bool:
        cell.kind = KBool;
        cell.num = cached.number ? 1 : 0;
        break;
    case CellType::Text:
    case CellType::Error:
        cell.kind = cached.type == CellType::Text ? KStr : KError;
        cell.str = std::uint32_t(c.book->texts.size());
        c.book->texts.push_back(fromStd(cached.text));
        break;
    default:
        cell.kind = KEmpty;
        break;
    }
}

// Without `formatting` the cells stay, emptied but with their styles, and hasCell still finds
// them. With it they are removed. Merged ranges and comments are not touched in either case.
void Sheet::clear(const Rect& r, bool formatting)
{
    checkRect(r);
    auto c = ctx(m_book, m_id);
    SheetData& s = *c.s;
    // Rows are kept sorted by number and the cells of a row by column. The binary searches here
    // and in the other range methods depend on it.
    auto it = std::lower_bound(s.rows.begin(), s.rows.end(), r.top, [](const Row& a, int v) { return a.r < v; });
    for (; it != s.rows.end() && it->r <= r.bottom; ++it) {
        auto& cells = it->cells;
        auto b = std::lower_bound(cells.begin(), cells.end(), r.left, [](const Cell& a, int v) { return a.col < v; });
        auto e = std::upper_bound(b, cells.end(), r.right, [](int v, const Cell& a) { return v < a.col; });
        if (formatting) {
            // Both totals must follow the removal: cellAt measures the workbook's limit against
            // cellTotal, and cellCount is what the sheet reports.
            const std::size_t n = std::size_t(e - b);
            s.cellCount -= n;
            c.book->cellTotal -= n;
            cells.erase(b, e);
        } else {
            for (auto x = b; x != e; ++x) {
                x->kind = KEmpty;
                dropFormula(s, *x);
            }
        }
        // The format of a row goes only when the range covers the full row; otherwise it still
        // applies to the cells outside the range. Column formats below follow the same rule.
        if (formatting && r.wholeRows()) {
            it->flags &= std::uint8_t(~RowCustomFormat);
            it->style = 0;
        }
    }
    // No records are created for gaps, as a column without one has no style to remove.
    if (formatting && r.wholeColumns())
        forColumns(s, r.left, r.right, false, [](ColRange& col) { col.style = 0; });
    c.book->touch(s);
}

// True also for an empty cell that exists only for its formatting.
bool Sheet::hasCell(int row, int col) const
{
    auto c = ctx(m_book, m_id);
    return c.s->findCell(row, col) != nullptr;
}

// The smallest range around the existing cells, formatted empty ones included, or nullopt when
// there are none. As rows are sorted, the first with cells gives the top and the last the bottom;
// the first and last cell of each row widen the sides.
std::optional<Rect> Sheet::usedRange() const
{
    auto c = ctx(m_book, m_id, false);
    std::optional<Rect> used;
    for (const Row& row : c.s->rows) {
        if (row.cells.empty())
            continue;
        if (!used)
            used = Rect{row.r, row.cells.front().col, row.r, row.cells.back().col};
        used->bottom = row.r;
        used->left = std::min<int>(used->left, row.cells.front().col);
        used->right = std::max<int>(used->right, row.cells.back().col);
    }
    return used;
}

std::size_t Sheet::cellCount() const
{
    return ctx(m_book, m_id, false).s->cellCount;
}

// Calls f row by row and from left to right for cells that exist, empty formatted ones included.
// Iterators into the sheet stay in use across the call, so f must not add or remove rows or cells
// of this sheet.
void Sheet::forEach(const Rect& r, const std::function<void(int, int, const CellValue&)>& f) const
{
    auto c = ctx(m_book, m_id);
    const SheetData& s = *c.s;
    auto it = std::lower_bound(s.rows.begin(), s.rows.end(), r.top, [](const Row& a, int v) { return a.r < v; });
    for (; it != s.rows.end() && it->r <= r.bottom; ++it)
        for (const Cell& cell : it->cells)
            if (cell.col >= r.left && cell.col <= r.right)
                f(it->r, cell.col, c.book->value(s, cell));
}

void Sheet::changeStyle(const Rect& r, const StyleChange& change)
{
    checkRect(r);
    auto c = ctx(m_book, m_id);
    Book& b = *c.book;
    SheetData& s = *c.s;
    // Remembers the derived style for each old one, so a large range in which the cells share one
    // style derives it once. Cells with different styles keep their differences and get only the
    // change.
    std::unordered_map<std::uint32_t, std::uint32_t> done;
    auto derive = [&](std::uint32_t xf) {
        auto it = done.find(xf);
        if (it != done.end())
            return it->second;
        const std::uint32_t out = std::uint32_t(b.styles.derive(int(xf), change));
        done.emplace(xf, out);
        return out;
    };
    // Whole columns and whole rows are formatted through their records, and only existing cells
    // are restyled one by one. Taking the last branch for them would create a cell at each address
    // of the range.
    if (r.wholeColumns()) {
        forColumns(s, r.left, r.right, true, [&](ColRange& col) { col.style = derive(col.style); });
        for (Row& row : s.rows) {
            // A row's own format is changed only when the range covers the whole sheet, since it
            // also applies to cells outside these columns.
            if (row.flags & RowCustomFormat && r.wholeRows())
                row.style = derive(row.style);
            for (Cell& cell : row.cells)
                if (cell.col >= r.left && cell.col <= r.right)
                    cell.style = derive(cell.style);
        }
    } else if (r.wholeRows()) {
        for (int n = r.top; n <= r.bottom; ++n) {
            Row& row = s.row(n);
            // A row without a format of its own starts from style 0; the flag set next is what
            // makes the row's style count.
            row.style = derive(row.flags & RowCustomFormat ? row.style : 0);
            row.flags |= RowCustomFormat;
            for (Cell& cell : row.cells)
                cell.style = derive(cell.style);
        }
    } else {
        for (int n = r.top; n <= r.bottom; ++n)
            for (int col = r.left; col <= r.right; ++col) {
                // Cells that do not exist are created, since an empty cell needs a record to carry
                // a style. Formatting 100 rows by 10 columns can thus add 1000 cells to the
                // workbook's total.
                Cell& cell = cellAt(b, s, n, col);
                cell.style = derive(cell.style);
            }
    }
    b.touch(s);
}

Style Sheet::style(int row, int col) const
{
    auto c = ctx(m_book, m_id);
    checkCell(row, col);
    if (const Cell* cell = c.s->findCell(row, col))
        return c.book->styles.describe(int(cell->style));
    const Row* r = c.s->findRow(row);
    // Stands in for a row that does not exist, so the answer is the style that a cell created here
    // would take.
    Row empty;
    return c.book->styles.describe(int(defaultStyle(*c.s, r ? *r : empty, col)));
}

void Sheet::setRowsHidden(int from, int to, bool hidden)
{
    checkRect(Rect{from, 1, to, 1});
    auto c = ctx(m_book, m_id);
    SheetData& s = *c.s;
    // Hiding needs a record for each row, so missing rows are created. Showing needs none, since a
    // row without a record is visible, and goes over the existing rows only.
    if (hidden) {
        for (int n = from; n <= to; ++n)
            s.row(n).flags |= RowHidden;
    } else {
        auto it = std::lower_bound(s.rows.begin(), s.rows.end(), from, [](const Row& a, int v) { return a.r < v; });
        for (; it != s.rows.end() && it->r <= to; ++it)
            it->flags &= std::uint8_t(~RowHidden);
    }
    c.book->touch(s);
}

void Sheet::setColumnsHidden(int from, int to, bool hidden)
{
    checkRect(Rect{1, from, 1, to});
    auto c = ctx(m_book, m_id);
    // `hidden` also serves as the create flag: only hiding needs records for columns that have
    // none. Showing may leave a record with nothing to say, which forColumns then drops.
    forColumns(*c.s, from, to, hidden, [&](ColRange& col) { col.hidden = hidden; });
    c.book->touch(*c.s);
}

bool Sheet::rowHidden(int row) const
{
    auto c = ctx(m_book, m_id);
    const Row* r = c.s->findRow(row);
    return r && (r->flags & RowHidden);
}

bool Sheet::columnHidden(int col) const
{
    auto c = ctx(m_book, m_id);
    for (const ColRange& r : c.s->cols)
        if (col >= r.min && col <= r.max)
            return r.hidden;
    return false;
}

// Zero or a negative value takes the row's own height away, stored as -1 with the custom flag
// cleared.
void Sheet::setRowHeight(int row, double points)
{
    checkCell(row, 1);
    if (!std::isfinite(points) || points > 409.5)
        fail("a row height outside 0 to 409.5 points");
    auto c = ctx(m_book, m_id);
    Row& r = c.s->row(row);
    if (points > 0) {
        r.ht = points;
        r.flags |= RowCustomHeight;
    } else {
        r.ht = -1;
        r.flags &= std::uint8_t(~RowCustomHeight);
    }
    c.book->touch(*c.s);
}

// Answers only a height that is recorded for the row; nullopt means that the default applies.
std::optional<double> Sheet::rowHeight(int row) const
{
    auto c = ctx(m_book, m_id);
    const Row* r = c.s->findRow(row);
    if (r && r->ht >= 0)
        return r->ht;
    return std::nullopt;
}

void Sheet::setColumnWidth(int from, int to, double width)
{
    checkRect(Rect{1, from, 1, to});
    if (!std::isfinite(width) || width > 255)
        fail("a column width outside 0 to 255");
    auto c = ctx(m_book, m_id);
    // As with row heights, zero or less removes the width, and then no records are created for
    // columns without one.
    forColumns(*c.s, from, to, width > 0, [&](ColRange& col) {
        col.width = width > 0 ? width : -1;
        col.customWidth = width > 0;
    });
    c.book->touch(*c.s);
}

std::optional<double> Sheet::columnWidth(int col) const
{
    auto c = ctx(m_book, m_id);
    for (const ColRange& r : c.s->cols)
        if (col >= r.min && col <= r.max && r.width >= 0)
            return r.width;
    return std::nullopt;
}

// Keeps the largest width per column and starts from what `widths` already holds, so several
// ranges can be collected into one map. Columns with no cell that counts get no entry. Nothing in
// the sheet is changed before applyWidths.
void collectWidths(Book& b, const SheetData& s, const Rect& r, std::map<int, double>& widths)
{
    auto it = std::lower_bound(s.rows.begin(), s.rows.end(), r.top, [](const Row& a, int v) { return a.r < v; });
    char num[32];
    for (; it != s.rows.end() && it->r <= r.bottom; ++it)
        for (const Cell& cell : it->cells) {
            if (cell.col < r.left || cell.col > r.right || cell.kind == KEmpty)
                continue;
            // A cell merged across columns does not widen them.
            bool merged = false;
            // Only merges over several columns matter here; a cell merged downwards in one column
            // still counts.
            for (const Rect& m : s.merges)
                if (m.left != m.right && m.contains(it->r, cell.col))
                    merged = true;
            if (merged)
                continue;
            QString text;
            if (cell.kind == KNumber) {
                // Number formats are not applied. A date is measured by a sample of 16 characters,
                // which gives 17.7 when not bold; another number by its plain digits, cut to 12 so
                // that long fractions do not make the column very wide.
                text = b.styles.isDate(cell.style) ? QStringLiteral("0000-00-00 00:00")
                                                   : QString::fromLatin1(num, formatNumber(cell.num, num)).left(12);
            } else if (cell.kind == KBool) {
                // The longer of the two words, so the width also fits TRUE.
                text = QStringLiteral("FALSE");
            } else {
                text = b.cellText(cell);
            }
            const bool bold = b.styles.describe(int(cell.style)).bold;
            double& w = widths[cell.col];
            w = std::max(w, textWidth(text, bold));
        }
}

void applyWidths(Book& b, SheetData& s, const std::map<int, double>& widths)
{
    for (const auto& entry : widths) {
        const double w = entry.second;
        // The range is a single column, so a record that spans several is split and its other
        // columns keep their width. Neighbours that end up equal are joined again.
        forColumns(s, entry.first, entry.first, true, [&](ColRange& cr) {
            cr.width = w;
            cr.customWidth = true;
            cr.bestFit = true;
        });
    }
    b.touch(s);
}

// Gives code outside the unnamed namespace the same estimate that collectWidths uses.
double cellTextWidth(const QString& text, bool bold)
{
    return textWidth(text, bold);
}

// The column's style alone; unlike defaultStyle it does not consider a format of the row.
std::uint32_t columnStyle(const SheetData& s, int col)
{
    for (const ColRange& c : s.cols)
        if (col >= c.min && col <= c.max)
            return c.style;
    return 0;
}

void Sheet::autoFitColumns(const Rect& r)
{
    checkRect(r);
    auto c = ctx(m_book, m_id);
    std::map<int, double> widths;
    collectWidths(*c.book, *c.s, r, widths);
    applyWidths(*c.book, *c.s, widths);
}

void Sheet::merge(const Rect& r)
{
    checkRect(r);
    auto c = ctx(m_book, m_id);
    // A single cell needs no merging and is accepted without a change.
    if (r.top == r.bottom && r.left == r.right)
        return;
    for (const Rect& m : c.s->merges)
        if (!(m.right < r.left || m.left > r.right || m.bottom < r.top || m.top > r.bottom))
            fail("the range overlaps the merged range " + rangeName(m));
    c.s->merges.push_back(r);
    c.book->touch(*c.s);
}

// Removes each merged range that shares at least one cell with `r`, not only an exact match:
// unmerging B2 also dissolves A1:C3.
void Sheet::unmerge(const Rect& r)
{
    auto c = ctx(m_book, m_id);
    auto& m = c.s->merges;
    m.erase(std::remove_if(m.begin(), m.end(), [&](const Rect& x) {
                return !(x.right < r.left || x.left > r.right || x.bottom < r.top || x.top > r.bottom);
            }),
            m.end());
    c.book->touch(*c.s);
}

std::vector<Rect> Sheet::merges() const
{
    return ctx(m_book, m_id).s->merges;
}

void Sheet::freeze(int rows, int cols)
{
    // `rows` and `cols` are counts from the top left. They stay below the sheet's size so that a
    // cell is left for the pane that scrolls.
    if (rows < 0 || cols < 0 || rows >= kMaxRows || cols >= kMaxColumns)
        fail("frozen panes outside the sheet");
    auto c = ctx(m_book, m_id);
    SheetData& s = *c.s;
    XNode& view = sheetView(s);
    const QString pfx = prefixOf(s.root.name);
    // The old pane and its selections go first, so the new ones start without attributes and
    // freeze(0, 0) simply unfreezes.
    view.children.erase(std::remove_if(view.children.begin(), view.children.end(),
                                       [](const XNode& n) {
                                           return n.kind == XNode::Element
                                                  && (n.localName() == QLatin1String("pane") || n.localName() == QLatin1String("selection"));
                                       }),
                        view.children.end());
    if (rows || cols) {
        // The active pane is the one that scrolls: below the frozen rows, right of the frozen
        // columns, or both. freeze(1, 2) gives xSplit 2, ySplit 1, the top left cell C2 and
        // "bottomRight".
        const QString paneName = rows && cols ? QStringLiteral("bottomRight") : rows ? QStringLiteral("bottomLeft") : QStringLiteral("topRight");
        XNode& pane = ensureChild(view, "pane", kSheetViewOrder);
        if (cols)
            pane.attrs.push_back({QStringLiteral("xSplit"), QString::number(cols)});
        if (rows)
            pane.attrs.push_back({QStringLiteral("ySplit"), QString::number(rows)});
        pane.attrs.push_back({QStringLiteral("topLeftCell"), sheetRef(rows + 1, cols + 1)});
        pane.attrs.push_back({QStringLiteral("activePane"), paneName});
        pane.attrs.push_back({QStringLiteral("state"), QStringLiteral("frozen")});
        // The pane is complete by now; adding a sibling may move it in memory, so the reference
        // `pane` is not used after this.
        XNode& sel = ensureChild(view, "selection", kSheetViewOrder);
        sel.attrs = {{QStringLiteral("pane"), paneName}};
    }
    c.book->touch(s);
}

std::pair<int, int> Sheet::frozen() const
{
    auto c = ctx(m_book, m_id);
    const XNode* views = c.s->root.child(QLatin1String("sheetViews"));
    const XNode* view = views ? views->child(QLatin1String("sheetView")) : nullptr;
    const XNode* pane = view ? view->child(QLatin1String("pane")) : nullptr;
    if (!pane)
        return {0, 0};
    const QString state = pane->attrOr(QLatin1String("state"));
    // Only in the frozen states are the splits counts of rows and columns; in a plain split they
    // are distances on the screen.
    if (state != QLatin1String("frozen") && state != QLatin1String("frozenSplit"))
        return {0, 0};
    // Rows come first, as in freeze, and ySplit holds the rows. A missing attribute reads as 0.
    return {int(pane->attrOr(QLatin1String("ySplit")).toDouble()), int(pane->attrOr(QLatin1String("xSplit")).toDouble())};
}

std::optional<Rect> Sheet::autoFilter() const
{
    auto c = ctx(m_book, m_id);
    const XNode* f = c.s->root.child(QLatin1String("autoFilter"));
    Rect r;
    // A filter whose area cannot be parsed is answered like no filter.
    if (!f || !parseRange(toStd(f->attrOr(QLatin1String("ref"))), r))
        return std::nullopt;
    return r;
}

void Sheet::setAutoFilter(const std::optional<Rect>& r)
{
    auto c = ctx(m_book, m_id);
    SheetData& s = *c.s;
    if (!r) {
        removeChild(s.root, "autoFilter");
    } else {
        checkRect(*r);
        XNode& f = ensureChild(s.root, "autoFilter", kWorksheetOrder);
        const QString ref = sheetRef(r->top, r->left) + QLatin1Char(':') + sheetRef(r->bottom, r->right);
        if (f.attrOr(QLatin1String("ref")) != ref)
            f.children.clear(); // column criteria belonged to the old area
        f.setAttr(QStringLiteral("ref"), ref);
    }
    c.book->touch(s);
}

// Returns the text without the formatting of its runs; nullopt when the cell has no comment.
std::optional<Comment> Sheet::comment(int row, int col) const
{
    auto c = ctx(m_book, m_id);
    auto it = c.s->comments.find({row, col});
    if (it == c.s->comments.end())
        return std::nullopt;
    return Comment{toStd(plainOf(it->second.text)), toStd(it->second.author)};
}

// Replaces a comment already on the cell, author and text formatting included. The cell itself
// need not exist and is not created.
void Sheet::setComment(int row, int col, std::string_view text, std::string_view author)
{
    checkCell(row, col);
    auto c = ctx(m_book, m_id);
    const QString t = fromStd(text);
    if (t.size() > kMaxCellText)
        fail("a comment longer than " + std::to_string(kMaxCellText) + " characters", cellName(row, col));
    CommentData d;
    d.author = fromStd(author);
    d.text = XNode::element(QStringLiteral("text"));
    XNode tn = XNode::element(QStringLiteral("t"));
    const QString enc = encodeEscapes(t);
    // XML readers may trim or fold white space at the ends and line breaks unless this attribute
    // asks them to keep it.
    if (!enc.isEmpty() && (enc.front().isSpace() || enc.back().isSpace() || enc.contains(QLatin1Char('\n'))))
        tn.attrs.push_back({QStringLiteral("xml:space"), QStringLiteral("preserve")});
    tn.setInnerText(enc);
    d.text.children.push_back(std::move(tn));
    c.s->comments[{row, col}] = std::move(d);
    // Comments have a change mark of their own beside the sheet's, so each change to the map must
    // set both.
    c.s->commentsDirty = true;
    c.book->touch(*c.s);
}

void Sheet::removeComment(int row, int col)
{
    auto c = ctx(m_book, m_id);
    // Removing a comment that is not there leaves the sheet unmarked.
    if (c.s->comments.erase({row, col})) {
        c.s->commentsDirty = true;
        c.book->touch(*c.s);
    }
}

void Sheet::removeComments(const Rect& r)
{
    auto c = ctx(m_book, m_id);
    bool any = false;
    for (auto it = c.s->comments.begin(); it != c.s->comments.end();) {
        if (r.contains(it->first.first, it->first.second)) {
            // erase returns the next entry, which is why the loop advances only in the other
            // branch.
            it = c.s->comments.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any) {
        c.s->commentsDirty = true;
        c.book->touch(*c.s);
    }
}

std::size_t Sheet::commentCount() const
{
    return ctx(m_book, m_id).s->comments.size();
}

void Sheet::activate()
{
    auto c = ctx(m_book, m_id, false);
    Book& b = *c.book;
    const int index = b.sheetIndex(m_id);
    XNode& views = ensureChild(b.workbook, "bookViews", kWorkbookOrder);
    if (!views.child(QLatin1String("workbookView")))
        views.children.push_back(XNode::element(prefixOf(b.workbook.name) + QStringLiteral("workbookView")));
    // Looked up only after the element may have been added, because adding a child can move the
    // others.
    XNode& view = *views.child(QLatin1String("workbookView"));
    view.setAttr(QStringLiteral("activeTab"), QString::number(index));
    // "firstSheet" is the first tab shown in the tab bar; it is lowered when the active tab would
    // otherwise lie to the left of it.
    if (view.attrOr(QLatin1String("firstSheet")).toInt() > index)
        view.setAttr(QStringLiteral("firstSheet"), QString::number(index));
    for (auto& s : b.sheets) {
        if (!s->worksheet)
            continue;
        // After the loop only this sheet is marked as selected. Two marked sheets would open as a
        // group in Excel, where an entry goes into both. Sheets whose mark is already right are
        // skipped and stay untouched.
        const bool mine = s->id == m_id;
        XNode* views2 = s->root.child(QLatin1String("sheetViews"));
        XNode* sv = views2 ? views2->child(QLatin1String("sheetView")) : nullptr;
        const bool selected = sv && parseBool(QStringRef(sv->attr(QLatin1String("tabSelected"))), false);
        if (selected == mine)
            continue;
        XNode& v = sheetView(*s);
        if (mine)
            v.setAttr(QStringLiteral("tabSelected"), QStringLiteral("1"));
        else
            v.removeAttr(QLatin1String("tabSelected"));
        b.touch(*s);
    }
    // The active tab is kept in the workbook's own XML, which touching a sheet does not cover.
    b.edited = true;
}

bool Sheet::isActive() const
{
    auto c = ctx(m_book, m_id, false);
    const XNode* views = c.book->workbook.child(QLatin1String("bookViews"));
    const XNode* view = views ? views->child(QLatin1String("workbookView")) : nullptr;
    // Without a view or the attribute, the first sheet is the active one.
    const int active = view ? view->attrOr(QLatin1String("activeTab")).toInt() : 0;
    return active == c.book->sheetIndex(m_id);
}

void Sheet::insertRows(int at, int count)
{
    checkCell(at, 1);
    if (count <= 0)
        return;
    auto c = ctx(m_book, m_id);
    // The flags of shift are, in order, rows rather than columns, and insert rather than delete.
    // The four methods here differ only in these and in the limit on `count`.
    c.book->shift(*c.s, true, at, count, true);
}

void Sheet::deleteRows(int at, int count)
{
    checkCell(at, 1);
    if (count <= 0)
        return;
    // Cut to what is left of the sheet: starting at the row before the last, a count of 10 becomes
    // 2.
    count = std::min(count, kMaxRows - at + 1);
    auto c = ctx(m_book, m_id);
    c.book->shift(*c.s, true, at, count, false);
}

void Sheet::insertColumns(int at, int count)
{
    checkCell(1, at);
    if (count <= 0)
        return;
    auto c = ctx(m_book, m_id);
    c.book->shift(*c.s, false, at, count, true);
}

void Sheet::deleteColumns(int at, int count)
{
    checkCell(1, at);
    if (count <= 0)
        return;
    // Cut to the columns from `at` to the sheet's edge, as in deleteRows.
    count = std::min(count, kMaxColumns - at + 1);
    auto c = ctx(m_book, m_id);
    c.book->shift(*c.s, false, at, count, false);
}

// ---- Document

Document::Document() = default;
// Moving hands the book over and leaves the source without one, so a Document that was moved from
// must be assigned again before use. Handles follow the book, not the Document object, and stay
// valid.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::create()
{
    Document d;
    d.m_book = std::make_shared<Book>();
    d.m_book->createEmpty();
    // The memory budget guards against what a file brings; a workbook the program builds holds
    // what the program asks for, and create() has no options to raise a budget with.
    d.m_book->meter.setBudget(~std::uint64_t(0));
    return d;
}

namespace {

// Tells the container used by .xls files and by encrypted workbooks from a package. The size is
// tested first, so memcmp does not read past a short input.
bool isCompoundFile(std::string_view bytes)
{
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), sig, 8) == 0;
}

// Finds names stored as UTF-16 with the low byte first, by putting a zero byte after each
// character: "En" is searched as 45 00 6E 00. The whole input is searched, without reading the
// container's directory.
bool hasUtf16(std::string_view bytes, const char* ascii)
{
    std::string pattern;
    for (const char* p = ascii; *p; ++p) {
        pattern.push_back(*p);
        pattern.push_back('\0');
    }
    return bytes.find(pattern) != std::string_view::npos;
}

} // namespace

namespace {

// Memory the system refuses (a process limit, an exhausted machine) is the engine's error like
// every other failure, not an exception of another kind that the callers do not expect.
template <class F>
auto withinMemory(F&& f, const std::string& path = {})
{
    // Only a failed allocation is translated; an Error thrown by `f` passes through unchanged.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw Error("the workbook needs more memory than there is", path);
    }
}

} // namespace

Document Document::openBytes(std::string_view bytes, const OpenOptions& options)
{
    if (bytes.empty())
        fail("not a workbook: the file is empty");
    if (bytes.size() > options.limits.maxFileBytes)
        fail("the file is larger than " + std::to_string(options.limits.maxFileBytes) + " bytes");
    if (isCompoundFile(bytes)) {
        // An encrypted workbook is such a container too, so it is told apart first to give the
        // user the real reason.
        if (hasUtf16(bytes, "EncryptionInfo") || hasUtf16(bytes, "EncryptedPackage"))
            fail("the workbook is encrypted (protected by a password)");
        fail("an .xls workbook is read only from a file");
    }
    Document d;
    d.m_book = std::make_shared<Book>();
    // The limits must be in place before loading, as they are meant for what the input brings.
    d.m_book->limits = options.limits;
    withinMemory([&] { d.m_book->loadPackage(QByteArray(bytes.data(), int(bytes.size()))); });
    return d;
}

Document Document::open(const std::string& path, const OpenOptions& options)
{
    // A folder, a FIFO or a device is refused before anything is read from it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error("cannot open the file: " + std::string(std::strerror(errno)), path);
    // Closes the descriptor on each way out, exceptions included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error("not a workbook: not a regular file", path);
    if (st.st_size == 0)
        throw Error("not a workbook: the file is empty", path);
    if (std::uint64_t(st.st_size) > options.limits.maxFileBytes)
        throw Error("the file is larger than " + std::to_string(options.limits.maxFileBytes) + " bytes", path);
    std::string bytes = withinMemory([&] { return std::string(std::size_t(st.st_size), '\0'); }, path);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is repeated, and a short read continues at `got`. An end
        // of file before the expected size, as when the file shrinks meanwhile, is an error and
        // not a shorter workbook.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("cannot read the file", path);
        got += std::size_t(n);
    }
    if (isCompoundFile(bytes)) {
        if (hasUtf16(bytes, "EncryptionInfo") || hasUtf16(bytes, "EncryptedPackage"))
            throw Error("the workbook is encrypted (protected by a password)", path);
        Document d;
        d.m_book = std::make_shared<Book>();
        d.m_book->limits = options.limits;
        withinMemory([&] { d.m_book->loadXls(QString::fromStdString(path)); }, path);
        return d;
    }
    try {
        return openBytes(bytes, options);
    } catch (const Error& e) {
        // An error that already names a part of the package is passed on as it is; the others get
        // the path, so the message tells which file failed.
        if (e.part().empty())
            throw Error(e.what(), path);
        throw;
    }
}

namespace {

// A temporary file beside the target renamed over it, the mode of a replaced file kept.
void writeAtomically(const std::string& path, const QByteArray& bytes)
{
    struct stat st {};
    // A target that does not exist yet is fine. A folder or device is refused, since it must not
    // be replaced by a file.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Error("cannot save: the target is not a regular file", path);
    if (!win::replaceFile(path, std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        throw Error("cannot save: " + std::string(std::strerror(errno)), path);
}

} // namespace

void Document::save(const std::string& path)
{
    if (path.empty())
        fail("cannot save: no file name");
    // The package is built completely in memory before the target is touched, so a failure while
    // building leaves the old file as it was.
    const QByteArray bytes = withinMemory([&] { return m_book->savePackage(); });
    writeAtomically(path, bytes);
}

std::string Document::saveBytes()
{
    const QByteArray bytes = withinMemory([&] { return m_book->savePackage(); });
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// ---- Workbook

Workbook::Workbook() = default;
Workbook::~Workbook() = default;
Workbook::Workbook(const Workbook&) = default;
Workbook& Workbook::operator=(const Workbook&) = default;
Workbook::Workbook(std::weak_ptr<Book> book) : m_book(std::move(book)) {}

int Workbook::sheetCount() const
{
    return int(lock(m_book)->sheets.size());
}

// `index` counts from 0, while the message gives the position from 1. The handle stores the
// sheet's id and so does not depend on the position later.
Sheet Workbook::sheet(int index) const
{
    auto b = lock(m_book);
    if (index < 0 || std::size_t(index) >= b->sheets.size())
        fail("no sheet at position " + std::to_string(index + 1) + " (the workbook has " + std::to_string(b->sheets.size()) + ")");
    return Sheet(b, b->sheets[std::size_t(index)]->id);
}

std::optional<Sheet> Workbook::findSheet(std::string_view name) const
{
    auto b = lock(m_book);
    const QString n = fromStd(name);
    for (auto& s : b->sheets)
        if (s->name.compare(n, Qt::CaseInsensitive) == 0)
            return Sheet(b, s->id);
    return std::nullopt;
}

Sheet Workbook::addSheet(std::string_view name)
{
    auto b = lock(m_book);
    SheetData& s = b->addSheet(fromStd(name));
    return Sheet(b, s.id);
}

bool Workbook::date1904() const
{
    return lock(m_book)->date1904;
}

// The handle holds the book weakly: once the Document is gone, its methods throw.
Workbook Document::workbook() const
{
    return Workbook(m_book);
}

int Document::sheetCount() const
{
    return workbook().sheetCount();
}

Sheet Document::sheet(int index) const
{
    return workbook().sheet(index);
}

std::optional<Sheet> Document::findSheet(std::string_view name) const
{
    return workbook().findSheet(name);
}

Sheet Document::addSheet(std::string_view name)
{
    return workbook().addSheet(name);
}

// At most 31 UTF-16 units, no apostrophe at either end, none of the listed characters and no
// control characters. Whether the name is already taken in a workbook is not checked here, as the
// method knows no workbook.
bool Document::validSheetName(std::string_view name)
{
    const QString n = fromStd(name);
    if (n.isEmpty() || n.size() > 31 || n.startsWith(QLatin1Char('\'')) || n.endsWith(QLatin1Char('\'')))
        return false;
    for (QChar c : n)
        if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20)
            return false;
    return true;
}

bool Document::date1904() const
{
    return m_book->date1904;
}

bool Document::fromXls() const
{
    return m_book->fromXls;
}

std::uint32_t Document::indexedColor(int index) const
{
    return m_book->styles.indexed(index);
}

} // namespace xlsx
