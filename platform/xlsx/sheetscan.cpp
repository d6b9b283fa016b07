// The cell data of a worksheet read straight from the part's UTF-8 bytes.
//
// Cell data is nearly all of a workbook's bytes and has a small fixed grammar (rows of cells of
// values, formulas and inline strings), which this scanner reads about ten times faster than the
// general XML reader. Everything else of the part, and every element inside a cell that is not a
// value, formula or plain inline string, still goes through the XML reader with its bounds; the
// part is first checked by the reader with its cell data cut out, so a document type declaration
// or malformed markup anywhere is refused before this scanner runs.
//
// The scanner is strict: markup it does not expect is an error naming the part and cell, never a
// guess. It accepts only the predefined entities and character references.
#include "platform/xlsx/book_p.h"

#include <charconv>
#include <cstring>

namespace xlsx {

namespace {

// The four bytes XML counts as white space. std::isspace would also take form feeds and vertical
// tabs, and depends on the locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Looser than the XML name rules: every byte from 0x80 up passes, so a multi-byte UTF-8 letter
// stays in one name without being decoded. The cast is needed because plain char may be signed,
// and such bytes would then compare as negative.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_'
           || c == '-' || c == '.' || (unsigned char)c >= 0x80;
}

// Skips a comment, processing instruction or CDATA section at p ("<!--", "<?", "<![CDATA[");
// answers the position after it, or null when p starts none of them or it does not end.
const char* skipSpecial(const char* p, const char* e)
{
    // Answers the position just past the first match of the terminator, or null. The bound q + n
    // <= e keeps memcmp inside the buffer when the terminator is cut off at the end.
    auto find = [&](const char* from, const char* what) -> const char* {
        const std::size_t n = std::strlen(what);
        for (const char* q = from; q + n <= e; ++q)
            if (std::memcmp(q, what, n) == 0)
                return q + n;
        return nullptr;
    };
    // The search starts after the whole opening, so the dashes of "<!--" cannot serve as the
    // closing ones too: "<!-->" is still open and needs a later "-->".
    if (e - p >= 4 && std::memcmp(p, "<!--", 4) == 0)
        return find(p + 4, "-->");
    // Only the second byte is tested here; callers pass a p that already stands on "<".
    if (e - p >= 2 && p[1] == '?')
        return find(p + 2, "?>");
    if (e - p >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0)
        return find(p + 9, "]]>");
    return nullptr;
}

// After the name of a tag: skips its attributes to the end of the tag. Answers the position
// after ">" and whether it was "/>"; null on a malformed tag.
const char* skipTag(const char* p, const char* e, bool& selfClosing)
{
    while (p < e) {
        const char c = *p;
        // A quoted value is jumped over whole, since ">" and "/>" are legal inside it. In <a
        // b="x>y"> the tag ends at the second ">", not the first.
        if (c == '"' || c == '\'') {
            const char* q = static_cast<const char*>(std::memchr(p + 1, c, std::size_t(e - p - 1)));
            if (!q)
                return nullptr;
            p = q + 1;
        } else if (c == '>') {
            selfClosing = false;
            return p + 1;
        } else if (c == '/' && p + 1 < e && p[1] == '>') {
            selfClosing = true;
            return p + 2;
        } else if (c == '<') {
            // A "<" outside quotes means that the tag was never closed, and reading on would
            // swallow the next one.
            return nullptr;
        } else {
            ++p;
        }
    }
    return nullptr;
}

// Drops a namespace prefix, so "x:row" and "row" both give "row". The answer is a view into the
// same bytes as q.
std::string_view localName(std::string_view q)
{
    const std::size_t colon = q.find(':');
    return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

} // namespace

// Finds the byte ranges of the sheetData elements directly under the root, as offsets from the
// start of data. True with no spans means that there are none; false means markup that could not
// be followed, and spans may then already hold elements found before that point. Tags are matched
// by counting, not by name.
bool findSheetData(const QByteArray& data, std::vector<DataSpan>& spans)
{
    spans.clear();
    const char* const b = data.constData();
    const char* const e = b + data.size();
    const char* p = b;
    // Number of elements open at p: 0 before the root, 1 among its children.
    int depth = 0;
    while (p < e) {
        p = static_cast<const char*>(std::memchr(p, '<', std::size_t(e - p)));
        if (!p)
            return true;
        if (p + 1 >= e)
            return false;
        // Skipped before tags are looked at, so that a "<" inside a comment or CDATA section is
        // not counted as an element.
        if (p[1] == '!' || p[1] == '?') {
            if (p[1] == '!' && !(e - p >= 4 && std::memcmp(p, "<!--", 4) == 0)
                && !(e - p >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0))
                return false; // a declaration: left to the XML reader, which refuses it
            p = skipSpecial(p, e);
            if (!p)
                return false;
            continue;
        }
        if (p[1] == '/') {
            --depth;
            const char* q = static_cast<const char*>(std::memchr(p, '>', std::size_t(e - p)));
            if (!q)
                return false;
            p = q + 1;
            continue;
        }
        const char* nameBegin = p + 1;
        const char* q = nameBegin;
        while (q < e && isNameChar(*q))
            ++q;
        const std::string_view name(nameBegin, std::size_t(q - nameBegin));
        bool selfClosing = false;
        const char* after = skipTag(q, e, selfClosing);
        if (!after)
            return false;
        // Depth 1 limits the match to children of the root; an element of that name nested deeper,
        // as in an extension, is treated like any other. Any prefix is accepted.
        if (depth == 1 && localName(name) == "sheetData") {
            DataSpan span;
            span.elemBegin = int(p - b);
            if (selfClosing) {
                // <sheetData/> gives an empty content range placed at the end of the element, so
                // contentBegin <= contentEnd holds here as well.
                span.elemEnd = span.contentBegin = span.contentEnd = int(after - b);
                spans.push_back(span);
                p = after;
                continue;
            }
            span.contentBegin = int(after - b);
            // The matching end tag: elements inside are balanced.
            int inner = 0;
            // A separate cursor with its own count, inner, walks the content. The outer depth
            // stays at 1 because this start tag was not counted and its end tag is consumed here.
            const char* r = after;
            bool closed = false;
            while (r < e && !closed) {
                r = static_cast<const char*>(std::memchr(r, '<', std::size_t(e - r)));
                if (!r || r + 1 >= e)
                    return false;
                if (r[1] == '!' || r[1] == '?') {
                    r = skipSpecial(r, e);
                    if (!r)
                        return false;
                    continue;
                }
                if (r[1] == '/') {
                    const char* gt = static_cast<const char*>(std::memchr(r, '>', std::size_t(e - r)));
                    if (!gt)
                        return false;
                    // With nothing open inside, this end tag closes sheetData itself. For
                    // <row><c/></row></sheetData> inner goes 1, stays 1 at the self-closing c,
                    // goes back to 0, and the next end tag arrives here.
                    if (inner == 0) {
                        span.contentEnd = int(r - b);
                        span.elemEnd = int(gt + 1 - b);
                        closed = true;
                    } else {
                        --inner;
                    }
                    r = gt + 1;
                    continue;
                }
                const char* n = r + 1;
                while (n < e && isNameChar(*n))
                    ++n;
                bool sc = false;
                const char* t = skipTag(n, e, sc);
                if (!t)
                    return false;
                if (!sc)
                    ++inner;
                r = t;
            }
            // The bytes ran out right after a tag, with sheetData still open.
            if (!closed)
                return false;
            spans.push_back(span);
            p = r;
            continue;
        }
        if (!selfClosing)
            ++depth;
        p = after;
    }
    return true;
}

namespace {

// Reads the content of one sheetData element in a single forward pass. run() takes the rows and
// hands each cell to cell(); both step through the markup with startTag(), text() and endTag(),
// which move m_p forward or leave by fail(). Elements kept whole go through tree().
class Scanner {
public:
    Scanner(Book& book, SheetData& s, const char* b, const char* e) : m_book(book), m_s(s), m_p(b), m_e(e) {}

