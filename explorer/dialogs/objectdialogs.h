#pragma once
// The explorer's creation and property dialogs as the shell, the object tables and the editor
// controls call them.
//
// Creation dialogs are modal: after exec() answered QDialog::Accepted, describe() holds the record
// the dialog created (a null handle when the data server refused it). Property dialogs derive from
// AbstractPropertyDialog: each is built from the handle of its record and a parent widget, can be
// shown non-modal, and closes itself when its record is about to be removed.
//
// The bodies in this folder are stand-ins until the dialogs themselves are written: a creation
// dialog offers only Cancel and creates nothing; a property dialog shows its record's kind.
#include "core/model/describe.h"
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"

#include <QDialog>
#include <QString>

class DescribeWatcher;

// ---- creation dialogs

class CreateComplexDialog : public QDialog {
    Q_OBJECT
public:
    CreateComplexDialog(const DescribeDevice& device, QWidget* parent = nullptr);
    const DescribeComplex& describe() const { return m_describe; }

private:
    DescribeDevice m_device;
    DescribeComplex m_describe;
};

class CreateModuleDialog : public QDialog {
    Q_OBJECT
public:
    CreateModuleDialog(const DescribeComplex& complex, QWidget* parent = nullptr);
    const DescribeModule& describe() const { return m_describe; }

private:
    DescribeComplex m_complex;
    DescribeModule m_describe;
};

class CreateInputDialog : public QDialog {
    Q_OBJECT
public:
    CreateInputDialog(const DescribeModule& module, QWidget* parent = nullptr);
    const DescribeInput& describe() const { return m_describe; }

private:
    DescribeModule m_module;
    DescribeInput m_describe;
};

// An empty parent folder handle means the top of the folder tree.
class CreateFolderDialog : public QDialog {
    Q_OBJECT
public:
    CreateFolderDialog(const DescribeFolder& parentFolder, QWidget* parent = nullptr);
    const DescribeFolder& describe() const { return m_describe; }

private:
    DescribeFolder m_parentFolder;
    DescribeFolder m_describe;
};

// Scope bits: 1 analog, 2 discrete, 4 outflow, 8 string; 15 offers every type.
class CreateParameterDialog : public QDialog {
    Q_OBJECT
public:
    CreateParameterDialog(const QString& name, const GID_Folder& folder, unsigned int scope,
                          QWidget* parent = nullptr);
    const DescribeParameter& describe() const { return m_describe; }

private:
    DescribeParameter m_describe;
};

class CreateArchiveDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateArchiveDialog(QWidget* parent = nullptr);
    const DescribeArchive& describe() const { return m_describe; }

private:
    DescribeArchive m_describe;
};

class CreateStationDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateStationDialog(QWidget* parent = nullptr);
    const DescribeStation& describe() const { return m_describe; }

private:
    DescribeStation m_describe;
};

class CreateConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateConnectDialog(QWidget* parent = nullptr);
    const DescribeConnection& describe() const { return m_describe; }

private:
    DescribeConnection m_describe;
};

class CreateAlgorithmDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateAlgorithmDialog(QWidget* parent = nullptr);
    const DescribeAlgorithm& describe() const { return m_describe; }

private:
    DescribeAlgorithm m_describe;
};

class CreateIoDriverDialog : public QDialog {
    Q_OBJECT
public:
    CreateIoDriverDialog(const QString& group, QWidget* parent = nullptr);
    const DescribeDevice& describe() const { return m_describe; }

private:
    DescribeDevice m_describe;
};

// The type is preset; the user may change it only when it is UnknownType.
class CreateDeviceDialog : public QDialog {
    Q_OBJECT
public:
    CreateDeviceDialog(DescribeDevice::Type type, QWidget* parent = nullptr);
    const DescribeDevice& describe() const { return m_describe; }
    DescribeDevice::Type presetType() const { return m_type; }

private:
    DescribeDevice::Type m_type;
    DescribeDevice m_describe;
};

// ---- property dialogs

// The base of the property dialogs: watches the shown record and the own station's record,
// keeps the own station's level of access and closes itself when the record is about to be
// removed.
class AbstractPropertyDialog : public QDialog {
    Q_OBJECT
public:
    AbstractPropertyDialog(const Describe& describe, QWidget* parent = nullptr);
    ~AbstractPropertyDialog() override;

    const Describe& describeRecord() const { return m_describe; }
    LevelAccess levelAccess() const { return m_levelAccess; }
    bool isModifiedMark() const { return m_modified; }

protected slots:
    virtual void describeChanged();
    void describeAboutToBeRemoved();
    virtual void describeSelfStationChanged();

private:
    Describe m_describe;
    DescribeWatcher* m_watcher = nullptr;
    DescribeWatcher* m_stationWatcher = nullptr;
    LevelAccess m_levelAccess;
    bool m_modified = false;
};

class PropertyFolderDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyFolderDialog(const DescribeFolder& describe, QWidget* parent = nullptr);
};

class PropertyComplexDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyComplexDialog(const DescribeComplex& describe, QWidget* parent = nullptr);
};

class PropertyModuleDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyModuleDialog(const DescribeModule& describe, QWidget* parent = nullptr);
};

class PropertyInputDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyInputDialog(const DescribeInput& describe, QWidget* parent = nullptr);
};

class PropertyArchiveDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyArchiveDialog(const DescribeArchive& describe, QWidget* parent = nullptr);
};

class PropertyAlgorithmDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyAlgorithmDialog(const DescribeAlgorithm& describe, QWidget* parent = nullptr);
};

class PropertyUserGroupDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyUserGroupDialog(const DescribeUserGroup& describe, QWidget* parent = nullptr);
};

class PropertyStationDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyStationDialog(const DescribeStation& describe, QWidget* parent = nullptr);
};

class PropertyConnectionDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyConnectionDialog(const DescribeConnection& describe, QWidget* parent = nullptr);
};

class PropertyIoDriverDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyIoDriverDialog(const DescribeDevice& describe, QWidget* parent = nullptr);
};

class PropertyDeviceDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyDeviceDialog(const DescribeDevice& describe, QWidget* parent = nullptr);
};

class PropertyParameterDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyParameterDialog(const DescribeParameter& describe, QWidget* parent = nullptr);
};
