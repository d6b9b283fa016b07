// The command device on one thread: which tools are offered for a level of access, how items
// follow their records and events, and the change of the station's level of access.
#include "runtime/aids/tests/testhost.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/components/dllloaders.h"
#include "runtime/aids/accessdialogs.h"
#include "runtime/environment/projectenv.h"
#include "runtime/tests/tracerecorder.h"
#include "tests/support/inmemoryrecorder.h"

#include <algorithm>
#include <cstring>
#include <thread>

using namespace aidstest;
using DeviceAids_ICmdDevice::CPDevice;
using DeviceAids_ICmdDevice::CPDeviceOfMine;
using inmemory::ObjectKind;
using inmemory::store;

namespace {

constexpr std::uint16_t kOwn = 50;

class CommandDevice : public AidsTest {
protected:
    void SetUp() override
    {
        AidsTest::SetUp();
        // The lists are found while the process has a data server.
        ASSERT_EQ(UlvoCreateServer(&m_server), 0);
    }
    void TearDown() override
    {
        deviceaids::setPasswordDialogSink({});
        deviceaids::setLevelDialogSink({});
        m_server->Release();
        AidsTest::TearDown();
    }

    IUlvoServerData* m_server = nullptr;

    // A host with its own device kOwn, set up and with every notice handled.
    std::unique_ptr<TestHost> openHost()
    {
        auto host = std::make_unique<TestHost>(deviceGid(kOwn));
        host->CreateCmdDeviceImp();
        pumpFor(std::chrono::milliseconds(30));
        return host;
    }

    ThreadHeapScope m_heap;
};

struct ToolCase {
    const char* name;
    int type;
    int level;
    bool executable;
    bool enabled;
    std::function<void(CGID_Location&)> location;
    bool own;
    bool offered;
};

void everywhere(CGID_Location& l) { l.SetAll(); }

} // namespace

// The devices a station at the editor's level (2) is offered: user tools that may run, are
// enabled, are allowed at this station and ask for no more than its level; the host's own device
// on the same terms whatever its type.
TEST_F(CommandDevice, ToolsOfferedForTheLevelOfAccess)
{
    const ToolCase cases[] = {
        {"Обычный", 1, 0, true, true, everywhere, false, true},
        {"Для редактора", 1, 2, true, true, everywhere, false, true},
        {"Для главного редактора", 1, 3, true, true, everywhere, false, false},
        {"Для администратора", 1, 4, true, true, everywhere, false, false},
        {"Системный сервис", 0, 0, true, true, everywhere, false, false},
        {"Сервер ввода-вывода", 4, 0, true, true, everywhere, false, false},
        {"Не запускается", 1, 0, false, true, everywhere, false, false},
        {"Не разрешен", 1, 0, true, false, everywhere, false, false},
        {"Только здесь", 1, 0, true, true, [](CGID_Location& l) { l.SetIdUser(kStation); }, false, true},
        {"Только там", 1, 0, true, true, [](CGID_Location& l) { l.SetIdUser(7); }, false, false},
        {"Везде, кроме", 1, 0, true, true, [](CGID_Location& l) { l.SetAll(); l.SetNegative(true); }, false, false},
        {"Кроме там", 1, 0, true, true, [](CGID_Location& l) { l.SetIdUser(7); l.SetNegative(true); }, false, true},
        {"Пустое место", 1, 0, true, true, [](CGID_Location& l) { l.Empty(); }, false, false},
        {"Я сам", 0, 2, true, true, everywhere, true, true},
    };
    addStation(kStation, 2);
    std::vector<std::string> offered;
    std::uint16_t number = 1;
    for (const ToolCase& c : cases) {
        auto record = deviceRecord(c.own ? kOwn : number++, c.name, c.level, c.type);
        record->isEnableExecute = c.executable;
        record->SetStatusBit(CDescribe::StatusEnableWork, c.enabled);
        c.location(record->permission);
        addDevice(*record);
        if (c.offered)
            offered.push_back(c.name);
    }
    std::sort(offered.begin(), offered.end());
    auto host = openHost();
    // The list and the station's level arrive as notifications: on a loaded machine after the
    // host's first pump.
    pumpUntil([&] { return host->shown() == offered && !host->levels.empty(); });
    EXPECT_EQ(host->shown(), offered);
    EXPECT_EQ(host->levels, (std::vector<int>{2}));
    ASSERT_NE(host->GetDeviceByGid(deviceGid(kOwn)), nullptr);
    EXPECT_NE(dynamic_cast<CPDeviceOfMine*>(host->GetDeviceByGid(deviceGid(kOwn))), nullptr);
    host.reset();
}

