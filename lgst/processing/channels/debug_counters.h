#pragma once
// norvane::debug_counters: a fixed set of named integer counters shown as the rows of a table on
// a trace page (row i = the i-th name given). Values change whether or not the table exists or
// the tracer records; rows are written only while it records and catch up with the next showing.
// Every operation holds the object's lock, so counters may change from any thread. A name that
// is not one of the object's counters is ignored; list forms use the shorter of the two lists.
#include "tracing/itracepage.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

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

    mutable std::mutex m_lock;
    ulvo::ITraceTable* m_table = nullptr;
    QMap<QString, std::pair<int, int>> m_counters; // name -> (row, value)
    QString m_page_name;
};

} // namespace norvane
