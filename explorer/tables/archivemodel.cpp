#include "explorer/tables/archivemodel.h"

#include "core/model/describearchive.h"
#include "platform/clipboard/clipboard.h"

#include <QMap>

ArchiveDescribeModel::ArchiveDescribeModel(QObject* parent) : BaseDescribeModel(parent) {}

int ArchiveDescribeModel::columnCount(const QModelIndex&) const { return 6; }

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
    case 3:
        return tr("Event per record");
    case 4:
        return tr("Duration store");
    case 5:
        return tr("Period save duplicate data");
    default:
        return {};
    }
}

QVariant ArchiveDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= 6)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    const DescribeArchive archive(node->describe());
    switch (index.column()) {
    case 0:
        if (role == Qt::DecorationRole)
            return node->baseImage();
        if (role == Qt::DisplayRole)
            return archive.gid().toString();
        if (role == NameRole)
            return static_cast<unsigned>(archive.gid().toUINT());
        break;
    case 3:
        if (role == Qt::DisplayRole)
            return tr("%n  event(s)", "", int(archive.eventPerRecord()));
        if (role == Qt::EditRole || role == NameRole)
            return archive.eventPerRecord();
        break;
    case 4:
        if (role == Qt::DisplayRole)
            return tr("%n day(s)", "", int(archive.durationStore()));
        if (role == Qt::EditRole || role == NameRole)
            return archive.durationStore();
        break;
    case 5:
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
    if (index.isValid() && index.column() >= 3 && index.column() <= 5)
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
    case 1:
        if (value.toString() == node->name())
            return false;
        archive.setName(value.toString());
        break;
    case 3:
        if (number == archive.eventPerRecord())
            return false;
        archive.setEventPerRecord(number);
        break;
    case 4:
        if (number == archive.durationStore())
            return false;
        archive.setDurationStore(number);
        break;
    case 5:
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

bool ArchiveDescribeModel::isPasteAvailable() const { return Clipboard::isDescribeArchiveAvailable(); }

bool ArchiveDescribeModel::isReplaceAvailable() const
{
    return Clipboard::isDescribeArchiveAvailable() && Clipboard::putListArchiveFromClipboard().size() == 1;
}

bool ArchiveDescribeModel::pasteFromClipboard() { return Clipboard::putFromClipboardInsertToListArchive(); }

bool ArchiveDescribeModel::pasteFromFile() { return Clipboard::putFromFileInsertToListArchive(); }

bool ArchiveDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const QList<DescribeArchiveDummy> copies = Clipboard::putListArchiveFromClipboard();
    if (copies.isEmpty())
        return false;
    const DescribeArchive& source = copies.first();
    QMap<int, QModelIndexList> rows;
    for (const QModelIndex& index : indexes)
        rows[index.row()] << index;
    bool ok = true;
    for (const QModelIndexList& cells : qAsConst(rows)) {
        for (const QModelIndex& index : cells) {
            if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
                continue;
            QVariant v;
            switch (index.column()) {
            case 1:
                v = source.name();
                break;
            case 2:
                v = source.isEnableWork() ? 2 : 0;
                break;
            case 3:
                v = source.eventPerRecord();
                break;
            case 4:
                v = source.durationStore();
                break;
            case 5:
                v = source.periodSaveDuplicateEvent();
                break;
            default:
                continue;
            }
            // An unchanged value answers false and is no failure; a refusal is shown by the frame.
            const QVariant before = index.data(index.column() == 2 ? int(Qt::CheckStateRole) : int(Qt::EditRole));
            const bool unchanged = index.column() == 2 ? before.toInt() == v.toInt()
                                   : index.column() == 1 ? before.toString() == v.toString()
                                                         : before.toUInt() == v.toUInt();
            if (!setData(index, v, Qt::EditRole) && !unchanged)
                ok = false;
        }
    }
    return ok;
}
