#pragma once
// XML of the package's parts: a small tree for the parts and elements the engine keeps whole,
// a reader that enforces the bounds on outside input, and a writer that writes names exactly as
// they were read (prefixes included), so that untouched markup comes back as it was.
#include "platform/xlsx/xlsx.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace xlsx {

struct XAttr {
    QString name;   // qualified, as written ("r:id", "xmlns:x14ac")
    QString value;
};

// One node of a kept tree. Namespace declarations are kept as attributes, first.
struct XNode {
    enum Kind : unsigned char { Element, Text, CData, Comment, PI };
    Kind kind = Element;
    QString name;    // element's qualified name, or a PI's target
    QString text;    // Text, CData, Comment, PI data
    std::vector<XAttr> attrs;
    std::vector<XNode> children;

    static XNode element(const QString& name) { XNode n; n.name = name; return n; }

    // Attributes.
    const QString* attr(QLatin1String name) const;
    QString attrOr(QLatin1String name, const QString& fallback = {}) const;
    void setAttr(const QString& name, const QString& value);
    void removeAttr(QLatin1String name);
    // Children by qualified name.
    XNode* child(QLatin1String name);
    const XNode* child(QLatin1String name) const;
    int childIndex(QLatin1String name) const;
    // The text of all Text and CData children.
    QString innerText() const;
    void setInnerText(const QString& text);
    // The local name (after the prefix).
    QStringRef localName() const;
};

// The memory an opened workbook holds, counted where the engine allocates it for what a file
// says: the package's bytes and its inflated parts, the part being read and its decoded text,
// kept markup, cells, rows and strings. The count is an estimate that includes the allocator's
// overhead; it errs on the high side. charge() throws Error (naming the part) rather than pass
// the budget, before the memory is taken. One workbook, one thread: no locking.
class Meter {
public:
    void setBudget(std::uint64_t bytes) { m_budget = bytes; }
    std::uint64_t budget() const { return m_budget; }
    std::uint64_t used() const { return m_used; }
    void charge(std::uint64_t bytes, const QString& part = {});
    void release(std::uint64_t bytes) { m_used -= std::min(bytes, m_used); }
    // A heap-held string of n UTF-16 units as ownedText() makes it: its header, the units and the
    // terminating zero, in the allocator's 16-byte steps with its 8 bytes of bookkeeping.
    static std::uint64_t string(qsizetype n)
    {
        return n ? (24 + 2 * (std::uint64_t(n) + 1) + 8 + 15) & ~std::uint64_t(15) : 0;
    }
    // A vector about to take one more element: its growth, charged before it is made.
    template <class V>
    void chargeGrowth(const V& v, const QString& part = {})
    {
        if (v.size() == v.capacity())
            charge(std::max<std::uint64_t>(v.capacity(), 1) * sizeof(typename V::value_type) + 32, part);
    }

    // Memory taken for the length of a scope (a part's bytes while it is read).
    class Hold {
    public:
        Hold(Meter* m, std::uint64_t bytes, const QString& part = {}) : m_meter(m)
        {
            if (m_meter) {
                m_meter->charge(bytes, part);
                m_bytes = bytes;
            }
        }
        ~Hold()
        {
            if (m_meter)
                m_meter->release(m_bytes);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Meter* m_meter;
        std::uint64_t m_bytes = 0;
    };

private:
    std::uint64_t m_budget = ~std::uint64_t(0);
    std::uint64_t m_used = 0;
};

// A copy of a text of the XML reader that holds just its characters. A reference's toString()
// shares the reader's whole buffer when the text fills it, and that buffer, kept by a node or a
// string, holds hundreds of bytes more than the meter counts for the text.
QString ownedText(const QStringRef& text);

// What a node holds by itself (not its children), by the meter's reckoning.
std::uint64_t nodeCost(const XNode& n);
// A node with all its descendants.
std::uint64_t treeCost(const XNode& n);

// The bounds and the name of the part being read; every failure is an Error naming the part.
// With a meter, the reader's decoded copy of the part and every tree it reads are charged to it.
class XmlIn {
public:
    XmlIn(const QByteArray& data, const QString& part, const Limits& limits, Meter* meter = nullptr);
    QXmlStreamReader& r() { return m_r; }
    // The next token; throws on malformed XML, a DTD, or nesting deeper than the limit.
    QXmlStreamReader::TokenType next();
    // Moves to the root element (throws when there is none).
    void toRoot();
    // Reads the element at the current StartElement as a tree; ends on its EndElement.
    XNode readTree();
    // Skips the element at the current StartElement.
    void skip();
    // Text of a simple element at its StartElement; ends on its EndElement.
    QString readText();
    [[noreturn]] void fail(const QString& what, const QString& cell = {}) const;
    const QString& part() const { return m_part; }
    const Limits& limits() const { return m_limits; }

private:
    void readInto(XNode& node);
    QXmlStreamReader m_r;
    QString m_part;
    const Limits& m_limits;
    Meter* m_meter;
    Meter::Hold m_decoded;
    int m_depth = 0;
};

// Parses a whole part into a tree (the root element; the declaration is rewritten on output).
XNode parseTree(const QByteArray& data, const QString& part, const Limits& limits, Meter* meter = nullptr);

class XmlOut {
public:
    XmlOut() { m_b.reserve(4096); }
    void declaration() { m_b.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"); }
    void start(QLatin1String name) { close(); m_b.append('<'); m_b.append(name.data(), name.size()); m_open = true; }
    void start(const QString& name) { close(); m_b.append('<'); m_b.append(name.toUtf8()); m_open = true; }
    void attr(QLatin1String name, QLatin1String value);
    void attr(QLatin1String name, const QString& value);
    void attr(const QString& name, const QString& value);
    void attr(QLatin1String name, long long value);
    void end(QLatin1String name);
    void end(const QString& name);
    void text(const QString& text) { close(); escape(text, false); }
    void raw(const QByteArray& bytes) { close(); m_b.append(bytes); }
    void rawText(const char* s, int n) { close(); m_b.append(s, n); }
    void node(const XNode& n);
    void children(const XNode& n) { for (const XNode& c : n.children) node(c); }
    // Finishes a start tag that is still open.
    void close() { if (m_open) { m_b.append('>'); m_open = false; } }
    QByteArray& bytes() { close(); return m_b; }
    void escape(const QString& s, bool attribute);

private:
    QByteArray m_b;
    bool m_open = false;
};

// A tree as bytes (one element, no declaration): the key of style deduplication.
QByteArray serialize(const XNode& n);

// Strings of SpreadsheetML: characters XML cannot hold are written as "_xHHHH_", and a literal
// "_xHHHH_" gets its underscore escaped; reading undoes both.
QString decodeEscapes(const QString& s);
QString encodeEscapes(const QString& s);
bool needsEncoding(const QString& s);

// Numbers in the C locale: shortest text that reads back as the same double.
int formatNumber(double v, char* out);   // out: at least 32 bytes; answers the length
bool parseNumber(QStringRef s, double& out);
bool parseInt(QStringRef s, long long& out);
inline bool parseNumber(const QString& s, double& out) { return parseNumber(QStringRef(&s), out); }
inline bool parseInt(const QString& s, long long& out) { return parseInt(QStringRef(&s), out); }
bool parseBool(QStringRef s, bool fallback);

std::string toStd(const QString& s);
inline QString fromStd(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())); }

} // namespace xlsx
