/*
 * Reads XML parts into XNode trees or plain strings, writes such trees back as bytes, and converts
 * the strings and numbers found in them. XmlIn pulls its tokens through next(), which counts the
 * depth and throws on refused input; toRoot() comes first, then readTree(), skip() and readText()
 * each begin on a StartElement and consume up to its EndElement. A Meter, when one is given, is
 * charged while the tree grows. XmlOut appends to one buffer and leaves a start tag open until
 * content or end() arrives, so attributes have to follow start() directly.
 */
#include "platform/xlsx/xml_p.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace xlsx {

// ---- XNode

const QString* XNode::attr(QLatin1String name) const
{
    // The whole qualified name is compared here, prefix included; the prefix-tolerant match of
    // sameName() is for child elements only.
    for (const XAttr& a : attrs)
        if (a.name == name)
            return &a.value;
    // A found value is returned as a pointer into attrs, so it must not be kept across setAttr()
    // or removeAttr().
    return nullptr;
}

// The fallback stands in for a missing attribute only: one that is present but empty gives the
// empty string.
QString XNode::attrOr(QLatin1String name, const QString& fallback) const
{
    const QString* v = attr(name);
    return v ? *v : fallback;
}

void XNode::setAttr(const QString& name, const QString& value)
{
    for (XAttr& a : attrs)
        if (a.name == name) {
            // A known attribute is changed in place and a new one goes to the end, so the written
            // order stays as it was read.
            a.value = value;
            return;
        }
    attrs.push_back({name, value});
}

void XNode::removeAttr(QLatin1String name)
{
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        if (it->name == name) {
            attrs.erase(it);
            return;
        }
}

// Names of the main namespace may carry a prefix in some writers' files: a name without a
// prefix matches the local name.
static bool sameName(const QString& qualified, QLatin1String name)
{
    if (qualified == name)
        return true;
    int colon = qualified.indexOf(QLatin1Char(':'));
    // For "x:row" the colon is at 1, and 5 - 1 - 1 = 3 is the length of "row"; checking the length
    // first spares most comparisons of the text.
    return colon >= 0 && name.size() == qualified.size() - colon - 1 && qualified.midRef(colon + 1) == name;
}

// Finds the first match among the direct children. The pointer refers into the children vector and
// dies when that vector grows or loses elements.
XNode* XNode::child(QLatin1String name)
{
    for (XNode& c : children)
        if (c.kind == Element && sameName(c.name, name))
            return &c;
    return nullptr;
}

const XNode* XNode::child(QLatin1String name) const
{
    return const_cast<XNode*>(this)->child(name);
}

// The index counts nodes of every kind, text and comments too, so it can be used directly on
// children.
int XNode::childIndex(QLatin1String name) const
{
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].kind == Element && sameName(children[i].name, name))
            return int(i);
    return -1;
}

QString XNode::innerText() const
{
    QString out;
    for (const XNode& c : children)
        if (c.kind == Text || c.kind == CData)
            out += c.text;
    return out;
}

// Drops all children, elements as well, and leaves the attributes alone. An empty text still
// leaves one Text node, which makes the writer produce a start and an end tag instead of "/>".
void XNode::setInnerText(const QString& text)
{
    children.clear();
    XNode t;
    t.kind = Text;
    t.text = text;
    children.push_back(std::move(t));
}

QStringRef XNode::localName() const
{
    // Without a colon indexOf() gives -1, so the reference starts at 0 and covers the whole name.
    // It points into name and is valid only while that is unchanged.
    int colon = name.indexOf(QLatin1Char(':'));
    return name.midRef(colon + 1);
}

// ---- XmlIn

void Meter::charge(std::uint64_t bytes, const QString& part)
{
    // Subtracting from the budget avoids the overflow that m_used + bytes could have, and the
    // first test keeps the subtraction from wrapping. With a budget of 100 and 70 used, a charge
    // of 40 throws because 70 > 60; the count then stays at 70.
    if (bytes > m_budget || m_used > m_budget - bytes)
        throw Error("the workbook needs more than " + std::to_string(m_budget >> 20)
                        + " MiB of memory (its memory limit)",
                    toStd(part));
    m_used += bytes;
}

QString ownedText(const QStringRef& text)
{
    return text.isEmpty() ? QString() : QString(text.unicode(), text.size());
}

