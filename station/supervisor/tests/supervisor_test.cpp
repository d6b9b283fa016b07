// The device supervisor in a station of test devices: the library is loaded as the data server
// loads it (by name, with a control block), over the in-memory data server; the test devices are
// the runtime's test components. Codes are read as a second subscriber of each device's
// parameter hears them.
#include "station/supervisor/supervisor.h"

#include "core/plugin/deviceinterfaceenum.h"
#include "dataserver/store/notifications.h"
#include "platform/mfc/codepage.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "platform/winreg/winreg.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/iudevice.h"
#include "runtime/devruntime.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "tests/components/testdevice.h"
#include "tests/support/inmemory.h"
#include "tests/support/inmemoryrecorder.h"
#include "tests/support/pump.h"
#include "dataserver/store/ulvoserverdata.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace devicesupervisor;

namespace {

constexpr unsigned kStation = 1;
constexpr int kStationLevel = 3;

CGID_IUDevice gidOf(std::uint16_t device) { return CGID_IUDevice(static_cast<std::uint16_t>(kStation), device); }

// The supervisor's words of the record, by value (fields of a packed record bind to no reference).
void setLimit(CDescribeOfIUDevice& r, std::uint32_t v) { r.restartLimit = v; }
std::uint16_t startedMark(const CDescribeOfIUDevice& r) { return r.startedMark; }
std::uint16_t restarts(const CDescribeOfIUDevice& r) { return r.restartCounter; }

// The data server's side of the control block: a window that collects the supervisor's codes.
struct DataServerWindow {
    static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        if (m == kDataServerMessage) {
            auto* self = reinterpret_cast<DataServerWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA));
            if (self) {
                self->words.push_back(w);
                self->codes.push_back(l);
            }
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    }
    DataServerWindow()
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.lpszClassName = "SupervisorTestDataServer";
        RegisterClassExA(&wc);
        hwnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~DataServerWindow()
    {
        DestroyWindow(hwnd);
        UnregisterClassA("SupervisorTestDataServer", nullptr);
    }
    HWND hwnd = nullptr;
    std::vector<WPARAM> words;
    std::vector<LPARAM> codes;
};

using testsupport::pumpFor;
using testsupport::pumpUntil;

// What one device's parameter hears: every value published into it.
class CodeWatch {
public:
    explicit CodeWatch(const CGID_IUDevice& gid) : m_Recorder(inmemory::Recorder::Role::Parameter, 1200)
    {
        m_pParameter = inmemory::createParameter();
        m_pParameter->Create();
        m_pParameter->SetIUDevice(gid.AsValue());
        m_pParameter->SetMode(ParamModeValue);
        m_pParameter->SetReaction(m_Recorder.window(), m_Recorder.base(), 1);
        m_pParameter->Open();
    }
    ~CodeWatch()
    {
        m_pParameter->SetReaction(nullptr, 0, 0);
        m_pParameter->Close();
        m_pParameter->Release();
    }
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const auto& note : m_Recorder.notes())
            for (const auto& e : note.events)
                out.push_back(static_cast<int>(e.m_Value));
        return out;
    }
    int last() const
    {
        auto c = codes();
        return c.empty() ? -1 : c.back();
    }
    bool seen(int code) const
    {
        auto c = codes();
        return std::find(c.begin(), c.end(), code) != c.end();
    }
    void clear() { m_Recorder.clear(); }

private:
    inmemory::Recorder m_Recorder;
    IUlvoParameter* m_pParameter = nullptr;
};

// Releases the lookup answers and the interfaces taken from them.
struct Found {
    std::vector<IUlvoUnknown*> owners;
    ~Found()
    {
        for (IUlvoUnknown* o : owners)
            o->Release();
    }
    CGID_IUDevice gidAt(std::size_t i) const
    {
        IUlvoUnknown* owner = nullptr;
        CGID_IUDevice gid;
        if (owners[i]->QueryInterface(ULVOIID{IID_IOwnerIUDeviceNumber}, &owner) && owner) {
            CDescribeOfIUDevice* r = nullptr;
            if (static_cast<IOwnerIUDevice*>(owner)->GetMyDescribe(&r) && r)
                gid = r->gid;
            owner->Release();
        }
        return gid;
    }
};

