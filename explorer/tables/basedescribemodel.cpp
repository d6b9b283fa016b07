/*
 * Serves the cells, flags and headers of a table of records and carries edits, replaces and
 * deletions to the list behind it. A read asks recordData first and falls back to the name and
 * status columns. An edit runs through setData, writeRecord and updateDescribe, and dataChanged
 * follows a successful commit. A replace feeds clipboard values into that same setData and uses
 * m_refusals to tell a refusal from an unchanged value. Commits and deletions hold back the lists'
 * own boxes with DeferredRefusals and queue their messages instead.
 */
#include "explorer/tables/basedescribemodel.h"

#include "explorer/tables/progress_p.h"

#include "explorer/shell/mainwindow.h"

#include "core/model/describeparameter.h"
#include "core/types/levelaccess.h"
#include "core/types/options.h"

#include "dataserver/store/ulvolistofitems.h"
#include "platform/mfc/qcodepage.h"
#include "platform/ui/messagebox.h"
#include "widgets/describe/nodedescribelist.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// Commits and deletions from the table go through the first list under the root; null while none
// is bound.
NodeDescribeList* firstList(const AbstractDescribeModel* model)
{
    const QList<NodeDescribeList*> lists = model->rootItem()->describeList();
    return lists.isEmpty() ? nullptr : lists.first();
}

// While it lives the lists show no box of their own: a refusal raised inside a delegate's commit
// would open a modal box while the editor still exists (its focus loss commits again). The table
// shows the refusal itself once the event is served.
class DeferredRefusals {
public:
    // The earlier state is remembered, so a nested guard puts back what it found and only the
    // outermost one lifts the hold.
    DeferredRefusals() : m_mayBlock(win::threadMayBlock()) { win::setThreadMayNotBlock(true); }
    ~DeferredRefusals() { win::setThreadMayNotBlock(!m_mayBlock); }
    DeferredRefusals(const DeferredRefusals&) = delete;
    DeferredRefusals& operator=(const DeferredRefusals&) = delete;

private:
    bool m_mayBlock;
};

} // namespace

namespace {

// A list of one record's owner, narrowed to that record (its identifier is the word at byte 4
// of every record), that deletes it.
class OwnerList : public DescribeList {
public:
    explicit OwnerList(const Describe& record)
        : DescribeList(GID_List(record.ptr()->gidListOwner), CFilterUINT{record.ptr()->idRecord, 0xFFFFFFFFu, 4})
    {
    }
    using DescribeList::remove;
};

} // namespace

// A null record or one without an owner is turned away first, even when the caller passes a list.
// With no list given, an owner list narrowed to the record is made for the call and must hold
// exactly one entry. These early exits leave reason untouched.
bool BaseDescribeModel::removeRecord(const Describe& record, NodeDescribeList* list, QString* reason)
{
    if (record.isNull() || GID_List(record.ptr()->gidListOwner).isEmpty())
        return false;
    OwnerList* owner = nullptr;
    std::unique_ptr<OwnerList> made;
    if (!list) {
        made = std::make_unique<OwnerList>(record);
        if (made->count() != 1)
            return false;
        owner = made.get();
    }
    bool removed = false;
    {
        // Only the deletion itself runs under the guard; the inner scope ends the hold before the
        // reason is read.
        DeferredRefusals deferred;
        removed = owner ? owner->remove(record) : list->removeDescribe(record);
    }
    // The reason comes from the same list that refused, while made still keeps a temporary one
    // alive.
    IUlvoListOfItems* component = owner ? owner->ptr() : list->ptr();
    if (!removed && reason && component)
        *reason = cp1251::toQString(component->GetLastError().GetString());
    return removed;
}

// Builds plain text, so name and reason go in unescaped, unlike in showRefusal.
QString BaseDescribeModel::notRemovedText(const QString& name, const QString& reason)
{
    QString text = name.isEmpty() ? tr("Запись не удалена.") : tr("Запись «%1» не удалена.").arg(name);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + tr("Причина: %1").arg(reason);
    return text;
}

void BaseDescribeModel::showNotRemoved(const QString& name, const QString& reason)
{
    // Both texts are built now and captured by value, since the box opens after this call has
    // returned and its arguments may be gone.
    const QString text = notRemovedText(name, reason);
    const QString title = tr("Error");
    // Queued: the deletion may run inside a progress dialog's or a menu's event.
    QTimer::singleShot(0, qApp, [text, title] {
        win::messageBoxOver(MainWindow::instance(), text, title, MB_OK | MB_ICONERROR);
    });
}

BaseDescribeModel::BaseDescribeModel(QObject* parent) : AbstractDescribeModel(QStringLiteral("explorer_view"), parent) {}