std::uint64_t nodeCost(const XNode& n)
{
    // Meter::string() rounds to allocator steps: a name of 3 units costs 24 + 8 + 8 = 40, rounded
    // up to 48.
    std::uint64_t c = sizeof(XNode) + Meter::string(n.name.size()) + Meter::string(n.text.size());
    for (const XAttr& a : n.attrs)
        c += sizeof(XAttr) + Meter::string(a.name.size()) + Meter::string(a.value.size());
    if (!n.attrs.empty())
        c += 32;
    // Only the spare slots of the vector are counted here. The slots in use are the sizeof(XNode)
    // that each child reports for itself in treeCost().
    if (!n.children.empty())
        c += 32 + sizeof(XNode) * (n.children.capacity() - n.children.size());
    return c;
}

std::uint64_t treeCost(const XNode& n)
{
    std::uint64_t c = nodeCost(n);
    for (const XNode& ch : n.children)
        c += treeCost(ch);
    return c;
}

// The reader decodes the whole part into UTF-16 before it parses: twice its bytes for ASCII.
XmlIn::XmlIn(const QByteArray& data, const QString& part, const Limits& limits, Meter* meter)
    : m_r(data), m_part(part), m_limits(limits), m_meter(meter), m_decoded(meter, 2 * std::uint64_t(data.size()), part)
{
}

void XmlIn::fail(const QString& what, const QString& cell) const
{
    throw Error(toStd(what), toStd(m_part), toStd(cell));
}

QXmlStreamReader::TokenType XmlIn::next()
{
    QXmlStreamReader::TokenType t = m_r.readNext();
    switch (t) {
    case QXmlStreamReader::StartElement:
        // The root has depth 1, and a depth equal to the limit still passes. This also bounds the
        // recursion of readInto() and of the functions that later walk the tree.
        if (++m_depth > int(m_limits.maxXmlDepth))
            fail(QStringLiteral("elements nested deeper than %1").arg(m_limits.maxXmlDepth));
        break;
    case QXmlStreamReader::EndElement:
        --m_depth;
        break;
    case QXmlStreamReader::DTD:
        // Entities are refused outright: no expansion, no outside files.
        fail(QStringLiteral("a document type declaration is not allowed"));
    case QXmlStreamReader::EntityReference:
        // fail() does not return, so these cases need no break.
        fail(QStringLiteral("an entity reference is not allowed"));
    case QXmlStreamReader::Invalid:
        fail(QStringLiteral("malformed XML at line %1: %2").arg(m_r.lineNumber()).arg(m_r.errorString()));
    default:
        break;
    }
    return t;
}

void XmlIn::toRoot()
{
    while (!m_r.atEnd()) {
        if (next() == QXmlStreamReader::StartElement)
            return;
    }
    fail(QStringLiteral("no root element"));
}