class Supervisor : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::setTimeScale(10); // a tick every 100 ms
        inmemory::store().reset();
        runtime::resetProjectEnvironment();
        DevRuntimeInstall();
        inmemory::registerWithRuntime();
        // The watches bind to objects: the process has its server from the start.
        m_pServer = inmemory::createServer();
        CRegInfoStation info{};
        info.Ид = static_cast<INT>(kStation);
        std::strncpy(info.m_Name, "Station", sizeof info.m_Name - 1);
        CGID_UserUlvo::SetUser(kStation, &info, nullptr);
        auto* station = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
        station->gid = kStation;
        station->levelAccess = static_cast<ERTLevelAccess>(kStationLevel);
        std::strncpy(station->name, "Station", sizeof station->name - 1);
        inmemory::store().add(CGID_List::GID_ListOfStation, *station);
        CDescribe* d = station;
        CDescribe::ReleaseDescribe(d);
        m_Blocks = CValueEvent::sm_CountBlock.load();
    }

    void TearDown() override
    {
        stop();
        // What was published last is still on its way to the watches.
        pumpFor(std::chrono::milliseconds(100));
        m_Watches.clear();
        m_pServer->Release();
        EXPECT_EQ(inmemory::store().liveComponents(), 0);
        EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_Blocks);
        inmemory::registerWithRuntime(false);
        runtime::forgetProcessUser();
        DevRuntimeUninstall();
    }

    // Adds a device record: a system service of the test device, enabled, that may run here.
    void addDevice(std::uint16_t id, const char* component, const std::function<void(CDescribeOfIUDevice&)>& edit = {})
    {
        auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
        r->gid = gidOf(id);
        r->permission.SetAll();
        r->permission.SetNegative(false);
        std::snprintf(r->name, sizeof r->name, "Device%u", id);
        std::strncpy(r->nameDevice, component, sizeof r->nameDevice - 1);
        r->type = static_cast<ETypeIUDevice>(TypeSystemService);
        r->isEnableExecute = 1;
        r->dequeExecute = id;
        r->borderSleepingForExit = 0;
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        setLimit(*r, 5);
        if (edit)
            edit(*r);
        inmemory::store().add(CGID_List::GID_ListOfIUDevice, *r);
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        watch(id);
    }

    // The store's number of the device's record. Live records are the supervisor's to write: the
    // test reads them under the store's record lock and changes them through the store.
    std::optional<DWORD> recordId(std::uint16_t id)
    {
        CRecordLockGuard hold;
        for (CDescribe* d : inmemory::store().records(CGID_List::GID_ListOfIUDevice)) {
            auto* r = static_cast<CDescribeOfIUDevice*>(d);
            if (r->gid == gidOf(id))
                return r->idRecord;
        }
        return std::nullopt;
    }

    // The record as the supervisor last wrote it back: its live record is written on the
    // supervisor's thread, so the test reads the store's committed copy.
    struct Stored {
        std::vector<std::byte> bytes;
        const CDescribeOfIUDevice& operator*() const { return *reinterpret_cast<const CDescribeOfIUDevice*>(bytes.data()); }
        const CDescribeOfIUDevice* operator->() const { return &**this; }
    };
    Stored stored(std::uint16_t id)
    {
        const std::optional<DWORD> key = recordId(id);
        Stored out;
        if (!key)
            ADD_FAILURE() << "no record of device " << id;
        else
            out.bytes = inmemory::store().committed(CGID_List::GID_ListOfIUDevice, *key);
        out.bytes.resize(std::max(out.bytes.size(), sizeof(CDescribeOfIUDevice)));
        return out;
    }

    bool change(std::uint16_t id, const std::function<void(CDescribeOfIUDevice&)>& edit)
    {
        const std::optional<DWORD> key = recordId(id);
        return key && inmemory::store().change(CGID_List::GID_ListOfIUDevice, *key,
                                             [&](CDescribe& d) { edit(static_cast<CDescribeOfIUDevice&>(d)); });
    }

    void changeStationLevel(int level)
    {
        CRecordLockGuard hold;
        for (CDescribe* d : inmemory::store().records(CGID_List::GID_ListOfStation))
            inmemory::store().change(CGID_List::GID_ListOfStation, d->idRecord, [&](CDescribe& s) {
                static_cast<CDescribeOfStation&>(s).levelAccess = static_cast<ERTLevelAccess>(level);
            });
    }

    CodeWatch& watch(std::uint16_t id)
    {
        auto& w = m_Watches[id];
        if (!w)
            w = std::make_unique<CodeWatch>(gidOf(id));
        return *w;
    }

    bool waitSeen(std::uint16_t id, int code) { return pumpUntil([&] { return watch(id).seen(code); }); }
    // The supervisor republishes each device's code every fourth tick: two more publications of
    // device `id` prove that its ticks, and what they would have started, have run.
    bool waitTicks(std::uint16_t id)
    {
        const std::size_t before = watch(id).codes().size();
        return pumpUntil([&] { return watch(id).codes().size() >= before + 2; });
    }

    void command(std::uint16_t id, std::uint32_t value)
    {
        inmemory::store().fire(inmemory::ObjectKind::IUDevice, gidOf(id).AsValue(), CValueEvent(0, value, 1));
    }

    // Loads the supervisor as the data server does and initialises it.
    void start()
    {
        m_Block.words[0] = reinterpret_cast<UINT_PTR>(m_DataServer.hwnd);
        m_Block.words[1] = kDataServerMessage;
        m_Block.words[2] = 0xB10C;
        m_Block.words[3] = 0;
        ASSERT_TRUE(m_Library.Create("DeviceSupervisor", reinterpret_cast<CContextParentCtrl*>(&m_Block), nullptr,
                                     DirectCommonPage));
        ASSERT_TRUE(pumpUntil([&] { return !m_DataServer.codes.empty(); }));
        EXPECT_EQ(m_DataServer.codes.front(), kCodeCreated);
        EXPECT_EQ(m_DataServer.words.front(), 0xB10Cu);
        EXPECT_EQ(m_Block.words[1], kFrameBase);
        frame = reinterpret_cast<HWND>(m_Block.words[0]);
        ASSERT_TRUE(IsWindow(frame));
        SendMessageA(frame, kInitialise, 0, 0);
    }

    void stop()
    {
        if (m_Library.IsCreate())
            m_Library.Release(1);
    }

    // The running devices that serve `iid` through the device runtime (the supervisor's lookup).
    std::unique_ptr<Found> lookup(DWORD iid, unsigned room = 20, ISelectorDevice* selector = nullptr)
    {
        auto found = std::make_unique<Found>();
        std::vector<IUlvoUnknown*> answers(room, nullptr);
        unsigned count = room;
        if (!UlvoQueryInterface(ULVOIID{iid}, answers.data(), &count, selector))
            count = 0;
        found->owners.assign(answers.begin(), answers.begin() + count);
        return found;
    }

    // Sends the device's own notification through its test interface.
    void signal(std::uint16_t id, int what)
    {
        auto found = lookup(IID_ITestDeviceNumber);
        for (std::size_t i = 0; i < found->owners.size(); ++i) {
            if (!(found->gidAt(i) == gidOf(id)))
                continue;
            IUlvoUnknown* device = nullptr;
            ASSERT_TRUE(found->owners[i]->QueryInterface(ULVOIID{IID_ITestDeviceNumber}, &device));
            static_cast<ITestDevice*>(device)->Signal(what);
            device->Release();
            return;
        }
        FAIL() << "device " << id << " not found by its interface";
    }

    long instanceNumber(std::uint16_t id)
    {
        auto found = lookup(IID_ITestDeviceNumber);
        for (std::size_t i = 0; i < found->owners.size(); ++i) {
            if (!(found->gidAt(i) == gidOf(id)))
                continue;
            IUlvoUnknown* device = nullptr;
            if (!found->owners[i]->QueryInterface(ULVOIID{IID_ITestDeviceNumber}, &device))
                return -1;
            const long n = static_cast<ITestDevice*>(device)->InstanceNumber();
            device->Release();
            return n;
        }
        return -1;
    }

    DataServerWindow m_DataServer;
    ControlBlock m_Block{};
    CDllDevice m_Library;
    HWND frame = nullptr;
    std::map<std::uint16_t, std::unique_ptr<CodeWatch>> m_Watches;
    LONG m_Blocks = 0;
    IUlvoServerData* m_pServer = nullptr;
};

