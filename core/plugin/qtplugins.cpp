/*
 * Turns a component name into an absolute library path, loads that library through Qt and asks its
 * root object for an interface by id. interfaceOf takes its path from pluginPath, so the two agree
 * on the file. A test folder shared by the whole process, guarded by one mutex, replaces the
 * component search while it is not empty.
 */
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

} // namespace

QString pluginPath(const char* component)
{
    QString folder;
    {
        // The lock is held only to copy the folder; the search itself runs without it.
        QMutexLocker guard(&folderLock());
        folder = testFolder();
    }
    return QString::fromStdString(folder.isEmpty() ? win::findComponent(component)
                                                   : win::findComponentIn(folder.toStdString(), component));
}

void* interfaceOf(const char* component, const char* fileName, const char* iid, const char* shortName)
{
    const QString path = pluginPath(component);
    // A relative path is refused because Qt's loader would otherwise look for it in its own search
    // places.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        qDebug().noquote() << QStringLiteral("Error: Can't load plugin %1").arg(QLatin1String(fileName));
        return nullptr;
    }
    QObject* instance = nullptr;
    {
        // Dropped after the cast without unloading: the library stays loaded and its root
        // object lives on.
        QPluginLoader loader(path);
        // Resolving every symbol now makes an unresolved one fail in load(), with an error text,
        // instead of at a later call.
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!loader.load()) {
            qDebug().noquote() << QStringLiteral("Error: Can't load plugin %1 (%2)")
                                      .arg(QLatin1String(fileName), loader.errorString());
            return nullptr;
        }
        instance = loader.instance();
    }
    // qt_metacast compares the id and returns a pointer already adjusted to that interface, so the
    // caller must cast the void pointer straight to the interface type.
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
