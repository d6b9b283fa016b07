#pragma once
// Thread-local slots: an index allocated for the process, holding one pointer per thread.
// A slot reads null in every thread until that thread sets it, also after it has been freed and
// allocated again.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;
// Slots of the process, as on Windows (the minimum plus the expansion slots).
constexpr DWORD TLS_SLOT_COUNT = 1088;

// The lowest free index, or TLS_OUT_OF_INDEXES with ERROR_NO_MORE_ITEMS.
PLATFORM_API DWORD TlsAlloc();
// The calling thread's value; on success the last error is ERROR_SUCCESS (null is a value).
// An index that is not allocated: null with ERROR_INVALID_PARAMETER.
PLATFORM_API LPVOID TlsGetValue(DWORD index);
PLATFORM_API BOOL TlsSetValue(DWORD index, LPVOID value);
PLATFORM_API BOOL TlsFree(DWORD index);
