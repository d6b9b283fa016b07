#pragma once
// The explorer's object tables as the main window and the dialogs call them: one widget per
// opened list of records, with the main window as owner window.
//
// The bodies in this folder are stand-ins until the tables themselves are written: each view is
// an empty table under a tool bar.
#include "core/model/describe.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describemodule.h"

#include <QString>
#include <QWidget>

class AbstractFilterDescibeList;
class MainWindow;
class QTableView;
class QToolBar;

class AbstractDescribeView : public QWidget {
    Q_OBJECT
public:
    explicit AbstractDescribeView(MainWindow* owner, QWidget* parent = nullptr);
    ~AbstractDescribeView() override;

    // The table (export reads it).
    QTableView* tableView() const { return m_table; }
    QToolBar* toolBar() const { return m_toolBar; }
    MainWindow* ownerWindow() const { return m_owner; }

    // True for the tables that follow the main window's online mode (parameters and inputs).
    virtual bool isOnlineModeAvailable() const { return false; }
    // True for every table.
    virtual bool isExportAvailable() const { return true; }

public slots:
    // Selects the row of the record; a null handle or a record the table does not show does
    // nothing.
    void setCurrentItem(Describe record);

private slots:
    void actionProperty();

private:
    MainWindow* m_owner;
    QToolBar* m_toolBar;
    QTableView* m_table;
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

class StationDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    explicit StationDescribeView(MainWindow* owner);
};

class ConnectionDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    ConnectionDescribeView(const GID_List& list, MainWindow* owner);
};

class ParameterDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    // An empty folder: the parameters of every folder. The view holds a reference of the filter.
    ParameterDescribeView(const GID_Folder& folder, AbstractFilterDescibeList* filter,
                          MainWindow* owner);
    ~ParameterDescribeView() override;
    bool isOnlineModeAvailable() const override { return true; }
    const GID_Folder& folder() const { return m_folder; }

public slots:
    void actionOnlineMode(bool checked);

private:
    GID_Folder m_folder;
    AbstractFilterDescibeList* m_filter = nullptr;
};

class ArchiveParameterDescribeView : public ParameterDescribeView {
    Q_OBJECT
public:
    ArchiveParameterDescribeView(const GID_Archive& archive, MainWindow* owner);
    const GID_Archive& archive() const { return m_archive; }

private:
    GID_Archive m_archive;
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
};

class UserGroupDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    explicit UserGroupDescribeView(MainWindow* owner);
};

class AlgorithmDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    explicit AlgorithmDescribeView(MainWindow* owner);
};

class ComplexDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    ComplexDescribeView(const DescribeDevice& device, MainWindow* owner);
    const DescribeDevice& device() const { return m_device; }

private:
    DescribeDevice m_device;
};

class ModuleDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    ModuleDescribeView(const DescribeComplex& complex, MainWindow* owner);
    const DescribeComplex& complex() const { return m_complex; }

private:
    DescribeComplex m_complex;
};

class InputDescribeView : public AbstractDescribeView {
    Q_OBJECT
public:
    InputDescribeView(const DescribeModule& module, MainWindow* owner);
    bool isOnlineModeAvailable() const override { return true; }
    const DescribeModule& module() const { return m_module; }

private:
    DescribeModule m_module;
};

// The byte counters of the connection table.
class ConnectionDescribeModel {
public:
    // Below 1048576 bytes "%1 KB" with whole kilobytes, else "%1 MB" with three significant
    // digits.
    static QString formatBytes(unsigned int bytes);
};
