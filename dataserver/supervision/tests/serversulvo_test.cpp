// The data server as a whole in this process: its main thread opens the store of a project, builds
// the runtime objects of the records, starts this station's listener, publishes its readiness and
// shuts down in order.
#include "dataserver/net/classtable.h"
#include "dataserver/net/heaps.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/tests/storefixture.h"
#include "dataserver/supervision/serversulvo.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using runtime::detail::cp1251;
using namespace storetest;

constexpr unsigned kStation = 2;

std::mutex g_linesMutex;
std::vector<std::string> g_lines;

unsigned freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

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

template <class F>
bool eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

bool traced(const std::string& part)
{
    std::lock_guard hold(g_linesMutex);
    for (const std::string& line : g_lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class ServersUlvoTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        port = freePort();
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
