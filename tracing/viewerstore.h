#pragma once
// What the trace viewer shows, kept on the GUI thread: the pages as the trace thread last
// described them, each with its messages (at most its capacity, oldest first) and its table, and
// the viewer's state. It is filled from the batches of the trace thread (viewerfeed.h) and
// read by the views; it holds no widget and needs no display.
#include "tracing/messagering.h"
#include "tracing/viewerfeed.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <memory>
#include <unordered_map>

namespace traceulvo {

// A page's messages, oldest first. Most pages of a station never hold one: nothing is allocated
// for them until the first comes, and a page whose messages are all dropped gives it back. The
// messages lie in one ring that grows as they come, never beyond the page's capacity.
class StoredMessages {
public:
    using const_iterator = Ring<ViewerMessage>::const_iterator;

    std::size_t size() const { return m_ring.size(); }
    bool empty() const { return m_ring.empty(); }
    const ViewerMessage& operator[](std::size_t at) const { return m_ring[at]; }
    const ViewerMessage& front() const { return m_ring.front(); }
    const ViewerMessage& back() const { return m_ring.back(); }
    const_iterator begin() const { return m_ring.begin(); }
    const_iterator end() const { return m_ring.end(); }

    // Appends; at `capacity` messages the oldest is dropped first.
    void push_back(const ViewerMessage& message, std::size_t capacity);
    void pop_front();
    void clear() { m_ring.clear(); }

private:
    Ring<ViewerMessage> m_ring;
};

struct StoredPage {
    ViewerPage info;
    QVector<PageId> children; // in the order they came
    StoredMessages messages;
    // Messages dropped at the front since the last reset, and the number of resets: a reader
    // that remembers both knows which rows moved and which are new. (The number of resets and the
    // table flag share a word: a station's store has tens of thousands of pages.)
    quint64 dropped = 0;
    quint32 generation = 0;
    bool hasTable = false;
    QVector<ViewerItem> items; // ascending index
    // When the page last took its place among its siblings (it came, or its name changed):
    // siblings with equal names are shown in this order.
    quint64 placed = 0;
};

// What one batch changed.
struct StoreChanges {
    QVector<PageId> added;   // parents first
    QVector<PageId> changed; // name, icon or capacity
    QSet<PageId> messages;   // pages whose messages changed
    QSet<PageId> tables;     // pages whose table came, went or changed
    QVector<PageId> removed; // the tops of the removed sub-trees
    QSet<PageId> removedAll; // every page removed, sub-trees included
    QSet<PageId> lostChildren; // pages still there that lost a child
    bool stateChanged = false;
    ViewerState previous; // the state before, when it changed
};

class ViewerStore {
public:
    StoreChanges apply(const ViewerUpdate& update);

    // Null when there is no such page.
    const StoredPage* page(PageId id) const;
    const ViewerState& state() const { return m_state; }
    bool hasState() const { return m_hasState; }
    // The top-level pages in the order they came.
    const QVector<PageId>& topLevel() const { return m_top; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }

private:
    void remove(PageId id, StoreChanges& changes);

    // Node-based: a page stays where it is while others come and go.
    std::unordered_map<PageId, StoredPage> m_pages;
    QVector<PageId> m_top;
    quint64 m_placed = 0;
    ViewerState m_state;
    bool m_hasState = false;
};

} // namespace traceulvo
