#pragma once
// The reader of the converter Skemvec: one scheme XML file as the model spaces export it, into
// the node tree that the scheme parameter list ("content/parameters.json") describes.
//
// Rules (the same for both exports):
// - An element with the attributes "id" and "name" is a node: the XML of models (<node id name
//   lastModified>) and the dump of a space (<Model id name image>, <RootModel ...>) alike. Its
//   child nodes are the node elements below it, at any depth through other elements ("children",
//   "components", a viewer's own content), in document order.
// - An element with the attribute "gid" (a component) adds that parameter identifier to the
//   nearest node around it; a text that is not "<number>.<number>" is left out.
// - The first node at the top is the scheme; its id must be a decimal text other than 0.
//   Elements with "id" but without "name" are not nodes.
// Outside input: at most kMaxFileSize bytes, kMaxDepth elements deep, kMaxNodes nodes; a DTD
// other than a bare "<!DOCTYPE ...>" (entity or notation declarations, an external subset) is
// refused, so neither an entity bomb nor an external reference is ever expanded.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace skemvec {

constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;
constexpr int kMaxDepth = 64;
constexpr int kMaxNodes = 200000;

struct Node {
    QString id;
    QString name;
    QStringList parameters;
    QList<Node> children;
};

// The scheme of the document, or false with `error` set (a human-readable text).
bool readScheme(const QByteArray& xml, Node& scheme, QString& error);

// Whether a scheme name can be a file name: not empty, no separator, no "." or "..", no control
// character, at most 120 characters.
bool isPlainName(const QString& name);

} // namespace skemvec
