/*
 * Edits a parameter record on four tabs and lets the user watch and emulate its live value. The
 * constructor builds the tabs, loads m_parameter into them, opens m_source on the same identifier
 * and then connects the signals. Form edits lead to setModified, isModified compares the widgets
 * with m_parameter, and saveToDescribe writes them back, with separate branches for analog and
 * discrete records. updateUI works out from the access level, the record's state and the form what
 * is enabled, visible or marked as wrong. The debugging tab stands apart from the record: values
 * arrive from m_source through showCurrentValue, and typed or generated values go out through it.
 */
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/recordgroups_p.h"
#include "explorer/dialogs/propertyform_p.h"
#include "explorer/dialogs/valuechartview.h"

#include "core/model/conversiondiscrete.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/plugin/values/abstractvaluesource.h"
#include "core/types/valueevent.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/devicestatus.h"
#include "explorer/controls/generatorwidget.h"
#include "explorer/controls/logicvalue.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/eventsourcedebug.h"
#include "widgets/statusicons.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

// The largest finite single-precision number. As the limit of the spin boxes it keeps values
// finite when single() narrows them to float.
constexpr double kFloatMax = 3.4028234663852886e38;
// These values index m_checkBorder, m_spinBorder, m_labelInvalidBorder and the local arrays below,
// and they are also the row order on the form, highest threshold first. Changing the order means
// changing the rows table and the arrays in analogModified too.
enum Border { HH = 0, H = 1, L = 2, LL = 3 };

// Reduces the access level to a number that updateUI can compare with 1, 2 and 4.
int levelOf(const LevelAccess& level) { return int(ERTLevelAccess(level)); }

// The tolerance is absolute: 100 and 100.000001 count as the same scale limit, while 100 and
// 100.001 do not.
bool sameViewport(double a, double b) { return std::fabs(a - b) <= 1e-5; }
// The tolerance is relative, one part in 10^12 of the smaller magnitude. Two different floats lie
// much further apart than that, so for narrowed values this is nearly an exact comparison. Zero
// equals only zero: for 0 and 1e-20 the left side is 1e-8 and the right side is 0.
bool sameBorder(double a, double b) { return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)); }
// Rounds to float precision and back, so 0.1 becomes about 0.10000000149. Both the comparison in
// analogModified and the save use it; without it in the comparison, a limit stored as a float
// would differ from the same number in its spin box.
double single(double value) { return double(float(value)); }

// Compares the whole words array bit for bit, so a change in a single bit counts as an edit.
bool sameStream(const CStreamEnable& a, const CStreamEnable& b)
{
    return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

} // namespace

