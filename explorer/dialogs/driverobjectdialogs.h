#pragma once
// The dialogs of the objects an I/O driver serves: complexes, their modules and the modules' inputs.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/inputform_p.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"

#include <QString>

#include <functional>
#include <initializer_list>

class ConfigIoDriver;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QTabWidget;
class QSpinBox;
class DescribeStatusWidget;
class OptionsWidget;
class ReceiverEditWidget;
class ComboBoxDataAccess;
class ComboBoxDataType;
class ComboBoxInputType;
class ComboBoxModuleType;
class IoDriverEditWidget;
class ComboBoxStateObject;
class EventSourceDebug;
class GeneratorWidget;
class ValueChartView;
class ValueEvent;
class QDoubleSpinBox;
class QToolButton;

// The frame of the creation dialogs of the objects an I/O driver serves: the caption that names the
// driver's protocol, the name and the option table, which each of them has.
template <typename Record>
class CreateDriverObjectDialog : public CreateRecordDialog<Record> {
public:
    using CreateRecordDialog<Record>::CreateRecordDialog;

protected:
    // Applies the driver's configuration to the form: the caption and the option scheme (see
    // dialogs::applyDriverCaption), the title "Create '<alias>'" when the manifest is valid, and the
    // default name, the alias when the configuration text was read, else `unreadName`. True when
    // the manifest was valid.
    bool applyDriverConfiguration(const ConfigIoDriver& config, dialogs::DriverKind kind, const QString& unreadName)
    {
        return dialogs::applyDriverToCreation(config, kind, this, m_labelCaption, m_editOptions, m_editName,
                                              unreadName);
    }

    // Makes the caption, the name, the option table and the box (see dialogs::makeCreationParts).
    void makeCreationParts(const QString& placeholder)
    {
        dialogs::makeCreationParts(this, placeholder, m_labelCaption, m_editName, m_editOptions, this->m_buttonBox);
    }

    QLabel* m_labelCaption = nullptr;
    QLineEdit* m_editName = nullptr;
    OptionsWidget* m_editOptions = nullptr;
};

// The frame of the creation dialogs of complexes and modules: a diagnostic parameter besides the
// common parts; OK waits for a name.
template <typename Record>
class CreateDriverUnitDialog : public CreateDriverObjectDialog<Record> {
public:
    using CreateDriverObjectDialog<Record>::CreateDriverObjectDialog;

protected:
    // Makes the common parts (see makeCreationParts) and the diagnostic parameter.
    void makeUnitParts(const QString& placeholder);
    // Lays out and connects the form (see dialogs::layOutUnitCreation) with the kind's `rows`, once
    // the default name is in, and shows whether OK may be pressed.
    void layOutUnitForm(std::initializer_list<dialogs::FormRow> rows, const QString& optionsText);

    ReceiverEditWidget* m_editDiagParameter = nullptr;
};

// The creation dialogs of the objects an I/O driver serves read the driver's manifest and
// configuration text once, at construction: the protocol caption, the kind's option scheme, its
// alias (the title "Create '<alias>'" and the default name). Without a readable configuration the
// form stays unconfigured and the object can still be created. The record is appended on OK; the
// dialog closes with Accepted only when the data server took it, and stays open as typed when the
// append was refused.
class CreateComplexDialog : public CreateDriverUnitDialog<DescribeComplex> {
    Q_OBJECT
public:
    CreateComplexDialog(const DescribeDevice& device, QWidget* parent = nullptr);

public slots:
    void accept() override;

private:
    DescribeDevice m_device;
    IoDriverEditWidget* m_editIoDriver = nullptr;
};

// The module is added to the complex's own list of modules.
class CreateModuleDialog : public CreateDriverUnitDialog<DescribeModule> {
    Q_OBJECT
public:
    CreateModuleDialog(const DescribeComplex& complex, QWidget* parent = nullptr);

public slots:
    void accept() override;

private:
    DescribeComplex m_complex;
    ComboBoxModuleType* m_comboBoxType = nullptr;
};

// The data types offered and whether outputs may be made come from the driver's "input" setting.
// OK waits for a name, a data type that fits the input type and a receiver of the matching kind
// (or none). After the append the receiver parameter, when the input names one, is pointed at the
// new input and committed; a refusal of that commit is reported and the input stays.
class CreateInputDialog : public CreateDriverObjectDialog<DescribeInput> {
    Q_OBJECT
public:
    CreateInputDialog(const DescribeModule& module, QWidget* parent = nullptr);
    // The reaction the invert box stands for: -1 until it is changed, then 4099 or 4098.
    int action() const { return m_action; }

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    bool dataTypeFits() const;
    void linkReceiver();

    DescribeModule m_module;
    int m_action = -1;
    dialogs::InputForm m_form;
};

