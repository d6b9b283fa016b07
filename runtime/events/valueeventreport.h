#pragma once
// The one way by which the event types, vectors, trains, heaps, the vector registry and the
// component runtime speak: trace lines into the common page, the calling thread's page or a page
// of the speaker's own, and reports (ReportUlvo, ReportUlvoError, ReportApiError). Tests replace
// the delivery with a sink to see what was said, since the trace pages keep nothing while no trace
// thread runs.
#include "runtime/devruntime_api.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ulvo {
class ITracePage;
}

namespace runtime::events {

struct Said {
    enum Kind { TraceCommon, TraceThread, Report, ReportError, TracePage };
    Kind kind;
    std::string text;     // Windows-1251
    std::string caption;  // reports only; empty for a null caption (TracePage: the page, if any)
    int target = 0;       // reports only: EDirectReport bits
    std::uint32_t color = 0; // traces only: 0x00BBGGRR
};

// With a sink, everything said goes to it instead of the trace pages and boxes; an empty function
// restores the normal delivery. Meant for tests. The sink is called on the speaking thread, outside
// any lock of this module. When setSink returns, no other thread is inside the previous sink any
// more and none will call it again, so a sink may use an object that ends right after it is
// replaced. A sink may replace itself; it must not wait for a thread that is replacing it.
DEVRUNTIME_API void setSink(std::function<void(const Said&)> sink);

void traceCommon(const char* text, std::uint32_t color);
void traceThread(const char* text, std::uint32_t color);
void report(const char* text, const char* caption, int target);
void reportError(const char* text, const char* caption, int target);
// ReportApiError; a sink sees it as ReportError with the text ReportApiError would report.
void reportApiError(std::uint32_t code, const char* text, const char* caption, int target);
// A message into a page the speaker owns; without a page it is dropped (a sink still sees it,
// with an empty caption; with a page the caption is "page").
void tracePage(ulvo::ITracePage* page, const char* text, std::uint32_t color);

} // namespace runtime::events
