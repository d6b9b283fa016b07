// A worksheet's part: its cells read into rows and written back, the other elements kept.
#include "platform/xlsx/book_p.h"
#include "platform/xlsx/order_p.h"

#include <QTextCodec>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <queue>

namespace xlsx {

// ---- Addresses inside the engine

QString sheetRef(int row, int col)
{
    return QString::fromLatin1(columnName(col).c_str()) + QString::number(row);
}

// Takes one whole cell address such as "AB12", "$AB$12" or "ab12": anything left over after the
// digits, a colon included, makes it fail. The outputs are assigned at the very end, so after a
// false return the caller's row and col still hold what they held before.
bool parseCellRef(QStringRef s, int& row, int& col)
{
    int i = 0, n = s.size();
    if (i < n && s[i] == QLatin1Char('$'))
        ++i;
    int c = 0, letters = 0;
    while (i < n) {
        ushort u = s[i].unicode();
        if (u >= 'a' && u <= 'z')
            u = ushort(u - 32);
        if (u < 'A' || u > 'Z')
            break;
        // Base 26 with digits 1 to 26 and no zero: for "AB", A gives 1, then B gives 1 * 26 + 2 =
        // 28.
        c = c * 26 + (u - 'A' + 1);
        // Stopping at the fourth letter keeps c at 18278 or less, so it cannot overflow; the real
        // column limit is tested after the loop.
        if (++letters > 3)
            return false;
        ++i;
    }
    if (letters == 0 || c > kMaxColumns)
        return false;
    if (i < n && s[i] == QLatin1Char('$'))
        ++i;
    int r = 0, digits = 0;
    while (i < n) {
        ushort u = s[i].unicode();
        if (u < '0' || u > '9')
            return false;
        r = r * 10 + (u - '0');
        // Seven digits give at most 9999999, which fits an int. Leading zeros count as digits too,
        // so "A00000001" is refused although its value is 1.
        if (++digits > 7)
            return false;
        ++i;
    }
    if (digits == 0 || r < 1 || r > kMaxRows)
        return false;
    row = r;
    col = c;
    return true;
}

// Reads a list of ranges separated by spaces. An empty text gives an empty list and true. On
// false, out holds the ranges read before the bad one, so a caller must not use it then.
bool parseSqref(const QString& s, std::vector<Rect>& out)
{
    out.clear();
    for (const QString& part : s.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Rect r;
        if (!parseRange(toStd(part), r))
            return false;
        out.push_back(r);
    }
    return true;
}

// The reverse of parseSqref: a range of one cell is written as a plain address, "B3" for row 3,
// column 2, and a larger one with both corners, "B3:D7".
QString sqrefText(const std::vector<Rect>& rects)
{
    QStringList parts;
    for (const Rect& r : rects) {
        if (r.top == r.bottom && r.left == r.right)
            parts << sheetRef(r.top, r.left);
        else
            parts << sheetRef(r.top, r.left) + QLatin1Char(':') + sheetRef(r.bottom, r.right);
    }
    return parts.join(QLatin1Char(' '));
}

// ---- Rows and cells

Row* SheetData::findRow(int r)
{
    // Looking at the last row first spares the search when rows are visited in ascending order.
    // The binary search below needs rows sorted by number, which does not hold between appendRow()
    // calls out of order and sortLoaded().
    if (!rows.empty() && rows.back().r == r)
        return &rows.back();
    auto it = std::lower_bound(rows.begin(), rows.end(), r, [](const Row& a, int v) { return a.r < v; });
    return it != rows.end() && it->r == r ? &*it : nullptr;
}

const Row* SheetData::findRow(int r) const
{
    return const_cast<SheetData*>(this)->findRow(r);
}

namespace {

template <class V>
void chargeGrowth(Meter* meter, const V& v, const QString& part)
{
    if (meter)
        meter->chargeGrowth(v, part);
}

} // namespace

// Finds the row or inserts an empty one at its place, so rows stays ascending without duplicates.
// The reference points into the container: a later insertion of a row may move it, so it should
// not be held across one.
Row& SheetData::row(int r)
{
    // Charged before the container is touched, so if the charge throws, the rows are as they were.
    // It is called before the lookup, hence also when the row turns out to exist.
    chargeGrowth(meter, rows, part);
    if (rows.empty() || rows.back().r < r) {
        rows.emplace_back();
        rows.back().r = r;
        return rows.back();
    }
    auto it = std::lower_bound(rows.begin(), rows.end(), r, [](const Row& a, int v) { return a.r < v; });
    if (it != rows.end() && it->r == r)
        return *it;
    // The iterator stands at the first row with a larger number, so inserting in front of it keeps
    // the order: with rows 2 and 7, row 5 goes before 7.
    it = rows.emplace(it);
    it->r = r;
    return *it;
}

Cell* SheetData::findCell(int r, int c)
{
    Row* row = findRow(r);
    if (!row)
        return nullptr;
    auto& cells = row->cells;
    if (!cells.empty() && cells.back().col == c)
        return &cells.back();
    auto it = std::lower_bound(cells.begin(), cells.end(), c, [](const Cell& a, int v) { return a.col < v; });
    return it != cells.end() && it->col == c ? &*it : nullptr;
}

const Cell* SheetData::findCell(int r, int c) const
{
    return const_cast<SheetData*>(this)->findCell(r, c);
}

// Finds the cell or inserts it in column order, counting it in cellCount only when it is new.
// created may be null; it is set to false first, so each path that finds an existing cell reports
// it rightly.
Cell& SheetData::cell(Row& row, int c, bool* created)
{
    auto& cells = row.cells;
    if (created)
        *created = false;
    chargeGrowth(meter, cells, part);
    if (cells.empty() || cells.back().col < c) {
        cells.emplace_back();
        cells.back().col = std::uint16_t(c);
        // A new cell takes over the row's style, but only if the row says its format applies;
        // otherwise it starts with style 0. An existing cell keeps its own style.
        cells.back().style = row.flags & RowCustomFormat ? row.style : 0;
        if (created)
            *created = true;
        ++cellCount;
        return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), c, [](const Cell& a, int v) { return a.col < v; });
    if (it != cells.end() && it->col == c)
        return *it;
    it = cells.emplace(it);
    it->col = std::uint16_t(c);
    it->style = row.flags & RowCustomFormat ? row.style : 0;
    if (created)
        *created = true;
    ++cellCount;
    return *it;
}

