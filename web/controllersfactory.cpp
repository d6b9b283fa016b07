#include "web/controllersfactory.h"

#include "web/controller.h"

#include <QMutex>
#include <QReadWriteLock>

namespace {
// The registry is read from connection threads (the settings pages list it) while a restart on the
// device thread may register further plug-ins: a read-write lock keeps both apart.
QReadWriteLock& registryLock()
{
    static QReadWriteLock lock;
    return lock;
}
} // namespace

QHash<QByteArray, ControllersFactory::Creator>& ControllersFactory::constructors()
{
    static QHash<QByteArray, Creator> registry;
    return registry;
}

Controller* ControllersFactory::createObject(const QByteArray& name, QObject* parent)
{
    Creator creator = nullptr;
    {
        QReadLocker lock(&registryLock());
        creator = constructors().value(name, nullptr);
    }
    return creator ? creator(parent) : nullptr;
}

QList<QByteArray> ControllersFactory::items()
{
    QReadLocker lock(&registryLock());
    return constructors().keys();
}

bool ControllersFactory::add(const QByteArray& name, Creator creator)
{
    QWriteLocker lock(&registryLock());
    if (constructors().contains(name))
        return false;
    constructors().insert(name, creator);
    return true;
}

void ControllersFactory::remove(const QByteArray& name)
{
    QWriteLocker lock(&registryLock());
    constructors().remove(name);
}

bool ControllersFactory::contains(const QByteArray& name)
{
    QReadLocker lock(&registryLock());
    return constructors().contains(name);
}
