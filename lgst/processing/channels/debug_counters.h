#pragma once
// norvane::debug_counters: a fixed set of named integer counters shown as the rows of a table on
// a trace page (row i = the i-th name given). Values change whether or not the table exists or
// the tracer records; rows are written only while it records and catch up with the next showing.
// Every operation holds the object's lock, so counters may change from any thread. A name that
// is not one of the object's counters is ignored; list forms use the shorter of the two lists.
//
// The names are the caller's list (shared, not copied) and the values one small array, found by a
// walk over the few names.
#include "tracing/itracepage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>

namespace norvane {

class debug_counters {
public:
    debug_counters(ulvo::ITracePage* page, const QStringList& names);
    ~debug_counters();
    debug_counters(const debug_counters&) = delete;
    debug_counters& operator=(const debug_counters&) = delete;

    void set(const QString& name, int value);
    void set(const QStringList& names, const QList<int>& values);
    void add(const QString& name, int delta);
    void add(const QStringList& names, const QList<int>& deltas);
    int value(const QString& name) const;
    // Writes `value` into the counter's row without storing it.
    void show(const QString& name, int value);

private:
    void show_all_locked();
    void show_row_locked(int row, int value);
    // The row of `name`; -1 when it is none of the counters.
    int row_of(const QString& name) const;

    mutable std::mutex m_lock;
    ulvo::ITraceTable* m_table = nullptr;
    QStringList m_names;                // row -> name
    std::unique_ptr<int[]> m_values;    // row -> value
};

} // namespace norvane
