#pragma once
// The dock of download sets: a table of the space's sets with their marks, a name filter, the
// common mark box over the listed sets, and the set actions on a tool bar and a context menu.
// The actions, their slots (create, copy, paste, cut, delete, files, repository, properties,
// XML, web and update server) and their enabling are the shared set panel's
// (modelspace/phsetpanel.h); changing sets needs at least an advanced editor here, and every set
// is a root set (create, load and paste work at the top level).
//
// While a task runs the panel is busy: the table and the tool bar are off, the current set
// cannot change, and no action that changes or packs a set is enabled (a shortcut such as Del
// would otherwise reach a set a task works on). GUI thread only.
#include "modelspace/phsetpanel.h"

#include <QList>

class QAction;
class QCheckBox;
class QLineEdit;
class QModelIndex;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;
class SortFilterProxyModel;

namespace sheetloader {

class PhSpaceModel;

class PhSpacePanel : public phm::SetSpacePanel {
    Q_OBJECT
public:
    PhSpacePanel(phm::Space* space, QWidget* parent);
    ~PhSpacePanel() override;

    QTableView* view() const { return m_view; }
    QToolBar* toolBar() const { return m_toolBar; }
    QLineEdit* editFilter() const { return m_editFilter; }
    QCheckBox* checkBoxCommon() const { return m_checkBoxCommon; }
    PhSpaceModel* spaceModel() const { return m_model; }
    // The context menu's actions in order (null for a separator).
    QList<QAction*> contextActions() const;

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool hasCheckedModels() const;
    // The marked sets among the listed ones, in view order.
    QList<phm::Model*> checkedModels() const;
    // The sets that pass the filter, in view order.
    QList<phm::Model*> visibleModels() const;

public slots:
    void updateUI() override;

signals:
    // The marks or the listed sets changed.
    void checkedChanged();
    void filterChanged();

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void showContextMenu(const QPoint& pos);

protected:
    bool levelAllows() const override;
    QModelIndex toSpaceIndex(const QModelIndex& viewIndex) const override;
    QModelIndex fromSpaceIndex(const QModelIndex& spaceIndex) const override;
    QString newModelName() const override;
    QString createCaption() const override;

private:
    phm::Model* modelAtSortRow(int row) const;
    void checkAllVisible(int state);
    void marksChanged();

    PhSpaceModel* m_model;
    QSortFilterProxyModel* m_filterModel;
    SortFilterProxyModel* m_sortModel;
    QString m_styleSheet;
    bool m_busy = false;
    QToolBar* m_toolBar = nullptr;
    QCheckBox* m_checkBoxCommon = nullptr;
    QLineEdit* m_editFilter = nullptr;
    QTableView* m_view = nullptr;
};

} // namespace sheetloader