// The order of the steps matters. m_source comes first and the widgets next, because
// loadFromDescribe fills widgets on all four tabs and opens m_source. The connections follow the
// load, so that filling the form is not taken for editing. updateUI runs at the end, when
// everything it reads exists.
PropertyParameterDialog::PropertyParameterDialog(const DescribeParameter& describe, QWidget* parent)
    : WorkPropertyDialog(describe, parent), m_parameter(describe)
{
    m_source = new EventSourceDebug(this);
    setUpWindow("PropertyParameterDialog", tr("Property parameter"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    m_tabWidget = dialogs::named<QTabWidget>("tabWidget", this);
    layout->addWidget(m_tabWidget, 1);
    auto label = [](QWidget* owner, const char* name, const QString& text) { return dialogs::label(owner, name, text); };
    // The range is set before any value is loaded. A new QDoubleSpinBox spans 0 to 99.99 and would
    // clamp a negative limit or one of 500.
    auto realBox = [](QWidget* owner, const char* name) {
        auto* spin = new QDoubleSpinBox(owner);
        spin->setObjectName(QLatin1String(name));
        spin->setRange(-kFloatMax, kFloatMax);
        return spin;
    };

    // ---- Main
    auto* tabMain = new QWidget;
    tabMain->setObjectName(QStringLiteral("tabMain"));
    auto* main = new QGridLayout(tabMain);
    m_editGID = dialogs::named<QLineEdit>("editGID", tabMain);
    m_editGID->setPlaceholderText(tr("<введите GID>"));
    // Besides the point, the separator may be a comma or the Cyrillic letters that share the comma
    // and point keys on a Russian keyboard, so the user need not switch layout. identifierEdited
    // turns them into a point.
    m_editGID->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^(\\d+)[\\.\\,юб](\\d+)")), this));
    m_labelGid = label(tabMain, "labelGid", QStringLiteral("gid"));
    m_labelGid->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labelGid->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_buttonUnlockEditGid = dialogs::named<QToolButton>("buttomUnlockEditGid", tabMain);
    m_buttonUnlockEditGid->setCheckable(true);
    m_buttonUnlockEditGid->setAutoRaise(true);
    m_buttonUnlockEditGid->setIcon(QIcon(QStringLiteral(":/Resources/lock_open.png")));
    makeWorkControls(tabMain);
    m_comboBoxType = dialogs::named<ComboBoxParameterType>("comboBoxType", tabMain);
    m_editName = dialogs::named<QLineEdit>("editName", tabMain);
    m_editName->setPlaceholderText(tr("<введите имя входа>"));
    m_editShortName = dialogs::named<QLineEdit>("editShortName", tabMain);
    m_editShortName->setPlaceholderText(tr("<введите короткое имя>"));
    m_editFolder = dialogs::named<FolderEditWidget>("editFolder", tabMain);
    m_editSource = dialogs::named<SourceEditWidget>("editSource", tabMain);
    m_editArchive = dialogs::named<ArchiveEditWidget>("editArchive", tabMain);
    m_labelOutflow = label(tabMain, "labelOutflow", tr("Сток:"));
    m_editOutflow = dialogs::named<OutflowEditWidget>("editOutflow", tabMain);
    m_labelIoInfo = label(tabMain, "labelIoInfo", QString());
    m_labelIoInfo->setFrameShape(QFrame::Panel);
    m_labelIoInfo->setFrameShadow(QFrame::Sunken);
    m_labelIoInfo->setWordWrap(true);
    m_labelIoInfo->setTextFormat(Qt::PlainText);
    m_labelIoInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int row = 0;
    main->addWidget(label(tabMain, "label_6", tr("Идентификатор:")), row, 0);
    auto* gidRow = new QHBoxLayout;
    gidRow->addWidget(m_editGID, 1);
    gidRow->addWidget(m_labelGid);
    gidRow->addWidget(m_buttonUnlockEditGid);
    main->addLayout(gidRow, row++, 1);
    main->addWidget(m_checkBoxWork, row, 0);
    main->addWidget(m_widgetDescribeStatus, row++, 1);
    main->addWidget(label(tabMain, "label_14", tr("Тип:")), row, 0);
    main->addWidget(m_comboBoxType, row++, 1);
    main->addWidget(label(tabMain, "label_1", tr("Имя:")), row, 0);
    main->addWidget(m_editName, row++, 1);
    main->addWidget(label(tabMain, "label_2", tr("Короткое имя:")), row, 0);
    main->addWidget(m_editShortName, row++, 1);
    main->addWidget(label(tabMain, "label_11", tr("Folder:")), row, 0);
    main->addWidget(m_editFolder, row++, 1);
    main->addWidget(label(tabMain, "label_4", tr("Источник:")), row, 0);
    main->addWidget(m_editSource, row++, 1);
    main->addWidget(label(tabMain, "label_5", tr("Архив:")), row, 0);
    main->addWidget(m_editArchive, row++, 1);
    main->addWidget(m_labelOutflow, row, 0);
    main->addWidget(m_editOutflow, row++, 1);
    main->addWidget(label(tabMain, "label_13", tr("HW адрес:")), row, 0);
    main->addWidget(m_labelIoInfo, row++, 1);
    // row now names the first unused row. Giving that empty row the stretch keeps the fields
    // together at the top of the tab.
    main->setRowStretch(row, 1);
    main->setColumnStretch(1, 1);
    m_tabWidget->addTab(tabMain, tr("Main"));

    // ---- Conversion
    m_tabConversion = new QWidget;
    m_tabConversion->setObjectName(QStringLiteral("tabConversion"));
    auto* conversion = new QVBoxLayout(m_tabConversion);
    m_widgetConversionAnalog = dialogs::named<QWidget>("widgetConversionAnalog", m_tabConversion);
    auto* analogGrid = new QGridLayout(m_widgetConversionAnalog);
    m_editUnits = dialogs::named<QLineEdit>("editUnits", m_widgetConversionAnalog);
    m_spinBoxPrecision = dialogs::named<QSpinBox>("spinBoxPrecitionViewAnalog", m_widgetConversionAnalog);
    // The limits come from the model, so the box cannot offer a precision outside the range the
    // model declares.
    m_spinBoxPrecision->setRange(PropertyAnalogParameter::minPrecision(), PropertyAnalogParameter::maxPrecision());
    m_spinBoxPrecision->setWrapping(false);
    m_spinBoxMinimum = realBox(m_widgetConversionAnalog, "spinBoxMinimumViewAnalog");
    m_spinBoxMaximum = realBox(m_widgetConversionAnalog, "spinBoxMaximumViewAnalog");
    analogGrid->addWidget(label(m_widgetConversionAnalog, "label_7", tr("Единицы измерения")), 0, 0);
    analogGrid->addWidget(m_editUnits, 0, 1);
    analogGrid->addWidget(label(m_widgetConversionAnalog, "label_8", tr("Точность отображения")), 1, 0);
    analogGrid->addWidget(m_spinBoxPrecision, 1, 1);
    analogGrid->addWidget(label(m_widgetConversionAnalog, "label_9", tr("Минимум шкалы")), 2, 0);
    analogGrid->addWidget(m_spinBoxMinimum, 2, 1);
    analogGrid->addWidget(label(m_widgetConversionAnalog, "label_10", tr("Максимум шкалы")), 3, 0);
    analogGrid->addWidget(m_spinBoxMaximum, 3, 1);
    m_widgetConversionLogic = dialogs::named<ConversionLogicParameterWidget>("widgetConversionLogic", m_tabConversion);
    conversion->addWidget(m_widgetConversionAnalog);
    // Both conversion widgets share this tab. updateUI shows the one that fits the record and
    // hides both when the record is neither analog nor discrete.
    conversion->addWidget(m_widgetConversionLogic, 1);
    conversion->addStretch();
    m_tabWidget->addTab(m_tabConversion, tr("Conversion"));

    // ---- Signaling
    auto* tabSignaling = new QWidget;
    tabSignaling->setObjectName(QStringLiteral("tabSignaling"));
    auto* signaling = new QVBoxLayout(tabSignaling);
    m_widgetAnalogBorder = dialogs::named<QWidget>("widgetAnalogBorder", tabSignaling);
    auto* borders = new QGridLayout(m_widgetAnalogBorder);
    m_comboBoxTypeAlgorithm = dialogs::named<ComboBoxTypeBorderAlgorithm>("comboBoxTypeAlgorithm", m_widgetAnalogBorder);
    borders->addWidget(label(m_widgetAnalogBorder, "labelAlgorithm", tr("Дополнительный алгоритм обработки:")), 0, 0);
    borders->addWidget(m_comboBoxTypeAlgorithm, 0, 1, 1, 2);
    // The rows follow the Border enum, because the loop index b is used later as a Border value.
    // QT_TR_NOOP only marks the texts for translation; the tr call in the loop looks them up.
    const struct {
        const char* suffix;
        const char* text;
        const char* colour;
    } rows[4] = {{"HH", QT_TR_NOOP("Верхний аварийный порог (HH)"), "color: rgb(108, 0, 0);"},
                 {"H", QT_TR_NOOP("Верхний предупредительный порог (H)"), "color: rgb(96, 96, 0);"},
                 {"L", QT_TR_NOOP("Нижний предупредительный порог (L)"), "color: rgb(96, 96, 0);"},
                 {"LL", QT_TR_NOOP("Нижний аварийный порог (LL)"), "color: rgb(108, 0, 0);"}};
    for (int b = 0; b < 4; ++b) {
        const QString suffix = QLatin1String(rows[b].suffix);
        m_checkBorder[b] = new QCheckBox(tr(rows[b].text), m_widgetAnalogBorder);
        m_checkBorder[b]->setObjectName(QStringLiteral("checkBoxBorder") + suffix);
        m_checkBorder[b]->setStyleSheet(QLatin1String(rows[b].colour));
        // The object name is joined from a prefix and the suffix on the next line, so an empty
        // name is passed here as a placeholder.
        m_spinBorder[b] = realBox(m_widgetAnalogBorder, "");
        m_spinBorder[b]->setObjectName(QStringLiteral("spinBoxBorder") + suffix);
        m_labelInvalidBorder[b] = label(m_widgetAnalogBorder, "", QString());
        m_labelInvalidBorder[b]->setObjectName(QStringLiteral("labelInvalidBorder") + suffix);
        m_labelInvalidBorder[b]->setPixmap(QPixmap(QStringLiteral(":/Resources/exclamation.png")));
        // Grid row 0 holds the algorithm box, so threshold b sits in row b + 1.
        borders->addWidget(m_checkBorder[b], b + 1, 0);
        borders->addWidget(m_spinBorder[b], b + 1, 1);
        borders->addWidget(m_labelInvalidBorder[b], b + 1, 2);
    }
    // Returns the inner stream widget, which holds the value, and passes the group box out through
    // group. Both are needed later: values are read from the widget, while updateUI enables or
    // disables the whole box.
    auto streamGroup = [&](const char* name, const QString& title, const char* widgetName, QWidget** group) {
        auto* box = new QGroupBox(title, tabSignaling);
        box->setObjectName(QLatin1String(name));
        auto* v = new QVBoxLayout(box);
        auto* widget = new StreamEnableWidget(box);
        widget->setObjectName(QLatin1String(widgetName));
        v->addWidget(widget);
        *group = box;
        return widget;
    };
    signaling->addWidget(m_widgetAnalogBorder);
    m_widgetStreamEnableAlert =
        streamGroup("groupBoxStreamEnableAlert", tr("Разрешение предупредительного и аварийного состояния"),
                    "widgetStreamEnableAlert", &m_groupBoxStreamEnableAlert);
    m_widgetStreamEnableBlink =
        streamGroup("groupBoxStreamEnableBlink", tr("Разрешение сигнализации (мигание и звуковое оповещение)"),
                    "widgetStreamEnableBlink", &m_groupBoxStreamEnableBlink);
    signaling->addWidget(m_groupBoxStreamEnableAlert);
    signaling->addWidget(m_groupBoxStreamEnableBlink);
    signaling->addStretch();
    m_tabWidget->addTab(tabSignaling, tr("Signaling"));

    // ---- Debugging
    m_tabDebugging = new QWidget;
    m_tabDebugging->setObjectName(QStringLiteral("tabDebugging"));
    auto* debug = new QVBoxLayout(m_tabDebugging);
    m_warningParameterNotWorking = label(
        m_tabDebugging, "warningParameterNotWorking",
        tr("<html><head/><body><p><span style=\" font-size:10pt; font-weight:600; color:#600000;\">Параметр не "
           "работает, эмуляция сигнала не доступна.</span></p></body></html>"));
    m_warningParameterNotWorking->setStyleSheet(QStringLiteral("background-color: rgb(255, 170, 127);"));
    m_warningParameterNotWorking->setAlignment(Qt::AlignCenter);
    m_warningParameterNotWorking->setMargin(5);
    auto* currentRow = new QHBoxLayout;
    auto* frame = dialogs::named<QFrame>("frameCurrentValue", m_tabDebugging);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* frameRow = new QHBoxLayout(frame);
    m_debug.statusCurrentValue = label(frame, "statusCurrentValue", QString());
    m_debug.statusCurrentValue->setPixmap(QPixmap(QStringLiteral(":/Resources/empty-16.png")));
    m_debug.labelCurrentValue = label(frame, "labelCurrentValue", tr("Нет данных"));
    m_debug.labelCurrentValue->setTextFormat(Qt::PlainText);
    m_debug.labelCurrentValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    frameRow->addWidget(m_debug.statusCurrentValue);
    frameRow->addWidget(m_debug.labelCurrentValue, 1);
    currentRow->addWidget(label(m_tabDebugging, "labelCurrentValue_2", tr("<b>Текущее значение:</b>")));
    currentRow->addWidget(frame, 1);
    debug->addWidget(m_warningParameterNotWorking);
    debug->addLayout(currentRow);
    auto toolButton = [&](const char* name, const QString& text, bool checked) {
        auto* button = new QToolButton(m_tabDebugging);
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setCheckable(true);
        button->setChecked(checked);
        return button;
    };
    auto* buttonsRow = new QHBoxLayout;
    m_debug.buttonChart = toolButton("buttonChart", tr("Chart"), false);
    m_debug.buttonChart->setIcon(QIcon(QStringLiteral(":/Resources/shape_trend.png")));
    m_debug.buttonChart->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_debug.buttonChart->setAutoRaise(true);
    // The three buttons toggle independently, so several kinds of event can be watched at once.
    // Only value changes are on at first. debugPosts turns their state into flags.
    m_buttonByValue = toolButton("buttonByValue", tr("Change value"), true);
    m_buttonByState = toolButton("buttonByState", tr("Change state"), false);
    m_buttonByBlink = toolButton("buttonByBlink", tr("Change blink"), false);
    buttonsRow->addWidget(m_debug.buttonChart);
    buttonsRow->addStretch();
    buttonsRow->addWidget(m_buttonByValue);
    buttonsRow->addWidget(m_buttonByState);
    buttonsRow->addWidget(m_buttonByBlink);
    debug->addLayout(buttonsRow);
    m_debug.widgetChart = dialogs::named<ValueChartView>("widgetChart", m_tabDebugging);
    debug->addWidget(m_debug.widgetChart, 1);
    m_widgetNewValue = dialogs::named<QWidget>("widgetNewValue", m_tabDebugging);
    auto* newGrid = new QGridLayout(m_widgetNewValue);
    m_debug.editNewValue = dialogs::named<QLineEdit>("editNewValue", m_widgetNewValue);
    m_debug.buttonApplyValue = dialogs::named<QPushButton>("buttonApplyValue", tr("Установить"), m_widgetNewValue);
    m_debug.comboBoxNewStatus = dialogs::named<ComboBoxStateObject>("comboBoxNewStatus", m_widgetNewValue);
    newGrid->addWidget(label(m_widgetNewValue, "labelNewValue", tr("Новое значение:")), 0, 0);
    newGrid->addWidget(m_debug.editNewValue, 0, 1);
    newGrid->addWidget(m_debug.buttonApplyValue, 0, 2);
    newGrid->addWidget(label(m_widgetNewValue, "labelNewState", tr("Новое состояние:")), 1, 0);
    newGrid->addWidget(m_debug.comboBoxNewStatus, 1, 1, 1, 2);
    debug->addWidget(m_widgetNewValue);
    auto* generatorBox = dialogs::named<QGroupBox>("groupBoxGenerator", tr("Генератор"), m_tabDebugging);
    auto* generatorLayout = new QVBoxLayout(generatorBox);
    m_debug.widgetGenerator = dialogs::named<GeneratorWidget>("widgetGenerator", generatorBox);
    generatorLayout->addWidget(m_debug.widgetGenerator);
    m_groupBoxGenerator = generatorBox;
    debug->addWidget(generatorBox);
    m_tabWidget->addTab(m_tabDebugging, tr("Debugging"));

    m_widgetLevelAccess = addFormFoot(layout).widgetLevelAccess;

    m_editName->setMaxLength(DescribeParameter::lenName());
    m_debug.comboBoxNewStatus->setStateObject(StateObject(StateObject::Normal));
    // The source is opened inside this call with the event kinds that the buttons have at this
    // moment.
    PropertyParameterDialog::loadFromDescribe();

    // A new access level changes no field, so it only refreshes what may be edited.
    connect(this, &AbstractPropertyDialog::levelAccessChanged, this, &PropertyParameterDialog::updateUI);
    connectButtonBox();
    connect(m_editGID, &QLineEdit::textChanged, this, &PropertyParameterDialog::identifierEdited);
    // The unlock button is no edit in itself. It feeds the read-only rule for the identifier field
    // in updateUI.
    connect(m_buttonUnlockEditGid, &QToolButton::clicked, this, &PropertyParameterDialog::updateUI);
    connectWorkControls();
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PropertyParameterDialog::setModified);
    for (QLineEdit* edit : {m_editName, m_editShortName, m_editUnits})
        connect(edit, &QLineEdit::textChanged, this, &PropertyParameterDialog::setModified);
    connect(m_editFolder, &FolderEditWidget::gidFolderChanged, this, &PropertyParameterDialog::setModified);
    connect(m_editSource, &SourceEditWidget::sourceChanged, this, &PropertyParameterDialog::setModified);
    connect(m_editArchive, &ArchiveEditWidget::gidArchiveChanged, this, &PropertyParameterDialog::setModified);
    connect(m_editOutflow, &OutflowEditWidget::gidParameterChanged, this, &PropertyParameterDialog::setModified);
    connect(m_spinBoxPrecision, qOverload<int>(&QSpinBox::valueChanged), this, &PropertyParameterDialog::setModified);
    for (QDoubleSpinBox* spin : {m_spinBoxMinimum, m_spinBoxMaximum, m_spinBorder[0], m_spinBorder[1], m_spinBorder[2],
                                 m_spinBorder[3]})
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PropertyParameterDialog::setModified);
    connect(m_widgetConversionLogic, &ConversionLogicParameterWidget::conversionChanged, this,
            &PropertyParameterDialog::setModified);
    connect(m_widgetConversionLogic, &ConversionLogicParameterWidget::propertyChanged, this,
            &PropertyParameterDialog::setModified);
    connect(m_comboBoxTypeAlgorithm, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PropertyParameterDialog::setModified);
    for (QCheckBox* box : m_checkBorder)
        connect(box, &QCheckBox::toggled, this, &PropertyParameterDialog::setModified);
    connect(m_widgetStreamEnableAlert, &StreamEnableWidget::streamEnableChanged, this,
            &PropertyParameterDialog::setModified);
    connect(m_widgetStreamEnableBlink, &StreamEnableWidget::streamEnableChanged, this,
            &PropertyParameterDialog::setModified);

    // the debugging tab
    connect(m_source, &EventSourceDebug::dataChanged, this,
            [this](const ValueEvent& event, UINT) { showCurrentValue(event); });
    // A test value is not part of the record, so typing one refreshes the apply button and does
    // not call setModified.
    connect(m_debug.editNewValue, &QLineEdit::textChanged, this, &PropertyParameterDialog::updateUI);
    // Enter in the value field sends the value, once; it never reaches the dialog's default button.
    m_debug.editNewValue->installEventFilter(this);
    m_debug.connectApply(this, m_source);
    connect(m_debug.widgetGenerator, &GeneratorWidget::statusChanged, this, &PropertyParameterDialog::updateUI);
    connect(m_debug.widgetGenerator, &GeneratorWidget::valueChanged, this, &PropertyParameterDialog::generatorValueChanged);
    connect(m_debug.buttonChart, &QToolButton::clicked, this, &PropertyParameterDialog::updateUI);

    // The settings group must be the one the destructor stores to, or the state of the debugging
    // tab is not found again.
    m_debug.restore(settingsGroup(QStringLiteral("PropertyParameterDialog")), m_tabWidget);
    // Each click rebuilds the full set of flags from all three buttons and replaces the one in the
    // source, so no button has to know the state of the others. The cast to int is there because
    // QFlags is built from an int, while debugPosts returns unsigned.
    for (QToolButton* button : {m_buttonByValue, m_buttonByState, m_buttonByBlink})
        connect(button, &QToolButton::clicked, this,
                [this] { m_source->setPosts(QFlags<AbstractValueSource::Post>(int(debugPosts()))); });
    m_source->setAllEvents(true);
    restoreDialogGeometry();
    PropertyParameterDialog::updateUI();
}

