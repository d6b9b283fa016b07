// SignalMock: the hardware simulator device. In the GUI thread of a program with a QApplication it
// shows its window (closing it ends the device); without one it runs the simulation alone until
// it is closed.
#include "iodrivers/signalmock/mainwindow.h"

#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugint.h"

#include <QApplication>
#include <QPointer>

namespace signalmock {

class DeviceUI : public CoreDeviceUI {
    Q_OBJECT
public:
    explicit DeviceUI(CorePlugin* plugin) : CoreDeviceUI(plugin) {}

    bool isValid() const override { return m_window || m_headless; }
    bool isExecuting() const override { return (m_window && m_window->isVisible()) || m_headless; }

protected:
    void open() override
    {
        CoreDeviceUI::open();
        auto* simulation = new Simulation();
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            m_window = new MainWindow(simulation);
            connect(m_window.data(), &QObject::destroyed, this, &DeviceUI::releaseDevice);
            closeOnTerminate(m_window);
        } else {
            m_headless = simulation;
            m_headless->start();
        }
    }
    void close() override
    {
        if (m_window)
            m_window->close();
        if (m_headless) {
            m_headless->restore();
            delete m_headless.data();
        }
        CoreDeviceUI::close();
    }

private:
    QPointer<MainWindow> m_window;
    QPointer<Simulation> m_headless;
};

// Marks a running simulator: the interface id 0x200000F, answered by the plug-in object.
struct ISignalMockDevice : IUlvoUnknown {
    static constexpr DWORD kId = 0x200000F;

protected:
    ~ISignalMockDevice() = default;
};

} // namespace signalmock

// The plug-in object of SignalMock: the core plug-in for its device, which also serves the
// simulator's marker interface.
template <>
class CorePluginT<signalmock::DeviceUI> : public CorePlugin, public signalmock::ISignalMockDevice {
public:
    CorePluginT(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance) : CorePlugin(outer, clsid, instance)
    {
        Install(ULVOIID{signalmock::ISignalMockDevice::kId});
    }
    using CorePlugin::QueryInterface;
    int AddRef() override { return CorePlugin::AddRef(); }
    int Release() override { return CorePlugin::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (out && iid.number == signalmock::ISignalMockDevice::kId) {
            *out = static_cast<signalmock::ISignalMockDevice*>(this);
            AddRef();
            return 1;
        }
        return CorePlugin::QueryInterface(iid, out);
    }

protected:
    CoreDevice* createDevice() override { return new signalmock::DeviceUI(this); }
};

ULVO_CORE_PLUGIN_ENTRY(signalmock::DeviceUI, "SignalMock")

#include "signalmock.moc"
