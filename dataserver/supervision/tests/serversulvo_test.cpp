// The data server as a whole in this process: its main thread opens the store of a project, builds
// the runtime objects of the records, starts this station's listener, publishes its readiness and
// shuts down in order.
#include "dataserver/net/classtable.h"
#include "dataserver/net/heaps.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/net/tests/netfixture.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/tests/storefixture.h"
#include "dataserver/supervision/serversulvo.h"
#include "dataserver/supervision/servicepointworker.h"
#include "dataserver/supervision/tests/starteddevice.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/supervision/treeobject.h"
#include "dataserver/net/interparameter.h"
#include "dataserver/net/parameteracceptor.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "station/supervisor/supervisor.h"
#include "tests/components/testdevice.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using runtime::detail::cp1251;
using namespace storetest;
using nettest::eventually;
using nettest::freePort;

constexpr unsigned kStation = 2;

std::mutex g_linesMutex;
std::vector<std::string> g_lines;

bool accepts(unsigned port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

bool traced(const std::string& part)
{
    std::lock_guard hold(g_linesMutex);
    for (const std::string& line : g_lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class ServersUlvoTest : public supervisiontest::StartedDeviceTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        port = static_cast<unsigned>(freePort());
        CRegInfoStation self{};
        self.Ид = static_cast<INT>(kStation);
        self.m_Port = static_cast<INT>(port);
        std::snprintf(self.m_Name, sizeof self.m_Name, "Station%u", kStation);
        std::snprintf(self.m_Address, sizeof self.m_Address, "127.0.0.1");
        CRegInfoStation config{};
        config.Ид = 1;
        config.m_Port = static_cast<INT>(freePort());
        std::snprintf(config.m_Name, sizeof config.m_Name, "Station1");
        std::snprintf(config.m_Address, sizeof config.m_Address, "127.0.0.2");
        CGID_UserUlvo::sm_ConfigServerId = 1;
        CGID_UserUlvo::SetUser(kStation, &self, &config);
        // The synchronisation service only where a test asks for it (it would link to a router).
        components::SetSyncRelayMode(0);
        {
            std::lock_guard hold(g_linesMutex);
            g_lines.clear();
        }
        nettrace::SetNetTraceHook([](const std::string& page, const std::string& text) {
            std::lock_guard hold(g_linesMutex);
            g_lines.push_back(page + ": " + text);
        });
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::lock_guard hold(g_linesMutex);
            for (const std::string& line : g_lines)
                std::printf("  trace: %s\n", line.c_str());
        }
        if (thread) {
            thread->Close(1);
            thread->Shutdown();
            thread->ReleaseObject();
        }
        nettrace::SetNetTraceHook(nullptr);
        components::SetSyncRelayMode(-1);
        StoreTest::TearDown();
    }

    // A project with one enabled parameter of this station and this station's record.
    DWORD Prepare()
    {
        Open();
        Image p(IDI_EDescribeOfParameter);
        auto* par = p.as<CDescribeOfParameter>();
        par->gid = CGID_Par(kStation, 5);
        par->type = CDescribeOfParameter::TypeAnalog;
        par->gidDonor.AsRef() = 0xFFFFFFFFu;
        par->gidInput.AsRef() = 0xFFFFFFFFu;
        par->SetName("level");
        par->status |= CDescribe::StatusEnableWork;
        CDescribe* rec = Add(CGID_List::GetGID_ListOfParameter(), p.record);
        EXPECT_NE(rec, nullptr);
        const DWORD gid = rec ? static_cast<CDescribeOfParameter*>(rec)->gid.AsValue() : 0;

        // This station's record, which links it to itself: its listener runs (and its link to the
        // configuration station, station 1 at 127.0.0.2:1001 where no test listens, tries its
        // connection).
        CInterListItem* stations = List(CGID_List::GetGID_ListOfStation());
        bool own = false;
        for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation())) {
            auto* station = static_cast<CDescribeOfStation*>(r);
            if (station->gid != kStation)
                continue;
            stations->Lock();
            station->ipPort = static_cast<std::int32_t>(port);
            station->SetIPAddress("127.0.0.1");
            std::snprintf(station->options, sizeof station->options, "/link=%u", kStation);
            stations->CommitRecord(r, 1);
            stations->Unlock();
            own = true;
        }
        EXPECT_TRUE(own);
        Close();
        return gid;
    }

    void Start()
    {
        thread = CreateInterObjAs<CInterObj>(kClassServersUlvoThread, kIdServersUlvoThread);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(thread->Init(), 1);
        ASSERT_EQ(thread->Open(), 1);
    }

    void Stop()
    {
        ASSERT_EQ(thread->Close(1), 1);
        thread->Shutdown();
        thread->ReleaseObject();
        thread = nullptr;
    }

    unsigned port = 0;
    CInterObj* thread = nullptr;
};

TEST_F(ServersUlvoTest, StartsBuildsListensAndStopsInOrder)
{
    const DWORD gid = Prepare();
    ASSERT_NE(gid, 0u);
    Start();

    // Built when Open returns: the tree with the parameter's runtime object, the store open.
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    ASSERT_NE(servers->Wnd(), nullptr);
    EXPECT_TRUE(servers->Wnd()->StoreOpen());
    ASSERT_NE(TreeObject(), nullptr);
    CTreeObjectNode* node = TreeObject()->FindParameterNode(gid);
    ASSERT_NE(node, nullptr);
    {
        TreeLockGuard hold;
        EXPECT_NE(node->Object(), nullptr);
    }
    // The readiness event of the server, under its name.
    const std::string name = std::string(project::GetServerHost()) + "." + project::GetNameInstance() + ".Server";
    HANDLE ready = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0);
    CloseHandle(ready);
    // This station's listener takes connections.
    EXPECT_TRUE(eventually([&] { return accepts(port); }));

    Stop();
    EXPECT_TRUE(traced(cp1251(u8"Все закрыто.").data()));
    EXPECT_FALSE(traced(cp1251(u8"Не освобождено").data()));
    EXPECT_EQ(TreeObject(), nullptr);
    EXPECT_FALSE(ItemHeap().Exists());
    EXPECT_TRUE(eventually([&] { return !accepts(port); }));
}