// The debugging widgets are children of the dialog and are deleted by the base destructor, after
// this body. They can therefore still be read here, even when the dialog was closed without
// saving.
PropertyParameterDialog::~PropertyParameterDialog()
{
    m_debug.store(settingsGroup(QStringLiteral("PropertyParameterDialog")), m_tabWidget);
}

// ReflectFireEvent is in the result whatever the buttons say; each checked button adds its own
// flag. With only the value button down the result is ReflectFireEvent | Realtime, and with all
// three up it is ReflectFireEvent alone.
unsigned PropertyParameterDialog::debugPosts() const
{
    unsigned posts = AbstractValueSource::ReflectFireEvent;
    if (m_buttonByValue->isChecked())
        posts |= AbstractValueSource::Realtime;
    if (m_buttonByState->isChecked())
        posts |= AbstractValueSource::State;
    if (m_buttonByBlink->isChecked())
        posts |= AbstractValueSource::Blink;
    return posts;
}

// Returning true stops the event here. Anything applyOnEnter does not take goes on to the base
// class, whose own filtering would be lost without this call.
bool PropertyParameterDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_debug.applyOnEnter(watched, event))
        return true;
    return AbstractPropertyDialog::eventFilter(watched, event);
}

// Keeps m_gidText equal to the text in the field with its separator normalised; the checks and the
// save read m_gidText, not the widget. Typing 12,5 calls setText with 12.5, which enters this
// method again, and that inner call stores the text and reports the edit. All marks are replaced
// at once, so the nesting goes one level deep.
void PropertyParameterDialog::identifierEdited(const QString& text)
{
    static const QRegularExpression marks(QStringLiteral(",|ю|б"));
    if (text.contains(marks)) {
        QString normal = text;
        normal.replace(marks, QStringLiteral("."));
        m_editGID->setText(normal); // comes back here with the point
        // The inner call has already done the rest. Going on would put the text with the old
        // separator into m_gidText.
        return;
    }
    m_gidText = text;
    setModified();
}

