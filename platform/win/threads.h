#pragma once
// Threads and thread and process ids.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

// The kernel's ids: a thread id is unique in the system while the thread lives.
PLATFORM_API DWORD GetCurrentThreadId();
PLATFORM_API DWORD GetCurrentProcessId();
