// StationService as a real process: its modes with the runtime's test device and a faulty test
// device, this test playing the master process (it makes the named events the child opens).
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "platform/winsvc/winsvc.h"
#include "station/service/tests/hosttesting.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::eventually;

using hosttesting::host;
using hosttesting::kHeadless;
using hosttesting::finish;

// The master's four events of a child or spy with the prefix "<station>_<gid>_".
struct MasterEvents {
    explicit MasterEvents(const std::string& prefix)
    {
        for (const char* name : {"scan", "service", "error", "enable"})
            events.push_back(CreateEventA(nullptr, TRUE, FALSE, (prefix + name).c_str()));
    }
    ~MasterEvents()
    {
        for (HANDLE h : events)
            CloseHandle(h);
    }
    HANDLE scan() const { return events[0]; }
    HANDLE error() const { return events[2]; }
    HANDLE enable() const { return events[3]; }
    static bool isSet(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }
    std::vector<HANDLE> events;
};

std::string self() { return std::to_string(getpid()); }

TEST(StationServiceProcess, WithoutArgumentsEndsAtOnce) { EXPECT_EQ(finish(host({})), 0u); }

TEST(StationServiceProcess, HeadlessDebugRunEndsWithItsInput)
{
    // The test's standard input is not a terminal: the run sees its end at once.
    EXPECT_EQ(finish(host({"/debug=TestDevice"})), 0u);
}

TEST(StationServiceProcess, ChildBeatsAndStopsWhenTheMasterAsks)
{
    MasterEvents master("S1_G2_");
    auto child = host({"/process=TestDevice", "/station=S1", "/gid=G2", "/parent=" + self()});
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return MasterEvents::isSet(master.scan()); }));
    // The master takes the beat; the child gives the next one.
    ResetEvent(master.scan());
    ASSERT_TRUE(eventually([&] { return MasterEvents::isSet(master.scan()); }));
    SetEvent(master.enable());
    EXPECT_EQ(finish(child), 0u);
    EXPECT_FALSE(MasterEvents::isSet(master.enable())); // the child takes the request back
    EXPECT_FALSE(MasterEvents::isSet(master.error()));
}

TEST(StationServiceProcess, ChildEndsWhenItsMasterEnds)
{
    MasterEvents master("S1_G3_");
    auto fakeMaster = win::startProcess("/bin/sleep", {"600"});
    ASSERT_TRUE(fakeMaster);
    auto child = host({"/process=TestDevice", "/station=S1", "/gid=G3", "/parent=" + std::to_string(fakeMaster->pid())});
    ASSERT_TRUE(eventually([&] { return MasterEvents::isSet(master.scan()); }));
    fakeMaster->terminate(9);
    EXPECT_EQ(finish(child), 0u);
}

TEST(StationServiceProcess, ChildWithoutItsEventsStartsNothing)
{
    // No master events exist under this prefix. The device reports a critical error as soon as it
    // is started, which would end the child with code 2: a child that ends with 0 started nothing.
    EXPECT_EQ(finish(host({"/process=StationTestFaulty", "/station=S9", "/gid=G9", "/parent=" + self(),
                           "/lpdevice=/fail=2"})),
              0u);
}

TEST(StationServiceProcess, DeviceFaultsEndTheChildWithTheirCodes)
{
    struct Case {
        const char* fail;
        DWORD code;
    } cases[] = {{"/fail=1", 1}, {"/fail=2", 2}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string gid = "F" + std::to_string(n++);
        MasterEvents master("S1_" + gid + "_");
        auto child = host({"/process=StationTestFaulty", "/station=S1", "/gid=" + gid, "/parent=" + self(),
                           std::string("/lpdevice=") + c.fail});
        EXPECT_EQ(finish(child), c.code) << c.fail;
        EXPECT_TRUE(MasterEvents::isSet(master.error())) << c.fail;
    }
}

