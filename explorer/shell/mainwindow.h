#pragma once
// MainWindow: the explorer's one top-level window. The object tree in a dock at the left (the
// tree model behind the sorting proxy), the MDI area with the object tables, the menus and the
// tool bar whose commands act on the current tree node, and the process-wide list of open
// property dialogs.
//
// The device object creates it when the explorer opens and ends when the window is gone: closing
// closes every table first (a table that refuses keeps the window open), writes the layout to the
// device's registry entry and deletes the window later.
//
// GUI thread only; showPropertyDialog and closeAllPropertyDialogs are reached from other threads
// through the property-parameter plug-in, which queues them here.
#include "core/model/describe.h"
#include "core/model/describedevice.h"

#include <QCursor>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>

#include <memory>
#include <string_view>

class AbstractDescribeView;
class CoreDevice;
class DevicesWidget;
class FullScreenToggle;
class NodeModelDescribe;
class QAction;
class QDialog;
class QMenu;
class QPrinter;
class SortFilterProxyTreeObjectModel;
class TreeObjectModel;
class QMdiArea;
class QProgressBar;
class QToolBar;
class QTreeView;
class QDockWidget;

namespace explorer {
struct MainWindowUi;
}

// Sets the application's override cursor and restores it on leaving the scope, only if it set
// one.
class OverrideCursorGuard {
public:
    explicit OverrideCursorGuard(Qt::CursorShape shape);
    ~OverrideCursorGuard();
    OverrideCursorGuard(const OverrideCursorGuard&) = delete;
    OverrideCursorGuard& operator=(const OverrideCursorGuard&) = delete;

private:
    bool m_set = false;
    QCursor m_cursor;
};

// The object names of the window's actions in the order the form makes them, where the compiler
// sees them: the form is checked against them when the program is built, and so is every name
// given to MainWindow::action (a misspelt one does not compile, where it would drop a tool-bar
// entry in silence).
inline constexpr const char* kMainWindowActionNames[] = {
    "actionClose", "actionAbout", "actionAboutQt", "actionParamFinder", "actionToggleFullscreen",
    "actionPrintPageSetup", "actionPrintPreview", "actionPrint", "actionExportToFile", "actionCreateComplex",
    "actionCreateModule", "actionCreateInput", "actionCreateStation", "actionCreateParameter", "actionCreateArchive",
    "actionEnableWork", "actionDisableWork", "actionCopy", "actionSaveToFile", "actionPaste", "actionLoadFromFile",
    "actionDelete", "actionProperty", "actionCreateConnection", "actionCreateAlgorithm",
    "actionAttachParametersToArchive", "actionOnlineMode", "actionCreateFolder", "actionRestart",
    "actionCustomizeHardwareTyvela", "actionCreateNewIoDriver", "actionCreateNewUserTool",
    "actionCreateNewUserService", "actionCreateNewSystemService", "actionCreateNewDevice",
    "actionConnectToRemoteDesktop", "actionShowTracer", "actionToolbarCreateDevice", "actionToolbarCreateComplex",
    "actionToolbarCreateModule", "actionToolbarCreateInput", "actionToolbarCreateStation",
    "actionToolbarCreateParameter", "actionToolbarCreateArchive", "actionToolbarCreateConnection",
    "actionToolbarCreateIoDriver", "actionToolbarCreateDeviceUserTool", "actionToolbarCreateDeviceUserService",
    "actionToolbarCreateDeviceSystemService", "actionToolbarCreateAlgorithm",
    "actionToolbarAttachParametersToArchive", "actionToolbarCreateFolder"
};

// A name of kMainWindowActionNames, checked when the program is built.
class MainWindowActionName {
public:
    consteval MainWindowActionName(const char* name) : m_name(name)
    {
        if (!holds(name))
            throw "no action of this name in the explorer's main window";
    }
    constexpr const char* c_str() const { return m_name; }

private:
    static consteval bool holds(std::string_view name)
    {
        for (const char* n : kMainWindowActionNames)
            if (name == n)
                return true;
        return false;
    }

