/*
 * Sends a report to the trace pages and the message box that the caller's target bits select.
 * ReportUlvo and ReportUlvoError replace a null caption, trace first and then show the box, so the
 * trace is written before MessageBoxA waits for the user. ReportApiError builds a longer text and
 * passes it to ReportUlvoError, so the flag Hide holds back its box as well.
 */
#include "runtime/report.h"

#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/win/errortext.h"
#include "platform/win/heap.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/cp1251literal.h"
#include "tracing/tracer.h"

namespace {

constexpr auto kInfoColor = static_cast<ulvo::TraceColor>(0x0080FF80);
constexpr auto kErrorColor = static_cast<ulvo::TraceColor>(0x000000FF);
constexpr auto kDefaultReportCaption = runtime::detail::cp1251(u8"Отчет");
constexpr auto kDefaultErrorCaption = runtime::detail::cp1251(u8"Ошибка");

void traceTo(EDirectReport target, const char* caption, const char* text, ulvo::TraceColor color)
{
    // The bits are tested one by one, so 3 writes to both pages and 0 to neither.
    if (target & DirectCommonPage)
        ulvo::Tracer::traceCommonPage(caption, text ? text : "", color);
    if (target & DirectThreadPage)
        ulvo::Tracer::traceThreadPage(caption, text ? text : "", color);
}

} // namespace

namespace project::detail {

bool hideFlagSet()
{
    // The flag form of the command-line keys: a slash or two hyphens, the word Hide in any case,
    // then a key boundary ("/hidden" is another key).
    return GetValueEnvironment("Hide", nullptr, 0, EDirectReport{}) != 0;
}

} // namespace project::detail

void ReportUlvo(const char* text, const char* caption, EDirectReport target)
{
    if (!caption)
        caption = kDefaultReportCaption.data();
    traceTo(target, caption, text, kInfoColor);
    if (target & DirectInfoBox)
        MessageBoxA(nullptr, text ? text : "", caption, MB_ICONINFORMATION | MB_SYSTEMMODAL);
}

void ReportUlvoError(const char* text, const char* caption, EDirectReport target)
{
    if (!caption)
        caption = kDefaultErrorCaption.data();
    traceTo(target, caption, text, kErrorColor);
    // The bit is tested first, so the command line is searched only when a box is wanted.
    if ((target & DirectErrorBox) && !project::detail::hideFlagSet())
        MessageBoxA(nullptr, text ? text : "", caption, MB_ICONHAND | MB_SYSTEMMODAL);
}

void ReportApiError(DWORD code, const char* text, const char* caption, EDirectReport target)
{
    CString message(text);
    if (code != 0) {
        message += "\n";
        message += TranslateApiError(code);
    }
    ReportUlvoError(message, caption, target);
}

CString TranslateApiError(DWORD code)
{
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of &buffer. IGNORE_INSERTS leaves marks such as %1 in place, as no arguments are
    // passed for them.
    constexpr DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    auto lookup = [](DWORD c, CString& out) {
        char* buffer = nullptr;
        DWORD n = FormatMessageA(flags, nullptr, c, 0x0400, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
        if (n == 0 || !buffer)
            return false;
        // The text must be taken before LocalFree ends the buffer's life.
        out = CString(buffer, static_cast<int>(n));
        LocalFree(buffer);
        return true;
    };
    CString text;
    if (lookup(code, text))
        return text;
    // The text of the error that the failed lookup itself left behind.
    const DWORD failure = GetLastError();
    if (lookup(failure, text))
        return text;
    // When neither code has a text, ReportApiError's message ends with the bare line feed.
    return CString();
}
