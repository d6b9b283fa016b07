// Two hosts in one process, each on a device thread of its own, start, raise, hide and stop each
// other through the state events of their devices: 16 is answered with 17, 18 with 19, 9 is
// only received.
#include "runtime/aids/tests/testhost.h"

#include "dataserver/store/ulvoserverdata.h"
#include "runtime/aids/accessdialogs.h"
#include "runtime/components/dllloaders.h"
#include "tests/support/eventually.h"

#include <thread>

using namespace aidstest;
using inmemory::store;

namespace {

constexpr std::uint16_t kA = 10;
constexpr std::uint16_t kB = 11;

using testsupport::eventually;

class TwoHosts : public AidsTest {
protected:
    void SetUp() override
    {
        AidsTest::SetUp();
        addStation(kStation, 2);
        addDevice(*deviceRecord(kA, "Хост А"));
        addDevice(*deviceRecord(kB, "Хост Б"));
        ASSERT_EQ(UlvoCreateServer(&m_server), 0);
        a = std::make_unique<HostThread>(deviceGid(kA));
        b = std::make_unique<HostThread>(deviceGid(kB));
        ASSERT_TRUE(eventually([&] { return hasItemFor(*a, kB) && hasItemFor(*b, kA); }));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        m_server->Release();
        AidsTest::TearDown();
    }

    static bool hasItemFor(HostThread& host, std::uint16_t device)
    {
        return host.ask<bool>([&] { return host.host().GetDeviceByGid(deviceGid(device)) != nullptr; });
    }
    static int stateSeen(HostThread& host, std::uint16_t device)
    {
        return host.ask<int>([&] { return host.host().stateOf(device); });
    }
    void command(HostThread& from, std::uint16_t to, int state)
    {
        from.run([&] { from.host().CommandDevice(deviceGid(to), EStateIUDevice{state}); });
    }

    IUlvoServerData* m_server = nullptr;
    std::unique_ptr<HostThread> a;
    std::unique_ptr<HostThread> b;
};

} // namespace

TEST_F(TwoHosts, ActivateHideAndStop)
{
    struct Exchange {
        int sent;
        int answer; // what the sender sees at the end; the command itself when unanswered
        int activations;
        int deactivations;
    };
    const Exchange exchanges[] = {
        {DeviceStateActivate, DeviceStateActivated, 1, 0},
        {DeviceStateHide, DeviceStateHidden, 1, 1},
        {DeviceStateActivate, DeviceStateActivated, 2, 1},
        {DeviceStateStop, DeviceStateStop, 2, 1},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.sent);
        command(*a, kB, e.sent);
        ASSERT_TRUE(eventually([&] { return stateSeen(*a, kB) == e.answer; }));
        EXPECT_TRUE(eventually([&] { return stateSeen(*b, kB) == e.answer; }));
        EXPECT_EQ(b->ask<int>([&] { return b->host().activations; }), e.activations);
        EXPECT_EQ(b->ask<int>([&] { return b->host().deactivations; }), e.deactivations);
        EXPECT_EQ(a->ask<int>([&] { return a->host().activations; }), 0);
    }
}

// A host that cannot act on its window does not answer.
TEST_F(TwoHosts, NoAnswerWithoutAction)
{
    b->run([&] { b->host().answerActivate = FALSE; });
    command(*a, kB, DeviceStateActivate);
    ASSERT_TRUE(eventually([&] { return b->ask<int>([&] { return b->host().activations; }) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stateSeen(*a, kB), DeviceStateActivate);
}

// Both hosts re-filter when one of them changes the station's level of access.
TEST_F(TwoHosts, ALevelChangeReachesEveryHost)
{
    addDevice(*deviceRecord(20, "Администрирование", 4));
    deviceaids::setPasswordDialogSink([](CDlgRequestPassword& dialog) { dialog.OnChangePassword("5834"); });
    deviceaids::setLevelDialogSink([](CDlgChangeAccessLevel& dialog) {
        dialog.CheckLevel(4);
        dialog.OnOK();
    });
    EXPECT_FALSE(hasItemFor(*a, 20));
    a->run([&] { a->host().ModifyLevelAccess(); });
    EXPECT_TRUE(eventually([&] { return hasItemFor(*a, 20) && hasItemFor(*b, 20); }));
    deviceaids::setPasswordDialogSink({});
    deviceaids::setLevelDialogSink({});
}
