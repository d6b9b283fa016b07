#pragma once
// The oscilloscope's space of sets and the widget with their tree.
//
// PhSpace fits the model space to the oscilloscope: the file filters (administrators may also
// open the older packed sets), the XML content of a set, the conversion of sets kept in the older
// storage, and the window its dialogs sit over. Exporting and converting only read and write the
// sets' files: no graph is bound to a value source and no history is asked for.
//
// PhSpaceContent is the tree of sets with its tool bar and context menu; its actions follow the
// level of access, the clipboard, the application's repository and update settings and the
// current set. GUI thread only (the space's resource hooks, which it may call on a worker thread,
// do nothing here).
#include "modelspace/phspace.h"
#include "modelspace/phspacemodel.h"
#include "trendscope/ui/formactions.h"

#include <QPointer>
#include <QWidget>

class ApplicationConfig;
class QAction;
class QToolBar;
class QTreeView;

class PhModelFindWidget;

namespace trendscope {

// Enables `action` as `enabled`. While `levelRefuses` (the level held is below `needed`), its tool
// tip and status tip add the level needed and the level held; otherwise they are its own again.
// It never decides whether the action is enabled.
void enableForLevel(QAction* action, bool enabled, bool levelRefuses, const LevelAccess& needed, const LevelAccess& held);

class PhSpace : public phm::Space {
    Q_OBJECT
public:
    // `device` is the parent QObject; `executable` the library the shell association names.
    PhSpace(const phm::SpaceCreateContext& context, QObject* device, const QString& executable = QString());

    // The window the space's dialogs and boxes sit over (the main window while it exists).
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* mainWidget() override { return m_mainWindow; }
    QWidget* dialogParent() { return m_mainWindow; }

    QString fileFilter(bool masksOnly) const;
    QString openFileFilter(bool masksOnly) override;
    QString saveFileFilter(bool masksOnly) override { return fileFilter(masksOnly); }
    void convertModelContent(const phm::ModelPtr& set, CStoragePersist* legacyStorage) override;
    void writeModelXml(const phm::ModelPtr& set, QXmlStreamWriter* xml) override;
    void saveOpenContent() override {}
    void collectResources(const phm::ModelPtr&, const QString&) override {}
    void indexResources(const phm::ModelPtr&, const QString&) const override {}
    void writeResourcesXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}

private:
    QPointer<QWidget> m_mainWindow;
};

class PhSpaceModel : public phm::SpaceModel {
public:
    explicit PhSpaceModel(QObject* parent) : phm::SpaceModel(nullptr, parent) {}
};

class PhSpaceContent : public QWidget {
    Q_OBJECT
public:
    explicit PhSpaceContent(QWidget* parent = nullptr);
    ~PhSpaceContent() override;

    void setSpace(phm::Space* space);
    phm::Space* space() const;
    // The installation's settings that switch the repository and update servers on; without
    // them (a host that publishes none) both count as on, their defaults.
    void setApplicationConfig(const ApplicationConfig* config);
    phm::Model* currentModel() const;
    QTreeView* treeView() const { return m_tree; }
    QToolBar* toolBar() const { return m_toolBar; }
    // The names of the form's actions, checked when built ("actionCreate", ...).
    using ActionName = trendscope::ActionName<kSpaceActionRows>;
    // The form's action of a name; null only for the separator's empty name.
    QAction* action(ActionName name) const;
    // The form's action of a name known only at run time; null when there is none.
    QAction* find(const char* name) const;
    // The context menu's entries, in order (null for a separator).
    QList<QAction*> contextActions() const;

signals:
    void currentModelChanged(phm::Model* current, phm::Model* previous);
    void modelDoubleClicked(phm::Model* model);

public slots:
    void updateUI();
    void actionCreateRoot();
    void actionLoadRootFromRepository();
    void actionLoadFromRepository();
    void actionLoadRootFromFile();
    void actionLoadFromFile();

protected slots:
    void actionCreate();
    void actionDelete();
    void actionCut();
    void actionCopy();
    void actionPasteRoot();
    void actionPaste();
    void actionRename();
    void actionProperty();
    void actionSaveToFile();
    void actionSaveToRepository();
    void actionSaveToXml();
    void actionPublishToServer();
    void actionPublishToWeb();
    void showContextMenu(const QPoint& pos);
    void selectItem(const QModelIndex& item);
    void unselectItem(const QModelIndex& item);
    void currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void itemDoubleClicked(const QModelIndex& index);

private:
    phm::Model* modelAt(const QModelIndex& index) const;
    phm::ModelPtr current() const { return phm::ModelPtr(currentModel()); }

    QToolBar* m_toolBar = nullptr;
    QTreeView* m_tree = nullptr;
    QList<QAction*> m_actions;
    ::PhModelFindWidget* m_find = nullptr;
    PhSpaceModel* m_model = nullptr;
    const ApplicationConfig* m_config = nullptr;
};

} // namespace trendscope
