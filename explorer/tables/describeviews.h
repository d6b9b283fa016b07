#pragma once
// The explorer's object tables: one widget per opened list of records, shown by the main window
// in its MDI area, with the main window as owner window.
//
// AbstractDescribeView is the frame of every table: it owns the table model of its kind and
// shows it through the filter proxy (one filter text per column, typed in the header) and the
// sorting proxy (sort role 259, locale-aware text comparison), with the common actions (copy,
// paste, replace from clipboard, copy to file, paste from file, delete, property), their enabling
// rules, the confirmations, the column layout and filters kept in the settings from one run to
// the next, and a pale yellow background while a filter is active. A per-kind view creates its
// model, installs its cell delegates and restores its settings under its class name at the end
// of its constructor; its destructor saves them.
//
// A frame built without a model shows an empty table.
//
// GUI thread only.
#include "core/model/describe.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

struct ContextJump;
#include <QModelIndexList>
#include <QString>
#include <QWidget>

#include <memory>

class AbstractFilterDescibeList;
class BaseDescribeModel;
class FilterHorizontalHeaderView;
class MainWindow;
class MultiFilterProxyModel;
class QAction;
class QMenu;
class QTableView;
class QTimer;
class QToolBar;
class SortFilterProxyModel;

class AbstractDescribeView : public QWidget {
    Q_OBJECT
public:
    // Takes the model (made without parent) and becomes its parent. A null model (a kind whose
    // table is not written yet) gives an empty table. `owner` is the explorer's main window.
    AbstractDescribeView(BaseDescribeModel* model, MainWindow* owner, QWidget* parent = nullptr);
    ~AbstractDescribeView() override;

    // The table (export reads it).
    QTableView* tableView() const { return m_table; }
    QToolBar* toolBar() const { return m_toolBar; }
    MainWindow* ownerWindow() const { return m_owner; }
    BaseDescribeModel* model() const { return m_model; }
    MultiFilterProxyModel* filterProxy() const { return m_filterProxy; }
    SortFilterProxyModel* sortProxy() const { return m_sortProxy; }
    FilterHorizontalHeaderView* filterHeader() const { return m_header; }
    // The frame's actions by their slot name without "action" ("Copy", "Paste", "Replace",
    // "CopyToFile", "PasteFromFile", "Delete", "Property"), or null.
    QAction* frameAction(const char* name) const;
    // The kind's "Create ..." action (addCreateAction), or null for a kind without one.
    QAction* createAction() const { return m_create; }

    // True for the tables that follow the main window's online mode (parameters and inputs).
    virtual bool isOnlineModeAvailable() const { return false; }
    // True for every table.
    virtual bool isExportAvailable() const { return true; }

    // One index (the first selected cell) per selected row of the sorting proxy, ascending rows.
    QModelIndexList selectedRows() const;
    // The records (role 258) of selectedRows, in the same order.
    QList<Describe> selectedDescribes() const;
    QModelIndex currentIndex() const;
    // The table's settings under "Settings/<name>_Columns" and "Settings/<name>_Filters" of the
    // application's default settings store.
    void restoreSettings(const char* name);
    void saveSettings(const char* name) const;

    // The table's style sheet without the filter tint.
    static QString baseStyleSheet();

public slots:
    // Selects the row of the record; a null handle or a record the table does not show does
    // nothing.
    void setCurrentItem(Describe record);

protected slots:
    virtual void updateUI();

protected:
    // The per-kind view's own context-menu entries (before the common ones); here the create
    // action and a separator, when the kind has one.
    virtual void fillContextMenu(QMenu* menu);
    // Makes the kind's create action, once: on the tool bar before `before`, or without one
    // before the bar's first action behind a new separator. The kind connects it to its dialog.
    QAction* addCreateAction(const char* icon, const QString& text, QAction* before = nullptr);

private slots:
    void showContextMenu(QPoint pos);
    void actionCopy();
    void actionCopyToFile();
    void actionPaste();
    void actionPasteFromFile();
    void actionReplace();
    void actionDelete();
    void actionProperty();

private:
    void scheduleUpdate();
    void initializeFinished();
    void filterChanged();
    // The sorting proxy off and back on the filter proxy around a change of the filters.
    void detachSorting();
    void attachSorting();
    // Shows the shell's warning after a failed clipboard or file operation.
    void warnFailed();