// The server links to the service point router while it runs: its data commands reach the
// synchronisation service, it answers the registration service, and it leaves the router when it
// stops, without leaks.
TEST_F(ServersUlvoTest, LinksToTheRouterAndAnswersThroughItWhileItRuns)
{
    Prepare();
    testsupport::ServicePointEntry entry;
    const std::string host = project::GetNameInstance();
    testsupport::RouterPeer relay(entry.attacher(), "SyncRelay", host);
    testsupport::RouterPeer asker(entry.attacher(), "rt_registration", host);
    Start();
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    ASSERT_NE(servers->Wnd(), nullptr);
    CServicePointWorker& sp = servers->Wnd()->ServicePoint();
    ASSERT_TRUE(sp.HasRouter());
    EXPECT_EQ(CurrentServicePointWorker(), &sp);
    EXPECT_NE(project::GetRTIDPOINT(), 0u);

    EXPECT_EQ(ServicePointDataCommand(nullptr, 2, "global", "station", nullptr, 0, -1, SpCmdGetData, 0, 0, nullptr,
                                      nullptr),
              1);
    EXPECT_TRUE(relay.waitFor([](const testsupport::PeerMessage& m) { return m.data == "cmd=getData&adr=global/station/2"; },
                              std::chrono::seconds(30)));
    ASSERT_TRUE(asker.send(host, "rt_tyvela", "ping=1", asker.context()));
    EXPECT_TRUE(asker.waitFor([&](const testsupport::PeerMessage& m) { return m.data == "echo=" + host; },
                              std::chrono::seconds(30)));

    Stop();
    EXPECT_EQ(CurrentServicePointWorker(), nullptr);
    EXPECT_EQ(project::GetRTIDPOINT(), 0u);
    EXPECT_FALSE(traced(cp1251(u8"Не освобождено").data()));
    EXPECT_TRUE(traced(cp1251(u8"Все закрыто.").data()));
}

// The migration to the synchronisation service is asked for at the start until it has been made:
// a server restarted after asking (the flag file holds 1 or 2) asks again; one made (3) does not.
TEST_F(ServersUlvoTest, AMigrationNotYetMadeIsAskedForAgainAtTheStart)
{
    Prepare();
    const struct {
        unsigned stored;
        std::uint32_t pending;
        unsigned after;
    } cases[] = {{1, 1, 2}, {2, 1, 2}, {3, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        project::SetMigrationTospRelay(c.stored);
        Start();
        auto* servers = static_cast<CServersUlvoThread*>(thread);
        ASSERT_NE(servers->Wnd(), nullptr);
        EXPECT_EQ(servers->Wnd()->ServicePoint().MigrationPending.load(), c.pending);
        EXPECT_EQ(project::GetMigrationTospRelay(), c.after);
        Stop();
    }
    // What any start leaves behind for the tests after this one.
    project::SetMigrationTospRelay(2);
}

TEST_F(ServersUlvoTest, StartsAgainInTheSameProcess)
{
    const DWORD gid = Prepare();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Start();
        ASSERT_NE(TreeObject(), nullptr);
        EXPECT_NE(TreeObject()->FindParameterNode(gid), nullptr);
        EXPECT_TRUE(eventually([&] { return accepts(port); }));
        Stop();
        EXPECT_EQ(TreeObject(), nullptr);
    }
}

