#pragma once
// Helpers of the plug-in base tests: the application object, the in-memory data server behind the
// runtime's creators, an owner that counts what its device tells it, the test plug-ins' probes and
// a pump for the GUI thread's events.
#include "core/plugin/comdevice.h"
#include "core/plugin/tests/pagerecorder.h"
#include "core/plugin/tests/testqtdevice.h"
#include "core/types/stringconvert.h"
#include "runtime/components/components.h"
#include "runtime/records/describe.h"
#include "runtime/components/dllloaders.h"
#include "tests/support/inmemory.h"

#include <QCoreApplication>
#include <QThread>

#include "tests/support/eventually.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace devicetesting {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "device_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The runtime's UlvoCreateServer, UlvoCreateList and UlvoCreateParameter answer the in-memory
// data server's components.
inline void useDataServerDouble() { inmemory::registerWithRuntime(); }

// Serves the calling (GUI) thread's events until `done` holds; false after `limit`.
using testsupport::pumpUntil;

// Waits without serving events (another thread's view).
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return testsupport::eventually(done, limit);
}

// The file of a test plug-in library.
inline std::string pluginFile(const char* component)
{
    const char* folder = std::getenv("ULVO_PLUGIN_PATH");
    return folder ? std::string(folder) + "/" + component + ".so" : std::string();
}

// Whether the library is in memory (also when the runtime has let it go).
inline bool libraryMapped(const char* component)
{
    void* handle = ::dlopen(pluginFile(component).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

// The probe of a test plug-in library in memory.
inline QtDeviceProbe* probe(const char* component)
{
    void* handle = ::dlopen(pluginFile(component).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto function = reinterpret_cast<QtDeviceProbeFunction>(::dlsym(handle, kQtDeviceProbeSymbol));
    QtDeviceProbe* answer = function ? function() : nullptr;
    ::dlclose(handle);
    return answer;
}

// An owner that counts the notifications of its device.
class CountingOwner : public CoreComDevice {
public:
    explicit CountingOwner(const QString& name = QStringLiteral("Котельная"))
    {
        const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(name);
        std::strncpy(Describe().name, text.constData(), sizeof Describe().name - 1);
    }

    void NtfOwner_Opened() override
    {
        ++opened;
        CoreComDevice::NtfOwner_Opened();
    }
    void NtfOwner_Initialized() override { ++initialized; }
    void NtfOwner_Executing() override { ++executing; }
    void NtfOwner_CriticalError() override { ++criticalErrors; }
    // Counted; the inner device is released only when asked to.
    void NtfOwner_WantClose() override
    {
        ++wantClose;
        if (releaseOnWantClose)
            CoreComDevice::NtfOwner_WantClose();
    }

    std::atomic<int> opened{0};
    std::atomic<int> initialized{0};
    std::atomic<int> executing{0};
    std::atomic<int> criticalErrors{0};
    std::atomic<int> wantClose{0};
    bool releaseOnWantClose = false;
};

struct DeviceTest : ::testing::Test {
    void SetUp() override
    {
        application();
        if (inmemory::store().liveComponents() == 0)
            inmemory::store().reset();
        useDataServerDouble();
        UlvoRegister("TestQtDevice");
        UlvoRegister("TestQtUiDevice");
        for (const char* name : {"TestQtDevice", "TestQtUiDevice"})
            if (QtDeviceProbe* p = probe(name))
                p->reset();
        pagerecorder::clear();
    }
};

} // namespace devicetesting
