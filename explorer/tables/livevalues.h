#pragma once
// LiveValues: the live-value table of a table model. One debug value source per row whose live
// cell has been read, owned here on the GUI thread; entries are keyed by the row's node (its
// record), so they follow their rows through insertions and removals; a row that goes, a model
// reset or clear() deletes its source. Every event is kept (the newest is what the cell shows);
// the cell is repainted at once, or, when it was repainted less than 250 ms ago (a user-interface
// pause, not scaled), by a trailing refresh when the pause ends: no state change is dropped.
//
//     LiveValues live(model, column);          // in the model's constructor
//     const LiveValues::Entry* e = live.entry(node, [&](UINT key) {  // in data(), column `column`
//         return new EventSourceDebug(model, gid, key, posts);
//     });
//
// GUI thread only.
#include "core/plugin/values/abstractvaluesource.h"

#ifndef Q_MOC_RUN
#include "core/types/valueevent.h"
#endif

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <functional>

class AbstractDescribeModel;
class EventSourceDebug;
class NodeModelDescribe;
class QTimer;

class LiveValues : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;

    struct Entry {
        EventSourceDebug* source = nullptr;
        NodeModelDescribe* node = nullptr;
        ValueEvent event;
        bool pending = false;
        qint64 shownAt = -1; // milliseconds of the last repaint, -1: never
    };

    // The entries repaint (row of the node, `column`) of `model`.
    LiveValues(AbstractDescribeModel* model, int column);
    ~LiveValues() override;

    // The node's entry; when there is none and `open` is given, a source made by `open` with
    // the entry's key as its word, and a new entry whose event is the placeholder (value 0,
    // tick 0, state 0). Null when there is none and none was opened.
    Entry* entry(NodeModelDescribe* node, const std::function<EventSourceDebug*(UINT key)>& open = {});
    // Deletes every source.
    void clear();
    int count() const { return m_entries.size(); }

    static ValueEvent placeholder();

private slots:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end);
    void event(const ValueEvent& event, UINT key);
    void flush();

private:
    void close(UINT key);
    void repaint(Entry& entry);

    AbstractDescribeModel* m_model;
    int m_column;
    QHash<UINT, Entry> m_entries;
    QHash<const NodeModelDescribe*, UINT> m_keyOfNode;
    UINT m_nextKey = 1;
    QElapsedTimer m_clock;
    QTimer* m_trailing;
};
