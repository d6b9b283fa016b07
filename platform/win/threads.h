#pragma once
// Threads and thread and process ids.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

// The kernel's ids: a thread id is unique in the system while the thread lives.
PLATFORM_API DWORD GetCurrentThreadId();
PLATFORM_API DWORD GetCurrentProcessId();

// ---- Threads created here
//
// CreateThread starts a thread whose object is waitable (win::Waitable): it is signalled when the
// thread ends, so WaitForSingleObject(thread, ms) is a timed join. The thread is detached: it
// cleans up after itself whether or not anyone waits or holds a handle. A handle keeps the
// object (exit code, id) after the thread ended, until CloseHandle.
struct SECURITY_ATTRIBUTES;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

constexpr DWORD CREATE_SUSPENDED = 0x00000004u;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000u;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

constexpr DWORD THREAD_TERMINATE = 0x0001u;
constexpr DWORD THREAD_SUSPEND_RESUME = 0x0002u;
constexpr DWORD THREAD_QUERY_INFORMATION = 0x0040u;
constexpr DWORD THREAD_SET_INFORMATION = 0x0020u;
constexpr DWORD THREAD_ALL_ACCESS = 0x1FFFFFu;

// A stack size below the system's default is raised to it. With CREATE_SUSPENDED the start
// routine runs after ResumeThread. `threadId` receives the id of the new thread.
PLATFORM_API HANDLE CreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                                 LPVOID parameter, DWORD flags, LPDWORD threadId);
// Answers the previous suspend count (0 for a running thread), or (DWORD)-1 on a bad handle.
PLATFORM_API DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while the thread runs, then its exit code.
PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Best effort: the priority is kept and answered by GetThreadPriority even when the system
// refuses to apply it. Values other than the THREAD_PRIORITY_ ones: ERROR_INVALID_PARAMETER.
PLATFORM_API BOOL SetThreadPriority(HANDLE thread, int priority);
PLATFORM_API int GetThreadPriority(HANDLE thread);
// A running thread cannot be killed safely here: it is abandoned instead. Its handle reports
// the exit code given and becomes signalled; the thread itself runs on, detached, and is
// reported once on stderr and to the abandon hook. A thread created suspended that never ran
// ends without running; TerminateThread on the calling thread is ExitThread.
PLATFORM_API BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Ends the calling thread (its stack unwinds; thread-local objects are destroyed).
[[noreturn]] PLATFORM_API void ExitThread(DWORD exitCode);
// The pseudo handle of the calling thread; accepted by the thread functions, never closed.
PLATFORM_API HANDLE GetCurrentThread();
// A new handle to a thread created here, by its id; null with ERROR_INVALID_PARAMETER for an
// unknown id.
PLATFORM_API HANDLE OpenThread(DWORD access, BOOL inheritHandle, DWORD threadId);
PLATFORM_API BOOL SwitchToThread();

namespace win {
// Called once for each abandoned thread (TerminateThread), besides the line on stderr.
using AbandonReportHook = void (*)(DWORD threadId, const char* what);
PLATFORM_API void setAbandonReportHook(AbandonReportHook hook);
// Names the calling thread for debuggers and `ps` (at most 15 bytes are kept, cut at a whole
// UTF-8 character).
PLATFORM_API void setCurrentThreadName(const char* name);
} // namespace win