BaseDescribeModel::~BaseDescribeModel() = default;

void BaseDescribeModel::setClipboardKind(ClipboardKind kind) { m_clipboard = std::make_unique<ClipboardKind>(std::move(kind)); }

bool BaseDescribeModel::isCopyAvailable() const { return m_clipboard != nullptr; }

bool BaseDescribeModel::isPasteFromFileAvailable() const { return m_clipboard != nullptr; }

bool BaseDescribeModel::isPasteAvailable() const { return m_clipboard && m_clipboard->available(); }

bool BaseDescribeModel::isReplaceAvailable() const
{
    // available() is asked before count(), because a kind built by clipboardKind() has to copy the
    // clipboard's records to count them.
    return m_clipboard && m_clipboard->available() && m_clipboard->count() == 1;
}

bool BaseDescribeModel::pasteFromClipboard() { return m_clipboard && m_clipboard->paste(); }

bool BaseDescribeModel::pasteFromFile() { return m_clipboard && m_clipboard->pasteFromFile(); }

// Each cell gets the clipboard record's name, its work flag or the kind's own value; a column
// without a valid value, such as the identifier, is passed over as a success. All writes go
// through setData, so a replace obeys the same checks as an edit by hand and commits once per
// changed cell.
bool BaseDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty() || !m_clipboard || !m_clipboard->withFirst)
        return false;
    return m_clipboard->withFirst([&](const Describe& source) {
        return replaceCells(indexes, [&](const QModelIndex& index) {
            const int column = index.column();
            // 2 and 0 are Qt::Checked and Qt::Unchecked, the form in which setData expects the
            // status column's value.
            const QVariant value = column == ColumnName     ? QVariant(NodeModelDescribe::nameDescribe(source))
                                   : column == ColumnStatus ? QVariant(source.isEnableWork() ? 2 : 0)
                                   : column >= ColumnFirstOwn ? replaceValue(source, column)
                                                              : QVariant();
            if (!value.isValid())
                return true;
            // An unchanged value answers false and is no failure; a refusal has been counted.
            const int before = m_refusals;
            setData(index, value, Qt::EditRole);
            return m_refusals == before;
        });
    });
}

QVariant BaseDescribeModel::replaceValue(const Describe&, int) const { return {}; }

QVariant BaseDescribeModel::textCell(const QString& text, int role)
{
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole)
        return text;
    return {};
}

GID_Par BaseDescribeModel::parameterOf(const QVariant& value)
{
    return value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
}

QVariant BaseDescribeModel::checkCell(bool checked, const QString& on, const QString& off, int role)
{
    switch (role) {
    case Qt::CheckStateRole:
        return checked ? Qt::Checked : Qt::Unchecked;
    case Qt::DisplayRole:
        return checked ? on : off;
    case NameRole:
        return checked;
    default:
        return {};
    }
}

QVariant BaseDescribeModel::levelCell(const LevelAccess& level, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return level.toString();
    case Qt::EditRole:
        return level.toVariant();
    case NameRole:
        // Sorting goes by the level's numeric code, not by the alphabet of its texts.
        return int(ERTLevelAccess(level));
    default:
        return {};
    }
}

LevelAccess BaseDescribeModel::levelOf(const QVariant& value)
{
    return value.canConvert<LevelAccess>() ? value.value<LevelAccess>() : LevelAccess(ERTLevelAccess(value.toInt()));
}

// Two spellings that parse to equal Options count as unchanged, so retyping the same set causes no
// commit. normal is written only when the answer is true; callers must not use it after false.
bool BaseDescribeModel::optionsDiffer(const QString& current, const QString& wanted, QString* normal)
{
    const Options options(wanted);
    if (options == Options(current))
        return false;
    *normal = options.toString();
    return true;
}

QVariant BaseDescribeModel::recordData(NodeModelDescribe&, int, int) const { return {}; }

bool BaseDescribeModel::writeRecord(const Describe&, int, const QVariant&) { return false; }

// Keeps the pointers and not copies of the texts, so they must be literals or outlive the model.
void BaseDescribeModel::setOwnColumns(std::initializer_list<const char*> headers) { m_ownHeaders = QList<const char*>(headers); }

void BaseDescribeModel::setEditableColumns(std::initializer_list<int> columns) { m_editableColumns = QList<int>(columns); }

Qt::ItemFlags BaseDescribeModel::editableIf(bool editable, Qt::ItemFlags frame)
{
    // With a frame of selectable and enabled, true gives selectable, enabled and editable, while
    // false leaves selectable alone.
    return editable ? (frame | Qt::ItemIsEditable) : (frame & ~(Qt::ItemIsEditable | Qt::ItemIsEnabled));
}

