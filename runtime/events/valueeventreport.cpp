#include "runtime/events/valueeventreport.h"

#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <memory>
#include <mutex>

namespace runtime::events {
namespace {

std::mutex& sinkLock()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<std::function<void(const Said&)>>& sinkSlot()
{
    static std::shared_ptr<std::function<void(const Said&)>> s;
    return s;
}

// The sink in force, if any (a copy of the pointer, so a sink may be replaced while another
// thread is inside it).
std::shared_ptr<std::function<void(const Said&)>> currentSink()
{
    std::lock_guard lock(sinkLock());
    return sinkSlot();
}

} // namespace

void setSink(std::function<void(const Said&)> sink)
{
    std::lock_guard lock(sinkLock());
    sinkSlot() = sink ? std::make_shared<std::function<void(const Said&)>>(std::move(sink)) : nullptr;
}

void traceCommon(const char* text, std::uint32_t color)
{
    if (auto sink = currentSink()) {
        (*sink)(Said{Said::TraceCommon, text ? text : "", {}, 0, color});
        return;
    }
    ulvo::Tracer::traceCommonPage(text, static_cast<ulvo::TraceColor>(color));
}

void traceThread(const char* text, std::uint32_t color)
{
    if (auto sink = currentSink()) {
        (*sink)(Said{Said::TraceThread, text ? text : "", {}, 0, color});
        return;
    }
    ulvo::Tracer::traceThreadPage(text, static_cast<ulvo::TraceColor>(color));
}

void report(const char* text, const char* caption, int target)
{
    if (auto sink = currentSink()) {
        (*sink)(Said{Said::Report, text ? text : "", caption ? caption : "", target, 0});
        return;
    }
    ReportUlvo(text, caption, target);
}

void reportError(const char* text, const char* caption, int target)
{
    if (auto sink = currentSink()) {
        (*sink)(Said{Said::ReportError, text ? text : "", caption ? caption : "", target, 0});
        return;
    }
    ReportUlvoError(text, caption, target);
}

void reportApiError(std::uint32_t code, const char* text, const char* caption, int target)
{
    if (auto sink = currentSink()) {
        std::string message = text ? text : "";
        if (code != 0) {
            message += "\n";
            message += TranslateApiError(code).toStdString();
        }
        (*sink)(Said{Said::ReportError, message, caption ? caption : "", target, 0});
        return;
    }
    ReportApiError(code, text, caption, target);
}

void tracePage(ulvo::ITracePage* page, const char* text, std::uint32_t color)
{
    if (auto sink = currentSink()) {
        (*sink)(Said{Said::TracePage, text ? text : "", page ? "page" : "", 0, color});
        return;
    }
    if (page)
        page->trace(text ? text : "", static_cast<ulvo::TraceColor>(color));
}

} // namespace runtime::events
