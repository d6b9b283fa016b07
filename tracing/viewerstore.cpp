/*
 * Keeps the viewer's own copy of the pages, their messages and tables, and the last state, built
 * up from the update batches. ViewerStore::apply takes a batch in a fixed order: added pages,
 * changed pages, messages, tables, removed pages, state. Later steps can therefore refer to pages
 * added in the same batch. What really changed is collected in a StoreChanges, and entries for
 * unknown pages are skipped.
 */
#include "tracing/viewerstore.h"

#include <algorithm>

namespace traceulvo {

// A page with its key and link fits the 112-byte heap block on the 64-bit targets.
static_assert(sizeof(void*) != 8 || sizeof(StoredPage) <= 88);

// Makes room before adding, so a full ring loses its oldest message and never grows past
// `capacity`. The capacity must be at least 1.
void StoredMessages::push_back(const ViewerMessage& message, std::size_t capacity)
{
    if (m_ring.size() >= capacity)
        m_ring.pop_front();
    m_ring.push_back(message, capacity);
}

void StoredMessages::pop_front()
{
    m_ring.pop_front();
    if (m_ring.empty())
        m_ring.clear();
}

const StoredPage* ViewerStore::page(PageId id) const
{
    const auto it = m_pages.find(id);
    return it == m_pages.end() ? nullptr : &it->second;
}

StoreChanges ViewerStore::apply(const ViewerUpdate& update)
{
    StoreChanges changes;
    for (const ViewerPage& info : update.pagesAdded) {
        // Id 0 stands for "no parent" and cannot be a page; for an id already present the first
        // page stays.
        if (info.id == 0 || m_pages.count(info.id))
            continue;
        StoredPage& stored = m_pages[info.id];
        stored.info = info;
        // Numbers start at 1 and are not reused, so they give the order in which pages were
        // placed. A rename below takes a new number; other changes keep the old one.
        stored.placed = ++m_placed;
        // A parent the store does not know (it never should happen) makes a top-level page.
        const auto parent = info.parent != 0 ? m_pages.find(info.parent) : m_pages.end();
        // The parent must already be stored, so within a batch it has to come before its children.
        if (parent != m_pages.end()) {
            parent->second.children.append(info.id);
        } else {
            stored.info.parent = 0;
            m_top.append(info.id);
        }
        changes.added.append(info.id);
    }
    for (const ViewerPage& info : update.pagesChanged) {
        const auto it = m_pages.find(info.id);
        if (it == m_pages.end())
            continue;
        StoredPage& page = it->second;
        if (page.info.name != info.name)
            page.placed = ++m_placed;
        // Fields are copied one by one because the parent stays as stored: a change does not move
        // a page in the tree.
        page.info.name = info.name;
        page.info.iconIndex = info.iconIndex;
        page.info.threadId = info.threadId;
        page.info.capacity = info.capacity;
        changes.changed.append(info.id);
    }
    for (const ViewerMessages& batch : update.messages) {
        const auto it = m_pages.find(batch.page);
        if (it == m_pages.end())
            continue;
        StoredPage& page = it->second;
        if (batch.reset) {
            page.messages.clear();
            page.dropped = 0;
            // The dropped count restarts at 0 on a reset, so the generation tells the new list
            // from the old one.
            ++page.generation;
        }
        const std::size_t capacity = static_cast<std::size_t>(std::max(page.info.capacity, 1));
        // Only the newest `capacity` of the batch can stay.
        const int skip = std::max(0, batch.added.size() - static_cast<int>(capacity));
        // Example: capacity 100, 40 messages held, 250 arriving. 150 are skipped; of the other 100
        // the first 60 fill the ring and the last 40 each push one out, so `dropped` grows by 190
        // and 100 remain.
        page.dropped += static_cast<quint64>(skip);
        // Catches up with a capacity that was lowered: the surplus goes with the page's next
        // batch, not at the change itself.
        while (page.messages.size() > capacity) {
            page.messages.pop_front();
            ++page.dropped;
        }
        for (int i = skip; i < batch.added.size(); ++i) {
            if (page.messages.size() >= capacity)
                ++page.dropped;
            page.messages.push_back(batch.added[i], capacity);
        }
        changes.messages.insert(batch.page);
    }
    for (const ViewerTable& table : update.tables) {
        const auto it = m_pages.find(table.page);
        if (it == m_pages.end())
            continue;
        StoredPage& page = it->second;
        page.hasTable = table.exists;
        page.items = table.exists ? table.items : QVector<ViewerItem>{};
        changes.tables.insert(table.page);
    }
    for (PageId id : update.pagesRemoved) {
        // A page already gone with its parent earlier in the list is skipped, so `removed` does
        // not name it again.
        if (!m_pages.count(id))
            continue;
        const PageId parent = m_pages.at(id).info.parent;
        if (parent != 0) {
            if (const auto p = m_pages.find(parent); p != m_pages.end()) {
                p->second.children.removeAll(id);
                changes.lostChildren.insert(parent);
            }
        } else {
            m_top.removeAll(id);
        }
        remove(id, changes);
        changes.removed.append(id);
    }
    if (update.state) {
        changes.previous = m_state;
        changes.stateChanged = true;
        m_state = *update.state;
        m_hasState = true;
    }
    // Nothing is reported of pages that went in the same batch.
    for (PageId id : std::as_const(changes.removedAll)) {
        changes.added.removeAll(id);
        changes.changed.removeAll(id);
        changes.messages.remove(id);
        changes.tables.remove(id);
        changes.lostChildren.remove(id);
    }
    return changes;
}

// Erases the page and everything below it, entering each in `removedAll`. The caller unlinks the
// topmost page from its parent or the top level; the pages below need no unlinking, since their
// parents are erased first.
void ViewerStore::remove(PageId id, StoreChanges& changes)
{
    const auto it = m_pages.find(id);
    if (it == m_pages.end())
        return;
    // A copy, because erasing the page destroys its own list of children.
    const QVector<PageId> children = it->second.children;
    m_pages.erase(it);
    changes.removedAll.insert(id);
    for (PageId child : children)
        remove(child, changes);
}

} // namespace traceulvo