// Four own headers give 3 + 4 = 7 columns, indexes 0 to 6. The parent is ignored.
int BaseDescribeModel::columnCount(const QModelIndex&) const { return ColumnFirstOwn + m_ownHeaders.size(); }

QVariant BaseDescribeModel::ownStationFont(bool own)
{
    // An invalid value leaves the choice of font to the view.
    if (!own)
        return {};
    QFont font = QApplication::font();
    font.setBold(true);
    return font;
}

QVariant BaseDescribeModel::parameterCell(const GID_Par& gid, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return gid.toString();
    case Qt::EditRole:
        return gid.toVariant();
    case NameRole:
        return gid.toNormUINT();
    case Qt::ToolTipRole: {
        if (gid.isEmpty())
            return tr("Parameter is undefined");
        const DescribeParameter parameter = DescribeParameter::find(gid);
        // The unknown-parameter text is escaped as a whole, since its own angle brackets would
        // otherwise read as a tag. The text after it carries real markup, so there only the
        // inserted parts are escaped.
        if (parameter.isNull())
            return tr("Unknown parameter <%1>").arg(gid.toString()).toHtmlEscaped();
        return tr("GID: <b>%1</b><br>Name: <b>%2</b>").arg(gid.toString().toHtmlEscaped(), parameter.name().toHtmlEscaped());
    }
    default:
        return {};
    }
}

// Cells are grouped by row first, and QMap walks its keys in ascending order: cells of rows 5, 2,
// 5 are handled as 2, 5, 5. A failed cell does not stop the rest, it only turns the answer to
// false. Cells that can be neither edited nor checked are skipped and do not count as failures.
bool BaseDescribeModel::replaceCells(const QModelIndexList& indexes, const std::function<bool(const QModelIndex&)>& replace)
{
    QMap<int, QModelIndexList> rows;
    for (const QModelIndex& index : indexes)
        rows[index.row()] << index;
    bool ok = true;
    for (const QModelIndexList& cells : qAsConst(rows))
        for (const QModelIndex& index : cells)
            if ((flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) && !replace(index))
                ok = false;
    return ok;
}

void BaseDescribeModel::initializeRoot() { rootItem()->fetch(); }

// The texts are looked up in the QObject context, not in this class's, so their translations must
// be kept there. The tip is HTML, which is why the reason is escaped.
QString BaseDescribeModel::statusToolTip(const Describe& record)
{
    const bool enabled = record.isEnableWork();
    const bool working = record.isWorking();
    QString tip;
    if (enabled) {
        tip = QCoreApplication::translate("QObject", "Work is enabled");
        if (!working)
            tip += QCoreApplication::translate("QObject", ", but not working") +
                   QCoreApplication::translate("QObject", "<br><b>Reason:</b> ") + record.reasonNotWorking().toHtmlEscaped();
    } else {
        tip = QCoreApplication::translate("QObject", "Work is disabled");
        if (working)
            tip += QCoreApplication::translate("QObject", ", but working");
    }
    return tip;
}

QVariant BaseDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The record roles are answered before a kind is asked, so recordData never sees them from
    // here.
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return AbstractDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    const Describe& record = node->describe();
    if (!record.isNull()) {
        // A valid answer wins in the frame's columns too, so a kind can restyle the name or status
        // cell. A row without a record skips this step and can answer only its name.
        const QVariant own = recordData(*node, index.column(), role);
        if (own.isValid())
            return own;
    }
    switch (index.column()) {
    case ColumnName:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole)
            return node->name();
        return {};
    case ColumnStatus: {
        if (record.isNull())
            return {};
        const bool enabled = record.isEnableWork();
        const bool working = record.isWorking();
        // The word and colour follow the working state, the check box follows the work flag. An
        // enabled record that is not working therefore reads "Disabled" in red, with a ticked box
        // and the warning icon.
        switch (role) {
        case Qt::DisplayRole:
            return working ? tr("Enabled") : tr("Disabled");
        case Qt::DecorationRole:
            if (enabled != working)
                return QPixmap(QStringLiteral(":/Resources/warning.png"));
            return {};
        case Qt::ToolTipRole:
            return statusToolTip(record);
        case Qt::ForegroundRole:
            return QColor(working ? Qt::darkGreen : Qt::red);
        case Qt::CheckStateRole:
            return enabled ? Qt::Checked : Qt::Unchecked;
        case NameRole:
            // Two flags in one sort key: 0 is disabled and not working, 1 disabled but working, 2
            // enabled but not working, 3 enabled and working.
            return static_cast<unsigned>(enabled) * 2u + static_cast<unsigned>(working);
        default:
            return {};
        }
    }
    default:
        return {};
    }
}

