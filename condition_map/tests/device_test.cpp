// The condition-map device on its own thread with a recording owner and a stand-in data-server
// binding: the owner's notices in order, the space and its present-space frame built on
// initialisation, context jumps from other threads re-posted four times before they apply, the
// one face of both interface ids; and IncidentChart.so loaded by name as the runtime loads it.
#include "mapfixture.h"

#include "condition_map/device.h"
#include "core/plugin/applicationconfig.h"
#include "condition_map/model/conditionarchive.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/winreg/winreg.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <cstring>
#include <vector>

using namespace cmap;
using namespace maptest;

namespace {

// Notices may arrive on the device's thread while the test reads on its own, so the list is
// touched only under m_lock and the refusal switch is atomic. Executing is deliberately left out
// of the list, so positions in it depend on the other notices alone.
class HostOwner : public CUlvoComDevice {
public:
    HostOwner()
    {
        Describe().gid = CGID_IUDevice(1, 43);
        // strncpy fills the rest of the bound with zeros when the name is shorter, and the bound
        // stops one byte before the end of the buffer.
        std::strncpy(Describe().name, "IncidentChart", sizeof Describe().name - 1);
    }
    void NtfOwner_Opened() override { note("opened"); }
    void NtfOwner_Initialized() override { note("initialized"); }
    // The answer goes back through result: 1 permits the activation, 0 refuses it. A null result
    // still leaves the notice in the list.
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        note("activate");
        if (result)
            *result = refuse ? 0 : 1;
    }
    void NtfOwner_WantClose() override { note("want close"); }
    void NtfOwner_CriticalError() override { note("critical"); }
    void NtfOwner_Executing() override {}
    // Returns a copy made under the lock, so a test can index it freely while the device goes on
    // adding notices.
    std::vector<std::string> notices()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_notices;
    }
    std::atomic<bool> refuse{false};

private:
    void note(const char* what)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notices.emplace_back(what);
    }
    std::mutex m_lock;
    std::vector<std::string> m_notices;
};

// Takes the place of the server binding as the first template argument of the device. Both calls
// report success and do nothing, so opening and closing never depend on a server.
struct StandInServer {
    bool create(IIUDeviceImp*) { return true; }
    bool destroy() { return true; }
};

// One piece of work on its way from the test to the device thread. It lives on the stack of
// onFrame and only its address travels in the message, which holds because onFrame does not return
// before done is set.
struct Job {
    std::function<void(CMainFrame&)> work;
    std::promise<void> done;
};

// The frame that runs the test's work on the device thread and notes each pass of a jump.
class TestFrame : public CMainFrame {
public:
    // Taken from the application's own message range, which starts at WM_APP. It has to differ
    // from every message the base frame handles, since it is consumed here and never passed on.
    static constexpr UINT kRun = WM_APP + 9;
    std::vector<LPARAM> passes; // device thread only

protected:
    // kRun ends here, while a jump message is only noted and then goes on to the base frame, so
    // recording does not change how the jump is handled.
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (message == kRun) {
            auto* job = reinterpret_cast<Job*>(lParam);
            job->work(*this);
            // This must come after the work and be the last use of job: it wakes the waiting test,
            // which reads what the work wrote and may then destroy the job.
            job->done.set_value();
            result = 0;
            return true;
        }
        if (message == UM_CONTEXT_JUMP)
            passes.push_back(lParam);
        return CMainFrame::ProcessWindowMessage(message, wParam, lParam, result);
    }
    // Keeps the count and title of what the window would be given. The count is atomic because
    // tests poll it from their own thread, while the title is compared inside work run by onFrame.
    void ShowSnapshot(const FrameSnapshot& snapshot) override
    {
        ++snapshots;
        lastTitle = snapshot.title.toStdString();
    }
    // Records the menu in place of opening one. The two lists grow together, so an index into
    // shownMenus finds its source window in menuSources.
    void ShowContextMenu(HWND source, POINT, const MenuTree& menu) override
    {
        shownMenus.push_back(menu);
        menuSources.push_back(source);
    }

