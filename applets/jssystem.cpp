#include "applets/jssystem.h"

#include "platform/win/replacefile.h"
#include "web/controllers/pathguard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCodec>

#include <string_view>

JsSystem::JsSystem(QObject* parent) : QObject(parent) {}

QString JsSystem::confined(const QString& relative) const
{
    if (m_folder.isEmpty() || webpaths::hasParentSegment(relative))
        return QString();
    const QString path = webpaths::slashed(relative);
    if (QDir::isAbsolutePath(path) || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return QString();
    const QString root = webpaths::canonicalFolder(m_folder);
    if (root.isEmpty())
        return QString();
    return webpaths::confine(path.isEmpty() ? root : root + QLatin1Char('/') + path, {root});
}

QVariantList JsSystem::desktopScreens() const
{
    QVariantList screens;
    for (int i = 0; i < desktopScreenCount(); ++i)
        screens.append(desktopScreenGeometry(i));
    return screens;
}

int JsSystem::desktopScreenCount() const { return QGuiApplication::screens().size(); }

QVariantMap JsSystem::desktopScreenGeometry(int i) const
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QRect g = i >= 0 && i < screens.size() ? screens.at(i)->geometry() : QRect();
    return QVariantMap{{QStringLiteral("x"), g.x()},
                       {QStringLiteral("y"), g.y()},
                       {QStringLiteral("width"), g.width()},
                       {QStringLiteral("height"), g.height()}};
}

QVariantList JsSystem::getListFiles(const QString& path, const QStringList& filter) const
{
    QVariantList files;
    const QString folder = confined(path);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(filter, QDir::Files, QDir::Name)) {
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.metadataChangeTime();
        files.append(QVariantMap{{QStringLiteral("name"), info.fileName()},
                                 {QStringLiteral("size"), qint64(info.size())},
                                 {QStringLiteral("modified"), info.lastModified()},
                                 {QStringLiteral("created"), created}});
    }
    return files;
}

QStringList JsSystem::getListFolders(const QString& path) const
{
    const QString folder = confined(path);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString JsSystem::readFile(const QString& name, const QString& codec) const
{
    const QString path = confined(name);
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > m_maxBytes)
        return QString();
    if (codec.isEmpty())
        return QString::fromUtf8(file.read(m_maxBytes));
    QTextCodec* decoder = QTextCodec::codecForName(codec.toLatin1());
    if (!decoder)
        return QString();
    return decoder->toUnicode(file.read(m_maxBytes));
}

bool JsSystem::writeFile(const QString& name, const QString& text, const QString& codec) const
{
    QString path = confined(name);
    if (path.isEmpty() || QFileInfo(path).isDir())
        return false;
    // A link that points nowhere yet would be replaced where it points, which nothing checked.
    if (QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
        return false;
    if (!QFileInfo::exists(path)) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        // The folders made may not lead anywhere else: judge the path again.
        path = confined(name);
        if (path.isEmpty())
            return false;
    }
    QTextCodec* encoder = codec.isEmpty() ? nullptr : QTextCodec::codecForName(codec.toLatin1());
    const QByteArray bytes = encoder ? encoder->fromUnicode(text) : text.toUtf8();
    if (bytes.size() > m_maxBytes)
        return false;
    return win::replaceFile(QFile::encodeName(path).toStdString(),
                            std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString JsSystem::openFileDialog(const QString&, const QString&) const
{
    return QFileDialog::getOpenFileName(nullptr, tr("Open File"), QDir::homePath(), tr("Images (*.png *.xpm *.jpg)"));
}
