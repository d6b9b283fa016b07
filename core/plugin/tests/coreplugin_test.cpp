// The core plug-in base: test Qt device plug-ins loaded by name through the component runtime,
// started in their own thread or in the GUI thread, stopped cleanly; the data server binding; the
// outer device object's operations.
#include "core/plugin/applicationconfig.h"
#include "core/plugin/coredevice.h"
#include "core/plugin/coreplugin.h"
#include "core/types/gid.h"
#include "core/plugin/serverdataulvo.h"
#include "core/plugin/tests/devicetesting.h"
#include "core/plugin/tests/pagerecorder.h"
#include "core/types/tests/msgcapture.h"
#include "dataserver/store/ulvoserverdata.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>


using namespace devicetesting;


TEST_F(DeviceTest, ThreadedDeviceStartsOnItsOwnThreadAndStopsCleanly)
{
    CountingOwner owner;
    owner.Describe().gid = CGID_IUDevice(3, 7);
    ASSERT_EQ(owner.OpenInner("TestQtDevice"), 1);
    QtDeviceProbe* p = probe("TestQtDevice");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->plugins, 1);
    auto* plugin = static_cast<CorePlugin*>(static_cast<IIUDeviceImp*>(owner.GetInner()));
    EXPECT_EQ(plugin->clsid(), QStringLiteral("TestQtDevice"));
    ASSERT_NE(plugin->device(), nullptr);
    EXPECT_EQ(plugin->device()->regEntry(),
              getPathRegistryProject() + QStringLiteral("\\CLSID_TestQtDevice\\GID_") + GID_Device(CGID_IUDevice(3, 7)).toString());
    ASSERT_TRUE(pumpUntil([&] { return p->opened > 0 && owner.initialized > 0; }));

    EXPECT_STREQ(p->openThreadName, "TestQtDevice_Thread");
    EXPECT_TRUE(p->openOffTheGuiThread);
    EXPECT_TRUE(p->serverCreated);
    EXPECT_EQ(p->syncState, 2); // not required: no wait, nothing written
    EXPECT_FALSE(pagerecorder::anyLineContains(QStringLiteral("SyncRelay")));
    EXPECT_TRUE(pagerecorder::pageHistories().contains(QStringLiteral("device: Котельная")));
    EXPECT_EQ(owner.opened, 1);
    EXPECT_EQ(owner.GetInner()->DeviceIsOpen(), 1);
    EXPECT_EQ(owner.GetInner()->DeviceIsInitialize(), 1);

    // Every 2 s the device tells the owner that it executes.
    ASSERT_TRUE(pumpUntil([&] { return owner.executing > 0; }, std::chrono::seconds(20)));

    EXPECT_EQ(owner.CloseInner(), 1);
    ASSERT_TRUE(pumpUntil([&] { return p->deviceDestroyed > 0; }));
    EXPECT_GT(p->closed, 0);
    EXPECT_LT(p->closed, p->threadFinished);
    EXPECT_LT(p->threadFinished, p->deviceDestroyed);
    EXPECT_EQ(owner.GetInner()->DeviceIsOpen(), 0);
    EXPECT_EQ(owner.GetInner()->CloseDevice(), 1);

    owner.ReleaseInnerDevice();
    EXPECT_EQ(p->plugins, 0);
    EXPECT_GT(p->pluginDestroyed, p->deviceDestroyed);
    EXPECT_EQ(inmemory::store().liveComponents(), 0);
}