public:
    std::atomic<int> snapshots{0};
    std::string lastTitle;                  // device thread only
    std::vector<MenuTree> shownMenus;       // device thread only
    std::vector<HWND> menuSources;          // device thread only
};

using TestDevice = IncidentChartDeviceT<StandInServer, TestFrame>;

// Holds at most one device at a time. Tests start it with open, reach its frame through onFrame,
// and leave closing to TearDown unless they need it earlier.
class Device : public ::testing::Test {
protected:
    // Some tests call this themselves, to see what closing stored or to close before their locals
    // end, and gtest calls it again afterwards. Clearing the pointer turns that second call into a
    // no-op.
    void TearDown() override
    {
        if (m_device) {
            m_device->CloseDevice();
            m_device->OnDestroyObject();
            m_device->DeleteObject();
            m_device = nullptr;
        }
    }
    // Brings the device up in two steps and returns only when both flags are seen. The waits are
    // needed because the device works on its own thread: ContinueOpenDevice answering 1 does not
    // yet mean that it is open.
    TestDevice& open()
    {
        m_device = new TestDevice(static_cast<IOwnerIUDevice*>(&m_host), "IncidentChart");
        // The owner's reference, as the runtime holds one (DeleteObject ends the device).
        m_device->IIUDeviceImp::AddRef();
        EXPECT_EQ(m_device->ContinueOpenDevice(), 1);
        EXPECT_TRUE(testsupport::eventually([&] { return m_device->DeviceIsOpen() != 0; }));
        // Asked for only after the open flag is seen. A test that wants a device open but not
        // initialised has to repeat the steps above by hand, as the layout test does.
        m_device->Initialize();
        EXPECT_TRUE(testsupport::eventually([&] { return m_device->DeviceIsInitialize() != 0; }));
        return *m_device;
    }
    // Runs work on the device thread and blocks until it is done, so the lambda may capture locals
    // by reference. Calling it from the device thread would deadlock, as the thread would wait for
    // a message only it can handle. An ASSERT inside the work leaves just the lambda; the test
    // carries on after this call.
    void onFrame(const std::function<void(CMainFrame&)>& work)
    {
        HWND hwnd = m_device->FrameWindow();
        ASSERT_NE(hwnd, nullptr);
        Job job{work, {}};
        std::future<void> done = job.done.get_future();
        // A failed post must leave before the wait below, because nobody would then set the
        // promise and the test would hang.
        ASSERT_TRUE(PostMessageA(hwnd, TestFrame::kRun, 0, reinterpret_cast<LPARAM>(&job)));
        done.wait();
    }

    // The device keeps a pointer to this owner. TearDown runs before the fixture's members are
    // destroyed, so the owner outlives the device.
    HostOwner m_host;
    TestDevice* m_device = nullptr;
};

} // namespace

TEST_F(Device, OpensInitialisesWithItsSpaceAndPresentFrameAndTellsTheOwnerInOrder)
{
    TestDevice& device = open();
    const std::vector<std::string> notices = m_host.notices();
    // At least two, not exactly two: only the first two notices have a fixed place here, and later
    // ones do not matter.
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[0], "opened");
    EXPECT_EQ(notices[1], "initialized");
    onFrame([&](CMainFrame& frame) {
        EXPECT_TRUE(frame.LayoutRestored());
        ASSERT_NE(frame.PresentFrame(), nullptr);
        // The same frame has to be reachable from both sides: the space names it as its present
        // space, and the main frame owns it as its present frame.
        EXPECT_EQ(device.MapSpace().GetPresentSpace(), frame.PresentFrame());
        EXPECT_TRUE(device.MapSpace().IsCreated());
        EXPECT_EQ(frame.Space(), &device.MapSpace());
        EXPECT_TRUE(frame.MapSetPane().IsCreated());
        EXPECT_EQ(frame.StatusBar().Panes().size(), 5u);
        EXPECT_FALSE(frame.StateOf(IdCheckUpdates).enabled);
        // No map set exists yet, so the tab strip is hidden. The tab strip test below shows that a
        // second set is what brings it up.
        EXPECT_FALSE(frame.SpaceViewShown());
    });
}

