#pragma once
// The running processes of the system, read from /proc, and the Toolhelp snapshot on top.
#include "platform/platform_api.h"
#include "platform/win/sync.h"
#include "platform/win/wintypes.h"

#include <string>
#include <vector>

namespace win {

struct ProcessInfo {
    DWORD pid = 0;
    DWORD parentPid = 0;
    // The file name of the program (no folder): of its executable when readable, else of its
    // first argument, else the kernel's short name.
    std::string exeName;
    std::vector<std::string> args; // argv, argv[0] included; empty for kernel threads
};

// Every process visible in /proc, by increasing id. Processes that end while the list is read
// are left out.
//
// A process is listed with the program it runs and that program's own arguments, never with a
// mix of two programs and never, while it lives, with no arguments at all. A process in the
// middle of exec (its new memory built, its arguments not yet copied in: the command line reads
// empty) is read again, a bounded number of times over a fraction of a second; one that is still
// between two programs after that is left out, as one that is ending: a later list shows it. A
// child that was forked (or spawned) and has not yet started a program of its own runs its
// parent's program and is listed so, with its parent's program and arguments: callers that look
// for a process by its program or arguments must allow that such a copy comes and goes.
// Kernel threads and zombies are listed with no arguments and their kernel short name.
//
// May be called from any thread; it may sleep (briefly) while a process finishes its exec.
PLATFORM_API std::vector<ProcessInfo> listProcesses();

namespace detail {
// What a reading of one process looks at: the files and links of /proc, and a pause between two
// reads. The system's is used by listProcesses; tests give their own to play a process in exec.
class ProcSource {
public:
    virtual ~ProcSource() = default;
    virtual bool read(const std::string& path, std::string& out) = 0; // as readProcFile
    virtual std::string link(const std::string& path) = 0;            // the target; empty when unreadable
    virtual void pause(int attempt) = 0;                              // before read number `attempt` (1, 2, ...)
};
// How many times one process is read before it is left out as still between two programs.
constexpr int kProcessReadAttempts = 30;
// One process as listProcesses reads it: false when it ended, or was still in exec after every read.
PLATFORM_API bool readProcess(DWORD pid, ProcessInfo& info, ProcSource& source);
// The whole content of a file of /proc into `out`; false when it cannot be opened or a read fails
// (a process that ends while its files are read: ESRCH), never an exception.
PLATFORM_API bool readProcFile(const std::string& path, std::string& out);
} // namespace detail

} // namespace win

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH]; // Windows-1251; cut to MAX_PATH - 1 bytes
};
using LPPROCESSENTRY32 = PROCESSENTRY32*;

// A snapshot of the running processes (only TH32CS_SNAPPROCESS); INVALID_HANDLE_VALUE on failure.
// Close it with CloseHandle.
PLATFORM_API HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD pid);
// The first and next entries; FALSE with ERROR_NO_MORE_FILES after the last. dwSize must be set.
PLATFORM_API BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
PLATFORM_API BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
