#pragma once
// Global memory blocks, as the clipboard exchanges them. A moveable block's handle is an id of
// the process-wide handle table (GlobalLock gives its address); a fixed block's handle is its
// address, as on Windows. A handle that is not a live block is refused (ERROR_INVALID_HANDLE).
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;

constexpr DWORD ERROR_NOT_LOCKED = 158;

// Null on failure (ERROR_NOT_ENOUGH_MEMORY, or ERROR_INVALID_PARAMETER for unknown flags).
PLATFORM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address; each lock of a moveable block is counted.
PLATFORM_API LPVOID GlobalLock(HGLOBAL block);
// Nonzero while the block stays locked; 0 with last error NO_ERROR when the last lock went,
// ERROR_NOT_LOCKED when it was not locked.
PLATFORM_API BOOL GlobalUnlock(HGLOBAL block);
// The size asked for at allocation; 0 for a bad handle.
PLATFORM_API SIZE_T GlobalSize(HGLOBAL block);
// Null on success, the handle when it is not a live block.
PLATFORM_API HGLOBAL GlobalFree(HGLOBAL block);
// The lock count in the low byte; GMEM_INVALID_HANDLE for a bad handle.
PLATFORM_API UINT GlobalFlags(HGLOBAL block);