TEST_F(Device, BothInterfaceIdsGiveOneFace)
{
    TestDevice& device = open();
    IUlvoUnknown* a = nullptr;
    IUlvoUnknown* b = nullptr;
    ASSERT_EQ(device.QueryInterface(ULVOIID{IID_IncidentChartNumber}, &a), 1);
    ASSERT_EQ(device.QueryInterface(ULVOIID{IID_ContextJumperNumber}, &b), 1);
    EXPECT_EQ(a, b);
    // The cast passes through IncidentChartInterface to say which IUlvoUnknown base is meant,
    // since the comparison is between addresses of base parts and not merely of the device.
    EXPECT_EQ(a, static_cast<IUlvoUnknown*>(static_cast<IncidentChartInterface*>(&device)));
    // Each successful query above is paired with one Release, leaving the reference taken in open
    // for TearDown to deal with.
    a->Release();
    b->Release();
    // A null out pointer is answered with 0, even for an id the device knows.
    EXPECT_EQ(device.QueryInterface(ULVOIID{IID_IncidentChartNumber}, nullptr), 0);
}

TEST_F(Device, AJumpFromAnotherThreadIsHandledAfterFourRepostsAndStopMinusOneFollowsTheTime)
{
    // Stays in force to the end of the test, so that localTime in the request and the days
    // compared at the end are worked out in one zone.
    Zone z("Europe/Moscow");
    TestDevice& device = open();
    // A map shown in the space.
    onFrame([&](CMainFrame&) {
        phm::Space& space = device.MapSpace();
        SmartPtr<phm::Model> root(new phm::RootModel(CString("Maps")));
        // The temporary SmartPtr holds the command for the length of this statement. A null parent
        // makes the model a root; the unit below passes the root as its parent instead.
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, root.get()))->Execute();
        SmartPtr<phm::Model> unit(new phm::Model(CString("Unit")));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, root.get(), unit.get()))->Execute();
        space.SetActiveObject(static_cast<phm::RootModel*>(root.get()));
        space.Activate(unit.get(), false);
    });
    // Activation is deferred, so the document is null for a while after Activate. Each try reads
    // it on the device thread through onFrame.
    ASSERT_TRUE(testsupport::eventually([&] {
        bool shown = false;
        onFrame([&](CMainFrame& frame) { shown = frame.PresentFrame()->GetDocument() != nullptr; });
        return shown;
    }));
    // Moves the map off ModeFollow, the mode a fresh map starts in. Without this the check for
    // ModeFollow after the jump would pass even if the jump did nothing.
    onFrame([&](CMainFrame& frame) { frame.PresentFrame()->GetDocument()->SetMode(ModeSelect); });

    ContextJump request;
    // The begin is a real past day and the end is -1. The end decides: the map has to follow the
    // time and show today, not 2 January 2024.
    request.range = CTimeUlvoRange(CTimeUlvo(localTime(2024, 1, 2).value()), CTimeUlvo(-1));
    // The result 1 says only that the request was taken. It is applied later on the device thread,
    // which is why the test then waits for the count of delivered jumps.
    std::thread caller([&] { EXPECT_EQ(device.jump(request), 1); });
    caller.join();
    ASSERT_TRUE(testsupport::eventually([&] {
        int delivered = 0;
        onFrame([&](CMainFrame& frame) { delivered = frame.DeliveredJumps(); });
        return delivered == 1;
    }));
    onFrame([&](CMainFrame& frame) {
        // One entry for each time the message came through: 5 is the first post and 4, 3, 2, 1 are
        // the four reposts. The jump has been delivered by the time 1 was handled.
        EXPECT_EQ(static_cast<TestFrame&>(frame).passes, (std::vector<LPARAM>{5, 4, 3, 2, 1}));
        CConditionModel* map = frame.PresentFrame()->GetDocument();
        EXPECT_EQ(map->GetMode(), ModeFollow);
        // A newly made model supplies today's range, so the expected day comes from the same
        // calculation as the map's own. Only the starts are compared.
        const TimeUlvoRange today = ConditionModelPtr(new CConditionModel)->Day();
        EXPECT_EQ(map->Day().start(), today.start());
    });
    // A device whose owner refuses the activation takes no jump.
    m_host.refuse = true;
    // The same request that was accepted above now gives 0, because NtfOwner_WantActivate writes 0
    // while refuse is set. The delivered count stays at 1 from the first jump.
    EXPECT_EQ(device.jump(request), 0);
    onFrame([&](CMainFrame& frame) { EXPECT_EQ(frame.DeliveredJumps(), 1); });
}