// False covers a wrong index or role, a row without a record, an unchanged value and a refusal
// alike. A caller that must tell a refusal from the others has to watch m_refusals, as
// replaceFromClipboard does.
bool BaseDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    Describe record = node->describe();
    if (index.column() == ColumnStatus) {
        // Only Qt::Checked, which is 2, turns the work flag on; other numbers turn it off.
        const bool checked = value.toInt() == Qt::Checked;
        if (checked == record.isEnableWork())
            return false;
        record.setEnableWork(checked);
    } else if (index.column() == ColumnName && value.toString() == node->name()) {
        // The name is compared here because a kind's writeRecord may store it and answer true
        // without comparing.
        return false;
    } else if (!writeRecord(record, index.column(), value)) {
        return false;
    }
    if (!updateDescribe(record))
        return false;
    // Sent for the edited cell alone, and only once the commit has succeeded.
    emit dataChanged(index, index);
    return true;
}

QVariant BaseDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    switch (section) {
    case ColumnId:
        return tr("Id");
    case ColumnName:
        return tr("Name");
    case ColumnStatus:
        return tr("Status");
    default:
        if (orientation != Qt::Horizontal || section < ColumnFirstOwn || section - ColumnFirstOwn >= m_ownHeaders.size())
            return {};
        // The lookup uses the run-time class name, since the header texts were marked in the
        // per-kind class. A plain tr() here would search this class's context and miss them. A
        // per-kind class needs Q_OBJECT for this, or its base's name is used.
        return QCoreApplication::translate(metaObject()->className(), m_ownHeaders.at(section - ColumnFirstOwn));
    }
}

Qt::ItemFlags BaseDescribeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == ColumnName)
        f |= Qt::ItemIsEditable;
    else if (index.column() == ColumnStatus)
        f |= Qt::ItemIsUserCheckable;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    // A row without a node or record passes a null Describe, so overrides of recordFlags must
    // accept one.
    return recordFlags(node ? node->describe() : Describe(), index.column(), f);
}

Qt::ItemFlags BaseDescribeModel::recordFlags(const Describe&, int column, Qt::ItemFlags frame) const
{
    return m_editableColumns.contains(column) ? frame | Qt::ItemIsEditable : frame;
}

void BaseDescribeModel::showRefusal(const QString& what, const QString& reason) const
{
    // Counted at once although the box opens later, because replaceFromClipboard compares the
    // count as soon as setData returns.
    ++m_refusals;
    // The text carries tags, so name and reason are escaped. Either part may be empty: the line
    // break is added only between two parts, and a general sentence stands in when both are empty.
    QString text = what.isEmpty() ? QString() : tr("The change of <b>%1</b> was refused.").arg(what.toHtmlEscaped());
    if (!reason.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("<br>")) + reason.toHtmlEscaped();
    if (text.isEmpty())
        text = tr("The change was refused.");
    const QString title = tr("Error");
    // Queued: the box must not open inside the delegate's commit, while the editor still exists.
    QTimer::singleShot(0, qApp, [text, title] {
        win::messageBoxOver(MainWindow::instance(), text, title, MB_OK | MB_ICONERROR);
    });
}

bool BaseDescribeModel::updateDescribe(const Describe& describe)
{
    NodeDescribeList* list = firstList(this);
    if (!list)
        return false;
    QString reason;
    {
        // The guard covers the update alone and is gone before showRefusal queues the message.
        DeferredRefusals deferred;
        if (list->update(describe, &reason))
            return true;
    }
    showRefusal(NodeModelDescribe::nameDescribe(describe), reason);
    return false;
}

// Records are taken from the end, and the first refusal or a break by the user ends the loop. If
// the second of three records is refused, the third is already deleted and the first is never
// tried.
bool BaseDescribeModel::removeDescribeList(QList<Describe> list)
{
    if (list.isEmpty())
        return false;
    NodeDescribeList* describeList = firstList(this);
    if (!describeList)
        return false;

    RecordProgress progress(tr("Deleting..."), QStringLiteral("%p% (%v/%m)"), list.size());
    bool ok = true;
    while (!list.isEmpty()) {
        const Describe record = list.takeLast();
        // The name is read before the deletion, as the progress dialog and a refusal message both
        // need it.
        const QString name = NodeModelDescribe::nameDescribe(record);
        if (!progress.next(name)) {
            ok = false;
            break;
        }
        QString reason;
        if (!removeRecord(record, describeList, &reason)) {
            ok = false;
            showNotRemoved(name, reason);
            break;
        }
        // Reached only after a successful deletion; a refused record leaves the loop before it.
        progress.done();
    }
    return ok;
}
