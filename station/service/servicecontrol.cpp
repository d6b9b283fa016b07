#include "station/service/servicecontrol.h"
#include "station/service/toolrequest.h"

#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "platform/winsvc/winsvc.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stationservice {

namespace {
constexpr auto kInstallTitle = runtime::detail::cp1251(u8"Установка службы %s");
constexpr auto kInstalled = runtime::detail::cp1251(u8"Служба успешно установлена");
constexpr auto kUninstallTitle = runtime::detail::cp1251(u8"Удаление службы %s");
constexpr auto kUninstalled = runtime::detail::cp1251(u8"Служба успешно удалена");
constexpr auto kSomethingWrong = runtime::detail::cp1251(u8"Чего-то не то");

// Closes a manager or service handle at the end of its scope.
struct Handle {
    SC_HANDLE h = nullptr;
    explicit Handle(SC_HANDLE handle) : h(handle) {}
    ~Handle()
    {
        if (h)
            CloseServiceHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    explicit operator bool() const { return h != nullptr; }
};

CString systemText(DWORD code) { return TranslateApiError(code); }

// A list "a\0b\0\0" from the record's dependencies text (one name, or none).
std::string dependencyList(const CString& text)
{
    std::string list = text.GetString();
    list.push_back('\0');
    if (list.size() > 1)
        list.push_back('\0');
    return list;
}

// 0: nothing differs; 1: only the display name or the start type; 2: the dependencies, the
// image path or the account. Fills the fields to change (null or SERVICE_NO_CHANGE: unchanged).
struct Changes {
    DWORD serviceType = SERVICE_NO_CHANGE;
    DWORD startType = SERVICE_NO_CHANGE;
    const char* displayName = nullptr;
    const char* imagePath = nullptr;
    const char* account = nullptr;
    const char* dependencies = nullptr;
};
int compare(const QUERY_SERVICE_CONFIGA& config, const ServiceInfo& info, const std::string& deps, Changes& changes)
{
    int answer = 0;
    if (info.displayName.Compare(config.lpDisplayName) != 0) {
        changes.displayName = info.displayName.GetString();
        answer = std::max(answer, 1);
    }
    if (config.dwStartType != info.startType) {
        changes.startType = info.startType;
        answer = std::max(answer, 1);
    }
    std::string existing;
    for (const char* p = config.lpDependencies; p && *p; p += std::strlen(p) + 1)
        existing.append(p, std::strlen(p) + 1);
    existing.push_back('\0');
    if (existing.size() > 1)
        existing.push_back('\0');
    if (existing != deps) {
        changes.dependencies = deps.c_str();
        answer = 2;
    }
    if (info.imagePath.Compare(config.lpBinaryPathName) != 0) {
        changes.imagePath = info.imagePath.GetString();
        answer = 2;
    }
    if (info.account.Compare(config.lpServiceStartName) != 0) {
        changes.account = info.account.GetString();
        changes.serviceType = info.account.CompareNoCase("LocalSystem") == 0
                                  ? SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS
                                  : SERVICE_WIN32_OWN_PROCESS;
        answer = 2;
    }
    return answer;
}

// Waits while the service reports `pending`: a tenth of its wait hint between queries (1 to 10
// seconds), as long as its check point grows or its wait hint has not passed.
void waitWhile(SC_HANDLE service, SERVICE_STATUS& status, DWORD pending, const char* caption)
{
    DWORD start = GetTickCount();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == pending) {
        const DWORD wait = std::clamp<DWORD>(status.dwWaitHint / 10, 1000, 10000);
        Sleep(win::scaled(wait));
        if (!QueryServiceStatus(service, &status)) {
            ReportApiError(GetLastError(), "QueryServiceStatus()", caption, 3);
            break;
        }
        if (status.dwCheckPoint > checkPoint) {
            start = GetTickCount();
            checkPoint = status.dwCheckPoint;
        } else if (GetTickCount() - start > win::scaled(status.dwWaitHint)) {
            break;
        }
    }
}
} // namespace