    MainWindow* m_owner;
    BaseDescribeModel* m_model;
    MultiFilterProxyModel* m_filterProxy;
    SortFilterProxyModel* m_sortProxy;
    QToolBar* m_toolBar;
    QTableView* m_table;
    FilterHorizontalHeaderView* m_header;
    QString m_baseStyleSheet;
    QAction* m_copy;
    QAction* m_paste;
    QAction* m_replace;
    QAction* m_delete;
    QAction* m_property;
    QAction* m_create = nullptr;
    QAction* m_pasteFromFile;
    QAction* m_copyToFile;
    QTimer* m_updateTimer;
    bool m_waitCursor = false;
    // What the view keeps while the sorting proxy is off the filter proxy.
    struct Detached {
        QByteArray header;
        QSet<const CDescribe*> selected;
        Describe current;
        int column = 0;
        int scroll = 0;     // horizontal
        int scrollDown = 0; // vertical
    };
    std::unique_ptr<Detached> m_detached;
};

class DeviceDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    // UnknownType: every device; otherwise the devices of that type.
    DeviceDescribeView(DescribeDevice::Type type, MainWindow* owner);
    // The view holds a reference of the filter (a new one, count 0, becomes its own).
    DeviceDescribeView(AbstractFilterDescibeList* filter, MainWindow* owner);
    ~DeviceDescribeView() override;

private:
    AbstractFilterDescibeList* m_filter = nullptr;
};

// The project's stations with their reachability; "Create station" (configuration server only)
// and "Connect to remote desktop" (the current row's station, not this one's own), which starts
// the main window's remote desktop client with "/v:<address>" as one argument.
class StationDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    explicit StationDescribeView(MainWindow* owner);
    ~StationDescribeView() override;
    QAction* remoteDesktopAction() const { return m_remote; }

protected slots:
    void updateUI() override;

protected:
    void fillContextMenu(QMenu* menu) override;

private slots:
    void actionCreateStation();
    void actionConnectToRemoteDesktop();

private:
    QAction* m_remote = nullptr;
};

// The data server's connections (or the clients of one connection) with their traffic and
// reachability; "Create connect" opens the creation dialog.
class ConnectionDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    ConnectionDescribeView(const GID_List& list, MainWindow* owner);
    ~ConnectionDescribeView() override;

private slots:
    void actionCreateConnect();
};

// The parameters of one folder and its subfolders (an empty folder: of every folder), in the
// parameter model; "Create parameter" and the main window's online mode on the tool bar. The
// archive's view and the view of parameters without a folder reuse it with their filters.
class ParameterDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    // An empty folder: the parameters of every folder. The view holds a reference of the filter.
    ParameterDescribeView(const GID_Folder& folder, AbstractFilterDescibeList* filter,
                          MainWindow* owner);
    ~ParameterDescribeView() override;
    bool isOnlineModeAvailable() const override { return true; }
    const GID_Folder& folder() const { return m_folder; }
    QAction* toReserveAction() const { return m_toReserve; }
    QAction* fromReserveAction() const { return m_fromReserve; }
    // The parameters of the selected rows, in row order.
    QList<DescribeParameter> selectedParameters() const;
    // Writes the frequency of each display text of the column to a text file asked for (saved
    // to a temporary file and renamed); a failure is shown. False when nothing was written.
    bool saveDictionary(int column);
    QAction* dictionaryAction() const { return m_dictionary; }

    // The "Send to" submenu: one entry per running device that serves the context jump, sorted
    // by name, each carrying the device's GID_Device; none (null) when no device is found.
    QMenu* fillSendToMenu(QMenu* menu);
    // The context-jump request of the selection: the sub-window's title in Windows-1251, the
    // parameters of the selected cells each once in the order of the cells, five minutes back
    // (as the bitwise complement of its ticks) and -1.
    ContextJump contextJump() const;
    // Hands the request to the running device of `gid` (nothing when it has stopped); the number
    // of devices reached.
    int sendTo(const GID_Device& gid);

public slots:
    void actionOnlineMode(bool checked);
    void actionSendTo();
    void hoverSendTo();

