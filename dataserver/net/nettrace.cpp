// The traces of the station network.
#include "dataserver/net/nettrace.h"

#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <mutex>

namespace nettrace {

namespace {

std::mutex gHookMutex;
TraceHook gHook;

void tellHook(const std::string& page, const char* text, const char* text2)
{
    std::lock_guard hold(gHookMutex);
    if (!gHook)
        return;
    std::string line = text ? text : "";
    if (text2 && *text2)
        line += std::string(", ") + text2;
    gHook(page, line);
}

} // namespace

void SetNetTraceHook(TraceHook hook)
{
    std::lock_guard hold(gHookMutex);
    gHook = std::move(hook);
}

void Common(const char* text, ulvo::TraceColor color)
{
    tellHook("common", text, nullptr);
    ulvo::Tracer::traceCommonPage(text, color);
}

void Common(const char* text, const char* text2, ulvo::TraceColor color)
{
    tellHook("common", text, text2);
    ulvo::Tracer::traceCommonPage(text, text2, color);
}

LinkPage::LinkPage(std::string name) : m_name(std::move(name)) {}

LinkPage::~LinkPage()
{
    if (m_page)
        m_page->release();
}

void LinkPage::Trace(const char* text, ulvo::TraceColor color) { Trace(text, nullptr, color); }

void LinkPage::Trace(const char* text, const char* text2, ulvo::TraceColor color)
{
    std::lock_guard hold(m_mutex);
    tellHook(m_name, text, text2);
    if (!m_page) {
        // The pages of the links hang below the common page, through one handle kept for the
        // process (releasing it would take the pages below it along).
        static ulvo::ITracePage* common = ulvo::Tracer::getCommonPage();
        if (common)
            m_page = common->createPage(500, m_name.c_str(), nullptr);
    }
    if (m_page)
        m_page->trace(text, text2, color);
}

void LinkPage::Rename(const std::string& title)
{
    std::lock_guard hold(m_mutex);
    if (m_page)
        m_page->setName(title.c_str());
}

} // namespace nettrace
