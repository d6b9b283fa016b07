#pragma once
// The explorer's creation and property dialogs as the shell, the object tables and the editor
// controls call them.
//
// Creation dialogs are modal: after exec() answered QDialog::Accepted, describe() holds the record
// the dialog created (a null handle when the data server refused it). Property dialogs derive from
// AbstractPropertyDialog: each is built from the handle of its record and a parent widget, can be
// shown non-modal, and closes itself when its record is about to be removed.
//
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
#ifndef Q_MOC_RUN
#include "core/types/permission.h"
#endif

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

class DescribeWatcher;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPlainTextEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QUrl;
class PingStatus;
template <typename T>
class QFutureWatcher;
class ArchiveEditWidget;
class ComboBoxParameterType;
class FolderEditWidget;
class OutflowEditWidget;
class ComboBoxAccessLevel;
class ComboBoxStationType;
class ComboBoxUserGroup;
class QComboBox;
class QSpinBox;
class QTimeEdit;
class DescribeStatusWidget;
class DiagnosticParameterStatusWidget;
class OptionsWidget;
class ReceiverEditWidget;
class ScriptFileEdit;
class ComboBoxDataAccess;
class ComboBoxDataType;
class ComboBoxDeviceType;
class ComboBoxInputType;
class ComboBoxModuleType;
class IoDriverEditWidget;
class LibraryDeviceEdit;
class PermissionEditWidget;
class DeviceStatusWidget;
class ComboBoxStateObject;
class EventSourceDebug;
class GeneratorWidget;
class ValueChartView;
class ValueEvent;
class ComboBoxTypeBorderAlgorithm;
class ConversionLogicParameterWidget;
class SourceEditWidget;
class StreamEnableWidget;
class QDoubleSpinBox;
class QMenu;
class QToolButton;

// ---- creation dialogs

// The creation dialogs of the objects an I/O driver serves read the driver's manifest and
// configuration text once, at construction: the protocol caption, the kind's option scheme, its
// alias (the title "Create '<alias>'" and the default name). Without a readable configuration the
// form stays unconfigured and the object can still be created. The record is appended on OK; the
// dialog closes with Accepted only when the data server took it, and stays open as typed when the
// append was refused.
class CreateComplexDialog : public QDialog {
    Q_OBJECT
public:
    CreateComplexDialog(const DescribeDevice& device, QWidget* parent = nullptr);
    const DescribeComplex& describe() const { return m_describe; }

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    DescribeDevice m_device;
    DescribeComplex m_describe;
    QLabel* m_labelCaption = nullptr;
    IoDriverEditWidget* m_editIoDriver = nullptr;
    QLineEdit* m_editName = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The module is added to the complex's own list of modules.
class CreateModuleDialog : public QDialog {
    Q_OBJECT
public:
    CreateModuleDialog(const DescribeComplex& complex, QWidget* parent = nullptr);
    const DescribeModule& describe() const { return m_describe; }

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    DescribeComplex m_complex;
    DescribeModule m_describe;
    QLabel* m_labelCaption = nullptr;
    QLineEdit* m_editName = nullptr;
    ComboBoxModuleType* m_comboBoxType = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The data types offered and whether outputs may be made come from the driver's "input" setting.
// OK waits for a name, a data type that fits the input type and a receiver of the matching kind
// (or none). After the append the receiver parameter, when the input names one, is pointed at the
// new input and committed; a refusal of that commit is reported and the input stays.
class CreateInputDialog : public QDialog {
    Q_OBJECT
public:
    CreateInputDialog(const DescribeModule& module, QWidget* parent = nullptr);
    const DescribeInput& describe() const { return m_describe; }
    // The reaction the invert box stands for: -1 until it is changed, then 4099 or 4098.
    int action() const { return m_action; }

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    bool dataTypeFits() const;
    bool receiverFits() const;
    void linkReceiver();

