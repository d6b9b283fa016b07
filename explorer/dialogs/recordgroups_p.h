#pragma once
// Groups of fields that several property forms show alike. Each group holds its widgets (with the
// object names by which the tests, the style sheets and the saved layouts find them) and makes,
// lays out, connects, loads, compares and saves them in one place; a form makes a group where its
// widgets stand in the form's focus order and reads its widgets directly. GUI thread only.
#include <QString>

#include <functional>

class ComboBoxAccessLevel;
class ComboBoxStateObject;
class DescribeAlgorithm;
class DescribeConnection;
class DescribeDevice;
class DiagnosticParameterStatusWidget;
class EventSourceDebug;
class GeneratorWidget;
class GID_Par;
class OptionsWidget;
class Permission;
class PermissionEditWidget;
class QCheckBox;
class QEvent;
class QGridLayout;
class QLabel;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QToolButton;
class QWidget;
class ReceiverEditWidget;
class ScriptFileEdit;
class ValueChartView;

namespace dialogs {

// A record's diagnostic parameter: its editor ("editDiagParameter", offering analog parameters and
// naming a parameter it creates after the record's name), the status label ("labelDiagnosticStatus",
// "Статус диагностики:") and the parameter's live status ("widgetDiagnosticParameter").
struct DiagnosticGroup {
    ReceiverEditWidget* editDiagParameter = nullptr;
    QLabel* labelDiagnosticStatus = nullptr;
    DiagnosticParameterStatusWidget* widgetDiagnosticParameter = nullptr;

    // The frames a form gives the editor (a plain styled panel) and the status (a sunken panel).
    struct Frames {
        bool editor = false;
        bool status = false;
    };
    // Makes the widgets as children of `owner`.
    void make(QWidget* owner, Frames frames);
    // Puts the parameter's row (the editor beside a label "Диагностический параметр:" named
    // `labelName`, made on `owner`) and the status row on `grid` from `row`; answers the next row.
    int place(QGridLayout* grid, int row, QWidget* owner, const char* labelName) const;
    // Runs `modified` (in `context`) whenever the parameter changes; a parameter created here takes
    // the name typed in `name`.
    void connect(QObject* context, QLineEdit* name, const std::function<void()>& modified) const;
    // Shows the stored parameter `gid` of the record named `name`; the status follows it (none:
    // the status listens to nothing).
    void load(const GID_Par& gid, const QString& name) const;
    // The parameter chosen.
    const GID_Par& parameter() const;
    // The status rows are shown only while the record has a parameter stored.
    void showStatus(bool diagnosed) const;
};

// The fields of an algorithm that its creation and its property dialog share: the name
// ("editName", "Имя алгоритма:"), the script file ("editFileName", "Файл скрипта:"), the options
// ("editOptions", "Опции:") and the description ("editNote", "Описание:"); the diagnostic
// parameter between the file and the options is each dialog's own.
struct AlgorithmFields {
    QLineEdit* editName = nullptr;
    ScriptFileEdit* editFileName = nullptr;
    OptionsWidget* editOptions = nullptr;
    QPlainTextEdit* editNote = nullptr;

    // Makes the name and the file, then the options and the note, as children of `owner` (a form
    // makes its diagnostic parameter in between, where it stands in the focus order).
    void makeNameAndFile(QWidget* owner);
    void makeOptionsAndNote(QWidget* owner);
    // Put the rows of the name and the file, and those of the options and the note (each under its
    // label over both columns), on `grid` from `row`; answer the next row.
    int placeNameAndFile(QGridLayout* grid, int row, QWidget* owner) const;
    int placeOptionsAndNote(QGridLayout* grid, int row, QWidget* owner) const;
    // Fills the editors from `algorithm`, tells whether one differs from it, writes them into it.
    void load(const DescribeAlgorithm& algorithm) const;
    bool differs(const DescribeAlgorithm& algorithm) const;
    void write(DescribeAlgorithm& algorithm) const;
};

// The fields of an archive that its creation and its property dialog share: the name ("editName"),
// the events a record holds ("spinBoxEventPerRec", 1 to 99999), the days it is kept at the least
// ("spinBoxDurationStore", 1 to 999999), the filter of repeated data ("checkBoxSaveDuplicateEvent")
// and its period ("timeEditPerionSaveDuplicateEvent" beside "labelPerionSaveDuplicateEvent"). The
// rows and the reading of the counts are each dialog's own.
struct ArchiveFields {
    QLineEdit* editName = nullptr;
    QSpinBox* spinBoxEventPerRec = nullptr;
    QSpinBox* spinBoxDurationStore = nullptr;
    QCheckBox* checkBoxSaveDuplicateEvent = nullptr;
    QLabel* labelPeriod = nullptr;
    QTimeEdit* timeEditPeriod = nullptr;

    // Makes the widgets as children of `owner`.
    void make(QWidget* owner);
    // The period's row is shown only while repeated data are filtered.
    void showPeriod() const;
};

// The fields of a connection that its creation and its property dialog share: the name
// ("editName"), the address ("editIpAddress") and the port ("spinBoxIpPort", 0 to 65535).
struct ConnectionFields {
    QLineEdit* editName = nullptr;
    QLineEdit* editIpAddress = nullptr;
    QSpinBox* spinBoxIpPort = nullptr;

