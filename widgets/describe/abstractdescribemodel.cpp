#include "widgets/describe/abstractdescribemodel.h"

#include "widgets/describe/nodedescribelist.h"
#include "widgets/imagestorage.h"

#include "core/lists/notifierdescribelist.h"
#include "core/types/corelog.h"
#include "dataserver/store/ulvolistofitems.h"
#include "tracing/tracer.h"

#include <QSet>
#include <QTimer>

namespace {

const int kNodeType = qRegisterMetaType<NodeModelDescribe*>("NodeModelDescribe*");
const int kDescribeType = qRegisterMetaType<Describe>("Describe");

} // namespace

class AbstractDescribeModelPrivate {
public:
    NotifierDescribeList* notifier = nullptr;
    NodeModelDescribe* root = nullptr;
    // Nodes waiting for the batched refresh (no duplicates).
    QSet<NodeModelDescribe*> pending;
    QTimer updateTimer;
    // The lists created by this model that still exist: a notification of a list that has gone
    // meanwhile (its node was deleted while the notice waited in the queue) is dropped.
    QSet<DescribeList*> lists;
    // Structural changes in progress (rowChangeStarted, rowChangeEnded).
    int changing = 0;
};

AbstractDescribeModel::AbstractDescribeModel(const QString& rootName, QObject* parent)
    : QAbstractItemModel(parent), m_d(std::make_unique<AbstractDescribeModelPrivate>())
{
    (void)kNodeType;
    (void)kDescribeType;
    m_d->notifier = new NotifierDescribeList(this);
    m_d->root = new NodeModelDescribe(nullptr, rootName, QIcon(ImageStorage::instance().get(QStringLiteral("folder"))));
    connect(m_d->notifier, &NotifierDescribeList::listRecordAppend, this,
            [this](DescribeList* list, UINT index) { notifyListRecordAppend(list, index); });
    connect(m_d->notifier, &NotifierDescribeList::listRecordChanged, this,
            [this](DescribeList* list, UINT index) { notifyListRecordChange(list, index); });
    connect(m_d->notifier, &NotifierDescribeList::listRecordDeleted, this,
            [this](DescribeList* list, UINT index) { notifyListRecordDelete(list, index); });
    // A pause of the user interface, the same whatever the time scale of the long waits.
    m_d->updateTimer.setInterval(300);
    m_d->updateTimer.setSingleShot(true);
    connect(&m_d->updateTimer, &QTimer::timeout, this, [this] { timeoutUpdate(); });
    // After the derived model is built.
    QTimer::singleShot(0, this, &AbstractDescribeModel::init);
}

AbstractDescribeModel::~AbstractDescribeModel()
{
    m_d->updateTimer.stop();
    m_d->pending.clear();
    delete std::exchange(m_d->root, nullptr);
    delete std::exchange(m_d->notifier, nullptr);
}

void AbstractDescribeModel::init()
{
    rowChangeStarted();
    beginResetModel();
    initializeRoot();
    endResetModel();
    rowChangeEnded();
    emit initializeFinished();
}

// ---- the hooks

void AbstractDescribeModel::initializeNodeComplex(NodeModelDescribe*, const DescribeComplex&) {}
void AbstractDescribeModel::initializeNodeModule(NodeModelDescribe*, const DescribeModule&) {}
void AbstractDescribeModel::initializeNodeInput(NodeModelDescribe*, const DescribeInput&) {}
void AbstractDescribeModel::initializeNodeParameter(NodeModelDescribe*, const DescribeParameter&) {}
void AbstractDescribeModel::initializeNodeStation(NodeModelDescribe*, const DescribeStation&) {}
void AbstractDescribeModel::initializeNodeConnection(NodeModelDescribe*, const DescribeConnection&) {}
void AbstractDescribeModel::initializeNodeArchive(NodeModelDescribe*, const DescribeArchive&) {}
void AbstractDescribeModel::initializeNodeDevice(NodeModelDescribe*, const DescribeDevice&) {}
void AbstractDescribeModel::initializeNodeUserGroup(NodeModelDescribe*, const DescribeUserGroup&) {}
void AbstractDescribeModel::initializeNodeAlgorithm(NodeModelDescribe*, const DescribeAlgorithm&) {}
void AbstractDescribeModel::initializeNodeFolder(NodeModelDescribe*, const DescribeFolder&) {}