int startService(const CString& name, bool restart)
{
    Handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        ReportApiError(GetLastError(), "OpenSCManager()", "StartService", 3);
        return 0;
    }
    Handle service(OpenServiceA(manager.h, name, SERVICE_ALL_ACCESS));
    if (!service) {
        ReportApiError(GetLastError(), "OpenService()", "StartService", 3);
        return 0;
    }
    if (!StartServiceA(service.h, 0, nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_SERVICE_ALREADY_RUNNING) {
            ReportApiError(error, "StartService()", "StartService", 3);
            return 0;
        }
        ReportUlvo("Service already runing!  ", "StartService", 3);
        if (!restart)
            return 0;
        ReportUlvo("Service need restart ", "StartService", 3);
        stopService(name);
        if (!StartServiceA(service.h, 0, nullptr)) {
            ReportApiError(GetLastError(), "StartService()", "StartService", 3);
            return 0;
        }
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.h, &status))
        ReportApiError(GetLastError(), "QueryServiceStatus()", "StartService", 3);
    if (status.dwCurrentState == SERVICE_START_PENDING)
        ReportUlvo("Service start pending", "StartService", 3);
    waitWhile(service.h, status, SERVICE_START_PENDING, "StartService");
    if (status.dwCurrentState == SERVICE_RUNNING) {
        ReportUlvo("Started SUCCESS!", "StartService", 3);
        return 1;
    }
    ReportApiError(GetLastError(), kSomethingWrong.data(), "StartService", 3);
    return 0;
}

int stopService(const CString& name)
{
    Handle manager(OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
    if (!manager) {
        ReportApiError(GetLastError(), "OpenSCManager()", "StopService", 3);
        return 0;
    }
    Handle service(OpenServiceA(manager.h, name, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        ReportApiError(GetLastError(), "OpenService()", "StopService", 3);
        return 0;
    }
    SERVICE_STATUS status{};
    if (!ControlService(service.h, SERVICE_CONTROL_STOP, &status)) {
        ReportApiError(GetLastError(), "ControlService()", "StopService", 3);
        return 0;
    }
    ReportUlvo("Service stop pending", "StopService", 3);
    if (!QueryServiceStatus(service.h, &status)) {
        ReportApiError(GetLastError(), "QueryServiceStatus()", "StopService", 3);
        return 0;
    }
    waitWhile(service.h, status, SERVICE_STOP_PENDING, "StopService");
    if (status.dwCurrentState == SERVICE_STOPPED) {
        ReportUlvo("Stoped SUCCESS!", "StopService", 3);
        return 1;
    }
    ReportApiError(GetLastError(), kSomethingWrong.data(), "StopService", 3);
    return 0;
}

int installService(const ServiceInfo& info, bool start, const CString& failureCommand)
{
    CString title;
    title.Format(kInstallTitle.data(), info.name.GetString());
    CString error;
    int result = 0;
    int difference = 0;
    const std::string deps = dependencyList(info.dependencies);
    {
        Handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | (start ? GENERIC_READ : 0)));
        if (!manager) {
            error = "OpenSCManager():" + systemText(GetLastError());
        } else if (Handle service(OpenServiceA(manager.h, info.name, SERVICE_ALL_ACCESS)); service) {
            result = 1;
            std::vector<char> buffer(4096);
            DWORD needed = 0;
            auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
            if (!QueryServiceConfigA(service.h, config, DWORD(buffer.size()), &needed)) {
                ReportApiError(GetLastError(), "QueryServiceConfig()", "StartService", 3);
            } else {
                Changes changes;
                difference = compare(*config, info, deps, changes);
                if (difference) {
                    // The password is passed with every change, never shown.
                    if (ChangeServiceConfigA(service.h, changes.serviceType, changes.startType, SERVICE_NO_CHANGE,
                                             changes.imagePath, nullptr, nullptr, changes.dependencies,
                                             changes.account, info.password.GetString(), changes.displayName)) {
                        ReportUlvo("Change Config SUCCESS!", "StartService:", 3);
                    } else {
                        ReportApiError(GetLastError(), "ChangeServiceConfig()", "StartService: ", 3);
                        result = 0;
                    }
                }
            }
            if (!QueryServiceConfig2A(service.h, SERVICE_CONFIG_DESCRIPTION, reinterpret_cast<LPBYTE>(buffer.data()),
                                      DWORD(buffer.size()), &needed)) {
                ReportApiError(GetLastError(), "QueryServiceConfig2()", "StartService", 3);
            } else {
                const auto* d = reinterpret_cast<const SERVICE_DESCRIPTIONA*>(buffer.data());
                if (info.description.Compare(d->lpDescription ? d->lpDescription : "") != 0) {
                    CString text = info.description;
                    SERVICE_DESCRIPTIONA description{const_cast<LPSTR>(text.GetString())};
                    if (ChangeServiceConfig2A(service.h, SERVICE_CONFIG_DESCRIPTION, &description))
                        ReportUlvo("Change Description SUCCESS!", "StartService:", 3);
                    else
                        ReportApiError(GetLastError(), "ChangeServiceConfig2()", "StartService: ", 3);
                }
            }
        } else if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            // A new service gets no dependencies: they apply from the next install or start.
            Handle created(CreateServiceA(manager.h, info.name, info.displayName, SERVICE_ALL_ACCESS,
                                          SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, info.startType,
                                          SERVICE_ERROR_NORMAL, info.imagePath, nullptr, nullptr, nullptr,
                                          info.account.IsEmpty() ? nullptr : info.account.GetString(),
                                          info.password.IsEmpty() ? nullptr : info.password.GetString()));
            if (!created) {
                error = "CreateService():" + systemText(GetLastError());
            } else {
                SC_ACTION actions[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000},
                                       {failureCommand.IsEmpty() ? SC_ACTION_NONE : SC_ACTION_RUN_COMMAND, 5000}};
                CString command = failureCommand;
                SERVICE_FAILURE_ACTIONSA failure{600, nullptr, const_cast<LPSTR>(command.GetString()), 3, actions};
                ChangeServiceConfig2A(created.h, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
                CString text = info.description;
                SERVICE_DESCRIPTIONA description{const_cast<LPSTR>(text.GetString())};
                ChangeServiceConfig2A(created.h, SERVICE_CONFIG_DESCRIPTION, &description);
                result = 1;
            }
        } else {
            const DWORD code = GetLastError();
            ReportApiError(code, "OpenService()", "", 3);
            error = "OpenService()" + systemText(code);
        }
    }
    if (result == 1 && start)
        return startService(info.name, difference == 2);
    if (result == 1)
        ReportUlvo(kInstalled.data(), title, 7);
    else
        ReportUlvoError(error.IsEmpty() ? "ChangeServiceConfig()" : error.GetString(), title, 7);
    return result;
}

