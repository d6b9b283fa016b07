// The data server closed by a host from the thread of its application object after the host's
// loop has ended: the station's devices built on Qt end on that thread, and the close serves it
// meanwhile. A device of its own thread and one of the application's thread, each started by the
// device supervisor.
#include "core/plugin/tests/testqtdevice.h"
#include "dataserver/net/classtable.h"
#include "dataserver/net/tests/netfixture.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/tests/storefixture.h"
#include "dataserver/supervision/serversulvo.h"
#include "dataserver/supervision/tests/starteddevice.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace storetest;

constexpr unsigned kStation = 2;

// Ends the binary with a message when `step`, run on the calling thread (the host's application
// thread here), has not finished within `limit`: a hang is a clear failure.
void bounded(const char* what, std::chrono::seconds limit, const std::function<void()>& step)
{
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread watch([&] {
        if (done.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "HANG: %s did not end within %lld s (process %d)\n", what,
                         static_cast<long long>(limit.count()), static_cast<int>(getpid()));
            std::fflush(stderr);
            std::abort();
        }
    });
    step();
    finished.set_value();
    watch.join();
}

// The host's application object, on this (the main) thread, once per process. It is never
// destroyed: the libraries whose clean-up it would call at the process's exit are gone by then.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "dataserver_afterloop_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The test device library, held open by the test so that what it tells outlives the device
// runtime's unloading of it.
class HeldPlugin {
public:
    explicit HeldPlugin(const char* component)
    {
        const char* folder = std::getenv("ULVO_PLUGIN_PATH");
        const std::string file = std::string(folder ? folder : ".") + "/" + component + ".so";
        m_handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto function =
            m_handle ? reinterpret_cast<QtDeviceProbeFunction>(::dlsym(m_handle, kQtDeviceProbeSymbol)) : nullptr;
        m_probe = function ? function() : nullptr;
        if (m_probe)
            m_probe->reset();
    }
    ~HeldPlugin()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    HeldPlugin(const HeldPlugin&) = delete;
    HeldPlugin& operator=(const HeldPlugin&) = delete;
    QtDeviceProbe* probe() const { return m_probe; }

private:
    void* m_handle = nullptr;
    QtDeviceProbe* m_probe = nullptr;
};

class AfterLoop : public supervisiontest::StartedDeviceTest {
protected:
    void SetUp() override
    {
        application();
        StoreTest::SetUp();
        CRegInfoStation self{};
        self.Ид = static_cast<INT>(kStation);
        self.m_Port = static_cast<INT>(nettest::freePort());
        std::snprintf(self.m_Name, sizeof self.m_Name, "Station%u", kStation);
        std::snprintf(self.m_Address, sizeof self.m_Address, "127.0.0.1");
        CRegInfoStation config{};
        config.Ид = 1;
        config.m_Port = static_cast<INT>(nettest::freePort());
        std::snprintf(config.m_Name, sizeof config.m_Name, "Station1");
        std::snprintf(config.m_Address, sizeof config.m_Address, "127.0.0.2");
        CGID_UserUlvo::sm_ConfigServerId = 1;
        CGID_UserUlvo::SetUser(kStation, &self, &config);
        components::SetSyncRelayMode(0);
    }
    void TearDown() override
    {
        components::SetSyncRelayMode(-1);
        StoreTest::TearDown();
    }

    // Starts the server, runs the host's loop until the device has opened, leaves the loop and
    // then closes the server from this thread.
    void RunAndCloseAfterTheLoop(const char* component)
    {
        AddStartedDevice(kStation, component);
        HeldPlugin plugin(component);
        QtDeviceProbe* p = plugin.probe();
        ASSERT_NE(p, nullptr) << component << " could not be loaded";
        QCoreApplication& app = application();
        CInterObj* thread = CreateInterObjAs<CInterObj>(kClassServersUlvoThread, kIdServersUlvoThread);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(thread->Init(), 1);
        ASSERT_EQ(thread->Open(), 1);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (p->opened.load() > 0)
                app.quit();
        });
        poll.start(10);
        QTimer::singleShot(120000, &app, &QCoreApplication::quit); // a device that never opens
        app.exec();
        poll.stop();
        EXPECT_GT(p->opened.load(), 0) << component << " did not open";

        bounded("the close", std::chrono::seconds(240), [&] {
            EXPECT_EQ(thread->Close(1), 1);
            thread->Shutdown();
            thread->ReleaseObject();
        });
        EXPECT_EQ(TreeObject(), nullptr);
        EXPECT_GT(p->deviceDestroyed.load(), 0) << "the device's end waited for the application's thread";
        EXPECT_EQ(p->plugins.load(), 0) << "the device's plug-in was given up";
    }
};

TEST_F(AfterLoop, ADeviceOfItsOwnThreadEndsWhenTheServerClosesAfterTheHostsLoop)
{
    RunAndCloseAfterTheLoop("TestQtDevice");
}

TEST_F(AfterLoop, ADeviceOfTheApplicationsThreadEndsWhenTheServerClosesAfterTheHostsLoop)
{
    RunAndCloseAfterTheLoop("TestQtUiDevice");
}

} // namespace