// The base of the property dialogs of the objects an I/O driver serves: the caption above the form
// that names the driver's protocol ("labelCaption", with the line below it) and the window title
// made of the kind's alias in the driver's configuration.
class DriverObjectPropertyDialog : public WorkPropertyDialog {
    Q_OBJECT
public:
    using WorkPropertyDialog::WorkPropertyDialog;

protected:
    // Makes the caption, showing the unknown protocol, and answers the line to put below it; both
    // children of `owner`.
    QFrame* makeCaption(QWidget* owner);
    // Reads the driver's manifest at `path` (empty: none) for `kind`: with a valid manifest the
    // caption shows its protocol, `options` takes the kind's scheme, the title pattern is
    // "Property '<alias>'" followed by the quoted name, and `more` (may be empty) reads the rest of
    // the configuration; without one the caption shows the unknown protocol and the pattern is
    // `fallback` followed by the quoted name. True when the manifest was valid.
    bool applyDriverManifest(const QString& path, dialogs::DriverKind kind, const QString& fallback,
                             OptionsWidget* options, const std::function<void(const ConfigIoDriver&)>& more = {});

    // The window title with "%1" standing for the record's name.
    QString m_titlePattern;
    QLabel* m_labelCaption = nullptr;
};

// The base of the property dialogs of complexes and modules: besides the caption, the parts both
// forms have (identifier, name, diagnostic parameter with its status, option table) and their
// layout.
class DriverUnitPropertyDialog : public DriverObjectPropertyDialog {
public:
    using DriverObjectPropertyDialog::DriverObjectPropertyDialog;

protected:
    // Makes the parts as children of this dialog: the caption, the identifier ("labelGID"), the
    // work controls, the name ("editName", showing `placeholder`), the diagnostic parameter
    // ("editDiagParameter", offering analog parameters) and its status ("widgetDiagnosticParameter")
    // and the option table ("editOptions"). Answers the line below the caption.
    QFrame* makeUnitParts(const QString& placeholder);
    // Lays the form out: the caption and `line`, the identifier, the work box with the status, the
    // kind's `rows` in order (the name's among them), the diagnostic parameter with its status, the
    // options under `optionsText` (taking the spare height) and the form's foot.
    void layOutUnitForm(QFrame* line, std::initializer_list<dialogs::FormRow> rows, const QString& optionsText);
    // Connects the work controls, the name, the options and the diagnostic parameter to the mark,
    // and the name to the name a diagnostic parameter created here takes.
    void connectUnitForm();
    // Shows the unit's diagnostic parameter `gid`; without one the status is the unit's own.
    void showDiagnostic(const GID_Par& gid, const GID_Input& unit, const QString& name);

    QLabel* m_labelGID = nullptr;
    QLineEdit* m_editName = nullptr;
    dialogs::DiagnosticGroup m_diagnostic;
    OptionsWidget* m_editOptions = nullptr;
};

// The caption, option scheme and title come from the configuration of the I/O driver that serves
// the complex, read at construction and again when another driver is chosen (the option values are
// kept by name). Without a valid manifest the title is "Property complex" with the name. No level
// gate: the data server's rights decide. The restart is offered only while nothing else is pending
// or invalid.
class PropertyComplexDialog : public DriverUnitPropertyDialog {
    Q_OBJECT
public:
    PropertyComplexDialog(const DescribeComplex& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    void readDriverConfiguration(const GID_Device& device);
    void changeIoDriver(const GID_Device& device);

    DescribeComplex m_complex;
    IoDriverEditWidget* m_editIoDriver = nullptr;
};

// Like the complex dialog, through the complex that owns the module. A type the type box does not
// offer (UnknownType) is shown read-only and kept.
class PropertyModuleDialog : public DriverUnitPropertyDialog {
    Q_OBJECT
public:
    PropertyModuleDialog(const DescribeModule& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    bool typeKept() const;

    DescribeModule m_module;
    ComboBoxModuleType* m_comboBoxType = nullptr;
};

// The main tab edits the record against the serving driver's configuration (caption, option
// scheme, data types, whether outputs are written); the debugging tab shows the input's live value
// (text and chart) and fires typed or generated values into its stream through a debug value source
// on the GUI thread, which the data server reflects back. A changed receiver is exchanged only after
// the input's own commit succeeded: the old parameter loses its source, the new one takes the input.
// No level gate. The restart is offered only while nothing else is pending or invalid.
class PropertyInputDialog : public DriverObjectPropertyDialog {
    Q_OBJECT
public:
    PropertyInputDialog(const DescribeInput& describe, QWidget* parent = nullptr);
    ~PropertyInputDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;
    int action() const { return m_action; }
    EventSourceDebug* debugSource() const { return m_source; }
    ValueChartView* chart() const { return m_debug.widgetChart; }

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
    void showValue(const ValueEvent& event);

    DescribeInput m_input;
    int m_action = -1;
    EventSourceDebug* m_source = nullptr;
    // The receiver exchange that follows a successful commit.
    bool m_exchangePending = false;
    GID_Par m_oldReceiver;
    GID_Par m_newReceiver;

    QTabWidget* m_tabWidget = nullptr;
    QLabel* m_labelGID = nullptr;
    QLineEdit* m_editName = nullptr;
    dialogs::InputForm m_form;
    OptionsWidget* m_editOptions = nullptr;
    // debugging tab
    QLabel* m_warningInputNotWorking = nullptr;
    dialogs::DebugControls m_debug;
};
