#pragma once
// What the trace viewer shows, kept on the GUI thread: the pages as the trace thread last
// described them, each with its messages (at most its capacity, oldest first) and its table, and
// the viewer's state. It is filled from the batches of the trace thread (viewerfeed.h) and
// read by the views; it holds no widget and needs no display.
#include "tracing/viewerfeed.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <deque>
#include <memory>
#include <unordered_map>

namespace traceulvo {

struct StoredPage {
    ViewerPage info;
    QVector<PageId> children; // in the order they came
    std::deque<ViewerMessage> messages;
    // Messages dropped at the front since the last reset, and the number of resets: a reader
    // that remembers both knows which rows moved and which are new.
    quint64 dropped = 0;
    quint64 generation = 0;
    bool hasTable = false;
    QVector<ViewerItem> items; // ascending index
};

// What one batch changed.
struct StoreChanges {
    QVector<PageId> added;   // parents first
    QVector<PageId> changed; // name, icon or capacity
    QSet<PageId> messages;   // pages whose messages changed
    QSet<PageId> tables;     // pages whose table came, went or changed
    QVector<PageId> removed; // the tops of the removed sub-trees
    QSet<PageId> removedAll; // every page removed, sub-trees included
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

    std::unordered_map<PageId, std::unique_ptr<StoredPage>> m_pages;
    QVector<PageId> m_top;
    ViewerState m_state;
    bool m_hasState = false;
};

} // namespace traceulvo
