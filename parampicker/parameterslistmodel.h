#pragma once
// ParametersListModel: the table model of the picker's parameter table. One row per record of a
// parameter list that the data server opens with the caller's filter chain (openList), seven
// columns (Type, GID, Name, Short name, Folder, Registrator, HW address), kept in step with the
// data server while the dialog is open:
//   appended   a row at the end at once;
//   changed    the row's texts are dropped and redrawn 300 ms after the first pending change (a
//              user-interface pause, not time-scaled): three changes of a row in that time give
//              one dataChanged;
//   deleted    the row goes. A delete notice that disagrees with the list (the record still
//              there, or the list's stored index not the notice's) cannot be trusted to name the
//              row: the rows are dropped at once and the list is opened again on the next turn
//              of the event loop, so no row ever holds a deleted record (logged).
// A second, unfiltered list of all parameters gives totalCount() and totalListChanged().
//
// Texts are made on first use and kept until the row is refreshed, so opening a list of 100,000
// parameters makes row records only; sorting or searching a column makes that column's texts.
// Names in tool-tip cards are HTML-escaped.
//
// Roles: 0 display, 1 decoration, 2 edit, 3 tool tip (HTML card), 257 the row's
// DescribeParameter, 258 the sort key (type number, normalised identifier, texts, folder
// identifier, registrator number).
//
// Threads: the GUI thread only; the notices arrive at a NotifierDescribeList window of this
// thread.
#include "core/lists/filtersmartptr.h"

#include <QAbstractTableModel>
#include <QSet>

#include <memory>
#include <vector>

class AbstractFilterDescibeList;
class DescribeList;
class DescribeParameter;
class DescribeParameterList;
class DescribeParameterListObject;
class NotifierDescribeList;
class QTimer;

class ParametersListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Columns {
        ColumnType,
        ColumnGid,
        ColumnName,
        ColumnShortName,
        ColumnFolder,
        ColumnRegistrator,
        ColumnHWAddress,
        ColumnCount
    };
    enum Roles {
        DescribeRole = Qt::UserRole + 1, // 257
        SortRole = Qt::UserRole + 2,     // 258
    };
    // The base message the opened list reports with (its notices come as base + 13).
    static constexpr unsigned kBaseMessage = 1164;

    explicit ParametersListModel(QObject* parent = nullptr);
    ~ParametersListModel() override;

    // Closes the open list, opens the parameter list through `filter` (null: all; the model holds
    // its own reference) and fills the rows; listOpened() at the end, also for an empty list or
    // one the data server refuses (no rows then).
    void openList(AbstractFilterDescibeList* filter);
    void closeList();
    bool isOpened() const { return m_opened; }
    int totalCount() const;

    void setFullNameParameter(bool full);
    static bool fullNameParameter();

    // The notices of the opened list (public for the tests' sake: they are what the notifier
    // delivers).
    void appendListItem(int index);
    void changeListItem(int index);
    void removeListItem(int index);
    // The pending refreshes run now (the timer's target).
    void updateChangedItems();
    // Rows whose refresh is pending.
    QSet<int> pendingRows() const { return m_pending; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The texts of a parameter as the columns show them (no cache).
    static QString nameText(const DescribeParameter& parameter);
    static QString folderText(const DescribeParameter& parameter);
    static QString registratorText(const DescribeParameter& parameter);

signals:
    void listOpened();
    void totalListChanged();

private:
    struct Row;
    const Row* rowAt(int row) const;
    const QString& text(const Row& row, int column) const;
    QString toolTip(const Row& row) const;
    void notifyAppend(DescribeList* list, unsigned index);
    void notifyChanged(DescribeList* list, unsigned index);
    void notifyDeleted(DescribeList* list, unsigned index);
    bool ours(DescribeList* list, const char* function) const;
    // Forgets the list and the rows (no reset announced, no events served).
    void release();
    // Drops every row now and opens the list again on the next turn of the event loop.
    void reopenLater();

    DescribeParameterListObject* m_all;
    int m_total = 0;
    std::unique_ptr<DescribeParameterList> m_list;
    FilterDescibeListPtr m_filter;
    NotifierDescribeList* m_notifier;
    bool m_opened = false;
    bool m_reopenPending = false;
    std::vector<std::unique_ptr<Row>> m_rows;
    QSet<int> m_pending;
    QTimer* m_refresh;
};