    DescribeModule m_module;
    int m_action = -1;
    DescribeInput m_describe;
    QLabel* m_labelCaption = nullptr;
    ComboBoxInputType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editDataAddress = nullptr;
    ComboBoxDataType* m_editDataType = nullptr;
    QLabel* m_iconBadDataType = nullptr;
    QCheckBox* m_checkBoxDataInverted = nullptr;
    QLabel* m_labelDataAccess = nullptr;
    ComboBoxDataAccess* m_comboBoxDataAccess = nullptr;
    QLabel* m_labelDeadbands = nullptr;
    QDoubleSpinBox* m_editDeadbands = nullptr;
    QLabel* m_labelDataGenerationPeriod = nullptr;
    QSpinBox* m_spinBoxDataGenerationPeriod = nullptr;
    QLabel* m_labelDataGenerationPeriod2 = nullptr;
    ReceiverEditWidget* m_editReceiver = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// An empty parent folder handle means the top of the folder tree.
// The folder is appended on OK; the dialog closes with Accepted only when the data server took
// it, and stays open (its form as typed) when the append was refused.
class CreateFolderDialog : public QDialog {
    Q_OBJECT
public:
    CreateFolderDialog(const DescribeFolder& parentFolder, QWidget* parent = nullptr);
    const DescribeFolder& describe() const { return m_describe; }

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    DescribeFolder m_parentFolder;
    QString m_name;
    DescribeFolder m_describe;
    QLineEdit* m_lineEditName = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// Scope bits: 1 analog, 2 discrete, 4 outflow, 8 string; 15 offers every type. The parameter is
// appended on OK and the dialog closes with Accepted only when the data server took it. An
// identifier typed by hand is "station.number", each part a 16-bit number.
class CreateParameterDialog : public QDialog {
    Q_OBJECT
public:
    CreateParameterDialog(const QString& name, const GID_Folder& folder, unsigned int scope,
                          QWidget* parent = nullptr);
    const DescribeParameter& describe() const { return m_describe; }

    // Whether the identifier text names a parameter: two 16-bit numbers joined by a point.
    static bool isGoodIdentifier(const QString& text);

public slots:
    void accept() override;

private:
    void updateUI();

    DescribeParameter m_describe;
    QString m_gidText;
    QString m_name;
    QString m_shortName;
    QLineEdit* m_editGID = nullptr;
    QCheckBox* m_checkBoxGidDefineSystem = nullptr;
    ComboBoxParameterType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editShortName = nullptr;
    FolderEditWidget* m_editFolder = nullptr;
    ArchiveEditWidget* m_editArchive = nullptr;
    QLabel* m_labelOutflow = nullptr;
    OutflowEditWidget* m_editOutflow = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The archive is appended on OK, with work enabled; the dialog closes with Accepted only when the
// data server took it.
class CreateArchiveDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateArchiveDialog(QWidget* parent = nullptr);
    const DescribeArchive& describe() const { return m_describe; }

public slots:
    void accept() override;

private:
    void updateUI();

    DescribeArchive m_describe;
    QLineEdit* m_editName = nullptr;
    QSpinBox* m_spinBoxEventPerRec = nullptr;
    QSpinBox* m_spinBoxDurationStore = nullptr;
    QCheckBox* m_checkBoxSaveDuplicateEvent = nullptr;
    QLabel* m_labelPeriod = nullptr;
    QTimeEdit* m_timeEditPeriod = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// Offers the free identifiers up to one above the highest in use (1 when there is no station);
// the station is appended on OK and the dialog closes with Accepted only when the data server
// took it.
class CreateStationDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateStationDialog(QWidget* parent = nullptr);
    const DescribeStation& describe() const { return m_describe; }

    // The free identifiers offered for the identifiers in use.
    static QList<unsigned> freeIdentifiers(const QSet<GID_Station>& used);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    unsigned identifier() const;
    // The option string of the form; false when a value would not read back as typed.
    bool buildOptions(QString* out) const;

