// Inserting and deleting rows and columns: everything that names a cell moves with it.
#include "platform/xlsx/book_p.h"
#include "platform/xlsx/order_p.h"

#include <algorithm>

namespace xlsx {

namespace {

// One insertion or deletion of count rows or columns, starting at the 1-based position at. Cells,
// merges, comments, sheet XML and formula text are moved either through its methods or by the same
// arithmetic written out, so a change to its rules has to reach those places too.
struct Move {
    bool rows;
    int at;
    int count;
    bool insert;
    int limit() const { return rows ? kMaxRows : kMaxColumns; }
    int end() const { return at + count - 1; }

    // One coordinate of a single cell; 0 when the cell is gone.
    int point(int n) const
    {
        // New lines go in front of at: inserting 2 at 3 keeps 2 as 2 and turns 3 into 5. A
        // coordinate that would pass the limit answers 0, which cannot clash with a real one
        // because rows and columns count from 1.
        if (insert) {
            if (n < at)
                return n;
            return n + count > limit() ? 0 : n + count;
        }
        if (n < at)
            return n;
        // end() is the last deleted line itself, so it is included. Deleting 3 lines at 4 covers 4
        // to 6: 3 stays 3, 5 answers 0 and 7 becomes 4.
        if (n <= end())
            return 0;
        return n - count;
    }
    // A span a..b; false when nothing of it is left.
    bool span(int& a, int& b) const
    {
        // The two ends move independently, so a span with at inside it grows and a span that
        // starts on at moves whole. With 2 lines inserted at 4, 3..6 becomes 3..8 while 4..6
        // becomes 6..8. Here a and b may already be changed when the answer is false, so the
        // caller must not go on using them.
        if (insert) {
            if (a >= at)
                a += count;
            if (b >= at)
                b += count;
            if (a > limit())
                return false;
            // A span that passes the limit with its tail alone is cut there, whereas point() gives
            // up a single cell in that place.
            b = std::min(b, limit());
            return true;
        }
        const int e = end();
        if (a >= at && b <= e)
            return false;
        // A start inside the deleted block lands on at, where the following lines close up; an end
        // inside it lands on at - 1, the last line in front. Deleting 4..6 turns 5..9 into 4..6,
        // 2..5 into 2..3 and 2..9 into 2..6.
        const int na = a > e ? a - count : (a >= at ? at : a);
        const int nb = b > e ? b - count : (b >= at ? at - 1 : b);
        if (nb < na)
            return false;
        a = na;
        b = nb;
        return true;
    }
    // Changes one axis of r and leaves the other alone. Since r can be altered even on false, the
    // loops below work on copies of their rectangles.
    bool rect(Rect& r) const
    {
        return rows ? span(r.top, r.bottom) : span(r.left, r.right);
    }
};

// ---- Formulas

bool isIdentChar(QChar c)
{
    // This set is wider than the one runEnd() accepts. The difference is what lets shiftFormula()
    // see that the A1 in A1_total is the start of a name and not a cell.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('\\')
           || c == QLatin1Char('$') || c == QLatin1Char('?');
}

// A part of a reference: "$A$1", "A", "$3".
struct RefPart {
    // The two halves are optional separately so that "A:C" and "3:5" can be held as pairs of
    // half-filled parts. col and row count from 1 and carry a value only when their has flag is
    // set.
    bool hasCol = false, hasRow = false;
    bool absCol = false, absRow = false;
    int col = 0, row = 0;
    QString text() const
    {
        QString s;
        if (hasCol)
            s += (absCol ? QStringLiteral("$") : QString()) + QString::fromLatin1(columnName(col).c_str());
        if (hasRow)
            s += (absRow ? QStringLiteral("$") : QString()) + QString::number(row);
        return s;
    }
};

// Succeeds only if the whole of t is one part; on failure p may be partly filled and must be
// ignored. "$A$1" passes through every step: marker, letters, second marker, digits.
bool parseRefPart(const QString& t, RefPart& p)
{
    int i = 0, n = t.size();
    if (i < n && t[i] == QLatin1Char('$')) {
        p.absCol = true;
        ++i;
    }
    int start = i;
    // The ASCII test has to come first: isalpha is undefined for values that do not fit an
    // unsigned char, and letters of other alphabets must not count as column letters.
    while (i < n && t[i].unicode() < 128 && std::isalpha(t[i].unicode()))
        ++i;
    if (i > start) {
        // A result of 0 means the letters name no column, which turns longer words away at this
        // point.
        p.col = columnNumber(t.midRef(start, i - start).toLatin1().toStdString());
        if (!p.col)
            return false;
        p.hasCol = true;
    } else if (p.absCol) {
        // The leading "$" was booked as a column marker before it was known what follows. In "$3"
        // no letters come, so the marker is handed over to the row.
        p.absCol = false;
        p.absRow = true;
    }
    if (i < n && t[i] == QLatin1Char('$')) {
        // A second "$" may stand only between letters and digits, so "$$3" fails here.
        if (!p.hasCol)
            return false;
        p.absRow = true;
        ++i;
    }
    start = i;
    long long r = 0;
    while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
        r = r * 10 + (t[i].unicode() - '0');
        // Testing the limit after every digit ends a long run of digits before r can overflow.
        if (r > kMaxRows)
            return false;
        ++i;
    }
    if (i != n)
        return false;
    if (i > start) {
        // Rows start at 1, so "A0" is not a reference.
        if (r < 1)
            return false;
        p.row = int(r);
        p.hasRow = true;
    } else if (p.absRow) {
        // A row marker without digits, as in "A$" or a lone "$", is not a reference either.
        return false;
    }
    return p.hasCol || p.hasRow;
}

// Reads a reference-like run at i (letters, digits, "$").
int runEnd(const QString& f, int i)
{
    while (i < f.size() && (f[i] == QLatin1Char('$') || (f[i].unicode() < 128 && std::isalnum(f[i].unicode()))))
        ++i;
    return i;
}

} // namespace