// Goes through the exported CreateObject alone, without the device class this program links, so it
// tests what a host sees: lookup by name, lookup by interface id, and what is written to out on
// failure.
TEST(IncidentChartLibrary, CreatesItsDeviceByItsNameInAnyCaseBesideTheModelSpaceWithoutAClashOfTags)
{
    // This program registers the map's classes itself (it links the model): the library's own
    // registry is another one, so loading it is no duplicate.
    ASSERT_NE(MapClasses().Find("CConditionModel"), nullptr);
    HMODULE module = LoadLibraryA("IncidentChart");
    ASSERT_NE(module, nullptr) << "IncidentChart.so not found";
    auto create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(module, "CreateObject"));
    ASSERT_NE(create, nullptr);
    // Three spellings with two ids each make six objects, every one created and released before
    // the next.
    for (const char* name : {"IncidentChart", "incidentchart", "INCIDENTCHART"}) {
        for (DWORD id : {IID_IncidentChartNumber, IID_ContextJumperNumber}) {
            IUlvoUnknown* out = nullptr;
            ASSERT_NE(create(CString(name), ULVOIID{id}, nullptr, &out), 0) << name;
            ASSERT_NE(out, nullptr);
            IUlvoUnknown* device = nullptr;
            EXPECT_NE(out->QueryInterface(ULVOIID{1}, &device), 0) << "the same object is the device";
            // EXPECT does not stop the test on failure, so a null pointer can reach this point.
            if (device)
                device->Release();
            out->Release();
        }
    }
    // A junk address, so that finding null after the failed call proves that CreateObject cleared
    // it and did not just leave it alone. It is never dereferenced.
    IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
    EXPECT_EQ(create(CString("IncidentChartX"), ULVOIID{IID_IncidentChartNumber}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    // Here the name is right and only the interface id is unknown, so this refusal comes from a
    // different cause than the one above.
    EXPECT_EQ(create(CString("IncidentChart"), ULVOIID{0x3FFFFFF}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(create(CString("IncidentChart"), ULVOIID{IID_IncidentChartNumber}, nullptr, nullptr), 0);
    // Comes last, after every object has been released, because their code and virtual tables live
    // in the module.
    FreeLibrary(module);
}

TEST_F(Device, TheTabStripShowsWithASecondMapSetAndExportNeedsAnAdministrator)
{
    // The host's settings, which the space's commands read.
    ApplicationConfig settings;
    // Registers the address of a local, so it has to be withdrawn before settings is destroyed.
    setApplicationConfig(&settings);
    // A shared_ptr built with a deleter calls it even when the pointer is null, which makes this a
    // scope guard. Being declared after settings it is destroyed first, so the registration is
    // gone on every way out of the test.
    const std::shared_ptr<void> unset(nullptr, [](void*) { setApplicationConfig(nullptr); });
    TestDevice& device = open();
    onFrame([&](CMainFrame& frame) {
        phm::Space& space = device.MapSpace();
        SmartPtr<phm::Model> a(new phm::RootModel(CString("A")));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, a.get()))->Execute();
        // The strip depends on the number of root models: hidden with A alone, shown once B is
        // added.
        EXPECT_FALSE(frame.SpaceViewShown());
        SmartPtr<phm::Model> b(new phm::RootModel(CString("B")));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, b.get()))->Execute();
        EXPECT_TRUE(frame.SpaceViewShown());
        // The two levels sit on either side of the boundary: at 3 the export is disabled, at 4 it
        // is enabled, and nothing else changes between the checks.
        frame.OnModifyLevelAccess(ERTLevelAccess{3});
        EXPECT_FALSE(frame.StateOf(IdExportXml).enabled);
        frame.OnModifyLevelAccess(ERTLevelAccess{4});
        EXPECT_TRUE(frame.StateOf(IdExportXml).enabled);
        EXPECT_TRUE(frame.StateOf(IdMapSetPane).enabled);
        EXPECT_TRUE(frame.StateOf(IdMapSetPane).checked);
    });
    TearDown(); // before the settings go
}

