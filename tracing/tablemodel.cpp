#include "tracing/tablemodel.h"

#include "tracing/check.h"
#include "tracing/modelhost.h"
#include "tracing/notifications.h"
#include "tracing/pagemodel.h"

#include <QSet>

#include <algorithm>
#include <mutex>

namespace traceulvo {

TableModel::TableModel(PageModel* owner)
    : m_host(owner->host()), m_serial(nextModelSerial()), m_owner(owner)
{
    m_host.addLiveTable(this);
}

namespace {

// The text an item keeps. A literal of a library may be unloaded while the page still shows the
// item, and data the caller only lends (fromRawData) may change: neither is kept as it is.
// - A literal's text is kept once for the process: the names of a station's thousands of tables
//   are a few literals, and the literals of the program are few.
// - Data the caller owns is shared when it is not much larger than the text.
// - Anything else is copied.
QString keptText(const QString& given)
{
    if (given.isEmpty())
        return QString(given.constData(), 0);
    if (const_cast<QString&>(given).data_ptr()->ref.isStatic()) {
        static std::mutex mutex;
        static QSet<QString> literals;
        std::lock_guard lock(mutex);
        auto it = literals.constFind(given);
        if (it == literals.constEnd())
            it = literals.insert(QString(given.constData(), given.size()));
        return *it;
    }
    const int room = given.capacity();
    if (room > 0 && room - given.size() <= given.size() / 2 + 8)
        return given;
    return QString(given.constData(), given.size());
}

} // namespace

TableModel::~TableModel()
{
    if (m_handle)
        m_handle->clearModel();
    if (m_moreHandles)
        for (TableLink* handle : *m_moreHandles)
            handle->clearModel();
    m_handle = nullptr;
    m_moreHandles.reset();
    m_host.removeLiveTable(this);
}

TableModel::Item& TableModel::itemLocked(int index)
{
    auto at = std::lower_bound(m_items.begin(), m_items.end(), index,
                               [](const Item& item, int i) { return item.index < i; });
    if (at != m_items.end() && at->index == index)
        return *at;
    static const QString dots = QStringLiteral("...");
    // A table's few items take the room they need, not a doubling's worth.
    if (m_items.size() == m_items.capacity() && m_items.size() < 8) {
        const auto offset = at - m_items.begin();
        m_items.reserve(m_items.size() + 1);
        at = m_items.begin() + offset;
    }
    Item item;
    item.index = index;
    item.time = localNow();
    item.name = dots;
    item.value = dots;
    return *m_items.insert(at, std::move(item));
}

MsgTable TableModel::item(int index)
{
    std::lock_guard lock(m_itemsMutex);
    const Item& kept = itemLocked(index);
    MsgTable copy;
    copy.setTime(kept.time);
    copy.setText(kept.name);
    copy.setValue(kept.value);
    copy.setValueSuffix(kept.suffix);
    return copy;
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
    QString text = keptText(given);
    if (field == Field::Name)
        removeLineBreaks(text);
    const LocalTicks now = localNow();
    {
        std::lock_guard lock(m_itemsMutex);
        Item& item = itemLocked(index);
        item.time = now;
        switch (field) {
        case Field::Name:
            item.name = std::move(text);
            break;
        case Field::Value:
            item.value = std::move(text);
            break;
        case Field::Suffix:
            item.suffix = std::move(text);
            break;
        }
    }
    notifyUpdate(index);
}

void TableModel::removeAllItems()
{
    Items removed;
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
        for (Item& item : m_items) {
            item.value = QString();
            item.suffix = QString();
            item.time = now;
        }
    }
    notifyUpdate(-1);
}

QList<int> TableModel::items() const
{
    QList<int> indices;
    std::lock_guard lock(m_itemsMutex);
    indices.reserve(static_cast<int>(m_items.size()));
    for (const Item& item : m_items)
        indices.append(item.index);
    return indices;
}

TableModel::MsgContainer TableModel::snapshot() const
{
    MsgContainer out;
    std::lock_guard lock(m_itemsMutex);
    for (const Item& item : m_items) {
        MsgTable& copy = out[item.index];
        copy.setTime(item.time);
        copy.setText(item.name);
        copy.setValue(item.value);
        copy.setValueSuffix(item.suffix);
    }
    return out;
}

TableModel::Items TableModel::copyItems() const
{
    std::lock_guard lock(m_itemsMutex);
    return m_items;
}

void TableModel::notifyUpdate(int index)
{
    NotifyPageUpdate update(index);
    Notify(nullptr, &update);
    m_host.tableUpdated(this);
}

QList<TableLink*> TableModel::handles() const
{
    QList<TableLink*> out;
    if (m_handle)
        out.append(m_handle);
    if (m_moreHandles)
        for (TableLink* handle : *m_moreHandles)
            out.append(handle);
    return out;
}

void TableModel::addHandle(TableLink* handle)
{
    TRACEULVO_CHECK(handle && !handles().contains(handle));
    if (!m_handle) {
        m_handle = handle;
        return;
    }
    if (!m_moreHandles)
        m_moreHandles = std::make_unique<std::vector<TableLink*>>();
    m_moreHandles->push_back(handle);
}

void TableModel::removeHandle(TableLink* handle)
{
    TRACEULVO_CHECK(handle && handles().contains(handle));
    if (m_handle == handle) {
        // The first of the others takes the slot in the table: the order they came stays.
        m_handle = nullptr;
        if (m_moreHandles) {
            m_handle = m_moreHandles->front();
            m_moreHandles->erase(m_moreHandles->begin());
        }
    } else {
        m_moreHandles->erase(std::find(m_moreHandles->begin(), m_moreHandles->end(), handle));
    }
    if (m_moreHandles && m_moreHandles->empty())
        m_moreHandles.reset();
}

} // namespace traceulvo
