#pragma once
// The dialogs of devices: I/O drivers and the other kinds (tools, services).

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/model/describedevice.h"
// Headers that moc reads keep the C++20 includes it cannot parse behind Q_MOC_RUN.
#ifndef Q_MOC_RUN
#include "core/types/permission.h"
#endif

#include <QString>

class QLabel;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QSpinBox;
class ReceiverEditWidget;
class ComboBoxDeviceType;
class LibraryDeviceEdit;
class DeviceStatusWidget;
class QMenu;
class QToolButton;

// The drivers offered are those of the I/O driver manifests of the component folder (read as
// manifests only: no driver library is loaded to list them), of the given group when it is not
// empty (case ignored). The device is appended on OK with the type IoDriver, automatic start and
// no idle stop; the dialog closes with Accepted only when the data server took it.
class CreateIoDriverDialog : public CreateRecordDialog<DescribeDevice> {
    Q_OBJECT
public:
    CreateIoDriverDialog(const QString& group, QWidget* parent = nullptr);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    void fillDrivers(const QString& group);

    QString m_name;
    QComboBox* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    dialogs::DeviceRunGroup m_run;
    ReceiverEditWidget* m_editReceiver = nullptr;
};

// The type is preset; the user may change it only when it is UnknownType (-1, "no type"). The
// templates button fills the form from the device templates of the assets folder. The device is
// appended on OK; the dialog closes with Accepted only when the data server took it.
class CreateDeviceDialog : public CreateRecordDialog<DescribeDevice> {
    Q_OBJECT
public:
    CreateDeviceDialog(DescribeDevice::Type type, QWidget* parent = nullptr);
    DescribeDevice::Type presetType() const { return m_type; }
    QMenu* templatesMenu() const { return m_menuTemplates; }

    // The template folder of a type under the assets folder; empty for a type without templates.
    static QString templateFolder(DescribeDevice::Type type);

public slots:
    void accept() override;

private slots:
    void currentIndexTypeChanged(int index);
    void initMenuTemplates();
    void updateUI();

private:
    void initMenuDeviceTemplate(QMenu* menu, const DescribeDevice::Type& type);
    void createDeviceFromTemplate(const QString& path);

    DescribeDevice::Type m_type;
    QMenu* m_menuTemplates = nullptr;
    ComboBoxDeviceType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    LibraryDeviceEdit* m_comboBoxLibraryName = nullptr;
    dialogs::DeviceRunGroup m_run;
    QCheckBox* m_checkBoxAutoRun = nullptr;
    QLabel* m_labelDelayExit = nullptr;
    QSpinBox* m_spinBoxDelayExit = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    QToolButton* m_buttonTemplates = nullptr;
};

// The driver (title) and the option schemes come from the device's I/O driver manifest, read at
// construction. Every commit writes the type IoDriver, automatic start and no idle stop; a local
// device runs everywhere. The restart is offered only while nothing else is pending or invalid.
class PropertyIoDriverDialog : public WorkPropertyDialog {
    Q_OBJECT
public:
    PropertyIoDriverDialog(const DescribeDevice& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    Permission formPermission() const;

    DescribeDevice m_device;
    QLabel* m_labelGID = nullptr;
    QComboBox* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    dialogs::DeviceRunGroup m_run;
    dialogs::DiagnosticGroup m_diagnostic;
};

// The option schemes come from the device manifest (its reading errors give one warning box and
// leave the schemes read so far). A type the type box does not offer (OSService, UnknownType) is
// shown read-only and kept. No level gate: every control is editable, the data server's rights
// decide. The restart is offered only while nothing else is pending or invalid.
class PropertyDeviceDialog : public WorkPropertyDialog {
    Q_OBJECT
public:
    PropertyDeviceDialog(const DescribeDevice& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    bool typeKept() const;
    bool hasIdleStop() const;

    DescribeDevice m_device;
    QLabel* m_labelGID = nullptr;
    ComboBoxDeviceType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    LibraryDeviceEdit* m_comboBoxLibraryName = nullptr;
    dialogs::DeviceRunGroup m_run;
    QCheckBox* m_checkBoxAutoRun = nullptr;
    DeviceStatusWidget* m_widgetDeviceStatus = nullptr;
    QLabel* m_labelDelayExit = nullptr;
    QSpinBox* m_spinBoxDelayExit = nullptr;
    dialogs::DiagnosticGroup m_diagnostic;
};