namespace {

// Flattens one level of a menu into its captions, with "-" for a separator, so one comparison
// covers wording, order and grouping. Children are not visited.
std::vector<std::string> texts(const MenuTree& menu)
{
    std::vector<std::string> out;
    for (const MenuNode& node : menu)
        out.push_back(node.separator ? std::string("-") : node.text.toStdString());
    return out;
}

// Searches depth first and returns the first command with the id, or null. A popup is never itself
// the answer, whatever its id, but its children are searched. The pointer leads into the given
// tree and is good only while that tree lives unchanged.
const MenuNode* findId(const MenuTree& menu, UINT id)
{
    for (const MenuNode& node : menu) {
        if (!node.separator && !node.IsPopup() && node.id == id)
            return &node;
        if (const MenuNode* inner = findId(node.children, id))
            return inner;
    }
    return nullptr;
}

} // namespace

TEST(ConditionMenus, TheMainMenuHasItsPopupsItemsAndSeparatorsInOrder)
{
    const MenuTree bar = MainMenu();
    EXPECT_EQ(texts(bar), (std::vector<std::string>{"&Файл", "&Правка", "&Вид", "&Инструменты", "&Помощь"}));
    EXPECT_EQ(texts(bar[0].children),
              (std::vector<std::string>{"Создать корневую карту…", "Загрузить корневую карту…", "-",
                                        "Загрузить из репозитория…", "Сохранить в репозитории...", "-",
                                        "Проверить обновления…", "-", "Создать отчет…", "Экспорт в XML...", "-",
                                        "Закрыть"}));
    EXPECT_EQ(texts(bar[2].children),
              (std::vector<std::string>{"Переход", "Обновить", "-", "Выбор", "Панорама", "Слежение", "Подробно",
                                        "Масштаб", "Дата", "-", "Панель \"Наборы карт\"\tF4", "Панель значений"}));
    // Sub-menus by the id of their first item.
    MenuTree copy = bar;
    // 1409 is the command that opens the zoom popup, so its id finds the whole popup: the two zoom
    // steps, a separator and four fixed scales.
    ASSERT_NE(FindPopupStartingWith(copy, 1409), nullptr);
    EXPECT_EQ(texts(FindPopupStartingWith(copy, 1409)->children),
              (std::vector<std::string>{"Увеличить", "Уменьшить", "-", "50 %", "75 %", "100 %", "200 %"}));
    EXPECT_EQ(texts(FindPopupStartingWith(copy, 32771)->children),
              (std::vector<std::string>{"Показать", "-", "Авто", "2 столбца", "3 столбца", "4 столбца", "5 столбцов"}));
    EXPECT_EQ(FindPopupStartingWith(copy, 34000)->text.toStdString(), "&Инструменты");
    // Ids of the table: each caption's command.
    const std::pair<UINT, const char*> ids[] = {{500, "Создать корневую карту…"}, {1131, "Создать отчет…"},
                                                 {32799, "Экспорт в XML..."}, {57665, "Закрыть"}, {57643, "Отменить"},
                                                 {57644, "Вернуть"}, {32800, "Контекст…"}, {1405, "Обновить"},
                                                 {1395, "Слежение"}, {1423, "Выбрать…"}, {1425, "Следующий день"},
                                                 {32811, "5 столбцов"}, {57664, "о Системе \"Карта нештатных ситуаций\"...."}};
    // Each id must be found and carry exactly this caption. The ids are streamed into the failures
    // because the loop gives every entry the same source line.
    for (const auto& [id, text] : ids) {
        const MenuNode* node = findId(bar, id);
        ASSERT_NE(node, nullptr) << id;
        EXPECT_EQ(node->text.toStdString(), text) << id;
    }
    EXPECT_TRUE(findId(bar, 1326)->checkable);
    EXPECT_FALSE(findId(bar, 1405)->checkable);
    // The two tool tips cover both cases: 1395 has a longer text than its caption, while the tip
    // of 1409 is the caption itself.
    EXPECT_EQ(ToolTipOf(1395).toStdString(), "Слежение за текущем временем");
    EXPECT_EQ(ToolTipOf(1409).toStdString(), "Увеличить");
    EXPECT_EQ(StatusTextOf(57345).toStdString(), "Ожидание");
    EXPECT_EQ(ToolBarCommands().size(), 23u);
}