void started(CDescribeOfIUDevice& r) { r.startedMark = 1; }

// The host's GUI mode for the tests that run user tools: an application object on this thread.
struct GuiMode {
    int argc = 1;
    char name[16] = "supervisor";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

// ---- entries

TEST_F(Supervisor, ReleaseWithoutThreadAnswersZero)
{
    HMODULE module = LoadLibraryA("DeviceSupervisor.dll");
    ASSERT_NE(module, nullptr);
    auto release = reinterpret_cast<int (*)(int)>(GetProcAddress(module, "Release"));
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release(1), 0);
    FreeLibrary(module);
}

// ---- start order and states

TEST_F(Supervisor, StartsMarkedDevicesOneByOneInQueueOrder)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.dequeExecute = 30; });
    addDevice(2, "TestDevice", [](auto& r) { started(r); r.dequeExecute = 10; });
    addDevice(3, "TestDevice", [](auto& r) { started(r); r.dequeExecute = 20; });
    addDevice(4, "TestDevice"); // not marked: stays stopped
    start();
    for (std::uint16_t id : {1, 2, 3})
        ASSERT_TRUE(waitSeen(id, StateWorking)) << "device " << id;
    EXPECT_TRUE(watch(1).seen(StateStarting));
    // The library counts its instances as they are made: the order of the start queue numbers.
    EXPECT_LT(instanceNumber(2), instanceNumber(3));
    EXPECT_LT(instanceNumber(3), instanceNumber(1));
    EXPECT_FALSE(watch(4).seen(StateStarting));
    // Supervised records carry the working mark and the started mark.
    EXPECT_TRUE(stored(1)->status & CDescribe::StatusWork);
    EXPECT_EQ(startedMark(*stored(1)), 1);
}

