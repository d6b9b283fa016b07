#pragma once
// Critical sections: recursive locks of one process, taken again by the thread that holds them.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <pthread.h>

struct CRITICAL_SECTION {
    CRITICAL_SECTION() = default;
    CRITICAL_SECTION(const CRITICAL_SECTION&) = delete; // a lock is never copied
    CRITICAL_SECTION& operator=(const CRITICAL_SECTION&) = delete;

    pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    DWORD owningThread = 0; // thread id of the holder, 0 when free
    LONG recursionCount = 0;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
PLATFORM_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
// TRUE when the section is now held by the caller (free, or already held by it).
PLATFORM_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
// Leaving a section the caller does not hold is ignored.
PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);
PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);

namespace win {
// Holds a critical section for the life of the guard.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    explicit CriticalSectionGuard(CRITICAL_SECTION* cs) : CriticalSectionGuard(*cs) {}
    ~CriticalSectionGuard() { LeaveCriticalSection(&cs_); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CRITICAL_SECTION& cs_;
};
} // namespace win
