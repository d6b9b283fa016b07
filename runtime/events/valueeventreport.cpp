#include "runtime/events/valueeventreport.h"

#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace runtime::events {
namespace {

// A sink in force and the calls inside it. A sink usually captures an object of its installer (a
// test's record of what was said) that ends right after the sink is replaced, so setSink waits
// until no other thread is inside the old sink before it returns.
struct Sink {
    std::function<void(const Said&)> deliver;
    int calls = 0; // under sinkLock()
};

std::mutex& sinkLock()
{
    static std::mutex m;
    return m;
}

std::condition_variable& sinkLeft()
{
    static std::condition_variable c;
    return c;
}

std::shared_ptr<Sink>& sinkSlot()
{
    static std::shared_ptr<Sink> s;
    return s;
}

// The sink this thread is inside, if any: replacing it from within must not wait for itself.
thread_local const Sink* tInside = nullptr;

// Hands what `make` says to the sink in force; false without one (nothing is made then).
template <class Make>
bool toSink(Make make)
{
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(sinkLock());
        sink = sinkSlot();
        if (!sink)
            return false;
        ++sink->calls;
    }
    const Sink* outer = std::exchange(tInside, sink.get());
    struct Leave {
        const std::shared_ptr<Sink>& sink;
        const Sink* outer;
        ~Leave()
        {
            tInside = outer;
            std::lock_guard lock(sinkLock());
            if (--sink->calls == 0)
                sinkLeft().notify_all();
        }
    } leave{sink, outer};
    sink->deliver(make());
    return true;
}

} // namespace

void setSink(std::function<void(const Said&)> sink)
{
    std::unique_lock lock(sinkLock());
    std::shared_ptr<Sink> old = std::move(sinkSlot());
    sinkSlot() = sink ? std::make_shared<Sink>(Sink{std::move(sink), 0}) : nullptr;
    if (!old)
        return;
    const int own = tInside == old.get() ? 1 : 0;
    sinkLeft().wait(lock, [&] { return old->calls <= own; });
}

void traceCommon(const char* text, std::uint32_t color)
{
    if (toSink([&] { return Said{Said::TraceCommon, text ? text : "", {}, 0, color}; }))
        return;
    ulvo::Tracer::traceCommonPage(text, static_cast<ulvo::TraceColor>(color));
}

void traceThread(const char* text, std::uint32_t color)
{
    if (toSink([&] { return Said{Said::TraceThread, text ? text : "", {}, 0, color}; }))
        return;
    ulvo::Tracer::traceThreadPage(text, static_cast<ulvo::TraceColor>(color));
}

void report(const char* text, const char* caption, int target)
{
    if (toSink([&] { return Said{Said::Report, text ? text : "", caption ? caption : "", target, 0}; }))
        return;
    ReportUlvo(text, caption, target);
}

void reportError(const char* text, const char* caption, int target)
{
    if (toSink([&] { return Said{Said::ReportError, text ? text : "", caption ? caption : "", target, 0}; }))
        return;
    ReportUlvoError(text, caption, target);
}

void reportApiError(std::uint32_t code, const char* text, const char* caption, int target)
{
    const auto said = [&] {
        std::string message = text ? text : "";
        if (code != 0) {
            message += "\n";
            message += TranslateApiError(code).toStdString();
        }
        return Said{Said::ReportError, message, caption ? caption : "", target, 0};
    };
    if (toSink(said))
        return;
    ReportApiError(code, text, caption, target);
}

void tracePage(ulvo::ITracePage* page, const char* text, std::uint32_t color)
{
    if (toSink([&] { return Said{Said::TracePage, text ? text : "", page ? "page" : "", 0, color}; }))
        return;
    if (page)
        page->trace(text ? text : "", static_cast<ulvo::TraceColor>(color));
}

} // namespace runtime::events
