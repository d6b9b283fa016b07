#pragma once
// Clocks and time conversions. FILETIME is 100-ns ticks since 1601-01-01 UTC; local time comes
// from the C library's zone database (TZ), with the offset in force at the converted instant, so
// conversions are right for any year and any zone (half-hour and 45-minute zones included).
//
// The process-wide time scale: long fixed waits and timers (seconds to days) divide their length
// by it, so tests can run them fast. Nothing else follows it; waits on outside programs and
// user-interface debounce timers use plain lengths.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <chrono>

PLATFORM_API void GetSystemTimeAsFileTime(LPFILETIME time);
PLATFORM_API void GetSystemTime(LPSYSTEMTIME time);
PLATFORM_API void GetLocalTime(LPSYSTEMTIME time);
// FALSE with ERROR_INVALID_PARAMETER for a value past year 30827 or a field out of range.
PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
PLATFORM_API BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
// A local time that occurs twice (the hour the clocks go back) answers its first occurrence; one
// that does not occur (the hour skipped) is read with the offset in force before the change.
PLATFORM_API BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// Milliseconds of a monotonic clock; the 32-bit form wraps after 49.7 days.
PLATFORM_API DWORD GetTickCount();
PLATFORM_API ULONGLONG GetTickCount64();
// Sleep(0) gives up the rest of the time slice; INFINITE sleeps for ever.
PLATFORM_API void Sleep(DWORD milliseconds);
// A monotonic counter of 10 MHz.
PLATFORM_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
PLATFORM_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace win {

// FILETIME as one number, and back.
constexpr ULONGLONG fileTimeTicks(const FILETIME& ft)
{
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME toFileTime(ULONGLONG ticks)
{
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}
// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ull;
inline constexpr ULONGLONG kTicksPerSecond = 10000000ull;

// The time scale: ULVO_TIME_SCALE read once (default 1).
PLATFORM_API double timeScale();
// Sets the scale for this process (tests); a value that is not a positive finite number means 1.
PLATFORM_API void setTimeScale(double scale);
// The scale a text gives: a positive finite number ("2", "0.5", "1000"); anything else answers 1
// and says so on stderr.
PLATFORM_API double timeScaleFromText(const char* text);
// A long fixed wait divided by the scale: 0 and INFINITE stay as they are, any other wait is at
// least 1 ms and never becomes INFINITE.
PLATFORM_API DWORD scaled(DWORD milliseconds);
PLATFORM_API std::chrono::milliseconds scaledDuration(std::chrono::milliseconds wait);

} // namespace win
