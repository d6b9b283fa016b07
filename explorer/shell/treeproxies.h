#pragma once
// The models between the explorer's item models and its views:
//   SortFilterProxyTreeObjectModel  the object tree's proxy: the shared name filter, ordered by
//                                   node kind first (group nodes, then records by kind code) and
//                                   by name second;
//   TreeDescribeModelDelegate       the tree's delegate: a 32 x 16 icon area, the filter text
//                                   marked, rows 20 pixels high;
//   MultiFilterProxyModel           the proxy behind every object table: one filter text per
//                                   source column ("*" any run, otherwise literal, case ignored),
//                                   a row passes when every filtered column matches; filtered
//                                   columns' backgrounds are tinted pale yellow.
// GUI thread only.
#include "widgets/highlightdelegate.h"
#include "widgets/sortfilterproxymodel.h"

#include <QHash>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>

class SortFilterProxyTreeObjectModel : public SortFilterProxyModel {
    Q_OBJECT
public:
    explicit SortFilterProxyTreeObjectModel(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class TreeDescribeModelDelegate : public SortFilterProxyDescribeModelDelegate {
    Q_OBJECT
public:
    explicit TreeDescribeModelDelegate(QWidget* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class MultiFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MultiFilterProxyModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const QHash<int, QString>& filters() const { return m_match; }

    // The pattern a filter text becomes (exposed for the tests).
    static QString patternOf(const QString& text);

signals:
    void filterChanged();

public slots:
    // Unchanged texts change nothing and send nothing; otherwise the rows are filtered again and
    // filterChanged() follows. Keys outside the source's columns are ignored.
    void setFilters(QHash<int, QString> match);
    // At least one text is not empty.
    bool hasFilters();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QHash<int, QString> m_match;
    QHash<int, QRegularExpression> m_patterns;
    QRegularExpression::PatternOptions m_patternOptions;
};