// Without the station's record the filter is closed: no tool is offered, only the host's own
// device is kept so that it can still be activated.
TEST_F(CommandDevice, WithoutStationRecordNoToolIsOffered)
{
    addDevice(*deviceRecord(1, "Обычный"));
    addDevice(*deviceRecord(kOwn, "Я сам"));
    auto host = openHost();
    EXPECT_EQ(host->shown(), (std::vector<std::string>{"Я сам"}));
    EXPECT_EQ(host->GetDeviceByGid(deviceGid(1)), nullptr);
    ASSERT_NE(host->Station(), nullptr);
    EXPECT_EQ(host->Station()->m_pParameter, nullptr);
}

// Items follow their records: a new name is a change of bit 1, a new attribute word alone of bit
// 4; a record that no longer passes, or is deleted, releases its item.
TEST_F(CommandDevice, ItemsFollowTheirRecords)
{
    addStation(kStation, 2);
    addDevice(*deviceRecord(1, "Осциллограф"));
    addDevice(*deviceRecord(2, "Карта"));
    auto host = openHost();
    EXPECT_EQ(host->shown(), (std::vector<std::string>{"Карта", "Осциллограф"}));
    host->log.clear();

    changeDevice(1, [](CDescribeOfIUDevice& r) { std::strcpy(r.name, cp("Тренды").c_str()); });
    ASSERT_TRUE(pumpUntil([&] { return !host->log.empty(); }));
    changeDevice(1, [](CDescribeOfIUDevice& r) { r.reserved320 = 77; });
    ASSERT_TRUE(pumpUntil([&] { return host->log.size() == 2; }));
    changeDevice(2, [](CDescribeOfIUDevice& r) { r.levelAccess = static_cast<ERTLevelAccess>(4); });
    ASSERT_TRUE(pumpUntil([&] { return host->log.size() == 3; }));
    removeDevice(1);
    ASSERT_TRUE(pumpUntil([&] { return host->log.size() == 4; }));
    EXPECT_EQ(host->log, (std::vector<std::string>{"modify Тренды 1", "modify Тренды 4", "release Карта",
                                                   "release Тренды"}));
    EXPECT_TRUE(host->shown().empty());
    EXPECT_TRUE(host->Devices().empty());
}

// Two command devices on one thread (an applet window's device panel beside another tool) only
// read the device list: a device added, or one of them released, commits no record, so no other
// view of the list hears of a change.
TEST_F(CommandDevice, TwoOnOneThreadCommitNoRecordOfTheirList)
{
    addStation(kStation, 2);
    addDevice(*deviceRecord(1, "Осциллограф"));
    inmemory::Recorder changes(inmemory::Recorder::Role::List, 1600);
    CListItems watcher(ListModePostAttach);
    ASSERT_EQ(watcher.Create(CGID_List::GetGID_ListOfIUDevice(), changes.window(), changes.base()), 0);
    auto first = openHost();
    auto second = openHost();
    changes.pumpFor(30);
    changes.clear();
    auto changed = [&] {
        return std::count_if(changes.notes().begin(), changes.notes().end(),
                             [](const inmemory::Recorder::Note& n) { return n.offset == ListChange; });
    };

    addDevice(*deviceRecord(2, "Карта"));
    ASSERT_TRUE(pumpUntil([&] {
        return first->GetDeviceByGid(deviceGid(2)) != nullptr && second->GetDeviceByGid(deviceGid(2)) != nullptr;
    }));
    changes.pumpFor(50);
    EXPECT_EQ(changed(), 0) << "an added device is only read";

    first.reset();
    changes.pumpFor(50);
    EXPECT_EQ(changed(), 0) << "a released command device leaves the records as they are";
    EXPECT_EQ(second->shown(), (std::vector<std::string>{"Карта", "Осциллограф"}));
    watcher.Release();
}

