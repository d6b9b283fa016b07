#pragma once
// The dock of report sets: the space's trees in natural order of names among siblings, with the
// tool bar (root actions) and the context menu (actions under the current report).
//
// Levels: creating, loading, pasting, copying, cutting, deleting and the properties need at least
// an advanced user; the XML export, saving to the repository and publishing need an administrator
// (with a repository or web server for the latter two); repository and web actions are shown only
// when the project names such a server. GUI thread only.
#include <QDockWidget>
#include <QSortFilterProxyModel>

class QAction;
class QMenu;
class QToolBar;
class QTreeView;

namespace phm {
inline namespace PHM_GENERATION {
class Model;
class Space;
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

class PhSpacePanel : public QDockWidget {
    Q_OBJECT
public:
    PhSpacePanel(phm::Space* space, QWidget* parent);
    ~PhSpacePanel() override;

    // The report of the view's current row, or null.
    phm::Model* selectedModel() const;
    QTreeView* treeView() const { return m_view; }
    PhSpaceFilterModel* filterModel() const { return m_filterModel; }
    QToolBar* toolBar() const { return m_toolBar; }
    // The actions by their object names ("actionCreateRoot", ...).
    QAction* action(const QString& name) const;
    // The context menu's actions in order (null for a separator).
    QList<QAction*> contextActions() const;

public slots:
    void updateUI();
    void actionCreateRoot();
    void actionCreate();
    void actionDelete();
    void actionCopy();
    void actionPaste();
    void actionPasteRoot();
    void actionCut();
    void actionUpOrder();
    void actionDownOrder();
    void actionSaveToFile();
    void actionSaveToRepository();
    void actionLoadFromFile();
    void actionLoadRootFromFile();
    void actionLoadFromRepository();
    void actionLoadRootFromRepository();
    void actionProperty();
    void actionSaveToXml();
    void actionPublishToWeb();
    void actionPublishToServer();

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void selectItem(const QModelIndex& item);
    void unselectItem(const QModelIndex& item);
    void contextMenu(const QPoint& point);

private:
    QAction* makeAction(const char* name, const char* icon, const QString& text, const QString& toolTip,
                        const QString& statusTip);

    phm::Space* m_space;
    phm::SpaceModel* m_model = nullptr;
    PhSpaceFilterModel* m_filterModel = nullptr;
    QMenu* m_findWidget = nullptr;
    QToolBar* m_toolBar = nullptr;
    QTreeView* m_view = nullptr;
    QList<QAction*> m_actions;
};

} // namespace report