int uninstallService(const CString& name)
{
    CString title;
    title.Format(kUninstallTitle.data(), name.GetString());
    CString error;
    {
        Handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!manager) {
            error = "OpenSCManager()" + systemText(GetLastError());
        } else if (Handle service(OpenServiceA(manager.h, name, SERVICE_STOP | DELETE)); service) {
            SERVICE_STATUS status{};
            ControlService(service.h, SERVICE_CONTROL_STOP, &status); // a stopped service answers 1062
            // A failed deletion is a failure, not the success the uninstall would otherwise report.
            if (!DeleteService(service.h))
                error = "DeleteService()" + systemText(GetLastError());
        } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
            error = "OpenService()" + systemText(GetLastError());
        }
    }
    if (error.IsEmpty()) {
        ReportUlvo(kUninstalled.data(), title, 8);
        return 1;
    }
    ReportUlvoError(error, title, 4);
    return 0;
}

// ---- the run as the service

namespace {

// The service's status record and its handle, written by the control handler and by the
// pending-status sender: always under the lock.
struct ServiceState {
    std::mutex mutex;
    SERVICE_STATUS status{};
    SERVICE_STATUS_HANDLE handle = nullptr;
    CString name;
    ServiceHooks hooks;

    void report()
    {
        if (handle)
            SetServiceStatus(handle, &status);
    }
};
ServiceState g_service;

// Reports a pending state with a growing check point every second while an operation runs; an
// operation shorter than a second reports none. Ending it stops the sender and waits for it.
class CSendPending {
public:
    explicit CSendPending(DWORD pending)
    {
        m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!m_hStop)
            return;
        m_Thread = std::thread([this, pending] { Do(pending); });
    }
    ~CSendPending() { End(); }
    CSendPending(const CSendPending&) = delete;
    CSendPending& operator=(const CSendPending&) = delete;

    void End()
    {
        if (!m_hStop)
            return;
        SetEvent(m_hStop);
        // The sender looks at the event at least once a second: the join is as bounded as that.
        if (m_Thread.joinable())
            m_Thread.join();
        CloseHandle(m_hStop);
        m_hStop = nullptr;
    }

private:
    void Do(DWORD pending)
    {
        ulvo::Tracer::traceThreadPage("CSendPending::Do()-Begin", ulvo::TraceColor(0));
        {
            std::lock_guard<std::mutex> lock(g_service.mutex);
            g_service.status.dwCheckPoint = 0;
            g_service.status.dwWaitHint = 2000;
            g_service.status.dwCurrentState = pending;
        }
        while (WaitForSingleObject(m_hStop, 1000) == WAIT_TIMEOUT) {
            std::lock_guard<std::mutex> lock(g_service.mutex);
            ++g_service.status.dwCheckPoint;
            g_service.report();
        }
        {
            std::lock_guard<std::mutex> lock(g_service.mutex);
            g_service.status.dwCheckPoint = 0;
            g_service.status.dwWaitHint = 0;
        }
        ulvo::Tracer::traceThreadPage("CSendPending::Do()-Final", ulvo::TraceColor(0));
    }

