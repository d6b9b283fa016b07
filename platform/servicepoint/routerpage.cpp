/*
 * Keeps one trace page for the whole process, under a mutex that covers both the page pointer and
 * the device count, so no line goes to a page already released.
 */
#include "platform/servicepoint/routerpage.h"

#include "runtime/environment/projectenv.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <string>

namespace servicepoint {
namespace {

constexpr int kPageCapacity = 1000;
constexpr ulvo::TraceColor kRouterColor{0x00C0C0C0};

} // namespace

RouterPage& RouterPage::instance()
{
    static RouterPage page;
    return page;
}

ulvo::ITracePage* RouterPage::page()
{
    std::lock_guard l(m_mutex);
    if (!m_page) {
        // While there is no services page the pointer stays null, and a later call tries again.
        if (auto* services = reinterpret_cast<ulvo::ITracePage*>(project::GetLGRTIDPOINT()))
            m_page = services->createPage(kPageCapacity, "ServicePoint", nullptr);
    }
    return m_page;
}

void RouterPage::trace(std::string_view text)
{
    // A string_view need not end in a zero byte, and the trace calls below take a C string.
    const std::string line(text);
    std::lock_guard l(m_mutex);
    if (m_page)
        m_page->trace(line.c_str(), kRouterColor);
    else
        ulvo::Tracer::traceCommonPage(line.c_str(), kRouterColor);
}

void RouterPage::deviceMade()
{
    std::lock_guard l(m_mutex);
    ++m_devices;
}

void RouterPage::deviceGone()
{
    std::lock_guard l(m_mutex);
    // The count drops even when no page was made; going from 2 devices to 1 keeps the page.
    if (--m_devices > 0 || !m_page)
        return;
    m_page->release();
    m_page = nullptr;
}

} // namespace servicepoint
