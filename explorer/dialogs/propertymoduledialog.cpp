#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/configiodriver.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PropertyModuleDialog::PropertyModuleDialog(const DescribeModule& describe, QWidget* parent)
    : DriverObjectPropertyDialog(describe, parent), m_module(describe)
{
    setObjectName(QStringLiteral("PropertyModuleDialog"));
    setWindowTitle(tr("Property мodule"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/module.png")));
    setModal(true);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    QFrame* line = makeCaption(this);
    m_labelGID = dialogs::identifierLabel(this, QString());
    makeWorkControls(this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя модуля>"));
    m_comboBoxType = dialogs::named<ComboBoxModuleType>("comboBoxType", this);
    m_editDiagParameter = dialogs::named<ReceiverEditWidget>("editDiagParameter", this);
    m_editDiagParameter->setFrameShape(QFrame::StyledPanel);
    m_widgetDiagnosticParameter = dialogs::named<DiagnosticParameterStatusWidget>("widgetDiagnosticParameter", this);
    m_widgetDiagnosticParameter->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);

    int row = 0;
    grid->addWidget(m_labelCaption, row++, 0, 1, 2);
    grid->addWidget(line, row++, 0, 1, 2);
    grid->addWidget(label("label_4", tr("Идентификатор:")), row, 0);
    grid->addWidget(m_labelGID, row++, 1);
    grid->addWidget(m_checkBoxWork, row, 0);
    grid->addWidget(m_widgetDescribeStatus, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_6", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), row, 0);
    grid->addWidget(m_editDiagParameter, row++, 1);
    grid->addWidget(label("labelDiagnosticStatus", tr("Статус диагностики:")), row, 0);
    grid->addWidget(m_widgetDiagnosticParameter, row++, 1);
    grid->addWidget(label("label_2", tr("Опции:")), row++, 0, 1, 2);
    grid->addWidget(m_editOptions, row, 0, 1, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid, 1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_editName);
    setTabOrder(m_editName, m_comboBoxType);

    m_editName->setMaxLength(DescribeModule::lenName());
    m_editDiagParameter->setScopeParameter(2);
    // Without a valid manifest the title is the form's, with the name.
    applyDriverManifest(ConfigIoDriver::manifestPathOfModule(m_module), dialogs::DriverKind::Module,
                        tr("Property мodule"), m_editOptions);
    PropertyModuleDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyModuleDialog::setModified);
    connect(m_editOptions, &OptionsWidget::changed, this, &PropertyModuleDialog::setModified);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyModuleDialog::setModified);
    connect(m_editDiagParameter, &ReceiverEditWidget::gidParameterChanged, this, &PropertyModuleDialog::setModified);
    connect(m_editName, &QLineEdit::textChanged, m_editDiagParameter, &ReceiverEditWidget::setNameNewReceiver);
    restoreDialogGeometry();
    PropertyModuleDialog::updateUI();
}


bool PropertyModuleDialog::typeKept() const
{
    // A stored type the box does not offer is shown as its only choice and never written.
    return !m_comboBoxType->isEnabled();
}

void PropertyModuleDialog::loadFromDescribe()
{
    m_labelGID->setText(m_module.gid().toString());
    m_checkBoxWork->setChecked(m_module.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_module.status());
    m_editName->setText(m_module.name());
    m_editDiagParameter->setNameNewReceiver(m_module.name());
    const DescribeModule::Type type = m_module.type();
    m_comboBoxType->setTypeModule(type);
    if (m_comboBoxType->isEnabled() && (m_comboBoxType->currentIndex() < 0 || m_comboBoxType->typeModule() != type)) {
        const int index = m_comboBoxType->count();
        m_comboBoxType->addItem(tr("Unknown type (%1)").arg(int(type)), int(type));
        m_comboBoxType->setCurrentIndex(index);
        m_comboBoxType->setEnabled(false);
    }
    m_editOptions->setOptions(m_module.options());
    m_editDiagParameter->setGidParameter(m_module.gidDiagParameter());
    if (m_module.gidDiagParameter().isEmpty())
        m_widgetDiagnosticParameter->setGidInput(m_module.gid());
    else
        m_widgetDiagnosticParameter->setGidParameter(m_module.gidDiagParameter());
    setWindowTitle(m_titlePattern.arg(m_module.name()));
}

bool PropertyModuleDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_module.isEnableWork() || m_editName->text() != m_module.name()
           || (!typeKept() && m_comboBoxType->typeModule() != m_module.type())
           || m_editOptions->options() != m_module.options()
           || m_editDiagParameter->gidParameter() != m_module.gidDiagParameter();
}

void PropertyModuleDialog::saveToDescribe()
{
    m_module.setEnableWork(m_checkBoxWork->isChecked());
    m_module.setName(m_editName->text());
    if (!typeKept())
        m_module.setType(m_comboBoxType->typeModule());
    m_module.setOptions(m_editOptions->options());
    m_module.setGidDiagParameter(m_editDiagParameter->gidParameter());
}

void PropertyModuleDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    showWorkState(!m_editName->text().isEmpty());
}
