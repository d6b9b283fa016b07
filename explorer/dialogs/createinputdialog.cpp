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

CreateInputDialog::CreateInputDialog(const DescribeModule& module, QWidget* parent)
    : CreateDriverObjectDialog(parent), m_module(module)
{
    dialogs::setUpCreationWindow(this, "CreateInputDialog", tr("Create input"));

    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelCaption = label("labelCaption", dialogs::unknownProtocolCaption());
    m_labelCaption->setTextFormat(Qt::RichText);
    auto* line = dialogs::horizontalLine(this);
    m_form.make(this, m_editName, tr("<введите имя входа / выхода>"));
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    int row = 0;
    grid->addWidget(m_labelCaption, row++, 0, 1, 3);
    grid->addWidget(line, row++, 0, 1, 3);
    row = m_form.place(grid, row, this, m_editName, {"label_5", "label_1", "label_9", "label_4", "label_8"});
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
                m_form.editDataType->setTypeList(types);
                m_form.labelDataAccess->setVisible(writeAvailable);
                m_form.comboBoxDataAccess->setVisible(writeAvailable);
            }
        }
    }
    m_form.comboBoxType->setTypeInput(DescribeInput::Type::DiscreteInput);
    m_form.comboBoxDataAccess->setWriteOnly(false); // an input until write access is chosen
    m_editName->setMaxLength(DescribeInput::lenName());
    m_form.editDataAddress->setMaxLength(DescribeInput::lenExtAddress());
    if (QLineEdit* edit = m_form.editDataType->lineEdit())
        edit->setMaxLength(DescribeInput::lenExtType());
    // The receiver lives on this station: the filter is handed over (the editor keeps its reference).
    m_form.editReceiver->setFilterParameter(new DescribeParameterList::FilterByOwner(GID_Station::gidThisStation()));

    connect(m_form.comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateInputDialog::updateUI);
    connect(m_form.comboBoxDataAccess, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateInputDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, this, &CreateInputDialog::updateUI);
    connect(m_form.editDataAddress, &QLineEdit::textChanged, this, &CreateInputDialog::updateUI);
    connect(m_form.editDataType, &QComboBox::currentTextChanged, this, &CreateInputDialog::updateUI);
    connect(m_form.editReceiver, &ReceiverEditWidget::gidParameterChanged, this, &CreateInputDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, m_form.editReceiver, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_form.checkBoxDataInverted, &QCheckBox::toggled, this, [this](bool checked) {
        m_action = checked ? dialogs::kInputActionInverse : dialogs::kInputActionDirect;
        updateUI();
    });
    updateUI();
}

bool CreateInputDialog::dataTypeFits() const
{
    if (!m_form.editDataType->isValidType())
        return false;
    if (m_form.comboBoxType->isDiscrete())
        return m_form.editDataType->isDiscreteType();
    if (m_form.comboBoxType->isAnalog())
        return m_form.editDataType->isAnalogType();
    return m_form.editDataType->isDiscreteType() || m_form.editDataType->isAnalogType() || m_form.editDataType->isStringType();
}


void CreateInputDialog::updateUI()
{
    const bool named = !m_editName->text().isEmpty();
    m_editName->setStyleSheet(named ? QString() : styleWarningLineEdit());
    // An empty address is only marked: some drivers address by the input number alone.
    m_form.editDataAddress->setStyleSheet(m_form.editDataAddress->text().isEmpty() ? styleWarningLineEdit() : QString());

    const bool typeFits = dataTypeFits();
    m_form.showState(typeFits, m_action);
    const bool receiverOk = m_form.receiverFits();
    m_form.editReceiver->setStyleSheet(receiverOk ? QString() : styleWarningWidget());

    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(named && typeFits && receiverOk);
}

void CreateInputDialog::accept()
{
    DescribeInput::Type type = m_form.comboBoxType->typeInput();
    if (m_form.comboBoxDataAccess->isWriteOnly()) {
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
    input.setExtAddress(m_form.editDataAddress->text());
    input.setExtType(m_form.editDataType->currentText());
    input.setTypeAction(EAction(m_action));
    input.setTypeRefusal(ERefusal(0));
    input.setPeriodGeneration(unsigned(m_form.spinBoxDataGenerationPeriod->value()));
    input.setDeadbands(float(m_form.editDeadbands->value()));
    input.setGidParameter(m_form.editReceiver->gidParameter());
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
