#pragma once
// phm::SetSpacePanel: the dock of a viewer's model space that the workbook loader's and the
// report wizard's set panels share. It holds the panel's actions (by their object names, with the
// texts each viewer gives), the slots that hand the current set to the space's operations, the
// enabling of the actions by level, current set, clipboard, repository and web server, and the
// following of the space's current model. A viewer's panel builds its own view (a table, a tree)
// and proxies over its item model and answers the few questions below.
//
//   actions        the fixed names "actionCreate" ... "actionPublishToServer", "actionCreateRoot",
//                  "actionLoadRootFromFile", "actionLoadRootFromRepository", "actionPasteRoot"
//                  (made by addAction with the viewer's icon and texts); each triggers the slot of
//                  its name once connectActions() has run, except those the viewer connects itself
//   levelAllows    whether the space's level lets the user change sets (the loader asks for an
//                  advanced editor, the wizard for an advanced user)
//   toSpaceIndex   the view's index as an index of the space's item model (through the proxies)
//   fromSpaceIndex back again (invalid when a proxy hides the set)
//
// GUI thread only.
#include "modelspace/schemespace_api.h"

#include <QDockWidget>
#include <QModelIndex>

class QAbstractItemView;
class QAction;
class QPoint;

namespace phm {
inline namespace PHM_GENERATION {

class Model;
class Space;

class SCHEMESPACE_API SetSpacePanel : public QDockWidget {
    Q_OBJECT
public:
    SetSpacePanel(Space* space, QWidget* parent);
    ~SetSpacePanel() override;

    Space* space() const { return m_space; }
    // The set of the view's current row, or null.
    Model* selectedModel() const;
    // An action by its object name, or null.
    QAction* action(const QString& name) const;
    const QList<QAction*>& actions() const { return m_actions; }

public slots:
    virtual void updateUI();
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
    virtual void actionProperty();
    void actionSaveToXml();
    void actionPublishToWeb();
    void actionPublishToServer();

protected slots:
    virtual void currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void selectItem(const QModelIndex& item);
    void unselectItem(const QModelIndex& item);

protected:
    // Makes an action of the panel; a null icon name gives none ("name" becomes ":/Resources/name.png").
    QAction* addAction(const char* name, const char* icon, const QString& text, const QString& toolTip,
                       const QString& statusTip);
    // Connects each action to the slot of its name, except those listed.
    void connectActions(const QStringList& except = {});
    // The view the panel shows its sets in; its selection model drives currentChanged.
    void setView(QAbstractItemView* view);
    QAbstractItemView* view() const { return m_view; }

    virtual bool levelAllows() const = 0;
    virtual QModelIndex toSpaceIndex(const QModelIndex& viewIndex) const = 0;
    virtual QModelIndex fromSpaceIndex(const QModelIndex& spaceIndex) const = 0;
    // The name and the dialog caption of a set made by the create actions.
    virtual QString newModelName() const = 0;
    virtual QString createCaption() const = 0;
    // Whether the clipboard holds a set of this kind of space.
    bool clipboardHasModel() const;

private:
    Space* m_space;
    QAbstractItemView* m_view = nullptr;
    QList<QAction*> m_actions;
};

// Shows `actions` as a context menu at `globalPos`, a null entry as a separator, and returns once it
// has closed (the set panels' and the oscilloscope's space menus).
SCHEMESPACE_API void execActionMenu(QWidget* parent, const QList<QAction*>& actions, const QPoint& globalPos);

} // namespace PHM_GENERATION
} // namespace phm
