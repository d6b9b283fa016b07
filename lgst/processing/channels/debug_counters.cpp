#include "lgst/processing/channels/debug_counters.h"

#include "tracing/tracer.h"

#include <QChar>

namespace norvane {

debug_counters::debug_counters(ulvo::ITracePage* page, const QStringList& names)
{
    if (page) {
        m_table = page->createTable(names.size());
        m_page_name = page->fullName(QLatin1Char('\\'));
    }
    std::lock_guard guard(m_lock);
    for (int i = 0; i < names.size(); ++i) {
        if (m_table)
            m_table->setItemName(i, names.at(i));
        m_counters.insert(names.at(i), {i, 0});
    }
    show_all_locked();
}

debug_counters::~debug_counters()
{
    std::lock_guard guard(m_lock);
    m_counters.clear();
    if (m_table)
        m_table->release();
    m_table = nullptr;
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
    for (auto it = m_counters.cbegin(); it != m_counters.cend(); ++it)
        m_table->setItemValue(it.value().first, it.value().second, 0);
}

void debug_counters::set(const QString& name, int value)
{
    std::lock_guard guard(m_lock);
    auto it = m_counters.find(name);
    if (it == m_counters.end())
        return;
    it.value().second = value;
    show_row_locked(it.value().first, value);
}

void debug_counters::set(const QStringList& names, const QList<int>& values)
{
    std::lock_guard guard(m_lock);
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        auto it = m_counters.find(names.at(i));
        if (it != m_counters.end())
            it.value().second = values.at(i);
    }
    show_all_locked();
}

void debug_counters::add(const QString& name, int delta)
{
    std::lock_guard guard(m_lock);
    auto it = m_counters.find(name);
    if (it != m_counters.end())
        it.value().second += delta;
    show_all_locked();
}

void debug_counters::add(const QStringList& names, const QList<int>& deltas)
{
    std::lock_guard guard(m_lock);
    if (m_counters.isEmpty())
        return;
    for (int i = 0; i < names.size() && i < deltas.size(); ++i) {
        auto it = m_counters.find(names.at(i));
        if (it != m_counters.end())
            it.value().second += deltas.at(i);
    }
    show_all_locked();
}

int debug_counters::value(const QString& name) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_counters.constFind(name);
    return it == m_counters.cend() ? 0 : it.value().second;
}

void debug_counters::show(const QString& name, int value)
{
    std::lock_guard guard(m_lock);
    const auto it = m_counters.constFind(name);
    if (it != m_counters.cend())
        show_row_locked(it.value().first, value);
}

} // namespace norvane