// Fills all tabs from m_parameter and then points m_source at the parameter. The thresholds, scale
// and units are loaded for analog records only and the logic conversion for discrete ones; for
// other types those widgets keep what they had.
void PropertyParameterDialog::loadFromDescribe()
{
    const GID_Par gid = m_parameter.gid();
    m_gidText = gid.toString();
    {
        // Blocking the signal keeps this setText from reaching identifierEdited and counting as an
        // edit. That is also why m_gidText is assigned directly above.
        const QSignalBlocker quiet(m_editGID);
        m_editGID->setText(m_gidText);
    }
    // Shows the same number in decimal and as eight hex digits padded with zeros: 65538 gives
    // 65538 / 0x00010002.
    m_labelGid->setText(QStringLiteral("%1 / 0x%2").arg(gid.toUINT()).arg(gid.toUINT(), 8, 16, QLatin1Char('0')));
    m_checkBoxWork->setChecked(m_parameter.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_parameter.status());
    m_comboBoxType->setTypeParameter(m_parameter.type());
    m_editName->setText(m_parameter.name());
    m_editShortName->setText(m_parameter.shortName());
    m_editFolder->setGidFolder(m_parameter.gidFolder());
    m_editSource->setSource(m_parameter.gidSource());
    m_editSource->setScopeParameter(unsigned(m_parameter.scopeFromType()));
    // Source and archive are treated as external when the identifier is not this station's own.
    // updateUI disables both editors by the same isMy test.
    m_editSource->setExternalSource(!gid.isMy());
    m_editArchive->setGidArchive(m_parameter.gidArchive());
    m_editArchive->setExternalArchive(!gid.isMy());
    m_editOutflow->setGidParameter(m_parameter.gidOutflow());
    m_labelIoInfo->setText(m_parameter.sourceInfo());
    if (m_parameter.isAnalog()) {
        const PropertyAnalogParameter analog = m_parameter.propertyAnalog();
        m_editUnits->setText(m_parameter.units());
        m_spinBoxPrecision->setValue(analog.precision());
        // The decimals must be set before the values. QDoubleSpinBox rounds in setValue, so with
        // its default of two decimals a stored 0.125 would lose its last digit, and raising the
        // precision afterwards would not bring it back.
        for (QDoubleSpinBox* spin : {m_spinBoxMinimum, m_spinBoxMaximum, m_spinBorder[0], m_spinBorder[1],
                                     m_spinBorder[2], m_spinBorder[3]})
            spin->setDecimals(analog.precision());
        m_spinBoxMaximum->setValue(analog.maxViewport());
        m_spinBoxMinimum->setValue(analog.minViewport());
        m_comboBoxTypeAlgorithm->setTypeBorderAlgorithm(analog.bordersAlgorithm().type());
        m_checkBorder[LL]->setChecked(analog.isActivedBorderLL());
        m_checkBorder[L]->setChecked(analog.isActivedBorderL());
        m_checkBorder[H]->setChecked(analog.isActivedBorderH());
        m_checkBorder[HH]->setChecked(analog.isActivedBorderHH());
        m_spinBorder[LL]->setValue(analog.borderLL());
        m_spinBorder[L]->setValue(analog.borderL());
        m_spinBorder[H]->setValue(analog.borderH());
        m_spinBorder[HH]->setValue(analog.borderHH());
    } else if (m_parameter.isDiscrete()) {
        m_widgetConversionLogic->setConversion(ConversionDiscreteParameter(m_parameter));
        // Discrete values are whole numbers, so the generator gets no decimals. For analog records
        // updateUI sets them from the precision box.
        m_debug.widgetGenerator->setDecimals(0);
    }
    m_widgetStreamEnableAlert->setGidParameter(gid);
    m_widgetStreamEnableAlert->setStreamEnable(m_parameter.streamEnableAlert());
    m_widgetStreamEnableBlink->setGidParameter(gid);
    m_widgetStreamEnableBlink->setStreamEnable(m_parameter.streamEnableBlink());
    m_debug.acceptValues(m_parameter.isAnalog(), m_parameter.isDiscrete(), this);
    setWindowTitle(tr("Property parameter") + QStringLiteral(" \"%1\"").arg(m_parameter.name()));
    // The icon is taken from the selected entry of the type box, so the type has to be set before
    // this line.
    setWindowIcon(m_comboBoxType->itemIcon(m_comboBoxType->currentIndex()));
    m_source->openParameter(gid, 0, QFlags<AbstractValueSource::Post>(int(debugPosts())));
}