// Registering a device twice keeps one item; unknown devices and numbers do nothing.
TEST_F(CommandDevice, RegistrationAndCommandsByNumber)
{
    addStation(kStation, 2);
    addDevice(*deviceRecord(1, "Осциллограф"));
    auto host = openHost();
    CPDevice* item = host->GetDeviceByGid(deviceGid(1));
    ASSERT_NE(item, nullptr);
    host->RegisterDevice(deviceGid(1));
    EXPECT_EQ(host->GetDeviceByGid(deviceGid(1)), item);
    EXPECT_EQ(host->Devices().size(), 1u);
    host->RegisterDevice(CGID_IUDevice());
    EXPECT_EQ(host->Devices().size(), 1u);
    host->UnregisterDevice(deviceGid(9));
    EXPECT_EQ(host->GetDeviceByExternData(item->m_IdCommand), item);
    EXPECT_EQ(host->GetDeviceByExternData(999), nullptr);

    CValueEvent before;
    store().lastEvent(ObjectKind::IUDevice, deviceGid(1).AsValue(), &before);
    host->CommandDevice(999u, EStateIUDevice{DeviceStateActivate});
    CValueEvent after;
    store().lastEvent(ObjectKind::IUDevice, deviceGid(1).AsValue(), &after);
    EXPECT_EQ(std::uint32_t{after.m_Value}, std::uint32_t{before.m_Value});
    host->CommandDevice(item->m_IdCommand, EStateIUDevice{DeviceStateActivate});
    ASSERT_TRUE(store().lastEvent(ObjectKind::IUDevice, deviceGid(1).AsValue(), &after));
    EXPECT_EQ(std::uint32_t{after.m_Value}, std::uint32_t(DeviceStateActivate));
    EXPECT_EQ(std::uint8_t(after.m_State), 1);
}

// A device's events: an event equal to the last one is ignored; a new time with the same state is
// kept without OnNewEvent; a new state calls it.
TEST_F(CommandDevice, EventsOfAnItem)
{
    struct Counting : CPDevice {
        using CPDevice::CPDevice;
        ~Counting() override { Release(); }
        void OnNewEvent() override { ++news; }
        int news = 0;
    };
    addStation(kStation, 2);
    addDevice(*deviceRecord(1, "Осциллограф"));
    TestHost host;
    auto* item = new Counting(&host, deviceGid(1));
    pumpFor(std::chrono::milliseconds(20));
    const int atOpen = item->news;
    struct Step {
        CValueEvent event;
        int news;
        LONGLONG time;
    };
    const Step steps[] = {
        {CValueEvent(5000, 13, 1), 1, 5000},
        {CValueEvent(5000, 13, 1), 0, 5000},
        {CValueEvent(6000, 13, 1), 0, 6000},
        {CValueEvent(6000, 13, 2), 0, 6000},
        {CValueEvent(7000, 15, 1), 1, 7000},
    };
    for (const Step& s : steps) {
        const int before = item->news;
        item->OnEvent(s.event);
        EXPECT_EQ(item->news - before, s.news);
        EXPECT_EQ(LONGLONG(item->m_Event.m_Time), s.time);
    }
    EXPECT_EQ(item->m_Event.m_Type, 1);
    EXPECT_EQ(utf8(item->GetState().toStdString()), "Простаивает");
    EXPECT_GE(atOpen, 0);
    delete item;
    CPDevice fresh(&host, deviceGid(99));
    EXPECT_EQ(utf8(fresh.GetState().toStdString()), "-?-");
}

// Notices of items that are gone are dropped and their event blocks freed, also when many are
// still on their way.
TEST_F(CommandDevice, EventsOfAnItemThatIsGoneAreFreed)
{
    addStation(kStation, 2);
    addDevice(*deviceRecord(1, "Осциллограф"));
    auto host = openHost();
    ASSERT_NE(host->GetDeviceByGid(deviceGid(1)), nullptr);
    std::thread writer([] {
        for (int i = 0; i < 200; ++i)
            store().fire(ObjectKind::IUDevice, deviceGid(1).AsValue(), CValueEvent(1000 + i, 13, 1));
    });
    writer.join();
    EXPECT_GT(CValueEvent::sm_CountBlock.load(), m_blocks);
    host->UnregisterDevice(deviceGid(1));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_blocks);
    // A stray event for a pointer the host never had is freed as well.
    void* block = HeapAlloc(CValueEvent::sm_Heap, 0, sizeof(CValueEvent));
    CValueEvent::sm_CountBlock.fetch_add(1);
    host->OnDeviceEvent(reinterpret_cast<CPDevice*>(0x1000), static_cast<CValueEvent*>(block));
    EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_blocks);
}

// Without channels the items stay unopened and nothing is offered.
TEST_F(CommandDevice, WithoutChannelsNothingIsFollowed)
{
    addStation(kStation, 2);
    addDevice(*deviceRecord(1, "Осциллограф"));
    TestHost host(deviceGid(kOwn));
    host.channels = false;
    host.CreateCmdDeviceImp();
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(host.Devices().empty());
    host.RegisterDevice(deviceGid(1));
    EXPECT_TRUE(host.shown().empty());
}

