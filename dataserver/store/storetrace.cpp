/*
 * Sends each trace line to a tracer page and then to the sink if one is set, so the sink gets the
 * line even when there is no page. Handles from NewFilePage share one parent page, counted under a
 * mutex, and each handle's deleter gives its count back.
 */
#include "dataserver/store/storetrace.h"

#include "tracing/tracer.h"

#include <atomic>
#include <utility>
#include <mutex>

namespace storetrace {

namespace {
std::atomic<Sink> g_sink{nullptr};

struct SharedProfile {
    std::mutex mutex;
    ulvo::ITracePage* common = nullptr; // held while the profile page lives under it
    ulvo::ITracePage* page = nullptr;
    int users = 0;
};
SharedProfile& profile()
{
    // Never deleted, so a handle released during process exit still finds a live mutex.
    static SharedProfile* p = new SharedProfile;
    return *p;
}

void releaseFilePage(ulvo::ITracePage* page)
{
    if (page)
        page->release();
    SharedProfile& p = profile();
    std::lock_guard hold(p.mutex);
    // The last user releases child before parent: its own page above, then the profile page, then
    // the common page.
    if (--p.users == 0) {
        if (p.page)
            std::exchange(p.page, nullptr)->release();
        if (p.common)
            std::exchange(p.common, nullptr)->release();
    }
}
} // namespace

void Common(const char* text, std::uint32_t color)
{
    ulvo::Tracer::traceCommonPage(text, static_cast<ulvo::TraceColor>(color));
    if (Sink sink = g_sink.load())
        sink("common", text, color);
}

void Page(ulvo::ITracePage* page, const char* file, const char* text, std::uint32_t color)
{
    if (page)
        page->trace(text, static_cast<ulvo::TraceColor>(color));
    if (Sink sink = g_sink.load())
        sink(file ? file : "", text, color);
}

ulvo::TracePagePtr NewFilePage()
{
    SharedProfile& p = profile();
    ulvo::ITracePage* page = nullptr;
    {
        std::lock_guard hold(p.mutex);
        // Tried again on every call while there is no profile page, so handles made before tracing
        // started don't block later ones.
        if (!p.page) {
            if (!p.common)
                p.common = ulvo::Tracer::getCommonPage();
            if (p.common)
                p.page = p.common->createPage(1000, "profile", nullptr);
        }
        ++p.users;
        if (p.page)
            page = p.page->createPage(15000, "device", nullptr);
    }
    // The handle counts as a user of the shared page even when no page could be made.
    ulvo::TracePagePtr ptr;
    // A shared_ptr built from a null pointer still runs its deleter, which balances the count
    // raised above.
    static_cast<std::shared_ptr<ulvo::ITracePage>&>(ptr) = std::shared_ptr<ulvo::ITracePage>(page, &releaseFilePage);
    return ptr;
}

void SetSink(Sink sink) { g_sink.store(sink); }

} // namespace storetrace