TEST(StationServiceProcess, AlarmProgramGetsTheHostAndTheText)
{
    // The alarm program is a setting; it is given the report host and the text as two arguments,
    // no shell between. Here the program is Python and the "host" a script that keeps the text.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const char program[] = "/usr/bin/python3";
    RegSetValueExA(key, "AlarmProgram", 0, REG_SZ, reinterpret_cast<const BYTE*>(program), sizeof program);
    RegCloseKey(key);
    MasterEvents master("S1_AL_");
    const std::string reportHost = testenv::root() + "/alarm.py";
    const std::string kept = testenv::root() + "/alarm.txt";
    std::ofstream(reportHost) << "import sys\nopen(sys.argv[0][:-3] + '.txt', 'w').write(sys.argv[1])\n";
    auto child = host({"/process=StationTestFaulty", "/station=S1", "/gid=AL", "/parent=" + self(), "/lpdevice=/fail=2",
                       "/report=" + reportHost});
    EXPECT_EQ(finish(child), 2u);
    std::string text;
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(kept);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return !text.empty();
    }));
    EXPECT_EQ(text, "Critical error in the service StationTestFaulty.\nThe service StationTestFaulty terminated");
}

// The service "TestDevice" as the manager sees it; its processes are ended by id at the end.
struct ServiceView {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    std::vector<DWORD> pids;
    ~ServiceView()
    {
        for (DWORD pid : pids)
            if (auto p = win::openProcess(pid); p && !p->hasEnded()) {
                kill(static_cast<pid_t>(pid), SIGKILL);
                p->wait(30000);
            }
        CloseServiceHandle(scm);
    }
    // The state (0: no such service) and the process id of a service that is not stopped.
    std::pair<DWORD, DWORD> status(const char* name = "TestDevice")
    {
        SC_HANDLE s = OpenServiceA(scm, name, SERVICE_ALL_ACCESS);
        if (!s)
            return {0, 0};
        SERVICE_STATUS st{};
        const DWORD state = QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
        const DWORD pid = win::serviceProcessId(s);
        CloseServiceHandle(s);
        if (pid && std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
        return {state, pid};
    }
    std::string config(const char* name = "TestDevice")
    {
        SC_HANDLE s = OpenServiceA(scm, name, SERVICE_ALL_ACCESS);
        std::vector<char> buffer(4096);
        DWORD needed = 0;
        auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        const bool ok = s && QueryServiceConfigA(s, c, DWORD(buffer.size()), &needed);
        if (s)
            CloseServiceHandle(s);
        return ok ? std::to_string(c->dwStartType) + "|" + c->lpDisplayName + "|" + c->lpBinaryPathName : std::string();
    }
    static bool ended(DWORD pid)
    {
        auto p = win::openProcess(pid);
        return !p || p->wait(30000);
    }
};

// The exit code a service reports once it has stopped; 0xFFFFFFFF when it does not stop or its
// status cannot be read.
DWORD stoppedExitCode(ServiceView& view, const char* name)
{
    if (!eventually([&] { return view.status(name).first == SERVICE_STOPPED; }))
        return 0xFFFFFFFFu;
    SC_HANDLE service = OpenServiceA(view.scm, name, SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    const bool read = service && QueryServiceStatus(service, &status);
    if (service)
        CloseServiceHandle(service);
    return read ? status.dwWin32ExitCode : 0xFFFFFFFFu;
}

TEST(StationServiceProcess, ServiceNotStartedByTheManagerExitsThree)
{
    EXPECT_EQ(finish(host({"/device=TestDevice"})), 3u);
    EXPECT_EQ(finish(host({"/device=TestDevice", "/stop=1"})), 3u); // not installed
    EXPECT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u); // nothing to delete is a success
}

TEST(StationServiceProcess, ServiceIsInstalledStartedStoppedAndUninstalled)
{
    ServiceView view;
    ASSERT_EQ(finish(host({"/device=TestDevice", "/install=STARTTYPE=AUTO/DISPLNAME=Test#device/PASSWORD=Sesame42"})), 0u);
    // The password is in no file of the test: not in the registry, not in a trace log.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testenv::root())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(data.find("Sesame42"), std::string::npos) << entry.path();
    }
    const std::string config = view.config();
    EXPECT_EQ(config.substr(0, 14), "2|Test device|") << config;
    EXPECT_NE(config.find("/StationService\" /Device=TestDevice "), std::string::npos) << config;
    EXPECT_EQ(view.status().first, DWORD(SERVICE_STOPPED));

