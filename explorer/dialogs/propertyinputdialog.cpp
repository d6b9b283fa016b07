#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/recordgroups_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/propertyform_p.h"
#include "explorer/dialogs/valuechartview.h"

#include "core/lists/describeparameterlist.h"
#include "core/types/valueevent.h"
#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/generatorwidget.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/configiodriver.h"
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
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString generatorGroup() { return QStringLiteral("Settings/TreeStudio/PropertyInputDialog/Generator"); }

} // namespace

bool PropertyInputDialog::sameDeadband(float a, float b)
{
    return std::fabs(a - b) * 100000.0f <= std::min(std::fabs(a), std::fabs(b));
}

PropertyInputDialog::PropertyInputDialog(const DescribeInput& describe, QWidget* parent)
    : DriverObjectPropertyDialog(describe, parent), m_input(describe)
{
    // Built before the form: the routing of the source's values is in place from the start.
    m_source = new EventSourceDebug(this);

    setObjectName(QStringLiteral("PropertyInputDialog"));
    setWindowTitle(tr("Property input"));
    resize(601, 732);
    setMinimumWidth(360);
    setModal(true);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    m_tabWidget = dialogs::named<QTabWidget>("tabWidget", this);
    layout->addWidget(m_tabWidget, 1);

    // ---- the main tab
    auto* tabMain = new QWidget;
    tabMain->setObjectName(QStringLiteral("tabMain"));
    auto* grid = new QGridLayout(tabMain);
    auto label = [](QWidget* owner, const char* name, const QString& text) { return dialogs::label(owner, name, text); };
    QFrame* line = makeCaption(tabMain);
    m_labelGID = label(tabMain, "labelGID", QStringLiteral("id"));
    m_labelGID->setFrameShape(QFrame::StyledPanel);
    m_labelGID->setMinimumHeight(20);
    m_labelGID->setTextFormat(Qt::PlainText);
    m_labelGID->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    makeWorkControls(tabMain);
    m_widgetDescribeStatus->setMinimumHeight(22);
    m_form.make(tabMain, m_editName, tr("<введите имя входа>"));
    m_form.editReceiver->setFrameShape(QFrame::StyledPanel);
    m_form.editReceiver->setFrameShadow(QFrame::Plain);
    m_form.editReceiver->setMinimumHeight(22);
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", tabMain);

    int row = 0;
    grid->addWidget(m_labelCaption, row++, 0, 1, 3);
    grid->addWidget(line, row++, 0, 1, 3);
    row = addWorkRows(grid, row, tabMain, "label_6", m_labelGID, 2);
    row = m_form.place(grid, row, tabMain, m_editName, {"label_14", "label_1", "label_12", "label_13", "label_8"});
    grid->addWidget(label(tabMain, "label_4", tr("Опции:")), row++, 0, 1, 3);
    grid->addWidget(m_editOptions, row, 0, 1, 3);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    m_tabWidget->addTab(tabMain, tr("Main"));

    // ---- the debugging tab
    auto* tabDebugging = new QWidget;
    tabDebugging->setObjectName(QStringLiteral("tabDebugging"));
    auto* debug = new QGridLayout(tabDebugging);
    m_warningInputNotWorking = label(
        tabDebugging, "warningInputNotWorking",
        tr("<html><head/><body><p><span style=\" font-size:10pt; font-weight:600; color:#600000;\">Вход не работает, "
           "эмуляция сигнала не доступна.</span></p></body></html>"));
    m_warningInputNotWorking->setAlignment(Qt::AlignCenter);
    m_warningInputNotWorking->setMargin(5);
    m_warningInputNotWorking->setStyleSheet(QStringLiteral("background-color: rgb(255, 170, 127);"));
    auto* frameCurrentValue = dialogs::named<QFrame>("frameCurrentValue", tabDebugging);
    frameCurrentValue->setFrameShape(QFrame::StyledPanel);
    frameCurrentValue->setMinimumHeight(24);
    frameCurrentValue->setStyleSheet(QStringLiteral("QFrame#frameCurrentValue { border: 2px solid black;}"));
    auto* frameRow = new QHBoxLayout(frameCurrentValue);
    frameRow->setSpacing(3);
    frameRow->setContentsMargins(3, 0, 0, 0);
    m_debug.statusCurrentValue = label(frameCurrentValue, "statusCurrentValue", QString());
    m_debug.statusCurrentValue->setPixmap(QPixmap(QStringLiteral(":/Resources/empty-16.png")));
    m_debug.labelCurrentValue = label(frameCurrentValue, "labelCurrentValue", tr("Нет данных"));
    m_debug.labelCurrentValue->setMinimumHeight(20);
    m_debug.labelCurrentValue->setTextFormat(Qt::PlainText);
    m_debug.labelCurrentValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    frameRow->addWidget(m_debug.statusCurrentValue);
    frameRow->addWidget(m_debug.labelCurrentValue, 1);
    m_debug.buttonChart = dialogs::named<QToolButton>("buttonChart", tabDebugging);
    m_debug.buttonChart->setCheckable(true);
    m_debug.buttonChart->setAutoRaise(true);
    m_debug.buttonChart->setIcon(QIcon(QStringLiteral(":/Resources/shape_trend.png")));
    m_debug.widgetChart = dialogs::named<ValueChartView>("widgetChart", tabDebugging);
    m_debug.editNewValue = dialogs::named<QLineEdit>("editNewValue", tabDebugging);
    m_debug.buttonApplyValue = dialogs::named<QPushButton>("buttonApplyValue", tr("Установить"), tabDebugging);
    m_debug.comboBoxNewStatus = dialogs::named<ComboBoxStateObject>("comboBoxNewStatus", tabDebugging);
    auto* groupBox = dialogs::named<QGroupBox>("groupBox", tr("Генератор"), tabDebugging);
    auto* groupLayout = new QVBoxLayout(groupBox);
    m_debug.widgetGenerator = dialogs::named<GeneratorWidget>("widgetGenerator", groupBox);
    m_debug.widgetGenerator->setMinimumSize(127, 127);
    groupLayout->addWidget(m_debug.widgetGenerator);

    row = 0;
    debug->addWidget(m_warningInputNotWorking, row++, 0, 1, 4);
    debug->addWidget(label(tabDebugging, "label", tr("<b>Текущее значение:</b>")), row, 0);
    debug->addWidget(frameCurrentValue, row, 1, 1, 2);
    debug->addWidget(m_debug.buttonChart, row++, 3);
    debug->addWidget(m_debug.widgetChart, row, 0, 1, 4);
    debug->setRowStretch(row++, 1);
    debug->addWidget(label(tabDebugging, "label_16", tr("Новое значение:")), row, 0);
    debug->addWidget(m_debug.editNewValue, row, 1, 1, 2);
    debug->addWidget(m_debug.buttonApplyValue, row++, 3);
    debug->addWidget(label(tabDebugging, "label_2", tr("Новое состояние:")), row, 0);
    debug->addWidget(m_debug.comboBoxNewStatus, row++, 1, 1, 3);
    debug->addWidget(groupBox, row++, 0, 1, 4);
    m_tabWidget->addTab(tabDebugging, tr("Debugging"));
    m_tabWidget->setCurrentWidget(tabDebugging);

    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_form.comboBoxType);
    setTabOrder(m_form.comboBoxType, m_editName);
    setTabOrder(m_editName, m_debug.editNewValue);

    m_editName->setMaxLength(DescribeInput::lenName());
    m_form.editDataAddress->setMaxLength(DescribeInput::lenExtAddress());
    if (QLineEdit* edit = m_form.editDataType->lineEdit())
        edit->setMaxLength(DescribeInput::lenExtType());
    m_debug.comboBoxNewStatus->setStateObject(StateObject(StateObject::Normal));
    m_form.editReceiver->setFilterParameter(new DescribeParameterList::FilterByOwner(GID_Station::gidThisStation()));

    // The serving driver's configuration, once; without a valid manifest the title is the form's.
    applyDriverManifest(ConfigIoDriver::manifestPathOfInput(m_input), dialogs::DriverKind::Input, tr("Property input"),
                        m_editOptions, [this](const ConfigIoDriver& config) {
                            QStringList types;
                            bool writeAvailable = false;
                            if (dialogs::readInputCapabilities(config, this, &types, &writeAvailable)) {
                                m_form.editDataType->setTypeList(types);
                                m_form.labelDataAccess->setVisible(writeAvailable);
                                m_form.comboBoxDataAccess->setVisible(writeAvailable);
                            }
                        });
    PropertyInputDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_form.comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyInputDialog::setModified);
    connect(m_form.comboBoxDataAccess, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PropertyInputDialog::setModified);
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyInputDialog::setModified);
    connect(m_form.editDataAddress, &QLineEdit::textChanged, this, &PropertyInputDialog::setModified);
    connect(m_form.editDataType, &QComboBox::currentTextChanged, this, &PropertyInputDialog::setModified);
    connect(m_form.editDeadbands, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PropertyInputDialog::setModified);
    connect(m_form.spinBoxDataGenerationPeriod, qOverload<int>(&QSpinBox::valueChanged), this,
            &PropertyInputDialog::setModified);
    connect(m_editOptions, &OptionsWidget::changed, this, &PropertyInputDialog::setModified);
    connect(m_form.editReceiver, &ReceiverEditWidget::gidParameterChanged, this, &PropertyInputDialog::setModified);
    connect(m_editName, &QLineEdit::textChanged, m_form.editReceiver, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_form.checkBoxDataInverted, &QCheckBox::toggled, this, [this](bool checked) {
        m_action = checked ? dialogs::kInputActionInverse : dialogs::kInputActionDirect;
        setModified();
    });
    connect(m_source, &EventSourceDebug::dataChanged, this, [this](const ValueEvent& event, UINT) { showValue(event); });
    connect(m_debug.editNewValue, &QLineEdit::textChanged, this, &PropertyInputDialog::updateUI);
    // Enter in the value field sends the value, once; it never reaches the dialog's default button.
    m_debug.editNewValue->installEventFilter(this);
    m_debug.connectApply(this, m_source);
    connect(m_debug.widgetGenerator, &GeneratorWidget::statusChanged, this, &PropertyInputDialog::updateUI);
    connect(m_debug.widgetGenerator, &GeneratorWidget::valueChanged, this, &PropertyInputDialog::generatorValueChanged);
    connect(m_debug.buttonChart, &QToolButton::clicked, m_debug.widgetChart, &QWidget::setVisible);

    m_debug.restore(generatorGroup(), m_tabWidget);
    m_debug.widgetChart->setVisible(m_debug.buttonChart->isChecked());
    restoreDialogGeometry();
    PropertyInputDialog::updateUI();
}

