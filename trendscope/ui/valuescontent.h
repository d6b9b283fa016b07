#pragma once
// The widget of the main window's "Values" dock: the value model's rows for the oscilloscope
// model of the active sub-window in a table, kept in step with the model's selection and current
// graph, a context menu with the window's graph commands and three of its own (show data marker,
// delete labels, change colour), and the column layout kept per device in the registry.
// GUI thread only.
#include "trendscope/ui/windowlink.h"

#include <QItemSelection>
#include <QModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QAction;
class QGridLayout;
class QTableView;

namespace trendscope {

class ColorAction;
class Model;
class ValueSortProxyModel;
class ValueViewModel;

class ValuesContent : public QWidget {
    Q_OBJECT
public:
    explicit ValuesContent(QWidget* parent = nullptr);
    ~ValuesContent() override;

    void setModel(Model* model);
    Model* model() const;
    void updateActions();

    QTableView* view() const { return m_view; }
    ValueViewModel* valueModel() const { return m_valueModel; }
    ValueSortProxyModel* sortModel() const { return m_sortModel; }
    QAction* showDataMarkerAction() const { return m_actionShowDataMarker; }
    QAction* removeLabelsAction() const { return m_actionRemoveLabels; }
    ColorAction* colorAction() const { return m_actionColor; }
    static const char* settingsKey() { return "Settings/ValuesViewColumns"; }

protected slots:
    void showMarkersChange(bool show);
    void currentItemChanged(const QModelIndex& current, const QModelIndex& previous);
    void currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void itemPressed(const QModelIndex& index);
    void itemClicked(const QModelIndex& index);
    void itemDoubleClicked(const QModelIndex& index);
    void showContextMenu(const QPoint& pos);
    void actionShowDataMarker();
    void actionRemoveLabels();
    void actionColorChanged(const QColor& color);

private:
    ValuesWindow* findMainWindow() const { return trendscope::findMainWindow(this); }
    void saveColumns() const;
    void restoreColumns();

    QGridLayout* m_gridLayout = nullptr;
    QTableView* m_view = nullptr;
    QPointer<Model> m_model;
    ValueViewModel* m_valueModel = nullptr;
    ValueSortProxyModel* m_sortModel = nullptr;
    QAction* m_actionShowDataMarker = nullptr;
    QAction* m_actionRemoveLabels = nullptr;
    ColorAction* m_actionColor = nullptr;
    // Set while a right click makes its row current: the row joins the selection instead of
    // replacing it.
    bool m_addingToSelection = false;
};

// Paints the cells: the download share in the name cell, the graph's colour for selected text and
// the wash of a highlighted graph's row; shows the cells' tool tips.
class ValueItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override;
};

} // namespace trendscope