    ASSERT_EQ(finish(host({"/device=TestDevice", "/start=STARTTYPE=AUTO/DISPLNAME=Test#device"})), 0u);
    const auto [state, pid] = view.status();
    EXPECT_EQ(state, DWORD(SERVICE_RUNNING));
    ASSERT_NE(pid, 0u);
    // Started again without a change: already running, the key fails and nothing restarts.
    EXPECT_EQ(finish(host({"/device=TestDevice", "/start=STARTTYPE=AUTO/DISPLNAME=Test#device"})), 3u);
    EXPECT_EQ(view.status().second, pid);

    ASSERT_EQ(finish(host({"/device=TestDevice", "/stop=1"})), 0u);
    EXPECT_EQ(view.status().first, DWORD(SERVICE_STOPPED));
    EXPECT_TRUE(ServiceView::ended(pid)) << "the service process ends after its stop";

    ASSERT_EQ(finish(host({"/device=TestDevice", "/start=STARTTYPE=AUTO"})), 0u);
    const DWORD second = view.status().second;
    ASSERT_NE(second, 0u);
    ASSERT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);
    EXPECT_EQ(view.status().first, 0u) << "the record is gone";
    EXPECT_TRUE(ServiceView::ended(second));
}

TEST(StationServiceProcess, ServicePausesContinuesAndKeepsItsStateOnTraceControls)
{
    ServiceView view;
    ASSERT_EQ(finish(host({"/device=TestDevice", "/start=STARTTYPE=DEMAND"})), 0u);
    ASSERT_NE(view.status().second, 0u);
    SC_HANDLE s = OpenServiceA(view.scm, "TestDevice", SERVICE_ALL_ACCESS);
    ASSERT_NE(s, nullptr);
    struct Step {
        DWORD control;
        DWORD state;
    } steps[] = {{SERVICE_CONTROL_PAUSE, SERVICE_PAUSED}, {129, SERVICE_PAUSED},  {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},
                 {129, SERVICE_RUNNING},                  {130, SERVICE_RUNNING}, {200, SERVICE_RUNNING},
                 {SERVICE_CONTROL_STOP, SERVICE_STOPPED}};
    for (const Step& step : steps) {
        SERVICE_STATUS st{};
        ASSERT_TRUE(ControlService(s, step.control, &st)) << step.control << ": " << GetLastError();
        EXPECT_EQ(st.dwCurrentState, step.state) << step.control;
        if (step.state != SERVICE_STOPPED)
            EXPECT_EQ(st.dwControlsAccepted, 7u) << "stop, pause and continue, shutdown";
    }
    CloseServiceHandle(s);
    EXPECT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);
}

TEST(StationServiceProcess, FailureCommandIsTheAlarmProgramWithHostAndText)
{
    // Without an alarm program the third failure action runs nothing; with one it runs the
    // program with the report host and the text as two arguments.
    auto failure = [](std::string& command) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\TestDevice", 0, KEY_READ, &key))
            return DWORD(99);
        char text[512] = {};
        DWORD size = sizeof text;
        command = RegQueryValueExA(key, "FailureCommand", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size)
                      ? std::string()
                      : std::string(text);
        DWORD words[8] = {};
        size = sizeof words;
        RegQueryValueExA(key, "FailureActions", nullptr, nullptr, reinterpret_cast<BYTE*>(words), &size);
        RegCloseKey(key);
        return words[6]; // the type of the third action
    };
    std::string command;
    ASSERT_EQ(finish(host({"/device=TestDevice", "/install=DISPLNAME=Dev"})), 0u);
    EXPECT_EQ(failure(command), DWORD(SC_ACTION_NONE));
    EXPECT_EQ(command, "");
    ASSERT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const char program[] = "/usr/bin/logger";
    RegSetValueExA(key, "AlarmProgram", 0, REG_SZ, reinterpret_cast<const BYTE*>(program), sizeof program);
    RegCloseKey(key);
    ASSERT_EQ(finish(host({"/device=TestDevice", "/install=DISPLNAME=Dev", "/report=10.0.0.9"})), 0u);
    EXPECT_EQ(failure(command), DWORD(SC_ACTION_RUN_COMMAND));
    EXPECT_EQ(command, "/usr/bin/logger 10.0.0.9 \"Dev service is 3-th down\"");
    EXPECT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);
}

