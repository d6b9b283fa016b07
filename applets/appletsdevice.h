#pragma once
// The applet host device "Applets". One device record of the plug-in is the "Applet" service
// (a user service): it owns the applet windows, the local web server that serves their pages
// (created on the first applet request) and the applet folders. Other records are user tools:
// opened, one asks the running service to open its applet (option "app") and ends itself.
// Other devices and applets reach the service through IDeviceApplet.
//
// Options (the record's global options, overridden key by key by its local ones): "app" (tool:
// the applet, or an http(s) address for a plain web view), "root" (service: the system applets
// folder instead of "<application>/assets/applets"), "path" (service: the project applets folder
// instead of "<project>/applets"); "/x" and "x" both lie below the application (project) folder.
//
// Everything runs in the GUI thread. The waits (5 s for the service's opening, 3 s for its
// windows at close, modal dialogs) serve events in place: the window list and the server are
// updated before each wait, so calls that arrive meanwhile find them consistent. Waits of
// seconds follow the process's time scale.
//
// A process of root whose Qt WebEngine would run with Chromium's sandbox on (which Chromium
// answers by ending the process, station and all) opens no applet: the service says why in a
// message box ("Апплеты не открываются: ...") and answers null (an empty text for a dialog).
#include "applets/appletmanifest.h"
#include "applets/appletwindow.h"
#include "applets/ideviceapplet.h"
#include "core/plugin/coredeviceui.h"
#include "core/types/options.h"
// The meta-object compiler cannot read the C++20 library headers the device layer brings in.
#ifndef Q_MOC_RUN
#include "core/plugin/coreplugint.h"
#include "tracing/itracepage.h"
#endif

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class AppletProfiles;
class LocalHttpGate;
class QTranslator;

namespace applets {

class DeviceUI : public CoreDeviceUI, public AppletHost {
    Q_OBJECT
public:
    explicit DeviceUI(CorePlugin* plugin);
    ~DeviceUI() override;

    bool isValid() const override { return !m_applets.isEmpty(); }
    bool isExecuting() const override { return !m_applets.isEmpty(); }
    bool isInited() const { return m_inited; }
    // The process's serving instance (null when none).
    static DeviceUI* service();
    QList<AppletWindow*> windows() const;

    // ---- AppletHost
    LocalHttpGate* gate() override;
    AppletProfiles* profiles() override;
    const Folders& folders() const override { return m_folders; }
    ulvo::ITracePage* tracePage() const override;
    QString settingsEntry() const override;
    bool hasDevicePanel() const override;
    GID_Device hostDevice() const override;

signals:
    void stoped();

public slots:
    AppletWindow* executeApplet(QString app, QString arg, bool _blank);
    QString executeDialog(QString app, QString arg, QWidget* parent);
    void appletDestroyed(QObject* applet);
    void notifyParentOfState() override;
    Options getOptions() const;

protected:
    void open() override;
    void close() override;

private:
    void setUpFolders();
    void ensureServer();
    void stopServer();
    void endLater();
    void trace(const QString& text, ulvo::TraceColor color) const;

    QList<QObject*> m_applets;
    bool m_inited = false;
    std::unique_ptr<LocalHttpGate> m_gate;
    std::unique_ptr<AppletProfiles> m_profiles;
    Folders m_folders;
    QTranslator* m_translator = nullptr;
    ulvo::TracePagePtr m_page;
};

#ifndef Q_MOC_RUN
class PluginDevice : public CorePluginT<DeviceUI>, public IDeviceApplet {
public:
    PluginDevice(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance);
    ~PluginDevice() override;

    int AddRef() override { return CorePluginT<DeviceUI>::AddRef(); }
    int Release() override { return CorePluginT<DeviceUI>::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    void DeleteObject() override { delete this; }

    IApplet* executeApplet(const QString& app, const QString& arg, bool newInstance) override;
    QString executeDialog(const QString& app, const QString& arg, QWidget* parent) override;

private:
    // The opened service device, or null after the critical line.
    DeviceUI* readyService();
};

#endif

} // namespace applets
