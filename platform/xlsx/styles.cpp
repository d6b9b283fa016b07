// The style table: fonts, fills, borders, number formats and cell formats, shared and
// deduplicated by their written form; everything of styles.xml the engine does not model is kept.
#include "platform/xlsx/book_p.h"
#include "platform/xlsx/order_p.h"

namespace xlsx {

namespace {

struct Builtin {
    int id;
    const char* code;
};
// Number formats every spreadsheet program knows by number.
constexpr Builtin kBuiltin[] = {
    {0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"},
    {11, "0.00E+00"}, {12, "# ?/?"}, {13, "# ?\?/??"}, {14, "mm-dd-yy"}, {15, "d-mmm-yy"}, {16, "d-mmm"},
    {17, "mmm-yy"}, {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"}, {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mmss.0"}, {48, "##0.0E+0"},
    {49, "@"}};

// The order is fixed by the Pattern enum: derive() indexes this table with the enum value, and
// describe() casts the index found back to the enum. A name added or moved here needs the same
// change there.
const char* kPatterns[] = {"none", "solid", "darkGray", "mediumGray", "lightGray", "gray125", "gray0625",
                           "darkVertical", "darkHorizontal", "darkDown", "darkUp", "darkGrid", "darkTrellis",
                           "lightVertical", "lightHorizontal", "lightDown", "lightUp", "lightGrid", "lightTrellis"};
// Tied to the Line enum in the same two-way manner.
const char* kLines[] = {"none", "hair", "dotted", "dashDot", "thin", "mediumDashDot", "mediumDashDotDot",
                        "mediumDashed", "dashDotDot", "dashed", "thick", "medium", "double"};
// Tied to the HAlign enum; index 0, general, also serves as the fallback for unknown values.
const char* kHAligns[] = {"general", "left", "center", "centerContinuous", "right", "fill", "distributed", "justify"};
// Tied to the VAlign enum. describe() passes 2 as its fallback, which is the place of bottom in
// this list.
const char* kVAligns[] = {"top", "center", "bottom", "distributed", "justify"};

// Taking the array by reference lets the compiler supply N, so a table can grow without a separate
// length. A name that is not in the table gives fallback, so an unknown attribute value does not
// stop the reading.
template <std::size_t N>
int indexOf(const char* const (&names)[N], const QString& v, int fallback)
{
    for (std::size_t i = 0; i < N; ++i)
        if (v == QLatin1String(names[i]))
            return int(i);
    return fallback;
}

// The default palette (indexes 0-63; 64 and 65 are the system colours).
constexpr std::uint32_t kPalette[64] = {
    0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
    0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
    0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080, 0xFF008080, 0xFFC0C0C0, 0xFF808080,
    0xFF9999FF, 0xFF993366, 0xFFFFFFCC, 0xFFCCFFFF, 0xFF660066, 0xFFFF8080, 0xFF0066CC, 0xFFCCCCFF,
    0xFF000080, 0xFFFF00FF, 0xFFFFFF00, 0xFF00FFFF, 0xFF800080, 0xFF800000, 0xFF008080, 0xFF0000FF,
    0xFF00CCFF, 0xFFCCFFFF, 0xFFCCFFCC, 0xFFFFFF99, 0xFF99CCFF, 0xFFFF99CC, 0xFFCC99FF, 0xFFFFCC99,
    0xFF3366FF, 0xFF33CCCC, 0xFF99CC00, 0xFFFFCC00, 0xFFFF9900, 0xFFFF6600, 0xFF666699, 0xFF969696,
    0xFF003366, 0xFF339966, 0xFF003300, 0xFF333300, 0xFF993300, 0xFF993366, 0xFF333399, 0xFF333333};

// A missing element gives a default Color. Where several colour attributes are present the first
// in the order rgb, indexed, theme, auto is used; tint is read in addition to whichever it was.
Color readColor(const XNode* n)
{
    Color c;
    if (!n)
        return c;
    bool ok = false;
    if (const QString* v = n->attr(QLatin1String("rgb"))) {
        c.kind = Color::Rgb;
        c.argb = v->toUInt(&ok, 16);
        // Six digits carry no alpha, so the colour is made opaque: "FF8000" becomes 0xFFFF8000.
        // Eight digits keep the alpha they were written with.
        if (v->size() == 6)
            c.argb |= 0xFF000000u;
    } else if (const QString* v = n->attr(QLatin1String("indexed"))) {
        c.kind = Color::Indexed;
        c.index = v->toInt();
    } else if (const QString* v = n->attr(QLatin1String("theme"))) {
        c.kind = Color::Theme;
        c.index = v->toInt();
    } else if (n->attr(QLatin1String("auto"))) {
        c.kind = Color::Auto;
    }
    if (const QString* t = n->attr(QLatin1String("tint")))
        c.tint = t->toDouble();
    return c;
}

void writeColor(XNode& n, const Color& c)
{
    // All old attributes go first. Otherwise an element changed from a theme colour to rgb would
    // carry both.
    n.attrs.clear();
    switch (c.kind) {
    case Color::Rgb:
        // The padding to eight digits matters, since readColor() takes a six-digit value as one
        // without alpha.
        n.attrs.push_back({QStringLiteral("rgb"), QString::asprintf("%08X", c.argb)});
        break;
    case Color::Indexed:
        n.attrs.push_back({QStringLiteral("indexed"), QString::number(c.index)});
        break;
    case Color::Theme:
        n.attrs.push_back({QStringLiteral("theme"), QString::number(c.index)});
        break;
    case Color::Auto:
        n.attrs.push_back({QStringLiteral("auto"), QStringLiteral("1")});
        break;
    case Color::None:
        break;
    }
    // Seventeen significant digits are enough for a double to read back as exactly the same value.
    // A colour of kind None is left without attributes, tint included.
    if (c.tint != 0 && c.kind != Color::None)
        n.attrs.push_back({QStringLiteral("tint"), QString::number(c.tint, 'g', 17)});
}

// Returns copies of the element children, or an empty list when the container is absent. Text
// nodes are skipped because a position in the list is the id that cell formats refer to.
std::vector<XNode> listOf(const XNode& root, const char* name)
{
    std::vector<XNode> out;
    if (const XNode* n = root.child(QLatin1String(name)))
        for (const XNode& c : n->children)
            if (c.kind == XNode::Element)
                out.push_back(c);
    return out;
}

// Scans the first section of a number format for a date or time letter standing outside quotes,
// escapes and brackets. "d-mmm" answers true at its first character, while "0.00" runs to the end
// and answers false.
bool isDateCode(const QString& code)
{
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        QChar ch = code[i];
        if (quoted) {
            if (ch == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            // These three characters take the next one with them as a literal, a width or a fill
            // character, so the d in "\d0" is not a day.
            ++i;
        } else if (ch == QLatin1Char('[')) {
            int end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                return false;
            // A bracket holding only hours, minutes or seconds is elapsed time, as in "[h]:mm".
            // Other brackets are jumped over whole, so the d in "[Red]0.00" does not make it a
            // date.
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            if (inner == QLatin1String("h") || inner == QLatin1String("hh") || inner == QLatin1String("m")
                || inner == QLatin1String("mm") || inner == QLatin1String("s") || inner == QLatin1String("ss"))
                return true;
            i = end;
        } else if (ch == QLatin1Char(';')) {
            return false; // the first section decides
        } else {
            const QChar l = ch.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y') || l == QLatin1Char('h')
                || l == QLatin1Char('s'))
                return true;
            // Russian format codes of the spreadsheet programs ("ДД.ММ.ГГГГ").
            if (l == QChar(0x0434) || l == QChar(0x0433) || l == QChar(0x0447) || l == QChar(0x043C))
                return true;
        }
    }
    return false;
}

} // namespace

// Answers 0 for any index outside the table, the system colours 64 and 65 among them.
std::uint32_t defaultIndexedColor(int index)
{
    if (index >= 0 && index < 64)
        return kPalette[index];
    return 0;
}

// The workbook's own palette goes first, as far as it reaches; an index behind its end falls back
// to the default colours.
std::uint32_t Styles::indexed(int i) const
{
    if (i >= 0 && std::size_t(i) < palette.size())
        return palette[std::size_t(i)];
    return defaultIndexedColor(i);
}

// Finds a node by its serialized form, or appends it. Entries are neither moved nor removed here,
// so ids already stored in cell formats and cells stay valid as the list grows.
int Styles::intern(std::vector<XNode>& list, QHash<QByteArray, int>& idx, XNode node)
{
    // The key has to be made before node is moved into the list.
    const QByteArray key = serialize(node);
    auto it = idx.constFind(key);
    if (it != idx.constEnd())
        return *it;
    list.push_back(std::move(node));
    idx.insert(key, int(list.size() - 1));
    return int(list.size() - 1);
}

// Splits the style sheet into the lists that the other methods work on and keeps the full tree in
// root for write(). The steps build on each other: defaults fill empty lists, then the lists are
// indexed, then each cell format is checked against them. The lookup tables are added to and not
// emptied, so a fresh object is expected.
void Styles::load(const XNode& r, const QString& part)
{
    root = r;
    if (root.localName() != QLatin1String("styleSheet"))
        throw Error("not a style sheet", toStd(part));
    fonts = listOf(root, "fonts");
    fills = listOf(root, "fills");
    borders = listOf(root, "borders");
    xfs = listOf(root, "cellXfs");
    const QString pfx = prefixOf(root.name);
    // From here on no list may be empty: derive() takes entry 0 of the cell formats and size() - 1
    // of the others as its bounds. A sheet without fonts therefore gets one.
    if (fonts.empty()) {
        XNode f = XNode::element(pfx + QStringLiteral("font"));
        XNode sz = XNode::element(pfx + QStringLiteral("sz"));
        sz.attrs = {{QStringLiteral("val"), QStringLiteral("11")}};
        XNode name = XNode::element(pfx + QStringLiteral("name"));
        name.attrs = {{QStringLiteral("val"), QStringLiteral("Calibri")}};
        f.children = {sz, name};
        fonts.push_back(f);
    }
    if (fills.empty()) {
        // Two fills are made because the file format reserves the first two places for none and
        // gray125; a fill added later starts at id 2.
        for (const char* pt : {"none", "gray125"}) {
            XNode f = XNode::element(pfx + QStringLiteral("fill"));
            XNode p = XNode::element(pfx + QStringLiteral("patternFill"));
            p.attrs = {{QStringLiteral("patternType"), QLatin1String(pt)}};
            f.children.push_back(p);
            fills.push_back(f);
        }
    }
    if (borders.empty()) {
        XNode b = XNode::element(pfx + QStringLiteral("border"));
        for (const char* e : {"left", "right", "top", "bottom", "diagonal"})
            b.children.push_back(XNode::element(pfx + QLatin1String(e)));
        borders.push_back(b);
    }
    if (xfs.empty()) {
        XNode x = XNode::element(pfx + QStringLiteral("xf"));
        x.attrs = {{QStringLiteral("numFmtId"), QStringLiteral("0")}, {QStringLiteral("fontId"), QStringLiteral("0")},
                   {QStringLiteral("fillId"), QStringLiteral("0")}, {QStringLiteral("borderId"), QStringLiteral("0")},
                   {QStringLiteral("xfId"), QStringLiteral("0")}};
        xfs.push_back(x);
    }
    // The first of several equal entries gets the index. The later ones stay in their list, since
    // cell formats may refer to them by position.
    auto index = [](const std::vector<XNode>& list, QHash<QByteArray, int>& idx) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QByteArray key = serialize(list[i]);
            if (!idx.contains(key))
                idx.insert(key, int(i));
        }
    };
    index(fonts, fontIdx);
    index(fills, fillIdx);
    index(borders, borderIdx);
    index(xfs, xfIdx);
    for (const XNode& f : listOf(root, "numFmts")) {
        const int id = f.attrOr(QLatin1String("numFmtId")).toInt();
        const QString code = f.attrOr(QLatin1String("formatCode"));
        fmts[id] = code;
        // When two ids carry the same code, formatId() will answer the first one read. Both ids
        // still resolve through fmts.
        if (!fmtIdx.contains(code))
            fmtIdx.insert(code, id);
        // Keeps nextFmt above the ids in use, so a new format cannot take over one of them: after
        // reading id 170 it is at least 171.
        nextFmt = std::max(nextFmt, id + 1);
    }
    // Every reference of a cell format must stay inside its lists.
    for (const XNode& x : xfs) {
        // An absent attribute counts as 0, which exists because the lists were given defaults
        // above. Text that is no number, a negative value or one past the end stops the loading
        // with an error.
        auto check = [&](const char* attr, std::size_t size) {
            bool ok = true;
            const QString* v = x.attr(QLatin1String(attr));
            const int i = v ? v->toInt(&ok) : 0;
            if (!ok || i < 0 || std::size_t(i) >= size)
                throw Error(std::string("a cell format refers to a missing ") + attr, toStd(part));
        };
        check("fontId", fonts.size());
        check("fillId", fills.size());
        check("borderId", borders.size());
    }
    // The position among the elements is the colour index, so the order has to be kept; entries
    // after the 64th are ignored.
    if (const XNode* colors = root.child(QLatin1String("colors")))
        if (const XNode* ic = colors->child(QLatin1String("indexedColors")))
            for (const XNode& c : ic->children)
                if (c.kind == XNode::Element && palette.size() < 64)
                    palette.push_back(readColor(&c).argb);
    // -1 means not yet worked out; isDate() replaces it with 0 or 1 on first use.
    dateCache.assign(xfs.size(), -1);
}