TEST_F(Supervisor, NotificationsBecomeStateCodes)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    struct Case {
        int signal;
        int code;
    } cases[] = {{1, StateIdle}, {2, StateError}, {0, StateHidden}};
    for (const Case& c : cases) {
        watch(1).clear();
        signal(1, c.signal);
        EXPECT_TRUE(waitSeen(1, c.code)) << "signal " << c.signal;
    }
    // A wish to close stops a device that does not run automatically and clears its mark.
    signal(1, 4);
    ASSERT_TRUE(waitSeen(1, StateStopped));
    EXPECT_TRUE(pumpUntil([&] { return startedMark(*stored(1)) == 0; }));
}

TEST_F(Supervisor, SilentDeviceIsMarkedNotRespondingAndWakesOnNextNotification)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    // Three silent ticks keep the state; the fourth marks the device.
    ASSERT_TRUE(waitSeen(1, StateSilent));
    auto codes = watch(1).codes();
    auto working = std::find(codes.begin(), codes.end(), StateWorking);
    EXPECT_EQ(std::find(codes.begin(), working, StateSilent), working);
    watch(1).clear();
    signal(1, 1);
    EXPECT_TRUE(waitSeen(1, StateIdle));
}

TEST_F(Supervisor, CreationFailuresArePublishedAsTheirStates)
{
    struct Case {
        const char* component;
        int code;
    } cases[] = {{"TestRefuse", 5}, {"TestThrow", 6}, {"NoSuchComponentHere", 2}};
    std::uint16_t id = 1;
    for (const Case& c : cases)
        addDevice(id++, c.component, [](auto& r) { started(r); });
    start();
    id = 1;
    for (const Case& c : cases)
        EXPECT_TRUE(waitSeen(id++, c.code)) << c.component;
    // No retry: the state is not "stopped".
    ASSERT_TRUE(waitTicks(1));
    EXPECT_EQ(watch(1).last(), 5);
}

// ---- restarts and faults

TEST_F(Supervisor, CriticalErrorsRestartAutomaticDeviceUpToItsLimit)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.isAutoRun = 1; setLimit(r, 2); });
    start();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(waitSeen(1, StateWorking)) << "round " << round;
        watch(1).clear();
        signal(1, 3);
        ASSERT_TRUE(waitSeen(1, StateCritical)) << "round " << round;
        EXPECT_TRUE(waitSeen(1, StateStopped));
    }
    EXPECT_TRUE(pumpUntil([&] { return restarts(*stored(1)) == 2; }));
    // At the limit it stays stopped.
    ASSERT_TRUE(waitTicks(1));
    EXPECT_FALSE(watch(1).seen(StateStarting));
    EXPECT_EQ(watch(1).last(), StateStopped);
    // A command still starts it.
    command(1, CommandStart);
    EXPECT_TRUE(waitSeen(1, StateWorking));
}

TEST_F(Supervisor, SteadyWorkClearsTheRestartCounter)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.isAutoRun = 1; setLimit(r, 5); });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    watch(1).clear();
    signal(1, 3);
    ASSERT_TRUE(waitSeen(1, StateStarting)); // restarted after the critical error
    ASSERT_TRUE(pumpUntil([&] { return restarts(*stored(1)) == 1; }));
    // More than 60 steady notifications of the new run clear it.
    for (int i = 0; i < 62; ++i)
        signal(1, 1);
    EXPECT_TRUE(pumpUntil([&] { return restarts(*stored(1)) == 0; }));
}

TEST_F(Supervisor, RestartLimitZeroNeverRestarts)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.isAutoRun = 1; setLimit(r, 0); });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    signal(1, 3);
    ASSERT_TRUE(waitSeen(1, StateCritical));
    watch(1).clear();
    ASSERT_TRUE(waitTicks(1));
    EXPECT_FALSE(watch(1).seen(StateStarting));
}

TEST_F(Supervisor, UserToolNeedsTheGuiMode)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.type = static_cast<ETypeIUDevice>(TypeUserTool); });
    addDevice(2, "TestDevice", [](auto& r) { started(r); });
    start();
    ASSERT_TRUE(waitSeen(2, StateWorking));
    ASSERT_TRUE(waitTicks(2));
    EXPECT_FALSE(watch(1).seen(StateStarting));
}

