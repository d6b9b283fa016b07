#include "widgets/sortfilterproxymodel.h"

#include "widgets/describe/nodemodeldescribe.h"
#include "widgets/naturalorder.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <atomic>

namespace {

// Whether `type` (a user type) is the registered type "const char*". A type's id never changes
// once it is given out, so its name is looked up (a lock and a string compare inside QMetaType)
// only until the id is known; every comparison of a sort after that compares two numbers.
bool isByteText(int type)
{
    static std::atomic<int> known{0};
    const int id = known.load(std::memory_order_relaxed);
    if (id != 0)
        return id == type;
    if (qstrcmp(QMetaType::typeName(type), "const char*") != 0)
        return false;
    known.store(type, std::memory_order_relaxed);
    return true;
}

} // namespace

SortFilterProxyModel::SortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

SortFilterProxyModel::~SortFilterProxyModel() = default;

void SortFilterProxyModel::setFilterPattern(const QString& pattern)
{
    if (pattern == m_filterPattern)
        return;
    m_filterPattern = pattern;
    // Filtered and sorted again as a whole (one layout change): cheaper than removing and
    // inserting the rows that change, range by range, when a keystroke changes most of them.
    invalidate();
}

QModelIndex SortFilterProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    return QSortFilterProxyModel::index(row, column, parent);
}

QModelIndex SortFilterProxyModel::parent(const QModelIndex& child) const { return QSortFilterProxyModel::parent(child); }

int SortFilterProxyModel::rowCount(const QModelIndex& parent) const { return QSortFilterProxyModel::rowCount(parent); }

int SortFilterProxyModel::columnCount(const QModelIndex& parent) const
{
    return QSortFilterProxyModel::columnCount(parent);
}

bool SortFilterProxyModel::hasChildren(const QModelIndex& parent) const
{
    return QSortFilterProxyModel::hasChildren(parent);
}

QVariant SortFilterProxyModel::data(const QModelIndex& index, int role) const
{
    return QSortFilterProxyModel::data(index, role);
}

Qt::ItemFlags SortFilterProxyModel::flags(const QModelIndex& index) const { return QSortFilterProxyModel::flags(index); }

bool SortFilterProxyModel::canFetchMore(const QModelIndex& parent) const
{
    return QSortFilterProxyModel::canFetchMore(parent);
}

void SortFilterProxyModel::fetchMore(const QModelIndex& parent) { QSortFilterProxyModel::fetchMore(parent); }

void SortFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    // Nothing runs between the comparisons of one sort that could change the source's rows, so a
    // row's value read once stands for the whole sort. A copy of a value of a registered type
    // (the 8-bit texts) takes the type registry's lock each time it is made and freed: reading
    // it anew for every comparison cost more than the comparisons themselves.
    const std::size_t rows = sourceModel() ? std::size_t(std::max(0, sourceModel()->rowCount())) : 0;
    m_sortValues.assign(rows, QVariant());
    m_sortValueRead.assign(rows, false);
    m_sorting = true;
    QSortFilterProxyModel::sort(column, order);
    m_sorting = false;
    std::vector<QVariant>().swap(m_sortValues);
    std::vector<bool>().swap(m_sortValueRead);
}

const QVariant& SortFilterProxyModel::sortValue(const QModelIndex& at, QVariant& scratch) const
{
    const std::size_t row = std::size_t(at.row());
    if (!m_sorting || at.parent().isValid() || at.row() < 0 || row >= m_sortValues.size()) {
        scratch = at.model()->data(at, sortRole());
        return scratch;
    }
    if (!m_sortValueRead[row]) {
        m_sortValues[row] = at.model()->data(at, sortRole());
        m_sortValueRead[row] = true;
    }
    return m_sortValues[row];
}

bool SortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_filterPattern.isEmpty())
        return true;
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return true;
    const int nodeType = qMetaTypeId<NodeModelDescribe*>();
    const int columns = source->columnCount(QModelIndex());
    const auto holds = [this, source](const QModelIndex& at) {
        return source->data(at, Qt::DisplayRole).toString().contains(m_filterPattern, Qt::CaseInsensitive);
    };
    // The row's own texts first: a row is shown when any of them or any of its direct children's
    // texts holds the pattern, in whatever order they are looked at.
    for (int column = 0; column < columns; ++column)
        if (holds(source->index(sourceRow, column, sourceParent)))
            return true;
    for (int column = 0; column < columns; ++column) {
        const QModelIndex at = source->index(sourceRow, column, sourceParent);
        // The children the row's node holds now; only role 256 is trusted to carry a node.
        const QVariant carried = source->data(at, Qt::UserRole);
        if (carried.userType() != nodeType)
            continue;
        const NodeModelDescribe* node = carried.value<NodeModelDescribe*>();
        const int children = node ? node->childCount() : 0;
        for (int i = 0; i < children; ++i)
            if (holds(source->index(i, column, at)))
                return true;
    }
    return false;
}

bool SortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!m_enableSorting || !left.isValid() || !right.isValid())
        return false;
    QVariant leftScratch;
    QVariant rightScratch;
    const QVariant& l = sortValue(left, leftScratch);
    const QVariant& r = sortValue(right, rightScratch);
    if (!l.isValid())
        return r.isValid();
    const int type = l.userType();
    switch (type) {
    case QMetaType::Bool: return l.toBool() < r.toBool();
    case QMetaType::Int: return l.toInt() < r.toInt();
    case QMetaType::UInt: return l.toUInt() < r.toUInt();
    case QMetaType::LongLong: return l.toLongLong() < r.toLongLong();
    case QMetaType::ULongLong: return l.toULongLong() < r.toULongLong();
    case QMetaType::Double: return l.toDouble() < r.toDouble();
    case QMetaType::Float: return l.toFloat() < r.toFloat();
    case QMetaType::QChar: return l.toChar() < r.toChar();
    case QMetaType::QString:
        if (r.userType() == QMetaType::QString)
            return alphaNumCompareString(*static_cast<const QString*>(l.constData()),
                                         *static_cast<const QString*>(r.constData())) < 0;
        return alphaNumCompareString(l.toString(), r.toString()) < 0;
    case QMetaType::QDate: return l.toDate() < r.toDate();
    case QMetaType::QTime: return l.toTime() < r.toTime();
    case QMetaType::QDateTime: return l.toDateTime() < r.toDateTime();
    default: break;
    }
    // 8-bit texts: the registered type "const char*" (registered by whoever stores such values).
    if (type >= QMetaType::User && isByteText(type)) {
        const char* a = *static_cast<const char* const*>(l.constData());
        const char* b = r.userType() == type ? *static_cast<const char* const*>(r.constData()) : nullptr;
        return alphaNumCompareString(a, b) < 0;
    }
    return alphaNumCompareString(l.toString(), r.toString()) < 0;
}