// Other parts of the data server reach the store's lists and the readiness event through the
// thread while it runs, and nothing once it has stopped.
TEST_F(ServersUlvoTest, TheThreadHandsOutListsAndTheReadinessEvent)
{
    Start();
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    CInterListItem* params = nullptr;
    ASSERT_EQ(servers->GetList(CGID_List::GetGID_ListOfParameter(), &params), 1);
    ASSERT_NE(params, nullptr);
    params->ReleaseObject();
    HANDLE ready = servers->ServerEvent();
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(servers->SetServerEventState(false));
    EXPECT_EQ(WaitForSingleObject(ready, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(servers->SetServerEventState(true));
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0);

    ASSERT_EQ(thread->Close(1), 1);
    CInterListItem* none = reinterpret_cast<CInterListItem*>(1);
    EXPECT_EQ(servers->GetList(CGID_List::GetGID_ListOfParameter(), &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(servers->ServerEvent(), nullptr);
    // A second stop request is harmless.
    EXPECT_EQ(thread->Close(1), 1);
}

// A store that refuses to start (a file that exists but cannot be opened) leaves the server without
// runtime objects; it still starts, answers no lists and stops.
TEST_F(ServersUlvoTest, AStoreThatCannotBeOpenedStillStartsAndStops)
{
    Prepare();
    const std::string path = folder + "/" + systemFile(kStation, 6);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    std::filesystem::rename(path, path + ".saved");
    std::filesystem::create_directory(path);
    Start();
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    EXPECT_FALSE(servers->Wnd()->StoreOpen());
    EXPECT_EQ(TreeObject(), nullptr);
    CInterListItem* params = nullptr;
    EXPECT_EQ(servers->GetList(CGID_List::GetGID_ListOfParameter(), &params), 0);
    Stop();
    EXPECT_TRUE(traced(cp1251(u8"Хранилище записей не открыто").data()));
    std::filesystem::remove(path);
    std::filesystem::rename(path + ".saved", path);
}

// Interface devices (and user groups) get their runtime objects in the tree at the build, and a
// device added while the server runs gets one too: the device supervisor publishes the devices'
// states through them.
TEST_F(ServersUlvoTest, InterfaceDeviceRecordsReachTheTree)
{
    Open();
    Image d(IDI_EDescribeOfIUDevice);
    auto* device = d.as<CDescribeOfIUDevice>();
    std::snprintf(device->name, sizeof device->name, "device7");
    device->status |= CDescribe::StatusEnableWork;
    // The list gives a new device its identifier.
    CDescribe* deviceRecord = Add(CGID_List::GetGID_ListOfIUDevice(), d.record);
    ASSERT_NE(deviceRecord, nullptr);
    const DWORD deviceId = static_cast<CDescribeOfIUDevice*>(deviceRecord)->gid.AsValue();
    Image g(IDI_EDescribeOfGroupUser);
    auto* group = g.as<CDescribeOfGroupUser>();
    std::snprintf(group->name, sizeof group->name, "operators");
    group->status |= CDescribe::StatusEnableWork;
    CDescribe* groupRecord = Add(CGID_List::GetGID_ListOfGroupUser(), g.record);
    ASSERT_NE(groupRecord, nullptr);
    const DWORD groupId = static_cast<DWORD>(static_cast<CDescribeOfGroupUser*>(groupRecord)->gid.AsValue());
    Close();
    Start();

    auto objectOf = [](CTreeObjectNode* node) {
        TreeLockGuard hold;
        return node ? node->Object() : nullptr;
    };
    ASSERT_NE(TreeObject(), nullptr);
    EXPECT_NE(objectOf(TreeObject()->FindIUDeviceNode(deviceId)), nullptr);
    EXPECT_NE(objectOf(TreeObject()->FindGroupUserNode(groupId)), nullptr);

    // A device added to the running server's list.
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    CInterListItem* devices = nullptr;
    ASSERT_EQ(servers->GetList(CGID_List::GetGID_ListOfIUDevice(), &devices), 1);
    std::snprintf(device->name, sizeof device->name, "device8");
    CDescribe* added = devices->AddNewObject(d.record);
    ASSERT_NE(added, nullptr);
    const DWORD addedId = static_cast<CDescribeOfIUDevice*>(added)->gid.AsValue();
    devices->ReleaseRecord(added, 0);
    devices->ReleaseObject();
    EXPECT_NE(addedId, deviceId);
    EXPECT_TRUE(eventually([&] { return objectOf(TreeObject()->FindIUDeviceNode(addedId)) != nullptr; }));
    Stop();
}

// A far station's parameter is bound but not made when the server builds; a consumer's request for
// it (the tree's parameter service) makes it, a disabled one stays without.
TEST_F(ServersUlvoTest, AFarParameterIsMadeWhenAConsumerAsksForIt)
{
    Open();
    for (std::uint16_t number : {4, 5}) {
        Image p(IDI_EDescribeOfParameter);
        auto* par = p.as<CDescribeOfParameter>();
        par->gid = CGID_Par(3, number);
        par->type = CDescribeOfParameter::TypeAnalog;
        par->gidDonor.AsRef() = 0xFFFFFFFFu;
        par->gidInput.AsRef() = 0xFFFFFFFFu;
        par->SetStatusBit(CDescribe::StatusEnableWork, number == 4);
        ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr);
    }
    Close();
    Start();
    ASSERT_NE(TreeObject(), nullptr);
    auto node = [](std::uint16_t number) {
        TreeLockGuard hold;
        CTreeObjectNode* found = TreeObject()->FindParameterNode(CGID_Par(3, number).AsValue());
        return found && found->Record() ? found : nullptr;
    };
    auto objectOf = [](CTreeObjectNode* at) {
        TreeLockGuard hold;
        return at ? at->Object() : nullptr;
    };
    CTreeObjectNode* enabled = node(4);
    CTreeObjectNode* disabled = node(5);
    ASSERT_NE(enabled, nullptr) << "the far parameter is bound";
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(objectOf(enabled), nullptr) << "but not made";
    CServersUlvoWnd::QueryService(enabled);
    CServersUlvoWnd::QueryService(disabled);
    EXPECT_NE(objectOf(enabled), nullptr);
    EXPECT_EQ(objectOf(disabled), nullptr);
    Stop();
}

// What the running server does with records beyond their runtime objects: address texts, module
// delete options, this station's settings.
class RecordItemsOnServer : public ServersUlvoTest {
protected:
    CDescribeOfParameter* AddParameter(std::uint16_t number)
    {
        Image p(IDI_EDescribeOfParameter);
        auto* par = p.as<CDescribeOfParameter>();
        par->gid = CGID_Par(kStation, number);
        par->type = CDescribeOfParameter::TypeAnalog;
        par->gidDonor.AsRef() = 0xFFFFFFFFu;
        par->gidInput.AsRef() = 0xFFFFFFFFu;
        par->status |= CDescribe::StatusEnableWork;
        return static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), p.record));
    }
    // Changes a record of a list of the store (open in this test or in the running server).
    static void Change(CInterListItem* list, CDescribe* rec, const std::function<void()>& change)
    {
        list->Lock();
        change();
        list->CommitRecord(rec, 1);
        list->Unlock();
    }
    static std::string AddressOf(std::uint16_t number)
    {
        CStoreLockGuard hold;
        auto* p = static_cast<CDescribeOfParameter*>(CRecordStore::FindObject(CGID_Par(kStation, number).AsValue(), 0));
        return p ? std::string(p->sourceInfo, strnlen(p->sourceInfo, sizeof p->sourceInfo)) : "(none)";
    }
};

