/*
 * Puts a mark column in front of the base model's name column and keeps each mark as a property of
 * the set itself, so the model has no mark list to hold in step with the space. A click arrives
 * through setData, code marks sets through setChecked, and both announce the mark cell with
 * dataChanged. commonCheckState sums up the root sets afresh on each call.
 */
#include "sheet_loader/ui/phspacemodel.h"

#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"

#include <QApplication>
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
        // UserRole gives the mark as a number, 0 or 2, so a sorter using that role can group
        // marked sets. A set that never had the property reads as unmarked.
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
        const bool mark = value.toInt() == Qt::Checked;
        // An unchanged mark is accepted without a signal, and the control key then passes nothing
        // on to the other sets.
        if (mark == isChecked(set))
            return true;
        set->setProperty("checked", mark);
        emit dataChanged(index, index);
        // The control key alone gives every root set the same mark, listed or not.
        if (QApplication::keyboardModifiers() == Qt::ControlModifier)
            for (const phm::ModelPtr& other : space()->children())
                if (other.get() != set)
                    setChecked(other.get(), mark);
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

// Names cannot be edited in the cell; the mark needs only the checkable flag.
Qt::ItemFlags PhSpaceModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = phm::SpaceModel::flags(index) & ~Qt::ItemIsEditable;
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool PhSpaceModel::isChecked(const phm::Model* set) { return set && set->property("checked").toBool(); }

void PhSpaceModel::setChecked(phm::Model* set, bool checked)
{
    if (!set || isChecked(set) == checked)
        return;
    // Written before the signal below, since listeners read the property back while it is being
    // sent.
    set->setProperty("checked", checked);
    const int row = space()->children().indexOf(phm::ModelPtr(set));
    if (row < space()->children().size())
        emit dataChanged(index(row, 0), index(row, 0), {});
}

Qt::CheckState PhSpaceModel::commonCheckState() const
{
    int marked = 0;
    const phm::ModelVector& roots = space()->children();
    for (const phm::ModelPtr& set : roots)
        marked += isChecked(set.get()) ? 1 : 0;
    // Tested first so that a space without sets gives Unchecked, not Checked through 0 == 0.
    if (marked == 0)
        return Qt::Unchecked;
    return marked == roots.size() ? Qt::Checked : Qt::PartiallyChecked;
}

} // namespace sheetloader
