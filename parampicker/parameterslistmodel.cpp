#include "parampicker/parameterslistmodel.h"

#include "core/lists/describeparameterlist.h"
#include "core/lists/describeparameterlistobject.h"
#include "core/lists/notifierdescribelist.h"
#include "core/model/describefolder.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "dataserver/store/ulvolistofitems.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>

namespace {

// One flag for every model of the module: the name column shows full names or names without
// their folders' prefixes.
std::atomic<bool> s_fullName{false};

constexpr int kTextColumns = ParametersListModel::ColumnCount;

const QString& toolTipTemplate()
{
    static const QString text = QStringLiteral(
        "<table border='0' cellspacing='0' cellpadding='3'><tr><td><p>Тип</p></td><td><b>%1</b></td></tr><tr><td><p>"
        "ИД</p></td><td><b>%2</b></td></tr><tr><td><p>Папка</p></td><td><b>%3</b></td></tr><tr><td><p>Имя</p></td><td>"
        "<b>%4</b></td></tr></table> ");
    return text;
}

} // namespace

// One row: the record and the texts made so far (bit i of `made` for column i).
struct ParametersListModel::Row {
    explicit Row(const DescribeParameter& d) : describe(d) {}
    DescribeParameter describe;
    mutable std::array<QString, kTextColumns> texts;
    mutable unsigned made = 0;
};

ParametersListModel::ParametersListModel(QObject* parent)
    : QAbstractTableModel(parent), m_all(new DescribeParameterListObject(this)),
      m_notifier(new NotifierDescribeList(this)), m_refresh(new QTimer(this))
{
    if (!m_all->create())
        ulvoCritical("ParametersListModel::ParametersListModel") << "the list of all parameters could not be opened";
    // Counted here from the notices: the list's own count keeps items whose record has gone
    // until the data server compacts them.
    m_total = m_all->count();
    connect(m_all, &DescribeParameterListObject::describeAppended, this, [this] {
        ++m_total;
        emit totalListChanged();
    });
    connect(m_all, &DescribeListObject::describeRemoved, this, [this] {
        m_total = std::max(0, m_total - 1);
        emit totalListChanged();
    });
    m_refresh->setInterval(300);
    m_refresh->setSingleShot(true);
    connect(m_refresh, &QTimer::timeout, this, &ParametersListModel::updateChangedItems);
    connect(m_notifier, &NotifierDescribeList::listRecordAppend, this, &ParametersListModel::notifyAppend);
    connect(m_notifier, &NotifierDescribeList::listRecordChanged, this, &ParametersListModel::notifyChanged);
    connect(m_notifier, &NotifierDescribeList::listRecordDeleted, this, &ParametersListModel::notifyDeleted);
}

ParametersListModel::~ParametersListModel()
{
    m_pending.clear();
    m_notifier->disconnect(this);
    // Without serving events: the model may be going with its view, whose half-destroyed
    // widgets must not see them.
    release();
}

void ParametersListModel::release()
{
    if (m_list) {
        // No further notices for the old list, whose address a new list may take.
        m_list->detach();
        m_list.reset();
    }
    m_opened = false;
    m_reopenPending = false;
    m_pending.clear();
    m_refresh->stop();
    m_rows.clear();
}

void ParametersListModel::openList(AbstractFilterDescibeList* filter)
{
    // Held first: closing the old list may drop the last other reference of a shared chain.
    FilterDescibeListPtr held(filter);
    if (m_list)
        closeList();
    m_filter = held;
    m_reopenPending = false;
    ulvo::Tracer::traceThreadPage(QStringLiteral("Построение списка параметров для DescribeParameterList..."), ulvo::TraceColor{0});
    m_list = std::make_unique<DescribeParameterList>(filter);
    m_pending.clear();
    m_refresh->stop();
    ulvo::Tracer::traceThreadPage(QStringLiteral("Cписок параметров построен."), ulvo::TraceColor{0});
    ulvo::Tracer::traceThreadPage(QStringLiteral("Построение контейнера параметров..."), ulvo::TraceColor{0});
    const int n = m_list->count();
    if (n > 0) {
        beginInsertRows(QModelIndex(), 0, n - 1);
        m_rows.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i)
            m_rows.push_back(std::make_unique<Row>(m_list->at(i)));
        endInsertRows();
        QCoreApplication::processEvents();
    }
    ulvo::Tracer::traceThreadPage(QStringLiteral("Построение окончено."), ulvo::TraceColor{0});
    if (m_list->isCreated())
        m_list->setReaction(m_notifier->hWnd(), NotifierDescribeList::codeMsg());
    QCoreApplication::processEvents();
    m_opened = true;
    emit listOpened();
}

