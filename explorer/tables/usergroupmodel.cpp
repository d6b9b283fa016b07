/*
 * Presents the user groups as table rows and lets their names be edited. initializeRoot hangs the
 * group list under the root, data answers the number column itself and leaves the other columns to
 * the base model, and setData sends a changed name through updateDescribe.
 */
#include "explorer/tables/usergroupmodel.h"

#include "core/model/describeusergroup.h"

UserGroupDescribeModel::UserGroupDescribeModel(QObject* parent) : BaseDescribeModel(parent) {}

int UserGroupDescribeModel::columnCount(const QModelIndex&) const { return ColumnFirstOwn; }

void UserGroupDescribeModel::initializeRoot()
{
    appendListUserGroup(rootItem(), GID_List::gidListUserGroup(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant UserGroupDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnFirstOwn)
        return {};
    // Only the number column is answered below; the three roles listed here go to the base for
    // that column too.
    if (role == NodeRole || role == TypeRole || role == DescribeRole || index.column() != ColumnId)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    const DescribeUserGroup group(node->describe());
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(group.gid().toUINT());
    case Qt::DecorationRole:
        return node->baseImage();
    // A number and not a text, so that 9 sorts before 10; as texts, "10" would come first.
    case NameRole:
        return static_cast<unsigned>(group.gid().toUINT());
    default:
        return {};
    }
}

bool UserGroupDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The base is asked first, and an edit it accepts is finished here.
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || role != Qt::EditRole || index.column() != ColumnName)
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    const QString name = value.toString();
    // An unchanged name counts as no edit, so nothing is sent to the server.
    if (name == node->name())
        return false;
    DescribeUserGroup copy(node->describe());
    copy.setName(name);
    // When the update is refused the views get no change signal and the edit is reported as not
    // taken.
    if (!updateDescribe(copy))
        return false;
    emit dataChanged(index, index);
    return true;
}
