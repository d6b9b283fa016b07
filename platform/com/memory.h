#pragma once
// Memory that COM hands between caller and callee: task memory and BSTR strings.
#include "platform/com/guid.h"
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

// Task memory: a block that either side may free. CoTaskMemAlloc(0) answers a valid block;
// CoTaskMemFree(nullptr) does nothing.
PLATFORM_API void* CoTaskMemAlloc(SIZE_T size);
PLATFORM_API void* CoTaskMemRealloc(void* block, SIZE_T size);
PLATFORM_API void CoTaskMemFree(void* block);

// A BSTR is UTF-16 text preceded by its length in bytes (32 bits) and followed by a zero
// character; the pointer addresses the first character. A null BSTR is the empty string.
using BSTR = OLECHAR*;

// A copy of zero-terminated text (null for null text).
PLATFORM_API BSTR SysAllocString(LPCOLESTR text);
// `length` characters of text, or uninitialised (zeroed) characters when text is null.
PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
PLATFORM_API void SysFreeString(BSTR text);
// Replaces *target with a copy of text; FALSE when memory runs out (the old string is then kept).
PLATFORM_API BOOL SysReAllocString(BSTR* target, LPCOLESTR text);
PLATFORM_API UINT SysStringLen(BSTR text);
PLATFORM_API UINT SysStringByteLen(BSTR text);