void ParametersListModel::closeList()
{
    beginResetModel();
    release();
    endResetModel();
    QCoreApplication::processEvents();
}

int ParametersListModel::totalCount() const { return m_all && m_all->isCreated() ? m_total : 0; }

bool ParametersListModel::fullNameParameter() { return s_fullName.load(); }

void ParametersListModel::setFullNameParameter(bool full)
{
    if (s_fullName.load() == full)
        return;
    s_fullName.store(full);
    for (const auto& row : m_rows) {
        row->made &= ~(1u << ColumnName);
        row->texts[ColumnName].clear();
    }
    if (!m_rows.empty())
        emit dataChanged(index(0, ColumnName), index(int(m_rows.size()) - 1, ColumnName), {});
}

bool ParametersListModel::ours(DescribeList* list, const char* function) const
{
    if (m_list && list == m_list.get())
        return !m_reopenPending;
    ulvoCritical(function) << "notify from other list";
    return false;
}

void ParametersListModel::notifyAppend(DescribeList* list, unsigned index)
{
    if (ours(list, "ParametersListModel::notifyFromList"))
        appendListItem(int(index));
}

void ParametersListModel::notifyChanged(DescribeList* list, unsigned index)
{
    if (ours(list, "ParametersListModel::notifyFromList"))
        changeListItem(int(index));
}

void ParametersListModel::notifyDeleted(DescribeList* list, unsigned index)
{
    if (ours(list, "ParametersListModel::notifyFromList"))
        removeListItem(int(index));
}

void ParametersListModel::appendListItem(int index)
{
    if (!m_list)
        return;
    const DescribeParameter d = m_list->at(index);
    if (d.isNull()) {
        ulvoCritical("ParametersListModel::appendListItem") << "no record at the appended index" << index;
        return;
    }
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(std::make_unique<Row>(d));
    endInsertRows();
}

void ParametersListModel::changeListItem(int index)
{
    if (index < 0 || index >= int(m_rows.size())) {
        ulvoCritical("ParametersListModel::changeListItem")
            << "Can't update record, index" << index << "is out range: [0 ," << int(m_rows.size()) << "]";
        return;
    }
    m_pending.insert(index);
    if (!m_refresh->isActive())
        m_refresh->start();
}

void ParametersListModel::updateChangedItems()
{
    const QSet<int> pending = std::exchange(m_pending, {});
    for (int row : pending) {
        // Removals renumber the pending rows; a row that has gone since is skipped.
        if (row < 0 || row >= int(m_rows.size()))
            continue;
        m_rows[std::size_t(row)]->made = 0;
        for (QString& t : m_rows[std::size_t(row)]->texts)
            t.clear();
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {});
    }
}

void ParametersListModel::removeListItem(int index)
{
    constexpr const char* kFunction = "ParametersListModel::removeListItem";
    if (!m_list || !m_list->ptr())
        return;
    IUlvoListOfItems* component = m_list->ptr();
    CDescribe* record = nullptr;
    component->MoveTo(index, &record);
    int stored = -1;
    component->GetStoredIndex(&stored);
    const bool inRange = index >= 0 && index < int(m_rows.size());
    if (record || stored != index || !inRange) {
        // The notice does not say which row lost its record: no row may keep a deleted one.
        if (record)
            ulvoCritical(kFunction) << "describe is not null";
        if (stored != index)
            ulvoCritical(kFunction) << "index != idx" << index << stored;
        if (!inRange)
            ulvoCritical(kFunction) << "Can't remove record, index" << index << "is out range: [0 ,"
                                    << int(m_rows.size()) << "]";
        reopenLater();
        return;
    }
    beginRemoveRows(QModelIndex(), index, index);
    QSet<int> renumbered;
    for (int row : std::as_const(m_pending))
        if (row != index)
            renumbered.insert(row > index ? row - 1 : row);
    m_pending = std::move(renumbered);
    m_rows.erase(m_rows.begin() + index);
    if (component->RemoveEmptyItem(index) == 1)
        ulvoCritical(kFunction) << "can't remove record list";
    endRemoveRows();
}

