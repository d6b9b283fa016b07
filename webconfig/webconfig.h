#pragma once
// WebConfig: the web-server plug-in of the parameter manager ("plugins/WebConfig.so" of a web
// folder, named "WebConfig" in the "plugins" list of "web.json"). It registers the controller
// class "GetListOf" (getlistof.h) and keeps no state.
#include "web/httpgateplugin.h"

#include <QObject>

class WebConfig : public QObject, public HttpGatePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.norvane.WebConfig")
    Q_INTERFACES(HttpGatePlugin)
public:
    // Adds "GetListOf" unless a class of that name is registered already.
    void registerControllers(ControllersFactory& factory) override;
    void unregisterControllers(ControllersFactory& factory) override;
};