// Adds at the end without looking at the order or at duplicates. Whoever uses it must call
// sortLoaded() before findRow(), row() or writeSheet(), which rely on ascending rows.
Row& SheetData::appendRow(int r)
{
    chargeGrowth(meter, rows, part);
    rows.emplace_back();
    rows.back().r = r;
    return rows.back();
}

// The counterpart of appendRow() for cells. Unlike cell(), it does not give the new cell the row's
// style, nor does it check that the column is new or the last.
Cell& SheetData::appendCell(Row& row, int c)
{
    chargeGrowth(meter, row.cells, part);
    row.cells.emplace_back();
    row.cells.back().col = std::uint16_t(c);
    ++cellCount;
    return row.cells.back();
}

// Brings rows and cells into the order the binary searches need and refuses duplicates. Input that
// is already in order costs one pass of comparisons and no sort.
void SheetData::sortLoaded()
{
    auto byRow = [](const Row& a, const Row& b) { return a.r < b.r; };
    if (!std::is_sorted(rows.begin(), rows.end(), byRow))
        std::stable_sort(rows.begin(), rows.end(), byRow);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        // After sorting, equal numbers are neighbours, so comparing each row with the one before
        // finds every duplicate: rows 3, 1, 3 become 1, 3, 3 and are refused at the third.
        if (i > 0 && rows[i - 1].r == row.r)
            throw Error("a row appears twice", toStd(part), toStd(sheetRef(row.r, 1)));
        auto& cells = row.cells;
        auto byCol = [](const Cell& a, const Cell& b) { return a.col < b.col; };
        if (!std::is_sorted(cells.begin(), cells.end(), byCol))
            std::stable_sort(cells.begin(), cells.end(), byCol);
        for (std::size_t k = 1; k < cells.size(); ++k)
            if (cells[k - 1].col == cells[k].col)
                throw Error("a cell appears twice", toStd(part), toStd(sheetRef(row.r, cells[k].col)));
    }
}

// Gives the cell's record in extras, making it on first use. c.extra is the index plus one, since
// 0 means the cell has none: the first record sits at index 0 and is known as 1. Making another
// record may move this one, so the reference is for immediate use.
CellExtra& SheetData::extra(Cell& c)
{
    if (!c.extra) {
        chargeGrowth(meter, extras, part);
        extras.emplace_back();
        c.extra = std::uint32_t(extras.size());
    }
    return extras[c.extra - 1];
}

// ---- Reading

