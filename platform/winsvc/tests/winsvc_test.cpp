// The service manager stand-in: records in the registry, a real service process started,
// controlled, watched and stopped by process id.
#include "platform/win/errors.h"
#include "platform/win/process.h"
#include "platform/winreg/winreg.h"
#include "platform/winsvc/winsvc.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::eventually;

// The quotes keep a program path with spaces in one piece. The trailing space belongs to the
// value: the record test compares the whole string, so a trimmed image path would fail there.
const std::string kImage = std::string("\"") + WINSVC_TEST_SERVICE + "\" /Device=x ";

// Handles closed at the end of a test; a service process still running then is ended by its id.
struct Manager {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    std::vector<SC_HANDLE> services;
    // Processes the destructor has to end. startRunning() adds its own; a test whose service is
    // started by another process adds the id itself.
    std::vector<DWORD> pids;
    // The null account is read back as "LocalSystem" in the record test, which also searches the
    // stored values for the password "secret" given here. A failed creation returns null and is
    // not kept for closing, so a test can provoke one and check GetLastError().
    SC_HANDLE create(const char* name, const std::string& image = kImage, DWORD start = SERVICE_DEMAND_START)
    {
        SC_HANDLE s = CreateServiceA(scm, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                                     SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr, "secret");
        if (s)
            services.push_back(s);
        return s;
    }
    // A failed query gives 0, which is no service state (SERVICE_STOPPED is 1), so it cannot pass
    // for an expected state.
    DWORD state(SC_HANDLE s)
    {
        SERVICE_STATUS st{};
        return QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
    }
    // Starts the service and waits until it runs; remembers its process.
    bool startRunning(SC_HANDLE s)
    {
        if (!StartServiceA(s, 0, nullptr))
            return false;
        const DWORD pid = win::serviceProcessId(s);
        // Remembered before the wait, so that a process which never reports running is still ended
        // by the destructor.
        if (pid)
            pids.push_back(pid);
        return pid && eventually([&] { return state(s) == SERVICE_RUNNING; });
    }
    // A process that can no longer be opened counts as ended; otherwise the answer is whether it
    // ends within 30 seconds.
    static bool ended(DWORD pid)
    {
        auto p = win::openProcess(pid);
        return !p || p->wait(30000);
    }
    // Runs also when an ASSERT leaves the test early. Processes are killed and waited for first,
    // so that none lives on into the next test; then the service handles are closed, and the
    // manager handle last.
    ~Manager()
    {
        for (DWORD pid : pids)
            if (auto p = win::openProcess(pid); p && !p->hasEnded()) {
                kill(pid_t(pid), SIGKILL);
                p->wait(30000);
            }
        for (SC_HANDLE s : services)
            CloseServiceHandle(s);
        if (scm)
            CloseServiceHandle(scm);
    }
};

