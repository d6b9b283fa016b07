#pragma once
// The table list of the active page (GUI thread): one row per item of the page's table in
// ascending item number, with the time of the item's last change, its name, its value (right
// aligned) and its value suffix. The widths of the four columns are kept in the viewer's
// settings key as "TableViewColumn0" to "TableViewColumn3": read when a list is made, written
// when it goes.
#include "tracing/viewerfeed.h"

#include <QAbstractTableModel>
#include <QTreeView>

#include <array>

namespace traceulvo {

class ViewerStore;

class TableListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableListModel(const ViewerStore& store, QObject* parent = nullptr);

    void setPage(PageId id);
    PageId page() const { return m_page; }
    // Catches up with the store after a batch changed the page's table.
    void sync();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const QVector<ViewerItem>* items() const;

    const ViewerStore& m_store;
    PageId m_page = 0;
    QVector<int> m_indexes; // the item numbers the rows stand for
};

// The four stored widths; -1 where a value is missing or unreadable.
using ColumnWidths = std::array<int, 4>;
ColumnWidths readColumnWidths(const QString& keyPath);
void writeColumnWidths(const QString& keyPath, const ColumnWidths& widths);

class TableView final : public QTreeView {
    Q_OBJECT
public:
    // `listWidth` is the width the list starts with (the defaults of the columns follow it).
    TableView(const ViewerStore& store, PageId page, const QString& keyPath, bool showTimeStamp, int listWidth,
              QWidget* parent = nullptr);
    // Writes the column widths.
    ~TableView() override;

    TableListModel& tableModel() { return m_model; }
    void sync();
    // The time column hidden, or shown again sized to its contents.
    void setShowTimeStamp(bool on);

private:
    TableListModel m_model;
    QString m_keyPath;
    int m_timeWidth; // column 0's width while it is hidden
};

} // namespace traceulvo
