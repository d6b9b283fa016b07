#include "platform/win/process.h"

#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/pathsfile.h"
#include "platform/win/pathsprivate.h"
#include "platform/win/processprivate.h"
#include "platform/win/threads.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win {

namespace {

// Children whose handles were all closed before they ended; reaped by later calls.
struct Orphans {
    std::mutex lock;
    std::vector<pid_t> pids;
};

Orphans& orphans()
{
    static Orphans* o = new Orphans;
    return *o;
}

void reapOrphans()
{
    Orphans& o = orphans();
    std::lock_guard guard(o.lock);
    o.pids.erase(std::remove_if(o.pids.begin(), o.pids.end(),
                                [](pid_t pid) {
                                    int status = 0;
                                    pid_t r = ::waitpid(pid, &status, WNOHANG);
                                    return r == pid || (r < 0 && errno == ECHILD);
                                }),
                 o.pids.end());
}

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int pidfdSendSignal(int pidfd, int signal)
{
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool isExecutableFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool endsWithExe(const std::string& name)
{
    if (name.size() < 5)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".exe";
}

std::string searchFolders(const std::string& name)
{
    std::vector<std::string> folders;
    if (std::string own = priv::programFolder(); !own.empty())
        folders.push_back(own);
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string folder = list.substr(start, end - start);
            if (!folder.empty() && folder[0] == '/') // never the current folder
                folders.push_back(folder);
            start = end + 1;
        }
    }
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

std::string environmentName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    return env;
}

struct SpawnRequest {
    std::string program;
    std::vector<std::string> argv;
    std::string folder;
    std::vector<std::string> environment;
    int stdio[3] = {-1, -1, -1};
    bool newProcessGroup = false;
    bool newSession = false;
};

} // namespace

struct ProcessAccess {
    static ProcessPtr make(DWORD pid, bool child, int pidfd)
    {
        return ProcessPtr(new ProcessObject(pid, child, pidfd));
    }
};

namespace {

// Starts the program; its pid, or -1 with the last error set.
pid_t spawnPid(const SpawnRequest& request)
{
    reapOrphans();
    std::string program = findProgram(request.program);
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (!request.folder.empty()) {
        struct stat st{};
        if (::stat(request.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return -1;
        }
    }

    std::vector<char*> argv;
    for (const auto& a : request.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : request.environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    if (!request.folder.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, request.folder.c_str());
    for (int target = 0; target < 3; ++target)
        if (request.stdio[target] >= 0)
            ::posix_spawn_file_actions_adddup2(&actions, request.stdio[target], target);
    // No descriptor of this process (named-object locks, files, sockets) reaches the child.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP && (s < SIGRTMIN || s > SIGRTMAX))
            sigaddset(&defaults, s);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.newProcessGroup)
        flags |= POSIX_SPAWN_SETPGROUP;
    if (request.newSession)
        flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setsigmask(&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    int r = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (r != 0) {
        SetLastError(r == ENOEXEC ? ERROR_BAD_EXE_FORMAT : errorFromErrno(r));
        return -1;
    }
    return pid;
}

ProcessPtr spawn(const SpawnRequest& request)
{
    pid_t pid = spawnPid(request);
    return pid < 0 ? nullptr : ProcessAccess::make(static_cast<DWORD>(pid), true, -1);
}

} // namespace

// ---- ProcessObject

ProcessObject::ProcessObject(DWORD pid, bool child, int pidfd) : pid_(pid), child_(child), pidfd_(pidfd) {}

ProcessObject::~ProcessObject()
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
    // Nobody else can reach this object any more: no lock is needed to poll it.
    if (child_ && !pollLocked()) {
        std::lock_guard guard(orphans().lock);
        orphans().pids.push_back(static_cast<pid_t>(pid_));
    }
}

bool ProcessObject::pollLocked() const
{
    if (ended_)
        return true;
    if (child_) {
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == 0)
            return false;
        ended_ = true;
        if (r < 0)
            exitCode_ = 0; // reaped elsewhere: the code is lost
        else if (WIFEXITED(status))
            exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            exitCode_ = terminated_ && WTERMSIG(status) == SIGKILL ? terminateCode_
                                                                  : 128u + static_cast<DWORD>(WTERMSIG(status));
        return true;
    }
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
    } else if (::kill(static_cast<pid_t>(pid_), 0) == 0 || errno != ESRCH) {
        return false;
    }
    ended_ = true;
    exitCode_ = terminated_ ? terminateCode_ : 0;
    return true;
}

bool ProcessObject::isSignaledLocked(DWORD) const { return pollLocked(); }

bool ProcessObject::hasEnded()
{
    std::lock_guard guard(lock());
    return pollLocked();
}

DWORD ProcessObject::exitCode()
{
    std::lock_guard guard(lock());
    return pollLocked() ? exitCode_ : STILL_ACTIVE;
}

bool ProcessObject::terminate(DWORD code)
{
    std::lock_guard guard(lock());
    if (pollLocked()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    int r = !child_ && pidfd_ >= 0 ? pidfdSendSignal(pidfd_, SIGKILL) : ::kill(static_cast<pid_t>(pid_), SIGKILL);
    if (r != 0) {
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : errorFromErrno(errno));
        return false;
    }
    terminated_ = true;
    terminateCode_ = code;
    return true;
}

