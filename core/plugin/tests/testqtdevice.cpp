// Test Qt device plug-ins on the core plug-in base, loaded by name through the component runtime.
#include "core/plugin/coredevicethread.h"
#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugin.h"
#include "core/plugin/tests/testqtdevice.h"
#include "core/plugin/serverdataulvo.h"
#include "platform/win/library.h"
#include "runtime/components/components.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstring>

#ifndef TESTQT_NAME
#error "TESTQT_NAME names the component"
#endif

namespace {

// Builds a plug-in around one of two devices, chosen at compile time by TESTQT_UI. Each life step
// stores the next number of one shared atomic counter in this probe, so a test learns the order by
// comparing numbers: opened 1 and closed 2 means opening came first. Control flows the other way
// through the delay and flag fields, which the devices read while opening, closing or being freed.
QtDeviceProbe g_probe;

void noteOpen(const ServerDataUlvo& server)
{
    const QByteArray name = QThread::currentThread()->objectName().toUtf8();
    // Copies at most 63 bytes, so the zero that ends the 64-byte array is never overwritten.
    std::strncpy(g_probe.openThreadName, name.constData(), sizeof g_probe.openThreadName - 1);
    g_probe.openOffTheGuiThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    g_probe.serverCreated = server.isCreated();
    g_probe.syncState = server.serviceState("SyncRelay").state;
    // Numbered last: a test that sees this nonzero finds the fields above already filled.
    g_probe.opened = g_probe.next();
}

void waitToClose()
{
    if (g_probe.closeDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(g_probe.closeDelayMs.load()));
    // Polls every 5 ms with no timeout, so close() hangs until the test clears the flag.
    while (g_probe.blockClose)
        QThread::msleep(5);
}

class ThreadDevice : public CoreDeviceThread {
public:
    using CoreDeviceThread::CoreDeviceThread;
    ~ThreadDevice() override { g_probe.deviceDestroyed = g_probe.next(); }
    static void operator delete(void* memory)
    {
        // The destructors have run by now, so only the global probe may be used here, no member.
        if (g_probe.freeDelayMs > 0)
            QThread::msleep(static_cast<unsigned long>(g_probe.freeDelayMs.load()));
        ::operator delete(memory);
        g_probe.deviceFreed = g_probe.next();
    }

protected:
    void open() override
    {
        CoreDeviceThread::open();
        // With no context object, the lambda runs directly in the thread that emits the signal.
        connect(deviceThread(), &QThread::finished, [] { g_probe.threadFinished = g_probe.next(); });
        noteOpen(server());
    }
    void close() override
    {
        waitToClose();
        // Taken after the wait, so the number marks its end.
        g_probe.closed = g_probe.next();
        CoreDeviceThread::close();
    }
};

class UiDevice : public CoreDeviceUI {
public:
    using CoreDeviceUI::CoreDeviceUI;
    ~UiDevice() override { g_probe.deviceDestroyed = g_probe.next(); }
    bool isValid() const override { return true; }
    bool isExecuting() const override { return true; }

protected:
    void open() override
    {
        CoreDeviceUI::open();
        noteOpen(server());
        // The zero timer defers the request to the event loop, after open() has returned.
        if (g_probe.uiEndsItself)
            QTimer::singleShot(0, this, &CoreDevice::releaseDevice);
    }
    void close() override
    {
        g_probe.closed = g_probe.next();
        CoreDeviceUI::close();
        if (g_probe.uiStaysAfterClose)
            return;
        // Its window is gone: the device object ends.
        QTimer::singleShot(0, this, &UiDevice::release);
    }
};

class TestPlugin : public CorePlugin {
public:
    TestPlugin(IUlvoUnknown* outer, HINSTANCE instance) : CorePlugin(outer, TESTQT_NAME, instance) { ++g_probe.plugins; }
    ~TestPlugin() override
    {
        // reset() leaves this count alone, so plug-ins still alive carry over into the next test.
        --g_probe.plugins;
        g_probe.pluginDestroyed = g_probe.next();
    }

protected:
    CoreDevice* createDevice() override
    {
#if TESTQT_UI
        return new UiDevice(this);
#else
        return new ThreadDevice(this);
#endif
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) QtDeviceProbe* TestQtDeviceProbe() { return &g_probe; }

// Another class name, compared without case, gives 0 and leaves `out` untouched.
ULVO_CREATE_OBJECT_EXPORT
{
    if (clsid.CompareNoCase(TESTQT_NAME) != 0)
        return 0;
    auto* plugin = new TestPlugin(outer, GetModuleHandleA(TESTQT_NAME));
    plugin->AddRef(); // the creation's own reference: a refused query ends the object below
    const int answer = plugin->QueryInterface(iid, out);
    plugin->Release();
    return answer;
}