// Builds only the parts that load() does not supply: one base format and the Normal style that
// points to it through xfId 0. load() then adds the default font, fills, border and cell format,
// so a new book and an opened one are set up by the same code.
void Styles::makeDefault()
{
    XNode r = XNode::element(QStringLiteral("styleSheet"));
    r.attrs = {{QStringLiteral("xmlns"), ns::main}};
    XNode styleXfs = XNode::element(QStringLiteral("cellStyleXfs"));
    XNode x = XNode::element(QStringLiteral("xf"));
    x.attrs = {{QStringLiteral("numFmtId"), QStringLiteral("0")}, {QStringLiteral("fontId"), QStringLiteral("0")},
               {QStringLiteral("fillId"), QStringLiteral("0")}, {QStringLiteral("borderId"), QStringLiteral("0")}};
    styleXfs.attrs = {{QStringLiteral("count"), QStringLiteral("1")}};
    styleXfs.children.push_back(x);
    XNode cellStyles = XNode::element(QStringLiteral("cellStyles"));
    cellStyles.attrs = {{QStringLiteral("count"), QStringLiteral("1")}};
    XNode normal = XNode::element(QStringLiteral("cellStyle"));
    normal.attrs = {{QStringLiteral("name"), QStringLiteral("Normal")}, {QStringLiteral("xfId"), QStringLiteral("0")},
                    {QStringLiteral("builtinId"), QStringLiteral("0")}};
    cellStyles.children.push_back(normal);
    r.children.push_back(styleXfs);
    r.children.push_back(cellStyles);
    load(r, QStringLiteral("xl/styles.xml"));
}

