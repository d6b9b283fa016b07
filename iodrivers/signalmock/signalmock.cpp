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

} // namespace signalmock

ULVO_CORE_PLUGIN_ENTRY(signalmock::DeviceUI, "SignalMock")

#include "signalmock.moc"