// ---- binding lists

void AbstractDescribeModel::appendList(NodeModelDescribe* node, const GID_List& gidList,
                                       AbstractFilterDescibeList* filter, const GID_List* required,
                                       const char* function)
{
    if (!node) {
        ulvoCritical(function) << "node == nullptr";
        return;
    }
    if (required && gidList != *required) {
        ulvoCritical(function) << "List" << qUtf8Printable(gidList.toString()) << "is not the list"
                               << qUtf8Printable(required->toString());
        return;
    }
    node->appendList(new NodeDescribeList(this, m_d->notifier->hWnd(), NotifierDescribeList::codeMsg(), gidList, filter));
}

#define ULVO_APPEND_FIXED(Name, fixed)                                                                                \
    void AbstractDescribeModel::appendList##Name(NodeModelDescribe* node, const GID_List& gidList,                     \
                                                 AbstractFilterDescibeList* filter)                                    \
    {                                                                                                                  \
        const GID_List required(GID_List::fixed());                                                                    \
        appendList(node, gidList, filter, &required, "AbstractDescribeModel::appendList" #Name);                       \
    }
ULVO_APPEND_FIXED(Complex, gidListComplex)
ULVO_APPEND_FIXED(Parameter, gidListParameter)
ULVO_APPEND_FIXED(Station, gidListStation)
ULVO_APPEND_FIXED(Connection, gidListConnection)
ULVO_APPEND_FIXED(Archive, gidListArchive)
ULVO_APPEND_FIXED(Device, gidListDevice)
ULVO_APPEND_FIXED(UserGroup, gidListUserGroup)
ULVO_APPEND_FIXED(Algorithm, gidListAlgorithm)
ULVO_APPEND_FIXED(Folder, gidListFolder)
#undef ULVO_APPEND_FIXED

void AbstractDescribeModel::appendListModule(NodeModelDescribe* node, const GID_List& gidList,
                                             AbstractFilterDescibeList* filter)
{
    appendList(node, gidList, filter, nullptr, "AbstractDescribeModel::appendListModule");
}

void AbstractDescribeModel::appendListInput(NodeModelDescribe* node, const GID_List& gidList,
                                            AbstractFilterDescibeList* filter)
{
    appendList(node, gidList, filter, nullptr, "AbstractDescribeModel::appendListInput");
}

void AbstractDescribeModel::appendListClient(NodeModelDescribe* node, const GID_List& gidList,
                                             AbstractFilterDescibeList* filter)
{
    appendList(node, gidList, filter, nullptr, "AbstractDescribeModel::appendListClient");
}

// ---- nodes

NodeModelDescribe* AbstractDescribeModel::constructNode(NodeModelDescribe* parent, const Describe& describe)
{
    NodeModelDescribe* node = describe.isDescribeDevice() ? new NodeModelDescribeDevice(parent, describe)
                                                          : new NodeModelDescribe(parent, describe);
    using T = Describe::TypeDescribe;
    switch (describe.typeDescribe()) {
    case T::Connection: initializeNodeConnection(node, DescribeConnection(describe)); break;
    case T::Station: initializeNodeStation(node, DescribeStation(describe)); break;
    case T::Archive: initializeNodeArchive(node, DescribeArchive(describe)); break;
    case T::Algorithm: initializeNodeAlgorithm(node, DescribeAlgorithm(describe)); break;
    case T::Input: initializeNodeInput(node, DescribeInput(describe)); break;
    case T::Module: initializeNodeModule(node, DescribeModule(describe)); break;
    case T::Complex: initializeNodeComplex(node, DescribeComplex(describe)); break;
    case T::Parameter: initializeNodeParameter(node, DescribeParameter(describe)); break;
    case T::Device: initializeNodeDevice(node, DescribeDevice(describe)); break;
    case T::UserGroup: initializeNodeUserGroup(node, DescribeUserGroup(describe)); break;
    case T::Folder: initializeNodeFolder(node, DescribeFolder(describe)); break;
    default: ulvoCritical("AbstractDescribeModel::constructNode") << "unknown type describe"; break;
    }
    return node;
}

NodeModelDescribe* AbstractDescribeModel::rootItem() const { return m_d->root; }

NodeModelDescribe* AbstractDescribeModel::nodeFromIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return m_d->root;
    return static_cast<NodeModelDescribe*>(index.internalPointer());
}