TEST_F(Supervisor, CommandsStartAndStop)
{
    addDevice(1, "TestDevice");
    addDevice(2, "TestDevice", [](auto& r) { started(r); r.isAutoRun = 1; });
    start();
    ASSERT_TRUE(waitSeen(2, StateWorking));
    command(1, CommandStart);
    ASSERT_TRUE(waitSeen(1, StateWorking));
    EXPECT_EQ(startedMark(*stored(1)), 1);
    command(1, CommandStop);
    ASSERT_TRUE(waitSeen(1, StateStopped));
    EXPECT_EQ(startedMark(*stored(1)), 0);
    // An automatic device only publishes the wish to hide and keeps running.
    command(2, CommandStop);
    ASSERT_TRUE(waitSeen(2, StateHide));
    EXPECT_EQ(instanceNumber(2) >= 0, true);
}

TEST_F(Supervisor, IdleDeviceStopsAtItsSleepLimitAndHiddenToolAtOnce)
{
    GuiMode gui;
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.borderSleepingForExit = 3; });
    addDevice(2, "TestDevice", [](auto& r) { started(r); r.type = static_cast<ETypeIUDevice>(TypeUserTool); });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    ASSERT_TRUE(waitSeen(2, StateWorking));
    signal(2, 0); // hiding
    EXPECT_TRUE(waitSeen(2, StateStopped));
    // A device that keeps reporting sleep (republications of 15 count too) is stopped at the limit.
    EXPECT_TRUE(pumpUntil([&] {
        if (!watch(1).seen(StateStopped))
            signal(1, 1);
        pumpFor(std::chrono::milliseconds(150));
        return watch(1).seen(StateStopped);
    }));
}

// ---- the list and its filter

TEST_F(Supervisor, FilterKeepsOnlyDevicesThisStationMayRun)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.type = static_cast<ETypeIUDevice>(TypeOsService); });
    addDevice(2, "TestDevice", [](auto& r) { started(r); r.isEnableExecute = 0; });
    addDevice(3, "TestDevice", [](auto& r) { started(r); r.levelAccess = static_cast<ERTLevelAccess>(kStationLevel + 1); });
    addDevice(4, "SyncRelay", [](auto& r) { started(r); });
    addDevice(5, "TestDevice", [](auto& r) { started(r); std::strcpy(r.globalOptions, "/device=SyncRelay"); });
    addDevice(6, "TestDevice", [](auto& r) { started(r); });
    start();
    ASSERT_TRUE(waitSeen(6, StateWorking));
    ASSERT_TRUE(waitTicks(6));
    for (std::uint16_t id : {1, 2, 3, 4, 5})
        EXPECT_TRUE(watch(id).codes().empty()) << "device " << id;
    // Raising the station's level adds the device that needs it; lowering removes it again.
    changeStationLevel(kStationLevel + 1);
    ASSERT_TRUE(waitSeen(3, StateWorking));
    changeStationLevel(kStationLevel);
    EXPECT_TRUE(waitSeen(3, StateStopped));
    EXPECT_EQ(watch(6).last() == StateWorking || watch(6).last() == StateSilent, true);
}

TEST_F(Supervisor, DisablingARecordStopsItsDevice)
{
    addDevice(1, "TestDevice", [](auto& r) { started(r); });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    change(1, [](auto& r) { r.SetStatusBit(CDescribe::StatusEnableWork, false); });
    EXPECT_TRUE(waitSeen(1, StateStopped));
    EXPECT_TRUE(pumpUntil([&] { return !(stored(1)->status & CDescribe::StatusWork); }));
}

TEST_F(Supervisor, AUserToolTurnedOnWhileTheStationRunsOpensAlsoWhenItsWindowWasClosed)
{
    GuiMode gui;
    auto tool = [](auto& r) { r.type = static_cast<ETypeIUDevice>(TypeUserTool); };
    // Closed when the station stopped (no mark): it stays closed at the start.
    addDevice(1, "TestDevice", [&](auto& r) {
        tool(r);
        r.SetStatusBit(CDescribe::StatusEnableWork, false);
    });
    addDevice(2, "TestDevice", tool);
    addDevice(3, "TestDevice", [](auto& r) { started(r); });
    start();
    ASSERT_TRUE(waitSeen(3, StateWorking));
    ASSERT_TRUE(waitTicks(2));
    EXPECT_FALSE(watch(1).seen(StateStarting));
    EXPECT_FALSE(watch(2).seen(StateStarting));
    // Turned on while the station runs: it opens, without a mark.
    change(1, [](auto& r) { r.SetStatusBit(CDescribe::StatusEnableWork, true); });
    ASSERT_TRUE(waitSeen(1, StateWorking));
    // Its window closed (the wish to close): stopped, its mark cleared; turned off and on again, it
    // opens again.
    signal(1, 4);
    ASSERT_TRUE(waitSeen(1, StateStopped));
    ASSERT_TRUE(pumpUntil([&] { return startedMark(*stored(1)) == 0; }));
    watch(1).clear();
    change(1, [](auto& r) { r.SetStatusBit(CDescribe::StatusEnableWork, false); });
    ASSERT_TRUE(waitTicks(3));
    change(1, [](auto& r) { r.SetStatusBit(CDescribe::StatusEnableWork, true); });
    EXPECT_TRUE(waitSeen(1, StateWorking));
    // The tool left on is not opened by the others' changes.
    EXPECT_FALSE(watch(2).seen(StateStarting));
}

