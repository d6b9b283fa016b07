/*
 * Builds the folder tree level by level from one flat folder list: each level reads that same list
 * through a filter that keeps the children of one parent, with the exclusion filter put in front
 * when a folder is excluded. A folder's rows are added by initializeNodeFolder with its own
 * identifier as the parent, so a rejected folder takes its whole subtree out of reach.
 */
#include "widgets/dialogs/folderlistmodel.h"

#include "widgets/dialogs/listdialogframe_p.h"
#include "widgets/imagestorage.h"

#include "core/lists/describefolderlist.h"
#include "core/model/describefolder.h"

FolderListModel::FilterFolderListByExclude::FilterFolderListByExclude(const GID_Folder& excluded,
                                                                     AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), m_excluded(excluded)
{
}

FolderListModel::FilterFolderListByExclude::~FilterFolderListByExclude() = default;

bool FolderListModel::FilterFolderListByExclude::accepts(const Describe& describe) const
{
    if (m_excluded.isEmpty())
        return true;
    return !DescribeFolder::isChildFolderOf(DescribeFolder(describe).gid(), m_excluded);
}

FolderListModel::FolderListModel(const QString& rootName, bool showRoot, const GID_Folder& excluded, QObject* parent)
    : AbstractDescribeModel(rootName, parent), m_showRoot(showRoot), m_excluded(excluded)
{
}

FolderListModel::~FolderListModel() = default;

// Makes a new chain at each call, which the callers hand on to appendListFolder. With folder 7
// excluded and parent 3 the chain is exclude 7, then parent 3; without an exclusion it is parent 3
// alone.
AbstractFilterDescibeList* FolderListModel::levelFilter(const GID_Folder& parent) const
{
    AbstractFilterDescibeList* filter = new DescribeFolderList::FilterByParent(parent);
    if (!m_excluded.isEmpty())
        filter = new FilterFolderListByExclude(m_excluded, filter);
    return filter;
}

void FolderListModel::initializeRoot()
{
    NodeModelDescribe* top = rootItem();
    // With the root row the top-level folders hang below that row instead of directly below the
    // model's root item, so they sit one level deeper.
    if (m_showRoot)
        top = new NodeModelDescribe(rootItem(), QObject::tr("<root>"),
                                    QIcon(ImageStorage::instance().get(QStringLiteral("folder"))));
    appendListFolder(top, GID_List::gidListFolder(), levelFilter(GID_Folder()));
}

void FolderListModel::initializeNodeFolder(NodeModelDescribe* node, const DescribeFolder& describe)
{
    appendListFolder(node, GID_List::gidListFolder(), levelFilter(describe.gid()));
}

int FolderListModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return QVariant();
    const NodeModelDescribe* node = nodeFromIndex(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case NameRole: return node->name();
    case Qt::DecorationRole: return node->baseImage();
    default: return QVariant();
    }
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QObject::tr("Name");
    return QVariant();
}

QModelIndex FolderListModel::indexOfGid(const GID_Folder& gid, const QModelIndex& parent) const
{
    // The cast is needed because the search fetches lists that are not loaded yet, which changes
    // the model.
    return widgets::detail::findRecord(const_cast<FolderListModel*>(this), parent, [&gid](const Describe& record) {
        return record.isDescribeFolder() && DescribeFolder(record).gid() == gid;
    });
}
