/*
 * Reads a scheme's XML in one forward pass and builds the node tree with a stack of pointers to
 * the nodes around the current element. Size, depth and node count are bounded as the reading goes
 * on, and declarations and entity references end it at once. The tree grows in a local root, and
 * the caller's node is assigned after the parser has ended without error and the root's id has
 * passed.
 */
#include "platform/skemvec/schemereader.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace skemvec {

namespace {

bool isDecimalId(const QString& text)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits. A 20-digit text above it
    // still fails below through `ok`; "000" fails as zero, while "007" passes.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    return text.toULongLong(&ok) != 0 && ok;
}

bool isParameterId(const QString& text)
{
    // "12.345" matches; "12" and "123456.1" do not.
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,5}\\.\\d{1,5}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

bool isPlainName(const QString& name)
{
    // Just the whole names "." and ".." are refused; "a..b" passes.
    if (name.isEmpty() || name.size() > 120 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':'))
            return false;
    return true;
}

bool readScheme(const QByteArray& xml, Node& scheme, QString& error)
{
    if (xml.size() > kMaxFileSize) {
        error = QStringLiteral("the scheme file is larger than %1 bytes").arg(kMaxFileSize);
        return false;
    }
    QXmlStreamReader reader(xml);
    // The open nodes; elements that are not nodes count as depth only.
    QList<Node*> open;
    // Grows and shrinks in step with `open`, one entry per open element; its length is the depth
    // held against kMaxDepth.
    QList<bool> isNode;
    Node root;
    bool haveRoot = false;
    int nodes = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            // A bare "<!DOCTYPE scheme>" passes. The text tests are broad: the word SYSTEM
            // anywhere in the declaration is enough to refuse it.
            if (!reader.entityDeclarations().isEmpty() || !reader.notationDeclarations().isEmpty() ||
                reader.text().contains(QLatin1Char('[')) || reader.text().contains(QLatin1String("SYSTEM")) ||
                reader.text().contains(QLatin1String("PUBLIC"))) {
                error = QStringLiteral("a document type with declarations or external references is refused");
                return false;
            }
        } else if (token == QXmlStreamReader::EntityReference) {
            error = QStringLiteral("entity references are refused");
            return false;
        } else if (token == QXmlStreamReader::StartElement) {
            if (isNode.size() >= kMaxDepth) {
                error = QStringLiteral("the scheme is nested deeper than %1 elements").arg(kMaxDepth);
                return false;
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            const bool node = attributes.hasAttribute(QStringLiteral("id")) && attributes.hasAttribute(QStringLiteral("name"));
            if (node) {
                // Nodes that are later left out count too.
                if (++nodes > kMaxNodes) {
                    error = QStringLiteral("the scheme has more than %1 elements").arg(kMaxNodes);
                    return false;
                }
                Node entry;
                entry.id = attributes.value(QStringLiteral("id")).toString();
                entry.name = attributes.value(QStringLiteral("name")).toString();
                Node* current = open.isEmpty() ? nullptr : open.last();
                if (current) {
                    current->children.append(entry);
                    // The pointer stays good because a list is appended to only while its owner is
                    // the innermost open node: a later append may move closed siblings, but no
                    // node still on the stack.
                    open.append(&current->children.last());
                } else if (!haveRoot) {
                    root = entry;
                    haveRoot = true;
                    open.append(&root);
                } else {
                    // A second top-level node belongs to no scheme: left out with its subtree.
                    open.append(nullptr);
                }
            } else {
                // Repeating the surrounding node's pointer lets a "gid" below plain elements reach
                // the nearest node; outside a node it is null.
                open.append(open.isEmpty() ? nullptr : open.last());
            }
            isNode.append(node);
            const QString gid = attributes.value(QStringLiteral("gid")).toString();
            // Runs after the push, so a node's own "gid" goes to that node. Repeated identifiers
            // are kept.
            if (!gid.isEmpty() && open.last() && isParameterId(gid))
                open.last()->parameters.append(gid);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.isEmpty()) {
                open.removeLast();
                isNode.removeLast();
            }
        }
    }
    // An error also ends the loop, with `root` perhaps half built, so this comes before any use of
    // it.
    if (reader.hasError()) {
        error = QStringLiteral("XML error at line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    if (!haveRoot) {
        error = QStringLiteral("the document holds no scheme (no element with id and name)");
        return false;
    }
    // Applies to the root alone; the ids of nodes below it are taken as they are.
    if (!isDecimalId(root.id)) {
        error = QStringLiteral("the scheme's id is not a decimal number: %1").arg(root.id.left(40));
        return false;
    }
    scheme = root;
    return true;
}

} // namespace skemvec