// The parameters that watch a complex, a module and an input show which one: their address texts
// are written when the server builds, and follow an input's change and a module added while it runs.
TEST_F(RecordItemsOnServer, DiagnosticAndInputParametersShowWhatTheyWatch)
{
    Prepare();
    Open();
    for (std::uint16_t n : {6, 7, 8, 9})
        ASSERT_NE(AddParameter(n), nullptr);
    Image c(IDI_EDescribeOfComplex);
    c.record->status |= CDescribe::StatusEnableWork;
    std::snprintf(c.as<CDescribeOfComplex>()->name, sizeof c.as<CDescribeOfComplex>()->name, "plcA  ");
    auto* complex = static_cast<CDescribeOfComplex*>(Add(CGID_List::GetGID_ListOfComplex(), c.record));
    ASSERT_NE(complex, nullptr);
    Change(List(CGID_List::GetGID_ListOfComplex()), complex, [&] { complex->gidDiagParameter = CGID_Par(kStation, 6); });
    Image m(IDI_EDescribeOfModul);
    m.record->status |= CDescribe::StatusEnableWork;
    m.as<CDescribeOfModul>()->type = EInterface(751);
    m.as<CDescribeOfModul>()->countInput = 1;
    std::snprintf(m.as<CDescribeOfModul>()->name, sizeof m.as<CDescribeOfModul>()->name, "mod1");
    auto* module = static_cast<CDescribeOfModul*>(Add(complex->gidListModule, m.record));
    ASSERT_NE(module, nullptr);
    Change(List(complex->gidListModule), module, [&] { module->gidDiagParameter = CGID_Par(kStation, 7); });
    const std::vector<CDescribe*> inputs = Records(module->gidListInput);
    ASSERT_EQ(inputs.size(), 1u);
    auto* input = static_cast<CDescribeOfInput*>(inputs[0]);
    Change(List(module->gidListInput), input, [&] {
        input->gidParameter = CGID_Par(kStation, 8);
        input->SetExtAddress("DB1.X0");
    });
    const CGID_List moduleList = complex->gidListModule;
    const CGID_List inputList = module->gidListInput;
    const DWORD inputRecord = input->idRecord;
    Close();

    Start();
    EXPECT_EQ(AddressOf(6), "plcA");
    EXPECT_EQ(AddressOf(7), "plcA.mod1");
    EXPECT_EQ(AddressOf(8), "plcA.mod1.DB1.X0");

    // The input's address changes while the server runs.
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    CInterListItem* running = nullptr;
    ASSERT_EQ(servers->GetList(inputList, &running), 1);
    CDescribe* rec = running->GetRecord(static_cast<int>(inputRecord));
    ASSERT_NE(rec, nullptr);
    Change(running, rec, [&] { static_cast<CDescribeOfInput*>(rec)->SetExtAddress("DB2.X1"); });
    running->ReleaseRecord(rec, 0);
    running->ReleaseObject();
    EXPECT_TRUE(eventually([] { return AddressOf(8) == "plcA.mod1.DB2.X1"; })) << AddressOf(8);

    // A module added while it runs: its diagnostic parameter is named when its object is made.
    CInterListItem* modules = nullptr;
    ASSERT_EQ(servers->GetList(moduleList, &modules), 1);
    m.as<CDescribeOfModul>()->countInput = 0;
    std::snprintf(m.as<CDescribeOfModul>()->name, sizeof m.as<CDescribeOfModul>()->name, "mod2");
    m.as<CDescribeOfModul>()->gidDiagParameter = CGID_Par(kStation, 9);
    CDescribe* added = modules->AddNewObject(m.record);
    ASSERT_NE(added, nullptr);
    if (static_cast<CDescribeOfModul*>(added)->gidDiagParameter.AsValue() != CGID_Par(kStation, 9).AsValue())
        Change(modules, added, [&] { static_cast<CDescribeOfModul*>(added)->gidDiagParameter = CGID_Par(kStation, 9); });
    modules->ReleaseRecord(added, 0);
    modules->ReleaseObject();
    EXPECT_TRUE(eventually([] { return AddressOf(9) == "plcA.mod2"; })) << AddressOf(9);
    Stop();
}

