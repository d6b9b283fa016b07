#pragma once
// The service control manager: installed services, their start, control and status, and the
// dispatcher a service process runs.
//
// Database: a service is the registry key HKLM "System\CurrentControlSet\Services\<name>" with
// the values Type, Start, ErrorControl, ImagePath, DisplayName, ObjectName, DependOnService
// (REG_MULTI_SZ), Description, FailureActions (binary: reset period, then delay and type of each
// action), FailureCommand. A password is never stored. What the service last reported is the
// binary value "Status" (one value, so a reader never sees half a report): its SERVICE_STATUS,
// its process id and the process's start time in clock ticks (so that a reused process id is not
// taken for the service). "Control" is the slot of the last control sent, "DeletePending" the
// mark of a service to delete once stopped.
//
// Processes: StartService runs the image path (split as Windows splits a command line, no shell)
// as a process of its own session, with standard input, output and error on /dev/null and the
// environment variable ULVO_SERVICE_NAME naming the service; the process is not a child of the
// caller (no zombie is left with it). The service runs as the caller's user: the account is kept
// as text only ("LocalSystem" is the account of whoever runs the manager, never root).
// A process that has ended without reporting SERVICE_STOPPED is answered as stopped with the exit
// code ERROR_PROCESS_ABORTED.
//
// Controls: ControlService puts the code in the service's control slot and signals the named
// event "ulvo.service.<name>.control"; the dispatcher of the service process calls the handler on
// its own thread and signals "ulvo.service.<name>.done"; the caller waits for that at most 30 s
// (scaled) and answers ERROR_SERVICE_REQUEST_TIMEOUT otherwise. Controls to one service are
// serialised by the named mutex "ulvo.service.<name>.lock".
//
// The program ServiceManager (manager.cpp) starts the "auto" services and applies the failure
// actions. Not built: the service list enumeration, arguments of StartService (the service main
// is given the service name only), share-process services, access rights (every caller has all
// of them).
//
// Errors: FALSE or null with the last error set: ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER,
// ERROR_INVALID_NAME, ERROR_SERVICE_DOES_NOT_EXIST (1060), ERROR_SERVICE_EXISTS (1073),
// ERROR_SERVICE_MARKED_FOR_DELETE (1072), ERROR_SERVICE_ALREADY_RUNNING (1056),
// ERROR_SERVICE_DISABLED (1058), ERROR_SERVICE_NOT_ACTIVE (1062), ERROR_INVALID_SERVICE_CONTROL
// (1052), ERROR_SERVICE_CANNOT_ACCEPT_CTRL (1061), ERROR_SERVICE_REQUEST_TIMEOUT (1053),
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT (1063, a dispatcher in a process the manager did not
// start), ERROR_INSUFFICIENT_BUFFER (the size needed is given), ERROR_FILE_NOT_FOUND (the image's
// program is missing) or a registry error. Every function may be called from any thread.
#include "platform/platform_api.h"
#include "platform/win/pathsfile.h" // GENERIC_READ
#include "platform/win/wintypes.h"

struct ServiceHandleObject;
using SC_HANDLE = ServiceHandleObject*;
using LPSC_HANDLE = SC_HANDLE*;
struct ServiceStatusObject;
using SERVICE_STATUS_HANDLE = ServiceStatusObject*;

// Service types
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100;
// Start types
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
// Error control
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFFu;
// States
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;
// Controls
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 4;
// Access rights (kept, not enforced)
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
constexpr DWORD DELETE = 0x00010000;
// ChangeServiceConfig2 / QueryServiceConfig2 levels
constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;
constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS = 2;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct QUERY_SERVICE_CONFIGA {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPSTR lpBinaryPathName;
    LPSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPSTR lpDependencies; // "a\0b\0\0"
    LPSTR lpServiceStartName;
    LPSTR lpDisplayName;
};
using LPQUERY_SERVICE_CONFIGA = QUERY_SERVICE_CONFIGA*;

struct SERVICE_DESCRIPTIONA {
    LPSTR lpDescription;
};

enum SC_ACTION_TYPE : DWORD { SC_ACTION_NONE = 0, SC_ACTION_RESTART = 1, SC_ACTION_REBOOT = 2, SC_ACTION_RUN_COMMAND = 3 };
struct SC_ACTION {
    SC_ACTION_TYPE Type;
    DWORD Delay;
};
struct SERVICE_FAILURE_ACTIONSA {
    DWORD dwResetPeriod;
    LPSTR lpRebootMsg;
    LPSTR lpCommand;
    DWORD cActions;
    SC_ACTION* lpsaActions;
};

using LPSERVICE_MAIN_FUNCTIONA = void (*)(DWORD argc, LPSTR* argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);
struct SERVICE_TABLE_ENTRYA {
    LPSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};

// ---- the manager's side

// A handle to the manager. `machine` and `database` must be null or empty (this machine only).
PLATFORM_API SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
PLATFORM_API BOOL CloseServiceHandle(SC_HANDLE handle);
// Creates the service's record. Names: not empty, at most 256 characters, no "/" or "\".
// `dependencies` is a list "a\0b\0\0" or null; `password` is not kept.
PLATFORM_API SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access,
                                      DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPath,
                                      LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies, LPCSTR account,
                                      LPCSTR password);