// A user tool's record reads "working" while the tool is open: not before it starts, and no longer
// once its window closed (the wish to close) though its record stays on; a service stopped by a
// command stays supervised and keeps the mark.
TEST_F(Supervisor, AUserToolIsWorkingWhileItIsOpenAndItsRecordStaysOnWhenItsWindowCloses)
{
    GuiMode gui;
    addDevice(1, "TestDevice", [](auto& r) { r.type = static_cast<ETypeIUDevice>(TypeUserTool); });
    addDevice(2, "TestDevice", [](auto& r) { started(r); });
    // A tool's record that comes with the mark (a copy committed while the tool was open).
    addDevice(3, "TestDevice", [](auto& r) {
        r.type = static_cast<ETypeIUDevice>(TypeUserTool);
        r.SetStatusBit(CDescribe::StatusWork, true);
    });
    start();
    ASSERT_TRUE(waitSeen(2, StateWorking));
    ASSERT_TRUE(waitTicks(1));
    auto working = [&](std::uint16_t id) { return (stored(id)->status & CDescribe::StatusWork) != 0; };
    auto enabled = [&](std::uint16_t id) { return (stored(id)->status & CDescribe::StatusEnableWork) != 0; };
    EXPECT_FALSE(working(1)) << "a tool not opened";
    EXPECT_TRUE(working(2));
    EXPECT_TRUE(pumpUntil([&] { return !working(3); })) << "a tool not opened, its record marked";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        watch(1).clear();
        command(1, CommandStart);
        ASSERT_TRUE(waitSeen(1, StateWorking));
        EXPECT_TRUE(pumpUntil([&] { return working(1); })) << "the open tool";
        signal(1, 4); // its window closed
        ASSERT_TRUE(waitSeen(1, StateStopped));
        EXPECT_TRUE(pumpUntil([&] { return !working(1); })) << "the closed tool";
        EXPECT_TRUE(enabled(1));
        EXPECT_EQ(startedMark(*stored(1)), 0);
    }
    command(2, CommandStop);
    ASSERT_TRUE(waitSeen(2, StateStopped));
    ASSERT_TRUE(waitTicks(2));
    EXPECT_TRUE(working(2)) << "a stopped service is still supervised";
    // Turned off, the tool's record is neither on nor working; the station's stop leaves none.
    command(1, CommandStart);
    ASSERT_TRUE(waitSeen(1, StateWorking));
    change(1, [](auto& r) { r.SetStatusBit(CDescribe::StatusEnableWork, false); });
    EXPECT_TRUE(pumpUntil([&] { return !working(1); }));
    stop();
    EXPECT_FALSE(working(2)) << "after the supervisor's end";
}

TEST_F(Supervisor, AUserToolTurnedOnWhileTheStationStillStartsItsDevicesOpens)
{
    GuiMode gui;
    addDevice(1, "TestDevice", [](auto& r) {
        r.type = static_cast<ETypeIUDevice>(TypeUserTool);
        r.SetStatusBit(CDescribe::StatusEnableWork, false);
    });
    addDevice(2, "TestDevice", [](auto& r) { started(r); });
    addDevice(3, "TestDevice", [](auto& r) { started(r); });
    start();
    // Turned on at once, before the station's first tick (its devices still starting keep the
    // ticks off): the station runs, and the tool opens.
    ASSERT_TRUE(change(1, [](auto& r) { r.SetStatusBit(CDescribe::StatusEnableWork, true); }));
    EXPECT_TRUE(waitSeen(1, StateWorking));
    EXPECT_TRUE(waitSeen(3, StateWorking));
}

// ---- lookup by interface

struct FirstOnly : ISelectorDevice {
    int asked = 0;
    int IsSelect(CDescribe*, int* goOn) override
    {
        ++asked;
        if (goOn)
            *goOn = 0;
        return 1;
    }
};

