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

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

PropertyComplexDialog::PropertyComplexDialog(const DescribeComplex& describe, QWidget* parent)
    : DriverUnitPropertyDialog(describe, parent), m_complex(describe)
{
    setUpWindow("PropertyComplexDialog", tr("Property complex"), ":/Resources/complex.png");
    setModal(true);

    m_editIoDriver = dialogs::named<IoDriverEditWidget>("editIoDriver", this);
    m_editIoDriver->setFrameShape(QFrame::StyledPanel);
    QFrame* line = makeUnitParts(tr("<введите имя комплекса>"));
    m_editOptions->setCornerButtonEnabled(false);
    layOutUnitForm(line, {{"label_5", tr("I/O  driver:"), m_editIoDriver}, {"label", tr("Имя:"), m_editName}},
                   tr("Options"));

    m_editName->setMaxLength(DescribeComplex::lenName());
    readDriverConfiguration(m_complex.gidDevice());
    PropertyComplexDialog::loadFromDescribe();

    connectUnitForm();
    connect(m_editIoDriver, &IoDriverEditWidget::ioDriverChanged, this, &PropertyComplexDialog::changeIoDriver);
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
    m_editIoDriver->setIoDriver(m_complex.gidDevice());
    m_editOptions->setOptions(m_complex.options());
    showDiagnostic(m_complex.gidDiagParameter(), m_complex.gid(), m_complex.name());
    setWindowTitle(m_titlePattern.arg(m_complex.name()));
}

bool PropertyComplexDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_complex.isEnableWork() || m_editName->text() != m_complex.name()
           || m_editIoDriver->ioDriver() != m_complex.gidDevice() || m_editOptions->options() != m_complex.options()
           || m_diagnostic.parameter() != m_complex.gidDiagParameter();
}

void PropertyComplexDialog::saveToDescribe()
{
    m_complex.setEnableWork(m_checkBoxWork->isChecked());
    m_complex.setName(m_editName->text());
    m_complex.setGidDevice(m_editIoDriver->ioDriver());
    m_complex.setOptions(m_editOptions->options());
    m_complex.setGidDiagParameter(m_diagnostic.parameter());
}

void PropertyComplexDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    showWorkState(!m_editName->text().isEmpty());
}
