#include "tracing/pagemodel.h"

#include "tracing/check.h"
#include "tracing/modelhost.h"
#include "tracing/notifications.h"
#include "tracing/tablemodel.h"

#include "platform/mfc/strcmplogical.h"

#include <algorithm>
#include <atomic>

namespace traceulvo {

const QString kCommonPageName = QString::fromUtf8("Общая");

quint64 nextModelSerial()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void PageModelContainer::append(PageModel* page)
{
    if (!m_pages)
        m_pages = std::make_unique<List>();
    m_pages->emplace_back(page);
}

bool PageModelContainer::remove(PageModel* page)
{
    if (!m_pages)
        return false;
    // Take the references out first: dropping them may destroy the page, and its destructor must
    // not find this list in the middle of an erase.
    List removed;
    for (auto it = m_pages->begin(); it != m_pages->end();) {
        if (it->get() == page) {
            removed.push_back(std::move(*it));
            it = m_pages->erase(it);
        } else {
            ++it;
        }
    }
    if (m_pages->empty())
        m_pages.reset();
    return !removed.empty();
}

void PageModelContainer::clear()
{
    // The same: the list is empty before the dropped references can destroy anything.
    std::unique_ptr<List> dropped = std::move(m_pages);
}

bool PageModelContainer::contains(const PageModel* page) const
{
    return std::any_of(begin(), end(), [page](const SmartPtr<PageModel>& p) { return p.get() == page; });
}

bool pageNameLess(const QString& a, const QString& b)
{
    const bool aCommon = a == kCommonPageName;
    const bool bCommon = b == kCommonPageName;
    if (aCommon != bCommon)
        return aCommon;
    if (aCommon)
        return false;
    return win::StrCmpLogical(
               std::u16string_view(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<std::size_t>(a.size())),
               std::u16string_view(reinterpret_cast<const char16_t*>(b.utf16()), static_cast<std::size_t>(b.size()))) < 0;
}

void PageModelContainer::sort()
{
    if (!m_pages)
        return;
    std::stable_sort(m_pages->begin(), m_pages->end(), [](const SmartPtr<PageModel>& a, const SmartPtr<PageModel>& b) {
        return pageNameLess(a->name(), b->name());
    });
}

PageModel::PageModel(ModelHost& host, int capacity, PageModel* parent, const QString& name,
                     int iconIndex, DWORD threadId)
    : m_capacity(std::max(capacity, 1)), m_host(host), m_serial(nextModelSerial()), m_parent(parent), m_name(name),
      m_iconIndex(iconIndex), m_threadId(threadId)
{
    m_host.addLivePage(this);
}

PageModel::~PageModel()
{
    if (m_handle)
        m_handle->clearModel();
    if (m_moreHandles)
        for (PageLink* handle : *m_moreHandles)
            handle->clearModel();
    m_handle = nullptr;
    m_moreHandles.reset();
    m_host.removeLivePage(this);
    if (m_table)
        m_table->detachOwner();
    m_messages.clear();
    for (const SmartPtr<PageModel>& child : m_children)
        child->m_parent = nullptr;
    m_children.clear();
    m_table.reset();
}

void PageModel::appendChild(PageModel* child)
{
    TRACEULVO_CHECK(child && child->m_parent == this);
    m_children.append(child);
}

bool PageModel::removeChild(PageModel* child)
{
    if (!child || !m_children.contains(child))
        return false;
    // The reference of the list may be the last one: clear the link to this page first.
    child->m_parent = nullptr;
    m_children.remove(child);
    return true;
}

void PageModel::addMessage(std::unique_ptr<MsgReport> message)
{
    if (!message)
        return;
    const int count = static_cast<int>(m_messages.size());
    int index = count - 1;
    if (count >= m_capacity) {
        m_messages.pop_front();
        index = -1;
    }
    m_messages.push_back(std::move(message), static_cast<std::size_t>(m_capacity));
    ++m_added;
    const MsgReport& added = *m_messages.back();
    {
        NotifyPageUpdate update(index);
        Notify(nullptr, &update);
    }
    if (m_host.logsToFile())
        m_host.writeLogLine(m_threadId, fullName(QChar(u'\\')), added.text());
}

void PageModel::clear()
{
    m_messages.clear();
    ++m_clears;
    if (m_table)
        m_table->blankValues();
    for (const SmartPtr<PageModel>& child : m_children)
        child->clear();
    NotifyPageUpdate update(-1);
    Notify(nullptr, &update);
}

TableModel* PageModel::createTable()
{
    if (m_table)
        return nullptr;
    m_table = new TableModel(this);
    CmdTableCreate command(m_table.get());
    Notify(nullptr, &command);
    m_host.notifySpace(command);
    return m_table.get();
}

void PageModel::destroyTable()
{
    if (!m_table)
        return;
    {
        CmdTableDestroy command(m_table.get());
        Notify(nullptr, &command);
        m_host.notifySpace(command);
    }
    m_table->detachOwner();
    m_table.reset();
}

void PageModel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    NotifyPageChangeProperty command(this);
    m_host.notifySpace(command);
}

void PageModel::setIconIndex(int index)
{
    if (index == m_iconIndex)
        return;
    m_iconIndex = index;
    NotifyPageChangeProperty command(this);
    m_host.notifySpace(command);
}

QString PageModel::fullName(QChar separator) const
{
    QString name = m_name;
    for (const PageModel* p = m_parent; p; p = p->m_parent)
        name = p->m_name + separator + name;
    return name;
}

QString PageModel::titleName(QChar separator) const
{
    // One arg() call: a "%1" inside a page name must stay as it is.
    return QStringLiteral("%1 [ tid=%2/0x%3 ]")
        .arg(fullName(separator), QString::number(m_threadId), QString::number(m_threadId, 16));
}

bool PageModel::hasHandle(const PageLink* handle) const
{
    if (!handle)
        return false;
    if (m_handle == handle)
        return true;
    return m_moreHandles && std::find(m_moreHandles->begin(), m_moreHandles->end(), handle) != m_moreHandles->end();
}

int PageModel::handleCount() const
{
    return (m_handle ? 1 : 0) + (m_moreHandles ? static_cast<int>(m_moreHandles->size()) : 0);
}

void PageModel::addHandle(PageLink* handle)
{
    TRACEULVO_CHECK(handle && !hasHandle(handle));
    if (!m_handle) {
        m_handle = handle;
        return;
    }
    if (!m_moreHandles)
        m_moreHandles = std::make_unique<std::vector<PageLink*>>();
    m_moreHandles->push_back(handle);
}

void PageModel::removeHandle(PageLink* handle)
{
    TRACEULVO_CHECK(hasHandle(handle));
    if (m_handle == handle) {
        // The slot in the page takes a handle from the list, so the list goes as soon as it can.
        m_handle = nullptr;
        if (m_moreHandles) {
            m_handle = m_moreHandles->back();
            m_moreHandles->pop_back();
        }
    } else {
        m_moreHandles->erase(std::find(m_moreHandles->begin(), m_moreHandles->end(), handle));
    }
    if (m_moreHandles && m_moreHandles->empty())
        m_moreHandles.reset();
}

} // namespace traceulvo
