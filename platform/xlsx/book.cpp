// Loading and saving a package: parts, relationships, content types, the workbook, strings and
// comments. The cell data of sheets is in sheetio.cpp, styles in styles.cpp.
#include "platform/xlsx/book_p.h"
#include "platform/xlsx/order_p.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace xlsx {

namespace {

// Turns Qt strings into the std strings of Error and throws. Being noreturn, it lets callers test
// and then carry on without an else: partData uses its entry pointer directly after the check.
// Part and cell stay empty when the failure belongs to no particular place.
[[noreturn]] void fail(const QString& what, const QString& part = {}, const QString& cell = {})
{
    throw Error(toStd(what), toStd(part), toStd(cell));
}

// The predicate loadPackage hands to readZip. It has to accept ".rels", because the relationship
// check there reads the data of those entries directly instead of going through partData. Names
// are lowered first, so "Sheet1.XML" passes as well.
bool keepXml(const QString& name)
{
    const QString n = name.toLower();
    return n.endsWith(QLatin1String(".xml")) || n.endsWith(QLatin1String(".rels")) || n.endsWith(QLatin1String(".vml"));
}

const QString kCtWorkbook = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
const QString kCtWorksheet = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString kCtStyles = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
const QString kCtSst = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
const QString kCtComments = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml");
// Unlike the types above, this one and the next are registered by file extension through
// ensureDefault, not by an Override for a single part.
const QString kCtVml = QStringLiteral("application/vnd.openxmlformats-officedocument.vmlDrawing");
const QString kCtRels = QStringLiteral("application/vnd.openxmlformats-package.relationships+xml");
// These URIs are compared exactly by ensurePrefix when it looks for a prefix that a drawing
// already declares, so a changed character would lead to a second declaration and a second prefix.
const QString kVmlNs = QStringLiteral("urn:schemas-microsoft-com:vml");
const QString kOfficeNs = QStringLiteral("urn:schemas-microsoft-com:office:office");
const QString kExcelNs = QStringLiteral("urn:schemas-microsoft-com:office:excel");

// The plain text of an <si>/<is>/<text>: its direct <t> and the <t> of its runs, phonetic runs
// left out.
QString plainText(const XNode& n)
{
    QString out;
    for (const XNode& c : n.children) {
        if (c.kind != XNode::Element)
            continue;
        // Local names are compared, so "x:t" from a writer that prefixes the main namespace counts
        // the same as "t".
        QStringRef local = c.localName();
        if (local == QLatin1String("t"))
            out += c.innerText();
        else if (local == QLatin1String("r"))
            if (const XNode* t = c.child(QLatin1String("t")))
                out += t->innerText();
    }
    // Escapes are decoded once, on the joined text. Writing the shared strings applies
    // encodeEscapes, the opposite step.
    return decodeEscapes(out);
}

// True for exactly one child, a <t>. An entry with runs, with phonetic data beside its <t>, or
// with no child at all is not plain, and loadPackage then keeps its whole tree so that saving can
// write it back with nothing lost.
bool isPlain(const XNode& n)
{
    return n.children.size() == 1 && n.children[0].kind == XNode::Element
           && n.children[0].localName() == QLatin1String("t");
}

QString localOf(const QString& q)
{
    int colon = q.indexOf(QLatin1Char(':'));
    return colon < 0 ? q : q.mid(colon + 1);
}

// Kept runs of text may carry the prefix another writer gave the main namespace: they are
// written again under the default namespace.
void stripPrefixes(XNode& n)
{
    if (n.kind != XNode::Element)
        return;
    n.name = localOf(n.name);
    n.attrs.erase(std::remove_if(n.attrs.begin(), n.attrs.end(),
                                 [](const XAttr& a) { return a.name.startsWith(QLatin1String("xmlns")); }),
                  n.attrs.end());
    for (XNode& c : n.children)
        stripPrefixes(c);
}

} // namespace

// ---- Parts

ZipEntry* Book::entry(const QString& name)
{
    auto it = entryIndex.constFind(name.toLower());
    return it == entryIndex.constEnd() ? nullptr : &entries[std::size_t(*it)];
}

// Gives a part's uncompressed bytes and throws when the part is absent; callers for which a part
// is optional test entry first.
QByteArray Book::partData(const QString& name)
{
    ZipEntry* e = entry(name);
    if (!e)
        fail(QStringLiteral("the part is missing"), name);
    return inflateEntry(*e, limits);
}

// Replaces a part's content or appends a new part. An existing entry keeps its position and the
// spelling of its name. The content type is not touched here: callers add an Override or a Default
// themselves.
void Book::setPart(const QString& name, QByteArray data)
{
    ZipEntry* e = entry(name);
    if (!e) {
        entries.push_back(ZipEntry{});
        e = &entries.back();
        e->name = name;
        entryIndex.insert(name.toLower(), int(entries.size() - 1));
    }
    // The bytes as stored in the old package must go, since they no longer match the new data.
    e->raw.clear();
    e->data = std::move(data);
    e->hasData = true;
    e->size = quint64(e->data.size());
}

void Book::removePart(const QString& name)
{
    auto it = entryIndex.find(name.toLower());
    if (it == entryIndex.end())
        return;
    const int idx = *it;
    entries.erase(entries.begin() + idx);
    // Erasing moves the later entries down by one, so the positions in the index would be wrong;
    // with five parts, removing position 1 changes the positions of three others. The index is
    // therefore rebuilt whole.
    entryIndex.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entryIndex.insert(entries[i].name.toLower(), int(i));
    // A content type must not name a part that is gone. Relationships to the part are the caller's
    // to remove, as writeComments and preparePackage do.
    removeOverride(name);
}

// The pattern needs a "%1", or the loop could repeat one taken name without end. Numbering starts
// at 1 and fills gaps: with sheet1.xml and sheet3.xml present the answer is sheet2.xml. The name
// is not reserved until setPart is called with it.
QString Book::uniquePartName(const QString& pattern) const
{
    for (int n = 1;; ++n) {
        QString name = pattern.arg(n);
        if (!entryIndex.contains(name.toLower()))
            return name;
    }
}

void Book::setOverride(const QString& part, const QString& type)
{
    // Content types name parts with a leading slash, while entries and the rest of this class
    // leave it out: "xl/styles.xml" is listed as "/xl/styles.xml".
    const QString pn = QLatin1Char('/') + part;
    for (XNode& c : contentTypes.children)
        if (c.kind == XNode::Element && c.localName() == QLatin1String("Override")
            && c.attrOr(QLatin1String("PartName")).compare(pn, Qt::CaseInsensitive) == 0) {
            c.setAttr(QStringLiteral("ContentType"), type);
            ctDirty = true;
            return;
        }
    // The new element takes over the prefix of the root, so it lands in the same namespace even
    // when the file writes "ct:Types".
    XNode o = XNode::element(prefixOf(contentTypes.name) + QStringLiteral("Override"));
    o.attrs = {{QStringLiteral("PartName"), pn}, {QStringLiteral("ContentType"), type}};
    contentTypes.children.push_back(std::move(o));
    ctDirty = true;
}