PropertyInputDialog::~PropertyInputDialog()
{
    m_debug.store(generatorGroup(), m_tabWidget);
}

bool PropertyInputDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_debug.applyOnEnter(watched, event))
        return true;
    return AbstractPropertyDialog::eventFilter(watched, event);
}

DescribeInput::Type PropertyInputDialog::formType() const
{
    DescribeInput::Type type = m_form.comboBoxType->typeInput();
    if (m_form.comboBoxDataAccess->isWriteOnly()) {
        if (type == DescribeInput::Type::AnalogInput)
            type = DescribeInput::Type::AnalogOutput;
        else if (type == DescribeInput::Type::DiscreteInput)
            type = DescribeInput::Type::DiscreteOutput;
    }
    return type;
}

void PropertyInputDialog::loadFromDescribe()
{
    m_labelGID->setText(m_input.gid().toString());
    m_checkBoxWork->setChecked(m_input.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_input.status());
    DescribeInput::Type shown = m_input.type();
    bool writeOnly = false;
    if (shown == DescribeInput::Type::AnalogOutput) {
        shown = DescribeInput::Type::AnalogInput;
        writeOnly = true;
    } else if (shown == DescribeInput::Type::DiscreteOutput) {
        shown = DescribeInput::Type::DiscreteInput;
        writeOnly = true;
    }
    m_form.comboBoxType->setTypeInput(shown);
    m_form.comboBoxDataAccess->setWriteOnly(writeOnly);
    m_editName->setText(m_input.name());
    m_form.editReceiver->setNameNewReceiver(m_input.name());
    m_form.editDataAddress->setText(m_input.extAddress());
    m_form.editDataType->setCurrentText(m_input.extType());
    m_action = int(m_input.typeAction());
    {
        const QSignalBlocker quiet(m_form.checkBoxDataInverted);
        m_form.checkBoxDataInverted->setChecked(m_action == dialogs::kInputActionInverse);
    }
    m_form.editDeadbands->setValue(double(m_input.deadbands()));
    m_form.spinBoxDataGenerationPeriod->setValue(int(qMin<uint>(m_input.periodGeneration(), 99999u)));
    m_editOptions->setOptions(m_input.options());
    m_form.editReceiver->setGidParameter(m_input.gidParameter());
    m_debug.acceptValues(m_input.isAnalog(), m_input.isDiscrete(), this);
    setWindowTitle(m_titlePattern.arg(m_input.name()));
    setWindowIcon(m_form.comboBoxType->currentIcon());
    m_source->openInput(m_input.gid(), 0, AbstractValueSource::Realtime | AbstractValueSource::ReflectFireEvent);
}