namespace {

// Opens the threaded test device from an owner on a thread of its own, as a service host does,
// sets the probe by `prepare` once the device is open, and releases the plug-in while the device
// still runs; this thread, the GUI thread, serves its events meanwhile. The probe, or null when
// the open failed.
QtDeviceProbe* releaseWhileOpenFromAnOwnerThread(const std::function<void(QtDeviceProbe&)>& prepare)
{
    std::atomic<QtDeviceProbe*> p{nullptr};
    std::atomic<bool> finished{false};
    std::atomic<int> opened{0};
    std::thread ownerThread([&] {
        CountingOwner owner;
        opened = owner.OpenInner("TestQtDevice");
        p = probe("TestQtDevice");
        if (opened && p) {
            waitUntil([&] { return p.load()->opened > 0; });
            prepare(*p.load());
            owner.ReleaseInnerDevice();
        }
        finished = true;
    });
    const bool ended = pumpUntil([&] { return finished.load(); });
    ownerThread.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(opened, 1);
    return opened == 1 ? p.load() : nullptr;
}

} // namespace

TEST_F(DeviceTest, PluginReleasedWhileOpenOutlivesItsDeviceThread)
{
    // The device takes a while to close: the plug-in must wait for its thread.
    QtDeviceProbe* p = releaseWhileOpenFromAnOwnerThread([](QtDeviceProbe& probe) { probe.closeDelayMs = 1500; });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->plugins, 0);
    EXPECT_LT(p->closed, p->threadFinished);
    EXPECT_LT(p->threadFinished, p->deviceDestroyed);
    EXPECT_LT(p->deviceDestroyed, p->pluginDestroyed);
}

TEST_F(DeviceTest, ThePluginIsReleasedOnlyOnceTheGuiThreadHasLeftTheDevicesCode)
{
    // The GUI thread deletes the device object; its destructor and deallocation are code of the
    // plug-in's library, and the owner may unload that library as soon as the plug-in is gone.
    QtDeviceProbe* p = releaseWhileOpenFromAnOwnerThread([](QtDeviceProbe& probe) { probe.freeDelayMs = 300; });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->plugins, 0);
    EXPECT_LT(p->deviceDestroyed, p->deviceFreed);
    EXPECT_LT(p->deviceFreed, p->pluginDestroyed);
}

TEST_F(DeviceTest, UiDeviceRunsInTheGuiThread)
{
    CountingOwner owner(QStringLiteral("Пульт"));
    ASSERT_EQ(owner.OpenInner("TestQtUiDevice"), 1);
    QtDeviceProbe* p = probe("TestQtUiDevice");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return p->opened > 0 && owner.initialized > 0; }));
    EXPECT_FALSE(p->openOffTheGuiThread);
    EXPECT_TRUE(p->serverCreated);
    EXPECT_TRUE(pagerecorder::pageHistories().contains(QStringLiteral("device: Пульт -> uiDevice: Пульт")));

    EXPECT_EQ(owner.CloseInner(), 1);
    ASSERT_TRUE(pumpUntil([&] { return p->deviceDestroyed > 0; }));
    owner.ReleaseInnerDevice();
    EXPECT_EQ(p->plugins, 0);
    // Opening pinned the library.
    UlvoUnRegister("TestQtUiDevice");
    EXPECT_TRUE(libraryMapped("TestQtUiDevice"));
}