TEST(ConditionMenus, TheContextMenusOfTheMapAndOfAValueTile)
{
    // The argument picks the menu: 0 gives the one of the map, 1 the one of a value tile.
    const MenuTree map = ContextMenu(0);
    EXPECT_EQ(texts(map), (std::vector<std::string>{"Контекстный переход...", "Отправить в...", "-", "Панель значений", "Масштаб"}));
    ASSERT_EQ(map[1].children.size(), 1u);
    EXPECT_EQ(map[1].children[0].id, 4000u);
    EXPECT_FALSE(map[1].children[0].enabled);
    EXPECT_EQ(texts(map[3].children), (std::vector<std::string>{"Показать", "-", "Авто колонки", "2 колонки", "3 колонки",
                                                                "4 колонки", "5 колонок"}));
    EXPECT_EQ(texts(map[4].children), (std::vector<std::string>{"50 %", "75 %", "100 %", "200 %"}));
    const MenuTree tile = ContextMenu(1);
    EXPECT_EQ(texts(tile), (std::vector<std::string>{"Панель значений", "-", "Удалить", "Свойства источника"}));
    EXPECT_EQ(tile[2].id, 57632u);
    EXPECT_EQ(tile[3].id, 32831u);
    // States: known ids take theirs, a check only where a check belongs.
    MenuTree states = map;
    // Of the two ids that are answered, 1412 comes back enabled and checked. 32800 is also
    // answered with a check but ends up unchecked and disabled. Every other id gets a default
    // MenuState, and 1411 shows that such an item stays enabled.
    ApplyStates(states, [](UINT id) {
        if (id == 1412 || id == 32800)
            return MenuState{true, id == 1412, true};
        return MenuState{};
    });
    EXPECT_TRUE(findId(states, 1412)->checked);
    EXPECT_TRUE(findId(states, 1412)->enabled);
    EXPECT_FALSE(findId(states, 32800)->checked);
    EXPECT_FALSE(findId(states, 32800)->enabled);
    EXPECT_TRUE(findId(states, 1411)->enabled);
    // The shape tells the two menus apart but ignores states: states differs from map in its
    // enabled and checked flags and still has the same shape.
    EXPECT_NE(MenuShape(map), MenuShape(tile));
    EXPECT_EQ(MenuShape(map), MenuShape(states));
}