    void run();

private:
    struct Attr {
        // Both views point into the scanned bytes and own nothing, so they are valid only as long
        // as that buffer.
        std::string_view name;  // qualified
        // Entities are still undecoded; decoded() turns it into a string where that matters.
        std::string_view raw;   // value as written
    };
    struct Tag {
        std::string_view name;  // qualified
        std::string_view local;
        // Where the "<" of the tag stands; tree() copies the element from here.
        const char* begin = nullptr;
        bool selfClosing = false;
        // The first 16 attributes need no allocation; the 17th and later go to more. each() visits
        // both in the order written.
        Attr attrs[16];
        int count = 0;
        std::vector<Attr> more;
        void add(Attr a)
        {
            if (count < 16)
                attrs[count++] = a;
            else
                more.push_back(a);
        }
        template <class F>
        void each(F&& f) const
        {
            for (int i = 0; i < count; ++i)
                f(attrs[i]);
            for (const Attr& a : more)
                f(a);
        }
    };

    // Names the place from m_row and m_col. With m_row 0, between rows or while a row's own
    // attributes are read, no cell is given; with a row but m_col still 0, column 1 stands for it.
    [[noreturn]] void fail(const QString& what) const
    {
        throw Error(toStd(what), toStd(m_s.part), m_row ? toStd(sheetRef(m_row, m_col ? m_col : 1)) : std::string());
    }
    void skipSpace()
    {
        while (m_p < m_e && isSpace(*m_p))
            ++m_p;
    }
    // At "<": a start tag. False (p unchanged) when the markup is an end tag.
    bool startTag(Tag& t);
    void endTag(std::string_view local);
    void skipComments();
    // Text up to the next "<" that is not a CDATA section, entities decoded, into m_text.
    void text();
    // The element whose start tag was just read, to its end, as a tree (through the XML reader).
    XNode tree(const Tag& t);
    void skipElement(const Tag& t);
    QString decoded(std::string_view raw);
    void cell(Row& row, int rowNo, int& prevCol);