    // Makes the widgets as children of `owner`.
    void make(QWidget* owner);
    // Puts the name's row and the address's row (the address, then the port beside its label
    // showing `portText`) on `grid` from `row`; answers the next row.
    int place(QGridLayout* grid, int row, QWidget* owner, const QString& portText) const;
    // Fills the editors from `connection`, tells whether one differs from it, writes them into it
    // (the port as the record's unsigned 16-bit field).
    void load(const DescribeConnection& connection) const;
    bool differs(const DescribeConnection& connection) const;
    void write(DescribeConnection& connection) const;
};

// The debugging controls that the property dialogs of inputs and parameters share: the current
// value (its state "statusCurrentValue" and text "labelCurrentValue"), the chart ("widgetChart")
// and its button ("buttonChart"), the new value ("editNewValue") with its state
// ("comboBoxNewStatus") that "buttonApplyValue" (or Enter in the value) sends, and the generator
// ("widgetGenerator"). Each dialog makes and lays them out on its debugging tab.
struct DebugControls {
    QLabel* statusCurrentValue = nullptr;
    QLabel* labelCurrentValue = nullptr;
    QToolButton* buttonChart = nullptr;
    ValueChartView* widgetChart = nullptr;
    QLineEdit* editNewValue = nullptr;
    QPushButton* buttonApplyValue = nullptr;
    ComboBoxStateObject* comboBoxNewStatus = nullptr;
    GeneratorWidget* widgetGenerator = nullptr;

    // The apply button sends the new value with its state through `source` (in `context`).
    void connectApply(QObject* context, EventSourceDebug* source) const;
    // For an event filter on the new value: Enter there gives the apply button the focus and clicks
    // it (a disabled button does nothing). True when `event` was that Enter.
    bool applyOnEnter(QObject* watched, QEvent* event) const;
    // The new value takes numbers for analog records, whole numbers for discrete ones, any text
    // otherwise; the validators are children of `owner`.
    void acceptValues(bool analog, bool discrete, QObject* owner) const;
    // Restore and store the generator, the tab of `tabs` shown and the chart button's state under
    // the settings group `group` (the chart shown unless stored otherwise).
    void restore(const QString& group, QTabWidget* tabs) const;
    void store(const QString& group, const QTabWidget* tabs) const;
};

// How a device runs: the box that lets it run on every station ("checkBoxEnableRun"), the role
// that starts it ("comboBoxAccessLevel"), where it may run ("editPermission" beside its label),
// its place in the start queue ("spinBoxDequeRun", 0 to 99) and its two option tables
// ("editGlobalOptions", "editLocalOptions", made with the form's splitter).
struct DeviceRunGroup {
    QCheckBox* checkBoxEnableRun = nullptr;
    ComboBoxAccessLevel* comboBoxAccessLevel = nullptr;
    QLabel* labelPermission = nullptr;
    PermissionEditWidget* editPermission = nullptr;
    QSpinBox* spinBoxDequeRun = nullptr;
    OptionsWidget* editGlobalOptions = nullptr;
    OptionsWidget* editLocalOptions = nullptr;

    // What differs between the forms: the run box's text, the object name of the permission's
    // label, whether the permission is framed (a sunken styled panel), the run box's tip (empty:
    // the one that says the device may start on any station, within where it is allowed to run),
    // whether the permission comes first in the focus order and on the grid (else after the
    // role), and the creation forms' grid: the run box in the field column alone (else over both
    // columns), the queue's label "label_10" (else "label_7") and its spin box not held to the
    // left, the role's label `roleText` (empty: "Роль для запуска:").
    struct Look {
        QString enableText;
        const char* permissionLabel;
        bool framedPermission;
        QString enableTip = {};
        bool permissionFirst = false;
        bool creation = false;
        QString roleText = {};
    };
    Look look{};

    // Makes the widgets but the option tables as children of `owner`, in their focus order.
    void make(QWidget* owner, const Look& look);
    // Puts the run box, the role, the permission and the queue on `grid` from `row` (labels made
    // on `owner`) as the look has them; answers the next row.
    int place(QGridLayout* grid, int row, QWidget* owner) const;
    // A new device: the first role, and where it may run chosen on the configuration server alone
    // (elsewhere it runs anywhere, the run box and the permission hidden); the run box checked
    // with `enabled` on the server, always elsewhere.
    void startNew(bool enabled) const;
    // Fills the editors from a device's template (its identifier names no record here).
    void loadTemplate(const DescribeDevice& device) const;
    // Runs `modified` (in `context`) whenever one of the group's editors changes.
    void connect(QObject* context, const std::function<void()>& modified) const;
    // Fills the editors from `device`, the permission editor with `permission`; a local device is
    // shown as allowed to run everywhere.
    void load(const DescribeDevice& device, const Permission& permission) const;
    // Whether an editor differs from `device`.
    bool differs(const DescribeDevice& device) const;
    // Writes the editors into `device`.
    void save(DescribeDevice& device) const;
};

} // namespace dialogs