TEST(StationServiceProcess, ServiceCreatesItsDevice)
{
    // The service hosts its device: a device that reports an error when it opens ends the
    // service's process without the stop report.
    ServiceView view;
    finish(host({"/device=StationTestFaulty", "/start=PARAMS=##25fail=1"}));
    EXPECT_EQ(stoppedExitCode(view, "StationTestFaulty"), DWORD(ERROR_PROCESS_ABORTED));
    EXPECT_EQ(finish(host({"/device=StationTestFaulty", "/uninstall=1"})), 0u);
}

TEST(StationServiceProcess, ServiceOfAStationWhoseProjectCannotBeReadEndsAtItsStart)
{
    // The machine's station project (a setting) is opened by the service before its device; a
    // project that cannot be read ends the service's process, and its start fails.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::string missing = testenv::root() + "/no-such-project";
    RegSetValueExA(key, "StationProject", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                   DWORD(missing.size() + 1));
    RegCloseKey(key);
    ServiceView view;
    EXPECT_EQ(finish(host({"/device=TestDevice", "/start=STARTTYPE=DEMAND"})), 3u);
    EXPECT_TRUE(eventually([&] { return view.status().first == SERVICE_STOPPED; }));
    EXPECT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);
}

TEST(StationServiceProcess, StartWithANewImagePathRestartsTheService)
{
    ServiceView view;
    ASSERT_EQ(finish(host({"/device=TestDevice", "/start=DESCRIPTION=one"})), 0u);
    const DWORD first = view.status().second;
    ASSERT_NE(first, 0u);
    // Only the description differs: changed without a restart (and the running service answers 3).
    EXPECT_EQ(finish(host({"/device=TestDevice", "/start=DESCRIPTION=two"})), 3u);
    EXPECT_EQ(view.status().second, first);
    // A new image path: stopped and started again.
    ASSERT_EQ(finish(host({"/device=TestDevice", "/start=PARAMS=##25trace=1"})), 0u);
    const auto [state, second] = view.status();
    EXPECT_EQ(state, DWORD(SERVICE_RUNNING));
    EXPECT_NE(second, first);
    EXPECT_TRUE(ServiceView::ended(first));
    EXPECT_NE(view.config().find("/Device=TestDevice /trace=1"), std::string::npos) << view.config();
    // A stop signal stops the service as the manager's stop does.
    kill(static_cast<pid_t>(second), SIGTERM);
    EXPECT_TRUE(ServiceView::ended(second));
    EXPECT_TRUE(eventually([&] { return view.status().first == SERVICE_STOPPED; }));
    SC_HANDLE s = OpenServiceA(view.scm, "TestDevice", SERVICE_ALL_ACCESS);
    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwWin32ExitCode, 0u) << "stopped in order, not aborted";
    CloseServiceHandle(s);
    EXPECT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);
}

TEST(StationServiceProcess, SpyRestartsItsProgramWhenItEnds)
{
    MasterEvents master("S1_SPY_");
    auto watched = win::startProcess("/bin/sleep", {"600"});
    ASSERT_TRUE(watched);
    const std::string mark = testenv::root() + "/restarted";
    auto spy = host({"/process=spyproject", "/station=S1", "/gid=SPY", "/parent=" + std::to_string(watched->pid()),
                     "/args=/usr/bin/touch " + mark});
    ASSERT_TRUE(eventually([&] { return MasterEvents::isSet(master.scan()); }));
    watched->terminate(9);
    EXPECT_EQ(finish(spy), 0u);
    EXPECT_TRUE(eventually([&] { return std::ifstream(mark).good(); }));
}

