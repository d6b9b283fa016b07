// A web-server plug-in for the tests: "TestWebPlugin" registers "PluginEchoController" (route
// pluginecho: its action hello answers "hello from plug-in"); "NotAWebPlugin" is a Qt plug-in of
// another interface.
#include "web/controller.h"
#include "web/http/httpresponse.h"
#include "web/httpgateplugin.h"

#include <QObject>

class PluginEchoController : public Controller {
    Q_OBJECT
public:
    explicit PluginEchoController(QObject* parent = nullptr) : Controller(parent) {}
    Q_INVOKABLE void hello(HttpRequest&, HttpResponse& response) { response.write("hello from plug-in", true); }
};

#if TESTWEB_REAL
// TESTWEB_REAL chooses which of the two plug-ins this source becomes, since a Qt plug-in library
// has one root object.
class TestWebPlugin : public QObject, public HttpGatePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HttpGatePlugin_iid)
    Q_INTERFACES(HttpGatePlugin)
public:
    void registerControllers(ControllersFactory& factory) override
    {
        factory.add("PluginEchoController", [](QObject* parent) -> Controller* { return new PluginEchoController(parent); });
    }
    // The maker given to add() is code of this library, so its entry has to leave the factory
    // before the library is unloaded; the name must be the same in both calls.
    void unregisterControllers(ControllersFactory& factory) override { factory.remove("PluginEchoController"); }
};
#else
// The plug-in below does not list HttpGatePlugin among its interfaces, so a qobject_cast of its
// object to that type gives null.
class NotAWebPluginInterface {
public:
    virtual ~NotAWebPluginInterface() = default;
};
Q_DECLARE_INTERFACE(NotAWebPluginInterface, "org.ulvo.tests.notaweb")
class NotAWebPlugin : public QObject, public NotAWebPluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.ulvo.tests.notaweb")
    Q_INTERFACES(NotAWebPluginInterface)
};
#endif

#include "testwebplugin.moc"
