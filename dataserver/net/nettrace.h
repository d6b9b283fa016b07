#pragma once
// The traces of the station network: one place through which the sockets, channels, links and
// workers write their lines (Windows-1251 texts), so that the colours are the same everywhere and
// tests can read what a link said (SetNetTraceHook). Lines go to the common page or to the page
// a link keeps for itself; a link without a page writes nothing of its own lines.
//
// Threads: any thread may trace; the hook is called on the tracing thread.
#include "dataserver/datanexus_api.h"
#include "tracing/tracecolor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ulvo {
class ITracePage;
}

namespace nettrace {

// Colours of the network's lines (0x00BBGGRR).
constexpr ulvo::TraceColor kError = ulvo::TraceColor(0x8080FF);   // 255, 128, 128
constexpr ulvo::TraceColor kWarn = ulvo::TraceColor(0x80FFFF);    // 255, 255, 128
constexpr ulvo::TraceColor kGreen = ulvo::TraceColor(0x00FF00);   // 0, 255, 0
constexpr ulvo::TraceColor kBlue = ulvo::TraceColor(0xFF0000);    // 0, 0, 255
constexpr ulvo::TraceColor kCyan = ulvo::TraceColor(0xFFFF00);    // 0, 255, 255
constexpr ulvo::TraceColor kYellow = ulvo::TraceColor(0x00FFFF);  // 255, 255, 0
constexpr ulvo::TraceColor kGrey = ulvo::TraceColor(0x808080);    // 128, 128, 128

// A trace page of a link: made on first use under `name`, renamed as the link goes.
class DATANEXUS_API LinkPage {
public:
    explicit LinkPage(std::string name);
    ~LinkPage();
    LinkPage(const LinkPage&) = delete;
    LinkPage& operator=(const LinkPage&) = delete;

    void Trace(const char* text, ulvo::TraceColor color = kGreen);
    void Trace(const char* text, const char* text2, ulvo::TraceColor color = kGreen);
    // The page's title (the trace name followed by a state: "-Open", "-Close", " register" ...).
    void Rename(const std::string& title);
    std::string Name()
    {
        std::lock_guard hold(m_mutex);
        return m_name;
    }
    void SetName(const std::string& name)
    {
        std::lock_guard hold(m_mutex);
        m_name = name;
    }

private:
    std::mutex m_mutex;
    std::string m_name;
    ulvo::ITracePage* m_page = nullptr;
};

// A line on the common page.
DATANEXUS_API void Common(const char* text, ulvo::TraceColor color);
DATANEXUS_API void Common(const char* text, const char* text2, ulvo::TraceColor color);

// Tests: every line of the network (page name or "common", text) is also handed to the hook.
using TraceHook = std::function<void(const std::string& page, const std::string& text)>;
DATANEXUS_API void SetNetTraceHook(TraceHook hook);

} // namespace nettrace