// A module's delete option runs when the server builds and when the module changes while it runs;
// the module keeps its runtime object.
TEST_F(RecordItemsOnServer, AModulesDeleteOptionRunsAtTheBuildAndOnItsChange)
{
    Prepare();
    Open();
    Image c(IDI_EDescribeOfComplex);
    c.record->status |= CDescribe::StatusEnableWork;
    auto* complex = static_cast<CDescribeOfComplex*>(Add(CGID_List::GetGID_ListOfComplex(), c.record));
    ASSERT_NE(complex, nullptr);
    const CGID_List moduleList = complex->gidListModule;
    Image m(IDI_EDescribeOfModul);
    m.record->status |= CDescribe::StatusEnableWork;
    m.as<CDescribeOfModul>()->type = EInterface(751);
    m.as<CDescribeOfModul>()->countInput = 2;
    auto* first = static_cast<CDescribeOfModul*>(Add(moduleList, m.record));
    auto* second = static_cast<CDescribeOfModul*>(Add(moduleList, m.record));
    ASSERT_TRUE(first && second);
    Change(List(moduleList), first, [&] { std::snprintf(first->options, sizeof first->options, "/delete=inputs"); });
    const CGID_List firstInputs = first->gidListInput;
    const CGID_List secondInputs = second->gidListInput;
    const DWORD secondAddress = second->gid.AsValue();
    const DWORD secondRecord = second->idRecord;
    ASSERT_EQ(Records(secondInputs).size(), 2u);
    Close();

    Start();
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    auto count = [&](const CGID_List& id) {
        CInterListItem* list = nullptr;
        if (servers->GetList(id, &list) != 1)
            return -1;
        CStoreLockGuard hold;
        const int n = static_cast<int>(list->GetCount());
        list->ReleaseObject();
        return n;
    };
    EXPECT_EQ(count(firstInputs), 0);
    EXPECT_EQ(count(secondInputs), 2);

    CInterListItem* modules = nullptr;
    ASSERT_EQ(servers->GetList(moduleList, &modules), 1);
    CDescribe* rec = modules->GetRecord(static_cast<int>(secondRecord));
    ASSERT_NE(rec, nullptr);
    Change(modules, rec, [&] { std::snprintf(static_cast<CDescribeOfModul*>(rec)->options, 1024, "/delete=inputs"); });
    EXPECT_TRUE(eventually([&] { return count(secondInputs) == 0; }));
    EXPECT_TRUE(eventually([&] {
        CStoreLockGuard hold;
        return std::string(static_cast<CDescribeOfModul*>(rec)->options) == "/delete";
    }));
    EXPECT_TRUE(eventually([&] {
        TreeLockGuard hold;
        CTreeObjectNode* node = TreeObject()->FindInputNode(secondAddress);
        return node && node->Object() != nullptr;
    }));
    modules->ReleaseRecord(rec, 0);
    modules->ReleaseObject();
    Stop();
}

// This station's record sets the tree's switches and gives up its copy options when the server
// builds, and again when it changes while the server runs.
TEST_F(RecordItemsOnServer, TheOwnStationsSettingsApplyAtTheBuildAndOnItsChange)
{
    Prepare();
    Open();
    DWORD record = 0;
    for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation())) {
        auto* station = static_cast<CDescribeOfStation*>(r);
        if (station->gid != kStation)
            continue;
        Change(List(CGID_List::GetGID_ListOfStation()), r,
               [&] { std::snprintf(station->options, sizeof station->options, "/link=%u /alarm=0 /copyreg=1", kStation); });
        record = r->idRecord;
    }
    // A parameter whose own options ask for alerts: they apply, the station's switch being off.
    CDescribeOfParameter* alerting = AddParameter(6);
    ASSERT_NE(alerting, nullptr);
    Change(List(CGID_List::GetGID_ListOfParameter()), alerting,
           [&] { std::snprintf(alerting->reservedText132, sizeof alerting->reservedText132, "/alarm=1"); });
    Close();
    Start();
    ASSERT_NE(TreeObject(), nullptr);
    EXPECT_EQ(TreeObject()->Alarm(), 0);
    EXPECT_EQ(TreeObject()->Blink(), 1);
    {
        TreeLockGuard hold;
        CTreeObjectNode* node = TreeObject()->FindParameterNode(CGID_Par(kStation, 6).AsValue());
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->Object(), nullptr);
        auto* parameter = QueryAs<CInterParameter>(node->Object(), kIdParameter);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(static_cast<CParameter*>(parameter)->AlertPermission(), 1);
        EXPECT_EQ(static_cast<CParameter*>(parameter)->BlinkPermission(), 0);
        parameter->ReleaseObject();
    }
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    CInterListItem* stations = nullptr;
    ASSERT_EQ(servers->GetList(CGID_List::GetGID_ListOfStation(), &stations), 1);
    auto* own = static_cast<CDescribeOfStation*>(stations->GetRecord(static_cast<int>(record)));
    ASSERT_NE(own, nullptr);
    auto options = [&] {
        CStoreLockGuard hold;
        return std::string(own->options);
    };
    EXPECT_EQ(options(), "/link=2 /alarm=0");

    Change(stations, own, [&] { std::snprintf(own->options, sizeof own->options, "/link=2 /blink=0 /copyclient=1"); });
    EXPECT_TRUE(eventually([&] { return options() == "/link=2 /blink=0"; })) << options();
    EXPECT_TRUE(eventually([] { return TreeObject()->Blink() == 0 && TreeObject()->Alarm() == 1; }));
    stations->ReleaseRecord(own, 0);
    stations->ReleaseObject();
    Stop();
}

// This station's record reads "working" while its data server runs, and no longer once it has
// stopped (the mark is in the record files as the next start reads them); other stations' records
// are left as they are. A record that another client commits without the mark is marked again.
TEST_F(RecordItemsOnServer, TheOwnStationsRecordIsWorkingWhileTheServerRuns)
{
    Prepare();
    Open();
    Image far(IDI_EDescribeOfStation);
    far.as<CDescribeOfStation>()->gid = 7;
    ASSERT_NE(Add(CGID_List::GetGID_ListOfStation(), far.record), nullptr);
    std::map<std::uint32_t, bool> before;
    for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation()))
        before[static_cast<CDescribeOfStation*>(r)->gid] = (r->status & CDescribe::StatusWork) != 0;
    Close();
    ASSERT_EQ(before.count(kStation), 1u);
    EXPECT_FALSE(before[kStation]) << "a project whose station does not run";

    Start();
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    CInterListItem* stations = nullptr;
    ASSERT_EQ(servers->GetList(CGID_List::GetGID_ListOfStation(), &stations), 1);
    auto record = [&](std::uint32_t gid) {
        CDescribe* found = nullptr;
        ForEachListRecord(stations, [&](CDescribe* r) {
            if (static_cast<CDescribeOfStation*>(r)->gid == gid)
                found = r;
        });
        return found;
    };
    auto working = [&](std::uint32_t gid) {
        CDescribe* r = record(gid);
        CStoreLockGuard hold;
        return r && (r->status & CDescribe::StatusWork) != 0;
    };
    EXPECT_TRUE(eventually([&] { return working(kStation); })) << "the running station's record";
    EXPECT_FALSE(working(7)) << "another station's record";
    // Committed without the mark by another client (a copy taken before): marked again.
    CDescribe* own = record(kStation);
    ASSERT_NE(own, nullptr);
    Change(stations, own, [&] { own->SetStatusBit(CDescribe::StatusWork, false); });
    EXPECT_TRUE(eventually([&] { return working(kStation); })) << "the record committed without its mark";
    stations->ReleaseObject();
    Stop();

    Open();
    for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation()))
        EXPECT_FALSE(r->status & CDescribe::StatusWork) << "station " << static_cast<CDescribeOfStation*>(r)->gid;
    Close();
}

