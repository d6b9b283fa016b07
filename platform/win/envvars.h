#pragma once
// Environment variables of the process. Names are found without regard to case when no
// variable has the exact name, as Windows treats them.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

// Answers the length copied (without the zero); when the buffer is short, the size needed (with
// the zero) and nothing is copied; a missing variable: 0 with ERROR_ENVVAR_NOT_FOUND.
PLATFORM_API DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable. A name that is empty or holds '=': ERROR_INVALID_PARAMETER.
PLATFORM_API BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

inline DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size)
{
    return GetEnvironmentVariableA(name, buffer, size);
}
inline BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value) { return SetEnvironmentVariableA(name, value); }