bool PropertyInputDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_input.isEnableWork() || formType() != m_input.type()
           || m_editName->text() != m_input.name() || m_form.editDataAddress->text() != m_input.extAddress()
           || m_form.editDataType->currentText() != m_input.extType() || m_action != int(m_input.typeAction())
           || !sameDeadband(float(m_form.editDeadbands->value()), m_input.deadbands())
           || unsigned(m_form.spinBoxDataGenerationPeriod->value()) != m_input.periodGeneration()
           || m_editOptions->options() != m_input.options() || m_form.editReceiver->gidParameter() != m_input.gidParameter();
}

void PropertyInputDialog::saveToDescribe()
{
    m_input.setEnableWork(m_checkBoxWork->isChecked());
    m_input.setType(formType());
    m_input.setName(m_editName->text());
    m_input.setExtAddress(m_form.editDataAddress->text());
    m_input.setExtType(m_form.editDataType->currentText());
    m_input.setTypeAction(EAction(m_action));
    m_input.setTypeRefusal(ERefusal(0));
    m_input.setDeadbands(float(m_form.editDeadbands->value()));
    m_input.setPeriodGeneration(unsigned(m_form.spinBoxDataGenerationPeriod->value()));
    m_input.setOptions(m_editOptions->options());
    // The parameters follow the input: they are changed only once the input's commit went through.
    const GID_Par chosen = m_form.editReceiver->gidParameter();
    m_exchangePending = chosen != m_input.gidParameter();
    if (m_exchangePending) {
        m_oldReceiver = m_input.gidParameter();
        m_newReceiver = chosen;
        m_input.setGidParameter(chosen);
    }
}