PLATFORM_API SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
// Deletes the record now when the service is stopped, else when it reports SERVICE_STOPPED or
// is seen to have ended; meanwhile OpenService answers ERROR_SERVICE_MARKED_FOR_DELETE.
PLATFORM_API BOOL DeleteService(SC_HANDLE service);
// Changes the fields given (SERVICE_NO_CHANGE, null: unchanged).
PLATFORM_API BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                                       LPCSTR binaryPath, LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies,
                                       LPCSTR account, LPCSTR password, LPCSTR displayName);
// The record packed into `config` (strings after the structure); ERROR_INSUFFICIENT_BUFFER with
// `needed` when `size` is short.
PLATFORM_API BOOL QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD size, LPDWORD needed);
// Levels SERVICE_CONFIG_DESCRIPTION (SERVICE_DESCRIPTIONA; a null text leaves it, "" removes it)
// and SERVICE_CONFIG_FAILURE_ACTIONS (SERVICE_FAILURE_ACTIONSA, stored only).
PLATFORM_API BOOL ChangeServiceConfig2A(SC_HANDLE service, DWORD level, LPVOID info);
// Level SERVICE_CONFIG_DESCRIPTION only, packed as QueryServiceConfigA packs.
PLATFORM_API BOOL QueryServiceConfig2A(SC_HANDLE service, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Starts the service's process; its state is then SERVICE_START_PENDING until it reports.
PLATFORM_API BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
// Sends a control (1 to 5, or 128 to 255) and answers the status after the handler returned.
PLATFORM_API BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
PLATFORM_API BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);

namespace win {
// The id of the service's process while it is not stopped, else 0.
PLATFORM_API DWORD serviceProcessId(SC_HANDLE service);
} // namespace win

// ---- the service's side

// Runs the service: the first entry's main function on a thread of its own, the handler of each
// control on the calling thread; returns once the service reported SERVICE_STOPPED.
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT in a process that the manager did not start.
PLATFORM_API BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table);
// The status handle of the running service (`name` is that of the service this process runs).
PLATFORM_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler);
// Publishes the status; SERVICE_STOPPED also lets the dispatcher return.
PLATFORM_API BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);

inline SC_HANDLE OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access)
{
    return OpenSCManagerA(machine, database, access);
}
inline SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR name, DWORD access) { return OpenServiceA(manager, name, access); }
inline BOOL StartService(SC_HANDLE service, DWORD argc, LPCSTR* argv) { return StartServiceA(service, argc, argv); }
