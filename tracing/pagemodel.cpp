/*
 * Keeps the tree of trace pages: counted child references in one heap block, messages in a bounded
 * ring, an optional table, and a tagged word for the handles that point at a page. A page enters
 * the host's live set when constructed and leaves it when destroyed. New and cleared messages go
 * to the page's observers and then to the host, which also gets table, name and icon changes for
 * the space. A parent owns its children through its list; the link upward is a plain pointer, so
 * it must be cleared before a child is let go.
 */
#include "tracing/pagemodel.h"

#include "tracing/check.h"
#include "tracing/modelhost.h"
#include "tracing/notifications.h"
#include "tracing/tablemodel.h"

#include "platform/mfc/strcmplogical.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace traceulvo {

const QString kCommonPageName = QString::fromUtf8("Общая");

quint64 nextModelSerial()
{
    static std::atomic<quint64> last{0};
    // fetch_add returns the value before the addition, so the first serial is 1 and 0 stays free.
    // Relaxed order is enough: callers need distinct numbers, not an order between other memory
    // writes.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

SmartPtr<PageModel>* PageModelContainer::refsOf(Block* block)
{
    return std::launder(reinterpret_cast<SmartPtr<PageModel>*>(reinterpret_cast<unsigned char*>(block) + sizeof(Block)));
}

PageModelContainer::Block* PageModelContainer::allocate(std::uint32_t capacity)
{
    // Without this the first reference, placed at block + sizeof(Block), could be misaligned.
    static_assert(sizeof(Block) % alignof(SmartPtr<PageModel>) == 0);
    void* raw = ::operator new(sizeof(Block) + capacity * sizeof(SmartPtr<PageModel>));
    return ::new (raw) Block{0, capacity};
}

void PageModelContainer::release(Block* block)
{
    if (!block)
        return;
    std::destroy_n(refsOf(block), block->size);
    ::operator delete(block);
}

void PageModelContainer::append(PageModel* page)
{
    if (!m_block || m_block->size == m_block->capacity) {
        const std::uint32_t size = m_block ? m_block->size : 0;
        // Room goes 1, 2, 4, 8: the third append finds size 2 and capacity 2 and takes a block for
        // 4. The old block keeps its count, so release still destroys the moved-from references in
        // it.
        Block* fresh = allocate(size == 0 ? 1 : size * 2);
        if (m_block) {
            std::uninitialized_move_n(refs(), size, refsOf(fresh));
            fresh->size = size;
        }
        release(std::exchange(m_block, fresh));
    }
    ::new (refs() + m_block->size) SmartPtr<PageModel>(page);
    ++m_block->size;
}

bool PageModelContainer::remove(PageModel* page)
{
    if (!m_block)
        return false;
    // Take the references out first: dropping them may destroy the page, and its destructor must
    // not find this list in the middle of an erase.
    std::vector<SmartPtr<PageModel>> removed;
    SmartPtr<PageModel>* first = refs();
    SmartPtr<PageModel>* last = first + m_block->size;
    SmartPtr<PageModel>* kept = first;
    for (SmartPtr<PageModel>* it = first; it != last; ++it) {
        // Closes the gaps in one pass, keeping the order. Removing X from [A, X, B]: A stays, X
        // goes to `removed`, B moves into slot 1, and the emptied slot 2 is destroyed, leaving
        // size 2.
        if (it->get() == page)
            removed.push_back(std::move(*it));
        else if (kept++ != it)
            *(kept - 1) = std::move(*it);
    }
    std::destroy(kept, last);
    m_block->size = static_cast<std::uint32_t>(kept - first);
    if (m_block->size == 0)
        release(std::exchange(m_block, nullptr));
    return !removed.empty();
}

void PageModelContainer::clear()
{
    // The same: the list is empty before the dropped references can destroy anything.
    release(std::exchange(m_block, nullptr));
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
    // With "P2" and "P10" the digit runs compare as 2 and 10, so "P2" comes first, unlike in a
    // plain character comparison.
    return win::StrCmpLogical(
               std::u16string_view(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<std::size_t>(a.size())),
               std::u16string_view(reinterpret_cast<const char16_t*>(b.utf16()), static_cast<std::size_t>(b.size()))) < 0;
}

void PageModelContainer::sort()
{
    if (!m_block)
        return;
    std::stable_sort(refs(), refs() + m_block->size, [](const SmartPtr<PageModel>& a, const SmartPtr<PageModel>& b) {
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
    // Handles go first, while the page is still whole. clearModel must not call removeHandle on
    // this page, since that would change the list during the walk.
    if (HandleList* list = handleList()) {
        for (PageLink* handle : *list)
            handle->clearModel();
        delete list;
    } else if (m_handles) {
        reinterpret_cast<PageLink*>(m_handles)->clearModel();
    }
    m_handles = 0;
    m_host.removeLivePage(this);
    if (m_table)
        m_table->detachOwner();
    m_messages.clear();
    // Children held elsewhere outlive this page, so their parent links are cut before the list
    // drops its references.
    for (const SmartPtr<PageModel>& child : m_children)
        child->m_parent = nullptr;
    m_children.clear();
    m_table.reset();
}

void PageModel::appendChild(PageModel* child)
{
    // The parent is fixed in the constructor; hanging the child elsewhere would make fullName and
    // the destroy path follow the wrong parent.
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
    // With capacity 3, the first message gives -1, the third gives 1, and the fourth drops the
    // oldest and gives -1 again. The drop comes before the append, so the ring stays within its
    // capacity.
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
    m_host.pageUpdated(this);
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
    m_host.pageUpdated(this);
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
        // Observers hear of it while the table still has its owner and the page's reference, so
        // they can still look at both.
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
    if (!handle || !m_handles)
        return false;
    if (const HandleList* list = handleList())
        return std::find(list->begin(), list->end(), handle) != list->end();
    return reinterpret_cast<const PageLink*>(m_handles) == handle;
}

int PageModel::handleCount() const
{
    if (const HandleList* list = handleList())
        return static_cast<int>(list->size());
    return m_handles ? 1 : 0;
}

void PageModel::addHandle(PageLink* handle)
{
    TRACEULVO_CHECK(handle && !hasHandle(handle));
    // A handle with its low bit set would be read back as a list pointer.
    TRACEULVO_CHECK((reinterpret_cast<std::uintptr_t>(handle) & kListBit) == 0);
    // 0 means no handle. The first handle is stored as the word itself; the second makes a list
    // that starts with the first one, and the set low bit marks the word as a list pointer.
    if (!m_handles) {
        m_handles = reinterpret_cast<std::uintptr_t>(handle);
        return;
    }
    HandleList* list = handleList();
    if (!list) {
        list = new HandleList{reinterpret_cast<PageLink*>(m_handles)};
        m_handles = reinterpret_cast<std::uintptr_t>(list) | kListBit;
    }
    list->push_back(handle);
}

void PageModel::removeHandle(PageLink* handle)
{
    TRACEULVO_CHECK(hasHandle(handle));
    HandleList* list = handleList();
    if (!list) {
        m_handles = 0;
        return;
    }
    // A list holds at least two handles here, so the erase cannot empty it.
    list->erase(std::find(list->begin(), list->end(), handle));
    // Back to the slot in the page as soon as one is left.
    if (list->size() == 1) {
        m_handles = reinterpret_cast<std::uintptr_t>(list->front());
        delete list;
    }
}

} // namespace traceulvo

// A large station has tens of thousands of pages: a page fits the 128-byte heap block (120 bytes
// asked, with the allocator's word) on the 64-bit targets.
static_assert(sizeof(void*) != 8 || sizeof(traceulvo::PageModel) <= 120);
