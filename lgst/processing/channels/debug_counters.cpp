/*
 * Counts by name in a zeroed int array and mirrors the numbers into a trace table when there is
 * one. The set and add calls take m_lock, find the row with row_of and change m_values first; the
 * _locked helpers then copy to the table. Those helpers expect the lock to be held already, since
 * std::mutex cannot be taken twice by one thread.
 */
#include "lgst/processing/channels/debug_counters.h"

#include "tracing/tracer.h"

#include <QChar>

namespace norvane {

debug_counters::debug_counters(ulvo::ITracePage* page, const QStringList& names)
    : m_names(names), m_values(new int[static_cast<std::size_t>(names.size())]())
{
    if (page)
        m_table = page->createTable(names.size());
    std::lock_guard guard(m_lock);
    if (m_table) {
        for (int i = 0; i < names.size(); ++i)
            m_table->setItemName(i, names.at(i));
    }
    show_all_locked();
}

debug_counters::~debug_counters()
{
    std::lock_guard guard(m_lock);
    if (m_table)
        m_table->release();
    m_table = nullptr;
}

int debug_counters::row_of(const QString& name) const
{
    // The last of equal names, as a map from name to row would keep.
    for (int i = m_names.size() - 1; i >= 0; --i) {
        if (m_names.at(i) == name)
            return i;
    }
    return -1;
}

void debug_counters::show_row_locked(int row, int value)
{
    if (m_table && ulvo::Tracer::isLogging())
        m_table->setItemValue(row, value, 0);
}

void debug_counters::show_all_locked()
{
    if (!m_table || !ulvo::Tracer::isLogging())
        return;
    for (int i = 0; i < m_names.size(); ++i) {
        // Skips a row whose name comes again later: for names a, b, a only rows 1 and 2 are shown,
        // as row_of gives 2 for a and row 0 stays 0.
        if (row_of(m_names.at(i)) == i)
            m_table->setItemValue(i, m_values[i], 0);
    }
}

void debug_counters::set(const QString& name, int value)
{
    std::lock_guard guard(m_lock);
    const int row = row_of(name);
    if (row < 0)
        return;
    m_values[row] = value;
    // Other rows changed while the tracer was off stay stale until a call that ends in
    // show_all_locked.
    show_row_locked(row, value);
}

void debug_counters::set(const QStringList& names, const QList<int>& values)
{
    std::lock_guard guard(m_lock);
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        if (const int row = row_of(names.at(i)); row >= 0)
            m_values[row] = values.at(i);
    }
    show_all_locked();
}

void debug_counters::add(const QString& name, int delta)
{
    std::lock_guard guard(m_lock);
    if (const int row = row_of(name); row >= 0)
        m_values[row] += delta;
    show_all_locked();
}

void debug_counters::add(const QStringList& names, const QList<int>& deltas)
{
    std::lock_guard guard(m_lock);
    if (m_names.isEmpty())
        return;
    // A name repeated in the list adds up: open, open with 1, 1 raises it by 2, where set keeps
    // the last value.
    for (int i = 0; i < names.size() && i < deltas.size(); ++i) {
        if (const int row = row_of(names.at(i)); row >= 0)
            m_values[row] += deltas.at(i);
    }
    show_all_locked();
}

int debug_counters::value(const QString& name) const
{
    std::lock_guard guard(m_lock);
    const int row = row_of(name);
    // An unknown name reads as 0, just like a counter still at zero.
    return row < 0 ? 0 : m_values[row];
}

void debug_counters::show(const QString& name, int value)
{
    std::lock_guard guard(m_lock);
    if (const int row = row_of(name); row >= 0)
        show_row_locked(row, value);
}

} // namespace norvane