QString shiftFormula(const QString& f, const QString& sheet, bool own, bool rows, int at, int count, bool insert)
{
    // The formula is read once from left to right, and each turn of the loop copies or rewrites
    // one token into out. sheet names the edited sheet, and own tells whether the formula itself
    // lives there, which decides what references without a sheet name mean.
    const Move m{rows, at, count, insert};
    QString out;
    out.reserve(f.size() + 8);
    int i = 0;
    const int n = f.size();
    // A position right after an identifier character or "]" continues a longer token, so neither a
    // sheet name nor an unqualified reference may begin there.
    auto prevIdent = [&](int pos) { return pos > 0 && (isIdentChar(f[pos - 1]) || f[pos - 1] == QLatin1Char(']')); };
    while (i < n) {
        const QChar c = f[i];
        // String literals are copied whole, so a text such as "see A1" keeps its wording. A
        // doubled quote is an escaped one and does not end the literal; for an unclosed literal
        // midRef stops at the end of the formula.
        if (c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (f[j] == QLatin1Char('"')) {
                    if (j + 1 < n && f[j + 1] == QLatin1Char('"')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += f.midRef(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // A qualifier: 'quoted name'! or name!, or an outside workbook [n]name!.
        QString qualifier;
        QString qualText;
        bool external = false;
        int refStart = i;
        if (c == QLatin1Char('[')) {
            const int close = f.indexOf(QLatin1Char(']'), i);
            if (close < 0) {
                out += f.midRef(i);
                break;
            }
            // Structured references and outside workbooks are copied as they are.
            external = true;
            out += f.midRef(i, close + 1 - i);
            i = close + 1;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            int j = i + 1;
            QString name;
            while (j < n) {
                if (f[j] == QLatin1Char('\'')) {
                    if (j + 1 < n && f[j + 1] == QLatin1Char('\'')) {
                        name += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += f[j++];
            }
            // Quoted text is a qualifier only with "!" directly behind it. For 'It''s'! the
            // variable name holds It's, for comparing with the sheet, while qualText holds the
            // exact source text for the output.
            if (j + 1 < n && f[j + 1] == QLatin1Char('!')) {
                qualifier = name;
                qualText = f.mid(i, j + 2 - i);
                i = j + 2;
                refStart = i;
            } else {
                out += f.midRef(i, std::min(n, j + 1) - i);
                i = j + 1;
                continue;
            }
        } else if ((c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('\\')) && !prevIdent(i)) {
            int j = i;
            while (j < n && isIdentChar(f[j]))
                ++j;
            // Without a "!" nothing is consumed: i stays where it was, and the same letters are
            // tried as a reference next.
            if (j < n && f[j] == QLatin1Char('!')) {
                qualifier = f.mid(i, j - i);
                qualText = f.mid(i, j + 1 - i);
                i = j + 1;
                refStart = i;
            }
        }
        (void)external;
        // A reference: part[:part].
        if (i < n && (f[i] == QLatin1Char('$') || (f[i].unicode() < 128 && std::isalnum(f[i].unicode()))) && !(qualText.isEmpty() && prevIdent(i))) {
            const int e1 = runEnd(f, i);
            RefPart a, b;
            bool ok = parseRefPart(f.mid(i, e1 - i), a);
            int end = e1;
            bool range = false;
            // The second half is joined only if it parses by itself. Otherwise end stays at e1 and
            // the first part is judged alone, with the ":" left for a later turn.
            if (ok && e1 < n && f[e1] == QLatin1Char(':')) {
                const int e2 = runEnd(f, e1 + 1);
                if (e2 > e1 + 1 && parseRefPart(f.mid(e1 + 1, e2 - e1 - 1), b)) {
                    range = true;
                    end = e2;
                }
            }
            // What follows must not continue a name or open a call.
            const bool followed = end < n && (isIdentChar(f[end]) || f[end] == QLatin1Char('(') || f[end] == QLatin1Char('!'));
            // What follows decides here: LOG10( reads like column LOG, row 10, and A1_total begins
            // like A1, yet neither is a cell.
            bool valid = ok && !followed;
            if (valid) {
                // Both ends of a range must have the same shape: "A1:B2", "A:C" or "3:5". Outside
                // a range a lone half is refused, because "A" may be a name and "12" is a number.
                if (range)
                    valid = (a.hasCol && a.hasRow && b.hasCol && b.hasRow) || (a.hasCol && !a.hasRow && b.hasCol && !b.hasRow)
                            || (!a.hasCol && a.hasRow && !b.hasCol && b.hasRow);
                else
                    valid = a.hasCol && a.hasRow;
            }
            if (!valid) {
                // The qualifier was already consumed, so it has to be written out before the
                // rejected run.
                out += qualText;
                // Copy the run (a name, a number, a function) as it is.
                int j = i;
                // The whole identifier is taken, beyond e1 if need be, so that no later turn
                // starts in the middle of it.
                while (j < n && (isIdentChar(f[j])))
                    ++j;
                if (j == i)
                    j = i + 1;
                out += f.midRef(i, j - i);
                i = j;
                continue;
            }
            // An unqualified reference means the formula's own sheet. Sheet names are compared
            // without case, as spreadsheet programs do.
            const bool mine = qualText.isEmpty() ? own : qualifier.compare(sheet, Qt::CaseInsensitive) == 0;
            if (!mine) {
                out += qualText;
                out += f.midRef(i, end - i);
                i = end;
                continue;
            }
            bool gone = false;
            if (!range) {
                // v refers into a, so a.text() below writes the moved number with its "$" signs as
                // they were. Those signs do not hold a reference in place: inserting a row at 3
                // moves $A$5 to $A$6 just as it moves A5 to A6.
                int& v = rows ? a.row : a.col;
                v = m.point(v);
                gone = v == 0;
            } else {
                // "A:C" names no rows and so is not changed by a row edit; the same goes for "3:5"
                // and a column edit.
                const bool affected = rows ? (a.hasRow && b.hasRow) : (a.hasCol && b.hasCol);
                if (affected) {
                    int& va = rows ? a.row : a.col;
                    int& vb = rows ? b.row : b.col;
                    // span() expects the lower end first. A range written as A9:A2 is therefore
                    // ordered here and comes out ascending.
                    int lo = std::min(va, vb), hi = std::max(va, vb);
                    if (!m.span(lo, hi))
                        gone = true;
                    else {
                        va = lo;
                        vb = hi;
                    }
                }
            }
            // The qualifier stays even when the cell is gone: Data!A5 becomes Data!#REF! once row
            // 5 is deleted.
            out += qualText;
            if (gone)
                out += QStringLiteral("#REF!");
            else
                out += range ? a.text() + QLatin1Char(':') + b.text() : a.text();
            i = end;
            (void)refStart;
            continue;
        }
        out += qualText;
        // Operators, brackets and names that were not taken as references end up here. A whole
        // identifier is copied at once, and at least one character is taken so that the loop moves
        // on. After a qualifier i has already advanced, so nothing more is copied in this turn.
        if (qualText.isEmpty()) {
            // Copy one token: a name or number run, or one character.
            int j = i;
            while (j < n && isIdentChar(f[j]))
                ++j;
            if (j == i)
                j = i + 1;
            out += f.midRef(i, j - i);
            i = j;
        }
    }
    return out;
}

// ---- Book::shift

namespace {

// Moves a space-separated list of ranges one by one: deleting row 5 turns "A1:A3 B5" into "A1:A3".
// Text that does not parse comes back unchanged, which keeps it apart from the empty result that
// callers read as "no range left".
QString shiftSqref(const QString& s, const Move& m)
{
    std::vector<Rect> rects, kept;
    if (!parseSqref(s, rects))
        return s;
    for (Rect r : rects)
        if (m.rect(r))
            kept.push_back(r);
    return sqrefText(kept);
}

// Elements that lose their meaning together with their range. An element outside this list that
// carries ref or sqref is kept by shiftNode().
bool removable(QStringRef local)
{
    return local == QLatin1String("hyperlink") || local == QLatin1String("dataValidation")
           || local == QLatin1String("conditionalFormatting") || local == QLatin1String("autoFilter")
           || local == QLatin1String("protectedRange") || local == QLatin1String("mergeCell");
}

bool isFormulaElement(QStringRef local)
{
    return local == QLatin1String("formula") || local == QLatin1String("formula1") || local == QLatin1String("formula2")
           || local == QLatin1String("f");
}

// Moves the references inside a kept element; answers false when the element is to go.
bool shiftNode(XNode& n, const Move& m, const QString& sheet)
{
    const QStringRef local = n.localName();
    // Attributes come before children, so an element whose range went is given up before any work
    // is done inside it.
    for (XAttr& a : n.attrs) {
        const QString name = a.name;
        if (name == QLatin1String("ref") || name == QLatin1String("sqref")) {
            const QString moved = shiftSqref(a.value, m);
            if (moved.isEmpty()) {
                if (removable(local))
                    return false;
                // A selection cannot simply vanish from its view, so it falls back to A1.
                if (local == QLatin1String("selection")) {
                    a.value = QStringLiteral("A1");
                    continue;
                }
            }
            a.value = moved.isEmpty() ? a.value : moved;
        } else if (name == QLatin1String("topLeftCell") || name == QLatin1String("activeCell")) {
            int r = 0, c = 0;
            if (parseCellRef(QStringRef(&a.value), r, c)) {
                int& v = m.rows ? r : c;
                const int moved = m.point(v);
                // When the line of the active or top left cell is deleted, the cell takes position
                // at, where the lines behind the gap have moved up. Deleting rows 4 to 6 sends an
                // active A5 to A4.
                v = moved ? moved : std::max(1, m.at);
                a.value = sheetRef(std::min(r, kMaxRows), std::min(c, kMaxColumns));
            }
        }
    }
    if (isFormulaElement(local)) {
        const QString t = n.innerText();
        // own is true because references without a sheet name inside a rule mean the sheet that
        // holds the rule.
        const QString moved = shiftFormula(t, sheet, true, m.rows, m.at, m.count, m.insert);
        if (moved != t)
            n.setInnerText(moved);
        return true;
    }
    if (local == QLatin1String("sqref")) { // x14 extensions keep the range as text
        const QString moved = shiftSqref(n.innerText(), m);
        if (moved.isEmpty())
            return false;
        n.setInnerText(moved);
        return true;
    }
    auto& ch = n.children;
    std::vector<XNode> kept;
    kept.reserve(ch.size());
    // The call both moves the child and decides whether it stays. Text and other non-element nodes
    // are kept without being looked into.
    for (XNode& c : ch)
        if (c.kind != XNode::Element || shiftNode(c, m, sheet))
            kept.push_back(std::move(c));
    // A validation or conditional format whose every range went disappears with its rule.
    ch = std::move(kept);
    // These containers go when their last entry went. A count attribute is brought up to date only
    // where the element had one.
    if (local == QLatin1String("dataValidations") || local == QLatin1String("hyperlinks")) {
        int count = 0;
        for (const XNode& c : ch)
            count += c.kind == XNode::Element;
        if (n.attr(QLatin1String("count")))
            n.setAttr(QStringLiteral("count"), QString::number(count));
        if (count == 0)
            return false;
    }
    return true;
}

// row and col are the comment's new 1-based position, while the shape's Row and Column elements
// count from 0, hence the - 1. The Anchor corners are moved from their own old values instead.
void shiftAnchor(XNode& shape, const Move& m, int row, int col)
{
    // A std::function is used because the lambda calls itself to go down the tree.
    std::function<void(XNode&)> walk = [&](XNode& n) {
        for (XNode& c : n.children) {
            if (c.kind != XNode::Element)
                continue;
            const QStringRef local = c.localName();
            if (local == QLatin1String("Row"))
                c.setInnerText(QString::number(row - 1));
            else if (local == QLatin1String("Column"))
                c.setInnerText(QString::number(col - 1));
            else if (local == QLatin1String("Anchor")) {
                QStringList parts = c.innerText().split(QLatin1Char(','));
                if (parts.size() == 8) {
                    // left column, offset, top row, offset, right column, offset, bottom row, offset
                    for (int k : {0, 2, 4, 6}) {
                        // Fields 2 and 6 are the top and bottom rows, 0 and 4 the left and right
                        // columns; the edit touches one of these pairs and leaves the offsets
                        // alone.
                        const bool isRow = k == 2 || k == 6;
                        if (isRow != m.rows)
                            continue;
                        // Stored corners count from 0 and Move counts from 1, so 1 is added here
                        // and taken off when writing. Inserting 2 rows at 3 reads "4" as 5, moves
                        // it to 7 and writes "6".
                        int v = parts[k].trimmed().toInt() + 1;
                        if (m.insert) {
                            if (v >= m.at)
                                v = std::min(v + m.count, m.limit());
                        } else if (v > m.end()) {
                            v -= m.count;
                        } else if (v >= m.at) {
                            // A corner inside the deleted block is pulled to at, as no note shape
                            // is dropped here for losing a corner.
                            v = m.at;
                        }
                        parts[k] = QString::number(v - 1);
                    }
                    c.setInnerText(parts.join(QStringLiteral(", ")));
                }
            } else {
                walk(c);
            }
        }
    };
    walk(shape);
}

} // namespace

void Book::shift(SheetData& s, bool rows, int at, int count, bool insert)
{
    // The stages run in a fixed order: checks, cells, column records, merges, comments, sheet XML,
    // then formulas of the whole book. s must be one of this book's sheets, with rows ascending by
    // number and cells ascending by column, since the searches below rely on that order.
    const Move m{rows, at, count, insert};
    // Nothing may be pushed past the sheet's end: checked before anything moves.
    if (insert) {
        const int last = m.limit() - count;
        // Lines in front of at do not move and so cannot be pushed out. With 5 lines inserted, a
        // moving position is too far when it is among the last 5 of the sheet.
        auto past = [&](int v) { return v >= at && v > last; };
        for (const Row& r : s.rows) {
            if (rows) {
                // A row record without cells does not block the insertion; it is dropped further
                // down when its new number passes the limit.
                if (past(r.r) && (!r.cells.empty()))
                    throw Error("inserting " + std::to_string(count) + " rows pushes cells past the last row",
                                toStd(s.part), cellName(r.r, r.cells.front().col));
            } else if (!r.cells.empty() && past(r.cells.back().col)) {
                // Cells ascend by column, so testing the last one covers the whole row.
                throw Error("inserting " + std::to_string(count) + " columns pushes cells past the last column",
                            toStd(s.part), cellName(r.r, r.cells.back().col));
            }
        }
        for (const Rect& mr : s.merges)
            if (past(rows ? mr.bottom : mr.right))
                throw Error("the insertion pushes a merged range past the sheet's end", toStd(s.part), rangeName(mr));
        for (const auto& [pos, c] : s.comments)
            if (past(rows ? pos.first : pos.second))
                throw Error("the insertion pushes a comment past the sheet's end", toStd(s.part), cellName(pos.first, pos.second));
    }

    // Cells and row records.
    if (rows) {
        if (!insert) {
            // The pair of searches finds the first row not before at and the first row after
            // m.end(). Note that upper_bound hands its comparator the value first and lower_bound
            // hands it last, so the two lambdas take their parameters in opposite order.
            auto b = std::lower_bound(s.rows.begin(), s.rows.end(), at, [](const Row& a, int v) { return a.r < v; });
            auto e = std::upper_bound(b, s.rows.end(), m.end(), [](int v, const Row& a) { return v < a.r; });
            std::size_t gone = 0;
            for (auto it = b; it != e; ++it)
                gone += it->cells.size();
            // The sheet's counter and the book's total have to drop together, and the cells are
            // counted while the rows still exist.
            s.cellCount -= gone;
            cellTotal -= gone;
            s.rows.erase(b, e);
        }
        std::vector<Row> kept;
        kept.reserve(s.rows.size());
        for (Row& r : s.rows) {
            // In a deletion the block itself has been erased by now, so each row from at on lies
            // behind it and subtracting count cannot bring it below at.
            if (r.r >= at) {
                const int moved = insert ? r.r + count : r.r - count;
                if (moved > kMaxRows)
                    continue; // an empty row record past the end
                r.r = moved;
            }
            kept.push_back(std::move(r));
        }
        s.rows = std::move(kept);
    } else {
        for (Row& r : s.rows) {
            auto& cells = r.cells;
            if (!insert) {
                auto b = std::lower_bound(cells.begin(), cells.end(), at, [](const Cell& a, int v) { return a.col < v; });
                auto e = std::upper_bound(b, cells.end(), m.end(), [](int v, const Cell& a) { return v < a.col; });
                const std::size_t gone = std::size_t(e - b);
                s.cellCount -= gone;
                cellTotal -= gone;
                cells.erase(b, e);
            }
            // Adding one constant to everything from at on keeps the cells in order. For an
            // insertion the check at the top has already ensured that the new column stays inside
            // the sheet, and so fits 16 bits.
            for (Cell& c : cells)
                if (c.col >= at)
                    c.col = std::uint16_t(insert ? c.col + count : c.col - count);
        }
        // Column records: a span across the edit is split around it.
        std::vector<ColRange> out;
        for (ColRange& c : s.cols) {
            if (insert) {
                if (c.max < at) {
                    out.push_back(std::move(c));
                } else if (c.min >= at) {
                    c.min += count;
                    c.max = std::min(c.max + count, kMaxColumns);
                    if (c.min <= kMaxColumns)
                        out.push_back(std::move(c));
                } else {
                    // right is copied before c.max is cut, because it needs the old end. Inserting
                    // 2 columns at 4 into a record for 2..6 gives 2..3 and 6..8, and the new
                    // columns 4 and 5 get no record.
                    ColRange right = c;
                    c.max = at - 1;
                    right.min = at + count;
                    right.max = std::min(right.max + count, kMaxColumns);
                    out.push_back(std::move(c));
                    if (right.min <= kMaxColumns)
                        out.push_back(std::move(right));
                }
            } else {
                int a = c.min, b = c.max;
                if (m.span(a, b)) {
                    c.min = a;
                    c.max = b;
                    // Keeps neighbouring records from overlapping: after one that ends at 5, a
                    // record for 4..8 is trimmed to 6..8, and one that lies wholly inside its
                    // predecessor is dropped.
                    if (!out.empty() && out.back().max >= c.min)
                        c.min = out.back().max + 1;
                    if (c.min <= c.max)
                        out.push_back(std::move(c));
                }
            }
        }
        s.cols = std::move(out);
    }

    // Merges.
    {
        std::vector<Rect> kept;
        // A merge shrunk to a single cell is no merge any more: A1:A2 disappears when row 2 is
        // deleted.
        for (Rect r : s.merges)
            if (m.rect(r) && !(r.top == r.bottom && r.left == r.right))
                kept.push_back(r);
        s.merges = std::move(kept);
    }

    // Comments and their note shapes.
    if (!s.comments.empty()) {
        // The position is the map's key and keys cannot be changed in place, so a new map is
        // built. A comment whose cell was deleted is not carried over.
        std::map<std::pair<int, int>, CommentData> moved;
        for (auto& [pos, c] : s.comments) {
            int r = pos.first, col = pos.second;
            int& v = rows ? r : col;
            v = m.point(v);
            if (!v)
                continue;
            if (!c.shape.name.isEmpty())
                shiftAnchor(c.shape, m, r, col);
            moved[{r, col}] = std::move(c);
        }
        s.comments = std::move(moved);
        s.commentsDirty = true;
    }

    // Filter, hyperlinks, validations, conditional formats, views.
    {
        std::vector<XNode> kept;
        for (XNode& top : s.root.children) {
            const QStringRef local = top.localName();
            // Rows, column records and merges were moved above in their own structures, so their
            // XML is passed over here, as is dimension.
            const bool model = local == QLatin1String("sheetData") || local == QLatin1String("cols")
                               || local == QLatin1String("mergeCells") || local == QLatin1String("dimension");
            if (top.kind != XNode::Element || model || shiftNode(top, m, s.name))
                kept.push_back(std::move(top));
        }
        s.root.children = std::move(kept);
    }

    // Formulas of every sheet and of defined names.
    for (auto& t : sheets) {
        // Unqualified references are moved only in formulas on the edited sheet; on other sheets a
        // reference has to name that sheet to be touched.
        const bool own = t.get() == &s;
        bool changed = false;
        for (Row& r : t->rows)
            for (Cell& c : r.cells) {
                if (!c.extra)
                    continue;
                // extra is a 1-based index into the sheet's extras, and 0 means the cell has none.
                // Cells removed by a deletion are no longer in rows, so their formulas are not
                // visited.
                CellExtra& e = t->extras[c.extra - 1];
                if (!e.hasFormula)
                    continue;
                const QString moved = shiftFormula(e.formula, s.name, own, rows, at, count, insert);
                if (moved != e.formula) {
                    e.formula = moved;
                    changed = true;
                }
                // The ref attribute names a range on the formula's own sheet, so it matters for
                // the edited sheet alone. If nothing of the range is left, the old text stays.
                if (own)
                    for (XAttr& a : e.formulaAttrs)
                        if (a.name == QLatin1String("ref")) {
                            const QString ref = shiftSqref(a.value, m);
                            if (!ref.isEmpty() && ref != a.value) {
                                a.value = ref;
                                changed = true;
                            }
                        }
            }
        if (changed)
            t->dirty = true;
    }
    if (XNode* names = workbook.child(QLatin1String("definedNames")))
        for (XNode& dn : names->children)
            if (dn.kind == XNode::Element) {
                const QString t = dn.innerText();
                // A defined name belongs to no sheet as far as this call is concerned, so own is
                // false: Data!$A$5 moves with an edit of Data, while a bare $A$5 is left alone.
                const QString moved = shiftFormula(t, s.name, false, rows, at, count, insert);
                if (moved != t)
                    dn.setInnerText(moved);
            }
    touch(s);
}

} // namespace xlsx
