/*
 * Maps four fields of an algorithm record onto table cells and back. The base model drives it: a
 * read comes to recordData first, an edit reaches writeRecord after the base's checks, and a
 * replace asks replaceValue for the clipboard record's value and sends it down the same edit path.
 * The hooks keep no state; each wraps the record it is given in a DescribeAlgorithm for the call.
 */
#include "explorer/tables/algorithmmodel.h"

#include "core/model/describealgorithm.h"
#include "platform/clipboard/clipboard.h"

AlgorithmDescribeModel::AlgorithmDescribeModel(QObject* parent) : BaseDescribeModel(parent)
{
    // The headers follow the order of the Column enum, because a header is found by its distance
    // from ColumnFirstOwn.
    setOwnColumns({QT_TR_NOOP("Script file"), QT_TR_NOOP("Receiver"), QT_TR_NOOP("Options"), QT_TR_NOOP("Note")});
    setEditableColumns({ColumnScriptFile, ColumnReceiver, ColumnOptions, ColumnNote});
    setClipboardKind(clipboardKind(&Clipboard::isDescribeAlgorithmAvailable, &Clipboard::putListAlgorithmFromClipboard,
                                   &Clipboard::putFromClipboardInsertToListAlgorithm,
                                   &Clipboard::putFromFileInsertToListAlgorithm));
}

void AlgorithmDescribeModel::initializeRoot()
{
    // Bound before the base call, which fetches the rows of the lists already under the root.
    appendListAlgorithm(rootItem(), GID_List::gidListAlgorithm(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant AlgorithmDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const DescribeAlgorithm algorithm(node.describe());
    switch (column) {
    case ColumnId:
        if (role == Qt::DecorationRole)
            return node.baseImage();
        if (role == Qt::DisplayRole)
            return algorithm.gid().toString();
        if (role == NameRole)
            return static_cast<unsigned>(algorithm.gid().toUINT());
        return {};
    case ColumnScriptFile:
        return textCell(algorithm.fileName(), role);
    case ColumnReceiver:
        return parameterCell(algorithm.gidDiagParameter(), role);
    case ColumnOptions:
        return textCell(algorithm.options(), role);
    case ColumnNote:
        return textCell(algorithm.note(), role);
    default:
        // An invalid answer hands the cell back to the base, which fills in the name and status
        // columns.
        return {};
    }
}

bool AlgorithmDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    DescribeAlgorithm a(record);
    using D = DescribeAlgorithm;
    switch (column) {
    case ColumnName:
        // No comparison here: setData has already turned away a name equal to the row's.
        a.setName(value.toString());
        return true;
    case ColumnScriptFile:
        return changeField(a, &D::fileName, &D::setFileName, value.toString());
    case ColumnReceiver:
        return changeField(a, &D::gidDiagParameter, &D::setGidDiagParameter, parameterOf(value));
    case ColumnOptions:
        return changeOptions(a, &D::options, &D::setOptions, value);
    case ColumnNote:
        return changeField(a, &D::note, &D::setNote, value.toString());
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
        // Name and status do not get here; the base takes both from the clipboard record itself.
        return {};
    }
}
