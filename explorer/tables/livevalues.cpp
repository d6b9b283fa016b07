/*
 * Opens value sources on demand and turns their events into cell repaints at a limited rate.
 * entry() finds or creates the record of a node, event() stores the newest value and either
 * repaints or marks it pending, and flush() later serves the pending ones. Two tables, key to
 * entry and node to key, are filled together in entry() and emptied together in close().
 */
#include "explorer/tables/livevalues.h"

#include "explorer/shell/eventsourcedebug.h"
#include "widgets/describe/abstractdescribemodel.h"

#include <QTimer>

LiveValues::LiveValues(AbstractDescribeModel* model, int column)
    : QObject(model), m_model(model), m_column(column), m_trailing(new QTimer(this))
{
    m_clock.start();
    m_trailing->setSingleShot(true);
    connect(m_trailing, &QTimer::timeout, this, &LiveValues::flush);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &LiveValues::rowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &LiveValues::clear);
}

LiveValues::~LiveValues() { clear(); }

ValueEvent LiveValues::placeholder()
{
    return ValueEvent(QVariant(0u), TimeUlvo(qint64(0)), StateObject(StateObject::Status(0)));
}

LiveValues::Entry* LiveValues::entry(NodeModelDescribe* node, const std::function<EventSourceDebug*(UINT key)>& open)
{
    const auto known = m_keyOfNode.constFind(node);
    if (known != m_keyOfNode.constEnd())
        return &m_entries[known.value()];
    if (!open || !node)
        return nullptr;
    // Keys count up instead of being taken over from closed entries, so a late event of a closed
    // source finds no entry in event() and is dropped.
    const UINT key = m_nextKey++;
    EventSourceDebug* source = open(key);
    if (!source)
        return nullptr;
    Entry entry;
    entry.source = source;
    entry.node = node;
    entry.event = placeholder();
    m_entries.insert(key, entry);
    m_keyOfNode.insert(node, key);
    connect(source, &EventSourceDebug::dataChanged, this, &LiveValues::event);
    return &m_entries[key];
}

void LiveValues::close(UINT key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->source) {
        disconnect(it->source, nullptr, this, nullptr);
        delete it->source;
    }
    m_keyOfNode.remove(it->node);
    m_entries.erase(it);
}

void LiveValues::clear()
{
    // The keys are copied first because close() erases from the table being walked.
    const QList<UINT> keys = m_entries.keys();
    for (UINT key : keys)
        close(key);
    m_trailing->stop();
}

void LiveValues::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    if (m_entries.isEmpty())
        return;
    for (int row = start; row <= end; ++row) {
        const auto it = m_keyOfNode.constFind(m_model->nodeFromIndex(m_model->index(row, 0, parent)));
        if (it != m_keyOfNode.constEnd())
            close(it.value());
    }
}

void LiveValues::event(const ValueEvent& event, UINT key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    it->event = event;
    const qint64 now = m_clock.elapsed();
    if (it->shownAt < 0 || now - it->shownAt >= kRefreshMs) {
        repaint(*it);
    } else {
        it->pending = true;
        // One timer serves all rows. A row shown at 1000 with an event at 1100 starts it for 150
        // ms; another shown at 1080 with an event at 1120 is only marked pending, and flush() at
        // 1250 finds 80 ms left for it and restarts the timer.
        if (!m_trailing->isActive())
            m_trailing->start(int(kRefreshMs - (now - it->shownAt)));
    }
}

void LiveValues::repaint(Entry& entry)
{
    entry.pending = false;
    entry.shownAt = m_clock.elapsed();
    // The row is looked up at each repaint, since insertions may have moved the node.
    const QModelIndex row = m_model->indexFromNode(entry.node);
    if (row.isValid()) {
        const QModelIndex cell = m_model->index(row.row(), m_column, row.parent());
        emit m_model->dataChanged(cell, cell, {});
    }
}

void LiveValues::flush()
{
    const qint64 now = m_clock.elapsed();
    qint64 next = -1;
    for (Entry& entry : m_entries) {
        if (!entry.pending)
            continue;
        const qint64 wait = kRefreshMs - (now - entry.shownAt);
        if (wait <= 0)
            repaint(entry);
        else if (next < 0 || wait < next)
            next = wait;
    }
    if (next >= 0)
        m_trailing->start(int(next));
}
