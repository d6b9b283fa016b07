#pragma once
// Processes: starting programs with an argument vector (never through a shell), waiting for their
// end, exit codes, ending them, and opening another process by id to wait for it.
//
// Program lookup: a program name with a "/" is used as it is; a bare name is looked for in the
// folder of the running program first (where the suite's programs are), then on PATH. A
// trailing ".exe" is dropped when the name with it is not found.
//
// Exit codes: the code the program passed to exit(); a process ended by TerminateProcess answers
// the code given there; one killed by another signal answers 128 + the signal number. The exit
// code of a process this process did not start cannot be known on Linux: it answers 0 once the
// process has ended.
//
// Processes started here are reaped when their end is seen; a process whose every handle was
// closed before it ended is reaped by a later call of this layer, so no zombie stays for long.
#include "platform/platform_api.h"
#include "platform/win/cmdline.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/wintypes.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace win {

// A process, waitable: signalled when it has ended.
class PLATFORM_API ProcessObject : public Waitable, public std::enable_shared_from_this<ProcessObject> {
public:
    ~ProcessObject() override;
    ObjectKind kind() const override { return ObjectKind::Process; }
    bool isPolled() const override { return true; }
    bool isSignaledLocked(DWORD) const override;

    DWORD pid() const { return pid_; }
    // True once the process has ended.
    bool hasEnded();
    // STILL_ACTIVE while it runs.
    DWORD exitCode();
    // Ends the process (SIGKILL); its exit code becomes `code`. False when it has ended already
    // (ERROR_ACCESS_DENIED) or may not be signalled.
    bool terminate(DWORD code);
    // Waits for the end; false on timeout.
    bool wait(DWORD milliseconds);

private:
    friend struct ProcessAccess;
    ProcessObject(DWORD pid, bool child, int pidfd);
    // Checks for the end without blocking; call with lock() held.
    bool pollLocked() const;

    const DWORD pid_;
    const bool child_; // started here: reaped with waitpid
    const int pidfd_;  // another process: its pidfd, or -1 (then /proc is polled)
    mutable bool ended_ = false;
    mutable DWORD exitCode_ = 0;
    DWORD terminateCode_ = 0;
    bool terminated_ = false;
};
using ProcessPtr = std::shared_ptr<ProcessObject>;

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Starts `program` with `args` (argv[1]..., argv[0] is the program as given), in
// `workingFolder` (empty: the current one), with this process's environment plus `additions`
// (same names replace). Texts are UTF-8. Standard input, output and error are this process's;
// no other descriptor is passed on. Null with the last error set (ERROR_FILE_NOT_FOUND for a
// missing program, ERROR_DIRECTORY for a missing working folder).
PLATFORM_API ProcessPtr startProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& workingFolder = {},
                                     const EnvironmentAdditions& additions = {});

// Opens a running process by id (any process of the system); null (ERROR_INVALID_PARAMETER)
// when there is none.
PLATFORM_API ProcessPtr openProcess(DWORD pid);

// The full path of the program a name stands for (see the lookup rule above); empty when none.
PLATFORM_API std::string findProgram(const std::string& program);


} // namespace win

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;
using STARTUPINFO = STARTUPINFOA;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread; // a second handle of the process (Linux has no separate main-thread object)
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. The command line is split into arguments by splitCommandLine (no shell is
// involved); the program is `applicationName` when given, else the first argument. Texts are
// Windows-1251. `environment` (optional) is a block "NAME=value\0...\0\0" that replaces the
// environment. With STARTF_USESTDHANDLES, handles of files opened by CreateFileA become the
// child's standard input, output and error. Creation flags about consoles and windows are
// ignored; CREATE_SUSPENDED is refused (ERROR_NOT_SUPPORTED).
PLATFORM_API BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                 LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                                 LPPROCESS_INFORMATION processInformation);
inline BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                          LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                          LPPROCESS_INFORMATION processInformation)
{
    return CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                          creationFlags, environment, currentDirectory, startupInfo, processInformation);
}
PLATFORM_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
PLATFORM_API BOOL TerminateProcess(HANDLE process, UINT exitCode);
// A handle that waits for a process of the system; null when there is no such process.
PLATFORM_API HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid);
// The pseudo-handle of this process (not in the handle table: closing it does nothing).
PLATFORM_API HANDLE GetCurrentProcess();
PLATFORM_API DWORD GetProcessId(HANDLE process);