// The owner on a thread of its own, as a service host's, releases an open UI device whose close
// leaves the device object alive: the plug-in ends that object in the GUI thread, so the owner's
// terminator sees the plug-in gone at once rather than leaving it after its whole wait (30 s).
TEST_F(DeviceTest, UiDeviceLeftAliveByItsCloseEndsWhenItsOwnerReleasesIt)
{
    std::atomic<QtDeviceProbe*> p{nullptr};
    std::atomic<bool> released{false};
    std::atomic<int> opened{0};
    std::atomic<int> pluginsAfterRelease{-1};
    std::atomic<long long> releaseMs{-1};
    std::thread ownerThread([&] {
        CountingOwner owner;
        opened = owner.OpenInner("TestQtUiDevice");
        p = probe("TestQtUiDevice");
        if (opened && p) {
            p.load()->uiStaysAfterClose = true;
            waitUntil([&] { return p.load()->opened > 0; });
            const auto start = std::chrono::steady_clock::now();
            owner.ReleaseInnerDevice();
            releaseMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            pluginsAfterRelease = p.load()->plugins.load();
        }
        released = true;
    });
    // The GUI thread serves its events until the owner is done (well past the terminator's wait).
    const bool done = pumpUntil([&] { return released.load(); }, std::chrono::seconds(90));
    ownerThread.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(opened, 1);
    ASSERT_NE(p.load(), nullptr);
    QtDeviceProbe& probe = *p.load();
    // Ended within the terminator's wait, not left behind by it.
    EXPECT_EQ(pluginsAfterRelease, 0) << "the release returned after " << releaseMs << " ms";
    EXPECT_LT(releaseMs, 20000) << "the terminator waits 32 s before it leaves the plug-in";
    EXPECT_GT(probe.closed, 0);
    EXPECT_LT(probe.closed, probe.deviceDestroyed);
    EXPECT_LT(probe.deviceDestroyed, probe.pluginDestroyed);
    // Without the device object left over, the plug-in's own wait does not run out either.
    pumpUntil([&] { return probe.plugins == 0; }, std::chrono::seconds(10));
    EXPECT_EQ(probe.plugins, 0);
}

// The owner on the GUI thread itself releases its open UI device, whether the device's close
// ends the device object or leaves it alive: the device ends in the GUI thread while the owner's
// terminator waits there (after its first, plain wait of 2 s), and the release returns with the
// plug-in gone instead of leaving it after the terminator's whole wait (32 s).
TEST_F(DeviceTest, UiDeviceReleasedWhileOpenByAnOwnerOnTheGuiThreadEndsWithinTheTerminatorsWait)
{
    for (const bool staysAfterClose : {false, true}) {
        SCOPED_TRACE(staysAfterClose ? "close leaves the object" : "close ends the object");
        CountingOwner owner;
        ASSERT_EQ(owner.OpenInner("TestQtUiDevice"), 1);
        QtDeviceProbe* p = probe("TestQtUiDevice");
        ASSERT_NE(p, nullptr);
        p->reset();
        p->plugins = 1;
        p->uiStaysAfterClose = staysAfterClose;
        ASSERT_TRUE(pumpUntil([&] { return p->opened > 0; }));
        const auto start = std::chrono::steady_clock::now();
        owner.ReleaseInnerDevice();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(p->plugins, 0) << "the release returned after " << ms << " ms";
        EXPECT_LT(ms, 20000) << "the terminator waits 32 s before it leaves the plug-in";
        EXPECT_GT(p->closed, 0);
        EXPECT_LT(p->closed, p->deviceDestroyed);
        EXPECT_LT(p->deviceDestroyed, p->pluginDestroyed);
        pumpUntil([&] { return p->plugins == 0; }, std::chrono::seconds(10));
    }
}

TEST_F(DeviceTest, UiDeviceThatEndsItselfAsksItsOwner)
{
    CountingOwner owner;
    ASSERT_EQ(owner.CreateInner("TestQtUiDevice"), 1);
    QtDeviceProbe* p = probe("TestQtUiDevice");
    ASSERT_NE(p, nullptr);
    p->uiEndsItself = true;
    ASSERT_EQ(owner.ContinueOpenInner(), 1);
    ASSERT_TRUE(pumpUntil([&] { return p->deviceDestroyed > 0; }));
    EXPECT_EQ(owner.wantClose, 1);
    EXPECT_EQ(p->closed, 0);
    EXPECT_EQ(owner.GetInner()->DeviceIsOpen(), 0);
    owner.ReleaseInnerDevice();
    EXPECT_EQ(p->plugins, 0);
}

