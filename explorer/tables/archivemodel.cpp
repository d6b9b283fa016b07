#include "explorer/tables/archivemodel.h"

#include "core/model/describearchive.h"
#include "platform/clipboard/clipboard.h"

ArchiveDescribeModel::ArchiveDescribeModel(QObject* parent) : BaseDescribeModel(parent)
{
    setClipboardKind({[] { return Clipboard::isDescribeArchiveAvailable(); },
                      [] { return int(Clipboard::putListArchiveFromClipboard().size()); },
                      [] { return Clipboard::putFromClipboardInsertToListArchive(); },
                      [] { return Clipboard::putFromFileInsertToListArchive(); }});
}

int ArchiveDescribeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

void ArchiveDescribeModel::initializeRoot()
{
    appendListArchive(rootItem(), GID_List::gidListArchive(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant ArchiveDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant frame = BaseDescribeModel::headerData(section, orientation, role);
    if (frame.isValid() || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return frame;
    switch (section) {
    case ColumnEventPerRecord:
        return tr("Event per record");
    case ColumnDurationStore:
        return tr("Duration store");
    case ColumnPeriodDuplicate:
        return tr("Period save duplicate data");
    default:
        return {};
    }
}

QVariant ArchiveDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    const DescribeArchive archive(node->describe());
    switch (index.column()) {
    case ColumnId:
        if (role == Qt::DecorationRole)
            return node->baseImage();
        if (role == Qt::DisplayRole)
            return archive.gid().toString();
        if (role == NameRole)
            return static_cast<unsigned>(archive.gid().toUINT());
        break;
    case ColumnEventPerRecord:
        if (role == Qt::DisplayRole)
            return tr("%n  event(s)", "", int(archive.eventPerRecord()));
        if (role == Qt::EditRole || role == NameRole)
            return archive.eventPerRecord();
        break;
    case ColumnDurationStore:
        if (role == Qt::DisplayRole)
            return tr("%n day(s)", "", int(archive.durationStore()));
        if (role == Qt::EditRole || role == NameRole)
            return archive.durationStore();
        break;
    case ColumnPeriodDuplicate:
        if (role == Qt::DisplayRole)
            return tr("%n second(s)", "", int(archive.periodSaveDuplicateEvent()));
        if (role == Qt::EditRole || role == NameRole)
            return archive.periodSaveDuplicateEvent();
        break;
    default:
        break;
    }
    return BaseDescribeModel::data(index, role);
}

Qt::ItemFlags ArchiveDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (index.isValid() && index.column() >= ColumnFirstOwn && index.column() < ColumnCount)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ArchiveDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || role != Qt::EditRole)
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    DescribeArchive archive(node->describe());
    const unsigned number = value.toUInt();
    switch (index.column()) {
    case ColumnName:
        if (value.toString() == node->name())
            return false;
        archive.setName(value.toString());
        break;
    case ColumnEventPerRecord:
        if (number == archive.eventPerRecord())
            return false;
        archive.setEventPerRecord(number);
        break;
    case ColumnDurationStore:
        if (number == archive.durationStore())
            return false;
        archive.setDurationStore(number);
        break;
    case ColumnPeriodDuplicate:
        if (number == archive.periodSaveDuplicateEvent())
            return false;
        archive.setPeriodSaveDuplicateEvent(number);
        break;
    default:
        return false;
    }
    if (!updateDescribe(archive))
        return false;
    emit dataChanged(index, index);
    return true;
}

bool ArchiveDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const QList<DescribeArchiveDummy> copies = Clipboard::putListArchiveFromClipboard();
    if (copies.isEmpty())
        return false;
    const DescribeArchive& source = copies.first();
    return replaceCells(indexes, [&](const QModelIndex& index) {
        QVariant v;
        switch (index.column()) {
        case ColumnName:
            v = source.name();
            break;
        case ColumnStatus:
            v = source.isEnableWork() ? 2 : 0;
            break;
        case ColumnEventPerRecord:
            v = source.eventPerRecord();
            break;
        case ColumnDurationStore:
            v = source.durationStore();
            break;
        case ColumnPeriodDuplicate:
            v = source.periodSaveDuplicateEvent();
            break;
        default:
            return true;
        }
        // An unchanged value answers false and is no failure; a refusal is shown by the frame.
        const QVariant before = index.data(index.column() == ColumnStatus ? int(Qt::CheckStateRole) : int(Qt::EditRole));
        const bool unchanged = index.column() == ColumnStatus ? before.toInt() == v.toInt()
                               : index.column() == ColumnName ? before.toString() == v.toString()
                                                              : before.toUInt() == v.toUInt();
        return setData(index, v, Qt::EditRole) || unchanged;
    });
}