TEST_F(Supervisor, LookupAnswersDevicesInIdOrderWithinTheRoom)
{
    addDevice(3, "TestDevice", [](auto& r) { started(r); });
    addDevice(1, "TestDevice", [](auto& r) { started(r); });
    addDevice(2, "TestDevice", [](auto& r) { started(r); });
    start();
    for (std::uint16_t id : {1, 2, 3})
        ASSERT_TRUE(waitSeen(id, StateWorking));
    {
        auto found = lookup(IID_ITestDeviceNumber, 2);
        ASSERT_EQ(found->owners.size(), 2u);
        EXPECT_EQ(found->gidAt(0), gidOf(1));
        EXPECT_EQ(found->gidAt(1), gidOf(2));
    }
    {
        FirstOnly selector;
        auto found = lookup(IID_ITestDeviceNumber, 20, &selector);
        EXPECT_EQ(found->owners.size(), 1u);
        EXPECT_EQ(selector.asked, 1);
    }
    EXPECT_TRUE(lookup(0x2000FFF)->owners.empty());
    // The data server's form of the query.
    IUlvoUnknown* answers[5] = {};
    unsigned count = 5;
    DeviceQuery query{answers, &count, nullptr};
    EXPECT_EQ(SendMessageA(frame, kDeviceQuery, IID_ITestDeviceNumber, reinterpret_cast<LPARAM>(&query)), 3);
    ASSERT_EQ(count, 3u);
    for (unsigned i = 0; i < count; ++i)
        answers[i]->Release();
}

TEST_F(Supervisor, LookupMakesAStoppedComponentWithoutOpeningIt)
{
    addDevice(1, "TestDevice");
    start();
    ASSERT_TRUE(waitTicks(1));
    {
        auto found = lookup(IID_ITestDeviceNumber);
        ASSERT_EQ(found->owners.size(), 1u);
        ASSERT_TRUE(waitTicks(1));
        EXPECT_FALSE(watch(1).seen(StateStarting));
    }
    ASSERT_TRUE(waitTicks(1));
    EXPECT_FALSE(watch(1).seen(StateStarting));
}

// A tool that hands work to a service enumerates it, keeps its interface and calls it while the
// supervisor runs on: a lookup made the component for the answer, and the answer's owner object is
// what the component calls as its owner. Kept by the enumeration, it stays the device's owner (a
// second lookup meets the same component) until the enumeration lets go; then the component goes.
TEST_F(Supervisor, AnInterfaceKeptByTheSharedEnumerationKeepsItsDevicesOwner)
{
    addDevice(1, "TestDevice");
    start();
    ASSERT_TRUE(waitTicks(1));
    const long before = instanceNumber(1);
    ASSERT_GT(before, 0);
    ASSERT_TRUE(waitTicks(1)); // the component made for that lookup is gone with its answer
    {
        ulvocore::DeviceInterfaceEnumT<ITestDevice, IID_ITestDeviceNumber> found;
        ASSERT_TRUE(found.enumerate());
        ASSERT_EQ(found.count(), 1);
        ASSERT_NE(found.at(0), nullptr);
        const long kept = found.at(0)->InstanceNumber();
        // The supervisor has served every release posted during the enumeration.
        ASSERT_TRUE(waitTicks(1));
        CDescribeOfIUDevice* record = nullptr;
        ASSERT_TRUE(found.devices().front().owner->GetMyDescribe(&record) && record);
        EXPECT_EQ(record->gid, gidOf(1)) << "the owner's record";
        EXPECT_EQ(instanceNumber(1), kept) << "the kept device is still the one its owner holds";
    }
    ASSERT_TRUE(waitTicks(1));
    EXPECT_EQ(instanceNumber(1), before) << "the enumeration's component went with it";
    EXPECT_FALSE(watch(1).seen(StateStarting));
}

// ---- closing the tools and the shut-down

struct DestroyHooks : TestDeviceHooks {};

TEST_F(Supervisor, ClosingToolsKeepsServicesAndServersOnly)
{
    GuiMode gui;
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.type = static_cast<ETypeIUDevice>(TypeUserTool); });
    addDevice(2, "TestDevice", [](auto& r) { started(r); r.type = static_cast<ETypeIUDevice>(TypeUserService); r.isAutoRun = 1; });
    addDevice(3, "TestDevice", [](auto& r) { started(r); r.type = static_cast<ETypeIUDevice>(TypeIoServer); });
    start();
    for (std::uint16_t id : {1, 2, 3})
        ASSERT_TRUE(waitSeen(id, StateWorking)) << id;
    EXPECT_EQ(SendMessageA(frame, kDeviceQuery, kCloseToolsInterface, 0), 1);
    EXPECT_TRUE(waitSeen(1, StateStopped));
    EXPECT_TRUE(waitSeen(2, StateStopped));
    auto found = lookup(IID_ITestDeviceNumber);
    ASSERT_EQ(found->owners.size(), 1u);
    EXPECT_EQ(found->gidAt(0), gidOf(3));
}

