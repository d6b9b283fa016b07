#pragma once
// ControllersFactory: the process-wide registry of controller classes by class name ("web.json"
// names them in its "handlers" entries). Filled on the device thread by the built-in registration
// and by plug-ins (HttpGatePlugin::registerControllers), read from any thread afterwards; a name is
// registered once (the first creator stays) and lives for the rest of the process.
//
//     void MyPlugin::registerControllers(ControllersFactory& factory)
//     {
//         factory.add("NotesController", [](QObject* parent) -> Controller* { return new NotesController(parent); });
//     }
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QHash>
#include <QList>

class Controller;
class QObject;

class HTTPGATE_API ControllersFactory {
public:
    using Creator = Controller* (*)(QObject* parent);

    ControllersFactory() = default;

    // A new controller of the class `name` (exact letter case) with `parent`; null when unknown.
    static Controller* createObject(const QByteArray& name, QObject* parent);
    // Every registered name, in the registry's own order.
    static QList<QByteArray> items();
    // Adds `name` unless it is present; false when it was.
    static bool add(const QByteArray& name, Creator creator);
    // Removes `name`; nothing when absent.
    static void remove(const QByteArray& name);
    static bool contains(const QByteArray& name);

private:
    static QHash<QByteArray, Creator>& constructors();
};

// Registers the controller classes of the library that exist, each only when its name is absent.
HTTPGATE_API void registerBuiltInControllers();