void ParametersListModel::reopenLater()
{
    if (m_reopenPending)
        return;
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    m_refresh->stop();
    m_reopenPending = true;
    endResetModel();
    QTimer::singleShot(0, this, [this] {
        if (m_reopenPending)
            openList(m_filter.get());
    });
}

const ParametersListModel::Row* ParametersListModel::rowAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)].get() : nullptr;
}

QString ParametersListModel::nameText(const DescribeParameter& p)
{
    return s_fullName.load() ? p.name() : p.nameWithoutFolder(QStringLiteral(". "));
}

QString ParametersListModel::folderText(const DescribeParameter& p)
{
    return DescribeFolder::fullName(p.gidFolder(), QStringLiteral("\\"));
}

QString ParametersListModel::registratorText(const DescribeParameter& p)
{
    const GID_Par gid = p.gid();
    if (gid.isLocal())
        return QCoreApplication::translate("", "local parameter");
    const DescribeStation station = DescribeStation::find(GID_Station(gid.idRegistrator()));
    if (station.isValid())
        return QStringLiteral("%1 (%2)").arg(station.name(), station.gid().toString());
    return QStringLiteral("? (%1)").arg(gid.idRegistrator());
}

const QString& ParametersListModel::text(const Row& row, int column) const
{
    const unsigned bit = 1u << column;
    if (!(row.made & bit)) {
        const DescribeParameter& p = row.describe;
        QString t;
        switch (column) {
        case ColumnType: t = p.typeStringTr(); break;
        case ColumnGid: t = p.gid().toString(); break;
        case ColumnName: t = nameText(p); break;
        case ColumnShortName: t = p.shortName(); break;
        case ColumnFolder: t = folderText(p); break;
        case ColumnRegistrator: t = registratorText(p); break;
        case ColumnHWAddress: t = p.sourceInfo(); break;
        default: break;
        }
        row.texts[std::size_t(column)] = std::move(t);
        row.made |= bit;
    }
    return row.texts[std::size_t(column)];
}

QString ParametersListModel::toolTip(const Row& row) const
{
    return toolTipTemplate().arg(text(row, ColumnType).toHtmlEscaped(), text(row, ColumnGid).toHtmlEscaped(),
                                 text(row, ColumnFolder).toHtmlEscaped(), text(row, ColumnName).toHtmlEscaped());
}

int ParametersListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ParametersListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ParametersListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() < 0 || index.column() >= ColumnCount)
        return {};
    const Row* row = rowAt(index.row());
    if (!row)
        return {};
    const int column = index.column();
    const DescribeParameter& p = row->describe;
    switch (role) {
    case Qt::DisplayRole:
        return text(*row, column);
    case Qt::EditRole:
        if (column == ColumnType)
            return {};
        return text(*row, column);
    case Qt::DecorationRole:
        if (column == ColumnType || column == ColumnName)
            return p.typeIcon();
        return {};
    case Qt::ToolTipRole:
        return toolTip(*row);
    case DescribeRole:
        return QVariant::fromValue(p);
    case SortRole:
        switch (column) {
        case ColumnType: return uint(p.type());
        case ColumnGid: return uint(p.gid().toNormUINT());
        case ColumnFolder: return uint(p.gidFolder().toUINT());
        case ColumnRegistrator: return uint(p.gid().idRegistrator());
        default: return text(*row, column);
        }
    default:
        return {};
    }
}

QVariant ParametersListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnType: return tr("Type");
    case ColumnGid: return tr("GID");
    case ColumnName: return tr("Name");
    case ColumnShortName: return tr("Short name");
    case ColumnFolder: return tr("Folder");
    case ColumnRegistrator: return tr("Registrator");
    case ColumnHWAddress: return tr("HW address");
    default: return {};
    }
}

Qt::DropActions ParametersListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

Qt::ItemFlags ParametersListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() >= ColumnGid)
        f |= Qt::ItemIsEditable;
    return f;
}