    Book& m_book;
    SheetData& m_s;
    // The read position. Every method leaves it just after what it consumed, except text(), which
    // stops on the "<" that ended the text. decoded() points it and m_e at another buffer for a
    // moment.
    const char* m_p;
    const char* m_e;
    int m_row = 0;
    int m_col = 0;
    // One buffer shared by text() and decoded(). The next call of either overwrites it, so a
    // result must be converted to a QString before anything else is decoded.
    std::string m_text;  // UTF-8
    // The opening tag that tree() puts around an element; built on first use and then kept for the
    // whole scan.
    QString m_wrapOpen;
    // The start tag of the current cell, filled by run() and read by cell(). cell() reads child
    // tags into a Tag of its own, because it still needs this one's selfClosing after the
    // attributes.
    Tag m_cellTag;
};

void Scanner::skipComments()
{
    for (;;) {
        skipSpace();
        if (m_p + 1 < m_e && m_p[0] == '<' && (m_p[1] == '!' || m_p[1] == '?')) {
            // Between elements only comments and processing instructions may stand; a CDATA
            // section here would be text outside a value, and is refused like any other "<!".
            if (!(m_e - m_p >= 4 && std::memcmp(m_p, "<!--", 4) == 0) && m_p[1] != '?')
                fail(QStringLiteral("unexpected markup in the cell data"));
            const char* q = skipSpecial(m_p, m_e);
            if (!q)
                fail(QStringLiteral("unterminated markup in the cell data"));
            m_p = q;
            continue;
        }
        return;
    }
}

// The caller must have skipped white space and comments, since anything but "<" at m_p is an
// error, the end of the data included. A false answer leaves t untouched, and the caller goes on
// with endTag().
bool Scanner::startTag(Tag& t)
{
    if (m_p >= m_e || *m_p != '<')
        fail(QStringLiteral("text where an element was expected in the cell data"));
    if (m_p + 1 < m_e && m_p[1] == '/')
        return false;
    t.begin = m_p;
    // Tags are reused from one element to the next, so the attributes of the previous one must be
    // dropped first.
    t.count = 0;
    t.more.clear();
    const char* n = m_p + 1;
    const char* q = n;
    while (q < m_e && isNameChar(*q))
        ++q;
    if (q == n)
        fail(QStringLiteral("malformed markup in the cell data"));
    t.name = std::string_view(n, std::size_t(q - n));
    t.local = localName(t.name);
    m_p = q;
    for (;;) {
        skipSpace();
        if (m_p >= m_e)
            fail(QStringLiteral("the cell data ends inside a tag"));
        if (*m_p == '>') {
            ++m_p;
            t.selfClosing = false;
            return true;
        }
        if (*m_p == '/') {
            if (m_p + 1 >= m_e || m_p[1] != '>')
                fail(QStringLiteral("malformed markup in the cell data"));
            m_p += 2;
            t.selfClosing = true;
            return true;
        }
        const char* an = m_p;
        while (m_p < m_e && isNameChar(*m_p))
            ++m_p;
        if (m_p == an)
            fail(QStringLiteral("malformed attribute in the cell data"));
        const std::string_view aname(an, std::size_t(m_p - an));
        skipSpace();
        if (m_p >= m_e || *m_p != '=')
            fail(QStringLiteral("malformed attribute in the cell data"));
        ++m_p;
        skipSpace();
        if (m_p >= m_e || (*m_p != '"' && *m_p != '\''))
            fail(QStringLiteral("malformed attribute in the cell data"));
        const char quote = *m_p++;
        const char* vb = m_p;
        const char* ve = static_cast<const char*>(std::memchr(m_p, quote, std::size_t(m_e - m_p)));
        // XML forbids a raw "<" in an attribute value. decoded() also depends on this, as it marks
        // the end of the value with a "<" of its own.
        if (!ve || std::memchr(vb, '<', std::size_t(ve - vb)))
            fail(QStringLiteral("malformed attribute in the cell data"));
        m_p = ve + 1;
        t.add({aname, std::string_view(vb, std::size_t(ve - vb))});
    }
}

// Compares without the prefix and allows blanks only after the name, as in "</c >". White space
// before the tag is not skipped here.
void Scanner::endTag(std::string_view local)
{
    if (m_e - m_p < 3 || m_p[0] != '<' || m_p[1] != '/')
        fail(QStringLiteral("an element of the cell data does not end where it should"));
    const char* n = m_p + 2;
    const char* q = n;
    while (q < m_e && isNameChar(*q))
        ++q;
    if (localName(std::string_view(n, std::size_t(q - n))) != local)
        fail(QStringLiteral("mismatched end tag in the cell data"));
    while (q < m_e && isSpace(*q))
        ++q;
    if (q >= m_e || *q != '>')
        fail(QStringLiteral("malformed end tag in the cell data"));
    m_p = q + 1;
}

// An end tag usually follows, and the caller checks it with endTag(). A comment within the text
// also stops the reading, and that endTag() then fails.
void Scanner::text()
{
    m_text.clear();
    for (;;) {
        const char* lt = static_cast<const char*>(std::memchr(m_p, '<', std::size_t(m_e - m_p)));
        if (!lt)
            fail(QStringLiteral("the cell data ends inside a text"));
        for (const char* q = m_p; q < lt;) {
            const char* amp = static_cast<const char*>(std::memchr(q, '&', std::size_t(lt - q)));
            if (!amp) {
                m_text.append(q, std::size_t(lt - q));
                break;
            }
            m_text.append(q, std::size_t(amp - q));
            // The ";" must come within 12 bytes counted from the "&", and before the next "<". The
            // longest reference needed, "&#x10FFFF;", takes 10. The limit also keeps a stray "&"
            // from searching through a long text.
            const char* semi = static_cast<const char*>(std::memchr(amp, ';', std::size_t(std::min<std::ptrdiff_t>(lt - amp, 12))));
            if (!semi)
                fail(QStringLiteral("a bad entity in the cell data"));
            const std::string_view ent(amp + 1, std::size_t(semi - amp - 1));
            if (ent == "lt") m_text += '<';
            else if (ent == "gt") m_text += '>';
            else if (ent == "amp") m_text += '&';
            else if (ent == "quot") m_text += '"';
            else if (ent == "apos") m_text += '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                unsigned cp = 0;
                const bool hex = ent[1] == 'x';
                const char* db = ent.data() + (hex ? 2 : 1);
                auto r = std::from_chars(db, ent.data() + ent.size(), cp, hex ? 16 : 10);
                // from_chars reports no digits ("&#x;") and overflow through ec, and stops early
                // at a wrong character, hence the check that it reached the end. Zero and the
                // surrogates D800 to DFFF are not characters in XML, and 10FFFF is the last code
                // point.
                if (r.ec != std::errc() || r.ptr != ent.data() + ent.size() || cp == 0 || cp > 0x10FFFF
                    || (cp >= 0xD800 && cp <= 0xDFFF))
                    fail(QStringLiteral("a bad character reference in the cell data"));
                char buf[4];
                int n;
                // Encodes the code point as UTF-8 by its size. For "&#x20AC;" the third case
                // applies: E0 | 2, 80 | 02 and 80 | 2C give the bytes E2 82 AC.
                if (cp < 0x80) { buf[0] = char(cp); n = 1; }
                else if (cp < 0x800) { buf[0] = char(0xC0 | (cp >> 6)); buf[1] = char(0x80 | (cp & 0x3F)); n = 2; }
                else if (cp < 0x10000) { buf[0] = char(0xE0 | (cp >> 12)); buf[1] = char(0x80 | ((cp >> 6) & 0x3F)); buf[2] = char(0x80 | (cp & 0x3F)); n = 3; }
                else { buf[0] = char(0xF0 | (cp >> 18)); buf[1] = char(0x80 | ((cp >> 12) & 0x3F)); buf[2] = char(0x80 | ((cp >> 6) & 0x3F)); buf[3] = char(0x80 | (cp & 0x3F)); n = 4; }
                m_text.append(buf, std::size_t(n));
            } else {
                fail(QStringLiteral("an entity reference is not allowed"));
            }
            q = semi + 1;
        }
        m_p = lt;
        // A CDATA section continues the text, so its bytes are added as they are, without entity
        // decoding, and the loop goes on behind it: a<![CDATA[<b>]]>c yields "a<b>c". The 9 and 3
        // cut off its opening and its "]]>".
        if (m_e - m_p >= 9 && std::memcmp(m_p, "<![CDATA[", 9) == 0) {
            const char* end = skipSpecial(m_p, m_e);
            if (!end)
                fail(QStringLiteral("unterminated CDATA in the cell data"));
            m_text.append(m_p + 9, std::size_t(end - 3 - (m_p + 9)));
            m_p = end;
            continue;
        }
        // The limit is in characters but m_text holds UTF-8, at most 4 bytes for each. This bound
        // therefore never refuses a text within the limit, though with a limit of 100 it lets up
        // to 400 ASCII characters through.
        if (m_text.size() > std::size_t(m_book.limits.maxTextLength) * 4)
            fail(QStringLiteral("a text longer than %1 characters").arg(m_book.limits.maxTextLength));
        return;
    }
}

// Turns an attribute value into a string. Without an "&" the bytes are converted directly and
// m_text is left alone; otherwise m_text is overwritten.
QString Scanner::decoded(std::string_view raw)
{
    if (raw.find('&') == std::string_view::npos)
        return QString::fromUtf8(raw.data(), int(raw.size()));
    // Attribute values: the same entities as text; newlines and tabs as written are blanks.
    const char* saveP = m_p;
    const char* saveE = m_e;
    std::string buf(raw);
    // text() reads up to a "<" and fails without one, so the copy gets one as its end mark. m_p
    // and m_e are pointed at the copy for the call and set back afterwards; if text() throws, the
    // scan is over anyway.
    buf.push_back('<');
    m_p = buf.data();
    m_e = buf.data() + buf.size();
    text();
    m_p = saveP;
    m_e = saveE;
    return QString::fromUtf8(m_text.data(), int(m_text.size()));
}

// Expects m_p just after the start tag t and leaves it after the matching end tag. A self-closing
// element has nothing more to skip.
void Scanner::skipElement(const Tag& t)
{
    if (t.selfClosing)
        return;
    // The element t itself counts as 1, so the loop ends with its own end tag. Start tags inside
    // go through startTag() and are checked like any other; end tags are only counted.
    int depth = 1;
    while (depth > 0) {
        const char* lt = static_cast<const char*>(std::memchr(m_p, '<', std::size_t(m_e - m_p)));
        if (!lt)
            fail(QStringLiteral("the cell data ends inside an element"));
        m_p = lt;
        if (m_p + 1 < m_e && (m_p[1] == '!' || m_p[1] == '?')) {
            const char* q = skipSpecial(m_p, m_e);
            if (!q)
                fail(QStringLiteral("unterminated markup in the cell data"));
            m_p = q;
            continue;
        }
        if (m_p + 1 < m_e && m_p[1] == '/') {
            const char* gt = static_cast<const char*>(std::memchr(m_p, '>', std::size_t(m_e - m_p)));
            if (!gt)
                fail(QStringLiteral("malformed end tag in the cell data"));
            m_p = gt + 1;
            --depth;
            continue;
        }
        Tag inner;
        startTag(inner);
        // A self-closing element never raises the depth, because the condition stops before the
        // increment.
        if (!inner.selfClosing && ++depth > int(m_book.limits.maxXmlDepth))
            fail(QStringLiteral("elements nested deeper than %1").arg(m_book.limits.maxXmlDepth));
    }
}

XNode Scanner::tree(const Tag& t)
{
    const char* begin = t.begin;
    // Moves m_p to the end of the element, so that begin to m_p is exactly its bytes, start and
    // end tags included.
    skipElement(t);
    if (m_wrapOpen.isEmpty()) {
        // The element is read inside a root that declares the worksheet's namespaces.
        m_wrapOpen = QStringLiteral("<w");
        // Cells use prefixes declared on the worksheet's root, and cut out alone they would be
        // undeclared. Taking every attribute starting with "xmlns" covers the default namespace
        // and the prefixed ones; the values were decoded on reading and must be escaped again.
        for (const XAttr& a : m_s.root.attrs)
            if (a.name.startsWith(QLatin1String("xmlns")))
                m_wrapOpen += QLatin1Char(' ') + a.name + QStringLiteral("=\"") + a.value.toHtmlEscaped() + QLatin1Char('"');
        m_wrapOpen += QLatin1Char('>');
    }
    QByteArray doc = m_wrapOpen.toUtf8();
    doc.append(begin, int(m_p - begin));
    doc.append("</w>");
    XNode w = parseTree(doc, m_s.part, m_book.limits, &m_book.meter);
    // The wrapper's first child element is the one wanted; it is moved out, as the wrapper is
    // thrown away.
    for (XNode& c : w.children)
        if (c.kind == XNode::Element)
            return std::move(c);
    fail(QStringLiteral("malformed markup in the cell data"));
}

// Reads one cell whose start tag is in m_cellTag, through its end tag. prevCol holds the column of
// the previous cell in this row, 0 at the start, and is set to this one's.
void Scanner::cell(Row& row, int rowNo, int& prevCol)
{
    Tag t;
    // A cell without a reference follows the one before it: after column 3 it is column 4. If "r"
    // is given it replaces this, and later cells count on from there.
    int col = prevCol + 1;
    std::uint32_t style = 0;
    QString type;
    std::vector<XAttr> unknown;
    // The start tag was read by the caller into m_tag.
    const Tag& c0 = m_cellTag;
    c0.each([&](const Attr& a) {
        const std::string_view n = a.name;
        if (n == "r") {
            int cr = 0, cc = 0;
            const QString v = QString::fromLatin1(a.raw.data(), int(a.raw.size()));
            if (!parseCellRef(QStringRef(&v), cr, cc))
                fail(QStringLiteral("a bad cell reference \"%1\"").arg(v.left(20)));
            // The reference repeats the row number, which must agree with the row element. m_col
            // is set first so that the error names the column written in the file.
            if (cr != rowNo) {
                m_col = cc;
                fail(QStringLiteral("a cell outside its row"));
            }
            col = cc;
        } else if (n == "s") {
            unsigned long long iv = 0;
            auto r = std::from_chars(a.raw.data(), a.raw.data() + a.raw.size(), iv);
            // Digits must fill the whole value, so "5x" is refused although from_chars reads a 5.
            // The test against 0xFFFFFFFF is needed because the cast would otherwise fold a larger
            // number onto a valid index.
            if (r.ec != std::errc() || r.ptr != a.raw.data() + a.raw.size() || !m_book.styles.validXf(std::uint32_t(iv))
                || iv > 0xFFFFFFFFull) {
                m_col = col;
                fail(QStringLiteral("a cell style out of range"));
            }
            style = std::uint32_t(iv);
        } else if (n == "t") {
            type = QString::fromLatin1(a.raw.data(), int(a.raw.size()));
        } else {
            // Charged to the meter before the copy is made, as with the formula attributes and
            // unknown row attributes below.
            m_book.meter.charge(sizeof(XAttr) + Meter::string(qsizetype(a.name.size() + a.raw.size())) + 32, m_s.part);
            unknown.push_back({QString::fromUtf8(a.name.data(), int(a.name.size())), decoded(a.raw)});
        }
    });
    m_col = col;
    // Checked after all attributes, so it covers a column that was counted on as well as one given
    // by "r".
    if (col > kMaxColumns)
        fail(QStringLiteral("a cell past the last column"));
    prevCol = col;
    // The count is kept in the book, so it carries on from one sheet to the next.
    if (++m_book.cellTotal > m_book.limits.maxCells)
        fail(QStringLiteral("more than %1 cells").arg(m_book.limits.maxCells));
    // Appended as they come; SheetData::sortLoaded() orders them and refuses a cell given twice.
    Cell& c = m_s.appendCell(row, col);
    c.style = style;
    QString v;
    bool hasV = false;
    QString inlinePlain;
    bool hasInlinePlain = false;
    XNode inlineTree;
    if (!c0.selfClosing) {
        for (;;) {
            skipComments();
            if (!startTag(t)) {
                endTag("c");
                break;
            }
            if (t.local == "v") {
                if (!t.selfClosing) {
                    text();
                    endTag("v");
                }
                // A self-closing <v/> never called text(), so m_text still holds something older;
                // length 0 gives an empty string instead. hasV is set either way, which keeps an
                // empty value apart from none.
                v = QString::fromUtf8(m_text.data(), int(t.selfClosing ? 0 : m_text.size()));
                hasV = true;
            } else if (t.local == "f") {
                CellExtra& e = m_s.extra(c);
                e.hasFormula = true;
                t.each([&](const Attr& a) {
                    m_book.meter.charge(sizeof(XAttr) + Meter::string(qsizetype(a.name.size() + a.raw.size())) + 32, m_s.part);
                    e.formulaAttrs.push_back({QString::fromUtf8(a.name.data(), int(a.name.size())), decoded(a.raw)});
                });
                if (!t.selfClosing) {
                    text();
                    endTag("f");
                    m_book.meter.charge(Meter::string(qsizetype(m_text.size())), m_s.part);
                    e.formula = QString::fromUtf8(m_text.data(), int(m_text.size()));
                }
            } else if (t.local == "is") {
                // The common form, <is><t>text</t></is>, without the XML reader.
                const char* save = m_p;
                Tag inner;
                bool simple = false;
                if (!t.selfClosing) {
                    skipSpace();
                    // Rich text or any other first child makes this false, and the element is read
                    // again as a tree. The same happens when something besides the end tag follows
                    // the <t>.
                    if (startTag(inner) && inner.local == "t") {
                        if (!inner.selfClosing) {
                            text();
                            endTag("t");
                        } else {
                            m_text.clear();
                        }
                        skipSpace();
                        if (m_e - m_p >= 2 && m_p[0] == '<' && m_p[1] == '/') {
                            endTag("is");
                            simple = true;
                        }
                    }
                }
                if (simple) {
                    inlinePlain = QString::fromUtf8(m_text.data(), int(m_text.size()));
                    hasInlinePlain = true;
                } else {
                    // Back to just after the start tag of <is>, where tree() expects to begin.
                    m_p = save;
                    inlineTree = tree(t);
                }
            } else {
                // Elements this scanner has no meaning for are kept as trees with the cell.
                m_s.extra(c).children.push_back(tree(t));
            }
        }
    }
    if (!unknown.empty())
        m_s.extra(c).attrs = std::move(unknown);
    // Done last because type, value and inline string may only be interpreted together, and the
    // type attribute alone does not tell which of them are present. A tree without a name means
    // that none was read.
    m_book.setLoaded(c, type, hasV, v, inlineTree.name.isEmpty() ? nullptr : &inlineTree,
                     hasInlinePlain ? &inlinePlain : nullptr, m_s.part, rowNo, col);
}

void Scanner::run()
{
    int prevRow = 0;
    Tag t;
    for (;;) {
        skipComments();
        if (m_p >= m_e)
            return;
        // The range holds only what stands between the sheetData tags, so an end tag at this level
        // has no start.
        if (!startTag(t))
            fail(QStringLiteral("unexpected end tag in the cell data"));
        if (t.local != "row") {
            skipElement(t);
            continue;
        }
        // A row without a number follows the one before it: after row 7 it is row 8.
        int rowNo = prevRow + 1;
        std::uint32_t rstyle = 0;
        // -1 stands for no height given; a height read from the file is between 0 and 409.5.
        double ht = -1;
        std::uint8_t flags = 0, outline = 0;
        std::vector<XAttr> unknown;
        // Any value other than "1" or "true" leaves the flag clear and is not an error.
        auto flag = [&](const Attr& a, std::uint8_t bit) {
            if (a.raw == "1" || a.raw == "true")
                flags |= bit;
        };
        t.each([&](const Attr& a) {
            const std::string_view n = a.name;
            if (n == "r") {
                long long iv = 0;
                auto r = std::from_chars(a.raw.data(), a.raw.data() + a.raw.size(), iv);
                if (r.ec != std::errc() || r.ptr != a.raw.data() + a.raw.size() || iv < 1 || iv > kMaxRows)
                    fail(QStringLiteral("a row number outside the sheet: %1").arg(QString::fromUtf8(a.raw.data(), int(std::min<std::size_t>(a.raw.size(), 20)))));
                rowNo = int(iv);
            } else if (n == "spans") {
                // Written anew.
            } else if (n == "ht") {
                const QString v = QString::fromLatin1(a.raw.data(), int(a.raw.size()));
                if (!parseNumber(v, ht) || ht < 0 || ht > 409.5)
                    fail(QStringLiteral("a bad row height"));
            } else if (n == "s") {
                unsigned long long iv = 0;
                auto r = std::from_chars(a.raw.data(), a.raw.data() + a.raw.size(), iv);
                if (r.ec != std::errc() || r.ptr != a.raw.data() + a.raw.size() || iv > 0xFFFFFFFFull
                    || !m_book.styles.validXf(std::uint32_t(iv)))
                    fail(QStringLiteral("a row style out of range"));
                rstyle = std::uint32_t(iv);
            } else if (n == "hidden") {
                flag(a, RowHidden);
            } else if (n == "customHeight") {
                flag(a, RowCustomHeight);
            } else if (n == "customFormat") {
                flag(a, RowCustomFormat);
            } else if (n == "collapsed") {
                flag(a, RowCollapsed);
            } else if (n == "thickTop") {
                flag(a, RowThickTop);
            } else if (n == "thickBot") {
                flag(a, RowThickBot);
            } else if (n == "outlineLevel") {
                // Only a single digit from 0 to 7 is taken; anything else leaves the level at 0.
                if (a.raw.size() == 1 && a.raw[0] >= '0' && a.raw[0] <= '7')
                    outline = std::uint8_t(a.raw[0] - '0');
            } else {
                m_book.meter.charge(sizeof(XAttr) + Meter::string(qsizetype(a.name.size() + a.raw.size())) + 32, m_s.part);
                unknown.push_back({QString::fromUtf8(a.name.data(), int(a.name.size())), decoded(a.raw)});
            }
        });
        prevRow = rowNo;
        // Set only after the attributes are read, since the row number may come from them. From
        // here on errors name this row.
        m_row = rowNo;
        m_col = 0;
        Row& row = m_s.appendRow(rowNo);
        row.style = rstyle;
        row.ht = ht;
        row.flags = flags;
        row.outline = outline;
        if (!unknown.empty())
            row.attrs = std::make_unique<std::vector<XAttr>>(std::move(unknown));
        if (!t.selfClosing) {
            int prevCol = 0;
            for (;;) {
                skipComments();
                // The end tag of the row is the normal way out of this loop; if the data stops
                // before it, startTag() fails.
                if (!startTag(m_cellTag)) {
                    endTag("row");
                    break;
                }
                if (m_cellTag.local != "c") {
                    skipElement(m_cellTag);
                    continue;
                }
                cell(row, rowNo, prevCol);
            }
        }
        m_row = 0;
    }
}

} // namespace

// begin and end must enclose the content of a sheetData element without its own tags, as
// contentBegin and contentEnd of a DataSpan do. An empty range adds nothing. Errors are thrown,
// and s then keeps the rows and cells added so far.
void Book::scanSheetData(SheetData& s, const char* begin, const char* end)
{
    Scanner(*this, s, begin, end).run();
}

} // namespace xlsx
