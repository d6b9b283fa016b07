#include "explorer/tables/algorithmmodel.h"

#include "core/model/describealgorithm.h"
#include "core/model/describeparameter.h"
#include "core/types/options.h"
#include "platform/clipboard/clipboard.h"

AlgorithmDescribeModel::AlgorithmDescribeModel(QObject* parent) : BaseDescribeModel(parent)
{
    setClipboardKind({[] { return Clipboard::isDescribeAlgorithmAvailable(); },
                      [] { return int(Clipboard::putListAlgorithmFromClipboard().size()); },
                      [] { return Clipboard::putFromClipboardInsertToListAlgorithm(); },
                      [] { return Clipboard::putFromFileInsertToListAlgorithm(); }});
}

int AlgorithmDescribeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

void AlgorithmDescribeModel::initializeRoot()
{
    appendListAlgorithm(rootItem(), GID_List::gidListAlgorithm(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant AlgorithmDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant frame = BaseDescribeModel::headerData(section, orientation, role);
    if (frame.isValid() || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return frame;
    switch (section) {
    case ColumnScriptFile:
        return tr("Script file");
    case ColumnReceiver:
        return tr("Receiver");
    case ColumnOptions:
        return tr("Options");
    case ColumnNote:
        return tr("Note");
    default:
        return {};
    }
}

QVariant AlgorithmDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    const DescribeAlgorithm algorithm(node->describe());
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole;
    switch (index.column()) {
    case ColumnId:
        if (role == Qt::DecorationRole)
            return node->baseImage();
        if (role == Qt::DisplayRole)
            return algorithm.gid().toString();
        if (role == NameRole)
            return static_cast<unsigned>(algorithm.gid().toUINT());
        break;
    case ColumnScriptFile:
        if (text)
            return algorithm.fileName();
        break;
    case ColumnReceiver: {
        const QVariant cell = parameterCell(algorithm.gidDiagParameter(), role);
        if (cell.isValid())
            return cell;
        break;
    }
    case ColumnOptions:
        if (text)
            return algorithm.options();
        break;
    case ColumnNote:
        if (text)
            return algorithm.note();
        break;
    default:
        break;
    }
    return BaseDescribeModel::data(index, role);
}

Qt::ItemFlags AlgorithmDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (index.isValid() && index.column() >= ColumnFirstOwn && index.column() < ColumnCount)
        f |= Qt::ItemIsEditable;
    return f;
}

bool AlgorithmDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || role != Qt::EditRole)
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    DescribeAlgorithm algorithm(node->describe());
    switch (index.column()) {
    case ColumnName:
        if (value.toString() == node->name())
            return false;
        algorithm.setName(value.toString());
        break;
    case ColumnScriptFile:
        if (value.toString() == algorithm.fileName())
            return false;
        algorithm.setFileName(value.toString());
        break;
    case ColumnReceiver: {
        const GID_Par receiver = value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
        if (receiver == algorithm.gidDiagParameter())
            return false;
        algorithm.setGidDiagParameter(receiver);
        break;
    }
    case ColumnOptions: {
        const Options wanted(value.toString());
        if (wanted == Options(algorithm.options()))
            return false;
        algorithm.setOptions(wanted.toString());
        break;
    }
    case ColumnNote:
        if (value.toString() == algorithm.note())
            return false;
        algorithm.setNote(value.toString());
        break;
    default:
        return false;
    }
    if (!updateDescribe(algorithm))
        return false;
    emit dataChanged(index, index);
    return true;
}

bool AlgorithmDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const QList<DescribeAlgorithmDummy> copies = Clipboard::putListAlgorithmFromClipboard();
    if (copies.isEmpty())
        return false;
    const DescribeAlgorithm& source = copies.first();
    return replaceCells(indexes, [&](const QModelIndex& index) {
        switch (index.column()) {
        case ColumnName:
            setData(index, source.name());
            break;
        case ColumnStatus:
            setData(index, source.isEnableWork() ? 2 : 0);
            break;
        case ColumnScriptFile:
            setData(index, source.fileName());
            break;
        case ColumnReceiver:
            setData(index, source.gidDiagParameter().toVariant());
            break;
        case ColumnOptions:
            setData(index, source.options());
            break;
        case ColumnNote:
            setData(index, source.note());
            break;
        default:
            break;
        }
        return true;
    });
}