TEST(StationServiceProcess, SpyStoppedByTheMasterStartsNothing)
{
    MasterEvents master("S1_SPZ_");
    auto watched = win::startProcess("/bin/sleep", {"600"});
    ASSERT_TRUE(watched);
    const std::string mark = testenv::root() + "/restarted";
    auto spy = host({"/process=spyproject", "/station=S1", "/gid=SPZ", "/parent=" + std::to_string(watched->pid()),
                     "/args=/usr/bin/touch " + mark});
    ASSERT_TRUE(eventually([&] { return MasterEvents::isSet(master.scan()); }));
    SetEvent(master.enable());
    EXPECT_EQ(finish(spy), 0u);
    EXPECT_FALSE(std::ifstream(mark).good());
    watched->terminate(9);
}

// An error report program left open (an executable named "werfault.exe" of this user) is ended
// once it was seen for more than ten whole seconds (here of the time scale 20: half a second); a
// program whose name only contains that name is left alone. The count of whole seconds itself
// is checked in hostoptions_test.
TEST(StationServiceProcess, SpyEndsALeftErrorReportAfterTenScaledSeconds)
{
    namespace fs = std::filesystem;
    MasterEvents master("S1_WER_");
    const fs::path folder = testenv::root() + "/wer";
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", folder / "werfault.exe", fs::copy_options::overwrite_existing);
    fs::copy_file("/bin/sleep", folder / "xwerfault.exe", fs::copy_options::overwrite_existing);
    auto report = win::startProcess((folder / "werfault.exe").string(), {"600"});
    auto decoy = win::startProcess((folder / "xwerfault.exe").string(), {"600"});
    auto watched = win::startProcess("/bin/sleep", {"600"});
    ASSERT_TRUE(report && decoy && watched);
    win::EnvironmentAdditions scaled = kHeadless;
    scaled.push_back({"ULVO_TIME_SCALE", "20"});
    auto spy = win::startProcess(testenv::binDir() + "/StationService",
                                 {"/process=spyproject", "/station=S1", "/gid=WER",
                                  "/parent=" + std::to_string(watched->pid()), "/args=/bin/true"},
                                 {}, scaled);
    ASSERT_TRUE(spy);
    // Far more than the scaled half second and the spy's once-a-second look, less than the
    // unscaled eleven seconds.
    EXPECT_TRUE(report->wait(9000)) << "the error report was left running for the unscaled time";
    if (!report->hasEnded())
        report->terminate(9);
    EXPECT_FALSE(decoy->wait(0)) << "a program of another name was ended";
    SetEvent(master.enable());
    EXPECT_EQ(finish(spy), 0u);
    for (const auto& p : {decoy, watched})
        p->terminate(9);
}