// The registrator list follows the stations while the server runs: a far server gets a connection
// record, which links (its object made and started) once this station's "link" names it, and stops
// again when it no longer does.
TEST_F(RecordItemsOnServer, ConnectionRecordsFollowTheStations)
{
    Prepare();
    Open();
    Image far(IDI_EDescribeOfStation);
    far.as<CDescribeOfStation>()->gid = 3;
    auto* station3 = static_cast<CDescribeOfStation*>(Add(CGID_List::GetGID_ListOfStation(), far.record));
    ASSERT_NE(station3, nullptr);
    Change(List(CGID_List::GetGID_ListOfStation()), station3, [&] {
        station3->gid = 3;
        station3->type = 1;
        station3->ipPort = static_cast<std::int32_t>(freePort());
        station3->SetIPAddress("127.0.0.3");
        std::snprintf(station3->name, sizeof station3->name, "Station3");
        station3->status |= CDescribe::StatusEnableWork;
    });
    DWORD ownRecord = 0;
    for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation()))
        if (static_cast<CDescribeOfStation*>(r)->gid == kStation)
            ownRecord = r->idRecord;
    Close();

    Start();
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    CInterListItem* registrators = nullptr;
    ASSERT_EQ(servers->GetList(CGID_List::GetGID_ListOfRegistrator(), &registrators), 1);
    // The state of station 3's connection record: -1 none, else enabled (1) or not (0), plus 2
    // while it has its connection object.
    auto state = [&] {
        int found = -1;
        ForEachListRecord(registrators, [&](CDescribe* r) {
            auto* c = static_cast<CDescribeOfComputer*>(r);
            if (r->typeDescribe != IDI_EDescribeOfComputer || c->gid != 3)
                return;
            EXPECT_EQ(c->type, CDescribeOfComputer::KindOutgoing);
            DescribeRecordBlock* block = GetRecordBlock(r);
            found = (c->isEnableWork() ? 1 : 0) + (block && block->runtime[0] ? 2 : 0);
        });
        return found;
    };
    EXPECT_EQ(state(), 0) << "a far server's record, not linked";

    CInterListItem* stations = nullptr;
    ASSERT_EQ(servers->GetList(CGID_List::GetGID_ListOfStation(), &stations), 1);
    auto* own = static_cast<CDescribeOfStation*>(stations->GetRecord(static_cast<int>(ownRecord)));
    ASSERT_NE(own, nullptr);
    Change(stations, own, [&] { std::snprintf(own->options, sizeof own->options, "/link=2,3"); });
    EXPECT_TRUE(eventually([&] { return state() == 3; })) << state();
    Change(stations, own, [&] { std::snprintf(own->options, sizeof own->options, "/link=2"); });
    EXPECT_TRUE(eventually([&] { return state() == 0; })) << state();
    stations->ReleaseRecord(own, 0);
    stations->ReleaseObject();

    // The record itself enabled in the registrator list links, and disabled there it stops.
    CDescribe* record = nullptr;
    ForEachListRecord(registrators, [&](CDescribe* r) {
        if (r->typeDescribe == IDI_EDescribeOfComputer && static_cast<CDescribeOfComputer*>(r)->gid == 3)
            record = r;
    });
    ASSERT_NE(record, nullptr);
    Change(registrators, record, [&] { record->status |= CDescribe::StatusEnableWork; });
    EXPECT_TRUE(eventually([&] { return state() == 3; })) << state();
    Change(registrators, record, [&] { record->status &= ~CDescribe::StatusEnableWork; });
    EXPECT_TRUE(eventually([&] { return state() == 0; })) << state();
    registrators->ReleaseObject();
    Stop();
}

// A project without any record: the store is made, nothing listens, the stop is immediate.
TEST_F(ServersUlvoTest, AnEmptyProjectStartsAndStops)
{
    Start();
    auto* servers = static_cast<CServersUlvoThread*>(thread);
    EXPECT_TRUE(servers->Wnd()->StoreOpen());
    Stop();
    EXPECT_TRUE(traced(cp1251(u8"Все закрыто.").data()));
}

} // namespace

// ---- the devices of the station: the device supervisor and the synchronisation service

namespace {

void dumpTrace()
{
    std::lock_guard hold(g_linesMutex);
    for (const std::string& line : g_lines)
        std::fprintf(stderr, "  trace: %s\n", line.c_str());
}

// Runs `step` on a thread of its own and ends the binary with a message (and the trace so far)
// when it has not finished within `limit`: a hang is a clear failure, never a silent timeout.
void bounded(const char* what, std::chrono::seconds limit, const std::function<void()>& step)
{
    std::packaged_task<void()> task(step);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        dumpTrace();
        std::fprintf(stderr, "HANG: %s did not end within %lld s (process %d)\n", what,
                     static_cast<long long>(limit.count()), static_cast<int>(getpid()));
        std::fflush(stderr);
        std::abort();
    }
    runner.join();
    done.get();
}

