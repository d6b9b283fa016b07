#pragma once
// The dock of report sets: the space's trees in natural order of names among siblings, with the
// tool bar (root actions) and the context menu (actions under the current report). The actions,
// their slots and their enabling are the shared set panel's (modelspace/phsetpanel.h); changing
// sets needs at least an advanced user here. GUI thread only.
#include "modelspace/phsetpanel.h"

#include <QSortFilterProxyModel>

class QMenu;
class QToolBar;
class QTreeView;

namespace phm {
inline namespace PHM_GENERATION {
class SpaceModel;
} // namespace PHM_GENERATION
} // namespace phm

namespace report {

// Siblings in natural order of their names (runs of digits as numbers).
class PhSpaceFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit PhSpaceFilterModel(QObject* parent);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class PhSpacePanel : public phm::SetSpacePanel {
    Q_OBJECT
public:
    PhSpacePanel(phm::Space* space, QWidget* parent);
    ~PhSpacePanel() override;

    QTreeView* treeView() const { return m_view; }
    PhSpaceFilterModel* filterModel() const { return m_filterModel; }
    QToolBar* toolBar() const { return m_toolBar; }
    // The context menu's actions in order (null for a separator).
    QList<QAction*> contextActions() const;

public slots:
    // A renamed report moves to its sorted place.
    void actionProperty() override;
    // The rules of the shared panel, and in the tips of each action that the level keeps grey,
    // the level it needs and the level held.
    void updateUI() override;

protected slots:
    void contextMenu(const QPoint& point);

protected:
    bool levelAllows() const override;
    QModelIndex toSpaceIndex(const QModelIndex& viewIndex) const override;
    QModelIndex fromSpaceIndex(const QModelIndex& spaceIndex) const override;
    QString newModelName() const override;
    QString createCaption() const override;

private:
    phm::SpaceModel* m_model = nullptr;
    PhSpaceFilterModel* m_filterModel = nullptr;
    QMenu* m_findWidget = nullptr;
    QToolBar* m_toolBar = nullptr;
    QTreeView* m_view = nullptr;
};

} // namespace report
