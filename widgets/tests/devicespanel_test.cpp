// The device panel over the in-memory data server: devices added, changed, removed and activated
// reach its actions on the GUI thread.
#include "widgets/devices/devicespanel.h"
#include "widgets/tests/widgettesting.h"

#include "core/model/tests/modelfixture.h"
#include "tests/support/dataserverdouble.h"

#include <QAction>
#include <QSignalSpy>

#include <cstring>

using namespace widgettest;

namespace {

// The devices of these tests live on this station, so the process, the station record and the
// tools agree on where a tool runs.
constexpr std::uint16_t kStation = 1;
// The number of the device that hosts the panel. It differs from the numbers 1 to 4 given to the
// listed tools.
constexpr std::uint16_t kOwn = 50;

class DevicesPanelTest : public WidgetTest {
protected:
    // The base fixture comes up before the station identity, and TearDown ends the two in the
    // reverse order.
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_station = std::make_unique<ThisStation>(kStation);
        // The station record carries access level 2 while the tools carry 0, so the level the
        // panel reports can be told apart from a tool's.
        add<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [](CDescribeOfStation& r) {
            r.gid = kStation;
            r.levelAccess = static_cast<ERTLevelAccess>(2);
        });
    }
    void TearDown() override
    {
        m_station.reset();
        WidgetTest::TearDown();
    }
    // A user tool that this station may run; its library is a file that exists, or not.
    static CDescribeOfIUDevice* tool(std::uint16_t number, const char* name, bool libraryExists = true)
    {
        return add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [&](CDescribeOfIUDevice& r) {
            r.gid = CGID_IUDevice(kStation, number);
            // The negative flag is cleared after SetAll, so this call has the last word on how the
            // permission reads.
            r.permission.SetAll();
            r.permission.SetNegative(false);
            // The record keeps names in a fixed array of single-byte text, so the UTF-8 literal is
            // converted first. Copying at most one byte less than the array leaves room for the
            // terminator.
            const QByteArray name8 = modeltest::cp1251(name);
            std::strncpy(r.name, name8.constData(), sizeof r.name - 1);
            // The library name decides whether the action is enabled. The missing one is looked
            // for again in the tooltip below.
            std::strncpy(r.nameDevice, libraryExists ? "UlvoWidgets" : "NoSuchTool", sizeof r.nameDevice - 1);
            r.type = static_cast<ETypeIUDevice>(1);
            r.levelAccess = static_cast<ERTLevelAccess>(0);
            r.isEnableExecute = 1;
            r.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
    }
    // Keeps the order of the actions, so comparing the result checks the sorting as well as the
    // contents.
    static QStringList texts(const DevicesWidget& panel)
    {
        QStringList list;
        for (QAction* a : panel.actions())
            list << a->text();
        return list;
    }

    std::unique_ptr<ThisStation> m_station;
};

} // namespace

TEST_F(DevicesPanelTest, ThePanelFollowsTheDevicesOfTheDataServer)
{
    tool(1, "Осциллограф");
    tool(2, "Конфигуратор");
    tool(3, "Анализ", false);
    tool(kOwn, "Я сам");
    // Four tools are stored but three actions are awaited, because the panel is told that device
    // 50 is its own.
    DevicesWidget panel(GID_Device(CGID_IUDevice(kStation, kOwn)));
    // The panel fills through the event loop, hence the wait. It is an ASSERT because the lines
    // below index into the actions.
    ASSERT_TRUE(waitFor([&] { return panel.actions().size() == 3; })) << texts(panel).join('|').toStdString();
    // Neither the order of adding nor a plain alphabet: "Конфигуратор" leads and the others follow
    // by name.
    EXPECT_EQ(texts(panel), (QStringList{"Конфигуратор", "Анализ", "Осциллограф"}));
    EXPECT_EQ(panel.levelAccess(), LevelAccess(static_cast<ERTLevelAccess>(2)));
    QAction* missing = panel.actions()[1];
    EXPECT_FALSE(missing->isEnabled());
    EXPECT_TRUE(missing->toolTip().startsWith(QStringLiteral("Устройство <Анализ> не возможно запустить. Модуль ")));
    EXPECT_TRUE(missing->toolTip().contains("NoSuchTool"));
    EXPECT_TRUE(panel.actions()[0]->isEnabled());
    EXPECT_EQ(panel.actions()[0]->toolTip(), QStringLiteral("Запустить <Конфигуратор>"));

    // Added, renamed (sorted again), removed.
    QSignalSpy changed(&panel, &DevicesWidget::deviceChanged);
    // "Журнал" falls between "Анализ" and "Осциллограф", so the new action has to be inserted, not
    // appended.
    CDescribeOfIUDevice* added = tool(4, "Журнал");
    ASSERT_TRUE(waitFor([&] { return panel.actions().size() == 4; }));
    EXPECT_EQ(texts(panel), (QStringList{"Конфигуратор", "Анализ", "Журнал", "Осциллограф"}));
    // The callback receives the base record. The downcast holds because this record was added as a
    // device. strncpy fills the rest of the 63 bytes with zeros, so nothing of the longer old name
    // survives.
    change(added, [](CDescribe& r) {
        const QByteArray name8 = modeltest::cp1251("Архив");
        std::strncpy(static_cast<CDescribeOfIUDevice&>(r).name, name8.constData(), 63);
    });
    ASSERT_TRUE(waitFor([&] { return texts(panel).contains("Архив"); }));
    EXPECT_EQ(texts(panel), (QStringList{"Конфигуратор", "Анализ", "Архив", "Осциллограф"}));
    remove(added);
    ASSERT_TRUE(waitFor([&] { return panel.actions().size() == 3; }));
    // At least one signal each for the addition, the renaming and the removal. More are allowed,
    // since one change may be announced more than once.
    EXPECT_GE(changed.count(), 3);
}