// True once the process has its SIGTERM handler installed.
bool catchesTerm(const win::ProcessPtr& p)
{
    std::ifstream status("/proc/" + std::to_string(p->pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
    return false;
}

TEST(StationServiceProcess, GuiDebugRunShowsItsBoxUntilStopped)
{
    // GUI mode (offscreen): the application on the main thread, the box open until the stop.
    auto run = win::startProcess(testenv::binDir() + "/StationService", {"/debug=TestDevice"}, {},
                                 {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(run);
    ASSERT_TRUE(eventually([&] { return catchesTerm(run); }));
    EXPECT_FALSE(run->wait(500)); // the box keeps it running
    kill(static_cast<pid_t>(run->pid()), SIGTERM);
    EXPECT_EQ(finish(run), 0u);
}

// What the desktop test device wrote of its window (desktopdevice.cpp).
std::string desktopLog()
{
    std::ifstream in(testenv::root() + "/tmp/desktop-device.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(StationServiceProcess, GuiModeShowsADesktopDeviceAndClosesItAtTheStop)
{
    // The device's window is made and shown on the host's GUI thread (offscreen) while the mode
    // runs on the other thread; the stop closes it before the process ends.
    for (const char* mode : {"/debug=StationTestDesktop", "/process=StationTestDesktop"}) {
        SCOPED_TRACE(mode);
        std::filesystem::create_directories(testenv::root() + "/tmp");
        std::filesystem::remove(testenv::root() + "/tmp/desktop-device.log");
        auto run = win::startProcess(testenv::binDir() + "/StationService", {mode, "/title=Panel"}, {},
                                     {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}});
        ASSERT_TRUE(run);
        // A host left running by a failed step is ended by its id.
        const std::shared_ptr<void> endIt(nullptr, [run](void*) {
            if (!run->hasEnded()) {
                kill(static_cast<pid_t>(run->pid()), SIGKILL);
                run->wait(30000);
            }
        });
        ASSERT_TRUE(eventually([] { return desktopLog().find("shown Panel visible=1 320x200\n") != std::string::npos; }))
            << desktopLog();
        ASSERT_TRUE(eventually([&] { return catchesTerm(run); }));
        EXPECT_EQ(desktopLog().find("closed"), std::string::npos) << "closed before the stop";
        kill(static_cast<pid_t>(run->pid()), SIGTERM);
        EXPECT_EQ(finish(run), 0u);
        EXPECT_EQ(desktopLog(), "shown Panel visible=1 320x200\nclosed Panel\n");
    }
}

TEST(StationServiceProcess, ADesktopDeviceWithoutADisplayEndsTheHostWithAnError)
{
    // No application instance without a display: the user tool reports an error, the host ends
    // with exit code 1 and no window was shown.
    EXPECT_EQ(finish(host({"/process=StationTestDesktop"})), 1u);
    EXPECT_EQ(desktopLog(), "");
}

TEST(StationServiceProcess, AQtDeviceWithoutADisplayEndsTheHostWithAnError)
{
    // A device of the core library lives on the host's application thread: without a display the
    // host has none, and the device reports an error at once instead of never starting.
    EXPECT_EQ(finish(host({"/process=TestQtDevice"})), 1u);
}

// Everything the test's programs wrote to their trace logs.
std::string traceLogs()
{
    std::string all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(testenv::root() + "/log/logs", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// The host's trace goes to its log file also where it has a trace window (on the offscreen display
// nobody sees it), as a station's deployment sets it.
void traceToFile()
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Norvane\\Tracer\\hostApplication_StationService", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    for (const char* name : {"Logging", "LoggingToFile"})
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegCloseKey(key);
}

const char kBoxText[] = "Элемент 0 из 27 имеет адрес NULL. Продолжить в ограниченной конфигурации?";

TEST(StationServiceProcess, OnTheOffscreenDisplayABoxIsAnsweredAtOnceWithItsDefaultAndLogged)
{
    // A device's question on a host whose display shows nothing: nobody can answer it. The host
    // answers it with its default at once and writes it to its trace log; the device then ends
    // the host (default no) or goes on (default yes).
    traceToFile();
    const win::EnvironmentAdditions offscreen = {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}};
    auto no = win::startProcess(testenv::binDir() + "/StationService", {"/process=StationTestFaulty", "/lpdevice=/box=2"},
                                {}, offscreen);
    EXPECT_EQ(finish(no), 1u) << "the default answer no ends the host as a device error does";
    EXPECT_NE(traceLogs().find(std::string(kBoxText) + " -> No (default answer)"), std::string::npos) << traceLogs();

    auto yes = win::startProcess(testenv::binDir() + "/StationService", {"/process=StationTestFaulty", "/lpdevice=/box=1"},
                                 {}, offscreen);
    ASSERT_TRUE(yes);
    const std::shared_ptr<void> endIt(nullptr, [yes](void*) {
        if (!yes->hasEnded()) {
            kill(static_cast<pid_t>(yes->pid()), SIGKILL);
            yes->wait(30000);
        }
    });
    EXPECT_TRUE(eventually([] { return traceLogs().find(std::string(kBoxText) + " -> Yes (default answer)") != std::string::npos; }))
        << traceLogs();
    ASSERT_TRUE(eventually([&] { return catchesTerm(yes); }));
    EXPECT_FALSE(yes->hasEnded()) << "the default answer yes lets the device go on";
    kill(static_cast<pid_t>(yes->pid()), SIGTERM);
    EXPECT_EQ(finish(yes), 0u);
}

TEST(StationServiceProcess, AServiceAnswersItsBoxesAtOnceWithTheirDefaultAndLogsThem)
{
    // A service has no desktop, on the offscreen display as the demonstration runs it; shown on a
    // display (scripts/run-demo --desktop, here an X server of the test's own) its tools' boxes
    // wait for the user, but its own start still never does. Either way its device's question is
    // answered no at once, and the device's error ends the service's process.
    traceToFile();
    const std::string before = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    const std::string shown = testsupport::xvfbDisplay();
    ASSERT_FALSE(shown.empty()) << "Xvfb of the test's own";
    // Only the service is given the display; the test's other programs keep their environment.
    setenv("DISPLAY", before.c_str(), 1);
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    const win::EnvironmentAdditions displays[] = {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}},
                                                  {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", shown}}};
    std::size_t answered = 0;
    for (const win::EnvironmentAdditions& display : displays) {
        SCOPED_TRACE(display.front().second);
        ServiceView view;
        // The service takes the environment of the program that starts it.
        auto control = [&](const std::vector<std::string>& args, const win::EnvironmentAdditions& environment) {
            return finish(win::startProcess(testenv::binDir() + "/StationService", args, {}, environment));
        };
        control({"/device=StationTestFaulty", "/start=PARAMS=##25box=2"}, display);
        EXPECT_EQ(stoppedExitCode(view, "StationTestFaulty"), DWORD(ERROR_PROCESS_ABORTED));
        ++answered;
        EXPECT_TRUE(eventually([&] {
            const std::string logs = traceLogs();
            std::size_t found = 0;
            for (std::size_t at = logs.find(std::string(kBoxText) + " -> No (default answer)"); at != std::string::npos;
                 at = logs.find(std::string(kBoxText) + " -> No (default answer)", at + 1))
                ++found;
            return found >= answered;
        })) << traceLogs();
        EXPECT_EQ(control({"/device=StationTestFaulty", "/uninstall=1"}, displays[0]), 0u);
    }
}

// Whether an X client of `display` finds a visible window titled `title` (xdotool answers 0 when
// it finds one), or, with `key`, sends that key to it.
bool onDisplay(const std::string& display, const std::string& title, const char* key = nullptr)
{
    std::vector<std::string> args = {"search", "--onlyvisible", "--name", title};
    if (key)
        args.insert(args.end(), {"key", "--window", "%1", key});
    return finish(win::startProcess("/usr/bin/xdotool", args, {}, {{"DISPLAY", display}})) == 0u;
}

TEST(StationServiceProcess, AServiceOnADisplayStillAnswersTheBoxesOfItsOwnThreads)
{
    // The service's GUI mode on a display (scripts/run-demo --desktop): the desktop tools'
    // questions, asked on the GUI thread or a tool's window thread, are the user's there; a
    // device's own thread never waits for one (a box that waited would stop the station): its
    // question is answered by its default, as where nobody sees, and written to the trace log.
    // The X server stays for the process; the other cases keep their environment.
    std::vector<std::pair<const char*, std::optional<std::string>>> kept;
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    const std::string display = testsupport::xvfbDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb of the test's own";
    for (const auto& [name, value] : kept) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    traceToFile();
    ServiceView view;
    const win::EnvironmentAdditions shown = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display},
                                             {"QT_XCB_GL_INTEGRATION", "none"}};
    // The start command waits for the service's start, which waits for the answer.
    auto start = win::startProcess(testenv::binDir() + "/StationService",
                                   {"/device=StationTestFaulty", "/start=PARAMS=##25box=2"}, {}, shown);
    ASSERT_TRUE(start);
    const std::shared_ptr<void> endIt(nullptr, [start](void*) {
        if (!start->hasEnded()) {
            kill(static_cast<pid_t>(start->pid()), SIGKILL);
            start->wait(30000);
        }
    });
    EXPECT_TRUE(eventually([] { return traceLogs().find(std::string(kBoxText) + " -> No (default answer)") != std::string::npos; },
                           std::chrono::seconds(120)))
        << traceLogs();
    // The default No: the device's error ends the service, and no box was left on the display.
    EXPECT_TRUE(eventually([&] { return view.status("StationTestFaulty").first == SERVICE_STOPPED; }, std::chrono::seconds(120)));
    EXPECT_FALSE(onDisplay(display, "^StationTestFaulty$"));
    finish(start);
    EXPECT_EQ(finish(win::startProcess(testenv::binDir() + "/StationService", {"/device=StationTestFaulty", "/uninstall=1"}, {},
                                       {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}})),
              0u);
}

TEST(StationServiceProcess, StopSignalEndsAChildInOrder)
{
    auto child = host({"/process=TestDevice"}); // no master: runs until it is stopped
    ASSERT_TRUE(child);
    // Once the program catches the signal (its handler is the first thing it installs).
    ASSERT_TRUE(eventually([&] { return catchesTerm(child); }));
    kill(static_cast<pid_t>(child->pid()), SIGTERM);
    EXPECT_EQ(finish(child), 0u);
}

} // namespace

namespace {
// A deployment setting of this machine (HKLM "Software\ulvo\Deployment").
void setDeployment(const char* name, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

// A station project whose data server never gets its user: nobody answers its entry client and
// its login by default is off, so its start waits for the gate's whole bound.
std::string silentStationProject()
{
    const std::string base = testenv::root() + "/silentstation";
    std::filesystem::create_directories(base + "/storage/st1/_buffer");
    std::ofstream(base + "/.ulvoproj") << "version = \"3.3.1\";\n"
                                          "common: { name = \"st1\"; type = \"station\"; idStation = 2; };\n"
                                          "network: { offline = true; };\n"
                                          "storage: { path = \""
                                       << base << "/storage\"; };\n";
    std::ofstream(base + "/solution.cfg") << "common: { name = \"plants\"; title = \"ulvo\"; };\n";
    setDeployment("EntryDefaultLogin", "0");
    setDeployment("StationProject", base);
    return base;
}
} // namespace

TEST(StationServiceProcess, StopSignalDuringAHangingStartEndsTheService)
{
    // The station's start waits a minute for a user that never comes; a stop signal meanwhile
    // ends the service's process within a few seconds, reported as stopped, not aborted.
    silentStationProject();
    ServiceView view;
    auto starter = host({"/device=TestDevice", "/start=STARTTYPE=DEMAND"});
    ASSERT_TRUE(starter);
    DWORD pid = 0;
    ASSERT_TRUE(eventually([&] { return (pid = view.status().second) != 0; }));
    auto service = win::openProcess(pid);
    ASSERT_TRUE(service);
    ASSERT_TRUE(eventually([&] { return catchesTerm(service); }));
    kill(static_cast<pid_t>(pid), SIGTERM);
    // Far below the start's own minute, far above the few seconds the stop may take.
    EXPECT_TRUE(service->wait(30000)) << "the stop signal waited for the start";
    EXPECT_NE(finish(starter), 0xFFFFFFFFu) << "the starting key ends once the start is over";
    SC_HANDLE s = OpenServiceA(view.scm, "TestDevice", SERVICE_ALL_ACCESS);
    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwCurrentState, DWORD(SERVICE_STOPPED));
    EXPECT_EQ(st.dwWin32ExitCode, 0u) << "stopped as asked, not aborted";
    CloseServiceHandle(s);
    EXPECT_EQ(finish(host({"/device=TestDevice", "/uninstall=1"})), 0u);
}