// The running devices that serve `iid`, found through the device runtime (the supervisor answers
// the lookup); each with one reference, released by the holder.
struct Lookup {
    explicit Lookup(DWORD iid)
    {
        IUlvoUnknown* answers[20] = {};
        unsigned count = 20;
        if (UlvoQueryInterface(ULVOIID{iid}, answers, &count, nullptr))
            owners.assign(answers, answers + std::min(count, 20u));
    }
    ~Lookup()
    {
        for (IUlvoUnknown* o : owners)
            o->Release();
    }
    std::vector<IUlvoUnknown*> owners;
};

// What the test device sees of the data server when it ends.
struct EndWatch : TestDeviceHooks {
    void onDestroy() override { treeAtEnd = TreeObject() != nullptr ? 1 : 0; }
    std::atomic<int> treeAtEnd{-1};
};

class ServerDevicesTest : public ServersUlvoTest {
protected:
    // This station's record may run devices of access level 0; one test device record, marked as
    // started so that the supervisor starts it; its identifier.
    DWORD PrepareDevice(const char* component = "TestDevice")
    {
        Prepare();
        return AddStartedDevice(kStation, component);
    }

    void StartBounded()
    {
        bounded("the server's start", std::chrono::seconds(240), [&] { Start(); });
    }
    void StopBounded()
    {
        bounded("the server's stop", std::chrono::seconds(240), [&] { Stop(); });
    }

    CServersUlvoWnd* Wnd() { return static_cast<CServersUlvoThread*>(thread)->Wnd(); }
};

TEST_F(ServerDevicesTest, AStartedServerStartsTheStationsDevicesAndStopsThemBeforeItsLists)
{
    PrepareDevice();
    StartBounded();
    ASSERT_TRUE(Wnd()->SupervisorLoaded()) << "the device supervisor was not loaded";

    // The supervisor starts the marked device; the device runtime finds it running.
    EXPECT_TRUE(eventually([] { return Lookup(IID_ITestDeviceNumber).owners.size() == 1; }));
    EndWatch watch;
    {
        Lookup found(IID_ITestDeviceNumber);
        ASSERT_EQ(found.owners.size(), 1u) << "the test device does not run";
        IUlvoUnknown* test = nullptr;
        ASSERT_TRUE(found.owners[0]->QueryInterface(ULVOIID{IID_ITestDeviceNumber}, &test));
        static_cast<ITestDevice*>(test)->SetHooks(&watch);
        test->Release();
    }

    // The stop ends the device while the server's tree still stands, and unloads the supervisor.
    StopBounded();
    EXPECT_EQ(watch.destroyed.load(), 1) << "the device was not ended by the stop";
    EXPECT_EQ(watch.treeAtEnd.load(), 1) << "the device ended after the server's tree was gone";
    EXPECT_TRUE(Lookup(IID_ITestDeviceNumber).owners.empty());
    EXPECT_TRUE(traced(cp1251(u8"Все закрыто.").data()));
    EXPECT_FALSE(traced(cp1251(u8"менеджер устройств не создан").data()));
}