// Compares the analog part of the form with the record. isModified calls it for analog records
// only, since it reads the analog properties without checking the type itself.
bool PropertyParameterDialog::analogModified() const
{
    const PropertyAnalogParameter analog = m_parameter.propertyAnalog();
    // Both arrays are listed in Border order, HH first, to match the widget index b in the loop.
    const bool active[4] = {analog.isActivedBorderHH(), analog.isActivedBorderH(), analog.isActivedBorderL(),
                            analog.isActivedBorderLL()};
    const double value[4] = {analog.borderHH(), analog.borderH(), analog.borderL(), analog.borderLL()};
    // A threshold counts as changed when either its switch or its value differs, and the value is
    // compared even when the threshold is switched off.
    for (int b = 0; b < 4; ++b)
        if (m_checkBorder[b]->isChecked() != active[b] || !sameBorder(single(m_spinBorder[b]->value()), value[b]))
            return true;
    // Scale limits use the absolute tolerance and thresholds the relative one, so the same tiny
    // difference may count for a threshold and not for the scale.
    return m_editUnits->text() != m_parameter.units() || m_spinBoxPrecision->value() != analog.precision()
           || !sameViewport(single(m_spinBoxMinimum->value()), analog.minViewport())
           || !sameViewport(single(m_spinBoxMaximum->value()), analog.maxViewport())
           || m_comboBoxTypeAlgorithm->typeBorderAlgorithm() != analog.bordersAlgorithm().type();
}