void PropertyInputDialog::describeCommitted()
{
    if (!m_exchangePending)
        return;
    m_exchangePending = false;
    // Each parameter is committed on its own; a refusal has been shown by its commit.
    if (!m_oldReceiver.isEmpty()) {
        DescribeParameter old = DescribeParameter::find(m_oldReceiver);
        if (old.isValid()) {
            old.setGidSource(GID_Source());
            old.update();
        }
    }
    if (!m_newReceiver.isEmpty()) {
        DescribeParameter fresh = DescribeParameter::find(m_newReceiver);
        if (fresh.isValid()) {
            fresh.setGidSource(m_input.gid());
            fresh.update();
        }
    }
}

bool PropertyInputDialog::dataTypeFits() const
{
    if (!m_form.editDataType->isValidType())
        return false;
    if (m_form.comboBoxType->isDiscrete())
        return m_form.editDataType->isDiscreteType();
    if (m_form.comboBoxType->isAnalog())
        return m_form.editDataType->isAnalogType();
    return m_form.comboBoxType->isString();
}


void PropertyInputDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    markLineEdit(m_form.editDataAddress, !m_form.editDataAddress->text().isEmpty());
    m_form.comboBoxType->setEnabled(!m_input.isEnableWork());
    const bool typeFits = dataTypeFits();
    m_form.showState(typeFits, m_action);
    const bool receiverOk = m_form.receiverFits();

    const bool working = m_input.isWorking();
    m_warningInputNotWorking->setVisible(!working);
    for (QWidget* w : {static_cast<QWidget*>(m_debug.labelCurrentValue), static_cast<QWidget*>(m_debug.statusCurrentValue),
                       static_cast<QWidget*>(m_debug.editNewValue), static_cast<QWidget*>(m_debug.comboBoxNewStatus)})
        w->setEnabled(working);
    m_debug.buttonApplyValue->setEnabled(working && !m_debug.editNewValue->text().isEmpty() && !m_debug.widgetGenerator->status());

    showWorkState(!m_editName->text().isEmpty() && !m_form.editDataAddress->text().isEmpty() && typeFits && receiverOk);
}

void PropertyInputDialog::generatorValueChanged(double value)
{
    m_source->fireValue(value, m_debug.comboBoxNewStatus->stateObject());
    m_debug.editNewValue->setText(QStringLiteral("%1").arg(value, 0, 'f', 3));
}

void PropertyInputDialog::showValue(const ValueEvent& event)
{
    // The record's texts are shown plainly (the label takes no markup).
    m_debug.labelCurrentValue->setText(QStringLiteral("%1, (%2)").arg(event.toString(QString(), m_input),
                                                                event.time().toString(QStringLiteral("hh:mm:ss.zzz dd.MM.yyyy"))));
    m_debug.statusCurrentValue->setPixmap(getPixmapStatus(event.state().code() & 0x1F, false));
    m_debug.widgetChart->appendValue(event);
}
