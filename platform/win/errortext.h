#pragma once
// Readable English texts of the error codes, as the system's message table gives them.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <cstdarg>
#include <string>

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100u;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200u;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400u;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800u;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000u;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000u;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FFu;

constexpr DWORD LANG_NEUTRAL = 0x00;
constexpr DWORD SUBLANG_DEFAULT = 0x01;
constexpr WORD MAKELANGID(WORD primary, WORD sub) { return static_cast<WORD>((sub << 10) | primary); }

namespace win {
// The text of a Windows error code (also of an HRESULT that wraps one, and of the common COM
// failure codes), without a line break at the end. Unknown codes answer "Unknown error <code>."
// (see hasErrorText).
PLATFORM_API std::string errorText(DWORD code);
// Whether errorText knows the code.
PLATFORM_API bool hasErrorText(DWORD code);
} // namespace win

// Only FORMAT_MESSAGE_FROM_SYSTEM is served (other sources: 0 with ERROR_INVALID_PARAMETER); the
// language is ignored. The text ends with "\r\n" unless FORMAT_MESSAGE_MAX_WIDTH_MASK bits are set.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really a `LPSTR*` that receives a block to free
// with LocalFree (platform/win/heap.h). Answers the length written without the terminating zero,
// or 0 with the last error set (ERROR_MR_MID_NOT_FOUND for an unknown code,
// ERROR_INSUFFICIENT_BUFFER when the buffer is short).
PLATFORM_API DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                                  DWORD size, va_list* arguments);
inline DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                           va_list* arguments)
{
    return FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}
