#include "platform/winsvc/winsvc.h"

#include "platform/win/cmdline.h"
#include "platform/win/errors.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "platform/winreg/regdb.h"
#include "platform/winreg/regname.h"
#include "platform/winreg/winreg.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct ServiceHandleObject {
    bool manager = false;
    std::string name; // as stored in the database (services only)
};

struct ServiceStatusObject {
    std::string name;
};

namespace {

constexpr const char kServices[] = "System\\CurrentControlSet\\Services";
constexpr const char kEnvName[] = "ULVO_SERVICE_NAME";
// How long a start or a control waits for the service's process: a wait on another program, so
// it does not follow the time scale.
constexpr DWORD kReplyWait = 30000;

// The value "Status" of a service key: what the service last reported, and its process. One
// value, so that a reader never sees half of a report.
#pragma pack(push, 1)
struct StatusRecord {
    SERVICE_STATUS status;
    DWORD pid;
    DWORD reserved;
    std::uint64_t processStart; // clock ticks since boot, /proc/<pid>/stat field 22
};
#pragma pack(pop)
static_assert(sizeof(StatusRecord) == 44);

std::mutex g_handlesMutex;
std::set<SC_HANDLE> g_handles;

bool valid(SC_HANDLE h, bool manager)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!h || !g_handles.count(h) || h->manager != manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

SC_HANDLE newHandle(bool manager, std::string name)
{
    auto* h = new ServiceHandleObject{manager, std::move(name)};
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.insert(h);
    return h;
}

bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

std::string keyPath(const std::string& name) { return std::string(kServices) + "\\" + name; }

// Names of the named objects of a service: one per service whatever the case of the name used.
std::string objectName(const std::string& name, const char* what)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "ulvo.service." + lower + "." + what;
}

bool validName(LPCSTR name)
{
    if (!name || !*name || std::strlen(name) > 256)
        return false;
    return !std::strpbrk(name, "/\\");
}

