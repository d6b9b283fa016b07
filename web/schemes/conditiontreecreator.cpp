/*
 * Reads a JSON file of schemes and brings the tree in line with it, rebuilding the schemes whose
 * version differs and removing those no longer listed. read checks the file and hands its bytes to
 * parse, which builds each scheme through the recursive parseNode. Links are collected as text in
 * m_links during the build and resolved at the end, when their targets can be looked up.
 */
#include "web/schemes/conditiontreecreator.h"

#include "web/schemes/conditionstree.h"
#include "web/webtrace.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

namespace {

// A decimal text of an unsigned 64-bit number; 0 for anything else.
quint64 decimalId(const QJsonValue& value)
{
    // A JSON number is not a string and gives 0. The loop refuses text the conversion would
    // accept, such as "+12"; a number beyond 64 bits fails the conversion itself. Zero can stand
    // for refusal because it is the tree's own id.
    const QString text = value.toString();
    bool ok = false;
    const quint64 id = text.toULongLong(&ok, 10);
    for (const QChar c : text)
        if (!c.isDigit() || c.unicode() > '9')
            return 0;
    return ok ? id : 0;
}

} // namespace

ConditionTreeCreator::ConditionTreeCreator(ConditionsTree* tree, QObject* parent) : QObject(parent), m_tree(tree) {}

ConditionTreeCreator::~ConditionTreeCreator() = default;

// Once the file is open, ready is emitted whatever the outcome, even after an error; the earlier
// failures emit error alone.
void ConditionTreeCreator::read(const QString& fileName)
{
    if (!m_tree) {
        emit error(QStringLiteral("invalid arguments! ConditionsTree=null"));
        return;
    }
    m_tree->trace(QStringLiteral("read file:"), fileName, ulvo::TraceColor{0x00008000});
    QFile file(fileName);
    if (!file.exists()) {
        emit error(QStringLiteral("file not exist"));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        emit error(QStringLiteral("file not open"));
        return;
    }
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix != QLatin1String("json"))
        emit error(QStringLiteral("unknown file type: ") + suffix);
    else if (file.size() > kMaxFileSize)
        emit error(QStringLiteral("file parse error"));
    else
        parse(file.read(kMaxFileSize + 1));
    emit ready();
}

bool ConditionTreeCreator::parse(const QByteArray& content)
{
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(content, &problem);
    if (problem.error != QJsonParseError::NoError || !document.isArray()) {
        emit error(QStringLiteral("file parse error"));
        return true;
    }
    m_tree->trace(QStringLiteral("parse begin"), webtrace::kLog);
    m_tree->setBuilding(true);
    m_ids.clear();
    m_links.clear();
    m_nodes = 0;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QString version = object.value(QStringLiteral("v")).toString();
        const QString name = object.value(QStringLiteral("name")).toString();
        const quint64 id = object.value(QStringLiteral("id")).toVariant().toULongLong();
        // Noted before the version check, so an unchanged scheme is not taken for a removed one
        // below.
        m_ids.append(id);
        ConditionsNode* scheme = m_tree->findChild(id);
        // An unchanged scheme keeps its nodes, states and links: with version "3" loaded, "3" is
        // skipped and "4" leads to a rebuild.
        if (scheme && scheme->version() == version)
            continue;
        QMutexLocker lock(&m_tree->mutex());
        if (scheme) {
            // Sent while the old scheme still exists. A directly connected handler runs with the
            // tree's mutex held and must not lock it again.
            emit updateRootNode(id, name);
            m_tree->removeChild(scheme);
            parseNode(object, m_tree, 0);
        } else {
            parseNode(object, m_tree, 0);
            emit addRootNode(id, name);
        }
    }
    // removeChild changes the list being walked, so the search starts over after each removal.
    for (;;) {
        ConditionsNode* gone = nullptr;
        for (ConditionsNode* child : m_tree->children())
            if (!m_ids.contains(child->id())) {
                gone = child;
                break;
            }
        if (!gone)
            break;
        emit delRootNode(gone->id(), gone->name());
        m_tree->removeChild(gone);
    }
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        ConditionsNode* node = m_tree->findNode(it.key());
        if (!node)
            continue;
        // A target may lie in a scheme built later than the node, hence this separate pass; ids
        // not found in the tree are dropped.
        for (const QStringRef& part : it.value().splitRef(QLatin1Char(';'))) {
            bool ok = false;
            const quint64 target = part.toULongLong(&ok, 10);
            if (ok && m_tree->findNode(target))
                node->addLink(target);
        }
    }
    m_tree->setBuilding(false);
    m_tree->publishAll();
    m_tree->trace(QStringLiteral("parse end"), webtrace::kLog);
    return true;
}

// Returns false without creating anything for a bad id or at a limit, and the whole subtree is
// left out with it; siblings are still parsed. A scheme has depth 0, and m_nodes counts across the
// schemes built by one parse.
bool ConditionTreeCreator::parseNode(const QJsonObject& object, ConditionsNode* parent, int depth)
{
    const quint64 id = decimalId(object.value(QStringLiteral("id")));
    if (id == 0)
        return false;
    if (depth >= kMaxDepth || m_nodes >= kMaxNodes) {
        m_tree->trace(QStringLiteral("too deep or too many nodes, left out: id=%1").arg(id), webtrace::kError);
        return false;
    }
    ++m_nodes;
    const QJsonValue nameValue = object.value(QStringLiteral("name"));
    const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("???");
    ConditionsNode* node = parent->createChild(id, name);
    node->setVersion(object.value(QStringLiteral("v")).toString());
    node->setUserData(object.value(QStringLiteral("userData")).toObject());
    node->createPage(parent->page(), name, 500, nullptr);
    for (const QString& part : object.value(QStringLiteral("parameters")).toString().split(QLatin1Char(';'))) {
        if (part.isEmpty())
            continue;
        node->addParameter(GID_Par(part));
    }
    m_links.insert(id, object.value(QStringLiteral("links")).toString());
    for (const QJsonValue& child : object.value(QStringLiteral("children")).toArray())
        parseNode(child.toObject(), node, depth + 1);
    return true;
}
