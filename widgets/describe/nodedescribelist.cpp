/*
 * Fills one tree node from a data server list and keeps the two linked. create() reads the
 * records, announces the rows, has the model build a node for each non-null record and stores that
 * node's handle in the item's data word. hasChildren() runs the same creation on demand, so a mere
 * question about children can add rows. The filter pointer is counted through constructor,
 * setFilter() and destructor.
 */
#include "widgets/describe/nodedescribelist.h"

#include "widgets/describe/abstractdescribemodel.h"
#include "widgets/describe/nodemodeldescribe.h"

#include "core/lists/filterdescribelist.h"
#include "core/types/corelog.h"
#include "dataserver/store/listitems.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/records/describe.h"

#include <QDebug>

NodeDescribeList::NodeDescribeList(AbstractDescribeModel* model, HWND window, unsigned message, const GID_List& gidList,
                                   AbstractFilterDescibeList* filter)
    : m_model(model), m_window(window), m_message(message), m_gidList(gidList), m_filter(filter)
{
    if (m_filter)
        m_filter->AddRef();
}

NodeDescribeList::~NodeDescribeList()
{
    // The model is told while the list is still created. The list is released before the filter,
    // because the last Release() may delete a filter that the list is still using.
    if (isCreated() && m_model)
        m_model->listGone(this);
    DescribeList::release();
    if (m_filter)
        m_filter->Release();
}

void NodeDescribeList::create(NodeModelDescribe* node)
{
    if (isCreated())
        return;
    if (!node) {
        ulvoCritical("NodeDescribeList::create") << "node == nullptr";
        return;
    }
    if (!DescribeList::create(m_gidList, m_filter))
        return;
    setData(node->handle());

    const int n = count();
    // The rows must be announced with their number, so null records are sorted out first. The item
    // index is kept because it can differ from the row: with items 0, 1, 2 and a null at 1, two
    // rows are announced and the words go to items 0 and 2.
    QList<QPair<int, Describe>> records;
    records.reserve(n);
    for (int i = 0; i < n; ++i) {
        const Describe record = at(i);
        if (record.isNull()) {
            ulvoCritical("NodeDescribeList::create") << "NodeDescribeList::create(), describe = nullptr";
            continue;
        }
        records.append({i, record});
    }
    if (!records.isEmpty()) {
        m_model->beginAppendRows(node, records.size());
        for (const auto& [index, record] : std::as_const(records)) {
            NodeModelDescribe* child = m_model->constructNode(node, record);
            setItemData(index, child->handle());
        }
        m_model->endAppendRows();
    }
    m_model->listCreated(this);
    // Comes last, so that a notification finds the item words already set.
    setReaction(m_window, m_message);
}

bool NodeDescribeList::hasChildren(const NodeModelDescribe* node) const
{
    // Inside another structural change of the model the list is not made now: its rows would be
    // inserted in the middle of that change. It may hold records; the node's fetch, or the next
    // question, makes it.
    if (!isCreated() && m_model && m_model->changingRows())
        return true;
    auto* self = const_cast<NodeDescribeList*>(this);
    self->create(const_cast<NodeModelDescribe*>(node));
    if (!isCreated())
        return false;
    for (int i = 0, n = count(); i < n; ++i)
        if (itemDataUINT(i) != 0)
            return true;
    return false;
}

int NodeDescribeList::countItem() const { return isCreated() ? count() : -1; }

void NodeDescribeList::setFilter(AbstractFilterDescibeList* filter)
{
    // Passing the same pointer again does not filter the list anew, even if the filter's own
    // criteria have changed.
    if (filter == m_filter)
        return;
    if (filter)
        filter->AddRef();
    // The old filter is kept until the list has switched to the new one; an uncreated list just
    // stores the new filter for create().
    AbstractFilterDescibeList* old = m_filter;
    m_filter = filter;
    if (isCreated())
        DescribeList::setFilter(m_filter);
    if (old)
        old->Release();
}

bool NodeDescribeList::updateDescribe(const Describe& describe) { return DescribeList::update(describe); }

bool NodeDescribeList::removeDescribe(const Describe& describe) { return DescribeList::remove(describe); }

void NodeDescribeList::debugDump(bool checkCount) const { debugDump(ptr(), checkCount); }

void NodeDescribeList::debugDump(IUlvoListOfItems* list, bool checkCount)
{
    if (!list) {
        ulvoCritical("NodeDescribeList::debugDump") << "pList == nullptr";
        return;
    }
    int count = 0;
    int kind = 0;
    list->GetCount(&count);
    list->GetItemType(&kind);
    qInfo() << "pList:" << static_cast<const void*>(list) << "EInterface:" << kind << "list count" << count;
    if (count == 0) {
        qInfo() << "pList:" << static_cast<const void*>(list) << "list is empty";
        return;
    }
    int live = 0;
    for (int i = 0; i < count; ++i) {
        CDescribe* record = nullptr;
        if (list->GetAt(i, &record) != 0 || !record)
            continue;
        qInfo() << "pList:" << static_cast<const void*>(list) << "record.m_uiIdx:" << i << ", describe id"
                << record->idRecord;
        ++live;
    }
    // With 5 items of which one yields no record, live ends at 4 and the line is logged.
    if (checkCount && live != count)
        ulvoCritical("NodeDescribeList::debugDump")
            << "pList:" << static_cast<const void*>(list) << " For list count items is not equal count live records";
}
