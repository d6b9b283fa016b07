// The device host frame without a display: its tools menu, owner notifications, placement, close,
// crash detection and the start without a data server, on a device thread of its own.
#include "runtime/aids/tests/testdevice.h"

#include "dataserver/store/ulvoserverdata.h"
#include "platform/win/time.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/components/dllloaders.h"
#include "tests/support/eventually.h"
#include "runtime/environment/projectenv.h"
#include "runtime/tests/tracerecorder.h"

#include <cstring>
#include <thread>

using namespace aidstest;
using inmemory::ObjectKind;
using inmemory::store;

namespace {

constexpr std::uint16_t kOwn = 30;

using testsupport::eventually;

struct Entry {
    unsigned id;
    std::string text;
    bool enabled;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << e.id << " " << e.text << " " << e.enabled; }

class Frame : public AidsTest {
protected:
    void SetUp() override
    {
        AidsTest::SetUp();
        addStation(kStation, 2);
        addDevice(*deviceRecord(kOwn, "Хост"));
    }
    void TearDown() override
    {
        if (m_device) {
            EXPECT_TRUE(m_device->stop());
        }
        m_device.reset();
        win::setTimeScale(1);
        AidsTest::TearDown();
    }

    TestDevice& start(deviceaids::MenuBar menu = testMenu(), bool initialize = true)
    {
        m_device = std::make_unique<TestDevice>(m_owner, std::move(menu), initialize);
        EXPECT_TRUE(m_device->start());
        return *m_device;
    }

    // The tools pop-up as it is now, with the enabled state the visible menu shows.
    std::vector<Entry> tools()
    {
        return m_device->ask<std::vector<Entry>>([&] {
            std::vector<Entry> out;
            IDeviceCtrlFrame* frame = m_device->frame();
            if (deviceaids::MenuPopup* popup = frame->GetMenuTools())
                for (const auto& item : popup->items)
                    out.push_back({item.id, utf8(item.text.toStdString()), frame->IsCommandEnabled(item) != FALSE});
            return out;
        });
    }

    TestOwner m_owner{kOwn};
    std::unique_ptr<TestDevice> m_device;
};

const Entry kPlaceholder{34000, "Нет доступных инструментов", false};

} // namespace