// Compares the fields common to all types first and the type-specific ones after them. Like the
// save, it reads the identifier from m_gidText.
bool PropertyParameterDialog::isModified() const
{
    // A half-typed identifier is compared as text: it names no parameter yet.
    const bool gidChanged = CreateParameterDialog::isGoodIdentifier(m_gidText) ? GID_Par(m_gidText) != m_parameter.gid()
                                                                               : m_gidText != m_parameter.gid().toString();
    // A changed type returns true here. The branches below can therefore go by the record's type
    // and know that the type box agrees with it.
    if (gidChanged || m_checkBoxWork->isChecked() != m_parameter.isEnableWork()
        || m_comboBoxType->typeParameter() != m_parameter.type() || m_editName->text() != m_parameter.name()
        || m_editShortName->text() != m_parameter.shortName() || m_editFolder->gidFolder() != m_parameter.gidFolder()
        || m_editArchive->gidArchive() != m_parameter.gidArchive()
        || m_editOutflow->gidParameter() != m_parameter.gidOutflow()
        || m_editSource->source() != m_parameter.gidSource()
        || !sameStream(m_widgetStreamEnableAlert->streamEnable(), m_parameter.streamEnableAlert())
        || !sameStream(m_widgetStreamEnableBlink->streamEnable(), m_parameter.streamEnableBlink()))
        return true;
    if (m_parameter.isAnalog())
        return analogModified();
    // The conversion and the discrete properties are two separate values of one widget, so both
    // have to match the record.
    if (m_parameter.isDiscrete())
        return m_widgetConversionLogic->conversion() != ConversionDiscreteParameter(m_parameter)
               || PropertyDiscreteParameter(m_widgetConversionLogic->propertyDiscrete()) != m_parameter.propertyDiscrete();
    // Records that are neither analog nor discrete have no further fields to compare.
    return false;
}

// Writes the form into m_parameter. It does not check the identifier itself and expects m_gidText
// to name a parameter, the condition updateUI tests through isGoodIdentifier. The type is settled
// before the other fields, because it decides which branch below runs.
void PropertyParameterDialog::saveToDescribe()
{
    m_parameter.setGid(GID_Par(m_gidText));
    m_parameter.setEnableWork(m_checkBoxWork->isChecked());
    const auto type = DescribeParameter::Type(m_comboBoxType->typeParameter());
    // The record is initialised for its new type before the form's values are written, so those
    // values replace the defaults. Doing it later could overwrite what was just saved. With an
    // unchanged type the step is skipped and settings that the form does not show stay as they
    // were.
    if (type != m_parameter.type()) {
        m_parameter.setType(type);
        DescribeParameter::initializeDescribeParameterForType(type, m_parameter);
    }
    m_parameter.setName(m_editName->text());
    m_parameter.setShortName(m_editShortName->text());
    m_parameter.setGidFolder(m_editFolder->gidFolder());
    m_parameter.setGidArchive(m_editArchive->gidArchive());
    m_parameter.setGidOutflow(m_editOutflow->gidParameter());
    // This tests the type just set, not the one the record was loaded with.
    if (m_parameter.isAnalog()) {
        PropertyAnalogParameter analog = m_parameter.propertyAnalog();
        m_parameter.setUnits(m_editUnits->text());
        analog.setPrecision(m_spinBoxPrecision->value());
        // Scale and threshold values are narrowed to float here just as in analogModified, so that
        // comparing after a save works on equally rounded numbers.
        analog.setMinViewport(single(m_spinBoxMinimum->value()));
        analog.setMaxViewport(single(m_spinBoxMaximum->value()));
        BorderAlgorithm algorithm = analog.bordersAlgorithm();
        algorithm.setType(m_comboBoxTypeAlgorithm->typeBorderAlgorithm());
        analog.setActivedBorderLL(m_checkBorder[LL]->isChecked());
        analog.setActivedBorderL(m_checkBorder[L]->isChecked());
        analog.setActivedBorderH(m_checkBorder[H]->isChecked());
        analog.setActivedBorderHH(m_checkBorder[HH]->isChecked());
        analog.setBorderLL(single(m_spinBorder[LL]->value()));
        analog.setBorderL(single(m_spinBorder[L]->value()));
        analog.setBorderH(single(m_spinBorder[H]->value()));
        analog.setBorderHH(single(m_spinBorder[HH]->value()));
    } else if (m_parameter.isDiscrete()) {
        PropertyDiscreteParameter discrete = m_parameter.propertyDiscrete();
        discrete = m_widgetConversionLogic->propertyDiscrete();
        // A discrete record keeps its conversion as text in the units field. currentValueText
        // relies on this when it tests whether the units are empty.
        m_parameter.setUnits(m_widgetConversionLogic->conversion().toString());
    }
    m_parameter.setStreamEnableAlert(m_widgetStreamEnableAlert->streamEnable());
    m_parameter.setStreamEnableBlink(m_widgetStreamEnableBlink->streamEnable());
    // Comes last, when the identifier, type and properties already have their new values.
    m_parameter.connectToSource(m_editSource->source());
}

