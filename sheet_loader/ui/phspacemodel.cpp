#include "sheet_loader/ui/phspacemodel.h"

#include "modelspace/phmodel.h"

#include <QCoreApplication>
#include <QIcon>

namespace sheetloader {

PhSpaceModel::PhSpaceModel(phm::Space* space, QObject* parent) : phm::SpaceModel(space, parent) {}

int PhSpaceModel::columnCount(const QModelIndex&) const { return 2; }

QVariant PhSpaceModel::data(const QModelIndex& index, int role) const
{
    const auto* set = index.isValid() ? static_cast<phm::Model*>(index.internalPointer()) : nullptr;
    if (!set)
        return {};
    if (index.column() == 0) {
        if (role == Qt::CheckStateRole || role == Qt::UserRole)
            return int(set->property("checked").toBool() ? Qt::Checked : Qt::Unchecked);
        return {};
    }
    if (role == Qt::DecorationRole)
        return QIcon(QStringLiteral(":/Resources/sheetloader.ico"));
    return phm::SpaceModel::data(index, role);
}

bool PhSpaceModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    auto* set = index.isValid() ? static_cast<phm::Model*>(index.internalPointer()) : nullptr;
    if (!set)
        return false;
    if (index.column() == 0) {
        if (role != Qt::CheckStateRole)
            return false;
        set->setProperty("checked", value.toInt() == Qt::Checked);
        emit dataChanged(index, index);
        return true;
    }
    return phm::SpaceModel::setData(index, value, role);
}

QVariant PhSpaceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section == 0)
        return QStringLiteral("*");
    if (section == 1)
        return QCoreApplication::translate("QObject", "Name");
    return {};
}

Qt::ItemFlags PhSpaceModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = phm::SpaceModel::flags(index) & ~Qt::ItemIsEditable;
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace sheetloader