// The tools menu holds one enabled item per tool, never the host's own device; the placeholder
// stands in while there is none.
TEST_F(Frame, ToolsMenuFollowsTheTools)
{
    TestDevice& device = start();
    // The placeholder is there from the start, before the frame has read the devices: the host's
    // own device is waited for on its own.
    ASSERT_TRUE(eventually([&] { return tools() == std::vector<Entry>{kPlaceholder}; }));
    EXPECT_TRUE(eventually(
        [&] { return device.ask<bool>([&] { return device.frame()->GetDeviceByGid(deviceGid(kOwn)) != nullptr; }); }));
    EXPECT_EQ(tools(), std::vector<Entry>{kPlaceholder}) << "the host's own device is no tool";

    addDevice(*deviceRecord(1, "Осциллограф"));
    addDevice(*deviceRecord(2, "Карта"));
    addDevice(*deviceRecord(3, "Отчеты"));
    ASSERT_TRUE(eventually([&] { return tools().size() == 3; }));
    EXPECT_EQ(tools(), (std::vector<Entry>{{34000, "Осциллограф", true}, {34001, "Карта", true}, {34002, "Отчеты", true}}));

    // The lowest free command goes to the next tool.
    removeDevice(2);
    ASSERT_TRUE(eventually([&] { return tools().size() == 2; }));
    addDevice(*deviceRecord(4, "Тренды"));
    ASSERT_TRUE(eventually([&] { return tools().size() == 3; }));
    EXPECT_EQ(tools(), (std::vector<Entry>{{34000, "Осциллограф", true}, {34002, "Отчеты", true}, {34001, "Тренды", true}}));

    // A new name changes the item's text; a new attribute word alone changes nothing.
    changeDevice(3, [](CDescribeOfIUDevice& r) { std::strcpy(r.name, cp("Отчёты").c_str()); });
    ASSERT_TRUE(eventually([&] { return tools()[1].text == "Отчёты"; }));
    changeDevice(3, [](CDescribeOfIUDevice& r) { r.reserved320 = 5; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(tools()[1], (Entry{34002, "Отчёты", true}));

    // A tool that no longer passes the filter leaves (detached) and comes back (attached).
    changeDevice(1, [](CDescribeOfIUDevice& r) { r.levelAccess = static_cast<ERTLevelAccess>(4); });
    ASSERT_TRUE(eventually([&] { return tools().size() == 2; }));
    changeDevice(1, [](CDescribeOfIUDevice& r) { r.levelAccess = static_cast<ERTLevelAccess>(0); });
    ASSERT_TRUE(eventually([&] { return tools().size() == 3; }));
    EXPECT_EQ(tools()[2], (Entry{34000, "Осциллограф", true}));

    // The last tool gone: the placeholder comes back.
    for (std::uint16_t d : {1, 3, 4})
        removeDevice(d);
    ASSERT_TRUE(eventually([&] { return tools() == std::vector<Entry>{kPlaceholder}; }));
}

// Choosing a tool item fires state 16 into that tool's device; its menu selection shows the
// tool's name in the status bar.
TEST_F(Frame, ChoosingAToolStartsIt)
{
    addDevice(*deviceRecord(1, "Осциллограф"));
    TestDevice& device = start();
    ASSERT_TRUE(eventually([&] { return tools().size() == 1 && tools()[0].enabled; }));
    PostMessageA(device.window(), WM_COMMAND, 34000, 0);
    CValueEvent last;
    ASSERT_TRUE(eventually([&] {
        return store().lastEvent(ObjectKind::IUDevice, deviceGid(1).AsValue(), &last) && last.m_Value == 16;
    }));
    device.run([&] { device.frame()->MenuSelect(34000); });
    EXPECT_EQ(utf8(device.ask<CString>([&] { return device.frame()->GetMessageText(); }).toStdString()),
              "Запустить \"Осциллограф\"");
    device.run([&] { device.frame()->MenuSelect(57665); });
    EXPECT_TRUE(device.ask<CString>([&] { return device.frame()->GetMessageText(); }).IsEmpty());
    EXPECT_EQ(device.ask<BOOL>([&] { return device.frame()->IsValidMenuCommandDevice(34064); }), FALSE);
}

// Without a tools menu the tools are still registered and commanded.
TEST_F(Frame, WithoutToolsMenu)
{
    addDevice(*deviceRecord(1, "Осциллограф"));
    TestDevice& device = start(testMenu(false));
    ASSERT_TRUE(eventually([&] {
        return device.ask<bool>([&] { return device.frame()->GetDeviceByCommand(34000) != nullptr; });
    }));
    EXPECT_EQ(device.ask<std::size_t>([&] { return device.frame()->GetMenu().popups.size(); }), 1u);
    EXPECT_EQ(device.ask<std::size_t>([&] { return device.frame()->GetMenu().popups[0].items.size(); }), 1u);
}

// Every two seconds (on the time scale) the owner hears whether the window is shown, minimised
// or hidden.
TEST_F(Frame, OwnerNotifications)
{
    win::setTimeScale(100);
    TestDevice& device = start();
    ASSERT_TRUE(eventually([&] { return m_owner.executing.load() > 1; }));
    EXPECT_EQ(m_owner.hiding.load(), 0);
    device.run([&] { device.frame()->ShowWindow(SW_MINIMIZE); });
    ASSERT_TRUE(eventually([&] { return m_owner.sleeping.load() > 1; }));
    device.run([&] { device.frame()->ShowWindow(SW_HIDE); });
    ASSERT_TRUE(eventually([&] { return m_owner.hiding.load() > 1; }));
}

// Closing the window only asks the owner; the window stays until the owner ends the device.
TEST_F(Frame, CloseAsksTheOwner)
{
    TestDevice& device = start();
    PostMessageA(device.window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return m_owner.wantClose.load() == 1; }));
    EXPECT_TRUE(IsWindow(device.window()));
    EXPECT_TRUE(device.stop());
    EXPECT_FALSE(IsWindow(device.window()));
    EXPECT_EQ(device.m_nExitCode, 1);
}