// An open service key; closed when it goes out of scope.
struct Key {
    HKEY h = nullptr;
    ~Key()
    {
        if (h)
            RegCloseKey(h);
    }
    LSTATUS open(const std::string& name) { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(name).c_str(), 0, KEY_ALL_ACCESS, &h); }
    LSTATUS setString(const char* value, const std::string& text)
    {
        return RegSetValueExA(h, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    }
    LSTATUS setDword(const char* value, DWORD v)
    {
        return RegSetValueExA(h, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    LSTATUS setBinary(const char* value, const void* data, DWORD size)
    {
        return RegSetValueExA(h, value, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
    }
    std::string bytes(const char* value, bool* found = nullptr) const
    {
        DWORD type = 0;
        DWORD size = 0;
        if (found)
            *found = false;
        if (RegQueryValueExA(h, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {};
        std::string data(size, '\0');
        if (RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            return {};
        data.resize(size);
        if (found)
            *found = true;
        return data;
    }
    std::string string(const char* value) const
    {
        std::string s = bytes(value);
        if (const auto z = s.find('\0'); z != std::string::npos)
            s.resize(z);
        return s;
    }
    DWORD dword(const char* value, DWORD fallback = 0) const
    {
        const std::string s = bytes(value);
        if (s.size() != sizeof(DWORD))
            return fallback;
        DWORD v = 0;
        std::memcpy(&v, s.data(), sizeof v);
        return v;
    }
};

// "a\0b\0\0" from a list given by a caller; an empty list is "\0".
std::string multiString(LPCSTR list)
{
    std::string out;
    if (list) {
        for (const char* p = list; *p; p += std::strlen(p) + 1)
            out.append(p, std::strlen(p) + 1);
    }
    if (out.empty())
        out.push_back('\0');
    out.push_back('\0');
    return out;
}

// Writes values of a service's record in one transaction, so that a process killed meanwhile
// leaves the record as it was or as it is meant to be, never half of it. With `create` the key
// is made and must be new (ERROR_SERVICE_EXISTS, or ERROR_SERVICE_MARKED_FOR_DELETE); without,
// it must exist and not be marked for deletion.
struct Value {
    const char* name;
    DWORD type;
    std::string data;
};
Value stringValue(const char* name, const std::string& text) { return {name, REG_SZ, text + '\0'}; }
Value dwordValue(const char* name, DWORD v) { return {name, REG_DWORD, std::string(reinterpret_cast<const char*>(&v), sizeof v)}; }

DWORD writeRecord(const std::string& name, const std::vector<Value>& values, bool create)
{
    win::reg::Base base;
    base.id = win::reg::kLocalMachine;
    base.predefined = true;
    const std::vector<std::string> parts = win::reg::splitPath(keyPath(name).c_str());
    const std::string deleteFold = win::reg::foldName("DeletePending");
    return win::reg::transact(true, [&](win::reg::Tx& tx) -> DWORD {
        win::reg::KeyId id = 0;
        bool created = false;
        if (DWORD rc = tx.locate(base, parts, create, id, &created))
            return rc == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : rc;
        DWORD type = 0;
        std::string_view data;
        const bool marked = tx.value(id, deleteFold, type, data) && data.size() == sizeof(DWORD) && data != std::string_view("\0\0\0\0", 4);
        if (create && !created)
            return marked ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
        if (marked)
            return ERROR_SERVICE_MARKED_FOR_DELETE;
        for (const Value& v : values)
            tx.setValue(id, v.name, v.type, v.data);
        return ERROR_SUCCESS;
    });
}

// The start time of a process in clock ticks since boot, or 0 when it is not running (a zombie
// is not running).
std::uint64_t processStart(DWORD pid)
{
    if (!pid)
        return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields from the third on: state is the first here, start time the twentieth.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 3 && (field == "Z" || field == "X" || field == "x"))
            return 0;
        if (i == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

bool readRecord(const Key& key, StatusRecord& record)
{
    const std::string raw = key.bytes("Status");
    std::memset(&record, 0, sizeof record);
    record.status.dwServiceType = key.dword("Type", SERVICE_WIN32_OWN_PROCESS);
    record.status.dwCurrentState = SERVICE_STOPPED;
    if (raw.size() != sizeof record)
        return false;
    std::memcpy(&record, raw.data(), sizeof record);
    return true;
}

// The status as the manager answers it: a process that has ended without reporting the stop is
// stopped, with ERROR_PROCESS_ABORTED.
StatusRecord currentStatus(const Key& key)
{
    StatusRecord r;
    readRecord(key, r);
    if (r.status.dwCurrentState != SERVICE_STOPPED &&
        (!r.pid || processStart(r.pid) != r.processStart)) {
        r.status.dwCurrentState = SERVICE_STOPPED;
        r.status.dwControlsAccepted = 0;
        r.status.dwCheckPoint = 0;
        r.status.dwWaitHint = 0;
        r.status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    }
    if (r.status.dwCurrentState == SERVICE_STOPPED)
        r.pid = 0;
    return r;
}

// Deletes a service marked for deletion once it is stopped; true when it was deleted.
bool collectDeleted(const std::string& name)
{
    Key key;
    if (key.open(name) != ERROR_SUCCESS)
        return true;
    if (!key.dword("DeletePending"))
        return false;
    if (currentStatus(key).status.dwCurrentState != SERVICE_STOPPED)
        return false;
    RegCloseKey(key.h);
    key.h = nullptr;
    // Another process may have deleted it meanwhile: gone either way.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, keyPath(name).c_str());
    return true;
}

// A named mutex held for the life of the object (controls and starts of one service, one at a
// time across processes).
struct ServiceLock {
    HANDLE h = nullptr;
    bool held = false;
    explicit ServiceLock(const std::string& name)
    {
        h = CreateMutexA(nullptr, FALSE, objectName(name, "lock").c_str());
        if (h) {
            const DWORD r = WaitForSingleObject(h, kReplyWait);
            held = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0;
        }
    }
    ~ServiceLock()
    {
        if (held)
            ReleaseMutex(h);
        if (h)
            CloseHandle(h);
    }
};

// Starts the service's program as a grandchild in a session of its own, standard streams on
// /dev/null; answers its pid (0 with the last error set).
DWORD spawnService(const std::string& name, const std::vector<std::string>& args, const std::string& program)
{
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> envText;
    const std::string prefix = std::string(kEnvName) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
            envText.emplace_back(*e);
    envText.push_back(prefix + name);
    std::vector<char*> envp;
    for (std::string& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    argText[0] = program;
    std::vector<char*> argv;
    for (std::string& s : argText)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string folder = program.substr(0, program.rfind('/') + 1);
    if (folder.empty())
        folder = "/";

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail(ERROR_NOT_ENOUGH_MEMORY), 0;
    const pid_t middle = fork();
    if (middle < 0) {
        close(fds[0]);
        close(fds[1]);
        return fail(ERROR_NOT_ENOUGH_MEMORY), 0;
    }
    if (middle == 0) {
        setsid();
        const pid_t service = fork();
        if (service == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            syscall(SYS_close_range, 3u, ~0u, 0u);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGPIPE, &dfl, nullptr);
            if (chdir(folder.c_str()) != 0) {
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        const std::int32_t id = service > 0 ? service : 0;
        [[maybe_unused]] auto n = write(fds[1], &id, sizeof id);
        _exit(0);
    }
    close(fds[1]);
    std::int32_t id = 0;
    if (read(fds[0], &id, sizeof id) != sizeof id)
        id = 0;
    close(fds[0]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (id <= 0)
        return fail(ERROR_NOT_ENOUGH_MEMORY), 0;
    return DWORD(id);
}

// ---- the service process's side

struct Dispatcher {
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    LPHANDLER_FUNCTION handler = nullptr;
    bool running = false;
    bool stopped = false;
    bool mainDone = false;
    HANDLE wake = nullptr; // local: set when the service reports SERVICE_STOPPED
    ServiceStatusObject statusObject;
};
Dispatcher g_dispatcher;

} // namespace

// ---- the manager's side

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD)
{
    if ((machine && *machine) || (database && *database)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return newHandle(true, {});
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!handle || !g_handles.erase(handle))
        return fail(ERROR_INVALID_HANDLE);
    delete handle;
    return TRUE;
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD, DWORD serviceType, DWORD startType,
                         DWORD errorControl, LPCSTR binaryPath, LPCSTR, LPDWORD tagId, LPCSTR dependencies,
                         LPCSTR account, LPCSTR)
{
    if (!valid(manager, true))
        return nullptr;
    if (!validName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (!binaryPath || !*binaryPath || startType > SERVICE_DISABLED || tagId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::vector<Value> values = {
        dwordValue("Type", serviceType),
        dwordValue("Start", startType),
        dwordValue("ErrorControl", errorControl),
        stringValue("ImagePath", binaryPath),
        stringValue("DisplayName", displayName && *displayName ? displayName : name),
        stringValue("ObjectName", account && *account ? account : "LocalSystem"),
        {"DependOnService", REG_MULTI_SZ, multiString(dependencies)},
    };
    if (DWORD r = writeRecord(name, values, true)) {
        SetLastError(r);
        return nullptr;
    }
    return newHandle(false, name);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD)
{
    if (!valid(manager, true))
        return nullptr;
    if (!validName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (collectDeleted(name)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    Key key;
    if (key.open(name) != ERROR_SUCCESS) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if (key.dword("DeletePending")) {
        SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
        return nullptr;
    }
    return newHandle(false, name);
}

BOOL DeleteService(SC_HANDLE service)
{
    if (!valid(service, false))
        return FALSE;
    Key key;
    if (key.open(service->name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (key.dword("DeletePending"))
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (LSTATUS r = key.setDword("DeletePending", 1); r != ERROR_SUCCESS)
        return fail(r);
    RegCloseKey(key.h);
    key.h = nullptr;
    collectDeleted(service->name);
    return TRUE;
}

BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPath,
                          LPCSTR, LPDWORD tagId, LPCSTR dependencies, LPCSTR account, LPCSTR, LPCSTR displayName)
{
    if (!valid(service, false))
        return FALSE;
    if ((startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED) || tagId || (binaryPath && !*binaryPath))
        return fail(ERROR_INVALID_PARAMETER);
    std::vector<Value> values;
    if (serviceType != SERVICE_NO_CHANGE)
        values.push_back(dwordValue("Type", serviceType));
    if (startType != SERVICE_NO_CHANGE)
        values.push_back(dwordValue("Start", startType));
    if (errorControl != SERVICE_NO_CHANGE)
        values.push_back(dwordValue("ErrorControl", errorControl));
    if (binaryPath)
        values.push_back(stringValue("ImagePath", binaryPath));
    if (dependencies)
        values.push_back({"DependOnService", REG_MULTI_SZ, multiString(dependencies)});
    if (account)
        values.push_back(stringValue("ObjectName", *account ? account : "LocalSystem"));
    if (displayName)
        values.push_back(stringValue("DisplayName", displayName));
    const DWORD r = writeRecord(service->name, values, false);
    return r ? fail(r) : TRUE;
}

BOOL QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD size, LPDWORD needed)
{
    if (!valid(service, false))
        return FALSE;
    if (!needed)
        return fail(ERROR_INVALID_PARAMETER);
    Key key;
    if (key.open(service->name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    const std::string path = key.string("ImagePath");
    std::string deps = key.bytes("DependOnService");
    if (deps.size() < 2 || deps.compare(deps.size() - 2, 2, std::string(2, '\0')) != 0)
        deps = multiString(deps.c_str());
    const std::string account = key.string("ObjectName");
    const std::string display = key.string("DisplayName");
    const DWORD total = DWORD(sizeof(QUERY_SERVICE_CONFIGA) + path.size() + 1 + 1 + deps.size() + account.size() + 1 +
                              display.size() + 1);
    *needed = total;
    if (!config || size < total)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    char* p = reinterpret_cast<char*>(config + 1);
    auto put = [&](const std::string& s, bool terminate) {
        char* at = p;
        std::memcpy(p, s.data(), s.size());
        p += s.size();
        if (terminate)
            *p++ = '\0';
        return at;
    };
    config->dwServiceType = key.dword("Type", SERVICE_WIN32_OWN_PROCESS);
    config->dwStartType = key.dword("Start", SERVICE_DEMAND_START);
    config->dwErrorControl = key.dword("ErrorControl", SERVICE_ERROR_NORMAL);
    config->dwTagId = 0;
    config->lpBinaryPathName = put(path, true);
    config->lpLoadOrderGroup = put({}, true);
    config->lpDependencies = put(deps, false);
    config->lpServiceStartName = put(account, true);
    config->lpDisplayName = put(display, true);
    return TRUE;
}

BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD level, LPVOID info)
{
    if (!valid(service, false))
        return FALSE;
    if (!info)
        return fail(ERROR_INVALID_PARAMETER);
    Key key;
    if (key.open(service->name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    LSTATUS r = ERROR_SUCCESS;
    if (level == SERVICE_CONFIG_DESCRIPTION) {
        const auto* d = static_cast<const SERVICE_DESCRIPTIONA*>(info);
        if (!d->lpDescription)
            return TRUE;
        if (!*d->lpDescription) {
            r = RegDeleteValueA(key.h, "Description");
            return r && r != ERROR_FILE_NOT_FOUND ? fail(r) : TRUE;
        }
        r = key.setString("Description", d->lpDescription);
    } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
        const auto* f = static_cast<const SERVICE_FAILURE_ACTIONSA*>(info);
        if (f->cActions > 64 || (f->cActions && !f->lpsaActions))
            return fail(ERROR_INVALID_PARAMETER);
        std::vector<DWORD> words{f->dwResetPeriod, f->cActions};
        for (DWORD i = 0; i < f->cActions; ++i) {
            words.push_back(f->lpsaActions[i].Type);
            words.push_back(f->lpsaActions[i].Delay);
        }
        r = key.setBinary("FailureActions", words.data(), DWORD(words.size() * sizeof(DWORD)));
        if (!r && f->lpCommand)
            r = key.setString("FailureCommand", f->lpCommand);
    } else {
        return fail(ERROR_INVALID_PARAMETER);
    }
    return r ? fail(r) : TRUE;
}

BOOL QueryServiceConfig2A(SC_HANDLE service, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    if (!valid(service, false))
        return FALSE;
    if (level != SERVICE_CONFIG_DESCRIPTION || !needed)
        return fail(ERROR_INVALID_PARAMETER);
    Key key;
    if (key.open(service->name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    bool found = false;
    std::string text = key.bytes("Description", &found);
    if (const auto z = text.find('\0'); z != std::string::npos)
        text.resize(z);
    const DWORD total = DWORD(sizeof(SERVICE_DESCRIPTIONA) + (found ? text.size() + 1 : 0));
    *needed = total;
    if (!buffer || size < total)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    auto* d = reinterpret_cast<SERVICE_DESCRIPTIONA*>(buffer);
    d->lpDescription = nullptr;
    if (found) {
        d->lpDescription = reinterpret_cast<LPSTR>(d + 1);
        std::memcpy(d->lpDescription, text.c_str(), text.size() + 1);
    }
    return TRUE;
}

BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*)
{
    if (!valid(service, false))
        return FALSE;
    const std::string& name = service->name;
    ServiceLock lock(name);
    Key key;
    if (key.open(name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (key.dword("DeletePending"))
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (key.dword("Start", SERVICE_DEMAND_START) == SERVICE_DISABLED)
        return fail(ERROR_SERVICE_DISABLED);
    if (currentStatus(key).status.dwCurrentState != SERVICE_STOPPED)
        return fail(ERROR_SERVICE_ALREADY_RUNNING);
    const std::vector<std::string> args = win::splitCommandLine(key.string("ImagePath"));
    const std::string program = args.empty() ? std::string() : win::findProgram(args.front());
    if (program.empty())
        return fail(ERROR_FILE_NOT_FOUND);

    // The service's dispatcher sets "started" once it takes controls.
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, objectName(name, "started").c_str());
    if (!started)
        return FALSE;
    ResetEvent(started);
    const DWORD pid = spawnService(name, args, program);
    if (!pid) {
        CloseHandle(started);
        return FALSE;
    }
    // The service's process writes its first record (start pending) before it signals "started":
    // written here, it could overwrite a report the service made meanwhile.
    const std::uint64_t since = processStart(pid);
    BOOL ok = FALSE;
    const DWORD deadline = GetTickCount() + kReplyWait;
    for (;;) {
        if (WaitForSingleObject(started, 50) == WAIT_OBJECT_0) {
            ok = TRUE;
            break;
        }
        if (processStart(pid) != since || LONG(GetTickCount() - deadline) >= 0) {
            SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
            break;
        }
    }
    CloseHandle(started);
    return ok;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status)
{
    if (!valid(service, false))
        return FALSE;
    if (!status)
        return fail(ERROR_INVALID_PARAMETER);
    Key key;
    if (key.open(service->name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    *status = currentStatus(key).status;
    return TRUE;
}

DWORD win::serviceProcessId(SC_HANDLE service)
{
    if (!valid(service, false))
        return 0;
    Key key;
    if (key.open(service->name) != ERROR_SUCCESS)
        return 0;
    return currentStatus(key).pid;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    if (!valid(service, false))
        return FALSE;
    if (!status || control == 0 || (control > SERVICE_CONTROL_SHUTDOWN && control < 128) || control > 255)
        return fail(ERROR_INVALID_PARAMETER);
    const std::string& name = service->name;
    ServiceLock lock(name);
    Key key;
    if (key.open(name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    StatusRecord r = currentStatus(key);
    *status = r.status;
    if (r.status.dwCurrentState == SERVICE_STOPPED)
        return fail(ERROR_SERVICE_NOT_ACTIVE);
    const DWORD accepted = r.status.dwControlsAccepted;
    const bool allowed = control >= 128 || control == SERVICE_CONTROL_INTERROGATE ||
                         (control == SERVICE_CONTROL_STOP && (accepted & SERVICE_ACCEPT_STOP)) ||
                         ((control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) &&
                          (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)) ||
                         (control == SERVICE_CONTROL_SHUTDOWN && (accepted & SERVICE_ACCEPT_SHUTDOWN));
    if (!allowed)
        return fail(r.status.dwCurrentState == SERVICE_START_PENDING || r.status.dwCurrentState == SERVICE_STOP_PENDING
                        ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL
                        : ERROR_INVALID_SERVICE_CONTROL);
    HANDLE request = OpenEventA(EVENT_ALL_ACCESS, FALSE, objectName(name, "control").c_str());
    HANDLE done = OpenEventA(EVENT_ALL_ACCESS, FALSE, objectName(name, "done").c_str());
    BOOL ok = FALSE;
    if (!request || !done) {
        SetLastError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    } else if (LSTATUS w = key.setDword("Control", control); w != ERROR_SUCCESS) {
        SetLastError(w);
    } else {
        ResetEvent(done);
        SetEvent(request);
        const DWORD deadline = GetTickCount() + kReplyWait;
        for (;;) {
            if (WaitForSingleObject(done, 50) == WAIT_OBJECT_0) {
                ok = TRUE;
                break;
            }
            if (processStart(r.pid) != r.processStart) { // ended while handling it
                ok = TRUE;
                break;
            }
            if (LONG(GetTickCount() - deadline) >= 0) {
                SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
                break;
            }
        }
        if (ok)
            *status = currentStatus(key).status;
    }
    for (HANDLE h : {request, done})
        if (h)
            CloseHandle(h);
    if (ok)
        collectDeleted(name);
    return ok;
}

// ---- the service's side

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table)
{
    if (!table || !table->lpServiceProc)
        return fail(ERROR_INVALID_PARAMETER);
    const char* name = std::getenv(kEnvName);
    Dispatcher& d = g_dispatcher;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!name || !*name || d.running)
            return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        d.running = true;
        d.stopped = false;
        d.mainDone = false;
        d.name = name;
        d.statusObject.name = name;
        d.wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    HANDLE request = CreateEventA(nullptr, FALSE, FALSE, objectName(d.name, "control").c_str());
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, objectName(d.name, "done").c_str());
    if (!request || !done || !d.wake) {
        for (HANDLE h : {request, done, d.wake})
            if (h)
                CloseHandle(h);
        std::lock_guard<std::mutex> lock(d.mutex);
        d.running = false;
        return FALSE;
    }
    {
        Key key;
        if (key.open(d.name) == ERROR_SUCCESS) {
            StatusRecord record{};
            record.status.dwServiceType = key.dword("Type", SERVICE_WIN32_OWN_PROCESS);
            record.status.dwCurrentState = SERVICE_START_PENDING;
            record.status.dwWaitHint = 2000;
            record.pid = DWORD(getpid());
            record.processStart = processStart(record.pid);
            key.setBinary("Status", &record, sizeof record);
        }
    }
    if (HANDLE started = OpenEventA(EVENT_ALL_ACCESS, FALSE, objectName(d.name, "started").c_str())) {
        SetEvent(started);
        CloseHandle(started);
    }
    const LPSERVICE_MAIN_FUNCTIONA main = table->lpServiceProc;
    std::string argument = d.name;
    std::thread([main, argument]() mutable {
        LPSTR argv[] = {argument.data(), nullptr};
        main(1, argv);
        std::lock_guard<std::mutex> lock(g_dispatcher.mutex);
        g_dispatcher.mainDone = true;
        g_dispatcher.changed.notify_all();
    }).detach();

    for (;;) {
        HANDLE waits[] = {request, d.wake};
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (r != WAIT_OBJECT_0)
            break;
        Key key;
        DWORD control = 0;
        if (key.open(d.name) == ERROR_SUCCESS)
            control = key.dword("Control");
        LPHANDLER_FUNCTION handler;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            handler = d.handler;
        }
        if (handler && control)
            handler(control);
        SetEvent(done);
    }
    // The service main may still be on its way out: it is given a moment, not waited for.
    {
        std::unique_lock<std::mutex> lock(d.mutex);
        d.changed.wait_for(lock, std::chrono::milliseconds(5000), [&] { return d.mainDone; });
    }
    CloseHandle(request);
    CloseHandle(done);
    std::lock_guard<std::mutex> lock(d.mutex);
    CloseHandle(d.wake);
    d.wake = nullptr;
    d.running = false;
    d.handler = nullptr;
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler)
{
    Dispatcher& d = g_dispatcher;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.running || !handler) {
        SetLastError(d.running ? ERROR_INVALID_PARAMETER : ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    (void)name; // a process runs one service: its handler is the one registered
    d.handler = handler;
    return &d.statusObject;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status)
{
    Dispatcher& d = g_dispatcher;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!handle || handle != &d.statusObject || !d.running)
            return fail(ERROR_INVALID_HANDLE);
    }
    if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
        return fail(ERROR_INVALID_PARAMETER);
    static std::mutex writeMutex; // reports of several threads reach the record one at a time
    std::lock_guard<std::mutex> lock(writeMutex);
    Key key;
    if (key.open(d.name) != ERROR_SUCCESS)
        return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    StatusRecord record{};
    record.status = *status;
    record.pid = DWORD(getpid());
    record.processStart = processStart(record.pid);
    if (LSTATUS r = key.setBinary("Status", &record, sizeof record); r != ERROR_SUCCESS)
        return fail(r);
    if (status->dwCurrentState == SERVICE_STOPPED) {
        RegCloseKey(key.h);
        key.h = nullptr;
        collectDeleted(d.name);
        std::lock_guard<std::mutex> dl(d.mutex);
        d.stopped = true;
        if (d.wake)
            SetEvent(d.wake);
    }
    return TRUE;
}
