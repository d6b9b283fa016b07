/*
 * Replaces four message calls of the tracer with ones that append to a single process-wide list,
 * which tests read through messages() or contains() and empty with clear(). One mutex guards the
 * list, so threads may trace while a test reads it.
 */
#include "runtime/tests/tracerecorder.h"

#include "tracing/tracer.h"

#include <mutex>

namespace tracerecorder {
namespace {
std::mutex g_lock;
std::vector<Message> g_messages;

void record(bool common, const char* text, const char* text2, ulvo::TraceColor color)
{
    std::lock_guard guard(g_lock);
    // The one-text calls pass null for the second text; it is kept as empty, since a std::string
    // must not be built from null.
    g_messages.push_back({common, text ? text : "", text2 ? text2 : "", color});
}
} // namespace

std::vector<Message> messages()
{
    std::lock_guard guard(g_lock);
    return g_messages;
}

void clear()
{
    std::lock_guard guard(g_lock);
    g_messages.clear();
}

bool contains(const std::string& part)
{
    // Searches a copy, so the lock is not held during the loop.
    for (const Message& m : messages()) {
        if (m.text.find(part) != std::string::npos || m.text2.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace tracerecorder

void ulvo::Tracer::traceCommonPage(const char* text, TraceColor color)
{
    tracerecorder::record(true, text, nullptr, color);
}

void ulvo::Tracer::traceCommonPage(const char* text, const char* text2, TraceColor color)
{
    tracerecorder::record(true, text, text2, color);
}

void ulvo::Tracer::traceThreadPage(const char* text, TraceColor color)
{
    tracerecorder::record(false, text, nullptr, color);
}

void ulvo::Tracer::traceThreadPage(const char* text, const char* text2, TraceColor color)
{
    tracerecorder::record(false, text, text2, color);
}
