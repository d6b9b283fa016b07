// A service program for the manager's tests: reports start pending then running, accepts stop,
// pause and continue, and marks a user control (200) by reporting it as its check point.
#include "platform/win/errors.h"
#include "platform/winsvc/winsvc.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
SERVICE_STATUS g_status{};
SERVICE_STATUS_HANDLE g_handle = nullptr;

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
    case 200: report(g_status.dwCurrentState, 200); break;
    default: break;
    }
}

void serviceMain(DWORD, LPSTR* argv)
{
    g_handle = RegisterServiceCtrlHandlerA(argv[0], handler);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    report(SERVICE_START_PENDING, 1);
    report(SERVICE_RUNNING);
}
} // namespace

int main()
{
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        std::fprintf(stderr, "dispatcher: %u\n", unsigned(GetLastError()));
        return 3;
    }
    return 0;
}
