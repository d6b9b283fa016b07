// Switches and modes that the device option string carries, and the services trace page.
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectstate_p.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include "platform/win/time.h"

#include <QString>

#include <mutex>
#include <vector>

namespace project {

using detail::env;
using detail::kNotSet;
using detail::lock;

namespace {

constexpr ULONGLONG kTraceSwitchLifetimeMs = 15000;

// A number read once from the device option string: `absent` when the key is missing, `preset`
// when it is there without a number. `first` is set when this call read it.
unsigned readOnce(std::optional<unsigned> detail::Environment::*mode, const char* key, unsigned preset = kNotSet,
                  unsigned absent = kNotSet, bool* first = nullptr)
{
    std::lock_guard guard(lock());
    std::optional<unsigned>& value = env().*mode;
    if (!value) {
        unsigned found = preset;
        if (GetValueString(env().devices, key, found) == 0)
            found = absent;
        value = found;
        if (first)
            *first = true;
    }
    return *value;
}

} // namespace

unsigned GetEnableCopyParameter()
{
    std::lock_guard guard(lock());
    unsigned& value = env().enableCopyParameter;
    if (value == kNotSet) {
        unsigned found = 0;
        GetValueString(env().devices, "enablecopyparameter", found);
        value = found;
    }
    return value;
}

void SetEnableCopyParameter(unsigned value)
{
    std::lock_guard guard(lock());
    env().enableCopyParameter = value;
}

unsigned GetEnableTraceServicePoint()
{
    std::lock_guard guard(lock());
    detail::Environment& e = env();
    const ULONGLONG now = GetTickCount64();
    if (e.enableTraceServicePoint == kNotSet || now - e.traceServicePointReadAt > kTraceSwitchLifetimeMs) {
        unsigned found = 0;
        GetValueString(e.devices, "enabletraceservicepoint", found);
        e.enableTraceServicePoint = found;
        e.traceServicePointReadAt = now;
    }
    return e.enableTraceServicePoint;
}

unsigned get_mode_lgst(unsigned fallback)
{
    const unsigned mode = readOnce(&detail::Environment::modeLgst, "lgst");
    return mode == kNotSet ? fallback : mode;
}

unsigned get_mode_sp(unsigned fallback)
{
    const unsigned mode = readOnce(&detail::Environment::modeSp, "sp");
    return mode == kNotSet ? fallback : mode;
}

unsigned get_mode_syncrelay()
{
    bool first = false;
    const unsigned mode = readOnce(&detail::Environment::modeSyncRelay, "SyncRelay", 1, 2, &first);
    if (first) {
        CString text;
        text.Format("mode SyncRelay=%d", static_cast<int>(mode));
        ulvo::Tracer::traceCommonPage(text, ulvo::TraceColor{0x00FFFF00});
    }
    return mode;
}

UINT_PTR GetLGRTIDPOINT()
{
    static std::mutex pageLock;
    static ulvo::ITracePage* page = nullptr; // kept while the trace thread that made it runs
    // Pages of trace threads that have ended: a caller may still hold one (dead pages drop what
    // they are given), so they are kept, not released.
    static std::vector<ulvo::ITracePage*> ended;
    std::lock_guard guard(pageLock);
    // A page has a name while its trace thread runs; when the thread ended (its last owning page
    // was released) the services page went with it and is made again under the new thread.
    if (page && page->name().isEmpty()) {
        ended.push_back(page);
        page = nullptr;
    }
    if (!page) {
        if (ulvo::ITracePage* common = ulvo::Tracer::getCommonPage()) {
            // "Cервисы": the first letter is a Latin C, as the viewers show it.
            page = common->createPage(1000, "C\xE5\xF0\xE2\xE8\xF1\xFB", nullptr);
            common->release();
        }
    }
    return reinterpret_cast<UINT_PTR>(page);
}

} // namespace project