TEST_F(Device, TheWindowGetsSnapshotsAndAContextMenuGetsItsStatesAndTheGreyItemWithoutDevices)
{
    TestDevice& device = open();
    ASSERT_TRUE(testsupport::eventually([&] { return device.DeviceIsInitialize() != 0; }));
    auto* frame = static_cast<TestFrame*>(nullptr);
    // Only the address is taken out of the device thread. Outside onFrame the test then touches
    // just the atomic snapshots counter; the other recorded fields are read inside the work.
    onFrame([&](CMainFrame& f) { frame = static_cast<TestFrame*>(&f); });
    // Waits for a first snapshot, without which lastTitle would still be empty in the comparison
    // below.
    ASSERT_TRUE(testsupport::eventually([&] { return frame->snapshots.load() > 0; }));
    onFrame([&](CMainFrame& f) {
        const FrameSnapshot shot = f.Snapshot();
        EXPECT_EQ(shot.title.toStdString(), frame->lastTitle);
        EXPECT_EQ(texts(shot.menus), (std::vector<std::string>{"&Файл", "&Правка", "&Вид", "&Инструменты", "&Помощь"}));
        // No other device runs: the grey placeholder of the device list.
        ASSERT_EQ(shot.menus[3].children.size(), 1u);
        EXPECT_EQ(shot.menus[3].children[0].id, 34000u);
        EXPECT_FALSE(shot.menus[3].children[0].enabled);
        EXPECT_FALSE(findId(shot.menus, 508)->enabled);
        EXPECT_TRUE(findId(shot.menus, 57665)->enabled);
        EXPECT_EQ(shot.toolBar.size(), ToolBarCommands().size());
        EXPECT_EQ(shot.idleText.toStdString(), "Ожидание");
        ASSERT_EQ(shot.panes.size(), 5u);
        EXPECT_EQ(shot.panes[3].id, 202);
        // The fourth pane holds a date such as 02.01.2024 and the fifth a time such as 09:05:00,
        // each with at most one leading space. Patterns are used because the clock runs on.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^ ?\\d\\d\\.\\d\\d\\.\\d{4}$")).match(shot.panes[3].text).hasMatch())
            << shot.panes[3].text.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^ ?\\d\\d:\\d\\d:\\d\\d$")).match(shot.panes[4].text).hasMatch())
            << shot.panes[4].text.toStdString();
        EXPECT_FALSE(shot.progressVisible);
        EXPECT_TRUE(shot.paneVisible);
        EXPECT_FALSE(shot.stripShown);

        // The map's context menu asked of the frame: states filled in, the grey item alone.
        TrackPopupRequest request;
        request.submenu = 0;
        // A made-up handle that only has to come back unchanged in menuSources.
        request.source = reinterpret_cast<HWND>(0x1234);
        request.client = {10, 20};
        // This already runs on the frame's own thread, so SendMessage calls the window procedure
        // directly. The menu is recorded when it returns, and the local request needs to live no
        // longer than that.
        SendMessageA(f.GetSafeHwnd(), UM_TRACK_POPUP, 0, reinterpret_cast<LPARAM>(&request));
        ASSERT_EQ(frame->shownMenus.size(), 1u);
        EXPECT_EQ(frame->menuSources[0], request.source);
        const MenuTree& menu = frame->shownMenus[0];
        EXPECT_EQ(texts(menu), (std::vector<std::string>{"Контекстный переход...", "Отправить в...", "-", "Панель значений", "Масштаб"}));
        ASSERT_EQ(menu[1].children.size(), 1u);
        EXPECT_EQ(menu[1].children[0].id, 4000u);
        EXPECT_FALSE(menu[1].children[0].enabled);
        EXPECT_EQ(MenuShape(f.LastPopup()), MenuShape(menu));
        // A tile's menu: nothing selected, nothing to delete.
        request.submenu = 1;
        SendMessageA(f.GetSafeHwnd(), UM_TRACK_POPUP, 0, reinterpret_cast<LPARAM>(&request));
        ASSERT_EQ(frame->shownMenus.size(), 2u);
        EXPECT_FALSE(findId(frame->shownMenus[1], 57632)->enabled);
    });
    // The pane's switch: hidden, then shown again; every change reaches the window.
    const int before = frame->snapshots.load();
    ASSERT_TRUE(PostMessageA(device.FrameWindow(), WM_COMMAND, IdMapSetPane, 0));
    ASSERT_TRUE(testsupport::eventually([&] { return frame->snapshots.load() > before; }));
    // Posted after the command to the same window, so the command has been handled by the time
    // these checks run.
    onFrame([&](CMainFrame& f) {
        EXPECT_FALSE(f.Snapshot().paneVisible);
        EXPECT_FALSE(f.StateOf(IdMapSetPane).checked);
    });
}