// The first start opens maximised and creates the stored placement with 44 zero bytes; after a
// close the next start restores what was saved.
TEST_F(Frame, PlacementIsSavedAndRestored)
{
    TestDevice& first = start(testMenu(), false);
    first.run([&] { first.frame()->ActivateFrame(); });
    EXPECT_TRUE(first.ask<bool>([&] { return first.frame()->IsZoomed() && first.frame()->IsWindowVisible(); }));
    CString key;
    first.GetRegEntry(key);
    auto stored = [&] {
        CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
        reg.SelectTopic(key);
        reg.m_Default = "missing";
        reg.SelectVar("placement");
        return reg.m_Value;
    };
    CRegData created = stored();
    EXPECT_EQ(created.m_Type, REG_BINARY);
    ASSERT_EQ(created.m_Size, 44u);
    EXPECT_EQ(std::memcmp(created.m_Data, std::string(44, '\0').data(), 44), 0);

    WINDOWPLACEMENT placed{};
    placed.length = 44;
    placed.showCmd = SW_SHOWNORMAL;
    placed.rcNormalPosition = {100, 120, 700, 520};
    first.run([&] { first.frame()->SetWindowPlacement(&placed); });
    ASSERT_TRUE(first.stop());
    CRegData saved = stored();
    ASSERT_EQ(saved.m_Size, 44u);
    WINDOWPLACEMENT back{};
    std::memcpy(&back, saved.m_Data, 44);
    EXPECT_EQ(back.length, 44u);
    EXPECT_EQ(back.showCmd, UINT(SW_SHOWNORMAL));
    EXPECT_EQ(back.rcNormalPosition.left, 100);
    EXPECT_EQ(back.rcNormalPosition.bottom, 520);

    m_device.reset();
    TestDevice& second = start(testMenu(), false);
    second.run([&] { second.frame()->ActivateFrame(); });
    WINDOWPLACEMENT now{};
    second.run([&] { second.frame()->GetWindowPlacement(&now); });
    EXPECT_FALSE(second.ask<bool>([&] { return second.frame()->IsZoomed(); }));
    EXPECT_EQ(now.rcNormalPosition.left, 100);
    EXPECT_EQ(now.rcNormalPosition.right, 700);
}

// An exception that escapes the message loop: the owner hears of a critical error, the error is
// reported, the window goes and the thread ends with -1.
TEST_F(Frame, CrashDetection)
{
    TestDevice& device = start();
    PostMessageA(device.window(), TestFrame::kThrow, 0, 0);
    ASSERT_TRUE(device.WaitForEnd(30000));
    EXPECT_EQ(device.m_nExitCode, -1);
    EXPECT_EQ(m_owner.critical.load(), 1);
    EXPECT_FALSE(IsWindow(device.window()));
    EXPECT_TRUE(boxShown("Устройство работает с ошибками!"));
}

// A frame that finds no data server reports it and goes no further.
TEST_F(Frame, WithoutDataServerTheFrameStops)
{
    RegisterCreatorServer(nullptr);
    TestDevice& device = start();
    EXPECT_FALSE(device.initialized());
    device.run([] {}); // anything posted to the frame has been handled
    EXPECT_EQ(device.ask<IUlvoServerData*>([&] { return device.frame()->GetServerData(); }), nullptr);
    EXPECT_TRUE(device.ask<bool>([&] { return device.frame()->Devices().empty(); }));
    EXPECT_EQ(device.ask<std::string>([&] { return device.frame()->GetMenuTools()->items[0].text.toStdString(); }), "-");
    EXPECT_TRUE(boxShown("Error create UlvoServerData !"));
    EXPECT_TRUE(tracedInBothPages("Error create UlvoServerData !"));
}

// Events still on their way when the frame goes are freed with it.
TEST_F(Frame, EventsInFlightAreFreedWhenTheFrameGoes)
{
    addDevice(*deviceRecord(1, "Осциллограф"));
    TestDevice& device = start();
    ASSERT_TRUE(eventually([&] { return tools().size() == 1 && tools()[0].enabled; }));
    device.run([&] {
        for (int i = 0; i < 100; ++i)
            store().fire(ObjectKind::IUDevice, deviceGid(1).AsValue(), CValueEvent(1000 + i, 13, 1));
        EXPECT_GT(CValueEvent::sm_CountBlock.load(), m_blocks);
        device.frame()->DestroyWindow();
    });
    ASSERT_TRUE(device.WaitForEnd(30000));
    EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_blocks);
}

// The clock pane: the locale's time, two blanks and the locale's date.
TEST(FrameClock, TimeAndDate)
{
    EXPECT_EQ(IDeviceCtrlFrame::TimeDateText(std::time_t(1704164645)).toStdString(), "03:04:05  01/02/24");
}
