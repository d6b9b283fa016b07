/*
 * Builds the two trees of the picker and ties each to a view that restores a remembered selection.
 * A model hangs one named item under its root and appends a list of records below it; the view
 * shows the model through a sorting proxy. When the model reports that it has initialised, the
 * view looks up the remembered identifier in the model, maps the index to the proxy and makes it
 * current. Reading the current record goes the other way, from proxy to model to node. Both
 * lookups share one recursive search, which may fetch nodes and so change the model.
 */
#include "parampicker/trees.h"

#include "core/lists/describefolderlist.h"
#include "core/model/describeconnection.h"
#include "core/model/describefolder.h"
#include "core/model/describestation.h"
#include "widgets/describe/nodemodeldescribe.h"
#include "widgets/imagestorage.h"
#include "widgets/sortfilterproxymodel.h"

#include <QHeaderView>
#include <QIcon>

namespace {

// Roles 259 (the name) of both models.
constexpr int kNameRole = AbstractDescribeModel::NameRole;

// The places are the name, the identifier and the address. Values go in as HTML, so the caller
// escapes them first.
const QString& stationCardTemplate()
{
    static const QString text = QStringLiteral(
        "<table border='0' cellspacing='0' cellpadding='3'><tr><td><p>Имя</p></td><td><b>%1</b></td></tr><tr><td><p>ИД"
        "</p></td><td><b>%2</b></td></tr><tr><td>Адрес</td><td><b>%3</b></td></tr></table> ");
    return text;
}

// A connection and its station share one identifier. For a null record or one of another kind the
// answer is a default station, so callers test isValid() before they use it.
DescribeStation stationOf(const DescribeConnection& connection)
{
    if (connection.isNull() || !connection.isDescribeConnection())
        return DescribeStation();
    return DescribeStation::find(connection.gid());
}

// The search of both trees: a named node for the empty identifier, else the node whose record's
// identifier is the wanted one; then the same below every node, fetched first.
template <class Match>
QModelIndex searchTree(AbstractDescribeModel* model, const QModelIndex& parent, bool wantEmpty, Match&& matches)
{
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex at = model->index(row, 0, parent);
        const NodeModelDescribe* node = model->nodeFromIndex(at);
        // A node without a record matches only when the empty identifier is wanted, so the
        // predicate is not called with a null record.
        if (node->describe().isNull() ? wantEmpty : matches(node->describe()))
            return at;
    }
    // A whole level is compared before any of its nodes is opened, so a match here costs no fetch.
    // The row count is asked for anew on each turn, because a fetch runs inside the loop.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex at = model->index(row, 0, parent);
        // Children that are not fetched yet would be missing from the row count of the next level.
        if (model->nodeFromIndex(at)->canFetch())
            model->fetchNode(at);
        const QModelIndex found = searchTree(model, at, wantEmpty, matches);
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

} // namespace

// ---- folder model -----------------------------------------------------------------------------

FolderListModel::FolderListModel(QObject* parent) : AbstractDescribeModel(QStringLiteral("folders_root"), parent) {}

FolderListModel::~FolderListModel() = default;

int FolderListModel::columnCount(const QModelIndex&) const { return ColumnCount; }

void FolderListModel::initializeRoot()
{
    // This item is given a name and an icon but no record, which is how the search finds it for
    // the empty identifier.
    auto* top = new NodeModelDescribe(rootItem(), tr("Parameters"), QIcon(ImageStorage::instance().get(QStringLiteral("folder"))));
    appendListFolder(top, GID_List::gidListFolder(), new DescribeFolderList::FilterByParent(GID_Folder()));
}

// Opens the list of folders whose parent is this one, so the tree grows one level at a time.
void FolderListModel::initializeNodeFolder(NodeModelDescribe* node, const DescribeFolder& describe)
{
    appendListFolder(node, GID_List::gidListFolder(), new DescribeFolderList::FilterByParent(describe.gid()));
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != ColumnName)
        return {};
    const NodeModelDescribe* node = nodeFromIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case kNameRole:
        return node->name();
    case Qt::DecorationRole:
        return node->baseImage();
    default:
        return {};
    }
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return tr("Name");
    return {};
}

QModelIndex FolderListModel::indexOfFolder(const GID_Folder& gid, const QModelIndex& parent)
{
    // The kind is tested first, so only a folder record is converted and compared.
    return searchTree(this, parent, gid.isEmpty(), [&](const Describe& d) {
        return d.isDescribeFolder() && DescribeFolder(d).gid() == gid;
    });
}

// ---- registrator model ------------------------------------------------------------------------

RegistratorListModel::RegistratorListModel(QObject* parent)
    : AbstractDescribeModel(QStringLiteral("registrators_root"), parent)
{
}

RegistratorListModel::~RegistratorListModel() = default;

int RegistratorListModel::columnCount(const QModelIndex&) const { return ColumnCount; }

void RegistratorListModel::initializeRoot()
{
    auto* top = new NodeModelDescribe(rootItem(), tr("Registrators"), QIcon(ImageStorage::instance().get(QStringLiteral("server"))));
    appendListConnection(top, GID_List::gidListConnection(), nullptr);
}

QString RegistratorListModel::stationCard(const DescribeConnection& connection)
{
    const DescribeStation station = stationOf(connection);
    if (!station.isValid())
        return QString();
    // One call with three arguments fills all places in a single pass. With chained calls, a
    // station name that contains "%2" would have the identifier put into it.
    return stationCardTemplate().arg(station.name().toHtmlEscaped(), station.gid().toString().toHtmlEscaped(),
                                     station.ipAddress().toHtmlEscaped());
}

