#pragma once
// Reports of the MFC layer: every notable event and every failure goes to the calling thread's
// trace page, the common trace page and/or a message box, as the caller's target bits say.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

enum EDirectReport : std::uint32_t {
    DirectThreadPage = 1, // the calling thread's trace page
    DirectCommonPage = 2, // the process's common trace page
    DirectErrorBox = 4,   // an error box (ReportUlvoError and ReportApiError only)
    DirectInfoBox = 8,    // an information box (ReportUlvo only)
};
constexpr EDirectReport operator|(EDirectReport a, EDirectReport b)
{
    return static_cast<EDirectReport>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

// A report in the info colour; caption "Отчет" when null.
DEVRUNTIME_API void ReportUlvo(const char* text, const char* caption, EDirectReport target);
// An error report in pure red; caption "Ошибка" when null. The box is suppressed in a process
// started with the flag Hide.
DEVRUNTIME_API void ReportUlvoError(const char* text, const char* caption, EDirectReport target);
// An error report of a failed system call: the text, a line feed and the system's text of `code`
// (nothing appended for 0).
DEVRUNTIME_API void ReportApiError(DWORD code, const char* text, const char* caption, EDirectReport target);
// The system's text of an error code, as the system gives it.
DEVRUNTIME_API CString TranslateApiError(DWORD code);

// Callers throughout the suite pass plain numbers as targets.
inline void ReportUlvo(const char* text, const char* caption, int target)
{
    ReportUlvo(text, caption, static_cast<EDirectReport>(target));
}
inline void ReportUlvoError(const char* text, const char* caption, int target)
{
    ReportUlvoError(text, caption, static_cast<EDirectReport>(target));
}
inline void ReportApiError(DWORD code, const char* text, const char* caption, int target)
{
    ReportApiError(code, text, caption, static_cast<EDirectReport>(target));
}

namespace project::detail {
// Whether the process was started with the flag Hide (GetValueEnvironment in its flag form,
// without a report).
DEVRUNTIME_API bool hideFlagSet();
} // namespace project::detail
