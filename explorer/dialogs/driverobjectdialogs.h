#pragma once
// The dialogs of the objects an I/O driver serves: complexes, their modules and the modules' inputs.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"

#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"

#include <QString>

class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QTabWidget;
class QSpinBox;
class DescribeStatusWidget;
class DiagnosticParameterStatusWidget;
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

// The creation dialogs of the objects an I/O driver serves read the driver's manifest and
// configuration text once, at construction: the protocol caption, the kind's option scheme, its
// alias (the title "Create '<alias>'" and the default name). Without a readable configuration the
// form stays unconfigured and the object can still be created. The record is appended on OK; the
// dialog closes with Accepted only when the data server took it, and stays open as typed when the
// append was refused.
class CreateComplexDialog : public CreateRecordDialog<DescribeComplex> {
    Q_OBJECT
public:
    CreateComplexDialog(const DescribeDevice& device, QWidget* parent = nullptr);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    DescribeDevice m_device;
    QLabel* m_labelCaption = nullptr;
    IoDriverEditWidget* m_editIoDriver = nullptr;
    QLineEdit* m_editName = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
};

// The module is added to the complex's own list of modules.
class CreateModuleDialog : public CreateRecordDialog<DescribeModule> {
    Q_OBJECT
public:
    CreateModuleDialog(const DescribeComplex& complex, QWidget* parent = nullptr);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    DescribeComplex m_complex;
    QLabel* m_labelCaption = nullptr;
    QLineEdit* m_editName = nullptr;
    ComboBoxModuleType* m_comboBoxType = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
};

// The data types offered and whether outputs may be made come from the driver's "input" setting.
// OK waits for a name, a data type that fits the input type and a receiver of the matching kind
// (or none). After the append the receiver parameter, when the input names one, is pointed at the
// new input and committed; a refusal of that commit is reported and the input stays.
class CreateInputDialog : public CreateRecordDialog<DescribeInput> {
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
    bool receiverFits() const;
    void linkReceiver();

    DescribeModule m_module;
    int m_action = -1;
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
};

// The caption, option scheme and title come from the configuration of the I/O driver that serves
// the complex, read at construction and again when another driver is chosen (the option values are
// kept by name). Without a valid manifest the title is "Property complex" with the name. No level
// gate: the data server's rights decide. The restart is offered only while nothing else is pending
// or invalid.
class PropertyComplexDialog : public WorkPropertyDialog {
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

    DescribeComplex m_complex;
    QString m_titlePattern;
    QLabel* m_labelCaption = nullptr;
    QLabel* m_labelGID = nullptr;
    IoDriverEditWidget* m_editIoDriver = nullptr;
    QLineEdit* m_editName = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    DiagnosticParameterStatusWidget* m_widgetDiagnosticParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
};

// Like the complex dialog, through the complex that owns the module. A type the type box does not
// offer (UnknownType) is shown read-only and kept.
class PropertyModuleDialog : public WorkPropertyDialog {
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
    bool typeKept() const;

    DescribeModule m_module;
    QString m_titlePattern;
    QLabel* m_labelCaption = nullptr;
    QLabel* m_labelGID = nullptr;
    QLineEdit* m_editName = nullptr;
    ComboBoxModuleType* m_comboBoxType = nullptr;
    ReceiverEditWidget* m_editDiagParameter = nullptr;
    DiagnosticParameterStatusWidget* m_widgetDiagnosticParameter = nullptr;
    OptionsWidget* m_editOptions = nullptr;
};

// The main tab edits the record against the serving driver's configuration (caption, option
// scheme, data types, whether outputs are written); the debugging tab shows the input's live value
// (text and chart) and fires typed or generated values into its stream through a debug value source
// on the GUI thread, which the data server reflects back. A changed receiver is exchanged only after
// the input's own commit succeeded: the old parameter loses its source, the new one takes the input.
// No level gate. The restart is offered only while nothing else is pending or invalid.
class PropertyInputDialog : public WorkPropertyDialog {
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
};