// The reader must stand on the element's StartElement. Name, declarations and attributes belong to
// that token and are taken before next() moves on.
void XmlIn::readInto(XNode& node)
{
    node.kind = XNode::Element;
    node.name = ownedText(m_r.qualifiedName());
    const QXmlStreamNamespaceDeclarations decls = m_r.namespaceDeclarations();
    const QXmlStreamAttributes attrs = m_r.attributes();
    node.attrs.reserve(std::size_t(decls.size() + attrs.size()));
    for (const QXmlStreamNamespaceDeclaration& d : decls)
        node.attrs.push_back({d.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                   : QLatin1String("xmlns:") + d.prefix(),
                              ownedText(d.namespaceUri())});
    for (const QXmlStreamAttribute& a : attrs)
        node.attrs.push_back({ownedText(a.qualifiedName()), ownedText(a.value())});
    if (m_meter)
        m_meter->charge(nodeCost(node) - sizeof(XNode), m_part); // the node itself is charged by its parent
    bool hasElements = false;
    // A nested element is consumed with its end tag by the recursive call, so an EndElement seen
    // in this loop is the node's own.
    for (;;) {
        QXmlStreamReader::TokenType t = next();
        if (t == QXmlStreamReader::EndElement)
            break;
        if (t == QXmlStreamReader::EndDocument || m_r.atEnd())
            fail(QStringLiteral("unexpected end of the part"));
        XNode c;
        switch (t) {
        case QXmlStreamReader::StartElement:
            hasElements = true;
            readInto(c);
            break;
        case QXmlStreamReader::Characters:
            c.kind = m_r.isCDATA() ? XNode::CData : XNode::Text;
            c.text = ownedText(m_r.text());
            if (std::uint32_t(c.text.size()) > m_limits.maxTextLength)
                fail(QStringLiteral("a text longer than %1 characters").arg(m_limits.maxTextLength));
            break;
        case QXmlStreamReader::Comment:
            c.kind = XNode::Comment;
            c.text = ownedText(m_r.text());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            c.kind = XNode::PI;
            c.name = ownedText(m_r.processingInstructionTarget());
            c.text = ownedText(m_r.processingInstructionData());
            break;
        default:
            continue;
        }
        // Either way two XNode sizes are charged, as nodeCost() contains one itself. An element's
        // name and attributes were already charged in its own readInto(), and nodeCost(c) would
        // count them again.
        if (m_meter)
            m_meter->charge(sizeof(XNode) + (t == QXmlStreamReader::StartElement ? sizeof(XNode) : nodeCost(c)), m_part);
        node.children.push_back(std::move(c));
    }
    if (hasElements) {
        // Indentation between elements carries nothing; text inside leaf elements is kept.
        auto& ch = node.children;
        // "<a> <b/> </a>" keeps just b, while "<t> </t>" has no element inside and keeps its
        // blank. Blank CData sections stay in both cases.
        ch.erase(std::remove_if(ch.begin(), ch.end(),
                                [](const XNode& n) {
                                    return n.kind == XNode::Text && n.text.trimmed().isEmpty();
                                }),
                 ch.end());
    }
}

XNode XmlIn::readTree()
{
    XNode n;
    readInto(n);
    return n;
}

void XmlIn::skip()
{
    // Starts at 1 for the start tag already read: in "<a><b/></a>" b raises it to 2 and back to 1,
    // and the end of a brings it to 0.
    int depth = 1;
    while (depth > 0) {
        QXmlStreamReader::TokenType t = next();
        if (t == QXmlStreamReader::StartElement)
            ++depth;
        else if (t == QXmlStreamReader::EndElement)
            --depth;
        else if (m_r.atEnd())
            fail(QStringLiteral("unexpected end of the part"));
    }
}

QString XmlIn::readText()
{
    QString out;
    for (;;) {
        QXmlStreamReader::TokenType t = next();
        if (t == QXmlStreamReader::Characters) {
            // Text can arrive in several pieces, for instance around a comment, so it is joined
            // and the limit applies to the sum.
            out += m_r.text();
            if (std::uint32_t(out.size()) > m_limits.maxTextLength)
                fail(QStringLiteral("a text longer than %1 characters").arg(m_limits.maxTextLength));
        } else if (t == QXmlStreamReader::StartElement) {
            // Text inside nested elements is left out of the result.
            skip();
        } else if (t == QXmlStreamReader::EndElement) {
            return out;
        } else if (m_r.atEnd()) {
            fail(QStringLiteral("unexpected end of the part"));
        }
    }
}

XNode parseTree(const QByteArray& data, const QString& part, const Limits& limits, Meter* meter)
{
    XmlIn in(data, part, limits, meter);
    in.toRoot();
    XNode root = in.readTree();
    // Reading on to the end makes next() reject malformed content after the root. On return the
    // charge for the decoded text is released with the XmlIn, while the charge for the tree
    // remains in the meter.
    while (!in.r().atEnd())
        in.next();
    return root;
}

// ---- XmlOut

