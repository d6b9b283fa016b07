#include "explorer/tables/algorithmmodel.h"

#include "core/model/describealgorithm.h"
#include "core/model/describeparameter.h"
#include "core/types/options.h"
#include "platform/clipboard/clipboard.h"

AlgorithmDescribeModel::AlgorithmDescribeModel(QObject* parent) : BaseDescribeModel(parent)
{
    setOwnColumns({QT_TR_NOOP("Script file"), QT_TR_NOOP("Receiver"), QT_TR_NOOP("Options"), QT_TR_NOOP("Note")});
    setClipboardKind(clipboardKind(&Clipboard::isDescribeAlgorithmAvailable, &Clipboard::putListAlgorithmFromClipboard,
                                   &Clipboard::putFromClipboardInsertToListAlgorithm,
                                   &Clipboard::putFromFileInsertToListAlgorithm));
}

void AlgorithmDescribeModel::initializeRoot()
{
    appendListAlgorithm(rootItem(), GID_List::gidListAlgorithm(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant AlgorithmDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const DescribeAlgorithm algorithm(node.describe());
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole;
    switch (column) {
    case ColumnId:
        if (role == Qt::DecorationRole)
            return node.baseImage();
        if (role == Qt::DisplayRole)
            return algorithm.gid().toString();
        if (role == NameRole)
            return static_cast<unsigned>(algorithm.gid().toUINT());
        break;
    case ColumnScriptFile:
        if (text)
            return algorithm.fileName();
        break;
    case ColumnReceiver:
        return parameterCell(algorithm.gidDiagParameter(), role);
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
    return {};
}

Qt::ItemFlags AlgorithmDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (index.isValid() && index.column() >= ColumnFirstOwn && index.column() < ColumnCount)
        f |= Qt::ItemIsEditable;
    return f;
}

bool AlgorithmDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    DescribeAlgorithm algorithm(record);
    switch (column) {
    case ColumnName:
        algorithm.setName(value.toString());
        return true;
    case ColumnScriptFile:
        if (value.toString() == algorithm.fileName())
            return false;
        algorithm.setFileName(value.toString());
        return true;
    case ColumnReceiver: {
        const GID_Par receiver = value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
        if (receiver == algorithm.gidDiagParameter())
            return false;
        algorithm.setGidDiagParameter(receiver);
        return true;
    }
    case ColumnOptions: {
        const Options wanted(value.toString());
        if (wanted == Options(algorithm.options()))
            return false;
        algorithm.setOptions(wanted.toString());
        return true;
    }
    case ColumnNote:
        if (value.toString() == algorithm.note())
            return false;
        algorithm.setNote(value.toString());
        return true;
    default:
        return false;
    }
}

QVariant AlgorithmDescribeModel::replaceValue(const Describe& record, int column) const
{
    const DescribeAlgorithm source(record);
    switch (column) {
    case ColumnScriptFile:
        return source.fileName();
    case ColumnReceiver:
        return source.gidDiagParameter().toVariant();
    case ColumnOptions:
        return source.options();
    case ColumnNote:
        return source.note();
    default:
        return {};
    }
}