namespace {

bool isName(const QStringRef& name, const char* s)
{
    return name == QLatin1String(s);
}

// Merged ranges that share a cell are refused, as Sheet::merge() refuses them, in O(n log n): a
// sweep down the rows keeps the ranges that span the current row, whose columns are then
// disjoint, keyed by their left column; a range starting on the row overlaps one of them exactly
// when the one with the nearest left column at or before its right column reaches its left one.
void checkMerges(const std::vector<Rect>& merges, const QString& part)
{
    std::vector<std::size_t> byTop(merges.size());
    for (std::size_t i = 0; i < byTop.size(); ++i)
        byTop[i] = i;
    std::sort(byTop.begin(), byTop.end(), [&](std::size_t a, std::size_t b) { return merges[a].top < merges[b].top; });
    std::map<int, std::size_t> active;  // left column -> range
    // A priority_queue puts the greatest element on top, so the comparison is turned round to have
    // the range that ends first there.
    auto laterBottom = [&](std::size_t a, std::size_t b) { return merges[a].bottom > merges[b].bottom; };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(laterBottom)> ending(laterBottom);
    for (std::size_t i : byTop) {
        const Rect& m = merges[i];
        // Ranges that end above this row leave before the test. The comparison is strict because a
        // range whose bottom is this very row still shares it. Removing them first also frees
        // their left column as a key: A1:A2 must be gone from the map when A3:A4 comes.
        while (!ending.empty() && merges[ending.top()].bottom < m.top) {
            active.erase(merges[ending.top()].left);
            ending.pop();
        }
        // Finds the active range with the greatest left column not past m.right. As the active
        // ranges are disjoint, those further left end before it starts, so one test is enough.
        // Example: with A1:B3 active, C2:D2 passes, since B is left of C, while B2:C2 is refused,
        // since column 2 reaches its left column 2.
        auto it = active.upper_bound(m.right);
        if (it != active.begin() && merges[std::prev(it)->second].right >= m.left) {
            const Rect& o = merges[std::prev(it)->second];
            throw Error("the range overlaps the merged range " + rangeName(o), toStd(part), rangeName(m));
        }
        // The key cannot be taken already: an active range with the same left column would have
        // failed the test above.
        active.emplace(m.left, i);
        ending.push(i);
    }
}

// The part as UTF-8, the encoding the cell-data scanner reads: a part in UTF-16, UTF-32 or a
// declared single-byte encoding is decoded and given a UTF-8 declaration; UTF-8 is kept as it is.
QByteArray asUtf8(const QByteArray& data, const QString& part, Meter& meter)
{
    // The length is passed in because several signatures contain zero bytes, where a string
    // function would stop; it is compared with the data's size before any byte is read.
    auto starts = [&](const char* sig, int n) { return data.size() >= n && std::memcmp(data.constData(), sig, std::size_t(n)) == 0; };
    const char* name = nullptr;
    QByteArray declared;
    if (starts("\xEF\xBB\xBF", 3))
        return data;
    // The four-byte signatures have to be tried before the two-byte ones: FF FE 00 00 also starts
    // with FF FE, so UTF-32LE would otherwise be taken for UTF-16LE. The forms with "<" recognise
    // parts without a byte order mark.
    if (starts("\xFF\xFE\0\0", 4) || starts("<\0\0\0", 4))
        name = "UTF-32LE";
    else if (starts("\0\0\xFE\xFF", 4) || starts("\0\0\0<", 4))
        name = "UTF-32BE";
    else if (starts("\xFF\xFE", 2) || starts("<\0", 2))
        name = "UTF-16LE";
    else if (starts("\xFE\xFF", 2) || starts("\0<", 2))
        name = "UTF-16BE";
    else if (starts("<?xml", 5)) {
        const int end = data.indexOf("?>");
        const QByteArray decl = end > 0 ? data.left(end) : QByteArray();
        const int at = decl.indexOf("encoding");
        if (at >= 0) {
            // Steps over the 8 letters of "encoding", then over the equals sign and blanks to the
            // opening quote. The value ends at the same kind of quote. If any piece is lacking,
            // declared stays empty and the part is taken as UTF-8.
            int q = at + 8;
            while (q < decl.size() && (decl[q] == ' ' || decl[q] == '=' || decl[q] == '\t' || decl[q] == '\r' || decl[q] == '\n'))
                ++q;
            if (q < decl.size() && (decl[q] == '"' || decl[q] == '\'')) {
                const int close = decl.indexOf(decl[q], q + 1);
                if (close > q)
                    declared = decl.mid(q + 1, close - q - 1).trimmed().toLower();
            }
        }
        // Returns the same shared buffer, not a copy; loadSheet() compares the data pointers to
        // tell whether a conversion took place.
        if (declared.isEmpty() || declared == "utf-8" || declared == "utf8")
            return data;
        // name points into declared from here on, so declared must not be changed or go out of
        // scope before the last use of name.
        name = declared.constData();
    } else {
        return data;
    }
    QTextCodec* codec = QTextCodec::codecForName(name);
    if (!codec)
        throw Error(toStd(QStringLiteral("an unknown encoding \"%1\"").arg(QString::fromLatin1(name).left(40))), toStd(part));
    // The decoded text and its UTF-8 while it is made.
    Meter::Hold hold(&meter, 5 * std::uint64_t(data.size()), part);
    // The state collects what the codec could not decode. Without it, bad bytes would turn into
    // replacement characters unnoticed, and a character cut off at the end of the part would go
    // unreported.
    QTextCodec::ConverterState state;
    QString text = codec->toUnicode(data.constData(), data.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw Error("bytes that are not in the part's encoding", toStd(part));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The old declaration names the old encoding and must go. Kept behind the new one, it would
    // also make the XML malformed, as a declaration may stand only at the very start.
    if (text.startsWith(QLatin1String("<?xml"))) {
        const int end = text.indexOf(QLatin1String("?>"));
        if (end < 0)
            throw Error("a malformed XML declaration", toStd(part));
        text.remove(0, end + 2);
    }
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out.append(text.toUtf8());
    return out;
}

} // namespace

// Fills the sheet in two passes. The XML reader goes over a copy whose cell-data elements are
// emptied and yields the root, columns, merges and kept elements; then scanSheetData() takes the
// cells from the full bytes and sortLoaded() orders them. The workbook's styles have to be loaded
// before, as column styles are checked against them.
void Book::loadSheet(SheetData& s, const QByteArray& data)
{
    const QString& part = s.part;
    // Relationships of the sheet (comments, drawings, hyperlinks).
    s.relsPart = relsOf(part);
    if (ZipEntry* e = entry(s.relsPart)) {
        s.relsPart = e->name;
        s.rels = parseTree(partData(s.relsPart), s.relsPart, limits, &meter);
    } else {
        s.relsPart.clear();
    }

    // The cell data is cut out for the XML reader and scanned afterwards (sheetscan.cpp): the
    // scanner is the one reader of rows and cells, whatever the part's encoding and however many
    // cell-data elements it has.
    const QByteArray utf8 = asUtf8(data, part, meter);
    // When asUtf8() handed back the same buffer there is nothing new to account for, so 0 is held;
    // a converted copy is held until this function ends.
    Meter::Hold holdUtf8(&meter, utf8.constData() == data.constData() ? 0 : std::uint64_t(utf8.size()), part);
    std::vector<DataSpan> spans;
    if (!findSheetData(utf8, spans))
        spans.clear(); // the XML reader below refuses what could not be followed
    // The part without its cell data: each cell-data element becomes an empty one of its name.
    auto nameEnd = [&](const DataSpan& d) {
        // Gives the index just past the element's name, starting after its "<". The name keeps its
        // namespace prefix in the cut copy, while the attributes of the cell-data element are
        // dropped.
        int n = d.elemBegin + 1;
        while (n < utf8.size() && utf8[n] != '>' && utf8[n] != '/' && utf8[n] != ' ' && utf8[n] != '\t'
               && utf8[n] != '\n' && utf8[n] != '\r')
            ++n;
        return n;
    };
    // Computes the exact size of the cut copy, so that it can be accounted for and reserved before
    // it is built. Each element shrinks to "<name" plus "/>": a "<sheetData>" element of 1000
    // bytes leaves 10 + 2 = 12, so 988 are taken off.
    qint64 restSize = utf8.size();
    for (const DataSpan& d : spans)
        restSize -= (d.elemEnd - d.elemBegin) - (nameEnd(d) - d.elemBegin + 2);
    Meter::Hold holdRest(&meter, std::uint64_t(restSize), part);
    QByteArray rest;
    rest.reserve(int(restSize));
    // from is the end of the last element cut. The loop copies what lies between the elements,
    // which needs the spans in document order and not overlapping.
    int from = 0;
    for (const DataSpan& d : spans) {
        const int n = nameEnd(d);
        rest.append(utf8.constData() + from, d.elemBegin - from);
        rest.append(utf8.constData() + d.elemBegin, n - d.elemBegin);
        rest.append("/>");
        from = d.elemEnd;
    }
    rest.append(utf8.constData() + from, utf8.size() - from);
    XmlIn in(rest, part, limits, &meter);
    QXmlStreamReader& r = in.r();
    in.toRoot();
    if (r.name() != QLatin1String("worksheet")) {
        // A chart sheet or dialog sheet: kept whole, without cells.
        s.worksheet = false;
        return;
    }
    {
        XNode root;
        root.name = ownedText(r.qualifiedName());
        // The reader reports namespace declarations apart from the attributes. Both have to be
        // kept, or prefixes used in the kept elements would be undeclared when the part is
        // written.
        for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
            root.attrs.push_back({d.prefix().isEmpty() ? QStringLiteral("xmlns") : QLatin1String("xmlns:") + d.prefix(),
                                  ownedText(d.namespaceUri())});
        for (const QXmlStreamAttribute& a : r.attributes())
            root.attrs.push_back({ownedText(a.qualifiedName()), ownedText(a.value())});
        s.root = std::move(root);
    }
    const QString pfx = prefixOf(s.root.name);
    // A modelled element stands once among the kept children, where it first came, however
    // often the part repeats it: its content is written from the model, all of it in one place.
    std::vector<const char*> placed;
    auto placeholder = [&](const char* local) {
        for (const char* p : placed)
            if (std::strcmp(p, local) == 0)
                return;
        placed.push_back(local);
        s.root.children.push_back(XNode::element(pfx + QLatin1String(local)));
    };
    for (;;) {
        // The branches below each read their element up to its own end tag, so an end tag that
        // arrives here is the root's.
        QXmlStreamReader::TokenType t = in.next();
        if (t == QXmlStreamReader::EndElement)
            break;
        if (r.atEnd())
            in.fail(QStringLiteral("unexpected end of the part"));
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = r.name();
        if (isName(name, "dimension")) {
            // Written anew from the cells; a claimed size is never trusted.
            in.skip();
            placeholder("dimension");
            continue;
        }
        if (isName(name, "cols")) {
            for (;;) {
                QXmlStreamReader::TokenType u = in.next();
                if (u == QXmlStreamReader::EndElement)
                    break;
                if (u != QXmlStreamReader::StartElement)
                    continue;
                ColRange c;
                for (const QXmlStreamAttribute& a : r.attributes()) {
                    const QStringRef n = a.name(), v = a.value();
                    long long iv = 0;
                    if (isName(n, "min") || isName(n, "max")) {
                        if (!parseInt(v, iv) || iv < 1 || iv > kMaxColumns)
                            in.fail(QStringLiteral("a column record outside the sheet"));
                        (isName(n, "min") ? c.min : c.max) = int(iv);
                    } else if (isName(n, "width")) {
                        if (!parseNumber(v, c.width) || c.width < 0 || c.width > 255)
                            in.fail(QStringLiteral("a bad column width"));
                    } else if (isName(n, "style")) {
                        if (!parseInt(v, iv) || iv < 0 || !styles.validXf(std::uint32_t(iv)))
                            in.fail(QStringLiteral("a column style out of range"));
                        c.style = std::uint32_t(iv);
                    } else if (isName(n, "hidden")) {
                        c.hidden = parseBool(v, false);
                    } else if (isName(n, "customWidth")) {
                        c.customWidth = parseBool(v, false);
                    } else if (isName(n, "bestFit")) {
                        c.bestFit = parseBool(v, false);
                    } else if (isName(n, "collapsed")) {
                        c.collapsed = parseBool(v, false);
                    } else if (isName(n, "outlineLevel")) {
                        // An outline level that is not a number from 0 to 7 is ignored and the
                        // column keeps its default, whereas a bad width, style or column number
                        // refuses the part.
                        if (parseInt(v, iv) && iv >= 0 && iv <= 7)
                            c.outline = std::uint8_t(iv);
                    } else {
                        // Attributes without a field of their own are kept by qualified name, and
                        // writeSheet() puts them back after the modelled ones.
                        c.attrs.push_back({ownedText(a.qualifiedName()), ownedText(v)});
                    }
                }
                if (c.min < 1 || c.max < c.min)
                    in.fail(QStringLiteral("a bad column record"));
                // Records must come in ascending order and apart from each other, across repeated
                // elements as well: 1 to 3 followed by 3 to 5 is refused, and so is 5 to 6
                // followed by 1 to 2.
                if (!s.cols.empty() && c.min <= s.cols.back().max)
                    in.fail(QStringLiteral("overlapping column records"));
                s.cols.push_back(std::move(c));
                // Moves on to the end of this record. The attributes belong to the reader's
                // current element, so they have to be read before this.
                in.skip();
            }
            placeholder("cols");
            continue;
        }
        if (isName(name, "mergeCells")) {
            for (;;) {
                QXmlStreamReader::TokenType u = in.next();
                if (u == QXmlStreamReader::EndElement)
                    break;
                if (u != QXmlStreamReader::StartElement)
                    continue;
                Rect m;
                const QString ref = r.attributes().value(QLatin1String("ref")).toString();
                if (!parseRange(toStd(ref), m))
                    in.fail(QStringLiteral("a bad merged range \"%1\"").arg(ref));
                s.merges.push_back(m);
                in.skip();
            }
            placeholder("mergeCells");
            continue;
        }
        if (!isName(name, "sheetData")) {
            s.root.children.push_back(in.readTree());
            continue;
        }
        // Every cell-data element was cut out above; one with content here is markup the cut
        // could not follow.
        for (;;) {
            QXmlStreamReader::TokenType u = in.next();
            if (u == QXmlStreamReader::EndElement)
                break;
            if (r.atEnd())
                in.fail(QStringLiteral("unexpected end of the part"));
            if (u == QXmlStreamReader::StartElement)
                in.fail(QStringLiteral("cell data that cannot be read"));
        }
        placeholder("sheetData");
    }
    // Reads on past the root's end tag, so that the reader also goes over what follows it.
    while (!r.atEnd())
        in.next();
    // Checked once all merges are in, so ranges from different elements are compared with each
    // other too.
    checkMerges(s.merges, part);
    // The spans are offsets into utf8, not into the cut copy. Several cell-data elements all add
    // to the same rows, so their rows may interleave or repeat, which sortLoaded() then puts in
    // order or refuses.
    for (const DataSpan& d : spans)
        scanSheetData(s, utf8.constData() + d.contentBegin, utf8.constData() + d.contentEnd);
    s.sortLoaded();
}


// Turns a cell's type and raw value into its kind and payload. What c.str means follows from the
// kind: an index into sst for KShared, into texts for KError, KStr and KDate. Where the value is
// missing, most types leave the cell's kind as it was; a shared string without one is an error.
void Book::setLoaded(Cell& c, const QString& type, bool hasV, const QString& v, XNode* inlineTree,
                     const QString* inlinePlain, const QString& part, int rowNo, int col)
{
    auto bad = [&](const char* what) {
        throw Error(toStd(QStringLiteral("%1 \"%2\"").arg(QLatin1String(what), v.left(40))), toStd(part),
                    toStd(sheetRef(rowNo, col)));
    };
    if (type.isEmpty() || type == QLatin1String("n")) {
        if (hasV && !v.trimmed().isEmpty()) {
            if (!parseNumber(v, c.num))
                bad("a bad number");
            c.kind = KNumber;
        }
    } else if (type == QLatin1String("s")) {
        // The limit is sstOriginal, not the current size of sst, because inline strings add
        // entries while cells load. With 10 strings from the file and 2 added since, index 10
        // exists in sst but is still refused, as the file cannot have meant it.
        long long idx = -1;
        if (!hasV || !parseInt(v, idx) || idx < 0 || std::size_t(idx) >= sstOriginal)
            bad("a shared string index out of range");
        c.kind = KShared;
        c.str = std::uint32_t(idx);
    } else if (type == QLatin1String("b")) {
        if (hasV) {
            const QString t = v.trimmed();
            if (t == QLatin1String("1") || t == QLatin1String("true"))
                c.num = 1;
            else if (t == QLatin1String("0") || t == QLatin1String("false"))
                c.num = 0;
            else
                bad("a bad boolean");
            c.kind = KBool;
        }
    } else if (type == QLatin1String("e") || type == QLatin1String("str") || type == QLatin1String("d")) {
        if (hasV) {
            c.kind = type == QLatin1String("e") ? KError : type == QLatin1String("d") ? KDate : KStr;
            // The index is taken before the text is pushed, so it is the position the text is
            // about to get. Escapes are decoded for KStr alone; errors and dates are trimmed
            // instead.
            c.str = std::uint32_t(texts.size());
            meter.charge(2 * sizeof(QString) + Meter::string(v.size()), part);
            texts.push_back(c.kind == KStr ? decodeEscapes(v) : v.trimmed());
        }
    } else if (type == QLatin1String("inlineStr")) {
        // Inline strings are moved to the shared strings, so writeSheet() later writes such a cell
        // as type "s" with an index. The plain text is preferred, then the tree, then a value
        // element.
        if (inlinePlain) {
            c.kind = KShared;
            c.str = intern(decodeEscapes(*inlinePlain));
        } else if (inlineTree) {
            QString text;
            // A lone text element carries no formatting and can be interned like any string.
            // Anything else is kept as a tree: two runs "a" and "b" give the text "ab" for
            // reading, while the tree preserves the runs.
            const bool plain = inlineTree->children.size() == 1 && inlineTree->children[0].kind == XNode::Element
                               && inlineTree->children[0].localName() == QLatin1String("t");
            for (const XNode& ch : inlineTree->children) {
                if (ch.kind != XNode::Element)
                    continue;
                if (ch.localName() == QLatin1String("t"))
                    text += ch.innerText();
                else if (ch.localName() == QLatin1String("r"))
                    if (const XNode* t = ch.child(QLatin1String("t")))
                        text += t->innerText();
            }
            text = decodeEscapes(text);
            c.kind = KShared;
            if (plain) {
                c.str = intern(text);
            } else {
                // A formatted string gets an entry of its own and is not interned, since equal
                // texts may differ in their runs. Both indexes are taken before the pushes, and
                // the tree is moved out of the caller's node, which must not be used afterwards.
                c.str = std::uint32_t(sst.size());
                meter.charge(sizeof(SstEntry) + sizeof(XNode) + Meter::string(text.size()), part);
                sst.push_back({text, int(rich.size())});
                rich.push_back(std::move(*inlineTree));
            }
        } else if (hasV) {
            c.kind = KShared;
            c.str = intern(decodeEscapes(v));
        }
    } else {
        throw Error(toStd(QStringLiteral("an unknown cell type \"%1\"").arg(type.left(20))), toStd(part),
                    toStd(sheetRef(rowNo, col)));
    }
}

// ---- Writing

namespace {

// Appends ASCII quickly.
inline void put(QByteArray& b, const char* s) { b.append(s); }
inline void putInt(QByteArray& b, long long v)
{
    char buf[24];
    // to_chars writes no terminating zero, so the length comes from the returned pointer. 24 bytes
    // hold any long long, which needs at most 20 with its sign.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    b.append(buf, int(r.ptr - buf));
}
inline void putRef(QByteArray& b, int row, int col)
{
    char buf[16];
    int n = 0;
    char letters[4];
    int k = 0;
    // Produces the letters from last to first, and the loop below turns them round. Column 28: 27
    // % 26 = 1 gives B, then 27 / 26 = 1 gives A, so "AB" is written. Subtracting 1 makes up for
    // the missing zero digit.
    for (int c = col; c > 0; c = (c - 1) / 26)
        letters[k++] = char('A' + (c - 1) % 26);
    while (k)
        buf[n++] = letters[--k];
    b.append(buf, n);
    putInt(b, row);
}

void putEscaped(XmlOut& out, const QString& s)
{
    out.text(s);
}

} // namespace

// Writes the kept children in their order, filling the modelled ones from the sheet's fields. With
// a splice, it takes in the range of the streamed rows and gives back in splice->at the byte
// offset where they belong. The sheet is not const because missing placeholders are added to its
// root.
QByteArray Book::writeSheet(SheetData& s, const std::vector<std::uint32_t>& remap, Splice* splice)
{
    XmlOut out;
    out.declaration();
    const QString pfx = prefixOf(s.root.name);
    const QByteArray p = pfx.toUtf8();
    out.start(s.root.name);
    for (const XAttr& a : s.root.attrs)
        out.attr(a.name, a.value);

    // Placeholders that the model needs and the part lacks.
    auto need = [&](const char* name) { ensureChild(s.root, name, kWorksheetOrder); };
    // The loop below writes a modelled element only where it meets its placeholder, so columns or
    // merges added to a sheet that had none would be lost without these calls.
    need("dimension");
    need("sheetData");
    if (!s.cols.empty())
        need("cols");
    if (!s.merges.empty())
        need("mergeCells");

    // Rows and cells are in order, so the first row with cells gives the top, the last one the
    // bottom, and the first and last cell of each row the sides. Rows that carry only formatting
    // do not count.
    std::optional<Rect> used;
    for (const Row& row : s.rows)
        if (!row.cells.empty()) {
            if (!used)
                used = Rect{row.r, row.cells.front().col, row.r, row.cells.back().col};
            used->bottom = row.r;
            used->left = std::min<int>(used->left, row.cells.front().col);
            used->right = std::max<int>(used->right, row.cells.back().col);
        }
    // The streamed rows are not in s.rows but belong to the sheet's extent: cells in A1:C5 and
    // streamed rows 6 to 9 of 4 columns make A1:D9.
    if (splice && splice->used) {
        if (!used) {
            used = splice->used;
        } else {
            used->top = std::min(used->top, splice->used->top);
            used->bottom = std::max(used->bottom, splice->used->bottom);
            used->left = std::min(used->left, splice->used->left);
            used->right = std::max(used->right, splice->used->right);
        }
    }

    for (const XNode& top : s.root.children) {
        if (top.kind != XNode::Element) {
            out.node(top);
            continue;
        }
        const QStringRef local = top.localName();
        if (local == QLatin1String("dimension")) {
            out.start(top.name);
            // rangeName() marks its addresses as absolute, which this attribute does not use, so
            // the dollar signs are removed. A sheet without cells is given as A1.
            out.attr(QLatin1String("ref"), used ? QString::fromStdString(rangeName(*used)).remove(QLatin1Char('$')) : QStringLiteral("A1"));
            out.end(top.name);
        } else if (local == QLatin1String("cols")) {
            // The placeholder may outlive the last column record, and the format does not allow
            // the element to be empty. The same holds for the merges below.
            if (s.cols.empty())
                continue;
            out.start(top.name);
            for (const ColRange& c : s.cols) {
                out.start(pfx + QStringLiteral("col"));
                out.attr(QLatin1String("min"), (long long)c.min);
                out.attr(QLatin1String("max"), (long long)c.max);
                char buf[32];
                // A negative width means none was set; a default is then written, and the record
                // is not marked as custom on account of it. Any width that was set is marked
                // custom, even if the part it came from did not say so.
                const double w = c.width >= 0 ? c.width : 9.140625;
                out.attr(QLatin1String("width"), QLatin1String(buf, formatNumber(w, buf)));
                if (c.style)
                    out.attr(QLatin1String("style"), (long long)c.style);
                if (c.hidden)
                    out.attr(QLatin1String("hidden"), QLatin1String("1"));
                if (c.bestFit)
                    out.attr(QLatin1String("bestFit"), QLatin1String("1"));
                if (c.customWidth || c.width >= 0)
                    out.attr(QLatin1String("customWidth"), QLatin1String("1"));
                if (c.outline)
                    out.attr(QLatin1String("outlineLevel"), (long long)c.outline);
                if (c.collapsed)
                    out.attr(QLatin1String("collapsed"), QLatin1String("1"));
                for (const XAttr& a : c.attrs)
                    out.attr(a.name, a.value);
                out.end(pfx + QStringLiteral("col"));
            }
            out.end(top.name);
        } else if (local == QLatin1String("mergeCells")) {
            if (s.merges.empty())
                continue;
            out.start(top.name);
            out.attr(QLatin1String("count"), (long long)s.merges.size());
            for (const Rect& m : s.merges) {
                out.start(pfx + QStringLiteral("mergeCell"));
                out.attr(QLatin1String("ref"), sheetRef(m.top, m.left) + QLatin1Char(':') + sheetRef(m.bottom, m.right));
                out.end(pfx + QStringLiteral("mergeCell"));
            }
            out.end(top.name);
        } else if (local == QLatin1String("sheetData")) {
            if (splice) {
                // The streamed rows follow the rows held here, inside one element.
                out.start(top.name);
                // Ends the start tag now, so that even a sheet without rows has an open element
                // with room for the streamed rows between its two tags.
                out.close();
            }
            if (s.rows.empty() && splice) {
                splice->at = out.bytes().size();
                out.end(top.name);
                continue;
            }
            if (s.rows.empty()) {
                out.start(top.name);
                out.end(top.name);
                continue;
            }
            if (!splice)
                out.start(top.name);
            // b is the buffer that out itself writes to. Rows and cells are mostly appended to it
            // directly while attributes, formulas and kept nodes go through out, so the calls must
            // stay in document order.
            QByteArray& b = out.bytes();
            b.reserve(b.size() + int(s.cellCount * 40));
            char num[32];
            for (const Row& row : s.rows) {
                if (row.cells.empty() && !row.hasRecord())
                    continue;
                b.append('<'); b.append(p); put(b, "row r=\""); putInt(b, row.r); b.append('"');
                if (row.flags & RowCustomFormat) { put(b, " s=\""); putInt(b, row.style); put(b, "\" customFormat=\"1\""); }
                if (row.ht >= 0) { put(b, " ht=\""); b.append(num, formatNumber(row.ht, num)); b.append('"'); }
                if (row.flags & RowHidden) put(b, " hidden=\"1\"");
                if (row.flags & RowCustomHeight) put(b, " customHeight=\"1\"");
                if (row.outline) { put(b, " outlineLevel=\""); putInt(b, row.outline); b.append('"'); }
                if (row.flags & RowCollapsed) put(b, " collapsed=\"1\"");
                if (row.flags & RowThickTop) put(b, " thickTop=\"1\"");
                if (row.flags & RowThickBot) put(b, " thickBot=\"1\"");
                if (row.attrs)
                    for (const XAttr& a : *row.attrs)
                        out.attr(a.name, a.value);
                if (row.cells.empty()) {
                    put(b, "/>");
                    continue;
                }
                b.append('>');
                for (const Cell& c : row.cells) {
                    const CellExtra* e = c.extra ? &s.extras[c.extra - 1] : nullptr;
                    b.append('<'); b.append(p); put(b, "c r=\""); putRef(b, row.r, c.col); b.append('"');
                    if (c.style) { put(b, " s=\""); putInt(b, c.style); b.append('"'); }
                    switch (c.kind) {
                    case KShared: put(b, " t=\"s\""); break;
                    case KBool: put(b, " t=\"b\""); break;
                    case KError: put(b, " t=\"e\""); break;
                    case KStr: put(b, " t=\"str\""); break;
                    case KDate: put(b, " t=\"d\""); break;
                    default: break;
                    }
                    if (e)
                        for (const XAttr& a : e->attrs)
                            out.attr(a.name, a.value);
                    const bool hasFormula = e && e->hasFormula;
                    const bool hasChildren = e && !e->children.empty();
                    // A cell that has only a style or attributes is closed at once. An empty cell
                    // with a formula goes on and is written with the formula but without a value.
                    if (c.kind == KEmpty && !hasFormula && !hasChildren) {
                        put(b, "/>");
                        continue;
                    }
                    b.append('>');
                    if (hasFormula) {
                        out.start(pfx + QStringLiteral("f"));
                        for (const XAttr& a : e->formulaAttrs)
                            out.attr(a.name, a.value);
                        // A formula may have attributes and no text, as the dependent cells of a
                        // shared formula do, so the element is written even then. The format wants
                        // it before the value.
                        if (!e->formula.isEmpty())
                            out.text(e->formula);
                        out.end(pfx + QStringLiteral("f"));
                    }
                    switch (c.kind) {
                    case KNumber:
                    case KBool:
                        b.append('<'); b.append(p); put(b, "v>");
                        b.append(num, formatNumber(c.num, num));
                        put(b, "</"); b.append(p); put(b, "v>");
                        break;
                    case KShared: {
                        b.append('<'); b.append(p); put(b, "v>");
                        std::uint32_t idx = c.str;
                        // Strings from the file keep their index; those added since are looked up
                        // in remap, which is indexed by the position in sst and so must reach at
                        // least to idx.
                        if (idx >= sstOriginal)
                            idx = remap[idx];
                        putInt(b, idx);
                        put(b, "</"); b.append(p); put(b, "v>");
                        break;
                    }
                    case KError:
                    case KStr:
                    case KDate:
                        b.append('<'); b.append(p); put(b, "v>");
                        // Encodes just the kind that setLoaded() decoded, so that a text goes out
                        // as it came in.
                        putEscaped(out, c.kind == KStr ? encodeEscapes(texts[c.str]) : texts[c.str]);
                        put(b, "</"); b.append(p); put(b, "v>");
                        break;
                    default:
                        break;
                    }
                    if (hasChildren)
                        for (const XNode& ch : e->children)
                            out.node(ch);
                    put(b, "</"); b.append(p); put(b, "c>");
                }
                put(b, "</"); b.append(p); put(b, "row>");
            }
            // Taken right before the end tag: RowStream::finish() cuts the written part at this
            // offset and puts the streamed rows between the halves, so no byte before it may
            // change afterwards.
            if (splice)
                splice->at = out.bytes().size();
            out.end(top.name);
        } else {
            out.node(top);
        }
    }
    out.end(s.root.name);
    return out.bytes();
}

} // namespace xlsx
