#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/controls/statuswidgets.h"
#include "core/model/describedummy.h"
#include "explorer/shell/configiodriver.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PropertyComplexDialog::PropertyComplexDialog(const DescribeComplex& describe, QWidget* parent)
    : DriverObjectPropertyDialog(describe, parent), m_complex(describe)
{
    setObjectName(QStringLiteral("PropertyComplexDialog"));
    setWindowTitle(tr("Property complex"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/complex.png")));
    setModal(true);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    QFrame* line = makeCaption(this);
    m_labelGID = dialogs::identifierLabel(this, QStringLiteral("id"));
    makeWorkControls(this);
    m_editIoDriver = dialogs::named<IoDriverEditWidget>("editIoDriver", this);
    m_editIoDriver->setFrameShape(QFrame::StyledPanel);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя комплекса>"));
    m_editDiagParameter = dialogs::named<ReceiverEditWidget>("editDiagParameter", this);
    m_editDiagParameter->setFrameShape(QFrame::StyledPanel);
    m_widgetDiagnosticParameter = dialogs::named<DiagnosticParameterStatusWidget>("widgetDiagnosticParameter", this);
    m_widgetDiagnosticParameter->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    m_editOptions->setCornerButtonEnabled(false);

    int row = 0;
    grid->addWidget(m_labelCaption, row++, 0, 1, 2);
    grid->addWidget(line, row++, 0, 1, 2);
    grid->addWidget(label("label_4", tr("Идентификатор:")), row, 0);
    grid->addWidget(m_labelGID, row++, 1);
    grid->addWidget(m_checkBoxWork, row, 0);
    grid->addWidget(m_widgetDescribeStatus, row++, 1);
    grid->addWidget(label("label_5", tr("I/O  driver:")), row, 0);
    grid->addWidget(m_editIoDriver, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), row, 0);
    grid->addWidget(m_editDiagParameter, row++, 1);
    grid->addWidget(label("labelDiagnosticStatus", tr("Статус диагностики:")), row, 0);
    grid->addWidget(m_widgetDiagnosticParameter, row++, 1);
    grid->addWidget(label("label_2", tr("Options")), row++, 0, 1, 2);
    grid->addWidget(m_editOptions, row, 0, 1, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid, 1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_editName);

    m_editName->setMaxLength(DescribeComplex::lenName());
    m_editDiagParameter->setScopeParameter(2);
    readDriverConfiguration(m_complex.gidDevice());
    PropertyComplexDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_editIoDriver, &IoDriverEditWidget::ioDriverChanged, this, &PropertyComplexDialog::changeIoDriver);
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyComplexDialog::setModified);
    connect(m_editOptions, &OptionsWidget::changed, this, &PropertyComplexDialog::setModified);
    connect(m_editDiagParameter, &ReceiverEditWidget::gidParameterChanged, this, &PropertyComplexDialog::setModified);
    connect(m_editName, &QLineEdit::textChanged, m_editDiagParameter, &ReceiverEditWidget::setNameNewReceiver);
    restoreDialogGeometry();
    PropertyComplexDialog::updateUI();
}


void PropertyComplexDialog::readDriverConfiguration(const GID_Device& gid)
{
    DescribeComplexDummy probe;
    probe.setGidDevice(gid);
    applyDriverManifest(ConfigIoDriver::manifestPathOfComplex(probe), dialogs::DriverKind::Complex,
                        tr("Property complex"), m_editOptions);
}

void PropertyComplexDialog::changeIoDriver(const GID_Device& gid)
{
    // The option table belongs to the driver: a fresh table takes the new driver's scheme and the
    // values typed so far, by name.
    const QString options = m_editOptions->options();
    auto* fresh = new OptionsWidget(this);
    fresh->setCornerButtonEnabled(false);
    OptionsWidget* old = m_editOptions;
    old->setObjectName(QString());
    // Searches the nested grid too; the layout item that held the old table is the caller's.
    delete layout()->replaceWidget(old, fresh);
    old->hide();
    old->deleteLater();
    m_editOptions = fresh;
    m_editOptions->setObjectName(QStringLiteral("editOptions"));
    readDriverConfiguration(gid);
    m_editOptions->setOptions(options);
    connect(m_editOptions, &OptionsWidget::changed, this, &PropertyComplexDialog::setModified);
    setWindowTitle(m_titlePattern.arg(m_editName->text()));
    setModified();
}

void PropertyComplexDialog::loadFromDescribe()
{
    m_labelGID->setText(m_complex.gid().toString());
    m_checkBoxWork->setChecked(m_complex.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_complex.status());
    m_editName->setText(m_complex.name());
    m_editDiagParameter->setNameNewReceiver(m_complex.name());
    m_editIoDriver->setIoDriver(m_complex.gidDevice());
    m_editOptions->setOptions(m_complex.options());
    m_editDiagParameter->setGidParameter(m_complex.gidDiagParameter());
    if (m_complex.gidDiagParameter().isEmpty())
        m_widgetDiagnosticParameter->setGidInput(m_complex.gid());
    else
        m_widgetDiagnosticParameter->setGidParameter(m_complex.gidDiagParameter());
    setWindowTitle(m_titlePattern.arg(m_complex.name()));
}

bool PropertyComplexDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_complex.isEnableWork() || m_editName->text() != m_complex.name()
           || m_editIoDriver->ioDriver() != m_complex.gidDevice() || m_editOptions->options() != m_complex.options()
           || m_editDiagParameter->gidParameter() != m_complex.gidDiagParameter();
}

void PropertyComplexDialog::saveToDescribe()
{
    m_complex.setEnableWork(m_checkBoxWork->isChecked());
    m_complex.setName(m_editName->text());
    m_complex.setGidDevice(m_editIoDriver->ioDriver());
    m_complex.setOptions(m_editOptions->options());
    m_complex.setGidDiagParameter(m_editDiagParameter->gidParameter());
}

void PropertyComplexDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    showWorkState(!m_editName->text().isEmpty());
}
