#pragma once
// The dock of download sets: a table of the space's sets with their marks, a name filter, the
// common mark box over the listed sets, and the set actions on a tool bar. While a task runs the
// panel is busy: the current set cannot change and the actions are off. GUI thread only.
#include <QDockWidget>
#include <QList>

class QAction;
class QCheckBox;
class QLineEdit;
class QModelIndex;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;
class SortFilterProxyModel;

namespace phm {
inline namespace PHM_GENERATION {
class Model;
class Space;
} // namespace PHM_GENERATION
} // namespace phm

namespace sheetloader {

class PhSpaceModel;

class PhSpacePanel : public QDockWidget {
    Q_OBJECT
public:
    PhSpacePanel(phm::Space* space, QWidget* parent);

    QTableView* view() const { return m_view; }
    QLineEdit* editFilter() const { return m_editFilter; }
    QCheckBox* checkBoxCommon() const { return m_checkBoxCommon; }
    QAction* action(const QString& name) const;
    PhSpaceModel* spaceModel() const { return m_model; }

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool hasCheckedModels() const;
    // The marked sets in view order.
    QList<phm::Model*> checkedModels() const;

public slots:
    void updateUI();
    void actionCreate();
    void actionDelete();
    void actionUpOrder();
    void actionDownOrder();

signals:
    // "Создать из файлов...": the main window makes sets from workbook files.
    void createFromXlsRequested();

private:
    QAction* makeAction(const char* name, const char* icon, const QString& text, const QString& toolTip);
    phm::Model* selectedModel() const;
    void checkAllVisible(int state);
    void updateCheckCommon();

    phm::Space* m_space;
    PhSpaceModel* m_model;
    QSortFilterProxyModel* m_filterModel;
    SortFilterProxyModel* m_sortModel;
    QString m_styleSheet;
    bool m_busy = false;
    QToolBar* m_toolBar = nullptr;
    QCheckBox* m_checkBoxCommon = nullptr;
    QLineEdit* m_editFilter = nullptr;
    QTableView* m_view = nullptr;
    QList<QAction*> m_actions;
};

} // namespace sheetloader