protected slots:
    void updateUI() override;

protected:
    void fillContextMenu(QMenu* menu) override;

private slots:
    void actionCreateParameter();
    void actionTransferToReserve();
    void actionReturnFromReserve();

private:
    // Asks `question` (with "%n parameter(s)" for its %1) under `title`, then applies `change` to
    // each selected parameter behind a progress dialog, committing those it changed.
    void changeReserve(const QString& question, const QString& title, const QString& progressText,
                       const std::function<bool(DescribeParameter&)>& change);
    // Widens the online column to the values it shows with their time in full (never narrows it:
    // a width the user gave stays while it is enough).
    void fitOnlineColumn();

    GID_Folder m_folder;
    AbstractFilterDescibeList* m_filter = nullptr;
    bool m_fitPending = false;
    QAction* m_toReserve = nullptr;
    QAction* m_fromReserve = nullptr;
    QAction* m_dictionary = nullptr;
};

// The parameters of one archive; "Attach to archive" binds parameters of this station chosen in
// the parameter picker (only the own station's parameters have archive cells that can change).
class ArchiveParameterDescribeView : public ParameterDescribeView {
    Q_OBJECT
public:
    ArchiveParameterDescribeView(const GID_Archive& archive, MainWindow* owner);
    const GID_Archive& archive() const { return m_archive; }
    QAction* attachAction() const { return m_attach; }

protected:
    void fillContextMenu(QMenu* menu) override;

private slots:
    void attachToArchive();

private:
    GID_Archive m_archive;
    QAction* m_attach = nullptr;
};

class ParameterDescribeWithUnknowFolderView : public ParameterDescribeView {
    Q_OBJECT
public:
    explicit ParameterDescribeWithUnknowFolderView(MainWindow* owner);
};

class ArchiveDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    explicit ArchiveDescribeView(MainWindow* owner);
    ~ArchiveDescribeView() override;

private slots:
    void actionCreateArchive();
};

// The project's user groups: rename, enable and disable; no clipboard or file transfer. The
// status column is hidden on every opening.
class UserGroupDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    explicit UserGroupDescribeView(MainWindow* owner);
    ~UserGroupDescribeView() override;
};

// The project's algorithms: script file, receiver, options, note; copy, paste and replace
// through the record clipboard; "Create algorithm" opens the creation dialog.
class AlgorithmDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    explicit AlgorithmDescribeView(MainWindow* owner);
    ~AlgorithmDescribeView() override;

private slots:
    void actionCreateAlgorithm();
};

// The complexes of one I/O driver, and the modules of one complex: diagnostic parameter, live
// diagnostic status, options; "Create '<the driver's word>'" opens the creation dialog.
class ComplexDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    ComplexDescribeView(const DescribeDevice& device, MainWindow* owner);
    ~ComplexDescribeView() override;
    const DescribeDevice& device() const { return m_device; }

private slots:
    void actionCreate();

private:
    DescribeDevice m_device;
};

class ModuleDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    ModuleDescribeView(const DescribeComplex& complex, MainWindow* owner);
    ~ModuleDescribeView() override;
    const DescribeComplex& complex() const { return m_complex; }

private slots:
    void actionCreate();

private:
    DescribeComplex m_complex;
};

// The inputs of one module with their live values in online mode; the data types the driver
// offers and whether it can write come from its manifest (a setting of the wrong type is shown
// in a warning and ignored); "Create '<the driver's word>'".
class InputDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    InputDescribeView(const DescribeModule& module, MainWindow* owner);
    ~InputDescribeView() override;
    bool isOnlineModeAvailable() const override { return true; }
    const DescribeModule& module() const { return m_module; }
    // The data types of the driver's "input.types_available", and its "input.write_available".
    const QStringList& availableTypes() const { return m_types; }
    bool isWriteAvailable() const { return m_writeAvailable; }

public slots:
    void actionOnlineMode(bool checked);

protected:
    void fillContextMenu(QMenu* menu) override;

private slots:
    void actionCreate();

private:
    void readDriverConfiguration();

    DescribeModule m_module;
    QAction* m_online = nullptr;
    QStringList m_types;
    bool m_writeAvailable = false;
};
