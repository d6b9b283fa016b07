#include "widgets/sortfilterproxymodel.h"

#include "widgets/describe/nodemodeldescribe.h"
#include "widgets/naturalorder.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <atomic>

SortFilterProxyModel::SortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

SortFilterProxyModel::~SortFilterProxyModel() = default;

void SortFilterProxyModel::setFilterPattern(const QString& pattern)
{
    if (pattern == m_filterPattern)
        return;
    m_filterPattern = pattern;
    // Rows the new pattern lets through again are inserted at their sorted places, so the order
    // holds without sorting everything again.
    invalidateFilter();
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

bool SortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_filterPattern.isEmpty())
        return true;
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return true;
    const int nodeType = qMetaTypeId<NodeModelDescribe*>();
    const int columns = source->columnCount(QModelIndex());
    for (int column = 0; column < columns; ++column) {
        const QModelIndex at = source->index(sourceRow, column, sourceParent);
        if (source->data(at, Qt::DisplayRole).toString().contains(m_filterPattern, Qt::CaseInsensitive))
            return true;
        // The children the row's node holds now; only role 256 is trusted to carry a node.
        const QVariant carried = source->data(at, Qt::UserRole);
        if (carried.userType() != nodeType)
            continue;
        const NodeModelDescribe* node = carried.value<NodeModelDescribe*>();
        const int children = node ? node->childCount() : 0;
        for (int i = 0; i < children; ++i) {
            const QModelIndex child = source->index(i, column, at);
            if (source->data(child, Qt::DisplayRole).toString().contains(m_filterPattern, Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

bool SortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!m_enableSorting || !left.isValid() || !right.isValid())
        return false;
    const QVariant l = left.model()->data(left, sortRole());
    const QVariant r = right.model()->data(right, sortRole());
    if (!l.isValid())
        return r.isValid();
    // Registered by whoever stores such values; looked up until it is.
    static std::atomic<int> charPointerType{QMetaType::UnknownType};
    int charPointer = charPointerType.load(std::memory_order_relaxed);
    if (charPointer == QMetaType::UnknownType) {
        charPointer = QMetaType::type("const char*");
        charPointerType.store(charPointer, std::memory_order_relaxed);
    }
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
    case QMetaType::QString: return alphaNumCompareString(l.toString(), r.toString()) < 0;
    case QMetaType::QDate: return l.toDate() < r.toDate();
    case QMetaType::QTime: return l.toTime() < r.toTime();
    case QMetaType::QDateTime: return l.toDateTime() < r.toDateTime();
    default: break;
    }
    if (charPointer != QMetaType::UnknownType && type == charPointer) {
        const char* a = *static_cast<const char* const*>(l.constData());
        const char* b = r.userType() == charPointer ? *static_cast<const char* const*>(r.constData()) : nullptr;
        return alphaNumCompareString(a, b) < 0;
    }
    return alphaNumCompareString(l.toString(), r.toString()) < 0;
}
