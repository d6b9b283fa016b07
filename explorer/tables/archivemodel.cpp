/*
 * Shows, edits and replaces three unsigned numbers of an archive record through one table of
 * member pointers. kNumbers pairs each column with its getter, setter and unit text, and
 * numberColumn turns a column index into its entry, so recordData, writeRecord and replaceValue
 * share one lookup and need no case per column. The name and identifier are handled apart, and
 * what the lookup does not know is left to the base model.
 */
#include "explorer/tables/archivemodel.h"

#include "core/model/describearchive.h"
#include "platform/clipboard/clipboard.h"

#include <iterator>

namespace {

// The three own columns are numbers of the record, in column order.
using Getter = unsigned (DescribeArchive::*)() const;
using Setter = void (DescribeArchive::*)(const unsigned&);

struct NumberColumn {
    Getter get;
    Setter set;
    const char* unit; // a plural text of the model's context
};

// Entries are found by position alone, so their order must match the Column enum and the headers
// in the constructor. A further number needs a place in all three, and in the editable columns if
// users may change it.
const NumberColumn kNumbers[] = {
    {&DescribeArchive::eventPerRecord, &DescribeArchive::setEventPerRecord, QT_TRANSLATE_NOOP("ArchiveDescribeModel", "%n  event(s)")},
    {&DescribeArchive::durationStore, &DescribeArchive::setDurationStore, QT_TRANSLATE_NOOP("ArchiveDescribeModel", "%n day(s)")},
    {&DescribeArchive::periodSaveDuplicateEvent, &DescribeArchive::setPeriodSaveDuplicateEvent,
     QT_TRANSLATE_NOOP("ArchiveDescribeModel", "%n second(s)")},
};

// Null for the frame's columns and past the last entry: column 3 gives entry 0 and column 5 entry
// 2, while column 1 gives -2 and column 6 gives 3, both out of range.
const NumberColumn* numberColumn(int column)
{
    const int at = column - ArchiveDescribeModel::ColumnFirstOwn;
    return at >= 0 && at < int(std::size(kNumbers)) ? &kNumbers[at] : nullptr;
}

} // namespace

ArchiveDescribeModel::ArchiveDescribeModel(QObject* parent) : BaseDescribeModel(parent)
{
    setOwnColumns({QT_TR_NOOP("Event per record"), QT_TR_NOOP("Duration store"), QT_TR_NOOP("Period save duplicate data")});
    setEditableColumns({ColumnEventPerRecord, ColumnDurationStore, ColumnPeriodDuplicate});
    setClipboardKind(clipboardKind(&Clipboard::isDescribeArchiveAvailable, &Clipboard::putListArchiveFromClipboard,
                                   &Clipboard::putFromClipboardInsertToListArchive,
                                   &Clipboard::putFromFileInsertToListArchive));
}

void ArchiveDescribeModel::initializeRoot()
{
    // The list has to be under the root before the base call fetches the rows.
    appendListArchive(rootItem(), GID_List::gidListArchive(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant ArchiveDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const DescribeArchive archive(node.describe());
    if (column == ColumnId) {
        if (role == Qt::DecorationRole)
            return node.baseImage();
        if (role == Qt::DisplayRole)
            return archive.gid().toString();
        if (role == NameRole)
            return static_cast<unsigned>(archive.gid().toUINT());
        return {};
    }
    const NumberColumn* number = numberColumn(column);
    if (!number)
        return {};
    const unsigned n = (archive.*number->get)();
    // tr puts n in place of %n and picks the plural form; untranslated, 5 in the storage column
    // reads "5 day(s)".
    if (role == Qt::DisplayRole)
        return tr(number->unit, "", int(n));
    // The bare number, so that 9 sorts before 10, which their texts would not do.
    if (role == Qt::EditRole || role == NameRole)
        return n;
    return {};
}

bool ArchiveDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    DescribeArchive archive(record);
    if (column == ColumnName) {
        archive.setName(value.toString());
        return true;
    }
    const NumberColumn* number = numberColumn(column);
    const unsigned n = value.toUInt();
    // The null test must come first, as the comparison reads through number.
    if (!number || n == (archive.*number->get)())
        return false;
    (archive.*number->set)(n);
    return true;
}

QVariant ArchiveDescribeModel::replaceValue(const Describe& record, int column) const
{
    const DescribeArchive source(record);
    const NumberColumn* number = numberColumn(column);
    return number ? QVariant((source.*number->get)()) : QVariant();
}