QModelIndex AbstractDescribeModel::indexFromNode(const NodeModelDescribe* node) const
{
    if (!node || !node->parent())
        return QModelIndex();
    const int row = node->row();
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0, const_cast<NodeModelDescribe*>(node));
}

void AbstractDescribeModel::beginAppendRows(NodeModelDescribe* node, int count)
{
    const int first = node->childCount();
    rowChangeStarted();
    beginInsertRows(indexFromNode(node), first, first + count - 1);
}

void AbstractDescribeModel::endAppendRows()
{
    endInsertRows();
    rowChangeEnded();
}

void AbstractDescribeModel::rowChangeStarted() { ++m_d->changing; }

void AbstractDescribeModel::rowChangeEnded() { --m_d->changing; }

bool AbstractDescribeModel::changingRows() const { return m_d->changing > 0; }

void AbstractDescribeModel::listCreated(NodeDescribeList* list) { m_d->lists.insert(list); }

void AbstractDescribeModel::listGone(NodeDescribeList* list) { m_d->lists.remove(list); }

void AbstractDescribeModel::forgetPending(NodeModelDescribe* node)
{
    if (m_d->pending.isEmpty())
        return;
    m_d->pending.remove(node);
    for (NodeModelDescribe* child : node->children())
        forgetPending(child);
}

void AbstractDescribeModel::fetchNode(const QModelIndex& parent)
{
    if (NodeModelDescribe* node = nodeFromIndex(parent); node && node->canFetch())
        node->fetch();
}

void AbstractDescribeModel::fetchAll(const QModelIndex& parent)
{
    fetchNode(parent);
    for (int row = 0, n = rowCount(parent); row < n; ++row)
        fetchAll(index(row, 0, parent));
}

// ---- item model

QModelIndex AbstractDescribeModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex, without asking for the row count a second time (child() checks the row).
    if (column < 0 || parent.column() > 0 || column >= columnCount(parent))
        return QModelIndex();
    NodeModelDescribe* node = nodeFromIndex(parent)->child(row);
    return node ? createIndex(row, column, node) : QModelIndex();
}

QModelIndex AbstractDescribeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    const NodeModelDescribe* node = nodeFromIndex(index);
    NodeModelDescribe* up = node->parent();
    if (!up || up == m_d->root)
        return QModelIndex();
    return createIndex(up->row(), 0, up);
}

int AbstractDescribeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return nodeFromIndex(parent)->childCount();
}

int AbstractDescribeModel::columnCount(const QModelIndex&) const { return 1; }

bool AbstractDescribeModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return false;
    return nodeFromIndex(parent)->hasChildren();
}

bool AbstractDescribeModel::canFetchMore(const QModelIndex& parent) const
{
    // Not inside another structural change: the fetch would insert rows in the middle of it.
    return parent.isValid() && !changingRows() && nodeFromIndex(parent)->canFetch();
}

void AbstractDescribeModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        nodeFromIndex(parent)->fetch();
}

Qt::ItemFlags AbstractDescribeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant AbstractDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    NodeModelDescribe* node = nodeFromIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case NameRole: return node->name();
    case Qt::DecorationRole: return node->image();
    case NodeRole: return QVariant::fromValue(node);
    case TypeRole: return node->type();
    case DescribeRole: return QVariant::fromValue(node->describe());
    default: return QVariant();
    }
}