// Starts from a copy of the loaded tree and replaces the modelled lists in it, so elements that
// are not modelled come through as they were read. ensureChild gets the order table because the
// schema fixes the sequence of these elements.
XNode Styles::write() const
{
    XNode r = root;
    const QString pfx = prefixOf(r.name);
    auto put = [&](const char* name, const std::vector<XNode>& list) {
        XNode& n = ensureChild(r, name, kStylesheetOrder);
        n.children = list;
        n.setAttr(QStringLiteral("count"), QString::number(list.size()));
    };
    // A sheet without custom formats gets no empty numFmts element.
    if (!fmts.empty()) {
        XNode& n = ensureChild(r, "numFmts", kStylesheetOrder);
        n.children.clear();
        for (const auto& [id, code] : fmts) {
            XNode f = XNode::element(pfx + QStringLiteral("numFmt"));
            f.attrs = {{QStringLiteral("numFmtId"), QString::number(id)}, {QStringLiteral("formatCode"), code}};
            n.children.push_back(f);
        }
        n.setAttr(QStringLiteral("count"), QString::number(fmts.size()));
    }
    put("fonts", fonts);
    put("fills", fills);
    put("borders", borders);
    put("cellXfs", xfs);
    return r;
}

// Codes defined in the file come before the built-in ones, so a file that redefines an id is shown
// with its own code. An id known to neither gives General.
QString Styles::formatCode(int id) const
{
    auto it = fmts.find(id);
    if (it != fmts.end())
        return it->second;
    for (const Builtin& b : kBuiltin)
        if (b.id == id)
            return QLatin1String(b.code);
    return QStringLiteral("General");
}