void Book::removeOverride(const QString& part)
{
    const QString pn = QLatin1Char('/') + part;
    auto& ch = contentTypes.children;
    auto it = std::remove_if(ch.begin(), ch.end(), [&](const XNode& c) {
        return c.kind == XNode::Element && c.localName() == QLatin1String("Override")
               && c.attrOr(QLatin1String("PartName")).compare(pn, Qt::CaseInsensitive) == 0;
    });
    // Marked dirty just when something was removed; otherwise the stored content types can be
    // copied unchanged.
    if (it != ch.end()) {
        ch.erase(it, ch.end());
        ctDirty = true;
    }
}

// An extension that is already declared keeps its type, even if that differs from the one asked
// for, because other parts with the extension depend on it.
void Book::ensureDefault(const QString& ext, const QString& type)
{
    for (const XNode& c : contentTypes.children)
        if (c.kind == XNode::Element && c.localName() == QLatin1String("Default")
            && c.attrOr(QLatin1String("Extension")).compare(ext, Qt::CaseInsensitive) == 0)
            return;
    XNode d = XNode::element(prefixOf(contentTypes.name) + QStringLiteral("Default"));
    d.attrs = {{QStringLiteral("Extension"), ext}, {QStringLiteral("ContentType"), type}};
    // Defaults come before overrides.
    auto pos = std::find_if(contentTypes.children.begin(), contentTypes.children.end(), [](const XNode& c) {
        return c.kind == XNode::Element && c.localName() == QLatin1String("Override");
    });
    // With no Override in the list, pos is the end and the element is simply appended.
    contentTypes.children.insert(pos, std::move(d));
    ctDirty = true;
}

// Puts "_rels/" before the file name and ".rels" after it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels". checkRels does the reverse.
QString Book::relsOf(const QString& part)
{
    int slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship's target as a part name; empty when it leaves the package.
QString Book::resolveTarget(const QString& sourcePart, const QString& target)
{
    QString t = target;
    int hash = t.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        t.truncate(hash);
    // Decoding comes before the split, so dots and slashes written as percent escapes are handled
    // as path segments below and cannot slip past the checks.
    t = QUrl::fromPercentEncoding(t.toUtf8());
    QStringList out;
    // A relative target starts from the folder of the source part. From
    // "xl/worksheets/sheet1.xml", "../comments1.xml" starts with xl and worksheets, drops
    // worksheets and gives "xl/comments1.xml". A target with a leading slash starts from the
    // package root.
    if (!t.startsWith(QLatin1Char('/'))) {
        out = sourcePart.split(QLatin1Char('/'));
        out.removeLast();
    }
    for (const QString& seg : t.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            // A step above the root leaves the package. Callers take the empty answer as "no such
            // part".
            if (out.isEmpty())
                return QString();
            out.removeLast();
            continue;
        }
        // A colon would mean a scheme or a drive, and a backslash could act as a separator
        // elsewhere, so neither is accepted within a part name.
        if (seg.contains(QLatin1Char('\\')) || seg.contains(QLatin1Char(':')))
            return QString();
        out.append(seg);
    }
    return out.join(QLatin1Char('/'));
}

// The relative target from a source part to a part.
QString Book::relTarget(const QString& sourcePart, const QString& part)
{
    // Includes the trailing slash, so "xl/worksheets/sheet1.xml" seen from "xl/workbook.xml"
    // becomes "worksheets/sheet1.xml". A part outside the source's folder gets an absolute target
    // instead of "../" steps; resolveTarget reads both forms.
    QString dir = sourcePart.left(sourcePart.lastIndexOf(QLatin1Char('/')) + 1);
    if (part.startsWith(dir))
        return part.mid(dir.size());
    return QLatin1Char('/') + part;
}

// Appends a relationship under the lowest free id and returns that id: with rId1 and rId3 taken it
// is rId2. It sees just the tree it is given, so the caller must set the matching dirty flag,
// wbRelsDirty or the sheet's relsDirty, or the change is not written.
QString Book::addRel(XNode& rels, const QString& type, const QString& target)
{
    QSet<QString> ids;
    for (const XNode& c : rels.children)
        if (c.kind == XNode::Element)
            ids.insert(c.attrOr(QLatin1String("Id")));
    QString id;
    for (int n = 1;; ++n) {
        id = QStringLiteral("rId%1").arg(n);
        if (!ids.contains(id))
            break;
    }
    // As with content types, the element follows the prefix of its root.
    XNode r = XNode::element(prefixOf(rels.name) + QStringLiteral("Relationship"));
    r.attrs = {{QStringLiteral("Id"), id}, {QStringLiteral("Type"), type}, {QStringLiteral("Target"), target}};
    rels.children.push_back(std::move(r));
    return id;
}

// An empty relationships root, for a part that had none. An unset tree is recognised by its empty
// name, which is why the root has to be created before addRel is used on it.
static XNode newRels()
{
    XNode r = XNode::element(QStringLiteral("Relationships"));
    r.attrs = {{QStringLiteral("xmlns"), ns::pkgRel}};
    return r;
}

