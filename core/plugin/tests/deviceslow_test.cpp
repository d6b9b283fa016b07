// The long waits of the plug-in base, run under a time scale: a synchronisation service that never
// answers, and a device that does not end.
#include "core/plugin/tests/devicetesting.h"
#include "core/plugin/tests/pagerecorder.h"
#include "core/types/tests/msgcapture.h"

using namespace devicetesting;

TEST_F(DeviceTest, SyncServiceThatNeverAnswersDelaysTheOpen)
{
    inmemory::store().setServiceState("syncrelay", 0, "");
    CountingOwner owner;
    ASSERT_EQ(owner.OpenInner("TestQtDevice"), 1);
    QtDeviceProbe* p = probe("TestQtDevice");
    ASSERT_TRUE(pumpUntil([&] { return p->opened > 0; }));
    EXPECT_EQ(p->syncState, 0);
    bool noted = false;
    for (const pagerecorder::Line& line : pagerecorder::lines()) {
        if (line.text == QStringLiteral("Запуск SyncRelay не дождался в течении 10 секунд")) {
            noted = true;
            EXPECT_EQ(line.color, 0x008080FFu);
        }
    }
    EXPECT_TRUE(noted);
    owner.CloseInner();
    ASSERT_TRUE(pumpUntil([&] { return p->deviceDestroyed > 0; }));
    owner.ReleaseInnerDevice();
    EXPECT_EQ(p->plugins, 0);
}

TEST_F(DeviceTest, DeadlockedDeviceKeepsItsPlugin)
{
    MessageCapture capture;
    std::atomic<QtDeviceProbe*> p{nullptr};
    std::atomic<bool> released{false};
    std::thread ownerThread([&] {
        CountingOwner owner;
        if (!owner.OpenInner("TestQtDevice"))
            return;
        p = probe("TestQtDevice");
        waitUntil([&] { return p.load()->opened > 0; });
        // The device's close never returns until the test lets it.
        p.load()->blockClose = true;
        owner.ReleaseInnerDevice();
        released = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return released.load(); }, std::chrono::seconds(60)));
    ownerThread.join();
    ASSERT_NE(p.load(), nullptr);
    QtDeviceProbe& probe = *p.load();
    // The plug-in's wait for its device ends (120 s, scaled) with the deadlock line.
    ASSERT_TRUE(pumpUntil([&] { return capture.anyContains("is not deleted in 120 seconds. Device is deadlock"); }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    // The device thread still runs: the plug-in is still there.
    EXPECT_EQ(probe.plugins, 1);
    EXPECT_EQ(probe.deviceDestroyed, 0);

    probe.blockClose = false;
    ASSERT_TRUE(pumpUntil([&] { return probe.plugins == 0; }));
    EXPECT_LT(probe.threadFinished, probe.deviceDestroyed);
    EXPECT_LT(probe.deviceDestroyed, probe.pluginDestroyed);
}