TEST(ServiceManager, RecordIsCreatedReadChangedAndDeleted)
{
    Manager m;
    ASSERT_NE(m.scm, nullptr);
    SC_HANDLE s = m.create("Alpha");
    ASSERT_NE(s, nullptr) << GetLastError();
    // Differs from the existing service only in case, and must still collide with it.
    EXPECT_EQ(m.create("alpha"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    DWORD needed = 0;
    // The usual two calls: the first, without a buffer, fails but sets the size needed; the second
    // fills a buffer of that size. The strings of the result lie in that buffer, so config is
    // valid only as long as its contents.
    EXPECT_FALSE(QueryServiceConfigA(s, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigA(s, config, needed, &needed));
    EXPECT_EQ(std::string(config->lpBinaryPathName), kImage);
    EXPECT_EQ(std::string(config->lpDisplayName), "Alpha");
    EXPECT_EQ(std::string(config->lpServiceStartName), "LocalSystem");
    EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
    // No dependencies were given, which reads back as an empty list and not as a null pointer.
    EXPECT_EQ(config->lpDependencies[0], '\0');

    // SERVICE_NO_CHANGE and the null pointers leave their fields alone. The dependencies are a
    // list closed by an empty string: "Beta\0" and the literal's own terminator give the two
    // zeros.
    ASSERT_TRUE(ChangeServiceConfigA(s, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                     nullptr, "Beta\0", ".\\op", "pw", "Alpha display"));
    char description[] = "what it does";
    SERVICE_DESCRIPTIONA d{description};
    ASSERT_TRUE(ChangeServiceConfig2A(s, SERVICE_CONFIG_DESCRIPTION, &d));
    SC_ACTION actions[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RUN_COMMAND, 5000}};
    char command[] = "alarm";
    // The reset period is in seconds (600 is ten minutes), the delays of the actions in
    // milliseconds (5000 is five seconds).
    SERVICE_FAILURE_ACTIONSA f{600, nullptr, command, 2, actions};
    ASSERT_TRUE(ChangeServiceConfig2A(s, SERVICE_CONFIG_FAILURE_ACTIONS, &f));

    // Reads back through a second handle, opened with other case, so the changes must be in the
    // shared record and not just in the first handle.
    SC_HANDLE again = OpenServiceA(m.scm, "ALPHA", SERVICE_ALL_ACCESS);
    ASSERT_NE(again, nullptr);
    m.services.push_back(again);
    ASSERT_TRUE(QueryServiceConfigA(again, nullptr, 0, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    buffer.assign(needed, 0);
    // The assign above may have moved the buffer, so the pointer has to be taken again.
    config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigA(again, config, needed, &needed));
    EXPECT_EQ(config->dwStartType, SERVICE_AUTO_START);
    EXPECT_EQ(std::string(config->lpDisplayName), "Alpha display");
    EXPECT_EQ(std::string(config->lpServiceStartName), ".\\op");
    EXPECT_EQ(std::string(config->lpDependencies), "Beta");
    std::vector<BYTE> text(4096);
    ASSERT_TRUE(QueryServiceConfig2A(again, SERVICE_CONFIG_DESCRIPTION, text.data(), DWORD(text.size()), &needed));
    EXPECT_EQ(std::string(reinterpret_cast<SERVICE_DESCRIPTIONA*>(text.data())->lpDescription), "what it does");

    // The password given at creation and change is kept nowhere in the record.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Alpha", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Both sizes are input and output of the call, so they are set anew for each value.
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        BYTE data[4096];
        DWORD dataSize = sizeof data;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS)
            break;
        // Built with the stored length, so zero bytes inside binary data or string lists do not
        // cut the search short.
        const std::string value(reinterpret_cast<char*>(data), dataSize);
        EXPECT_EQ(value.find("secret"), std::string::npos) << name;
        EXPECT_EQ(value.find("pw"), std::string::npos) << name;
    }
    RegCloseKey(key);

    // With no process running the record goes at once, although two handles to the service are
    // still open.
    ASSERT_TRUE(DeleteService(s));
    EXPECT_EQ(OpenServiceA(m.scm, "Alpha", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServiceManager, BadNamesAndHandlesAreRefused)
{
    Manager m;
    // The first three names are refused for their form, before any lookup; the last is well formed
    // and merely unknown. The two error codes keep these cases apart.
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {{"", ERROR_INVALID_NAME}, {"a/b", ERROR_INVALID_NAME}, {"a\\b", ERROR_INVALID_NAME},
                 {"Missing", ERROR_SERVICE_DOES_NOT_EXIST}};
    for (const Case& c : cases) {
        EXPECT_EQ(OpenServiceA(m.scm, c.name, SERVICE_ALL_ACCESS), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(OpenSCManagerA("elsewhere", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    SERVICE_STATUS st{};
    EXPECT_FALSE(QueryServiceStatus(m.scm, &st)); // a manager handle is no service handle
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The address of a local variable was never given out as a handle; closing it must answer
    // false.
    EXPECT_FALSE(CloseServiceHandle(reinterpret_cast<SC_HANDLE>(&st)));
}

TEST(ServiceManager, ServiceRunsIsControlledAndStops)
{
    Manager m;
    SC_HANDLE s = m.create("Runner");
    ASSERT_NE(s, nullptr);
    SERVICE_STATUS st{};
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(win::serviceProcessId(s), 0u);

    ASSERT_TRUE(m.startRunning(s)) << GetLastError();
    const DWORD pid = win::serviceProcessId(s);
    EXPECT_FALSE(StartServiceA(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    // The steps share one running process and build on each other: the user control expects
    // RUNNING only because the pause was undone before it. Interrogate does nothing in the test
    // service's handler, so the last reported status comes back, still with check point 0.
    struct Step {
        DWORD control;
        DWORD state;
        DWORD checkPoint;
    } steps[] = {{SERVICE_CONTROL_PAUSE, SERVICE_PAUSED, 0},
                 {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING, 0},
                 {SERVICE_CONTROL_INTERROGATE, SERVICE_RUNNING, 0},
                 {200, SERVICE_RUNNING, 200}};
    for (const Step& step : steps) {
        ASSERT_TRUE(ControlService(s, step.control, &st)) << step.control << ": " << GetLastError();
        EXPECT_EQ(st.dwCurrentState, step.state) << step.control;
        EXPECT_EQ(st.dwCheckPoint, step.checkPoint) << step.control;
    }
    // User controls run from 128 to 255. 17 is refused as a parameter, whereas shutdown below is a
    // genuine control that the service left out of dwControlsAccepted, hence the different error.
    EXPECT_FALSE(ControlService(s, 17, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_SHUTDOWN, &st)); // not accepted by this service
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);

    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    // The handler reports stop pending and then stopped; the call must bring back the final state,
    // not the one in between.
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(st.dwWin32ExitCode, 0u);
    // Uses the id saved while the service ran, because serviceProcessId() answers 0 once it has
    // stopped.
    EXPECT_TRUE(Manager::ended(pid)) << "the dispatcher returns and the program ends after the stop";
    EXPECT_EQ(win::serviceProcessId(s), 0u);
    // Stopped, it may be started again.
    ASSERT_TRUE(m.startRunning(s));
    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_TRUE(DeleteService(s));
}

TEST(ServiceManager, KilledServiceIsStoppedWithAbortCode)
{
    Manager m;
    SC_HANDLE s = m.create("Victim");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(m.startRunning(s));
    const DWORD pid = win::serviceProcessId(s);
    // SIGKILL leaves the service no chance to report its stop, so the stopped state and the abort
    // code have to come from noticing that the process is gone.
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(Manager::ended(pid));
    SERVICE_STATUS st{};
    ASSERT_TRUE(eventually([&] { return QueryServiceStatus(s, &st) && st.dwCurrentState == SERVICE_STOPPED; }));
    EXPECT_EQ(st.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_TRUE(DeleteService(s));
}

TEST(ServiceManager, RunningServiceIsDeletedOnceStopped)
{
    Manager m;
    SC_HANDLE s = m.create("Doomed");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(m.startRunning(s));
    // Deleting a running service succeeds but only marks it: it can be neither opened nor started
    // again, while the handle already held still controls it.
    ASSERT_TRUE(DeleteService(s));
    EXPECT_EQ(OpenServiceA(m.scm, "Doomed", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_FALSE(StartServiceA(s, 0, nullptr));
    SERVICE_STATUS st{};
    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    // The stop completes the deletion without a second DeleteService: the error changes from
    // marked for delete to does not exist.
    EXPECT_EQ(OpenServiceA(m.scm, "Doomed", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServiceManager, DisabledOrMissingProgramDoesNotStart)
{
    Manager m;
    SC_HANDLE off = m.create("Off", kImage, SERVICE_DISABLED);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(StartServiceA(off, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    // The record is accepted although its program does not exist; the path matters only at the
    // start, whose caller must get the error directly.
    SC_HANDLE none = m.create("None", "\"/nonexistent/program\" /Device=x");
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(StartServiceA(none, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The failed start must not leave the service in start pending.
    EXPECT_EQ(m.state(none), SERVICE_STOPPED);
}

TEST(ServiceManager, RecordIsWholeOrAbsentAfterItsWriterIsKilled)
{
    // A writer creating and deleting a record, killed at varying points: the record is then
    // either absent or complete, never half written.
    Manager m;
    for (int round = 0; round < 20; ++round) {
        auto writer = win::startProcess(WINSVC_TEST_SERVICE, {"--churn"});
        ASSERT_TRUE(writer);
        // Serves as a delay, since the writer does not end by itself: 5 ms in round 0, 12 in round
        // 1, up to 138 in round 19, so the kill falls at different points of the create and delete
        // loop.
        writer->wait(DWORD(5 + round * 7));
        writer->terminate(9);
        // The writer must be gone before the record is examined, or it could still change it
        // between the calls below.
        ASSERT_TRUE(writer->wait(30000));
        SC_HANDLE s = OpenServiceA(m.scm, "Churn", SERVICE_ALL_ACCESS);
        if (!s) {
            // Absence has to be a clean "does not exist"; another error, such as one for a damaged
            // record, fails the round.
            EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST) << round;
            continue;
        }
        std::vector<char> buffer(4096);
        DWORD needed = 0;
        auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        ASSERT_TRUE(QueryServiceConfigA(s, c, DWORD(buffer.size()), &needed)) << round;
        EXPECT_EQ(c->dwStartType, SERVICE_AUTO_START) << round;
        EXPECT_EQ(std::string(c->lpBinaryPathName), "\"/bin/true\" /Device=Churn") << round;
        EXPECT_EQ(std::string(c->lpDisplayName), "Churn display") << round;
        EXPECT_EQ(std::string(c->lpServiceStartName), ".\\op") << round;
        EXPECT_EQ(std::string(c->lpDependencies), "Other") << round;
        // A writer killed during its deletion may leave the service already marked, which is
        // accepted here too.
        EXPECT_TRUE(DeleteService(s) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) << round;
        CloseServiceHandle(s);
    }
}

TEST(ServiceManager, ManagerStartsAutoServicesAndAppliesFailureActions)
{
    Manager m;
    SC_HANDLE s = m.create("Phoenix", kImage, SERVICE_AUTO_START);
    ASSERT_NE(s, nullptr);
    // The command creates this file, so its existence shows that the third action ran.
    const std::string mark = testenv::root() + "/phoenix-down";
    SC_ACTION actions[] = {{SC_ACTION_RESTART, 100}, {SC_ACTION_RESTART, 100}, {SC_ACTION_RUN_COMMAND, 100}};
    std::string command = "/usr/bin/touch " + mark;
    SERVICE_FAILURE_ACTIONSA f{600, nullptr, command.data(), 3, actions};
    // Set before the manager process starts, so the actions are in place at the first kill. The
    // service must exist by then as well, because auto services are started only once, when the
    // manager comes up.
    ASSERT_TRUE(ChangeServiceConfig2A(s, SERVICE_CONFIG_FAILURE_ACTIONS, &f));

    auto manager = win::startProcess(WINSVC_MANAGER, {});
    ASSERT_TRUE(manager);
    // Declared after m and so destroyed before it: the manager process ends first and cannot take
    // the killing of leftover services for another failure and restart them. SIGTERM lets it leave
    // its loop; the hard kill follows only after 30 seconds.
    struct End {
        win::ProcessPtr& p;
        ~End()
        {
            kill(pid_t(p->pid()), SIGTERM);
            if (!p->wait(30000))
                p->terminate(9);
        }
    } end{manager};
    // Started as an "auto" service; each of two failures restarts it, the third runs the command.
    DWORD pid = 0;
    // The condition also stores the id, and holds only when the service is running and its id is
    // known.
    ASSERT_TRUE(eventually([&] { return m.state(s) == SERVICE_RUNNING && (pid = win::serviceProcessId(s)) != 0; }));
    // The manager picks action min(failures, 3) - 1: failures 1 and 2 give entries 0 and 1, both
    // restarts, and failure 3 gives entry 2, the command. The reset period of 600 seconds keeps
    // the count from starting over in between.
    for (int failure = 1; failure <= 3; ++failure) {
        // The manager started this process, not startRunning(), so its id is noted here for the
        // cleanup.
        m.pids.push_back(pid);
        ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
        ASSERT_TRUE(Manager::ended(pid));
        if (failure == 3)
            break;
        // A new id is required as well as the running state, so that the killed process cannot be
        // mistaken for its successor. The manager looks once a second, so a restart can take
        // clearly longer than its 100 ms delay.
        ASSERT_TRUE(eventually([&] {
            const DWORD now = win::serviceProcessId(s);
            return m.state(s) == SERVICE_RUNNING && now != 0 && now != pid;
        })) << "restart after failure " << failure;
        pid = win::serviceProcessId(s);
    }
    EXPECT_TRUE(eventually([&] { return std::ifstream(mark).good(); })) << "the command of the third failure";
    // The third action runs the command in place of a restart, so the service stays down with the
    // abort code of its last process.
    EXPECT_EQ(m.state(s), SERVICE_STOPPED);
    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
    EXPECT_TRUE(DeleteService(s));
}

TEST(ServiceManager, DispatcherOutsideTheManagerIsRefused)
{
    // Removed first, so that the refusal does not depend on the environment the test was started
    // in.
    unsetenv("ULVO_SERVICE_NAME");
    char name[] = "x";
    SERVICE_TABLE_ENTRYA table[] = {{name, [](DWORD, LPSTR*) {}}, {nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_EQ(RegisterServiceCtrlHandlerA("x", [](DWORD) {}), nullptr);
}

} // namespace
