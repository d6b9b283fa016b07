// A service program for the manager's tests: reports start pending then running, accepts stop,
// pause and continue, and marks a user control (200) by reporting it as its check point.
#include "platform/win/errors.h"
#include "platform/winsvc/winsvc.h"

#include <cstdio>
#include <string>
#include <mutex>

namespace {
// Held by report() over both the change of g_status and the SetServiceStatus call, so a state and
// its check point are published as a pair.
std::mutex g_mutex;
SERVICE_STATUS g_status{};
SERVICE_STATUS_HANDLE g_handle = nullptr;

// The default check point of 0 clears the one before: start pending carries 1, the running report
// after it 0 again.
void report(DWORD state, DWORD checkPoint = 0)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_status.dwCurrentState = state;
    g_status.dwCheckPoint = checkPoint;
    SetServiceStatus(g_handle, &g_status);
}

void handler(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        report(SERVICE_STOP_PENDING, 1);
        report(SERVICE_STOPPED);
        break;
    case SERVICE_CONTROL_PAUSE: report(SERVICE_PAUSED); break;
    case SERVICE_CONTROL_CONTINUE: report(SERVICE_RUNNING); break;
    // Repeats the current state and changes only the check point, so a running service answers
    // with RUNNING and 200.
    case 200: report(g_status.dwCurrentState, 200); break;
    default: break;
    }
}

// The handle must be registered before the first report, which passes it on. Type and accepted
// controls are set once and go out with each later report. The function returns while the service
// is running; from then on handler() makes the reports.
void serviceMain(DWORD, LPSTR* argv)
{
    g_handle = RegisterServiceCtrlHandlerA(argv[0], handler);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    report(SERVICE_START_PENDING, 1);
    report(SERVICE_RUNNING);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--churn") {
        // Creates and deletes the service "Churn" until it is killed.
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        for (;;) {
            SC_HANDLE s = CreateServiceA(scm, "Churn", "Churn display", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, "\"/bin/true\" /Device=Churn",
                                         nullptr, nullptr, "Other\0", ".\\op", nullptr);
            // Creation fails while a record exists, for example one left by a killed run; opening
            // it instead lets the loop delete it and go on.
            if (!s)
                s = OpenServiceA(scm, "Churn", SERVICE_ALL_ACCESS);
            if (s) {
                DeleteService(s);
                CloseServiceHandle(s);
            }
        }
    }
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        std::fprintf(stderr, "dispatcher: %u\n", unsigned(GetLastError()));
        return 3;
    }
    return 0;
}
