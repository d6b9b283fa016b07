#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"

#include "core/lists/describemodulelist.h"
#include "core/model/describedummy.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/shell/configiodriver.h"
#include "platform/ui/messagebox.h"
#include "widgets/warningstyles.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CreateModuleDialog::CreateModuleDialog(const DescribeComplex& complex, QWidget* parent)
    : CreateDriverObjectDialog(parent), m_complex(complex)
{
    setObjectName(QStringLiteral("CreateModuleDialog"));
    setWindowTitle(tr("Create module"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/module.png")));
    setModal(true);
    setSizeGripEnabled(true);

    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelCaption = label("labelCaption", dialogs::unknownProtocolCaption());
    m_labelCaption->setTextFormat(Qt::RichText);
    auto* line = dialogs::horizontalLine(this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя модуля>"));
    m_comboBoxType = dialogs::named<ComboBoxModuleType>("comboBoxType", this);
    m_editDiagParameter = dialogs::named<ReceiverEditWidget>("editDiagParameter", this);
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    grid->addWidget(m_labelCaption, 0, 0, 1, 2);
    grid->addWidget(line, 1, 0, 1, 2);
    grid->addWidget(label("label", tr("Имя:")), 2, 0);
    grid->addWidget(m_editName, 2, 1);
    grid->addWidget(label("label_4", tr("Тип:")), 3, 0);
    grid->addWidget(m_comboBoxType, 3, 1);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), 4, 0);
    grid->addWidget(m_editDiagParameter, 4, 1);
    grid->addWidget(label("label_2", tr("Опции:")), 5, 0, 1, 2);
    grid->addWidget(m_editOptions, 6, 0, 1, 2);
    grid->setRowStretch(6, 1);
    grid->addWidget(m_buttonBox, 7, 0, 1, 2);
    setTabOrder(m_editName, m_comboBoxType);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateModuleDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateModuleDialog::reject);

    {
        const ConfigIoDriver config(m_complex);
        applyDriverConfiguration(config, dialogs::DriverKind::Module, tr("Module"));
    }
    m_editName->setMaxLength(DescribeModule::lenName());
    m_comboBoxType->setTypeModule(DescribeModule::Type::Universal);
    m_editDiagParameter->setScopeParameter(2);

    connect(m_editName, &QLineEdit::textChanged, this, &CreateModuleDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, m_editDiagParameter, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateModuleDialog::updateUI);
    connect(m_editDiagParameter, &ReceiverEditWidget::gidParameterChanged, this, &CreateModuleDialog::updateUI);
    updateUI();
}

void CreateModuleDialog::updateUI()
{
    const bool filled = !m_editName->text().isEmpty();
    m_editName->setStyleSheet(filled ? QString() : styleWarningLineEdit());
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(filled);
}

void CreateModuleDialog::accept()
{
    // Appended first: a refusal keeps the dialog and its form open.
    DescribeModuleDummy module;
    module.setName(m_editName->text());
    module.setGidDiagParameter(m_editDiagParameter->gidParameter());
    module.setOptions(m_editOptions->options());
    module.setType(m_comboBoxType->typeModule());
    module.setGidListOwner(m_complex.gidListModule());
    DescribeModuleList list(m_complex);
    m_describe = list.append(module);
    if (!m_describe.isValid()) {
        win::messageBoxOver(this, tr("Module is not appended!"), QCoreApplication::applicationName(),
                            MB_OK | MB_ICONERROR);
        return;
    }
    QDialog::accept();
}