// Searches the built-in codes, then General in any case, then the file's codes, and registers a
// new id only when all three fail. "0.00%" gives 10 and "general" gives 0 without adding anything.
int Styles::formatId(const QString& code)
{
    for (const Builtin& b : kBuiltin)
        if (code == QLatin1String(b.code))
            return b.id;
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return 0;
    auto it = fmtIdx.constFind(code);
    if (it != fmtIdx.constEnd())
        return *it;
    const int id = nextFmt++;
    fmts[id] = code;
    fmtIdx.insert(code, id);
    return id;
}

bool Styles::isDate(std::uint32_t xf)
{
    if (xf >= xfs.size())
        return false;
    // derive() can append formats after loading, so the cache is extended to match. This comes
    // before the reference c is taken, as a resize may move the storage.
    if (dateCache.size() < xfs.size())
        dateCache.resize(xfs.size(), -1);
    std::int8_t& c = dateCache[xf];
    if (c < 0) {
        const int id = xfs[xf].attrOr(QLatin1String("numFmtId")).toInt();
        // The id ranges decide only when the file gives no code for the id. With its own code
        // "0.00", id 14 is a plain number in spite of the range. The answer can be cached because
        // existing cell formats are not edited in place.
        bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
        if (fmts.count(id))
            date = isDateCode(fmts.at(id));
        c = date ? 1 : 0;
    }
    return c == 1;
}

