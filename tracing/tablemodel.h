#pragma once
// The table of a page: items by index, each a name, a value and a value suffix with the time of
// its last change. The viewer's table view observes it.
//
// The item map has a lock of its own: items() may be read from any thread while the trace thread
// applies queued updates. Everything that tells the observers (the setters, removeAllItems,
// blankValues) runs on the trace thread.
#include "tracing/modellink.h"
#include "tracing/msg.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/refcount.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace traceulvo {

class ModelHost;
class PageModel;

class TableModel : public SafeRefCountImpl<mvc::MvcModel> {
public:
    using MsgContainer = std::map<int, MsgTable>;

    // One item as the table keeps it. A station has thousands of tables of a few items each:
    // the items lie in one array sorted by index, and a text shares the caller's data unless
    // that data is only borrowed (see setItemName).
    struct Item {
        int index = 0;
        LocalTicks time = 0;
        QString name;
        QString value;
        QString suffix;
    };
    using Items = std::vector<Item>;

    // Made by its owner page (PageModel::createTable); enters the host's set of live tables.
    explicit TableModel(PageModel* owner);
    // Makes every handle dead, leaves the set of live tables and deletes the items.
    ~TableModel() override;

    // A number of this table alone in the process (see PageModel::serial).
    quint64 serial() const { return m_serial; }

    // The owner page, null once the table is detached from it (destroyTable or the page's end).
    // Changed only on the trace thread, inside requests sent under the tracer lock.
    PageModel* owner() const { return m_owner; }
    void detachOwner() { m_owner = nullptr; }

    // A copy of the item with that index, made as a new item when there is none.
    MsgTable item(int index);
    // Take or make the item, stamp it with the current local time, set the field and tell the
    // observers NotifyPageUpdate(index).
    void setItemName(int index, const QString& name);
    void setItemValue(int index, const QString& value);
    void setItemValueSuffix(int index, const QString& suffix);
    // Deletes every item and tells the observers NotifyPageUpdate(-1).
    void removeAllItems();
    // Gives every item an empty value and suffix, stamped now, and tells NotifyPageUpdate(-1)
    // (a page's clear: the items stay).
    void blankValues();
    // The item indices in ascending order. Any thread.
    QList<int> items() const;
    // A copy of every item by index. Any thread.
    MsgContainer snapshot() const;
    // The same as the items are kept, in ascending index. Any thread.
    Items copyItems() const;

    // The handles that point to this table, in the order they came; same rule as the page's
    // handles. Nearly every table has one handle, kept in the table itself.
    void addHandle(TableLink* handle);
    void removeHandle(TableLink* handle);
    QList<TableLink*> handles() const;
    bool hasHandles() const { return m_handle != nullptr; }

private:
    enum class Field { Name, Value, Suffix };
    void setField(int index, Field field, const QString& text);
    void notifyUpdate(int index);
    // The item with that index, made (named and valued "...", stamped now) when there is none.
    // Under the items lock.
    Item& itemLocked(int index);

    ModelHost& m_host;
    quint64 m_serial;
    PageModel* m_owner;
    // A std::mutex, not a QMutex: the thread sanitizer sees the order a contended QMutex gives
    // only inside Qt's library, which it does not watch.
    mutable std::mutex m_itemsMutex;
    Items m_items;
    TableLink* m_handle = nullptr;
    std::unique_ptr<std::vector<TableLink*>> m_moreHandles;
};

} // namespace traceulvo