// Recomputes the state of all widgets from scratch, so it may be called at any time and in any
// order with the signals. Most rules combine the access level with the record's state: the level
// says who may edit, while a working or restarting parameter locks its identifier and type for
// everyone.
void PropertyParameterDialog::updateUI()
{
    // The levels are thresholds, and a higher one includes the lower. Level 2 gives advanced and
    // editor but not admin: names, folder and alarm thresholds are open, while type, source and
    // archive stay locked.
    const int level = levelOf(m_levelAccess);
    const bool admin = level >= 4;
    const bool editor = level >= 2;
    const bool advanced = level >= 1;
    const bool working = m_parameter.isWorking();
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    const bool local = m_parameter.gid().isMy();
    // True when the type box shows an outflow or the record is one, so the outflow field
    // disappears at once when that type is chosen, before any save.
    const bool outflow = m_comboBoxType->isOutflow() || m_parameter.isOutflow();
    // OK waits for an identifier that names a parameter: two numbers joined by a point.
    const bool identified = CreateParameterDialog::isGoodIdentifier(m_gidText);
    // All four conditions are needed for a valid form: no restart under way, both names filled in
    // and a complete identifier. The result goes to showWorkState at the end.
    const bool valid = !restarting && !m_editName->text().isEmpty() && !m_editShortName->text().isEmpty() && identified;

    m_widgetDescribeStatus->setEnabled(admin);
    m_checkBoxWork->setEnabled(admin && !restarting);
    // The field can be edited only when all four conditions in the inner brackets hold: not
    // working, not restarting, unlocked by the button and admin level. If one fails, it is
    // read-only but its text can still be selected and copied.
    m_editGID->setReadOnly(!(!working && !restarting && m_buttonUnlockEditGid->isChecked() && admin));
    markLineEdit(m_editGID, identified);
    m_comboBoxType->setEnabled(!working && !restarting && admin);
    m_buttonUnlockEditGid->setEnabled(!working && !restarting && admin);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    markLineEdit(m_editShortName, !m_editShortName->text().isEmpty());
    m_editName->setEnabled(advanced);
    m_editShortName->setEnabled(advanced);
    m_editFolder->setEnabled(advanced);
    // A parameter of another station keeps its source, archive and outflow locked even at admin
    // level. The source is also locked for an outflow.
    m_editSource->setEnabled(local && !outflow && admin);
    m_editArchive->setEnabled(local && admin);
    m_editOutflow->setEnabled(local && admin);
    m_editOutflow->setVisible(!outflow);
    m_labelOutflow->setVisible(!outflow);

    // These follow the record and not the type box. After choosing another type, the tabs change
    // only once the type has been saved into m_parameter.
    const bool analog = m_parameter.isAnalog();
    const bool discrete = m_parameter.isDiscrete();
    m_tabWidget->setTabEnabled(m_tabWidget->indexOf(m_tabConversion), analog || discrete);
    m_widgetConversionAnalog->setVisible(analog);
    m_widgetConversionAnalog->setEnabled(admin);
    m_widgetConversionLogic->setVisible(discrete);
    m_widgetConversionLogic->setEnabled(admin);
    m_widgetAnalogBorder->setVisible(analog);
    m_widgetAnalogBorder->setEnabled(editor);
    if (analog) {
        // Taken from the precision box and not from the record, so a new precision shows on the
        // scale, the thresholds and the generator before it is saved.
        const int decimals = m_spinBoxPrecision->value();
        for (QDoubleSpinBox* spin : {m_spinBoxMinimum, m_spinBoxMaximum, m_spinBorder[0], m_spinBorder[1],
                                     m_spinBorder[2], m_spinBorder[3]}) {
            const QSignalBlocker quiet(spin); // a value rounded by fewer decimals is no edit
            spin->setDecimals(decimals);
        }
        m_debug.widgetGenerator->setDecimals(decimals);
        // check collects the values and switches now on the form. All eight are set before any
        // test is asked, because judging one threshold with others still at their stored values
        // could give a wrong answer.
        PropertyAnalogParameterDummy check(m_parameter.propertyAnalog());
        check.setBorderHH(single(m_spinBorder[HH]->value()));
        check.setActivedBorderHH(m_checkBorder[HH]->isChecked());
        check.setBorderH(single(m_spinBorder[H]->value()));
        check.setActivedBorderH(m_checkBorder[H]->isChecked());
        check.setBorderL(single(m_spinBorder[L]->value()));
        check.setActivedBorderL(m_checkBorder[L]->isChecked());
        check.setBorderLL(single(m_spinBorder[LL]->value()));
        check.setActivedBorderLL(m_checkBorder[LL]->isChecked());
        QString reason[4];
        // Each test also writes its explanation into the reason slot of the same threshold, which
        // becomes the tooltip of the warning icon.
        const bool ok[4] = {check.isValidBorderHH(&reason[HH]), check.isValidBorderH(&reason[H]),
                            check.isValidBorderL(&reason[L]), check.isValidBorderLL(&reason[LL])};
        for (int b = 0; b < 4; ++b) {
            // A threshold that is switched off keeps its number on view but cannot be edited.
            m_spinBorder[b]->setEnabled(m_checkBorder[b]->isChecked() && editor);
            m_labelInvalidBorder[b]->setVisible(!ok[b]);
            // A tooltip may be read as rich text, so characters such as < in the explanation are
            // escaped to show as typed.
            m_labelInvalidBorder[b]->setToolTip(ok[b] ? QString() : reason[b].toHtmlEscaped());
        }
    }
    m_groupBoxStreamEnableAlert->setEnabled(editor);
    m_groupBoxStreamEnableBlink->setEnabled(editor);

    // debugging
    m_tabWidget->setTabEnabled(m_tabWidget->indexOf(m_tabDebugging), editor);
    m_warningParameterNotWorking->setVisible(!working);
    // The casts give the list one element type; a braced list of different widget pointers would
    // not compile in this loop.
    for (QWidget* w : {static_cast<QWidget*>(m_debug.statusCurrentValue), static_cast<QWidget*>(m_debug.labelCurrentValue),
                       static_cast<QWidget*>(m_debug.editNewValue), static_cast<QWidget*>(m_debug.comboBoxNewStatus),
                       static_cast<QWidget*>(m_buttonByValue), static_cast<QWidget*>(m_buttonByState),
                       static_cast<QWidget*>(m_buttonByBlink)})
        w->setEnabled(working);
    // Unlike outflow above, this ignores the type box. The debugging tab works on the parameter as
    // it was opened, and an unsaved choice of type does not change that.
    const bool recordOutflow = m_parameter.isOutflow();
    m_debug.buttonChart->setVisible(!recordOutflow);
    m_widgetNewValue->setVisible(!recordOutflow);
    m_groupBoxGenerator->setVisible(!recordOutflow);
    // The chart follows its button after every refresh, not only on a click.
    m_debug.widgetChart->setVisible(!recordOutflow && m_debug.buttonChart->isChecked());
    // While the generator runs the button is off, so a value sent by hand does not mix with the
    // generated ones. An empty field or a parameter that is not working disables it too.
    m_debug.buttonApplyValue->setEnabled(working && !m_debug.editNewValue->text().isEmpty() && !m_debug.widgetGenerator->status());

    // Why the editors are grey when the level keeps them so (the gates above, in one list).
    constexpr int kAdvanced = 1, kEditor = 2, kAdministrator = 4;
    showLevelGates(m_widgetLevelAccess, {{m_editName, kAdvanced},
                                         {m_editShortName, kAdvanced},
                                         {m_editFolder, kAdvanced},
                                         {m_widgetAnalogBorder, kEditor},
                                         {m_groupBoxStreamEnableAlert, kEditor},
                                         {m_groupBoxStreamEnableBlink, kEditor},
                                         {m_widgetDescribeStatus, kAdministrator},
                                         {m_checkBoxWork, kAdministrator},
                                         {m_comboBoxType, kAdministrator},
                                         {m_buttonUnlockEditGid, kAdministrator},
                                         {m_editSource, kAdministrator},
                                         {m_editArchive, kAdministrator},
                                         {m_editOutflow, kAdministrator},
                                         {m_widgetConversionAnalog, kAdministrator},
                                         {m_widgetConversionLogic, kAdministrator}});
    // The explanation goes on the tab itself, because a disabled tab cannot be opened to show
    // anything on its page.
    m_tabWidget->setTabToolTip(m_tabWidget->indexOf(m_tabDebugging),
                               editor ? QString() : m_levelAccess.neededText(LevelAccess(ERTLevelAccess(kEditor))));

    showWorkState(valid);
}