// Works on copies of the cell format and of the font, fill and border it uses, then interns each.
// Other cells with the old format therefore keep their look, and applying the same change to ten
// cells of one format yields one shared id.
int Styles::derive(int xf, const StyleChange& ch)
{
    // The lists and formats only grow during this call, so comparing the sums at the end is enough
    // to tell whether something was added.
    const std::size_t sizes = fonts.size() + fills.size() + borders.size() + xfs.size() + fmts.size();
    // An id outside the list is treated like clearAll: the change is applied on top of format 0.
    XNode x = (xf >= 0 && std::size_t(xf) < xfs.size() && !ch.clearAll) ? xfs[std::size_t(xf)] : xfs[0];
    const QString pfx = prefixOf(x.name);
    // Negative ids become 0 here, and the std::min at each use covers the upper end, so the list
    // access stays inside its bounds.
    auto idOf = [&](const char* name) {
        const int i = x.attrOr(QLatin1String(name)).toInt();
        return i < 0 ? 0 : i;
    };
    if (ch.bold || ch.italic || ch.fontColor) {
        XNode f = fonts[std::size_t(std::min<int>(idOf("fontId"), int(fonts.size()) - 1))];
        // The old element is removed in either case, so a val="0" on it cannot survive. Switching
        // off means leaving the element out.
        auto flag = [&](const char* name, bool on) {
            const int i = f.childIndex(QLatin1String(name));
            if (i >= 0)
                f.children.erase(f.children.begin() + i);
            if (on)
                f.children.insert(f.children.begin(), XNode::element(pfx + QLatin1String(name)));
        };
        // Each flag is put at the front of the font, so italic goes first and bold second to end
        // up as b, i.
        if (ch.italic)
            flag("i", *ch.italic);
        if (ch.bold)
            flag("b", *ch.bold);
        if (ch.fontColor) {
            XNode* c = f.child(QLatin1String("color"));
            // The pointer is taken from back() after the insertion, because push_back may move the
            // children.
            if (!c) {
                f.children.push_back(XNode::element(pfx + QStringLiteral("color")));
                c = &f.children.back();
            }
            writeColor(*c, *ch.fontColor);
        }
        x.setAttr(QStringLiteral("fontId"), QString::number(intern(fonts, fontIdx, f)));
        x.setAttr(QStringLiteral("applyFont"), QStringLiteral("1"));
    }
    if (ch.pattern || ch.fillColor) {
        XNode f = fills[std::size_t(std::min<int>(idOf("fillId"), int(fills.size()) - 1))];
        XNode* pf = f.child(QLatin1String("patternFill"));
        if (!pf) {
            // A gradient gives way to a pattern.
            f.children.clear();
            f.children.push_back(XNode::element(pfx + QStringLiteral("patternFill")));
            pf = &f.children.back();
        }
        if (ch.pattern) {
            // Clearing a pattern also removes its colours. If the same change brings a fill
            // colour, the step below finds the type none and makes the fill solid again.
            if (*ch.pattern == Pattern::None) {
                pf->attrs = {{QStringLiteral("patternType"), QStringLiteral("none")}};
                pf->children.clear();
            } else {
                pf->setAttr(QStringLiteral("patternType"), QLatin1String(kPatterns[int(*ch.pattern)]));
            }
        }
        if (ch.fillColor) {
            const QString type = pf->attrOr(QLatin1String("patternType"), QStringLiteral("none"));
            if (type == QLatin1String("none"))
                pf->setAttr(QStringLiteral("patternType"), QStringLiteral("solid"));
            // The colour a solid fill shows is its foreground.
            writeColor(ensureChild(*pf, "fgColor", kPatternOrder), *ch.fillColor);
            // An existing background is left alone; a missing one gets the system colour 64.
            if (!pf->child(QLatin1String("bgColor")))
                writeColor(ensureChild(*pf, "bgColor", kPatternOrder), Color::indexed(64));
        }
        x.setAttr(QStringLiteral("fillId"), QString::number(intern(fills, fillIdx, f)));
        x.setAttr(QStringLiteral("applyFill"), QStringLiteral("1"));
    }
    if (ch.borderEdges) {
        XNode b = borders[std::size_t(std::min<int>(idOf("borderId"), int(borders.size()) - 1))];
        const std::pair<int, const char*> edges[] = {{EdgeTop, "top"}, {EdgeBottom, "bottom"}, {EdgeLeft, "left"}, {EdgeRight, "right"}};
        for (const auto& [bit, name] : edges) {
            // borderEdges is a set of bits, and edges not named in it keep their line. A change
            // for top and left leaves bottom and right as they were.
            if (!(ch.borderEdges & bit))
                continue;
            XNode& e = ensureChild(b, name, kBorderOrder);
            // No line is expressed by an edge without style and children, so its colour goes too.
            // Setting a line leaves a colour already there in place.
            if (ch.borderLine == Line::None) {
                e.removeAttr(QLatin1String("style"));
                e.children.clear();
            } else {
                e.setAttr(QStringLiteral("style"), QLatin1String(kLines[int(ch.borderLine)]));
            }
        }
        x.setAttr(QStringLiteral("borderId"), QString::number(intern(borders, borderIdx, b)));
        x.setAttr(QStringLiteral("applyBorder"), QStringLiteral("1"));
    }
    if (ch.numberFormat) {
        // formatId() may register a new code here, which is why fmts takes part in the size
        // comparison.
        x.setAttr(QStringLiteral("numFmtId"), QString::number(formatId(fromStd(*ch.numberFormat))));
        x.setAttr(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
    }
    if (ch.hAlign || ch.vAlign || ch.wrap) {
        XNode& a = ensureChild(x, "alignment", kXfOrder);
        if (ch.hAlign) {
            // General and bottom are what an absent attribute means, and describe() reads it that
            // way. Removing the attribute gives one written form for the default, which lets more
            // formats be shared.
            if (*ch.hAlign == HAlign::General)
                a.removeAttr(QLatin1String("horizontal"));
            else
                a.setAttr(QStringLiteral("horizontal"), QLatin1String(kHAligns[int(*ch.hAlign)]));
        }
        if (ch.vAlign) {
            if (*ch.vAlign == VAlign::Bottom)
                a.removeAttr(QLatin1String("vertical"));
            else
                a.setAttr(QStringLiteral("vertical"), QLatin1String(kVAligns[int(*ch.vAlign)]));
        }
        if (ch.wrap) {
            if (*ch.wrap)
                a.setAttr(QStringLiteral("wrapText"), QStringLiteral("1"));
            else
                a.removeAttr(QLatin1String("wrapText"));
        }
        x.setAttr(QStringLiteral("applyAlignment"), QStringLiteral("1"));
    }
    // With nothing to change the copy equals its source, and the id of the first equal entry comes
    // back without the list growing.
    const int id = intern(xfs, xfIdx, x);
    if (fonts.size() + fills.size() + borders.size() + xfs.size() + fmts.size() != sizes)
        dirty = true;
    return id;
}

// Resolves a cell format into plain values by following its ids into the font, fill and border
// lists. An unknown format gives a default Style, and a part that cannot be found leaves its
// fields at their defaults.
Style Styles::describe(int xf) const
{
    Style s;
    if (xf < 0 || std::size_t(xf) >= xfs.size())
        return s;
    const XNode& x = xfs[std::size_t(xf)];
    s.numberFormatId = x.attrOr(QLatin1String("numFmtId")).toInt();
    s.numberFormat = toStd(formatCode(s.numberFormatId));
    // Ids are checked again at this point, so one outside its list gives null and the block for
    // that part is skipped.
    const auto at = [](const std::vector<XNode>& list, int i) -> const XNode* {
        return i >= 0 && std::size_t(i) < list.size() ? &list[std::size_t(i)] : nullptr;
    };
    if (const XNode* f = at(fonts, x.attrOr(QLatin1String("fontId")).toInt())) {
        auto on = [&](const char* n) {
            const XNode* c = f->child(QLatin1String(n));
            // An element without val counts as on, so a bare b element is bold while val="0" is
            // not; a missing element is off.
            return c && parseBool(QStringRef(c->attr(QLatin1String("val"))), true);
        };
        s.bold = on("b");
        s.italic = on("i");
        // Any u element counts as underlined here, whatever its val says.
        s.underline = f->child(QLatin1String("u")) != nullptr;
        if (const XNode* sz = f->child(QLatin1String("sz")))
            s.fontSize = sz->attrOr(QLatin1String("val")).toDouble();
        if (const XNode* n = f->child(QLatin1String("name")))
            s.fontName = toStd(n->attrOr(QLatin1String("val")));
        s.fontColor = readColor(f->child(QLatin1String("color")));
    }
    if (const XNode* f = at(fills, x.attrOr(QLatin1String("fillId")).toInt()))
        if (const XNode* pf = f->child(QLatin1String("patternFill"))) {
            // A pattern name missing from the table reads as none, while the colours next to it
            // are still reported.
            s.pattern = Pattern(indexOf(kPatterns, pf->attrOr(QLatin1String("patternType"), QStringLiteral("none")), 0));
            s.fillColor = readColor(pf->child(QLatin1String("fgColor")));
            s.patternColor = readColor(pf->child(QLatin1String("bgColor")));
        }
    if (const XNode* b = at(borders, x.attrOr(QLatin1String("borderId")).toInt())) {
        auto line = [&](const char* n) {
            const XNode* e = b->child(QLatin1String(n));
            // An edge that is absent, has no style or has an unknown one reads as no line.
            return e ? Line(indexOf(kLines, e->attrOr(QLatin1String("style"), QStringLiteral("none")), 0)) : Line::None;
        };
        s.top = line("top");
        s.bottom = line("bottom");
        s.left = line("left");
        s.right = line("right");
    }
    if (const XNode* a = x.child(QLatin1String("alignment"))) {
        s.hAlign = HAlign(indexOf(kHAligns, a->attrOr(QLatin1String("horizontal"), QStringLiteral("general")), 0));
        s.vAlign = VAlign(indexOf(kVAligns, a->attrOr(QLatin1String("vertical"), QStringLiteral("bottom")), 2));
        // The value is kept in a local because QStringRef only points at a string and needs it
        // alive during the call.
        const QString w = a->attrOr(QLatin1String("wrapText"));
        s.wrap = parseBool(QStringRef(&w), false);
    }
    return s;
}

} // namespace xlsx
