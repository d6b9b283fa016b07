// A Qt device component written on CorePluginT and createPlugin, as every Qt device component is:
// "TestQtTemplate", whose device runs in its own thread and counts its life in a probe that the
// tests read through the exported function TestQtDeviceProbe.
#include "core/plugin/coredevicethread.h"
#include "core/plugin/coreplugint.h"
#include "core/plugin/tests/testqtdevice.h"

#include <QThread>

#include <cstring>

namespace {

QtDeviceProbe g_probe;

class Device : public CoreDeviceThread {
public:
    explicit Device(CorePlugin* plugin) : CoreDeviceThread(plugin) { ++g_probe.plugins; } // here: devices alive
    ~Device() override
    {
        --g_probe.plugins;
        g_probe.deviceDestroyed = g_probe.next();
    }

protected:
    void open() override
    {
        CoreDeviceThread::open();
        const QByteArray name = QThread::currentThread()->objectName().toUtf8();
        std::strncpy(g_probe.openThreadName, name.constData(), sizeof g_probe.openThreadName - 1);
        g_probe.serverCreated = server().isCreated();
        g_probe.opened = g_probe.next();
    }
    void close() override
    {
        g_probe.closed = g_probe.next();
        CoreDeviceThread::close();
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) QtDeviceProbe* TestQtDeviceProbe() { return &g_probe; }

ULVO_CORE_PLUGIN_ENTRY(Device, "TestQtTemplate")