// Every internal relationship of every relationship part must stay inside the package.
static void checkRels(const XNode& rels, const QString& relsPart)
{
    // "xl/_rels/workbook.xml.rels" belongs to "xl/workbook.xml"; "_rels/.rels" to the package.
    QString source = relsPart;
    source.remove(QStringLiteral("_rels/"));
    // Drops the five characters of ".rels". For the package's own "_rels/.rels" nothing is left,
    // and resolveTarget then starts from the root.
    source.chop(5);
    for (const XNode& r : rels.children) {
        if (r.kind != XNode::Element)
            continue;
        // External targets, such as hyperlinks, lie outside the package by design and are never
        // opened as parts here.
        if (r.attrOr(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target = r.attrOr(QLatin1String("Target"));
        if (target.contains(QLatin1String("://")) || Book::resolveTarget(source, target).isEmpty())
            fail(QStringLiteral("a relationship leads out of the package: %1").arg(target), relsPart);
    }
}

// ---- Loading

void Book::loadPackage(const QByteArray& bytes)
{
    // The package's bytes are held while it is read (the caller's copy) and its entries after.
    meter.setBudget(limits.maxMemory);
    meter.charge(2 * quint64(bytes.size()));
    entries = readZip(bytes, limits, keepXml, &meter);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entryIndex.insert(entries[i].name.toLower(), int(i));

    const QString ctName = QStringLiteral("[Content_Types].xml");
    if (!entry(ctName))
        fail(QStringLiteral("not a workbook: the package has no content types"));
    contentTypes = parseTree(partData(ctName), ctName, limits, &meter);

    for (const ZipEntry& e : entries)
        if (e.name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive)) {
            const XNode rels = parseTree(e.data, e.name, limits, &meter);
            checkRels(rels, e.name);
            // The tree is dropped at the end of this turn, so its cost goes back to the budget;
            // otherwise many small relationship parts would add up.
            meter.release(treeCost(rels));
        }

    const QString rootRelsName = QStringLiteral("_rels/.rels");
    if (!entry(rootRelsName))
        fail(QStringLiteral("not a workbook: the package has no relationships"));
    const XNode rootRels = parseTree(partData(rootRelsName), rootRelsName, limits, &meter);
    // Cleared so that the test below sees a missing relationship and not a name the member held
    // before.
    workbookPart.clear();
    for (const XNode& r : rootRels.children)
        if (r.kind == XNode::Element && r.attrOr(QLatin1String("Type")) == reltype::officeDocument)
            workbookPart = resolveTarget(QString(), r.attrOr(QLatin1String("Target")));
    if (workbookPart.isEmpty() || !entry(workbookPart))
        fail(QStringLiteral("not a workbook: the package has no workbook part"));
    // The relationship may spell the name in another case than the package does. From here on the
    // entry's own spelling is used; the styles, strings and sheet parts are handled alike.
    workbookPart = entry(workbookPart)->name;

    workbook = parseTree(partData(workbookPart), workbookPart, limits, &meter);
    if (workbook.localName() != QLatin1String("workbook"))
        fail(QStringLiteral("not a workbook: the main part is %1").arg(workbook.name), workbookPart);
    if (const XNode* pr = workbook.child(QLatin1String("workbookPr"))) {
        // Kept in a named variable because a QStringRef only points into its string and does not
        // own it.
        const QString v = pr->attrOr(QLatin1String("date1904"));
        date1904 = parseBool(QStringRef(&v), false);
    }

    workbookRelsPart = relsOf(workbookPart);
    if (entry(workbookRelsPart))
        workbookRels = parseTree(partData(workbookRelsPart), workbookRelsPart, limits, &meter);
    else
        workbookRels = newRels();
    QHash<QString, QString> relTargets;
    for (const XNode& r : workbookRels.children) {
        // An external target is no part, so it is kept out of relTargets and cannot be picked as a
        // sheet's part below.
        if (r.kind != XNode::Element || r.attrOr(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target = resolveTarget(workbookPart, r.attrOr(QLatin1String("Target")));
        const QString type = r.attrOr(QLatin1String("Type"));
        relTargets.insert(r.attrOr(QLatin1String("Id")), target);
        if (type == reltype::sharedStrings)
            sstPart = target;
        else if (type == reltype::styles)
            stylesPart = target;
    }

    // Styles before the cells, which refer to them.
    if (!stylesPart.isEmpty() && entry(stylesPart)) {
        stylesPart = entry(stylesPart)->name;
        styles.load(parseTree(partData(stylesPart), stylesPart, limits, &meter), stylesPart);
    } else {
        // The name is cleared when the part does not exist. Should styles be written later,
        // preparePackage sees the empty name and creates the part with its relationship and
        // Override.
        stylesPart.clear();
        styles.makeDefault();
    }

    if (!sstPart.isEmpty() && entry(sstPart)) {
        sstPart = entry(sstPart)->name;
        // The table is read as a stream with a tree for one <si> at a time, so a large table is
        // not held as one big tree.
        XmlIn in(partData(sstPart), sstPart, limits, &meter);
        in.toRoot();
        while (!in.r().atEnd()) {
            QXmlStreamReader::TokenType t = in.next();
            if (t != QXmlStreamReader::StartElement)
                continue;
            if (in.r().name() != QLatin1String("si")) {
                // Other elements are skipped with their content, so that an <si> nested inside one
                // is not counted; that would shift the index of each following string.
                in.skip();
                continue;
            }
            XNode si = in.readTree();
            SstEntry e;
            e.text = plainText(si);
            // The entry's string, its node in the index (48) and its share of the table's growth.
            meter.charge(Meter::string(e.text.size()) + 48, sstPart);
            meter.chargeGrowth(sst, sstPart);
            if (!isPlain(si)) {
                // Position of the kept tree in rich. A negative value marks a plain entry, whose
                // text alone is enough to write it again.
                e.rich = int(rich.size());
                meter.chargeGrowth(rich, sstPart);
                rich.push_back(std::move(si));
            } else {
                // A plain entry's tree ends with this turn, so its cost is given back. A rich one
                // stays in memory and stays charged.
                meter.release(treeCost(si));
            }
            // Rich entries are left out, so that typing the same words into a cell does not pick
            // up their formatting. Of equal plain entries the first is the one intern answers.
            if (e.rich < 0 && !sstIdx.contains(e.text))
                sstIdx.insert(e.text, std::uint32_t(sst.size()));
            // Duplicates are appended too, since cells refer to strings by position.
            sst.push_back(std::move(e));
            if (sst.size() > limits.maxCells)
                fail(QStringLiteral("more shared strings than cells allowed"), sstPart);
        }
    } else {
        sstPart.clear();
    }
    // The line between strings of the file and strings added by intern. Positions below it are
    // never renumbered, which lets unchanged sheets be copied with their string indexes as they
    // are.
    sstOriginal = sst.size();

    XNode* sheetsNode = workbook.child(QLatin1String("sheets"));
    if (!sheetsNode)
        fail(QStringLiteral("the workbook lists no sheets"), workbookPart);
    QSet<QString> names;
    for (const XNode& s : sheetsNode->children) {
        if (s.kind != XNode::Element)
            continue;
        auto data = std::make_unique<SheetData>();
        data->meter = &meter;
        data->id = nextId++;
        // The whole <sheet> element is kept, so attributes not interpreted here are written back
        // by preparePackage.
        data->entry = s;
        data->name = s.attrOr(QLatin1String("name"));
        // Sheet names are unique regardless of case, so "Data" and "DATA" in one workbook are
        // refused.
        if (data->name.isEmpty() || names.contains(data->name.toCaseFolded()))
            fail(QStringLiteral("a sheet without a name or with a repeated name"), workbookPart);
        // The names a sheet can be given are the names a sheet can be read with: formulas and
        // peers cannot refer to one with a colon, slash or bracket.
        if (!Document::validSheetName(toStd(data->name)))
            fail(QStringLiteral("invalid sheet name \"%1\"").arg(data->name.left(40)), workbookPart);
        names.insert(data->name.toCaseFolded());
        QString rid;
        // The id attribute is found by its local name because its prefix may differ, as in "r:id"
        // or "rel:id". The colon is required, since it is the prefixed attribute that names a
        // relationship.
        for (const XAttr& a : s.attrs)
            if (localOf(a.name) == QLatin1String("id") && a.name.contains(QLatin1Char(':')))
                rid = a.value;
        data->part = relTargets.value(rid);
        ZipEntry* e = data->part.isEmpty() ? nullptr : entry(data->part);
        if (!e)
            fail(QStringLiteral("the part of sheet \"%1\" is missing").arg(data->name), workbookPart);
        data->part = e->name;
        sheets.push_back(std::move(data));
    }
    for (auto& s : sheets) {
        loadSheet(*s, partData(s->part));
        // After loadSheet, because loadComments walks the sheet's relationships.
        if (s->worksheet)
            loadComments(*s);
    }
    // Inflated copies are not needed any more: untouched parts are copied as stored.
    meter.release(2 * quint64(bytes.size()));
    for (ZipEntry& e : entries) {
        if (e.hasData && e.method != 0)
            meter.release(quint64(e.data.size()));
        e.data.clear();
        // A later partData call for such a part goes back to inflateEntry, while parts replaced
        // through setPart carry their own data.
        e.hasData = false;
    }
}

// Builds the trees of a new workbook without any sheet. preparePackage refuses that state, so a
// sheet must be added before saving. Most parts exist just as trees at first and are written at
// save, guided by isNew and the dirty flags.
void Book::createEmpty()
{
    meter.setBudget(limits.maxMemory);
    isNew = true;
    edited = true;
    contentTypes = XNode::element(QStringLiteral("Types"));
    contentTypes.attrs = {{QStringLiteral("xmlns"), ns::ct}};
    ensureDefault(QStringLiteral("rels"), kCtRels);
    ensureDefault(QStringLiteral("xml"), QStringLiteral("application/xml"));
    setOverride(workbookPart, kCtWorkbook);
    XNode rootRels = newRels();
    addRel(rootRels, reltype::officeDocument, workbookPart);
    XmlOut out;
    out.declaration();
    out.node(rootRels);
    // Written right away, because saving never writes the package's own relationships.
    setPart(QStringLiteral("_rels/.rels"), out.bytes());

    workbook = XNode::element(QStringLiteral("workbook"));
    workbook.attrs = {{QStringLiteral("xmlns"), ns::main}, {QStringLiteral("xmlns:r"), ns::rel}};
    ensureChild(workbook, "workbookPr", kWorkbookOrder);
    XNode& views = ensureChild(workbook, "bookViews", kWorkbookOrder);
    views.children.push_back(XNode::element(QStringLiteral("workbookView")));
    ensureChild(workbook, "sheets", kWorkbookOrder);
    workbookRelsPart = relsOf(workbookPart);
    workbookRels = newRels();
    wbRelsDirty = true;
    styles.makeDefault();
    stylesPart = QStringLiteral("xl/styles.xml");
    // The target is relative to the workbook's folder, so it means the "xl/styles.xml" set above
    // as long as the workbook part is in "xl/".
    addRel(workbookRels, reltype::styles, QStringLiteral("styles.xml"));
    setOverride(stylesPart, kCtStyles);
    // No styles part exists yet. Without this flag the relationship and the Override would name a
    // part that is never written.
    styles.dirty = true;
}

// ---- Sheets

SheetData* Book::sheetById(std::uint32_t id)
{
    for (auto& s : sheets)
        if (s->id == id)
            return s.get();
    return nullptr;
}

SheetData& Book::sheetOrThrow(std::uint32_t id)
{
    SheetData* s = sheetById(id);
    if (!s)
        fail(QStringLiteral("the sheet no longer exists"));
    return *s;
}

// The position in tab order, counted from 0, or -1 for an unknown id. It changes as sheets are
// added, moved or removed, while the id does not.
int Book::sheetIndex(std::uint32_t id) const
{
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i]->id == id)
            return int(i);
    return -1;
}

// Throws when the name is invalid or taken by another sheet. Self is the sheet being renamed, or
// null for a new one; leaving it out of the comparison lets "data" become "Data".
void Book::checkName(const QString& name, const SheetData* self) const
{
    if (!Document::validSheetName(toStd(name)))
        fail(QStringLiteral("invalid sheet name \"%1\"").arg(name));
    for (const auto& s : sheets)
        if (s.get() != self && s->name.compare(name, Qt::CaseInsensitive) == 0)
            fail(QStringLiteral("a sheet named \"%1\" exists").arg(name));
}

// Both refusals come before the first change, so a failed call leaves the workbook as it was. The
// sheet is then entered in all the places that must agree: its part name, the workbook's
// relationships, its <sheet> element, the content types and the sheet list.
SheetData& Book::addSheet(const QString& name)
{
    checkName(name, nullptr);
    if (fromXls)
        fail(QStringLiteral("a workbook read from an .xls file cannot get new sheets"));
    auto s = std::make_unique<SheetData>();
    s->meter = &meter;
    s->id = nextId++;
    s->name = name;
    s->part = uniquePartName(QStringLiteral("xl/worksheets/sheet%1.xml"));
    const QString rid = addRel(workbookRels, reltype::worksheet, relTarget(workbookPart, s->part));
    wbRelsDirty = true;
    // The new sheetId is one above the highest in use, not the number of sheets plus one: ids 1
    // and 4 give 5. It is the number in the file and has nothing to do with the id member.
    int maxSheetId = 0;
    for (const auto& o : sheets)
        maxSheetId = std::max(maxSheetId, o->entry.attrOr(QLatin1String("sheetId")).toInt());
    // The relationships prefix of the workbook part.
    QString rp = QStringLiteral("r");
    // The file may declare the relationships namespace under a prefix of its own. With "xmlns:rel"
    // the new element gets "rel:id"; an "r:id" there would use an undeclared prefix.
    for (const XAttr& a : workbook.attrs)
        if (a.name.startsWith(QLatin1String("xmlns:")) && a.value == ns::rel)
            rp = a.name.mid(6);
    if (rp == QLatin1String("r") && !workbook.attr(QLatin1String("xmlns:r")))
        workbook.attrs.push_back({QStringLiteral("xmlns:r"), ns::rel});
    s->entry = XNode::element(prefixOf(workbook.name) + QStringLiteral("sheet"));
    s->entry.attrs = {{QStringLiteral("name"), name},
                      {QStringLiteral("sheetId"), QString::number(maxSheetId + 1)},
                      {rp + QStringLiteral(":id"), rid}};
    s->root = XNode::element(QStringLiteral("worksheet"));
    s->root.attrs = {{QStringLiteral("xmlns"), ns::main}, {QStringLiteral("xmlns:r"), ns::rel}};
    s->root.children.push_back(XNode::element(QStringLiteral("sheetData")));
    s->dirty = true;
    setOverride(s->part, kCtWorksheet);
    setPart(s->part, QByteArray()); // reserves the name; written at save
    edited = true;
    sheets.push_back(std::move(s));
    return *sheets.back();
}

// ---- Strings

std::uint32_t Book::intern(const QString& text)
{
    auto it = sstIdx.constFind(text);
    if (it != sstIdx.constEnd())
        return *it;
    std::uint32_t idx = std::uint32_t(sst.size());
    // The entry, its text and the index's node that shares the text.
    meter.charge(sizeof(SstEntry) + Meter::string(text.size()) + 48);
    // The -1 marks the entry as plain.
    sst.push_back({text, -1});
    sstIdx.insert(text, idx);
    return idx;
}

// The index in a cell belongs to one of two tables, depending on the kind: shared strings are in
// sst, and inline strings, errors and dates are in texts. An index out of range, or a kind without
// text, gives a null string.
QString Book::cellText(const Cell& c) const
{
    switch (c.kind) {
    case KShared:
        return c.str < sst.size() ? sst[c.str].text : QString();
    case KStr:
    case KError:
    case KDate:
        return c.str < texts.size() ? texts[c.str] : QString();
    default:
        return QString();
    }
}

CellValue Book::value(const SheetData& s, const Cell& c)
{
    CellValue v;
    switch (c.kind) {
    case KNumber:
        v.type = CellType::Number;
        v.number = c.num;
        // A date stored as a number differs from other numbers just by its style, so the style
        // decides the flag. KDate cells below carry their date as text instead.
        v.isDateFormat = styles.isDate(c.style);
        break;
    case KBool:
        v.type = CellType::Bool;
        v.number = c.num;
        break;
    case KShared:
    case KStr:
        v.type = CellType::Text;
        v.text = toStd(cellText(c));
        break;
    case KError:
        v.type = CellType::Error;
        v.text = toStd(cellText(c));
        break;
    case KDate:
        v.type = CellType::Date;
        v.text = toStd(cellText(c));
        break;
    default:
        break;
    }
    if (c.extra) {
        // Extra counts from 1 and 0 means none, so a value of 3 refers to extras[2].
        const CellExtra& e = s.extras[c.extra - 1];
        // The formula is added to the cached value set above, so a formula cell reports both its
        // type and its last result.
        if (e.hasFormula) {
            v.isFormula = true;
            v.formula = toStd(e.formula);
        }
    }
    return v;
}

// ---- Comments

static const XNode* findLocal(const XNode& n, QLatin1String local)
{
    for (const XNode& c : n.children)
        if (c.kind == XNode::Element && c.localName() == local)
            return &c;
    return nullptr;
}

// Every note shape of a VML drawing, by the cell its client data names.
static void vmlNotes(XNode& parent, std::vector<std::pair<std::pair<int, int>, XNode*>>& out)
{
    for (XNode& c : parent.children) {
        if (c.kind != XNode::Element)
            continue;
        if (c.localName() == QLatin1String("shape")) {
            const XNode* cd = findLocal(c, QLatin1String("ClientData"));
            if (cd && cd->attrOr(QLatin1String("ObjectType")) == QLatin1String("Note")) {
                const XNode* row = findLocal(*cd, QLatin1String("Row"));
                const XNode* col = findLocal(*cd, QLatin1String("Column"));
                if (row && col)
                    out.push_back({{row->innerText().trimmed().toInt() + 1, col->innerText().trimmed().toInt() + 1}, &c});
            }
        } else {
            vmlNotes(c, out);
        }
    }
}

// Reads a sheet's comments and joins each with its note shape by cell. The drawing is parsed
// first, so that the shapes are at hand when the comment list is read. A sheet with no
// relationships can have no comments.
void Book::loadComments(SheetData& s)
{
    if (s.rels.name.isEmpty())
        return;
    for (const XNode& r : s.rels.children) {
        if (r.kind != XNode::Element || r.attrOr(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString type = r.attrOr(QLatin1String("Type"));
        const QString target = resolveTarget(s.part, r.attrOr(QLatin1String("Target")));
        ZipEntry* e = entry(target);
        if (!e)
            continue;
        if (type == reltype::comments)
            s.commentsPart = e->name;
        else if (type == reltype::vml && s.vmlPart.isEmpty())
            s.vmlPart = e->name;
    }
    if (!s.vmlPart.isEmpty()) {
        try {
            s.vml = parseTree(partData(s.vmlPart), s.vmlPart, limits, &meter);
        } catch (const Error&) {
            // Older drawings are not always well-formed XML; such a drawing is kept as it is and
            // replaced only when the sheet's comments change.
            s.vml = XNode();
        }
    }
    if (s.commentsPart.isEmpty())
        return;
    const XNode root = parseTree(partData(s.commentsPart), s.commentsPart, limits, &meter);
    std::vector<QString> authors;
    if (const XNode* a = root.child(QLatin1String("authors")))
        for (const XNode& c : a->children)
            if (c.kind == XNode::Element)
                authors.push_back(c.innerText());
    std::vector<std::pair<std::pair<int, int>, XNode*>> notes;
    if (!s.vml.name.isEmpty())
        vmlNotes(s.vml, notes);
    if (const XNode* list = root.child(QLatin1String("commentList")))
        for (const XNode& c : list->children) {
            if (c.kind != XNode::Element)
                continue;
            const QString ref = c.attrOr(QLatin1String("ref"));
            int row = 0, col = 0;
            if (!parseCellRef(QStringRef(&ref), row, col))
                fail(QStringLiteral("a comment with a bad cell reference \"%1\"").arg(ref), s.commentsPart);
            CommentData d;
            bool ok = false;
            const int author = c.attrOr(QLatin1String("authorId")).toInt(&ok);
            // A missing or out-of-range author id leaves the author empty and does not reject the
            // workbook.
            if (ok && author >= 0 && std::size_t(author) < authors.size())
                d.author = authors[std::size_t(author)];
            if (const XNode* t = c.child(QLatin1String("text")))
                d.text = *t;
            for (auto& n : notes)
                if (n.first == std::make_pair(row, col))
                    d.shape = *n.second;
            // The key is (row, column), both from 1. A second comment for the same cell replaces
            // the first.
            s.comments[{row, col}] = std::move(d);
        }
}

// The VML shape of a new note at a cell; the box sizes itself to its text.
static XNode noteShape(int row, int col, int shapeId)
{
    // A null text means no text child at all, which is how x:MoveWithCells and x:SizeWithCells
    // stay empty elements.
    auto el = [](const QString& name, std::vector<XAttr> attrs = {}, const QString& text = QString()) {
        XNode n = XNode::element(name);
        n.attrs = std::move(attrs);
        if (!text.isNull())
            n.setInnerText(text);
        return n;
    };
    XNode shape = el(QStringLiteral("v:shape"),
                     {{QStringLiteral("id"), QStringLiteral("_x0000_s%1").arg(shapeId)},
                      {QStringLiteral("type"), QStringLiteral("#_x0000_t202")},
                      {QStringLiteral("style"), QStringLiteral("position:absolute;margin-left:59.25pt;margin-top:1.5pt;"
                                                               "width:108pt;height:59.25pt;z-index:1;visibility:hidden;"
                                                               "mso-fit-shape-to-text:t")},
                      {QStringLiteral("fillcolor"), QStringLiteral("#ffffe1")},
                      {QStringLiteral("o:insetmode"), QStringLiteral("auto")}});
    XNode fill = el(QStringLiteral("v:fill"), {{QStringLiteral("color2"), QStringLiteral("#ffffe1")}});
    shape.children.push_back(fill);
    shape.children.push_back(el(QStringLiteral("v:shadow"), {{QStringLiteral("on"), QStringLiteral("t")},
                                                            {QStringLiteral("color"), QStringLiteral("black")},
                                                            {QStringLiteral("obscured"), QStringLiteral("t")}}));
    shape.children.push_back(el(QStringLiteral("v:path"), {{QStringLiteral("o:connecttype"), QStringLiteral("none")}}));
    XNode box = el(QStringLiteral("v:textbox"), {{QStringLiteral("style"), QStringLiteral("mso-direction-alt:auto;mso-fit-shape-to-text:t")}});
    box.children.push_back(el(QStringLiteral("div"), {{QStringLiteral("style"), QStringLiteral("text-align:left")}}));
    shape.children.push_back(box);
    XNode cd = el(QStringLiteral("x:ClientData"), {{QStringLiteral("ObjectType"), QStringLiteral("Note")}});
    cd.children.push_back(el(QStringLiteral("x:MoveWithCells")));
    cd.children.push_back(el(QStringLiteral("x:SizeWithCells")));
    // Pairs of cell and offset for the left, top, right and bottom edges, with cells counted from
    // 0. For C5 (row 5, column 3) this gives "3, 15, 4, 2, 5, 15, 8, 16", a box that begins in the
    // column to the right of the cell.
    cd.children.push_back(el(QStringLiteral("x:Anchor"), {},
                             QStringLiteral("%1, 15, %2, 2, %3, 15, %4, 16").arg(col).arg(row - 1).arg(col + 2).arg(row + 3)));
    cd.children.push_back(el(QStringLiteral("x:AutoFill"), {}, QStringLiteral("True")));
    // Back to counting from 0, the reverse of what vmlNotes does: C5 is written as Row 4 and
    // Column 2.
    cd.children.push_back(el(QStringLiteral("x:Row"), {}, QString::number(row - 1)));
    cd.children.push_back(el(QStringLiteral("x:Column"), {}, QString::number(col - 1)));
    shape.children.push_back(cd);
    return shape;
}

// A drawing with its namespaces, an id map and the text box type, but no shapes. The type has to
// remain the second child, since writeComments takes it from there for drawings that lack it.
static XNode newVml()
{
    XNode xml = XNode::element(QStringLiteral("xml"));
    xml.attrs = {{QStringLiteral("xmlns:v"), kVmlNs}, {QStringLiteral("xmlns:o"), kOfficeNs}, {QStringLiteral("xmlns:x"), kExcelNs}};
    XNode layout = XNode::element(QStringLiteral("o:shapelayout"));
    layout.attrs = {{QStringLiteral("v:ext"), QStringLiteral("edit")}};
    XNode idmap = XNode::element(QStringLiteral("o:idmap"));
    idmap.attrs = {{QStringLiteral("v:ext"), QStringLiteral("edit")}, {QStringLiteral("data"), QStringLiteral("1")}};
    layout.children.push_back(idmap);
    xml.children.push_back(layout);
    XNode type = XNode::element(QStringLiteral("v:shapetype"));
    type.attrs = {{QStringLiteral("id"), QStringLiteral("_x0000_t202")}, {QStringLiteral("coordsize"), QStringLiteral("21600,21600")},
                  {QStringLiteral("o:spt"), QStringLiteral("202")}, {QStringLiteral("path"), QStringLiteral("m,l,21600r21600,l21600,xe")}};
    XNode stroke = XNode::element(QStringLiteral("v:stroke"));
    stroke.attrs = {{QStringLiteral("joinstyle"), QStringLiteral("miter")}};
    XNode path = XNode::element(QStringLiteral("v:path"));
    path.attrs = {{QStringLiteral("gradientshapeok"), QStringLiteral("t")}, {QStringLiteral("o:connecttype"), QStringLiteral("rect")}};
    type.children.push_back(stroke);
    type.children.push_back(path);
    xml.children.push_back(type);
    return xml;
}

// Removes note shapes from a drawing (they are written again from the comments).
static void dropNotes(XNode& parent)
{
    auto& ch = parent.children;
    ch.erase(std::remove_if(ch.begin(), ch.end(), [](const XNode& c) {
                 if (c.kind != XNode::Element || c.localName() != QLatin1String("shape"))
                     return false;
                 const XNode* cd = findLocal(c, QLatin1String("ClientData"));
                 // Other shapes, such as form controls, stay in the drawing. A shape counts as a
                 // note by its client data alone.
                 return cd && cd->attrOr(QLatin1String("ObjectType")) == QLatin1String("Note");
             }),
             ch.end());
    for (XNode& c : ch)
        if (c.kind == XNode::Element)
            dropNotes(c);
}

// Looks through groups as well. A <shapetype> is a definition and does not count, so a drawing
// left with types alone may be removed.
static bool hasShapes(const XNode& parent)
{
    for (const XNode& c : parent.children)
        if (c.kind == XNode::Element && (c.localName() == QLatin1String("shape") || hasShapes(c)))
            return true;
    return false;
}

// Declares a namespace on the root under the wanted prefix when no prefix names it yet, and
// answers the prefix in use.
static QString ensurePrefix(XNode& root, const QString& want, const QString& uri)
{
    for (const XAttr& a : root.attrs)
        if (a.name.startsWith(QLatin1String("xmlns:")) && a.value == uri)
            return a.name.mid(6);
    QString p = want;
    // When the wanted prefix stands for another namespace, numbers from 2 are tried: "v", then
    // "v2", then "v3".
    for (int n = 2; root.attr(QLatin1String(("xmlns:" + p).toLatin1())); ++n)
        p = want + QString::number(n);
    root.attrs.push_back({QStringLiteral("xmlns:") + p, uri});
    return p;
}

// Renames elements and attributes throughout the subtree. The colon is part of the match, so
// renaming "v" leaves a name such as "vt:x" alone.
static void renamePrefix(XNode& n, const QString& from, const QString& to)
{
    if (from == to)
        return;
    if (n.kind == XNode::Element) {
        if (n.name.startsWith(from + QLatin1Char(':')))
            n.name = to + n.name.mid(from.size());
        for (XAttr& a : n.attrs)
            if (a.name.startsWith(from + QLatin1Char(':')))
                a.name = to + a.name.mid(from.size());
        for (XNode& c : n.children)
            renamePrefix(c, from, to);
    }
}

// Writes the comments part and the VML drawing of a sheet anew from its comments.
static void writeComments(Book& b, SheetData& s)
{
    if (s.rels.name.isEmpty())
        s.rels = newRels();
    auto dropRel = [&](const QString& type) {
        auto& ch = s.rels.children;
        QString id;
        for (auto it = ch.begin(); it != ch.end(); ++it)
            if (it->kind == XNode::Element && it->attrOr(QLatin1String("Type")) == type) {
                id = it->attrOr(QLatin1String("Id"));
                ch.erase(it);
                break;
            }
        s.relsDirty = true;
        return id;
    };
    if (s.comments.empty()) {
        if (!s.commentsPart.isEmpty()) {
            b.removePart(s.commentsPart);
            dropRel(reltype::comments);
            s.commentsPart.clear();
        }
        if (!s.vmlPart.isEmpty()) {
            if (!s.vml.name.isEmpty())
                dropNotes(s.vml);
            // A drawing that could not be parsed, or that holds no shapes once the notes are gone,
            // is removed. One with other shapes is written back without the notes.
            if (s.vml.name.isEmpty() || !hasShapes(s.vml)) {
                b.removePart(s.vmlPart);
                dropRel(reltype::vml);
                s.vmlPart.clear();
                // The element's id would otherwise refer to the relationship just dropped.
                removeChild(s.root, "legacyDrawing");
            } else {
                XmlOut out;
                out.node(s.vml);
                b.setPart(s.vmlPart, out.bytes());
            }
        }
        return;
    }
    // Comments part.
    XNode root = XNode::element(QStringLiteral("comments"));
    root.attrs = {{QStringLiteral("xmlns"), ns::main}};
    XNode authors = XNode::element(QStringLiteral("authors"));
    XNode list = XNode::element(QStringLiteral("commentList"));
    QHash<QString, int> authorIdx;
    for (auto& [pos, c] : s.comments) {
        // Each author is listed once, in order of first use, and comments refer to that position.
        // Authors Ann, Bob, Ann give the ids 0, 1, 0.
        if (!authorIdx.contains(c.author)) {
            authorIdx.insert(c.author, int(authorIdx.size()));
            XNode a = XNode::element(QStringLiteral("author"));
            a.setInnerText(c.author);
            authors.children.push_back(std::move(a));
        }
        XNode cm = XNode::element(QStringLiteral("comment"));
        cm.attrs = {{QStringLiteral("ref"), sheetRef(pos.first, pos.second)},
                    {QStringLiteral("authorId"), QString::number(authorIdx.value(c.author))}};
        // Cleaned as a copy, so the comment in memory keeps its prefixes. The name is set
        // afterwards because a comment without text has a nameless node.
        XNode text = c.text;
        stripPrefixes(text);
        text.name = QStringLiteral("text");
        cm.children.push_back(std::move(text));
        list.children.push_back(std::move(cm));
    }
    root.children.push_back(std::move(authors));
    root.children.push_back(std::move(list));
    if (s.commentsPart.isEmpty()) {
        s.commentsPart = b.uniquePartName(QStringLiteral("xl/comments%1.xml"));
        Book::addRel(s.rels, reltype::comments, Book::relTarget(s.part, s.commentsPart));
        s.relsDirty = true;
    }
    b.setOverride(s.commentsPart, kCtComments);
    {
        XmlOut out;
        out.declaration();
        out.node(root);
        // Storing the part also takes its name, so the next sheet with new comments gets another
        // number.
        b.setPart(s.commentsPart, out.bytes());
    }
    // Drawing: kept shapes of other kinds, then one note shape per comment.
    if (s.vml.name.isEmpty())
        s.vml = newVml();
    // The notes taken out here come back below from the shapes kept with the comments, so those of
    // deleted comments disappear.
    dropNotes(s.vml);
    const QString v = ensurePrefix(s.vml, QStringLiteral("v"), kVmlNs);
    const QString o = ensurePrefix(s.vml, QStringLiteral("o"), kOfficeNs);
    const QString x = ensurePrefix(s.vml, QStringLiteral("x"), kExcelNs);
    bool hasType = false;
    // A std::function, because the lambda has to call itself; the type may be nested at any depth.
    std::function<void(const XNode&)> findType = [&](const XNode& n) {
        for (const XNode& c : n.children)
            if (c.kind == XNode::Element) {
                if (c.localName() == QLatin1String("shapetype") && c.attrOr(QLatin1String("id")) == QLatin1String("_x0000_t202"))
                    hasType = true;
                findType(c);
            }
    };
    findType(s.vml);
    if (!hasType) {
        XNode fresh = newVml();
        XNode type = fresh.children[1];
        renamePrefix(type, QStringLiteral("v"), v);
        renamePrefix(type, QStringLiteral("o"), o);
        s.vml.children.push_back(std::move(type));
    }
    int shapeId = 1024;
    const int sheetNo = b.sheetIndex(s.id) + 1;
    for (auto& [pos, c] : s.comments) {
        // New shapes are numbered from the sheet's own block of 1024. For the second sheet the
        // first new note gets 2 * 1024 + 1025 - 1024 = 2049, the next 2050. Kept shapes retain
        // their ids and use up no number.
        XNode shape = c.shape.name.isEmpty() ? noteShape(pos.first, pos.second, sheetNo * 1024 + ++shapeId - 1024)
                                             : c.shape;
        // Fresh shapes are built with v, o and x and must follow the prefixes of this drawing.
        // Shapes that loadComments copied out of it already do.
        if (c.shape.name.isEmpty()) {
            renamePrefix(shape, QStringLiteral("v"), v);
            renamePrefix(shape, QStringLiteral("o"), o);
            renamePrefix(shape, QStringLiteral("x"), x);
        }
        s.vml.children.push_back(std::move(shape));
    }
    if (s.vmlPart.isEmpty()) {
        s.vmlPart = b.uniquePartName(QStringLiteral("xl/drawings/vmlDrawing%1.vml"));
        Book::addRel(s.rels, reltype::vml, Book::relTarget(s.part, s.vmlPart));
        s.relsDirty = true;
    }
    b.ensureDefault(QStringLiteral("vml"), kCtVml);
    {
        XmlOut out;
        out.node(s.vml);
        b.setPart(s.vmlPart, out.bytes());
    }
    // The sheet points at the drawing.
    QString rid;
    // The target is compared along with the type, since a sheet can have more than one VML
    // relationship and the element must name the drawing written above.
    for (const XNode& r : s.rels.children)
        if (r.kind == XNode::Element && r.attrOr(QLatin1String("Type")) == reltype::vml
            && Book::resolveTarget(s.part, r.attrOr(QLatin1String("Target"))).compare(s.vmlPart, Qt::CaseInsensitive) == 0)
            rid = r.attrOr(QLatin1String("Id"));
    const QString rp = ensurePrefix(s.root, QStringLiteral("r"), ns::rel);
    // The place of the element comes from kWorksheetOrder, as the children of a worksheet have a
    // fixed sequence in the schema.
    XNode& ld = ensureChild(s.root, "legacyDrawing", kWorksheetOrder);
    ld.attrs = {{rp + QStringLiteral(":id"), rid}};
}

// ---- Saving

QByteArray Book::savePackage()
{
    return writeZip(preparePackage());
}

// Brings the entries up to date and returns them in writing order. The pointers go into entries,
// so they must be used before parts are added or removed. The steps build on each other: comments,
// strings, sheets, styles, workbook, then the relationships and content types that the earlier
// steps may have extended. A splice applies to the one sheet it names.
std::vector<const ZipEntry*> Book::preparePackage(Splice* splice)
{
    if (sheets.empty())
        fail(QStringLiteral("a workbook needs at least one sheet"));
    if (splice)
        if (SheetData* streamed = sheetById(splice->sheet))
            streamed->dirty = true;
    // With nothing changed the entries are returned as they are, without even the recalculation
    // request.
    if (!edited && !isNew && !splice) {
        std::vector<const ZipEntry*> all;
        for (const ZipEntry& e : entries)
            all.push_back(&e);
        return all;
    }

    // Comments first: they may add parts, relationships and elements of the sheets.
    for (auto& s : sheets)
        if (s->commentsDirty) {
            writeComments(*this, *s);
            s->dirty = true;
        }

    // The calculation chain lists cells that may have moved: it goes, and the workbook asks to
    // be recalculated when opened.
    {
        auto& ch = workbookRels.children;
        for (auto it = ch.begin(); it != ch.end();) {
            if (it->kind == XNode::Element && it->attrOr(QLatin1String("Type")) == reltype::calcChain) {
                // The part goes first, because its name comes from the relationship that the next
                // line erases.
                removePart(resolveTarget(workbookPart, it->attrOr(QLatin1String("Target"))));
                it = ch.erase(it);
                wbRelsDirty = true;
            } else {
                ++it;
            }
        }
        XNode& calc = ensureChild(workbook, "calcPr", kWorkbookOrder);
        calc.setAttr(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
    }

    // Shared strings: the file's entries keep their places; new ones follow when used.
    std::vector<std::uint32_t> remap(sst.size() - sstOriginal, UINT32_MAX);
    std::size_t sstCount = 0;
    std::uint32_t next = std::uint32_t(sstOriginal);
    for (auto& s : sheets) {
        for (Row& row : s->rows)
            for (Cell& c : row.cells)
                if (c.kind == KShared) {
                    if (!s->dirty && c.str >= sstOriginal)
                        continue; // such a sheet is copied as it was
                    ++sstCount;
                    if (s->dirty && c.str >= sstOriginal && remap[c.str - sstOriginal] == UINT32_MAX)
                        remap[c.str - sstOriginal] = next++;
                }
    }
    // An unchanged table is copied as it was.
    const bool needSst = next > sstOriginal || (sstPart.isEmpty() && next > 0);
    if (needSst) {
        XmlOut out;
        out.declaration();
        out.start(QLatin1String("sst"));
        out.attr(QLatin1String("xmlns"), ns::main);
        out.attr(QLatin1String("count"), (long long)sstCount);
        out.attr(QLatin1String("uniqueCount"), (long long)next);
        auto writeEntry = [&](const SstEntry& e) {
            if (e.rich >= 0) {
                // A copy, so that the kept tree stays as read and a later save starts from the
                // same state.
                XNode si = rich[std::size_t(e.rich)];
                stripPrefixes(si);
                si.name = QStringLiteral("si");
                out.node(si);
                return;
            }
            out.start(QLatin1String("si"));
            out.start(QLatin1String("t"));
            const QString t = encodeEscapes(e.text);
            // Without the attribute, a reader may drop white space at the ends of the text or
            // alter its line breaks.
            if (!t.isEmpty() && (t.front().isSpace() || t.back().isSpace() || t.contains(QLatin1Char('\n'))))
                out.attr(QLatin1String("xml:space"), QLatin1String("preserve"));
            out.text(t);
            out.end(QLatin1String("t"));
            out.end(QLatin1String("si"));
        };
        for (std::size_t i = 0; i < sstOriginal; ++i)
            writeEntry(sst[i]);
        // Turns remap around, from new place to old position, so entries can be written in file
        // order. In the example above it becomes {12, 10}.
        std::vector<std::uint32_t> order(next - sstOriginal);
        for (std::size_t i = 0; i < remap.size(); ++i)
            if (remap[i] != UINT32_MAX)
                order[remap[i] - sstOriginal] = std::uint32_t(sstOriginal + i);
        for (std::uint32_t i : order)
            writeEntry(sst[i]);
        out.end(QLatin1String("sst"));
        if (sstPart.isEmpty()) {
            sstPart = uniquePartName(QStringLiteral("xl/sharedStrings%1.xml"));
            // The customary name has no number, so it is preferred when neither it nor the first
            // numbered name is taken.
            if (sstPart == QLatin1String("xl/sharedStrings1.xml") && !entry(QStringLiteral("xl/sharedStrings.xml")))
                sstPart = QStringLiteral("xl/sharedStrings.xml");
            addRel(workbookRels, reltype::sharedStrings, relTarget(workbookPart, sstPart));
            wbRelsDirty = true;
            setOverride(sstPart, kCtSst);
        }
        setPart(sstPart, out.bytes());
    }

    // Sheets.
    for (auto& s : sheets) {
        if (!s->dirty)
            continue;
        // The same numbering, indexed by position in the whole table. The original positions hold
        // UINT32_MAX because they have no new number.
        std::vector<std::uint32_t> fullRemap(sst.size(), UINT32_MAX);
        for (std::size_t i = 0; i < remap.size(); ++i)
            fullRemap[sstOriginal + i] = remap[i];
        setPart(s->part, writeSheet(*s, fullRemap, splice && splice->sheet == s->id ? splice : nullptr));
        // Usually the stored relationships still apply. They are written when writeComments or
        // other code changed them, and a sheet that had none gets a part name first.
        if (s->relsDirty) {
            if (s->relsPart.isEmpty())
                s->relsPart = relsOf(s->part);
            XmlOut out;
            out.declaration();
            out.node(s->rels);
            setPart(s->relsPart, out.bytes());
        }
    }

    // Styles.
    if (styles.dirty) {
        if (stylesPart.isEmpty()) {
            stylesPart = uniquePartName(QStringLiteral("xl/styles%1.xml"));
            addRel(workbookRels, reltype::styles, relTarget(workbookPart, stylesPart));
            wbRelsDirty = true;
            setOverride(stylesPart, kCtStyles);
        }
        XmlOut out;
        out.declaration();
        out.node(styles.write());
        setPart(stylesPart, out.bytes());
    }

    // Workbook: the sheet list from the sheets.
    {
        XNode& list = ensureChild(workbook, "sheets", kWorkbookOrder);
        // The list is rebuilt from sheets, so their order becomes the tab order and removed sheets
        // drop out. The name is copied in here because a rename is kept in the sheet's name
        // member.
        list.children.clear();
        for (auto& s : sheets) {
            s->entry.setAttr(QStringLiteral("name"), s->name);
            list.children.push_back(s->entry);
        }
        XmlOut out;
        out.declaration();
        out.node(workbook);
        setPart(workbookPart, out.bytes());
    }
    // After the strings and styles, either of which may have added a relationship.
    if (wbRelsDirty) {
        XmlOut out;
        out.declaration();
        out.node(workbookRels);
        setPart(workbookRelsPart, out.bytes());
    }
    // Last of the parts, since every new part above may have added an Override or a Default.
    if (ctDirty || isNew) {
        XmlOut out;
        out.declaration();
        out.node(contentTypes);
        setPart(QStringLiteral("[Content_Types].xml"), out.bytes());
    }

    // "[Content_Types].xml" first, as writers customarily put it.
    std::vector<const ZipEntry*> order;
    if (const ZipEntry* ct = entry(QStringLiteral("[Content_Types].xml")))
        order.push_back(ct);
    for (const ZipEntry& e : entries)
        if (e.name != QLatin1String("[Content_Types].xml"))
            order.push_back(&e);
    return order;
}

} // namespace xlsx
