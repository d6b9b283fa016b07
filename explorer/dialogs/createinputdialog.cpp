#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"

#include "core/lists/describeinputlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describedummy.h"
#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/shell/configiodriver.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

constexpr int kActionDirect = 4098;
constexpr int kActionInverse = 4099;

} // namespace

CreateInputDialog::CreateInputDialog(const DescribeModule& module, QWidget* parent)
    : CreateDriverObjectDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("CreateInputDialog"));
    setWindowTitle(tr("Create input"));
    setModal(true);
    setSizeGripEnabled(true);

    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelCaption = label("labelCaption", dialogs::unknownProtocolCaption());
    m_labelCaption->setTextFormat(Qt::RichText);
    auto* line = dialogs::horizontalLine(this);
    m_comboBoxType = dialogs::named<ComboBoxInputType>("comboBoxType", this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя входа / выхода>"));
    m_editDataAddress = dialogs::named<QLineEdit>("editDataAddress", this);
    m_editDataAddress->setPlaceholderText(tr("<введите адрес>"));
    m_editDataType = dialogs::named<ComboBoxDataType>("editDataType", this);
    m_iconBadDataType = dialogs::named<QLabel>("iconBadDataType", this);
    m_iconBadDataType->setPixmap(QPixmap(QStringLiteral(":/Resources/exclamation.png")));
    m_iconBadDataType->setToolTip(tr("Тип данных не соответствует типу входа"));
    m_checkBoxDataInverted = dialogs::named<QCheckBox>("checkBoxDataInverted", tr("Инвертировать"), this);
    m_labelDataAccess = label("labelDataAccess", tr("Доступ к данным:"));
    m_comboBoxDataAccess = dialogs::named<ComboBoxDataAccess>("comboBoxDataAccess", this);
    m_labelDeadbands = label("labelDeadbands", tr("Порог нечувствительности:"));
    m_editDeadbands = dialogs::named<QDoubleSpinBox>("editDeadbands", this);
    m_editDeadbands->setSpecialValueText(tr("отключено"));
    m_editDeadbands->setDecimals(3);
    m_editDeadbands->setRange(0, 999999);
    m_editDeadbands->setSingleStep(0.01);
    m_editDeadbands->setValue(0.01);
    m_labelDataGenerationPeriod = label("labelDataGenerationPeriod", tr("Генерировать:"));
    m_spinBoxDataGenerationPeriod = dialogs::named<QSpinBox>("spinBoxDataGenerationPeriod", this);
    m_spinBoxDataGenerationPeriod->setPrefix(tr(" через "));
    m_spinBoxDataGenerationPeriod->setSuffix(tr(" сек."));
    m_spinBoxDataGenerationPeriod->setSpecialValueText(tr("Отключено"));
    m_spinBoxDataGenerationPeriod->setRange(0, 99999);
    m_spinBoxDataGenerationPeriod->setValue(10);
    m_labelDataGenerationPeriod2 = label("labelDataGenerationPeriod2", tr(", если данные не меняются"));
    m_editReceiver = dialogs::named<ReceiverEditWidget>("editReceiver", this);
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    int row = 0;
    grid->addWidget(m_labelCaption, row++, 0, 1, 3);
    grid->addWidget(line, row++, 0, 1, 3);
    grid->addWidget(label("label_5", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1, 1, 2);
    grid->addWidget(label("label_1", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1, 1, 2);
    grid->addWidget(label("label_9", tr("Адрес данных:")), row, 0);
    grid->addWidget(m_editDataAddress, row++, 1, 1, 2);
    grid->addWidget(label("label_4", tr("Тип данных:")), row, 0);
    grid->addWidget(m_editDataType, row, 1);
    auto* typeMarks = new QHBoxLayout;
    typeMarks->addWidget(m_iconBadDataType);
    typeMarks->addWidget(m_checkBoxDataInverted);
    grid->addLayout(typeMarks, row++, 2);
    grid->addWidget(m_labelDataAccess, row, 0);
    grid->addWidget(m_comboBoxDataAccess, row++, 1, 1, 2);
    grid->addWidget(m_labelDeadbands, row, 0);
    grid->addWidget(m_editDeadbands, row++, 1, 1, 2);
    grid->addWidget(m_labelDataGenerationPeriod, row, 0);
    grid->addWidget(m_spinBoxDataGenerationPeriod, row, 1);
    grid->addWidget(m_labelDataGenerationPeriod2, row++, 2);
    grid->addWidget(label("label_8", tr("Связь:")), row, 0);
    grid->addWidget(m_editReceiver, row++, 1, 1, 2);
    grid->addWidget(label("label_3", tr("Опции:")), row++, 0, 1, 3);
    grid->addWidget(m_editOptions, row, 0, 1, 3);
    grid->setRowStretch(row++, 1);
    grid->addWidget(m_buttonBox, row, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateInputDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateInputDialog::reject);

    {
        const ConfigIoDriver config(m_module);
        if (applyDriverConfiguration(config, dialogs::DriverKind::Input, tr("Input"))) {
            QStringList types;
            bool writeAvailable = false;
            if (dialogs::readInputCapabilities(config, this, &types, &writeAvailable)) {
                m_editDataType->setTypeList(types);
                m_labelDataAccess->setVisible(writeAvailable);
                m_comboBoxDataAccess->setVisible(writeAvailable);
            }
        }
    }
    m_comboBoxType->setTypeInput(DescribeInput::Type::DiscreteInput);
    m_comboBoxDataAccess->setWriteOnly(false); // an input until write access is chosen
    m_editName->setMaxLength(DescribeInput::lenName());
    m_editDataAddress->setMaxLength(DescribeInput::lenExtAddress());
    if (QLineEdit* edit = m_editDataType->lineEdit())
        edit->setMaxLength(DescribeInput::lenExtType());
    // The receiver lives on this station: the filter is handed over (the editor keeps its reference).
    m_editReceiver->setFilterParameter(new DescribeParameterList::FilterByOwner(GID_Station::gidThisStation()));

    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateInputDialog::updateUI);
    connect(m_comboBoxDataAccess, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateInputDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, this, &CreateInputDialog::updateUI);
    connect(m_editDataAddress, &QLineEdit::textChanged, this, &CreateInputDialog::updateUI);
    connect(m_editDataType, &QComboBox::currentTextChanged, this, &CreateInputDialog::updateUI);
    connect(m_editReceiver, &ReceiverEditWidget::gidParameterChanged, this, &CreateInputDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, m_editReceiver, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_checkBoxDataInverted, &QCheckBox::toggled, this, [this](bool checked) {
        m_action = checked ? kActionInverse : kActionDirect;
        updateUI();
    });
    updateUI();
}

bool CreateInputDialog::dataTypeFits() const
{
    if (!m_editDataType->isValidType())
        return false;
    if (m_comboBoxType->isDiscrete())
        return m_editDataType->isDiscreteType();
    if (m_comboBoxType->isAnalog())
        return m_editDataType->isAnalogType();
    return m_editDataType->isDiscreteType() || m_editDataType->isAnalogType() || m_editDataType->isStringType();
}

bool CreateInputDialog::receiverFits() const
{
    const GID_Par gid = m_editReceiver->gidParameter();
    if (gid.isEmpty())
        return true;
    const DescribeParameter parameter = DescribeParameter::find(gid);
    if (!parameter.isValid())
        return true;
    if (m_comboBoxType->isAnalog())
        return parameter.isAnalog();
    if (m_comboBoxType->isDiscrete())
        return parameter.isDiscrete();
    return parameter.isString();
}

void CreateInputDialog::updateUI()
{
    const bool named = !m_editName->text().isEmpty();
    m_editName->setStyleSheet(named ? QString() : styleWarningLineEdit());
    // An empty address is only marked: some drivers address by the input number alone.
    m_editDataAddress->setStyleSheet(m_editDataAddress->text().isEmpty() ? styleWarningLineEdit() : QString());

    const bool typeFits = dataTypeFits();
    m_iconBadDataType->setVisible(!typeFits);
    const bool analog = m_comboBoxType->isAnalog();
    m_labelDeadbands->setEnabled(analog);
    m_editDeadbands->setEnabled(analog);
    const bool writeOnly = m_comboBoxDataAccess->isWriteOnly();
    for (QWidget* w : {static_cast<QWidget*>(m_editDeadbands), static_cast<QWidget*>(m_labelDeadbands),
                       static_cast<QWidget*>(m_labelDataGenerationPeriod),
                       static_cast<QWidget*>(m_labelDataGenerationPeriod2),
                       static_cast<QWidget*>(m_spinBoxDataGenerationPeriod)})
        w->setVisible(!writeOnly);

    const bool discreteData = m_editDataType->isDiscreteType();
    m_checkBoxDataInverted->setChecked(m_action == kActionInverse && discreteData);
    m_checkBoxDataInverted->setVisible(m_comboBoxType->isDiscrete() && discreteData);

    const bool receiverOk = receiverFits();
    m_editReceiver->setStyleSheet(receiverOk ? QString() : styleWarningWidget());
    m_editReceiver->setScopeParameter(m_comboBoxType->scopeParameter());

    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(named && typeFits && receiverOk);
}

void CreateInputDialog::accept()
{
    DescribeInput::Type type = m_comboBoxType->typeInput();
    if (m_comboBoxDataAccess->isWriteOnly()) {
        if (type == DescribeInput::Type::AnalogInput)
            type = DescribeInput::Type::AnalogOutput;
        else if (type == DescribeInput::Type::DiscreteInput)
            type = DescribeInput::Type::DiscreteOutput;
    }
    DescribeInputDummy input;
    input.setType(type);
    input.setName(m_editName->text());
    input.setOptions(m_editOptions->options());
    input.setLockStream(false);
    input.setExtAddress(m_editDataAddress->text());
    input.setExtType(m_editDataType->currentText());
    input.setTypeAction(EAction(m_action));
    input.setTypeRefusal(ERefusal(0));
    input.setPeriodGeneration(unsigned(m_spinBoxDataGenerationPeriod->value()));
    input.setDeadbands(float(m_editDeadbands->value()));
    input.setGidParameter(m_editReceiver->gidParameter());
    input.setGidListOwner(m_module.gidListInput());
    input.setEnableWork(true);
    // Appended first: a refusal keeps the dialog and its form open.
    DescribeInputList list(m_module);
    if (!takeAppended(list.append(input), tr("Input is not appended!")))
        return;
    linkReceiver();
    QDialog::accept();
}

void CreateInputDialog::linkReceiver()
{
    // The input names its receiver; the receiver takes the new input as its source, so that the
    // values flow at once. A refused commit has been shown by the update; the input stays.
    const GID_Par gid = m_describe.gidParameter();
    if (gid.isEmpty())
        return;
    DescribeParameter parameter = DescribeParameter::find(gid);
    if (!parameter.isValid())
        return;
    if (parameter.connectToSource(m_describe.gid()))
        parameter.update();
}