    DescribeStation m_describe;
    QComboBox* m_comboBoxID = nullptr;
    ComboBoxStationType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editIpAddress = nullptr;
    QLabel* m_labelPort = nullptr;
    QSpinBox* m_spinBoxIpPort = nullptr;
    ComboBoxAccessLevel* m_comboBoxAccessLevel = nullptr;
    ComboBoxUserGroup* m_comboBoxUserGroup = nullptr;
    QCheckBox* m_checkBoxShowRefusal = nullptr;
    QCheckBox* m_checkBoxEnableBlink = nullptr;
    QLabel* m_labelLocation = nullptr;
    QLineEdit* m_lineEditLocation = nullptr;
    QLabel* m_labelProject = nullptr;
    QLineEdit* m_lineEditProject = nullptr;
    QLabel* m_labelLink = nullptr;
    QLineEdit* m_lineEditLink = nullptr;
    QPlainTextEdit* m_editNote = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The connection is appended on OK, with work disabled; the dialog closes with Accepted only when
// the data server took it.
class CreateConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateConnectDialog(QWidget* parent = nullptr);
    const DescribeConnection& describe() const { return m_describe; }

public slots:
    void accept() override;

private slots:
    void updateUI();
    void ipPortChanged(int value);

private:
    QString m_name;
    QString m_ipAddress;
    int m_ipPort = 1000;
    DescribeConnection m_describe;
    QComboBox* m_comboBoxID = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editIpAddress = nullptr;
    QSpinBox* m_spinBoxIpPort = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The algorithm is appended on OK, with work enabled; the dialog closes with Accepted only when
// the data server took it.
class CreateAlgorithmDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateAlgorithmDialog(QWidget* parent = nullptr);
    const DescribeAlgorithm& describe() const { return m_describe; }

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    DescribeAlgorithm m_describe;
    QLineEdit* m_editName = nullptr;
    ScriptFileEdit* m_editFileName = nullptr;
    ReceiverEditWidget* m_editReceiver = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QPlainTextEdit* m_editNote = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The drivers offered are those of the I/O driver manifests of the component folder (read as
// manifests only: no driver library is loaded to list them), of the given group when it is not
// empty (case ignored). The device is appended on OK with the type IoDriver, automatic start and
// no idle stop; the dialog closes with Accepted only when the data server took it.
class CreateIoDriverDialog : public QDialog {
    Q_OBJECT
public:
    CreateIoDriverDialog(const QString& group, QWidget* parent = nullptr);
    const DescribeDevice& describe() const { return m_describe; }

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    void fillDrivers(const QString& group);

    QString m_name;
    Permission m_permission;
    DescribeDevice m_describe;
    QComboBox* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QLabel* m_labelPermission = nullptr;
    PermissionEditWidget* m_editPermission = nullptr;
    QCheckBox* m_checkBoxEnableRun = nullptr;
    ComboBoxAccessLevel* m_comboBoxAccessLevel = nullptr;
    QSpinBox* m_spinBoxDequeRun = nullptr;
    ReceiverEditWidget* m_editReceiver = nullptr;
    OptionsWidget* m_editGlobalOptions = nullptr;
    OptionsWidget* m_editLocalOptions = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The type is preset; the user may change it only when it is UnknownType (-1, "no type"). The
// templates button fills the form from the device templates of the assets folder. The device is
// appended on OK; the dialog closes with Accepted only when the data server took it.
class CreateDeviceDialog : public QDialog {
    Q_OBJECT
public:
    CreateDeviceDialog(DescribeDevice::Type type, QWidget* parent = nullptr);
    const DescribeDevice& describe() const { return m_describe; }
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
    DescribeDevice m_describe;
    QMenu* m_menuTemplates = nullptr;
    ComboBoxDeviceType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    LibraryDeviceEdit* m_comboBoxLibraryName = nullptr;
    QCheckBox* m_checkBoxEnableRun = nullptr;
    ComboBoxAccessLevel* m_comboBoxAccessLevel = nullptr;
    QLabel* m_labelPermission = nullptr;
    PermissionEditWidget* m_editPermission = nullptr;
    QSpinBox* m_spinBoxDequeRun = nullptr;
    QCheckBox* m_checkBoxAutoRun = nullptr;
    QLabel* m_labelDelayExit = nullptr;
    QSpinBox* m_spinBoxDelayExit = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    OptionsWidget* m_editGlobalOptions = nullptr;
    OptionsWidget* m_editLocalOptions = nullptr;
    QToolButton* m_buttonTemplates = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// ---- property dialogs

// The base of the property dialogs. It binds the dialog to its record through a watcher (reloads
// the editors when the record changes, closes the dialog when it is about to be removed), keeps
// the modified mark and the Apply / OK / Cancel flow around the subclass's copy-back, keeps the
// own station's level of access and announces its changes, and stores each dialog class's window
// geometry under "Settings/TreeStudio/<class>" of the default settings store.
//
// A subclass builds its form, calls its loadFromDescribe(), then connects its editors (so that
// filling them sets no mark), restores the geometry under its class name and runs updateUI();
// its destructor stores the geometry.
class AbstractPropertyDialog : public QDialog {
    Q_OBJECT
public:
    AbstractPropertyDialog(const Describe& describe, QWidget* parent = nullptr);
    ~AbstractPropertyDialog() override;

    const Describe& describeRecord() const { return m_describe; }
    LevelAccess levelAccess() const { return m_levelAccess; }
    bool isModifiedMark() const { return m_modified; }

    // Copies the editors into the record (only right before a commit).
    virtual void saveToDescribe() = 0;
    // Fills the editors and the window title from the record.
    virtual void loadFromDescribe() = 0;
    // Whether at least one editor differs from the record.
    virtual bool isModified() const = 0;

signals:
    void levelAccessChanged(LevelAccess level);

public slots:
    // Commits the editors when the mark is set; the dialog stays open. False when the data
    // server refused the change (the mark stays set).
    bool apply();
    // Commits when the mark is set and closes; a refused commit keeps the dialog open.
    void accept() override;
    void reject() override;

protected slots:
    virtual void updateUI() {}
    void setModified();
    void resetModified();

private slots:
    void describeChanged();
    void describeAboutToBeRemoved();
    void describeSelfStationChanged();

protected:
    // Called after the record's own commit succeeded, before the mark is cleared: the place for
    // changes of other records that must follow the record's (never run after a refusal).
    virtual void describeCommitted() {}
    // Calls accept(), reject() or apply() by the role of the clicked button.
    void connectButtonBox(QDialogButtonBox* box);
    // The common state of the form: the warning style of an editor, the two banners and the
    // buttons OK (while valid) and Apply (while valid and marked).
    void showInputState(QDialogButtonBox* box, QWidget* applyBanner, QWidget* warningBanner, bool valid) const;
    static void markLineEdit(QLineEdit* edit, bool valid);
    // An editor that the own station's level of access keeps grey below `needed`.
    struct LevelGate {
        QWidget* widget;
        int needed;
    };
    // Says why editors are grey: each gate above the level held gets the level it needs and the
    // level held as its tool tip and status tip (its own tips come back once the level allows
    // it); `line` (the form's level line) says the lowest of those levels, hidden when the level
    // holds nothing back. Enables or disables nothing.
    void showLevelGates(QWidget* line, const std::vector<LevelGate>& gates) const;

    void restoreDialogGeometry(const QString& name);
    void storeDialogGeometry(const QString& name);
    // The settings group of a dialog class: "Settings/TreeStudio/<name>".
    static QString settingsGroup(const QString& name);

    LevelAccess m_levelAccess;
    bool m_modified = false;

private:
    Describe m_describe;
    DescribeWatcher* m_describeWatcher = nullptr;
    DescribeWatcher* m_selfStationWatcher = nullptr;
    bool m_removing = false;
};

class PropertyFolderDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyFolderDialog(const DescribeFolder& describe, QWidget* parent = nullptr);
    ~PropertyFolderDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private slots:
    void changeFolder();

private:
    DescribeFolder m_folder;
    GID_Folder m_gidParent;
    QLabel* m_labelGID = nullptr;
    QLabel* m_labelParentFolder = nullptr;
    QLineEdit* m_editName = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The caption, option scheme and title come from the configuration of the I/O driver that serves
// the complex, read at construction and again when another driver is chosen (the option values are
// kept by name). Without a valid manifest the title is "Property complex" with the name. No level
// gate: the data server's rights decide. The restart is offered only while nothing else is pending
// or invalid.
class PropertyComplexDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyComplexDialog(const DescribeComplex& describe, QWidget* parent = nullptr);
    ~PropertyComplexDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    void readDriverConfiguration(const GID_Device& device);
    void changeIoDriver(const GID_Device& device);
    void restartStep(bool work);

    DescribeComplex m_complex;
    QString m_titlePattern;
    QLabel* m_labelCaption = nullptr;
    QLabel* m_labelGID = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    IoDriverEditWidget* m_editIoDriver = nullptr;
    QLineEdit* m_editName = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    DiagnosticParameterStatusWidget* m_widgetDiagnosticParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// Like the complex dialog, through the complex that owns the module. A type the type box does not
// offer (UnknownType) is shown read-only and kept.
class PropertyModuleDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyModuleDialog(const DescribeModule& describe, QWidget* parent = nullptr);
    ~PropertyModuleDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    void restartStep(bool work);
    bool typeKept() const;

    DescribeModule m_module;
    QString m_titlePattern;
    QLabel* m_labelCaption = nullptr;
    QLabel* m_labelGID = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    QLineEdit* m_editName = nullptr;
    ComboBoxModuleType* m_comboBoxType = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    DiagnosticParameterStatusWidget* m_widgetDiagnosticParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The main tab edits the record against the serving driver's configuration (caption, option
// scheme, data types, whether outputs are written); the debugging tab shows the input's live value
// (text and chart) and fires typed or generated values into its stream through a debug value source
// on the GUI thread, which the data server reflects back. A changed receiver is exchanged only after
// the input's own commit succeeded: the old parameter loses its source, the new one takes the input.
// No level gate. The restart is offered only while nothing else is pending or invalid.
class PropertyInputDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyInputDialog(const DescribeInput& describe, QWidget* parent = nullptr);
    ~PropertyInputDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;
    int action() const { return m_action; }
    EventSourceDebug* debugSource() const { return m_source; }
    ValueChartView* chart() const { return m_widgetChart; }

    // Whether two dead bands are equal as the record stores them (single precision, relative
    // tolerance 1e-5).
    static bool sameDeadband(float a, float b);

protected slots:
    void updateUI() override;

protected:
    void describeCommitted() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void generatorValueChanged(double value);

private:
    DescribeInput::Type formType() const;
    bool dataTypeFits() const;
    bool receiverFits() const;
    void restartStep(bool work);
    void showValue(const ValueEvent& event);

    DescribeInput m_input;
    int m_action = -1;
    QString m_titlePattern;
    EventSourceDebug* m_source = nullptr;
    // The receiver exchange that follows a successful commit.
    bool m_exchangePending = false;
    GID_Par m_oldReceiver;
    GID_Par m_newReceiver;

    QTabWidget* m_tabWidget = nullptr;
    QLabel* m_labelCaption = nullptr;
    QLabel* m_labelGID = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    ComboBoxInputType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editDataAddress = nullptr;
    ComboBoxDataType* m_editDataType = nullptr;
    QLabel* m_iconBadDataType = nullptr;
    QCheckBox* m_checkBoxDataInverted = nullptr;
    QLabel* m_labelDataAccess = nullptr;
    ComboBoxDataAccess* m_comboBoxDataAccess = nullptr;
    QLabel* m_labelDeadbands = nullptr;
    QDoubleSpinBox* m_editDeadbands = nullptr;
    QLabel* m_labelDataGenerationPeriod = nullptr;
    QSpinBox* m_spinBoxDataGenerationPeriod = nullptr;
    QLabel* m_labelDataGenerationPeriod2 = nullptr;
    ReceiverEditWidget* m_editReceiver = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    // debugging tab
    QLabel* m_warningInputNotWorking = nullptr;
    QLabel* m_statusCurrentValue = nullptr;
    QLabel* m_labelCurrentValue = nullptr;
    QToolButton* m_buttonChart = nullptr;
    ValueChartView* m_widgetChart = nullptr;
    QLineEdit* m_editNewValue = nullptr;
    QPushButton* m_buttonApplyValue = nullptr;
    ComboBoxStateObject* m_comboBoxNewStatus = nullptr;
    GeneratorWidget* m_widgetGenerator = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// A stored value its editor cannot show (a count outside a spin box's range, a period of a day or
// more) is kept until that editor is changed. The restart is offered only while nothing else is
// pending or invalid.
class PropertyArchiveDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyArchiveDialog(const DescribeArchive& describe, QWidget* parent = nullptr);
    ~PropertyArchiveDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private slots:
    void eventPerRecChanged(int n);
    void durationStoreChanged(int n);

private:
    // The values the form stands for: an untouched editor stands for the stored value.
    unsigned formEventPerRecord() const;
    unsigned formDurationStore() const;
    unsigned formPeriod() const;
    void restartStep(bool work);

    DescribeArchive m_archive;
    bool m_loading = false;
    bool m_eventTouched = false;
    bool m_durationTouched = false;
    bool m_periodTouched = false;
    QLabel* m_labelGID = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    QLineEdit* m_editName = nullptr;
    QSpinBox* m_spinBoxEventPerRec = nullptr;
    QSpinBox* m_spinBoxDurationStore = nullptr;
    QCheckBox* m_checkBoxSaveDuplicateEvent = nullptr;
    QLabel* m_labelPeriod = nullptr;
    QTimeEdit* m_timeEditPeriod = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The restart (work off at once, on again when the status widget's restart ends) is offered only
// while nothing else is pending or invalid, so that it never commits a half-typed form.
class PropertyAlgorithmDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyAlgorithmDialog(const DescribeAlgorithm& describe, QWidget* parent = nullptr);
    ~PropertyAlgorithmDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    void restartStep(bool work);

    DescribeAlgorithm m_algorithm;
    QLabel* m_labelGID = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    QLineEdit* m_editName = nullptr;
    ScriptFileEdit* m_editFileName = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    QLabel* m_labelDiagnosticStatus = nullptr;
    DiagnosticParameterStatusWidget* m_widgetDiagnosticParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QPlainTextEdit* m_editNote = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

class PropertyUserGroupDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyUserGroupDialog(const DescribeUserGroup& describe, QWidget* parent = nullptr);
    ~PropertyUserGroupDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    DescribeUserGroup m_userGroup;
    QLabel* m_labelGID = nullptr;
    QLineEdit* m_editName = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The station's record on the main tab; on the service tab the remote desktop, the ping line
// (one cycle in flight, every 5004 ms) and the service point's version check, update and
// restart (reply awaited 30 s). Nothing runs after the dialog is gone.
class PropertyStationDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyStationDialog(const DescribeStation& describe, QWidget* parent = nullptr);
    ~PropertyStationDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

    int serviceState() const { return m_serviceState; }
    int pingTries() const { return m_pingTries; }
    // The service point request for an action ("verify", "update", "restart").
    QUrl servicePointUrl(const QString& action) const;

protected slots:
    void updateUI() override;

private slots:
    void pollingPingTimeout();
    void pingFinished();
    void replyServicePoint();

private:
    unsigned identifier() const;
    QString optionsFromEditors() const;
    void setOptionsToEditors(const QString& options);
    void sendServicePoint(const QString& action, const QString& waiting);
    void checkUpdate();
    void updateSoftware();
    void restartApplication();
    void connectToRemoteDesktop();
    void updateServiceStatus();

    DescribeStation m_station;
    QTimer* m_pingTimer = nullptr;
    QFutureWatcher<QPair<QString, PingStatus>>* m_pingWatcher = nullptr;
    int m_pingStatus = 0;
    int m_pingTries = 0;
    QNetworkAccessManager* m_networkManager = nullptr;
    QTimer* m_serviceTimer = nullptr;
    int m_serviceState = -1;

    QTabWidget* m_tabWidget = nullptr;
    QComboBox* m_comboBoxID = nullptr;
    ComboBoxStationType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QLabel* m_iconAliasInfo = nullptr;
    QLineEdit* m_editIpAddress = nullptr;
    QLabel* m_labelPort = nullptr;
    QSpinBox* m_spinBoxIpPort = nullptr;
    ComboBoxAccessLevel* m_comboBoxAccessLevel = nullptr;
    ComboBoxUserGroup* m_comboBoxUserGroup = nullptr;
    QCheckBox* m_checkBoxShowRefusal = nullptr;
    QCheckBox* m_checkBoxEnableBlink = nullptr;
    QLabel* m_labelLocation = nullptr;
    QLineEdit* m_lineEditLocation = nullptr;
    QLabel* m_labelProject = nullptr;
    QLineEdit* m_lineEditProject = nullptr;
    QLabel* m_labelLink = nullptr;
    QLineEdit* m_lineEditLink = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QPlainTextEdit* m_editNote = nullptr;
    QPushButton* m_buttonConnectToRemoteDesktop = nullptr;
    QLabel* m_iconPingStatus = nullptr;
    QLabel* m_labelPingStatus = nullptr;
    QLabel* m_labelUpdateStatus = nullptr;
    QProgressBar* m_progressUpdate = nullptr;
    QPushButton* m_buttonCheckUpdate = nullptr;
    QPushButton* m_buttonUpdate = nullptr;
    QPushButton* m_buttonRestart = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The restart is offered only while nothing else is pending or invalid. Ports are the record's
// unsigned 16-bit field: 32768-65535 are shown and written as stored.
class PropertyConnectionDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyConnectionDialog(const DescribeConnection& describe, QWidget* parent = nullptr);
    ~PropertyConnectionDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    void addressEdited(const QString& text);
    void restartStep(bool work);

    DescribeConnection m_connection;
    QLabel* m_labelId = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editIpAddress = nullptr;
    QSpinBox* m_spinBoxIpPort = nullptr;
    QLabel* m_labelReceived = nullptr;
    QLabel* m_labelSended = nullptr;
    QLabel* m_labelTest = nullptr;
    QLabel* m_labelSilent = nullptr;
    QLabel* m_labelLastError = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The driver (title) and the option schemes come from the device's I/O driver manifest, read at
// construction. Every commit writes the type IoDriver, automatic start and no idle stop; a local
// device runs everywhere. The restart is offered only while nothing else is pending or invalid.
class PropertyIoDriverDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyIoDriverDialog(const DescribeDevice& describe, QWidget* parent = nullptr);
    ~PropertyIoDriverDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    Permission formPermission() const;
    void restartStep(bool work);

    DescribeDevice m_device;
    QLabel* m_labelGID = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    QComboBox* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QCheckBox* m_checkBoxEnableRun = nullptr;
    ComboBoxAccessLevel* m_comboBoxAccessLevel = nullptr;
    QLabel* m_labelPermission = nullptr;
    PermissionEditWidget* m_editPermission = nullptr;
    QSpinBox* m_spinBoxDequeRun = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    QLabel* m_labelDiagnosticStatus = nullptr;
    DiagnosticParameterStatusWidget* m_widgetDiagnosticParameter = nullptr;
    OptionsWidget* m_editGlobalOptions = nullptr;
    OptionsWidget* m_editLocalOptions = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The option schemes come from the device manifest (its reading errors give one warning box and
// leave the schemes read so far). A type the type box does not offer (OSService, UnknownType) is
// shown read-only and kept. No level gate: every control is editable, the data server's rights
// decide. The restart is offered only while nothing else is pending or invalid.
class PropertyDeviceDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyDeviceDialog(const DescribeDevice& describe, QWidget* parent = nullptr);
    ~PropertyDeviceDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    bool typeKept() const;
    bool hasIdleStop() const;
    void restartStep(bool work);

    DescribeDevice m_device;
    QLabel* m_labelGID = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    ComboBoxDeviceType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    LibraryDeviceEdit* m_comboBoxLibraryName = nullptr;
    QCheckBox* m_checkBoxEnableRun = nullptr;
    ComboBoxAccessLevel* m_comboBoxAccessLevel = nullptr;
    PermissionEditWidget* m_editPermission = nullptr;
    QSpinBox* m_spinBoxDequeRun = nullptr;
    QCheckBox* m_checkBoxAutoRun = nullptr;
    DeviceStatusWidget* m_widgetDeviceStatus = nullptr;
    QLabel* m_labelDelayExit = nullptr;
    QSpinBox* m_spinBoxDelayExit = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    QLabel* m_labelDiagnosticStatus = nullptr;
    DiagnosticParameterStatusWidget* m_widgetDiagnosticParameter = nullptr;
    OptionsWidget* m_editGlobalOptions = nullptr;
    OptionsWidget* m_editLocalOptions = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// The parameter's record on the tabs "Main", "Conversion" and "Signaling", its live value on
// "Debugging". What a user may change follows the station's level of access (administrator: the
// work flag, identifier, type, source, archive, outflow and conversion; editor: the borders, the
// stream-enable conditions and debugging; advanced user: names and folder), and is worked out again
// when the level changes. Scale limits and borders are single-precision values, compared with
// tolerances. OK waits for a complete identifier (two numbers). The restart is offered only while
// nothing else is pending or invalid.
class PropertyParameterDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyParameterDialog(const DescribeParameter& describe, QWidget* parent = nullptr);
    ~PropertyParameterDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;
    EventSourceDebug* debugSource() const { return m_source; }
    ValueChartView* chart() const { return m_widgetChart; }
    // The posts (AbstractValueSource::Post bits) the debugging tab's three buttons ask for.
    unsigned debugPosts() const;
    // The display text of one event for the parameter (value, blink mark, time).
    QString currentValueText(const ValueEvent& event) const;

protected slots:
    void updateUI() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void generatorValueChanged(double value);

private:
    void identifierEdited(const QString& text);
    void showCurrentValue(const ValueEvent& event);
    void restartStep(bool work);
    bool analogModified() const;

    DescribeParameter m_parameter;
    QString m_gidText;
    EventSourceDebug* m_source = nullptr;

    QTabWidget* m_tabWidget = nullptr;
    QLineEdit* m_editGID = nullptr;
    QLabel* m_labelGid = nullptr;
    QToolButton* m_buttonUnlockEditGid = nullptr;
    QCheckBox* m_checkBoxWork = nullptr;
    DescribeStatusWidget* m_widgetDescribeStatus = nullptr;
    ComboBoxParameterType* m_comboBoxType = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editShortName = nullptr;
    FolderEditWidget* m_editFolder = nullptr;
    SourceEditWidget* m_editSource = nullptr;
    ArchiveEditWidget* m_editArchive = nullptr;
    QLabel* m_labelOutflow = nullptr;
    OutflowEditWidget* m_editOutflow = nullptr;
    QLabel* m_labelIoInfo = nullptr;
    QWidget* m_tabConversion = nullptr;
    QWidget* m_widgetConversionAnalog = nullptr;
    QLineEdit* m_editUnits = nullptr;
    QSpinBox* m_spinBoxPrecision = nullptr;
    QDoubleSpinBox* m_spinBoxMinimum = nullptr;
    QDoubleSpinBox* m_spinBoxMaximum = nullptr;
    ConversionLogicParameterWidget* m_widgetConversionLogic = nullptr;
    QWidget* m_widgetAnalogBorder = nullptr;
    ComboBoxTypeBorderAlgorithm* m_comboBoxTypeAlgorithm = nullptr;
    QCheckBox* m_checkBorder[4] = {}; // HH, H, L, LL
    QDoubleSpinBox* m_spinBorder[4] = {};
    QLabel* m_labelInvalidBorder[4] = {};
    QWidget* m_groupBoxStreamEnableAlert = nullptr;
    QWidget* m_groupBoxStreamEnableBlink = nullptr;
    StreamEnableWidget* m_widgetStreamEnableAlert = nullptr;
    StreamEnableWidget* m_widgetStreamEnableBlink = nullptr;
    // debugging tab
    QWidget* m_tabDebugging = nullptr;
    QLabel* m_warningParameterNotWorking = nullptr;
    QLabel* m_statusCurrentValue = nullptr;
    QLabel* m_labelCurrentValue = nullptr;
    QToolButton* m_buttonChart = nullptr;
    QToolButton* m_buttonByValue = nullptr;
    QToolButton* m_buttonByState = nullptr;
    QToolButton* m_buttonByBlink = nullptr;
    ValueChartView* m_widgetChart = nullptr;
    QWidget* m_widgetNewValue = nullptr;
    QLineEdit* m_editNewValue = nullptr;
    QPushButton* m_buttonApplyValue = nullptr;
    ComboBoxStateObject* m_comboBoxNewStatus = nullptr;
    QWidget* m_groupBoxGenerator = nullptr;
    GeneratorWidget* m_widgetGenerator = nullptr;
    QWidget* m_widgetLevelAccess = nullptr;
    QWidget* m_widgetApplyChange = nullptr;
    QWidget* m_widgetWarning = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};