TEST_F(DeviceTest, PluginBeforeItsFirstOpen)
{
    CountingOwner owner;
    ASSERT_EQ(owner.CreateInner("TestQtDevice"), 1);
    QtDeviceProbe* p = probe("TestQtDevice");
    ASSERT_NE(p, nullptr);
    IIUDevice* device = owner.GetInner();
    EXPECT_EQ(device->DeviceIsOpen(), 0);
    EXPECT_EQ(device->DeviceIsInitialize(), 1);
    EXPECT_EQ(device->Initialize(), 1);
    EXPECT_EQ(device->CloseDevice(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.initialized, 0);
    EXPECT_EQ(p->opened, 0);
    // Never opened: it ends at once.
    owner.ReleaseInnerDevice();
    EXPECT_EQ(p->plugins, 0);
    EXPECT_GT(p->pluginDestroyed, 0);
}

TEST_F(DeviceTest, RunningSyncServiceIsAwaitedAndNoted)
{
    inmemory::store().setServiceState("syncrelay", 1, "");
    CountingOwner owner;
    ASSERT_EQ(owner.OpenInner("TestQtDevice"), 1);
    QtDeviceProbe* p = probe("TestQtDevice");
    ASSERT_TRUE(pumpUntil([&] { return p->opened > 0; }));
    EXPECT_EQ(p->syncState, 1);
    bool noted = false;
    for (const pagerecorder::Line& line : pagerecorder::lines()) {
        if (line.text.startsWith(QStringLiteral("Ждал запуска SyncRelay ")) && line.text.endsWith(QStringLiteral(" мсек"))) {
            noted = true;
            EXPECT_EQ(line.color, 0x0080FF80u);
        }
    }
    EXPECT_TRUE(noted);
    owner.CloseInner();
    ASSERT_TRUE(pumpUntil([&] { return p->deviceDestroyed > 0; }));
    owner.ReleaseInnerDevice();
}

TEST_F(DeviceTest, DataServerBinding)
{
    MessageCapture capture;
    ServerDataUlvo none;
    EXPECT_FALSE(none.isCreated());
    const ServerDataUlvo::ServiceState missing = none.serviceState("SyncRelay");
    EXPECT_EQ(missing.state, 0);
    EXPECT_EQ(missing.text, QStringLiteral("Server data is not created"));
    EXPECT_FALSE(none.destroy());
    EXPECT_TRUE(capture.anyContains("Server of data not was created"));

    inmemory::store().setServiceState("servicepoint", 1, TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Подключен")).constData());
    inmemory::store().setServiceState("syncrelay", 2, "");
    {
        ServerDataUlvo binding;
        ASSERT_TRUE(binding.create(nullptr));
        EXPECT_TRUE(binding.isCreated());
        EXPECT_FALSE(binding.create(nullptr)); // the first one stays
        EXPECT_TRUE(capture.anyContains("Server of data was created"));
        const ServerDataUlvo::ServiceState sp = binding.serviceState("ServicePoint");
        EXPECT_EQ(sp.state, 1);
        EXPECT_EQ(sp.text, QStringLiteral("Подключен"));
        EXPECT_EQ(binding.serviceState("SyncRelay").state, 2);
        EXPECT_TRUE(binding.destroy());
        EXPECT_FALSE(binding.isCreated());
    }
    // A start that answers 65000 or more fails, but the component stays until destroyed.
    inmemory::store().setStationId(70000);
    {
        ServerDataUlvo binding;
        EXPECT_FALSE(binding.create(nullptr));
        EXPECT_TRUE(binding.isCreated());
        EXPECT_TRUE(binding.destroy());
    }
    inmemory::store().setStationId(1);
    // Left undestroyed: the destructor destroys it.
    {
        ServerDataUlvo binding;
        ASSERT_TRUE(binding.create(nullptr));
    }
    EXPECT_EQ(inmemory::store().liveComponents(), 0);

    // Without a data server library nothing is created.
    RegisterCreatorServer(nullptr);
    ServerDataUlvo without;
    EXPECT_FALSE(without.create(nullptr));
    EXPECT_FALSE(without.isCreated());
}

// A device of the test: answers ContinueOpenDevice as told.
class FakeDevice : public IIUDevice {
public:
    explicit FakeDevice(int answer) : answer_(answer) {}
    int AddRef() override { return ++refs; }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (!out || (iid.number != IID_IUlvoUnknownNumber && iid.number != IID_IIUDeviceNumber))
            return 0;
        *out = this;
        AddRef();
        return 1;
    }
    int Release() override { return --refs; }
    int QueryULVOIID(ULVOIID* ids, unsigned* count) override
    {
        if (!ids || !count || *count < 2)
            return 0;
        ids[0] = ULVOIID{0};
        ids[1] = ULVOIID{1};
        *count = 2;
        return 1;
    }
    int GetDescribe(CDescribeOfIUDevice**) override { return 0; }
    int DeviceIsOpen() override { return 0; }
    int DeviceIsInitialize() override { return 0; }
    int OpenDevice() override { return 0; }
    int WaitDeviceInitialize(unsigned, int&) override { return 0; }
    int ActivateDevice() override { return 0; }
    int ContinueOpenDevice() override
    {
        ++continued;
        return answer_;
    }
    int Initialize() override { return 1; }
    int CloseDevice() override { return 1; }

    int refs = 1;
    int continued = 0;

private:
    int answer_;
};

TEST_F(DeviceTest, OuterDeviceObjectOperations)
{
    CountingOwner owner;
    EXPECT_EQ(owner.ContinueOpenInner(), 0);
    ULVOIID ids[10] = {};
    EXPECT_EQ(owner.QueryInnerIID(ids, 10), 0);
    IUlvoUnknown* none = nullptr;
    EXPECT_EQ(owner.QueryInterface(ULVOIID{IID_IIUDeviceNumber}, &none), 0); // an owner, not a device

    // A caller that refuses to continue is given back.
    FakeDevice refusing(0);
    EXPECT_EQ(owner.ConnectToCaller(&refusing), 0);
    EXPECT_EQ(owner.GetInner(), nullptr);
    EXPECT_EQ(refusing.refs, 1);
    EXPECT_FALSE(owner.Connect(&refusing));

    // One that continues is held.
    FakeDevice willing(1);
    EXPECT_TRUE(owner.Connect(&willing));
    EXPECT_EQ(owner.GetInner(), &willing);
    EXPECT_EQ(willing.continued, 1);
    EXPECT_EQ(willing.refs, 2);
    EXPECT_TRUE(owner.Connect(&refusing)); // held already: nothing asked
    EXPECT_EQ(refusing.continued, 2);
    EXPECT_EQ(owner.QueryInnerIID(ids, 10), 1);
    EXPECT_EQ(owner.ContinueOpenInner(), 1);
    // Opening by name while an inner device is held opens that one.
    EXPECT_EQ(owner.OpenInner("TestQtDevice"), 1);
    EXPECT_EQ(owner.GetInner(), &willing);
    owner.releaseOnWantClose = true;
    owner.NtfOwner_WantClose();
    EXPECT_EQ(owner.GetInner(), nullptr);
    EXPECT_EQ(willing.refs, 1);

    EXPECT_TRUE(CoreComDevice::IsSupportIID("TestQtDevice", ULVOIID{IID_IIUDeviceNumber}));
    EXPECT_FALSE(CoreComDevice::IsSupportIID("TestQtDevice", ULVOIID{0x2000777}));
    EXPECT_FALSE(CoreComDevice::IsSupportIID("NoSuchComponent", ULVOIID{IID_IIUDeviceNumber}));

    // Create keeps names that were set.
    std::strcpy(owner.Describe().nameDevice, "Other");
    ASSERT_EQ(owner.Create("TestQtDevice"), 1);
    EXPECT_STREQ(owner.Describe().nameDevice, "Other");
    owner.ReleaseInnerDevice();
}