QVariant RegistratorListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const NodeModelDescribe* node = nodeFromIndex(index);
    const Describe& record = node->describe();
    // For a node that is no connection, such as the top item, this stays null; the name and icon
    // below then fall back to the node's own name and the server picture.
    const DescribeConnection connection = record.isDescribeConnection() ? DescribeConnection(record) : DescribeConnection();
    // Answered before the column is looked at, so the card shows over both columns. Without a
    // station the variant is invalid and no tool tip appears.
    if (role == Qt::ToolTipRole) {
        const QString card = connection.isNull() ? QString() : stationCard(connection);
        return card.isEmpty() ? QVariant() : QVariant(card);
    }
    if (index.column() == ColumnName) {
        const DescribeStation station = stationOf(connection);
        switch (role) {
        case Qt::DisplayRole:
        case kNameRole:
            return station.isValid() ? station.name() : node->name();
        case Qt::DecorationRole:
            return station.isValid() ? station.typeIcon() : QIcon(ImageStorage::instance().get(QStringLiteral("server")));
        default:
            return {};
        }
    }
    if (index.column() == ColumnGid && !connection.isNull()) {
        if (role == Qt::DisplayRole)
            return connection.gid().toString();
        // The name role carries a number here: compared by this role, 2 comes before 10, while as
        // text 10 would come first.
        if (role == kNameRole)
            return uint(connection.gid().toUINT());
    }
    return {};
}

QVariant RegistratorListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == ColumnName)
        return tr("Name");
    if (section == ColumnGid)
        return tr("Gid");
    return {};
}

QModelIndex RegistratorListModel::indexOfRegistrator(const GID_Station& gid, const QModelIndex& parent)
{
    return searchTree(this, parent, gid.isEmpty(), [&](const Describe& d) {
        return d.isDescribeConnection() && DescribeConnection(d).gid() == gid;
    });
}

// ---- views ------------------------------------------------------------------------------------

template <class Model, class Record, class Gid>
PickerTreeView<Model, Record, Gid>::PickerTreeView(QWidget* parent, const Gid& top, Find find,
                                                   bool (Describe::*ofKind)() const, Sort sort)
    : QTreeView(parent), m_model(new Model(this)), m_proxy(new SortFilterProxyModel(this)), m_select(top), m_find(find),
      m_ofKind(ofKind), m_sort(sort)
{
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    if (m_sort == Sort::AtStart)
        sortByColumn(0, Qt::AscendingOrder);
    // Queued, so the selection runs from the event loop after the model's signal has returned, and
    // not in the middle of its initialisation; the search fetches nodes and changes the model.
    connect(m_model, &AbstractDescribeModel::initializeFinished, this, &PickerTreeView::selectRemembered,
            Qt::QueuedConnection);
}

template <class Model, class Record, class Gid>
void PickerTreeView<Model, Record, Gid>::selectRemembered()
{
    // The search works on the model's own indexes; the view accepts only those of the proxy, hence
    // the mapping below.
    QModelIndex found = (m_model->*m_find)(m_select, QModelIndex());
    if (!found.isValid())
        found = m_model->index(0, 0);
    const QModelIndex at = m_proxy->mapFromSource(found);
    setCurrentIndex(at);
    scrollTo(at, QAbstractItemView::EnsureVisible);
    resizeColumnToContents(0);
    // Sorting after the selection keeps the current item: the selection model holds it as a
    // persistent index, which moves with its row.
    if (m_sort == Sort::AfterSelecting)
        sortByColumn(0, Qt::AscendingOrder);
}

template <class Model, class Record, class Gid>
Record PickerTreeView<Model, Record, Gid>::currentRecord() const
{
    // The view's index belongs to the proxy and must be mapped back before the model can find its
    // node.
    const QModelIndex current = m_proxy->mapToSource(currentIndex());
    if (!current.isValid())
        return Record();
    const Describe& d = m_model->nodeFromIndex(current)->describe();
    // The top item fails the test of kind, so selecting it gives an empty record, the same as no
    // selection.
    return (d.*m_ofKind)() ? Record(d) : Record();
}

template <class Model, class Record, class Gid>
Gid PickerTreeView<Model, Record, Gid>::currentGid() const
{
    const Record record = currentRecord();
    return record.isNull() ? Gid() : record.gid();
}

// The template's members are defined in this source file, so other files link against these two
// instantiations; a further kind of tree needs its own line here.
template class PickerTreeView<FolderListModel, DescribeFolder, GID_Folder>;
template class PickerTreeView<RegistratorListModel, DescribeConnection, GID_Station>;

FoldersView::FoldersView(QWidget* parent)
    : PickerTreeView(parent, GID_Folder(), &FolderListModel::indexOfFolder, &Describe::isDescribeFolder, Sort::AtStart)
{
}

FoldersView::~FoldersView() = default;

// The identifier with all 32 bits set is the empty one, so the top item is selected unless another
// identifier is set before the model has initialised.
RegistratorsView::RegistratorsView(QWidget* parent)
    : PickerTreeView(parent, GID_Station(0xFFFFFFFFu), &RegistratorListModel::indexOfRegistrator,
                     &Describe::isDescribeConnection, Sort::AfterSelecting)
{
}

RegistratorsView::~RegistratorsView() = default;
