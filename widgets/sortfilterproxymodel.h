#pragma once
// SortFilterProxyModel: the sorting and filtering proxy of the Qt tools' trees and tables.
//
// Filter: a row is shown when the pattern is empty, or when, in any column, its display text or
// the display text of one of its direct children contains the pattern literally, ignoring case
// (grandchildren are not looked at). The children of a row are those of the describe node it
// carries in role 256 (NodeModelDescribe, nodemodeldescribe.h) as it holds them now; a source
// model without such nodes is matched on the rows' own texts only.
//
// Sort: the values of the sort role compare by the left value's type: numbers, booleans,
// characters, dates and times by value; texts, and anything else as text, in alphaNumCompareString
// order (naturalorder.h); a value of the registered type "const char*" in its byte form; an
// invalid value before a valid one. With sorting switched off no two rows compare as less, so the
// source order stays (setEnableSorting itself sorts nothing again). While sort() runs, each
// top-level row's sort value is read from the source once and kept until it returns, instead of
// twice per comparison (a sort of 100,000 rows compares some two million times).
//
// Lazy loading of the source (canFetchMore, fetchMore) passes through unchanged.
#include "widgets/ulvowidgets_api.h"

#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>

#include <vector>

class ULVOWIDGETS_API SortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // Empty pattern, sorting on.
    explicit SortFilterProxyModel(QObject* parent = nullptr);
    ~SortFilterProxyModel() override;

    // A changed pattern is stored and the rows are filtered and sorted again (one layout change;
    // a current row that is filtered out is no longer current); the same pattern again changes
    // nothing.
    void setFilterPattern(const QString& pattern);
    const QString& filterPattern() const { return m_filterPattern; }

    bool isEnableSorting() const { return m_enableSorting; }
    void setEnableSorting(bool enable) { m_enableSorting = enable; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // The sort value of a row of the source's top level: read once while sort() runs.
    const QVariant& sortValue(const QModelIndex& at, QVariant& scratch) const;

    QString m_filterPattern;
    bool m_enableSorting = true;
    // The values read while sort() runs (`m_sortValueRead` tells which rows were): dropped when
    // it returns.
    bool m_sorting = false;
    mutable std::vector<QVariant> m_sortValues;
    mutable std::vector<bool> m_sortValueRead;
};
