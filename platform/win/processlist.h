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
PLATFORM_API std::vector<ProcessInfo> listProcesses();

namespace detail {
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
