// Skemvec: the converter that publishes mimic schemes for the web server. Given a scheme XML file
// (or the scheme folder), it writes the scheme's picture "<name>.png" and its content folder
// "content/<name>/" beside the file, then rewrites "content/parameters.json" for every scheme XML
// of the folder. Every file is written to a temporary name and renamed, so a reader (the web
// server, the Outflows device) or a kill in the middle sees the old file or the new one, whole.
//
// It writes nothing to standard error and ends with 0 when it succeeds; a failure of the named
// scheme is one line on standard error and exit code 1. Other schemes of the folder that cannot
// be read are left out of the list, noted on standard output.
#include "platform/skemvec/schemereader.h"
#include "platform/win/replacefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cstdio>

namespace {

bool save(const QString& path, const QByteArray& bytes)
{
    return win::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QJsonObject nodeJson(const skemvec::Node& node)
{
    QJsonObject object{{QStringLiteral("id"), node.id}, {QStringLiteral("name"), node.name}};
    if (!node.parameters.isEmpty())
        object.insert(QStringLiteral("parameters"), node.parameters.join(QLatin1Char(';')));
    QJsonArray children;
    for (const skemvec::Node& child : node.children)
        children.append(nodeJson(child));
    if (!children.isEmpty())
        object.insert(QStringLiteral("children"), children);
    return object;
}

int countNodes(const skemvec::Node& node)
{
    int n = 1;
    for (const skemvec::Node& child : node.children)
        n += countNodes(child);
    return n;
}

// A plain picture: one bar per element, indented by depth.
void drawNodes(QPainter& painter, const skemvec::Node& node, int depth, int& row)
{
    painter.fillRect(QRect(8 + 16 * depth, 8 + 18 * row, 300, 14), node.parameters.isEmpty() ? QColor(170, 170, 170) : QColor(80, 150, 80));
    ++row;
    for (const skemvec::Node& child : node.children)
        drawNodes(painter, child, depth + 1, row);
}

QByteArray picture(const skemvec::Node& scheme)
{
    const int rows = qMin(countNodes(scheme), 2000);
    QImage image(640, 16 + 18 * rows, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        int row = 0;
        drawNodes(painter, scheme, 0, row);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool readFile(const QString& path, QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > skemvec::kMaxFileSize) {
        error = QStringLiteral("the scheme file is larger than %1 bytes").arg(skemvec::kMaxFileSize);
        return false;
    }
    bytes = file.read(skemvec::kMaxFileSize + 1);
    return true;
}

int fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2)
        return fail(QStringLiteral("usage: Skemvec <scheme.xml | scheme folder>"));
    const QFileInfo target(arguments.at(1));
    if (!target.exists())
        return fail(QStringLiteral("not found: %1").arg(arguments.at(1)));
    const QString folder = target.isDir() ? target.absoluteFilePath() : target.absolutePath();
    if (!target.isDir()) {
        const QString name = target.completeBaseName();
        if (!skemvec::isPlainName(name))
            return fail(QStringLiteral("the scheme name cannot be a file name: %1").arg(name.left(60)));
        QByteArray bytes;
        QString error;
        skemvec::Node scheme;
        if (!readFile(target.absoluteFilePath(), bytes, error) || !skemvec::readScheme(bytes, scheme, error))
            return fail(error);
        const QString content = folder + QStringLiteral("/content/") + name;
        if (!QDir().mkpath(content))
            return fail(QStringLiteral("cannot make %1").arg(content));
        if (!save(content + QStringLiteral("/scheme.json"), QJsonDocument(nodeJson(scheme)).toJson(QJsonDocument::Compact)))
            return fail(QStringLiteral("cannot write %1/scheme.json").arg(content));
        if (!save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), picture(scheme)))
            return fail(QStringLiteral("cannot write %1.png").arg(name));
    }
    QJsonArray list;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString name = file.completeBaseName();
        QByteArray bytes;
        QString error;
        skemvec::Node scheme;
        if (!skemvec::isPlainName(name) || !readFile(file.absoluteFilePath(), bytes, error) ||
            !skemvec::readScheme(bytes, scheme, error)) {
            std::printf("left out %s: %s\n", file.fileName().toUtf8().constData(), error.toUtf8().constData());
            continue;
        }
        QJsonObject object = nodeJson(scheme);
        // Scheme names are the names of their files, so the pages find their content.
        object.insert(QStringLiteral("name"), name);
        object.insert(QStringLiteral("v"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
        list.append(object);
    }
    if (!QDir().mkpath(folder + QStringLiteral("/content")) ||
        !save(folder + QStringLiteral("/content/parameters.json"), QJsonDocument(list).toJson(QJsonDocument::Indented)))
        return fail(QStringLiteral("cannot write content/parameters.json"));
    return 0;
}
