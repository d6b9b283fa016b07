#pragma once
// The TrendScope device: the device object that opens the space of oscillograph sets and the
// main window in the GUI thread, and the plug-in object that the device runtime creates by name
// and that other devices reach through the oscilloscope and context-jump interfaces.
//
// jump may be called on any thread. It asks the owner to activate the device (opening it first
// when needed) and hands a copy of the request to the GUI thread through a queued signal; the
// oscilloscope takes nothing from the request itself. Called on the GUI thread before the device
// is open, the wait for its opening serves that thread's events, so that the opening it waits
// for can run at all.
#include "core/plugin/applicationconfig.h"
#include "core/plugin/coredeviceui.h"
#include "trendscope/ui/mainwindow.h"
#include "trendscope/ui/phspace.h"
// The meta-object compiler cannot read the C++20 library headers the device layer brings in.
#ifndef Q_MOC_RUN
#include "core/plugin/contextjump.h"
#include "core/plugin/coreplugint.h"
#endif

#include <QPointer>

#include <memory>


struct ContextJump;

namespace trendscope {

class PhSpace;

class DeviceUI : public CoreDeviceUI, public ScopeDevice {
    Q_OBJECT
public:
    explicit DeviceUI(CorePlugin* plugin);
    ~DeviceUI() override;

    bool isValid() const override { return !m_window.isNull(); }
    bool isExecuting() const override { return m_window && m_window->isVisible(); }

    // ScopeDevice
    PhSpace* space() const override { return m_space; }
    QString deviceRegEntry() const override { return regEntry(); }
    GID_Device deviceGid() const override;

    MainWindow* mainWindow() const { return m_window; }
    // The space's storage folder name for a device GID: "Oscillograph_<gid>.storage".
    static QString profileName(const GID_Device& gid);
    // How many jump requests reached the GUI thread (a test's view of slotJump).
    static int jumpsServed();

signals:
    void signalJump(ContextJump* request);

protected:
    void open() override;
    void close() override;

private slots:
    void slotJump(ContextJump* request);

private:
    QPointer<PhSpace> m_space;
    QPointer<MainWindow> m_window;
    // The installation's settings that the space reads, published by the device while it is
    // open when its host published none.
    OwnApplicationConfig m_settings;
};

#ifndef Q_MOC_RUN
class DevicePlugin : public CorePluginT<DeviceUI>, public OscillographInterface {
public:
    DevicePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE module);
    ~DevicePlugin() override;

    int AddRef() override { return CorePluginT<DeviceUI>::AddRef(); }
    int Release() override { return CorePluginT<DeviceUI>::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    void DeleteObject() override { delete this; }

    int jump(const ContextJump& request) override;
};
#endif

} // namespace trendscope