void XmlOut::escape(const QString& s, bool attribute)
{
    const QChar* p = s.constData();
    const QChar* e = p + s.size();
    // Start of the stretch not yet written. For "a&b", "a" is flushed at the ampersand, the
    // replacement is appended, and the last flush writes "b". Stretches break only at replaced
    // characters, so a surrogate pair reaches toUtf8() whole.
    const QChar* run = p;
    auto flush = [&](const QChar* upTo) {
        if (upTo > run)
            m_b.append(QString::fromRawData(run, int(upTo - run)).toUtf8());
    };
    for (; p < e; ++p) {
        ushort c = p->unicode();
        const char* rep = nullptr;
        char buf[12];
        if (c == '&')
            rep = "&amp;";
        else if (c == '<')
            rep = "&lt;";
        else if (c == '>')
            rep = "&gt;";
        else if (attribute && c == '"')
            rep = "&quot;";
        else if (c < 0x20 && (attribute || (c != '\n' && c != '\t'))) {
            if (c == '\n' || c == '\t' || c == '\r') {
                // A parser turns raw line breaks and tabs in attribute values into spaces, and a
                // raw carriage return in text into a line feed; written as "&#10;" and the like
                // they survive.
                std::snprintf(buf, sizeof buf, "&#%d;", int(c));
                rep = buf;
            } else {
                rep = "?"; // not representable in XML 1.0; callers encode such text first
            }
        } else if (c == 0xFFFE || c == 0xFFFF) {
            rep = "?";
        }
        if (rep) {
            flush(p);
            m_b.append(rep);
            run = p + 1;
        }
    }
    flush(e);
}

void XmlOut::attr(QLatin1String name, QLatin1String value)
{
    m_b.append(' ');
    m_b.append(name.data(), name.size());
    m_b.append("=\"");
    escape(QString(value), true);
    m_b.append('"');
}

void XmlOut::attr(QLatin1String name, const QString& value)
{
    m_b.append(' ');
    m_b.append(name.data(), name.size());
    m_b.append("=\"");
    escape(value, true);
    m_b.append('"');
}

void XmlOut::attr(const QString& name, const QString& value)
{
    m_b.append(' ');
    m_b.append(name.toUtf8());
    m_b.append("=\"");
    escape(value, true);
    m_b.append('"');
}

void XmlOut::attr(QLatin1String name, long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters, and digits and a sign need no
    // escaping.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    m_b.append(' ');
    m_b.append(name.data(), name.size());
    m_b.append("=\"");
    m_b.append(buf, int(r.ptr - buf));
    m_b.append('"');
}

// The name must repeat the one given to start(), as open elements are not tracked. With nothing
// written since the start tag, the element collapses to "<c/>"; clearing m_open keeps the next
// close() from adding a stray ">".
void XmlOut::end(QLatin1String name)
{
    if (m_open) {
        m_b.append("/>");
        m_open = false;
        return;
    }
    m_b.append("</");
    m_b.append(name.data(), name.size());
    m_b.append('>');
}

void XmlOut::end(const QString& name)
{
    if (m_open) {
        m_b.append("/>");
        m_open = false;
        return;
    }
    m_b.append("</");
    m_b.append(name.toUtf8());
    m_b.append('>');
}

void XmlOut::node(const XNode& n)
{
    switch (n.kind) {
    case XNode::Element:
        start(n.name);
        for (const XAttr& a : n.attrs)
            attr(a.name, a.value);
        // The first child's output closes the start tag; without children it is still open when
        // end() runs.
        for (const XNode& c : n.children)
            node(c);
        end(n.name);
        break;
    case XNode::Text:
        text(n.text);
        break;
    case XNode::CData: {
        close();
        // "]]>" cannot stand inside a section: split it.
        QString t = n.text;
        // "a]]>b" becomes two sections, one holding "a]]" and the next ">b", which read back as
        // the same text.
        t.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
        m_b.append("<![CDATA[");
        m_b.append(t.toUtf8());
        m_b.append("]]>");
        break;
    }
    case XNode::Comment: {
        close();
        QString t = n.text;
        t.replace(QLatin1String("--"), QLatin1String("- -"));
        m_b.append("<!--");
        m_b.append(t.toUtf8());
        m_b.append("-->");
        break;
    }
    case XNode::PI:
        close();
        m_b.append("<?");
        m_b.append(n.name.toUtf8());
        if (!n.text.isEmpty()) {
            m_b.append(' ');
            m_b.append(n.text.toUtf8());
        }
        m_b.append("?>");
        break;
    }
}

// Attribute order and prefixes go into the bytes, so trees that differ only in these give
// different results.
QByteArray serialize(const XNode& n)
{
    XmlOut out;
    out.node(n);
    return out.bytes();
}

// ---- Escapes of SpreadsheetML strings