    HANDLE m_hStop = nullptr;
    std::thread m_Thread;
};

void finalState(DWORD state)
{
    std::lock_guard<std::mutex> lock(g_service.mutex);
    g_service.status.dwCurrentState = state;
}

void controlHandler(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        {
            CSendPending pending(SERVICE_STOP_PENDING);
            g_service.hooks.stopDevice();
            if (g_service.hooks.endService)
                g_service.hooks.endService();
        }
        finalState(SERVICE_STOPPED);
        break;
    }
    case SERVICE_CONTROL_PAUSE: {
        {
            CSendPending pending(SERVICE_PAUSE_PENDING);
            g_service.hooks.stopDevice();
        }
        finalState(SERVICE_PAUSED);
        break;
    }
    case SERVICE_CONTROL_CONTINUE: {
        {
            CSendPending pending(SERVICE_CONTINUE_PENDING);
            g_service.hooks.startDevice();
        }
        finalState(SERVICE_RUNNING);
        break;
    }
    case kToolControl:
        if (g_service.hooks.toolRequest)
            g_service.hooks.toolRequest();
        break;
    case 129: ulvo::Tracer::visible(true); break;
    case 130: ulvo::Tracer::visible(false); break;
    default: break;
    }
    std::lock_guard<std::mutex> lock(g_service.mutex);
    g_service.report();
}

void serviceMain(DWORD argc, LPSTR* argv)
{
    for (DWORD i = 0; i < argc; ++i)
        ulvo::Tracer::traceThreadPage("arg=", argv[i], ulvo::TraceColor(0));
    {
        std::lock_guard<std::mutex> lock(g_service.mutex);
        g_service.handle = RegisterServiceCtrlHandlerA(g_service.name, controlHandler);
        g_service.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        // No control is taken while the start runs: a stop handled then would release the device
        // on the dispatcher's thread while this thread still creates it, and let the process end
        // under a start that goes on. A stop asked meanwhile waits for the start (requestOwnStop).
        g_service.status.dwControlsAccepted = 0;
        g_service.status.dwWin32ExitCode = 0;
        g_service.status.dwServiceSpecificExitCode = 0;
        g_service.status.dwCheckPoint = 0;
        g_service.status.dwWaitHint = 0;
    }
    {
        CSendPending pending(SERVICE_START_PENDING);
        g_service.hooks.startDevice();
        ulvo::Tracer::visible(false);
    }
    std::lock_guard<std::mutex> lock(g_service.mutex);
    g_service.status.dwCurrentState = SERVICE_RUNNING;
    g_service.status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    g_service.report();
}

} // namespace

DWORD runAsService(const CString& name, ServiceHooks hooks)
{
    g_service.name = name;
    g_service.hooks = std::move(hooks);
    std::string entryName = name.GetString();
    SERVICE_TABLE_ENTRYA table[] = {{entryName.data(), serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table))
        return GetLastError();
    return ERROR_SUCCESS;
}

bool requestOwnStop(const CString& name, DWORD patience)
{
    const ULONGLONG deadline = GetTickCount64() + patience;
    for (;;) {
        {
            Handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
            Handle service(manager ? OpenServiceA(manager.h, name, SERVICE_STOP) : nullptr);
            SERVICE_STATUS status{};
            if (service) {
                if (ControlService(service.h, SERVICE_CONTROL_STOP, &status))
                    return true;
                const DWORD error = GetLastError();
                // Stopped already, or the handler took the stop and is still at it (its stop is
                // under way: ending the process now could cut the station's close short).
                if (error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_SERVICE_REQUEST_TIMEOUT)
                    return true;
            }
        }
        // The start still runs (no control taken yet), or the dispatcher is not there yet.
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(50);
    }
}

void reportOwnStop()
{
    std::lock_guard<std::mutex> lock(g_service.mutex);
    g_service.status.dwCurrentState = SERVICE_STOPPED;
    g_service.status.dwControlsAccepted = 0;
    g_service.status.dwCheckPoint = 0;
    g_service.status.dwWaitHint = 0;
    g_service.status.dwWin32ExitCode = 0;
    g_service.report();
}

} // namespace stationservice
