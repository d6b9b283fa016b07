#pragma once
// The dialogs of parameters.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/model/describeparameter.h"
#include "core/model/describefolder.h"

#include <QString>

class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QTabWidget;
class ArchiveEditWidget;
class ComboBoxParameterType;
class FolderEditWidget;
class OutflowEditWidget;
class QSpinBox;
class DescribeStatusWidget;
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
class QToolButton;

// Scope bits: 1 analog, 2 discrete, 4 outflow, 8 string; 15 offers every type. The parameter is
// appended on OK and the dialog closes with Accepted only when the data server took it. An
// identifier typed by hand is "station.number", each part a 16-bit number.
class CreateParameterDialog : public CreateRecordDialog<DescribeParameter> {
    Q_OBJECT
public:
    CreateParameterDialog(const QString& name, const GID_Folder& folder, unsigned int scope,
                          QWidget* parent = nullptr);

    // Whether the identifier text names a parameter: two 16-bit numbers joined by a point.
    static bool isGoodIdentifier(const QString& text);

public slots:
    void accept() override;

private:
    void updateUI();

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
};

// The parameter's record on the tabs "Main", "Conversion" and "Signaling", its live value on
// "Debugging". What a user may change follows the station's level of access (administrator: the
// work flag, identifier, type, source, archive, outflow and conversion; editor: the borders, the
// stream-enable conditions and debugging; advanced user: names and folder), and is worked out again
// when the level changes. Scale limits and borders are single-precision values, compared with
// tolerances. OK waits for a complete identifier (two numbers). The restart is offered only while
// nothing else is pending or invalid.
class PropertyParameterDialog : public WorkPropertyDialog {
    Q_OBJECT
public:
    PropertyParameterDialog(const DescribeParameter& describe, QWidget* parent = nullptr);
    ~PropertyParameterDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;
    EventSourceDebug* debugSource() const { return m_source; }
    ValueChartView* chart() const { return m_debug.widgetChart; }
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
    bool analogModified() const;

    DescribeParameter m_parameter;
    QString m_gidText;
    EventSourceDebug* m_source = nullptr;

    QTabWidget* m_tabWidget = nullptr;
    QLineEdit* m_editGID = nullptr;
    QLabel* m_labelGid = nullptr;
    QToolButton* m_buttonUnlockEditGid = nullptr;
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
    dialogs::DebugControls m_debug;
    QToolButton* m_buttonByValue = nullptr;
    QToolButton* m_buttonByState = nullptr;
    QToolButton* m_buttonByBlink = nullptr;
    QWidget* m_widgetNewValue = nullptr;
    QWidget* m_groupBoxGenerator = nullptr;
    QWidget* m_widgetLevelAccess = nullptr;
};