TEST_F(DevicesPanelTest, TheOwnDeviceIsNeverListedButItsActivationIsSignalled)
{
    tool(kOwn, "Я сам");
    tool(1, "Осциллограф");
    DevicesWidget panel(GID_Device(CGID_IUDevice(kStation, kOwn)));
    // The host's device is kept among the panel's devices but gets no action, hence two devices
    // and one action. The lookups below depend on that.
    ASSERT_TRUE(waitFor([&] { return panel.actions().size() == 1 && panel.Devices().size() == 2; }));
    QSignalSpy activated(&panel, &DevicesWidget::deviceActivated);
    QSignalSpy deactivated(&panel, &DevicesWidget::deviceDeactivated);
    DeviceAids_ICmdDevice::CPDevice* own = panel.GetDeviceByGid(CGID_IUDevice(kStation, kOwn));
    DeviceAids_ICmdDevice::CPDevice* other = panel.GetDeviceByGid(CGID_IUDevice(kStation, 1));
    ASSERT_NE(own, nullptr);
    // Another tool asks the host's own device to come up (16), then to hide (18).
    inmemory::store().fire(inmemory::ObjectKind::IUDevice, CGID_IUDevice(kStation, kOwn).AsValue(),
                           CValueEvent(1000, DeviceStateActivate, 1));
    // The second event is fired only after the first has been seen, so each signal can be matched
    // to its event.
    ASSERT_TRUE(waitFor([&] { return activated.count() == 1; }));
    inmemory::store().fire(inmemory::ObjectKind::IUDevice, CGID_IUDevice(kStation, kOwn).AsValue(),
                           CValueEvent(2000, DeviceStateHide, 1));
    ASSERT_TRUE(waitFor([&] { return deactivated.count() == 1; }));
    // Another device's activation is not the panel's.
    EXPECT_EQ(panel.ActivateDevice(other), 0);
    EXPECT_EQ(panel.DeactivateDevice(other), 0);
    // Still the one signal from the fired event: the direct call for device 1 returned 0 and
    // emitted nothing.
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(DevicesPanelTest, NoticesForUnlistedDevicesAreLoggedNotFatal)
{
    DevicesWidget panel;
    // The notices are sent once the panel has its list, so they meet a working panel and not one
    // still starting.
    ASSERT_TRUE(waitFor([&] { return panel.ListDevice() != nullptr; }));
    // Number 77 is in no list. The object is on the stack, so the panel must not delete it when
    // told to release it.
    DeviceAids_ICmdDevice::CPDevice stranger(&panel, CGID_IUDevice(kStation, 77));
    panel.ModifyDeviceItem(&stranger, 1);
    panel.ReleaseDeviceItem(&stranger);
    // Getting here shows that both calls returned. The check adds that an unknown device did not
    // create an action.
    EXPECT_TRUE(panel.actions().isEmpty());
}

TEST_F(DevicesPanelTest, ChannelsNameTheHandlerWindowAndTheirMessages)
{
    DevicesWidget panel;
    ICmdDevice::CNotifyInformation list, device, station;
    ASSERT_TRUE(panel.GetNotifyChanalListDevice(list));
    ASSERT_TRUE(panel.GetNotifyChanalDevice(device));
    ASSERT_TRUE(panel.GetNotifyChanalStation(station));
    // The three numbers differ, so a window that receives several of these channels can tell them
    // apart.
    EXPECT_EQ(list.m_Message, 1025u);
    EXPECT_EQ(device.m_Message, 1045u);
    EXPECT_EQ(station.m_Message, 1065u);
    // The list and device channels share one window, so the null check on the next line covers
    // both.
    EXPECT_EQ(list.m_hWnd, device.m_hWnd);
    EXPECT_NE(list.m_hWnd, nullptr);
}
