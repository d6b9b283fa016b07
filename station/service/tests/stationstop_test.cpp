// A station hosted by StationService as a service, stopped through the service manager: its data
// server's files are closed and whole by the time the stop answers.
#include "dataserver/store/tests/storecheck.h"
#include "platform/win/errors.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/winreg/winreg.h"
#include "platform/winsvc/winsvc.h"
#include "station/service/tests/hosttesting.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <thread>

namespace {

using testsupport::eventually;

using hosttesting::host;
using hosttesting::kHeadless;

DWORD finish(const win::ProcessPtr& p, DWORD ms = 120000) { return hosttesting::finish(p, ms); }

// The service "TestDevice" as the manager sees it. Each process it ran is opened as it is seen
// (a handle on that very process, never a bare id that another program may reuse) and, when left
// at the end, ended through that handle.
struct ServiceView {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    std::vector<win::ProcessPtr> processes;
    ~ServiceView()
    {
        for (const win::ProcessPtr& p : processes)
            if (!p->hasEnded()) {
                p->terminate(9);
                p->wait(30000);
            }
        CloseServiceHandle(scm);
    }
    std::pair<DWORD, DWORD> status()
    {
        SC_HANDLE s = OpenServiceA(scm, "TestDevice", SERVICE_ALL_ACCESS);
        if (!s)
            return {0, 0};
        SERVICE_STATUS st{};
        const DWORD state = QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
        const DWORD pid = win::serviceProcessId(s);
        CloseServiceHandle(s);
        if (pid)
            if (auto p = win::openProcess(pid))
                processes.push_back(std::move(p));
        return {state, pid};
    }
    // The handle of a process seen running (null when none was).
    win::ProcessPtr process(DWORD pid) const
    {
        for (const win::ProcessPtr& p : processes)
            if (p->pid() == pid)
                return p;
        return nullptr;
    }
};

using testsupport::freePort;

std::uint32_t le32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Whether the store's journal still holds an entry of its current generation (one that the next
// open would replay), read without the store from its header and its first entry.
bool journalIsLive(const std::string& folder)
{
    std::ifstream in(folder + "/store.journal", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 32 + 24 || le32(bytes, 0) != 0x44484A55u) // "UJHD"
        return false;
    return le32(bytes, 32) == 0x4C4E4A55u && bytes.compare(8, 8, bytes, 32 + 8, 8) == 0; // "UJNL", the same salt
}

} // namespace

// The station closes its files before the service reports its stop: once the stop through the
// service manager has answered, the journal is retired and every ring of every record file is
// whole, as an independent reader finds them.
TEST(StationServiceStop, AStationStoppedThroughTheServiceManagerHasItsFilesWhole)
{
    // Station 1 listens for its links on 1001 whatever its project says: a port of this test's own.
    testsupport::ownStationOnePort();
    const std::string project = testenv::root() + "/station";
    std::filesystem::create_directories(project);
    std::ofstream(project + "/.ulvoproj")
        << "version = \"3.3.1\";\n"
           "common: { name = \"servicetest\"; type = \"server_configuration\"; idStation = 1; ruleBackup = 0;\n"
           "          devices = \"/SyncRelay=0 \"; };\n"
           "network: { offline = true;\n"
           "           localServer = { address = \"127.0.0.1\"; port = "
        << freePort() << "; };\n           hostServer = { address = \"127.0.0.1\"; port = " << freePort()
        << "; };\n};\nstorage: { path = \"" << project << "/Storage\"; };\n";
    std::ofstream(project + "/solution.cfg") << "common: { name = \"servicetest\"; title = \"ulvo\"; };\n";
    // The machine's station project (a setting of this test's own registry).
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "StationProject", 0, REG_SZ, reinterpret_cast<const BYTE*>(project.c_str()),
                   DWORD(project.size() + 1));
    RegCloseKey(key);

    ServiceView view;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(finish(host({"/device=TestDevice", "/start=STARTTYPE=DEMAND"})), 0u);
        const DWORD pid = view.status().second;
        ASSERT_NE(pid, 0u);
        // The station is up once its store has its journal.
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(project + "/store.journal"); },
                               std::chrono::seconds(60)));
        if (run == 0) {
            // The host's own stop key.
            ASSERT_EQ(finish(host({"/device=TestDevice", "/stop=1"})), 0u);
        } else {
            // The same calls to the manager from this process, which reads the files at once.
            SC_HANDLE s = OpenServiceA(view.scm, "TestDevice", SERVICE_ALL_ACCESS);
            ASSERT_NE(s, nullptr);
            SERVICE_STATUS st{};
            EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
            EXPECT_TRUE(eventually([&] { return QueryServiceStatus(s, &st) && st.dwCurrentState != SERVICE_STOP_PENDING; },
                                   std::chrono::seconds(60)));
            CloseServiceHandle(s);
        }
        EXPECT_EQ(view.status().first, DWORD(SERVICE_STOPPED));
        // A service that reported its stop may be ended at once (as at a machine's shutdown): its
        // process is killed now, whatever it was still doing.
        if (win::ProcessPtr process = view.process(pid); process && !process->hasEnded()) {
            process->terminate(9);
            process->wait(30000);
        }
        EXPECT_FALSE(journalIsLive(project)) << "the journal still held changes when the stop was answered";
        const storetest::DiskStore disk = storetest::ReadDiskStore(project);
        EXPECT_TRUE(disk.problems.empty()) << storetest::Problems(disk);
        EXPECT_FALSE(disk.files.empty()) << "the station made no record files";
    }
    EXPECT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);
}

// The host's run as a service reports its stop only once its end (the station's close) is done:
// a service whose end takes a while has left its mark by the time the stop through the service
// manager answers.
TEST(StationServiceStop, TheStopIsAnsweredOnlyOnceTheServiceHasEnded)
{
    const std::string mark = testenv::root() + "/ended.txt";
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "StationTestEndingService").string();
    const std::string image = "\"" + program + "\" \"" + mark + "\"";
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    SC_HANDLE service = CreateServiceA(scm, "Ending", "Ending", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    const DWORD pid = win::serviceProcessId(service);
    win::ProcessPtr process = pid ? win::openProcess(pid) : nullptr; // opened while it runs
    EXPECT_TRUE(eventually([&] {
        SERVICE_STATUS st{};
        return QueryServiceStatus(service, &st) && st.dwCurrentState == SERVICE_RUNNING;
    }));
    ASSERT_EQ(finish(host({"/device=Ending", "/stop=1"})), 0u);
    EXPECT_TRUE(std::filesystem::exists(mark)) << "the stop was answered before the service's end was done";
    if (process && !process->hasEnded()) {
        EXPECT_TRUE(process->wait(30000)) << "the service's process ends after its stop";
        if (!process->hasEnded()) {
            process->terminate(9);
            process->wait(30000);
        }
    }
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
}
