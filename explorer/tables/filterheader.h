#pragma once
// FilterHorizontalHeaderView: the horizontal header of every explorer table. Below each column
// title a one-line filter editor; its texts become the column filters of the table's
// MultiFilterProxyModel 500 ms after the last keystroke (a user-interface pause, not scaled) or
// at once when editing finishes (Enter, focus leaving). "Clear filters" in the header's menu.
//
// Saved filters (saveFilters/restoreFilters), QDataStream in its default version, big-endian:
//   marker  qint32   0xFE45
//   version qint32   the caller's format version (the table frame uses 0)
//   count   quint32  number of entries
//   entries count x (qint32 column, QString text): every column with an editor, empty texts too
// Bytes of another marker or version, a truncated stream or another number of columns are ignored.
//
// GUI thread only. The filter model is not owned and outlives the header.
#include "widgets/small/horizontalheaderview.h"

#include <QMap>
#include <QPointer>

class MultiFilterProxyModel;
class QAction;
class QLineEdit;
class QTableView;
class QTimer;

class FilterHorizontalHeaderView : public HorizontalHeaderView {
    Q_OBJECT
public:
    static constexpr qint32 Marker = 0xFE45;

    FilterHorizontalHeaderView(MultiFilterProxyModel* filterModel, QTableView* table);
    ~FilterHorizontalHeaderView() override;

    void setFilterModel(MultiFilterProxyModel* filterModel);
    QByteArray saveFilters(qint32 version) const;
    bool restoreFilters(const QByteArray& bytes, qint32 version);
    QSize sizeHint() const override;
    // The editor of a column, or null (for the tests and the frame).
    QLineEdit* filterEditor(int column) const { return m_editors.value(column); }
    int filterRowHeight() const { return m_filterRowHeight; }

public slots:
    void clearFilters();

signals:
    // Before the filter model takes changed texts (not for unchanged ones), and after it did.
    void filtersAboutToChange();
    void filterChanged();

protected:
    void updateGeometries() override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void initContextMenu(QMenu* menu) override;

private slots:
    void applyFilters();
    void filterTextChanged(const QString& text);
    void positionFilterEditors();

private:
    QLineEdit* createFilterEditor(int column);
    void positionFilterEditor(int column) const;

    QPointer<MultiFilterProxyModel> m_filterModel;
    int m_filterRowHeight = 0;
    QMap<int, QLineEdit*> m_editors;
    QTimer* m_applyTimer;
    QAction* m_clearAction;
};