// A change of the station's level of access re-filters the list; a chief editor's tool appears at
// level 3.
TEST_F(CommandDevice, ChangingTheLevelRefiltersTheList)
{
    addStation(kStation, 2);
    addDevice(*deviceRecord(1, "Для главного редактора", 3));
    auto host = openHost();
    EXPECT_TRUE(host->shown().empty());
    tracerecorder::clear();

    deviceaids::setPasswordDialogSink([](CDlgRequestPassword& dialog) {
        const std::string typed = "95834";
        for (std::size_t n = 1; n <= typed.size() && !dialog.IsEnded(); ++n)
            dialog.OnChangePassword(typed.substr(0, n).c_str());
        // "9", "95", ... never match; the last text does not either: the user gives up.
        dialog.OnCancel();
    });
    host->ModifyLevelAccess();
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(host->shown().empty());

    solution::SetScada("NULL");
    deviceaids::setPasswordDialogSink([](CDlgRequestPassword& dialog) {
        for (const char* text : {"5", "58", "583", "5834"})
            dialog.OnChangePassword(text);
    });
    deviceaids::setLevelDialogSink([](CDlgChangeAccessLevel& dialog) {
        EXPECT_EQ(dialog.GetChecked(), 2);
        dialog.CheckLevel(3);
        dialog.OnOK();
    });
    host->ModifyLevelAccess();
    ASSERT_TRUE(pumpUntil([&] { return !host->shown().empty(); }));
    EXPECT_EQ(host->shown(), (std::vector<std::string>{"Для главного редактора"}));
    EXPECT_EQ(host->levels, (std::vector<int>{2, 3}));
    EXPECT_EQ(host->Station()->m_Level, 3);
    EXPECT_TRUE(tracerecorder::contains("ICmdDeviceImp::ModifyLevelAccess"));
    CDescribe* station = store().find(ObjectKind::Station, kStation);
    EXPECT_EQ(static_cast<CDescribeOfStation*>(station)->levelAccess, 3);
}

// The station's record is the data server's, which other threads change under the record lock: the
// new level is written in place inside the lock, with its write-back. A stand-in record lock notes
// the level the record holds each time the lock is let go.
namespace {
std::vector<int> g_levelsAtUnlock;
CDescribeOfStation* g_watched = nullptr;
int g_depth = 0;
} // namespace

TEST_F(CommandDevice, TheLevelIsWrittenUnderTheRecordLock)
{
    addStation(kStation, 2);
    auto host = openHost();
    g_watched = static_cast<CDescribeOfStation*>(store().find(ObjectKind::Station, kStation));
    ASSERT_NE(g_watched, nullptr);
    g_levelsAtUnlock.clear();
    static const UlvoRecordLock watching{[] { ++g_depth; },
                                         [] {
                                             if (--g_depth == 0)
                                                 g_levelsAtUnlock.push_back(int(g_watched->levelAccess));
                                         }};
    solution::SetScada("NULL");
    deviceaids::setPasswordDialogSink([](CDlgRequestPassword& dialog) { dialog.OnChangePassword("5834"); });
    deviceaids::setLevelDialogSink([](CDlgChangeAccessLevel& dialog) {
        dialog.CheckLevel(3);
        dialog.OnOK();
    });
    RegisterRecordLock(&watching);
    host->ModifyLevelAccess();
    inmemory::registerWithRuntime(); // the store's own record lock again
    EXPECT_EQ(g_depth, 0);
    // Read under the lock, bound to by the subscriber under it, then written under it.
    EXPECT_EQ(g_levelsAtUnlock, (std::vector<int>{2, 2, 3})) << "read under the lock, then written under it";
    EXPECT_EQ(static_cast<int>(g_watched->levelAccess), 3);
}

// The level dialog's Cancel, or the same level, leaves the record as it is.
TEST_F(CommandDevice, CancelledOrSameLevelChangesNothing)
{
    addStation(kStation, 2);
    auto host = openHost();
    solution::SetScada("NULL");
    deviceaids::setPasswordDialogSink([](CDlgRequestPassword& dialog) { dialog.OnChangePassword("5834"); });
    int asked = 0;
    for (const std::function<void(CDlgChangeAccessLevel&)>& answer :
         std::initializer_list<std::function<void(CDlgChangeAccessLevel&)>>{
             [](CDlgChangeAccessLevel& d) { d.CheckLevel(4); d.OnCancel(); },
             [](CDlgChangeAccessLevel& d) { d.OnOK(); }}) {
        deviceaids::setLevelDialogSink([&](CDlgChangeAccessLevel& d) {
            ++asked;
            answer(d);
        });
        host->ModifyLevelAccess();
    }
    EXPECT_EQ(asked, 2);
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(host->levels, (std::vector<int>{2}));
}