static int hexValue(QChar c)
{
    ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// "_xHHHH_" at i.
static int escapeAt(const QString& s, int i)
{
    // The length test comes first so that the indexing up to i + 6 stays inside the string.
    if (i + 7 > s.size() || s[i] != QLatin1Char('_') || s[i + 1] != QLatin1Char('x') || s[i + 6] != QLatin1Char('_'))
        return -1;
    int v = 0;
    for (int k = 2; k < 6; ++k) {
        int h = hexValue(s[i + k]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    return v;
}

QString decodeEscapes(const QString& s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size();) {
        int v = escapeAt(s, i);
        if (v >= 0) {
            // The decoded character is not looked at again: "_x005F_x000D_" gives "_" and then the
            // plain "x000D_", that is the literal "_x000D_".
            out += QChar(ushort(v));
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

static bool badXmlChar(ushort c)
{
    return (c < 0x20 && c != '\t' && c != '\n') || c == '\r' || c == 0xFFFE || c == 0xFFFF;
}

bool needsEncoding(const QString& s)
{
    for (int i = 0; i < s.size(); ++i) {
        ushort c = s[i].unicode();
        // An underscore counts only where a complete escape begins, so "a_b" needs no encoding.
        // encodeEscapes() applies the same test for each character, and the two have to stay in
        // step.
        if (badXmlChar(c) || (c == '_' && escapeAt(s, i) >= 0))
            return true;
    }
    return false;
}

QString encodeEscapes(const QString& s)
{
    if (!needsEncoding(s))
        return s;
    QString out;
    out.reserve(s.size() + 16);
    for (int i = 0; i < s.size(); ++i) {
        ushort c = s[i].unicode();
        // For a literal "_x000D_" only the first underscore is replaced, giving "_x005F_x000D_",
        // which decodeEscapes() turns back.
        if (badXmlChar(c) || (c == '_' && escapeAt(s, i) >= 0))
            out += QString::asprintf("_x%04X_", unsigned(c));
        else
            out += s[i];
    }
    return out;
}

// ---- Numbers

int formatNumber(double v, char* out)
{
    // Negative zero compares equal to 0, so the assignment drops its sign.
    if (v == 0)
        v = 0; // no "-0"
    // No terminating zero is written; the caller has to use the returned length.
    auto r = std::to_chars(out, out + 32, v);
    return int(r.ptr - out);
}

// On a false result out may already have been overwritten: "12abc" stores 12 before the check for
// leftover characters refuses it.
bool parseNumber(QStringRef s, double& out)
{
    char buf[64];
    int n = s.size();
    const QChar* p = s.constData();
    // Leading and trailing blanks are allowed by the schema's whitespace collapsing.
    while (n > 0 && p->isSpace()) { ++p; --n; }
    while (n > 0 && p[n - 1].isSpace()) --n;
    if (n == 0 || n >= int(sizeof buf))
        return false;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        ushort c = p[i].unicode();
        if (c > 127)
            return false;
        // std::from_chars() does not accept a leading plus sign, so it is dropped; a lone "+"
        // leaves nothing and is refused below.
        if (i == 0 && c == '+')
            continue;
        buf[k++] = char(c);
    }
    if (k == 0)
        return false;
    auto r = std::from_chars(buf, buf + k, out);
    // The whole text has to be used up, and isfinite() turns away "inf" and "nan", which
    // std::from_chars() accepts.
    return r.ec == std::errc() && r.ptr == buf + k && std::isfinite(out);
}

bool parseInt(QStringRef s, long long& out)
{
    char buf[32];
    QStringRef t = s.trimmed();
    int n = t.size();
    if (n == 0 || n >= int(sizeof buf))
        return false;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        ushort c = t[i].unicode();
        if (c > 127)
            return false;
        if (i == 0 && c == '+')
            continue;
        buf[k++] = char(c);
    }
    auto r = std::from_chars(buf, buf + k, out);
    // A fraction such as "1.0" fails on the leftover characters, a value too large for long long
    // on the error code.
    return r.ec == std::errc() && r.ptr == buf + k;
}

// The comparison is case-sensitive, so "TRUE", like an empty text, gives the fallback.
bool parseBool(QStringRef s, bool fallback)
{
    QStringRef t = s.trimmed();
    if (t == QLatin1String("1") || t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false"))
        return false;
    return fallback;
}

std::string toStd(const QString& s)
{
    QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

} // namespace xlsx
