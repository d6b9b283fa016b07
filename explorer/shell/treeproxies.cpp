/*
 * Adapts describe models for display: ordering tree rows by kind, drawing them at a fixed height,
 * and filtering rows by one text per column. In MultiFilterProxyModel, setFilters turns the texts
 * into regular expressions, filterAcceptsRow tests rows against them, and data tints the coloured
 * cells of filtered columns.
 */
#include "explorer/shell/treeproxies.h"

#include <QColor>

SortFilterProxyTreeObjectModel::SortFilterProxyTreeObjectModel(QObject* parent) : SortFilterProxyModel(parent) {}

bool SortFilterProxyTreeObjectModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return SortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool SortFilterProxyTreeObjectModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Answering false both ways round makes the rows rank as equal, so with sorting off no row is
    // put before another.
    if (!isEnableSorting() || !left.isValid() || !right.isValid())
        return false;
    // The number under this role outranks the text: kind 1 comes before kind 2 whatever the names,
    // and the base comparison decides only within a kind. A missing value reads as 0.
    const int leftKind = left.data(Qt::UserRole + 1).toInt();
    const int rightKind = right.data(Qt::UserRole + 1).toInt();
    if (leftKind != rightKind)
        return leftKind < rightKind;
    return SortFilterProxyModel::lessThan(left, right);
}

TreeDescribeModelDelegate::TreeDescribeModelDelegate(QWidget* parent) : SortFilterProxyDescribeModelDelegate(parent) {}

void TreeDescribeModelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // The option is const, so the icon width is changed on a copy.
    QStyleOptionViewItem wide(option);
    wide.decorationSize = QSize(32, 16);
    SortFilterProxyDescribeModelDelegate::paint(painter, wide, index);
}

QSize TreeDescribeModelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = SortFilterProxyDescribeModelDelegate::sizeHint(option, index);
    size.setHeight(20);
    return size;
}

MultiFilterProxyModel::MultiFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent), m_patternOptions(QRegularExpression::CaseInsensitiveOption)
{
}

// Without a star the text may occur anywhere in the cell: "a.b" becomes "a\.b". A star matches any
// run of characters and anchors the whole pattern: "ab*" becomes "^ab.*$" and must fit from the
// start of the cell.
QString MultiFilterProxyModel::patternOf(const QString& text)
{
    static const QString special = QStringLiteral("[](){}\\/^$.|?+");
    QString pattern;
    // Worst case: two characters for each one given, plus the two anchors.
    pattern.reserve(text.size() * 2 + 2);
    bool star = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('*')) {
            pattern += QLatin1String(".*");
            star = true;
        } else {
            if (special.contains(c))
                pattern += QLatin1Char('\\');
            pattern += c;
        }
    }
    return star ? QLatin1Char('^') + pattern + QLatin1Char('$') : pattern;
}

void MultiFilterProxyModel::setFilters(QHash<int, QString> match)
{
    // Setting the same texts again costs no refiltering and emits no signal.
    if (match == m_match)
        return;
    m_match.clear();
    m_patterns.clear();
    for (auto it = match.cbegin(); it != match.cend(); ++it) {
        m_match.insert(it.key(), it.value());
        m_patterns.insert(it.key(), QRegularExpression(patternOf(it.value()), m_patternOptions));
    }
    invalidateFilter();
    invalidate();
    // Emitted last, so that receivers already see the refiltered rows.
    emit filterChanged();
}

bool MultiFilterProxyModel::hasFilters()
{
    // An empty text makes an empty pattern, which matches every cell, so it does not count as a
    // filter.
    for (const QString& text : qAsConst(m_match))
        if (!text.isEmpty())
            return true;
    return false;
}

// A row has to match the patterns of all filtered columns. Keys outside the source's columns are
// skipped rather than rejecting everything.
bool MultiFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return true;
    const int columns = source->columnCount(QModelIndex());
    for (auto it = m_patterns.cbegin(); it != m_patterns.cend(); ++it) {
        if (it.key() < 0 || it.key() >= columns)
            continue;
        // A pattern that does not compile matches nothing.
        if (!it.value().isValid())
            return false;
        const QString cell = source->index(sourceRow, it.key(), sourceParent).data(Qt::DisplayRole).toString();
        if (!it.value().match(cell).hasMatch())
            return false;
    }
    return true;
}

QVariant MultiFilterProxyModel::data(const QModelIndex& index, int role) const
{
    QVariant value = QSortFilterProxyModel::data(index, role);
    if (role != Qt::BackgroundRole || !index.isValid())
        return value;
    // Filters are keyed by source column, so the proxy index has to be mapped first.
    const int column = mapToSource(index).column();
    if (m_match.value(column).isEmpty() || value.userType() != QMetaType::QColor)
        return value;
    const QColor source = value.value<QColor>();
    const QColor tint(255, 255, 230);
    // Nine parts tint to one part source: a blue of 0 gives 230 + 0.1 * (0 - 230) = 207, so the
    // original colour only shades the tint.
    auto blend = [](qreal t, qreal s) { return t + 0.1 * (s - t); };
    QColor out;
    out.setRgbF(blend(tint.redF(), source.redF()), blend(tint.greenF(), source.greenF()),
                blend(tint.blueF(), source.blueF()), blend(tint.alphaF(), source.alphaF()));
    return out;
}
