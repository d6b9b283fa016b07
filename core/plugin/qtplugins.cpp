#include "core/plugin/qtplugins.h"

#include "platform/win/library.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPluginLoader>

namespace qtplugins {
namespace {

QMutex& folderLock()
{
    static QMutex lock;
    return lock;
}

QString& testFolder()
{
    static QString folder;
    return folder;
}

// "<component>.so" in the test folder, an exact match of case first, then any case (as the
// component search does).
QString inTestFolder(const QString& folder, const QString& component)
{
    const QString wanted = component + QStringLiteral(".so");
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(wanted)).isFile())
        return dir.filePath(wanted);
    const QStringList entries = dir.entryList(QDir::Files);
    for (const QString& entry : entries)
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

} // namespace

QString pluginPath(const char* component)
{
    if (!component || !*component)
        return QString();
    QString folder;
    {
        QMutexLocker guard(&folderLock());
        folder = testFolder();
    }
    const QString name = QString::fromUtf8(component);
    // The same refusal of names with a folder in them as the component search.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return QString();
    if (!folder.isEmpty())
        return inTestFolder(folder, name);
    return QString::fromStdString(win::findComponent(component));
}

void* interfaceOf(const char* component, const char* fileName, const char* iid, const char* shortName)
{
    const QString path = pluginPath(component);
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        qDebug().noquote() << QStringLiteral("Error: Can't load plugin %1").arg(QLatin1String(fileName));
        return nullptr;
    }
    QObject* instance = nullptr;
    {
        // Dropped after the cast without unloading: the library stays loaded and its root
        // object lives on.
        QPluginLoader loader(path);
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!loader.load()) {
            qDebug().noquote() << QStringLiteral("Error: Can't load plugin %1 (%2)")
                                      .arg(QLatin1String(fileName), loader.errorString());
            return nullptr;
        }
        instance = loader.instance();
    }
    void* found = instance ? instance->qt_metacast(iid) : nullptr;
    if (!found) {
        qDebug().noquote() << QStringLiteral("Error: This %1 is not plugin for interface %2")
                                  .arg(QLatin1String(fileName), QLatin1String(shortName));
        return nullptr;
    }
    return found;
}

bool setTestFolder(const QString& folder)
{
    if (!folder.isEmpty() && !QDir::isAbsolutePath(folder))
        return false;
    QMutexLocker guard(&folderLock());
    testFolder() = folder;
    return true;
}

} // namespace qtplugins