QModelIndex AbstractDescribeModel::findIndex(const Describe& describe, const QModelIndex& parent) const
{
    for (int row = 0, n = rowCount(parent); row < n; ++row) {
        const QModelIndex at = index(row, 0, parent);
        if (nodeFromIndex(at)->describe() == describe)
            return at;
        const QModelIndex below = findIndex(describe, at);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

// ---- notifications

void AbstractDescribeModel::notifyListRecordAppend(DescribeList* list, unsigned index)
{
    constexpr const char* kFunction = "AbstractDescribeModel::notifyListRecordAppend";
    if (!list || !m_d->lists.contains(list) || !list->isCreated())
        return;
    auto* nodeList = static_cast<NodeDescribeList*>(list);
    const Describe record = nodeList->at(static_cast<int>(index));
    if (record.isNull()) {
        ulvoCritical(kFunction) << "Describe is null, list can't goto index:" << index;
        return;
    }
    NodeModelDescribe* node = NodeModelDescribe::fromHandle(nodeList->dataUINT());
    if (!node) {
        ulvoCritical(kFunction) << "List can't get data for index:" << index;
        return;
    }
    // An item announced twice keeps its one row.
    if (NodeModelDescribe::fromHandle(nodeList->itemDataUINT(static_cast<int>(index))))
        return;
    beginAppendRows(node, 1);
    NodeModelDescribe* child = constructNode(node, record);
    nodeList->setItemData(static_cast<int>(index), child->handle());
    endAppendRows();
}

void AbstractDescribeModel::notifyListRecordChange(DescribeList* list, unsigned index)
{
    constexpr const char* kFunction = "AbstractDescribeModel::notifyListRecordChange";
    if (!list || !m_d->lists.contains(list) || !list->isCreated())
        return;
    const Describe record = list->at(static_cast<int>(index));
    if (record.isNull()) {
        ulvoCritical(kFunction) << "Describe is null, list can't goto index:" << index;
        return;
    }
    NodeModelDescribe* node = NodeModelDescribe::fromHandle(list->itemDataUINT(static_cast<int>(index)));
    if (!node) {
        ulvoCritical(kFunction) << "List can't get data for index:" << index;
        return;
    }
    m_d->pending.insert(node);
    // Not restarted by later changes: a batch closes 300 ms after its first change.
    if (!m_d->updateTimer.isActive())
        m_d->updateTimer.start();
}

void AbstractDescribeModel::timeoutUpdate()
{
    const int lastColumn = columnCount(QModelIndex()) - 1;
    // One node at a time: a slot of the signals below may run the event loop, and a deletion
    // then takes its nodes out of the set before they go.
    while (!m_d->pending.isEmpty()) {
        const auto first = m_d->pending.begin();
        NodeModelDescribe* node = *first;
        m_d->pending.erase(first);
        node->dirtyDescribe();
        const QModelIndex at = indexFromNode(node);
        if (at.isValid())
            emit dataChanged(at, at.sibling(at.row(), lastColumn), {});
        if (node->describe().isValid())
            emit nodeDescribeChanged(node);
    }
}

void AbstractDescribeModel::notifyListRecordDelete(DescribeList* list, unsigned index)
{
    constexpr const char* kFunction = "AbstractDescribeModel::notifyListRecordDelete";
    if (!list || !m_d->lists.contains(list) || !list->isCreated())
        return;
    IUlvoListOfItems* component = list->ptr();
    const int at = static_cast<int>(index);
    CDescribe* record = nullptr;
    component->MoveTo(at, &record);
    if (record) {
        // The item holds a record again (or still): its row shows a live record and stays.
        ulvoCritical(kFunction) << "Describe is not null, index:" << index << "- the row stays";
        return;
    }
    int current = -1;
    component->GetCurrentIndex(&current);
    if (current != at) {
        ulvoCritical(kFunction) << "index != idx";
        return;
    }
    DWORD word = 0;
    component->GetItemData(&word);
    NodeModelDescribe* node = NodeModelDescribe::fromHandle(word);
    if (!node || !node->parent()) {
        ulvoCritical(kFunction) << "Can't get data for list at index:" << current;
    } else {
        NodeModelDescribe* parentNode = node->parent();
        const int row = node->row();
        if (row >= 0) {
            rowChangeStarted();
            beginRemoveRows(indexFromNode(parentNode), row, row);
            forgetPending(node);
            parentNode->removeChild(node);
            delete node;
            endRemoveRows();
            rowChangeEnded();
        }
    }
    if (component->RemoveAt(at) < 0) {
        ulvoCritical(kFunction) << "Can't remove record list";
        ulvo::TracerCommonPage::error(QStringLiteral("AbstractDescribeModel::notifyListRecordDelete"),
                                      QStringLiteral("Error: can't remove record list"));
    }
}
