#include "tracing/tablemodel.h"

#include "tracing/check.h"
#include "tracing/modelhost.h"
#include "tracing/notifications.h"
#include "tracing/pagemodel.h"

namespace traceulvo {

TableModel::TableModel(PageModel* owner)
    : m_host(owner->host()), m_serial(nextModelSerial()), m_owner(owner)
{
    m_host.addLiveTable(this);
}

TableModel::~TableModel()
{
    for (TableLink* handle : std::as_const(m_proxies))
        handle->clearModel();
    m_proxies.clear();
    m_host.removeLiveTable(this);
}

MsgTable TableModel::item(int index)
{
    std::lock_guard lock(m_itemsMutex);
    return m_items[index];
}

void TableModel::setItemName(int index, const QString& name) { setField(index, Field::Name, name); }

void TableModel::setItemValue(int index, const QString& value)
{
    setField(index, Field::Value, value);
}

void TableModel::setItemValueSuffix(int index, const QString& suffix)
{
    setField(index, Field::Suffix, suffix);
}

void TableModel::setField(int index, Field field, const QString& given)
{
    // A text of its own: the caller's may share the constant data of a library (a literal) that
    // is unloaded while the page still shows the item.
    const QString text(given.constData(), given.size());
    const LocalTicks now = localNow();
    {
        std::lock_guard lock(m_itemsMutex);
        MsgTable& item = m_items[index];
        item.setTime(now);
        switch (field) {
        case Field::Name:
            item.setText(text);
            break;
        case Field::Value:
            item.setValue(text);
            break;
        case Field::Suffix:
            item.setValueSuffix(text);
            break;
        }
    }
    notifyUpdate(index);
}

void TableModel::removeAllItems()
{
    MsgContainer removed;
    {
        std::lock_guard lock(m_itemsMutex);
        removed.swap(m_items);
    }
    notifyUpdate(-1);
}

void TableModel::blankValues()
{
    const LocalTicks now = localNow();
    {
        std::lock_guard lock(m_itemsMutex);
        for (auto& [index, item] : m_items) {
            item.setValue(QString());
            item.setValueSuffix(QString());
            item.setTime(now);
        }
    }
    notifyUpdate(-1);
}

QList<int> TableModel::items() const
{
    QList<int> indices;
    std::lock_guard lock(m_itemsMutex);
    indices.reserve(static_cast<int>(m_items.size()));
    for (const auto& entry : m_items)
        indices.append(entry.first);
    return indices;
}

TableModel::MsgContainer TableModel::snapshot() const
{
    std::lock_guard lock(m_itemsMutex);
    return m_items;
}

void TableModel::notifyUpdate(int index)
{
    NotifyPageUpdate update(index);
    Notify(nullptr, &update);
}

void TableModel::addHandle(TableLink* handle)
{
    TRACEULVO_CHECK(!m_proxies.contains(handle));
    m_proxies.append(handle);
}

void TableModel::removeHandle(TableLink* handle)
{
    TRACEULVO_CHECK(m_proxies.contains(handle));
    m_proxies.removeOne(handle);
}

} // namespace traceulvo