namespace {
// Tells three outcomes apart: "-" when the key cannot be opened, "missing" when the key is there
// but the value cannot be read, and "set" when width has been filled.
std::string readLayout(const CString& path, DWORD* width)
{
    HKEY key = nullptr;
    const CString general = path + "\\General";
    if (RegOpenKeyExA(HKEY_CURRENT_USER, general.GetString(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "-";
    DWORD type = 0, size = sizeof(DWORD);
    const LSTATUS rc = RegQueryValueExA(key, "SM_CXSCREEN", nullptr, &type, reinterpret_cast<LPBYTE>(width), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? "set" : "missing";
}
} // namespace

TEST_F(Device, TheLayoutIsStoredOnCloseOnlyOnceItWasRestored)
{
    TestDevice& device = open();
    CString path;
    // The path has to be fetched while the device exists, since its space is gone after TearDown
    // and the registry is read only then.
    onFrame([&](CMainFrame&) { device.MapSpace().GetRegEntry(path); });
    TearDown(); // closes the device: the layout goes to the registry
    DWORD width = 0;
    ASSERT_EQ(readLayout(path, &width), "set");
    EXPECT_EQ(width, 1920u);
    // A stored layout that a later frame, closed before its space was built, leaves alone.
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (path + "\\General").GetString(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Differs from the 1920 stored by the first close, so a second close that wrote the layout
        // would show up as 1920 again.
        const DWORD stored = 1234;
        RegSetValueExA(key, "SM_CXSCREEN", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored);
        RegCloseKey(key);
    }
    // Does the opening half of open by hand and stops before Initialize, because the layout must
    // not have been restored when this device closes.
    m_device = new TestDevice(static_cast<IOwnerIUDevice*>(&m_host), "IncidentChart");
    m_device->IIUDeviceImp::AddRef();
    ASSERT_EQ(m_device->ContinueOpenDevice(), 1);
    ASSERT_TRUE(testsupport::eventually([&] { return m_device->DeviceIsOpen() != 0; }));
    TearDown();
    ASSERT_EQ(readLayout(path, &width), "set");
    EXPECT_EQ(width, 1234u);
}

namespace {
// Writes a text value under the current user's key, or deletes it when value is null. The result
// of the deletion is ignored, so clearing a value that was never set is fine.
void setUlvoValue(const char* name, const char* value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    // REG_SZ data includes its terminating zero, hence the length plus one.
    if (value)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
    else
        RegDeleteValueA(key, name);
    RegCloseKey(key);
}
} // namespace

TEST(AboutLinks, TheSiteIsAnHttpAddressOfAPlainHostAndEmptySettingsHideTheLinks)
{
    struct Case {
        const char* host;
        const char* url; // empty: no link
    };
    // Only a bare host name or a numeric address gives a link. Blank text and text holding a
    // slash, an at sign, a colon, a space, a backslash or a question mark all give an empty
    // address.
    for (const Case& c : {Case{"service.example", "http://service.example"}, Case{"10.1.2.3", "http://10.1.2.3"},
                          Case{"", ""}, Case{"   ", ""}, Case{"evil.example/path", ""}, Case{"user@host", ""},
                          Case{"javascript:alert(1)", ""}, Case{"host name", ""}, Case{"a\\b", ""}, Case{"h?x=1", ""}})
        EXPECT_EQ(AboutLinks::siteOf(QString::fromUtf8(c.host)).toString().toStdString(), c.url) << c.host;

    // Clears all three values first, so the result does not depend on what earlier runs left in
    // the registry.
    setUlvoValue("ServerHost", nullptr);
    setUlvoValue("DefaultServerHost", nullptr);
    setUlvoValue("ServiceMailbox", nullptr);
    AboutLinks none = AboutLinks::read();
    EXPECT_TRUE(none.site.isEmpty());
    EXPECT_TRUE(none.mail.isEmpty());
    EXPECT_FALSE(none.openSite()); // a hidden link opens nothing
    EXPECT_FALSE(none.openMail());
    setUlvoValue("DefaultServerHost", "default.example");
    EXPECT_EQ(AboutLinks::read().site.toString().toStdString(), "http://default.example");
    // DefaultServerHost is still set at this point, so the result below also shows that ServerHost
    // takes precedence over it.
    setUlvoValue("ServerHost", "plant.example");
    setUlvoValue("ServiceMailbox", "support@plant.example");
    const AboutLinks both = AboutLinks::read();
    EXPECT_EQ(both.site.toString().toStdString(), "http://plant.example");
    EXPECT_EQ(both.mail.toStdString(), "mailto:support@plant.example");
    setUlvoValue("ServiceMailbox", "not a mailbox");
    EXPECT_TRUE(AboutLinks::read().mail.isEmpty());
}
