#pragma once
// The computer's name.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <string>

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// The host name as Windows shows the computer name: its first label, upper-cased, at most
// MAX_COMPUTERNAME_LENGTH characters. `size` holds the buffer's size in characters and receives
// the length written (without the zero); when the buffer is short: FALSE, ERROR_BUFFER_OVERFLOW
// and `size` receives the size needed (with the zero).
PLATFORM_API BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
inline BOOL GetComputerName(LPSTR buffer, LPDWORD size) { return GetComputerNameA(buffer, size); }

namespace win {
// The host name as the system has it (gethostname), unchanged.
PLATFORM_API std::string hostName();
} // namespace win