// The supervisor's notifications count only with the manager context; its wish to close unloads
// it, and the server then stops without it.
TEST_F(ServerDevicesTest, TheSupervisorIsHeardOnlyThroughItsContextAndUnloadedWhenItWantsToClose)
{
    PrepareDevice();
    StartBounded();
    ASSERT_TRUE(Wnd()->SupervisorLoaded());
    const HWND window = Wnd()->Handle();
    ASSERT_TRUE(PostMessageA(window, SrvMsgSupervisor, Wnd()->ManagerContextWord() + 8, CServersUlvoWnd::SupervisorWantsClose));
    ASSERT_TRUE(PostMessageA(window, SrvMsgSupervisor, 0, CServersUlvoWnd::SupervisorCritical));
    // A sent message is served after the two posted before it.
    bounded("a round trip to the server's window", std::chrono::seconds(60),
            [&] { SendMessageA(window, WM_NULL, 0, 0); });
    EXPECT_TRUE(Wnd()->SupervisorLoaded()) << "a notification without the context was acted on";
    EXPECT_TRUE(eventually([] { return Lookup(IID_ITestDeviceNumber).owners.size() == 1; }));

    ASSERT_TRUE(PostMessageA(window, SrvMsgSupervisor, Wnd()->ManagerContextWord(), CServersUlvoWnd::SupervisorWantsClose));
    bounded("the supervisor's release", std::chrono::seconds(240), [&] {
        while (Wnd()->SupervisorLoaded())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    EXPECT_TRUE(Lookup(IID_ITestDeviceNumber).owners.empty()) << "the device outlived its supervisor";
    StopBounded();
    EXPECT_TRUE(traced(cp1251(u8"Все закрыто.").data()));
}

// The synchronisation service that the server starts is the one its service point client keeps
// a session with: the session it announces is taken up and the lists are subscribed there.
TEST_F(ServerDevicesTest, TheServicePointClientKeepsASessionWithTheServersSynchronisationService)
{
    Prepare();
    components::SetSyncRelayMode(2);
    StartBounded();
    ASSERT_TRUE(Wnd()->SyncRelayLoaded());
    CServicePointWorker& sp = Wnd()->ServicePoint();
    ASSERT_TRUE(sp.HasRouter());
    EXPECT_TRUE(eventually([&] { return !sp.SessionId().IsEmpty(); })) << "a session of the real service";
    EXPECT_TRUE(eventually([&] { return traced("server profile:new session"); }));
    EXPECT_TRUE(eventually([&] { return traced("makeoperation:cmd=openSubsData&name=subsfolder&adr=global/folder"); }));
    // The service answers the subscriptions of its own lists at once (those of the configuration
    // server's lists wait for that server, which this test has not).
    EXPECT_TRUE(eventually([&] { return traced("result subs stream"); })) << "the service answered a subscription";
    StopBounded();
    EXPECT_TRUE(traced(cp1251(u8"Все закрыто.").data()));
}

// Wanted on every station (mode 2) and without a record of its own, the synchronisation service
// runs with the server and is unloaded at its stop.
TEST_F(ServerDevicesTest, TheSynchronisationServiceRunsWithTheServerWhereWanted)
{
    Prepare();
    components::SetSyncRelayMode(2);
    StartBounded();
    EXPECT_TRUE(Wnd()->SyncRelayLoaded());
    EXPECT_TRUE(traced(cp1251(u8"Сервис управления профилем запущен.").data()));
    StopBounded();
    EXPECT_FALSE(traced(cp1251(u8"Сервис управления профилем не").data()));
    EXPECT_TRUE(traced(cp1251(u8"Все закрыто.").data()));
}

// The service's record decides while the server runs: allowed, the service starts with it (and the
// record is marked as running); forbidden again, it is unloaded.
TEST_F(ServerDevicesTest, TheSynchronisationServiceFollowsItsRecord)
{
    Prepare();
    Open();
    Image d(IDI_EDescribeOfIUDevice);
    CDescribe* added = Add(CGID_List::GetGID_ListOfIUDevice(), d.record);
    ASSERT_NE(added, nullptr);
    const DWORD id = static_cast<CDescribeOfIUDevice*>(added)->gid.AsValue();
    {
        auto* relay = static_cast<CDescribeOfIUDevice*>(added);
        CInterListItem* devices = List(CGID_List::GetGID_ListOfIUDevice());
        devices->Lock();
        std::snprintf(relay->nameDevice, sizeof relay->nameDevice, "%s", project::const_SyncRelay());
        relay->status |= CDescribe::StatusEnableWork;
        relay->isEnableExecute = 0;
        devices->CommitRecord(added, 1);
        devices->Unlock();
    }
    Close();
    components::SetSyncRelayMode(2);
    StartBounded();
    EXPECT_FALSE(Wnd()->SyncRelayLoaded());

    auto setPermission = [&](std::uint32_t may) {
        auto* servers = static_cast<CServersUlvoThread*>(thread);
        CInterListItem* devices = nullptr;
        ASSERT_EQ(servers->GetList(CGID_List::GetGID_ListOfIUDevice(), &devices), 1);
        devices->Lock();
        auto* relay = static_cast<CDescribeOfIUDevice*>(CRecordStore::FindObject(id, 3));
        ASSERT_NE(relay, nullptr);
        relay->isEnableExecute = may;
        devices->CommitRecord(relay, 1);
        devices->Unlock();
        devices->ReleaseObject();
    };
    setPermission(1);
    EXPECT_TRUE(eventually([&] { return Wnd()->SyncRelayLoaded(); })) << "not started when allowed";
    {
        CStoreLockGuard hold;
        auto* relay = static_cast<CDescribeOfIUDevice*>(CRecordStore::FindObject(id, 3));
        ASSERT_NE(relay, nullptr);
        EXPECT_TRUE(relay->status & CDescribe::StatusWork) << "the record is not marked as running";
    }
    setPermission(0);
    EXPECT_TRUE(eventually([&] { return !Wnd()->SyncRelayLoaded(); })) << "not unloaded when forbidden";
    EXPECT_TRUE(traced(cp1251(u8"Сервис управления профилем выгружен.").data()));
    StopBounded();
}

// Whether the synchronisation service is wanted: the mode, the station, and its own record.
TEST_F(ServerDevicesTest, TheSynchronisationServiceStaysUnloadedWhereItIsNotWanted)
{
    struct Case {
        int mode;
        bool record;     // the project has the service's record
        bool may;        // the record's start permission
        bool traceNotLoaded;
    };
    const Case cases[] = {
        {0, false, false, false}, // off
        {1, false, false, false}, // only on station 1 (this is station 2)
        {2, true, false, true},   // its record forbids the start
    };
    Prepare();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.record) { // the last case: the record stays
            Open();
            Image d(IDI_EDescribeOfIUDevice);
            CDescribe* rec = Add(CGID_List::GetGID_ListOfIUDevice(), d.record);
            ASSERT_NE(rec, nullptr);
            auto* relay = static_cast<CDescribeOfIUDevice*>(rec);
            CInterListItem* devices = List(CGID_List::GetGID_ListOfIUDevice());
            devices->Lock();
            std::snprintf(relay->nameDevice, sizeof relay->nameDevice, "%s", project::const_SyncRelay());
            relay->status |= CDescribe::StatusEnableWork;
            relay->isEnableExecute = c.may ? 1 : 0;
            devices->CommitRecord(rec, 1);
            devices->Unlock();
            Close();
        }
        {
            std::lock_guard hold(g_linesMutex);
            g_lines.clear();
        }
        components::SetSyncRelayMode(c.mode);
        StartBounded();
        EXPECT_FALSE(Wnd()->SyncRelayLoaded());
        EXPECT_EQ(traced(cp1251(u8"Сервис управления профилем не загружен.").data()), c.traceNotLoaded);
        StopBounded();
    }
}

} // namespace
