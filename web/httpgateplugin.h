#pragma once
// HttpGatePlugin: the interface of a web-server plug-in library ("<web folder>plugins/<name>.so",
// named in the "plugins" list of "web.json"). Its Qt plug-in instance derives from QObject and this
// class; the web server calls registerControllers once per load, with the registry, and never
// unloads the library. The plug-in adds its controller classes there (ControllersFactory::add).
#include "web/controllersfactory.h"

#include <QtPlugin>

class HttpGatePlugin {
public:
    virtual ~HttpGatePlugin() = default;
    virtual void registerControllers(ControllersFactory& factory) = 0;
    virtual void unregisterControllers(ControllersFactory& factory) = 0;
};

#define HttpGatePlugin_iid "org.norvane.HttpGatePluginInterface"
Q_DECLARE_INTERFACE(HttpGatePlugin, HttpGatePlugin_iid)