bool ProcessObject::wait(DWORD milliseconds)
{
    WaitablePtr self = shared_from_this();
    return waitForObjects(std::span<const WaitablePtr>(&self, 1), false, milliseconds) == WAIT_OBJECT_0;
}

// ---- functions

std::string findProgram(const std::string& program)
{
    if (program.empty())
        return {};
    std::vector<std::string> names{program};
    if (endsWithExe(program))
        names.push_back(program.substr(0, program.size() - 4));
    for (const auto& name : names) {
        if (name.find('/') != std::string::npos) {
            if (isExecutableFile(name))
                return name;
        } else if (std::string found = searchFolders(name); !found.empty()) {
            return found;
        }
    }
    return {};
}

ProcessPtr startProcess(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workingFolder, const EnvironmentAdditions& additions)
{
    SpawnRequest request;
    request.program = program;
    request.argv.push_back(program);
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.folder = workingFolder;
    request.environment = currentEnvironment();
    for (const auto& addition : additions) {
        const std::string& name = addition.first;
        auto& env = request.environment;
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return environmentName(e) == name; }),
                  env.end());
        env.push_back(name + "=" + addition.second);
    }
    return spawn(request);
}

ProcessPtr openProcess(DWORD pid)
{
    reapOrphans();
    if (pid == 0 || pid > 0x7FFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int fd = pidfdOpen(static_cast<pid_t>(pid));
    if (fd < 0) {
        if (errno == ESRCH || errno == EINVAL) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // No pidfd here: watch the id (a reused id would be taken for the same process).
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    return ProcessAccess::make(pid, false, fd);
}

bool priv::startDetached(const std::string& program, const std::vector<std::string>& args, const std::string& folder)
{
    SpawnRequest request;
    request.program = program;
    request.argv.push_back(program);
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.folder = folder;
    request.environment = currentEnvironment();
    request.newSession = true;
    pid_t pid = spawnPid(request);
    if (pid < 0)
        return false;
    // Reaped by a thread of its own: the program may run for as long as the user keeps it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace win

using namespace win;

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

ProcessPtr processOf(HANDLE h)
{
    auto p = HandleTable::getAs<ProcessObject>(handleId(h), ObjectKind::Process);
    if (!p)
        SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION info)
{
    if (!info || ((!applicationName || !*applicationName) && (!commandLine || !*commandLine)))
        return fail(ERROR_INVALID_PARAMETER);
    if (creationFlags & CREATE_SUSPENDED)
        return fail(ERROR_NOT_SUPPORTED);
    *info = PROCESS_INFORMATION{};

    SpawnRequest request;
    std::vector<std::string> args = splitCommandLine(priv::cp1251ToUtf8Path(commandLine ? commandLine : ""));
    std::string programText = applicationName && *applicationName ? priv::cp1251ToUtf8Path(applicationName)
                              : args.empty()                       ? std::string()
                                                                   : args[0];
    if (programText.empty())
        return fail(ERROR_FILE_NOT_FOUND);
    request.program = toNativePath(programText);
    if (request.program.empty())
        return FALSE;
    request.argv = args.empty() ? std::vector<std::string>{request.program} : args;
    if (std::string first = toNativePath(request.argv[0]); !first.empty())
        request.argv[0] = first;

    if (currentDirectory && *currentDirectory && !priv::nativeFromAnsi(currentDirectory, request.folder))
        return FALSE;

    if (environment) {
        for (const char* e = static_cast<const char*>(environment); *e; e += std::strlen(e) + 1)
            request.environment.push_back(priv::cp1251ToUtf8Path(e));
    } else {
        request.environment = currentEnvironment();
    }

    std::shared_ptr<FileObject> stdio[3];
    if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
        HANDLE handles[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
        for (int k = 0; k < 3; ++k) {
            if (!handles[k] || handles[k] == INVALID_HANDLE_VALUE)
                continue;
            stdio[k] = fileFromHandle(handles[k]);
            if (!stdio[k])
                return FALSE;
            request.stdio[k] = stdio[k]->fd();
        }
    }
    request.newProcessGroup = (creationFlags & CREATE_NEW_PROCESS_GROUP) != 0;

    ProcessPtr process = spawn(request);
    if (!process)
        return FALSE;
    HANDLE h = makeHandle(process);
    HANDLE thread = h ? makeHandle(process) : nullptr;
    if (!thread) {
        if (h)
            CloseHandle(h);
        return FALSE; // the process runs on; no handle could be made
    }
    info->hProcess = h;
    info->hThread = thread;
    info->dwProcessId = process->pid();
    info->dwThreadId = process->pid();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    if (!exitCode)
        return fail(ERROR_INVALID_PARAMETER);
    if (process == kCurrentProcess) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto p = processOf(process);
    if (!p)
        return FALSE;
    *exitCode = p->exitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    if (process == kCurrentProcess)
        std::_Exit(static_cast<int>(exitCode));
    auto p = processOf(process);
    if (!p)
        return FALSE;
    return p->terminate(exitCode) ? TRUE : FALSE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD pid)
{
    ProcessPtr p = openProcess(pid);
    if (!p)
        return nullptr;
    return makeHandle(std::move(p));
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }

DWORD GetProcessId(HANDLE process)
{
    if (process == kCurrentProcess)
        return GetCurrentProcessId();
    auto p = processOf(process);
    return p ? p->pid() : 0;
}