    const char* m_name;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `device` (not owned) is the explorer's device object; its registry entry keeps the layout.
    explicit MainWindow(CoreDevice* device, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The first top-level widget of the application that is a MainWindow, or null.
    static MainWindow* instance();

    // Property dialogs (one process-wide list, GUI thread only).
    static QDialog* constructPropertyDialog(const Describe& describe, QWidget* parent);
    static void showPropertyDialog(const Describe& describe, QWidget* parent);
    static void closeAllPropertyDialogs();
    static QList<QPointer<QDialog>>& openPropertyDialogs();

    QString regEntry() const;
    // Makes the record the current tree item (searched below the current item).
    void selectDescribe(const Describe& describe);
    // The node of the tree's current index, or null.
    NodeModelDescribe* currentNode() const;
    // The table for a node, or null.
    AbstractDescribeView* createDescribeView(NodeModelDescribe* node);

    TreeObjectModel* treeModel() const { return m_model; }
    SortFilterProxyTreeObjectModel* treeProxy() const { return m_proxy; }
    QTreeView* treeView() const;
    QMdiArea* mdiArea() const;
    // The action of a name checked when the program is built.
    QAction* action(MainWindowActionName name) const;
    // The one lookup of a name known only at run time (callers that take names from outside the
    // program: a test's table, a probe); null when the window has no action of that name.
    QAction* findAction(const char* name) const;
    QMenu* menu(const char* name) const;
    DevicesWidget* devicesWidget() const { return m_devices; }

    // The program started for a remote desktop: the setting "RemoteDesktopClient" of the
    // explorer's registry entry, default "xfreerdp"; started with the argument "/v:<address>".
    QString remoteDesktopClient() const;
    // Starts the remote desktop client (remoteDesktopClient of the main window, "xfreerdp"
    // without one) on `address`, given as one argument; a failed start is said in a box over
    // `parent`. The one start of the main window, the station table and the station dialog.
    static bool startRemoteDesktop(const QString& address, QWidget* parent);

public slots:
    void updateUI();
    void changeUIDevices();

private slots:
    void printPreview(QPrinter* printer);
    void actionClose();
    void actionToggleFullsceen();
    void updateFullScreenAction();
    void actionPrintPageSetup();
    void actionPrintPreview();
    void actionPrint();
    void actionParamFinder();
    void actionShowTracer();
    void actionCustomizeHardwareTyvela();
    void viewExplorerCurrentChange(QModelIndex current, QModelIndex previous);
    void viewExplorerItemDoubleClicked(QModelIndex index);
    void viewExplorerItemExpanded(QModelIndex index);
    void showContextMenu(QPoint pos);
    void updateCaptionWindow();
    void createDeviceFromTemplate();
    void initMenuCreateDevice(QMenu* menu, DescribeDevice::Type typeDevice);
    void showMenuCreate();
    void showMenuCreateDevice();
    void showMenuCreateIoDriver();
    void showMenuCreateUserTool();
    void showMenuCreateUserService();
    void showMenuCreateSystemService();
    void actionCreateNewIoDriver();
    void actionCreateNewDevice();
    void actionCreateNewUserTool();
    void actionCreateNewUserService();
    void actionCreateNewSystemService();
    void actionCreateComplex();
    void actionCreateModule();
    void actionCreateInput();
    void actionCreateParameter();
    void actionCreateArchive();
    void actionCreateStation();
    void actionCreateConnection();
    void actionCreateAlgorithm();
    void actionCreateFolder();
    void actionAttachParametersToArchive();
    void actionConnectToRemoteDesktop();
    void actionCopy();
    void actionPaste();
    void actionSaveToFile();
    void actionLoadFromFile();
    void actionEnableWork();
    void actionDisableWork();
    void actionRestart();
    void actionDelete();
    void actionProperty();
    void actionExportToFile();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void readSettings();
    void writeSettings();
    void createDevice(DescribeDevice::Type type);
    void selectCreated(int result, const Describe& created);
    bool insertFromSource(bool fromFile);
    void showActivated();

    std::unique_ptr<explorer::MainWindowUi> ui;
    CoreDevice* m_device;
    DevicesWidget* m_devices;
    TreeObjectModel* m_model;
    SortFilterProxyTreeObjectModel* m_proxy;
    // After ui: it goes first, so it never follows a state change once the form is gone.
    std::unique_ptr<FullScreenToggle> m_fullScreen;
};