// Closing the tools begins the shut-down: from then on no device starts, neither one whose record
// comes to the list (I/O servers pass the filter while the tools close) nor one asked for by
// command.
TEST_F(Supervisor, NoDeviceStartsOnceTheToolsAreClosing)
{
    addDevice(4, "TestDevice");
    start();
    ASSERT_TRUE(waitTicks(4));
    EXPECT_EQ(SendMessageA(frame, kDeviceQuery, kCloseToolsInterface, 0), 1);
    for (std::uint16_t id : {1, 2, 3})
        addDevice(id, "TestDevice", [](auto& r) { started(r); r.type = static_cast<ETypeIUDevice>(TypeIoServer); });
    command(4, CommandStart);
    // The new records reached the supervisor (it publishes their codes) and their ticks have run.
    for (std::uint16_t id : {1, 2, 3}) {
        ASSERT_TRUE(waitTicks(id)) << "device " << id;
        ASSERT_TRUE(waitTicks(id)) << "device " << id;
    }
    for (std::uint16_t id : {1, 2, 3, 4}) {
        EXPECT_FALSE(watch(id).seen(StateStarting)) << "device " << id << " started after the tools closed";
        EXPECT_FALSE(watch(id).seen(StateWorking)) << "device " << id;
    }
}

TEST_F(Supervisor, ShutDownStopsEveryDevice)
{
    DestroyHooks hooks[2];
    addDevice(1, "TestDevice", [](auto& r) { started(r); });
    addDevice(2, "TestDevice", [](auto& r) { started(r); r.isAutoRun = 1; });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    ASSERT_TRUE(waitSeen(2, StateWorking));
    {
        auto found = lookup(IID_ITestDeviceNumber);
        ASSERT_EQ(found->owners.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            IUlvoUnknown* device = nullptr;
            ASSERT_TRUE(found->owners[i]->QueryInterface(ULVOIID{IID_ITestDeviceNumber}, &device));
            static_cast<ITestDevice*>(device)->SetHooks(&hooks[i]);
            device->Release();
        }
    }
    stop();
    EXPECT_EQ(hooks[0].destroyed.load(), 1);
    EXPECT_EQ(hooks[1].destroyed.load(), 1);
    EXPECT_FALSE(IsWindow(frame));
    // Stopped devices say so, and nobody serves lookups any more.
    pumpUntil([&] { return watch(1).last() == StateStopped && watch(2).last() == StateStopped; }, std::chrono::seconds(5));
    EXPECT_EQ(watch(1).last(), StateStopped);
    EXPECT_TRUE(lookup(IID_ITestDeviceNumber)->owners.empty());
}

// ---- the diagnostic parameter

TEST_F(Supervisor, DiagnosticParameterGetsStateNamesAndCodes)
{
    auto* p = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
    p->gid = CGID_Par(static_cast<std::uint16_t>(kStation), 7);
    p->type = CDescribeOfParameter::TypeDiscrete;
    p->SetName("diag");
    const DWORD diagRecord = inmemory::store().add(CGID_List::GID_ListOfParameter, *p);
    CDescribe* d = p;
    CDescribe::ReleaseDescribe(d);
    addDevice(1, "TestDevice", [](auto& r) { started(r); r.gidDiagParameter = CGID_Par(static_cast<std::uint16_t>(kStation), 7); });
    start();
    ASSERT_TRUE(waitSeen(1, StateWorking));
    {
        CRecordLockGuard hold;
        auto* diag = static_cast<CDescribeOfParameter*>(inmemory::store().record(CGID_List::GID_ListOfParameter, diagRecord));
        ASSERT_NE(diag, nullptr);
        EXPECT_EQ(diag->propertyLogic.count, 20);
        EXPECT_EQ(diag->propertyLogic.items[11].state & 0x1F, 5);
        EXPECT_EQ(diag->propertyLogic.items[3].state & 0x1F, 7);
        EXPECT_EQ(diag->propertyLogic.items[13].state & 0x1F, 1);
        EXPECT_EQ(std::string(diag->propertyLogic.items[8].caption), cp1251::fromUtf8("Остановле"));
    }
    CValueEvent last;
    ASSERT_TRUE(pumpUntil([&] {
        return inmemory::store().lastEvent(inmemory::ObjectKind::Parameter, CGID_Par(static_cast<std::uint16_t>(kStation), 7).AsValue(), &last) &&
               (last.m_Value == StateWorking || last.m_Value == StateSilent);
    }));
}

} // namespace
