#include "explorer/tables/algorithmmodel.h"

#include "core/model/describealgorithm.h"
#include "core/model/describeparameter.h"
#include "core/types/options.h"
#include "platform/clipboard/clipboard.h"

#include <QMap>

AlgorithmDescribeModel::AlgorithmDescribeModel(QObject* parent) : BaseDescribeModel(parent) {}

int AlgorithmDescribeModel::columnCount(const QModelIndex&) const { return 7; }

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
    case 3:
        return tr("Script file");
    case 4:
        return tr("Receiver");
    case 5:
        return tr("Options");
    case 6:
        return tr("Note");
    default:
        return {};
    }
}

QVariant AlgorithmDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= 7)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    const DescribeAlgorithm algorithm(node->describe());
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole;
    switch (index.column()) {
    case 0:
        if (role == Qt::DecorationRole)
            return node->baseImage();
        if (role == Qt::DisplayRole)
            return algorithm.gid().toString();
        if (role == NameRole)
            return static_cast<unsigned>(algorithm.gid().toUINT());
        break;
    case 3:
        if (text)
            return algorithm.fileName();
        break;
    case 4: {
        const GID_Par receiver = algorithm.gidDiagParameter();
        if (role == Qt::DisplayRole)
            return receiver.toString();
        if (role == Qt::EditRole)
            return receiver.toVariant();
        if (role == NameRole)
            return receiver.toNormUINT();
        if (role == Qt::ToolTipRole) {
            if (receiver.isEmpty())
                return tr("Parameter is undefined");
            const DescribeParameter parameter = DescribeParameter::find(receiver);
            if (parameter.isNull())
                return tr("Unknown parameter <%1>").arg(receiver.toString()).toHtmlEscaped();
            return tr("GID: <b>%1</b><br>Name: <b>%2</b>")
                .arg(receiver.toString().toHtmlEscaped(), parameter.name().toHtmlEscaped());
        }
        break;
    }
    case 5:
        if (text)
            return algorithm.options();
        break;
    case 6:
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
    if (index.isValid() && index.column() >= 3 && index.column() <= 6)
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
    case 1:
        if (value.toString() == node->name())
            return false;
        algorithm.setName(value.toString());
        break;
    case 3:
        if (value.toString() == algorithm.fileName())
            return false;
        algorithm.setFileName(value.toString());
        break;
    case 4: {
        const GID_Par receiver = value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
        if (receiver == algorithm.gidDiagParameter())
            return false;
        algorithm.setGidDiagParameter(receiver);
        break;
    }
    case 5: {
        const Options wanted(value.toString());
        if (wanted == Options(algorithm.options()))
            return false;
        algorithm.setOptions(wanted.toString());
        break;
    }
    case 6:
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

bool AlgorithmDescribeModel::isPasteAvailable() const { return Clipboard::isDescribeAlgorithmAvailable(); }

bool AlgorithmDescribeModel::isReplaceAvailable() const
{
    return Clipboard::isDescribeAlgorithmAvailable() && Clipboard::putListAlgorithmFromClipboard().size() == 1;
}

bool AlgorithmDescribeModel::pasteFromClipboard() { return Clipboard::putFromClipboardInsertToListAlgorithm(); }

bool AlgorithmDescribeModel::pasteFromFile() { return Clipboard::putFromFileInsertToListAlgorithm(); }

bool AlgorithmDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const QList<DescribeAlgorithmDummy> copies = Clipboard::putListAlgorithmFromClipboard();
    if (copies.isEmpty())
        return false;
    const DescribeAlgorithm& source = copies.first();
    QMap<int, QModelIndexList> rows;
    for (const QModelIndex& index : indexes)
        rows[index.row()] << index;
    for (const QModelIndexList& cells : qAsConst(rows)) {
        for (const QModelIndex& index : cells) {
            if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
                continue;
            switch (index.column()) {
            case 1:
                setData(index, source.name());
                break;
            case 2:
                setData(index, source.isEnableWork() ? 2 : 0);
                break;
            case 3:
                setData(index, source.fileName());
                break;
            case 4:
                setData(index, source.gidDiagParameter().toVariant());
                break;
            case 5:
                setData(index, source.options());
                break;
            case 6:
                setData(index, source.note());
                break;
            default:
                break;
            }
        }
    }
    return true;
}
