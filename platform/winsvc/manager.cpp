// ServiceManager: the part of the service control manager that lives on its own. At its start it
// starts every service whose start type is "auto"; then, once a second, it looks at every
// service and applies a service's failure actions when its process ended without reporting the
// stop: the n-th failure within the reset period runs the n-th action (the last one for every
// further failure) after its delay: restart the service, or run the failure command (split as a
// command line, no shell). It runs until SIGTERM or SIGINT. Delays follow the time scale.
#include "platform/win/cmdline.h"
#include "platform/win/errors.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "platform/winreg/winreg.h"
#include "platform/winsvc/winsvc.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char kServices[] = "System\\CurrentControlSet\\Services";
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

std::vector<std::string> serviceNames()
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServices, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char name[260];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    RegCloseKey(key);
    return names;
}

// A value of a service's key (empty when missing).
std::string value(const std::string& service, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kServices) + "\\" + service).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::string data;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            data.clear();
        data.resize(size);
    }
    RegCloseKey(key);
    return data;
}

struct Watch {
    DWORD handled = 0;        // the aborted process whose failure was counted
    int failures = 0;         // within the reset period
    DWORD firstFailure = 0;   // tick of the first of them
    bool actionDue = false;
    DWORD actionAt = 0;       // tick when the action runs
    DWORD actionType = 0;
};

void runCommand(const std::string& line)
{
    std::vector<std::string> args = win::splitCommandLine(line);
    if (args.empty())
        return;
    const std::string program = args.front();
    args.erase(args.begin());
    if (!win::startProcess(program, args))
        std::fprintf(stderr, "ServiceManager: the failure command could not be started (%u)\n", unsigned(GetLastError()));
}

void start(SC_HANDLE manager, const std::string& name)
{
    SC_HANDLE s = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
    if (!s)
        return;
    if (!StartServiceA(s, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        std::fprintf(stderr, "ServiceManager: %s did not start (%u)\n", name.c_str(), unsigned(GetLastError()));
    CloseServiceHandle(s);
}

} // namespace

int main()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return 1;
    for (const std::string& name : serviceNames()) {
        const std::string start_ = value(name, "Start");
        DWORD type = 0;
        if (start_.size() == sizeof type)
            std::memcpy(&type, start_.data(), sizeof type);
        if (type == SERVICE_AUTO_START)
            start(manager, name);
    }

    std::map<std::string, Watch> watches;
    while (!g_stop) {
        const DWORD now = GetTickCount();
        for (const std::string& name : serviceNames()) {
            Watch& w = watches[name];
            SC_HANDLE s = OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS);
            if (!s)
                continue;
            SERVICE_STATUS st{};
            const bool known = QueryServiceStatus(s, &st);
            CloseServiceHandle(s);
            if (!known)
                continue;
            // The process of the last run: the status value holds its SERVICE_STATUS, then its id.
            const std::string record = value(name, "Status");
            DWORD pid = 0;
            if (record.size() >= sizeof(SERVICE_STATUS) + sizeof pid)
                std::memcpy(&pid, record.data() + sizeof(SERVICE_STATUS), sizeof pid);
            if (pid && pid != w.handled && st.dwCurrentState == SERVICE_STOPPED) {
                w.handled = pid;
                if (st.dwWin32ExitCode == ERROR_PROCESS_ABORTED) {
                    // Layout of FailureActions: reset period, count, then type and delay of each.
                    const std::string raw = value(name, "FailureActions");
                    std::vector<DWORD> words(raw.size() / sizeof(DWORD));
                    std::memcpy(words.data(), raw.data(), words.size() * sizeof(DWORD));
                    const DWORD count = words.size() >= 2 ? std::min<DWORD>(words[1], DWORD((words.size() - 2) / 2)) : 0;
                    if (count) {
                        if (w.failures && now - w.firstFailure > win::scaled(words[0] * 1000))
                            w.failures = 0;
                        if (w.failures++ == 0)
                            w.firstFailure = now;
                        const DWORD index = std::min<DWORD>(DWORD(w.failures), count) - 1;
                        w.actionType = words[2 + index * 2];
                        w.actionAt = now + win::scaled(words[3 + index * 2]);
                        w.actionDue = true;
                    }
                }
            }
            if (w.actionDue && LONG(now - w.actionAt) >= 0) {
                w.actionDue = false;
                if (w.actionType == SC_ACTION_RESTART) {
                    start(manager, name);
                } else if (w.actionType == SC_ACTION_RUN_COMMAND) {
                    std::string command = value(name, "FailureCommand");
                    if (const auto z = command.find('\0'); z != std::string::npos)
                        command.resize(z);
                    runCommand(command);
                }
            }
        }
        for (int i = 0; i < 10 && !g_stop; ++i)
            Sleep(100);
    }
    CloseServiceHandle(manager);
    return 0;
}