// Formats one event as value, blink mark and time, with the layout chosen by the kind of value.
// The record supplies the formatting and units, so the text follows the saved record and not
// unsaved edits on the form.
QString PropertyParameterDialog::currentValueText(const ValueEvent& event) const
{
    // Bit 0x40 of the state code means blinking, and showCurrentValue takes the status icon from
    // the low five bits. A code of 0x43 thus gives the blink mark together with icon 3.
    const QString blink = (event.state().code() & 0x40) ? tr(" (Миг.)") : QString();
    const QString time = event.time().toString(QStringLiteral("hh:mm:ss.zzz dd.MM.yyyy"));
    const QString withUnits = QStringLiteral("{value} {units}");
    const QString plain = QStringLiteral("{value}");
    if (event.isAnalog())
        return QStringLiteral("%1 %2(%3)").arg(event.toString(withUnits, m_parameter), blink, time);
    if (event.isDiscrete()) {
        // Empty units mean that a discrete record has no conversion text. The raw number is then
        // added after the value, as in (#1).
        if (m_parameter.units().isEmpty())
            return QStringLiteral("%1 (#%2) %3(%4)")
                .arg(event.toString(plain, m_parameter))
                .arg(event.dataDiscrete())
                .arg(blink, time);
        return QStringLiteral("%1 %2(%3)").arg(event.toString(withUnits, m_parameter), blink, time);
    }
    if (event.isString())
        return QStringLiteral("\"%1\" %2(%3)").arg(event.toString(plain, m_parameter), blink, time);
    if (event.isOutflow())
        return QStringLiteral("GID:%1 %2(%3)").arg(event.toString(plain, m_parameter), blink, time);
    // Reached when the event is none of the four kinds above.
    return tr("Type of describe is unknown");
}

// Sends each event to the label, the status icon and the chart. The chart receives it even while
// hidden, since its button only controls visibility.
void PropertyParameterDialog::showCurrentValue(const ValueEvent& event)
{
    m_debug.labelCurrentValue->setText(currentValueText(event));
    m_debug.statusCurrentValue->setPixmap(getPixmapStatus(event.state().code() & 0x1F, false));
    m_debug.widgetChart->appendValue(event);
}

// The source gets the full value with the state chosen in the box, while the field shows three
// decimals: 1.23456 is sent as it is and shown as 1.235. Setting the text triggers updateUI
// through textChanged but sends nothing a second time.
void PropertyParameterDialog::generatorValueChanged(double value)
{
    m_source->fireValue(value, m_debug.comboBoxNewStatus->stateObject());
    m_debug.editNewValue->setText(QStringLiteral("%1").arg(value, 0, 'f', 3));
}
