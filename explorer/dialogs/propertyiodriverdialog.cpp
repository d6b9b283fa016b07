#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/configiodriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <libconfig.h++>

PropertyIoDriverDialog::PropertyIoDriverDialog(const DescribeDevice& describe, QWidget* parent)
    : WorkPropertyDialog(describe, parent), m_device(describe)
{
    setObjectName(QStringLiteral("PropertyIoDriverDialog"));
    setWindowTitle(tr("Property I/O driver"));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelGID = dialogs::identifierLabel(this, QStringLiteral("id"));
    m_labelGID->setFrameShadow(QFrame::Sunken);
    makeWorkControls(this);
    m_checkBoxWork->setToolTip(tr("Разрешить работу на этом узле"));
    m_comboBoxType = dialogs::named<QComboBox>("comboBoxType", this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя устройства>"));
    m_checkBoxEnableRun = dialogs::named<QCheckBox>("checkBoxEnableRun", tr("Разрешить запуск (глобально)"), this);
    m_checkBoxEnableRun->setToolTip(
        tr("<html><head/><body><p>Разрешить запуск устройства на<span style=\" font-weight:600;\"> любом узле</span> "
           "системы (с учетом заданного расположения)</p></body></html>"));
    m_comboBoxAccessLevel = dialogs::named<ComboBoxAccessLevel>("comboBoxAccessLevel", this);
    m_labelPermission = label("labelPermission", tr("Разрешение на запуск:"));
    m_editPermission = dialogs::named<PermissionEditWidget>("editPermission", this);
    m_editPermission->setFrameShape(QFrame::StyledPanel);
    m_editPermission->setFrameShadow(QFrame::Sunken);
    m_spinBoxDequeRun = dialogs::named<QSpinBox>("spinBoxDequeRun", this);
    m_spinBoxDequeRun->setRange(0, 99);
    m_spinBoxDequeRun->setValue(10);
    m_editDiagParameter = dialogs::named<ReceiverEditWidget>("editDiagParameter", this);
    m_labelDiagnosticStatus = label("labelDiagnosticStatus", tr("Статус диагностики:"));
    m_widgetDiagnosticParameter = dialogs::named<DiagnosticParameterStatusWidget>("widgetDiagnosticParameter", this);
    m_widgetDiagnosticParameter->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    int row = 0;
    row = addWorkRows(grid, row, this, "label_4", m_labelGID);
    grid->addWidget(label("label_5", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(m_checkBoxEnableRun, row++, 0, 1, 2);
    grid->addWidget(label("label_6", tr("Роль для запуска:")), row, 0);
    grid->addWidget(m_comboBoxAccessLevel, row++, 1);
    grid->addWidget(m_labelPermission, row, 0);
    grid->addWidget(m_editPermission, row++, 1);
    grid->addWidget(label("label_7", tr("Очередь запуска:")), row, 0);
    grid->addWidget(m_spinBoxDequeRun, row++, 1, Qt::AlignLeft);
    row = dialogs::addDiagnosticRows(grid, row, this, "label_8", m_editDiagParameter, m_labelDiagnosticStatus,
                                     m_widgetDiagnosticParameter);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    QSplitter* splitter = dialogs::makeOptionsSplitter(this, {"splitter", "widgetGlobalOptions", "label_3", "widgetLocalOptions", "label_9"}, &m_editGlobalOptions,
                                                       &m_editLocalOptions);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);
    addFormFoot(layout);

    m_editName->setMaxLength(DescribeDevice::lenName());
    m_editDiagParameter->setScopeParameter(2);

    // The driver as its manifest names it; the configuration reader throws nothing and logs why a
    // manifest gives no driver.
    const QString path = ConfigIoDriver::manifestPathOfDevice(m_device);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const ConfigIoDriver config(path);
        if (config.isValidManifest()) {
            m_comboBoxType->addItem(QIcon(DescribeDevice::icon(config.library(), true)), config.title(),
                                    config.library());
            if (const libconfig::Setting* scheme = config.globalOptions())
                m_editGlobalOptions->setScheme(*scheme);
            if (const libconfig::Setting* scheme = config.localOptions())
                m_editLocalOptions->setScheme(*scheme);
        }
    }
    if (m_comboBoxType->count() == 0)
        m_comboBoxType->addItem(QIcon(QStringLiteral(":/Resources/stop-circle.png")), tr("No available i/o drivers"));
    PropertyIoDriverDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyIoDriverDialog::setModified);
    connect(m_editGlobalOptions, &OptionsWidget::changed, this, &PropertyIoDriverDialog::setModified);
    connect(m_editLocalOptions, &OptionsWidget::changed, this, &PropertyIoDriverDialog::setModified);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyIoDriverDialog::setModified);
    connect(m_comboBoxAccessLevel, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PropertyIoDriverDialog::setModified);
    connect(m_checkBoxEnableRun, &QCheckBox::toggled, this, &PropertyIoDriverDialog::setModified);
    connect(m_spinBoxDequeRun, qOverload<int>(&QSpinBox::valueChanged), this, &PropertyIoDriverDialog::setModified);
    connect(m_editPermission, &PermissionEditWidget::valueChanged, this, &PropertyIoDriverDialog::setModified);
    connect(m_editDiagParameter, &ReceiverEditWidget::gidParameterChanged, this, &PropertyIoDriverDialog::setModified);
    restoreDialogGeometry();
    PropertyIoDriverDialog::updateUI();
}


Permission PropertyIoDriverDialog::formPermission() const
{
    // A local driver runs on its own station: it is allowed everywhere, never negated.
    Permission permission = m_device.permission();
    if (m_device.gid().isLocal()) {
        permission.setNegative(false);
        permission.setAll();
    }
    return permission;
}

void PropertyIoDriverDialog::loadFromDescribe()
{
    m_labelGID->setText(m_device.gid().toString());
    m_checkBoxWork->setChecked(m_device.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_device.status());
    m_editName->setText(m_device.name());
    m_editDiagParameter->setNameNewReceiver(m_device.name());
    m_editGlobalOptions->setOptions(m_device.globalOptions());
    m_editLocalOptions->setOptions(m_device.localOptions());
    m_comboBoxAccessLevel->setLevelAccess(m_device.levelAccess());
    m_editPermission->setValue(formPermission());
    m_checkBoxEnableRun->setChecked(m_device.isEnableExecute() || m_device.gid().isLocal());
    dialogs::setClampedValue(m_spinBoxDequeRun, m_device.dequeExecute());
    m_editDiagParameter->setGidParameter(m_device.gidDiagParameter());
    if (!m_device.gidDiagParameter().isEmpty())
        m_widgetDiagnosticParameter->setGidParameter(m_device.gidDiagParameter());
    setWindowTitle(tr("Property i/o server") + QStringLiteral(" \"%1\"").arg(m_device.name()));
    setWindowIcon(QIcon(m_device.icon()));
}

bool PropertyIoDriverDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_device.isEnableWork() || m_editName->text() != m_device.name()
           || m_editGlobalOptions->options() != m_device.globalOptions()
           || m_editLocalOptions->options() != m_device.localOptions()
           || m_comboBoxAccessLevel->levelAccess() != m_device.levelAccess()
           || m_checkBoxEnableRun->isChecked() != m_device.isEnableExecute()
           || m_editPermission->value() != m_device.permission()
           || unsigned(m_spinBoxDequeRun->value()) != m_device.dequeExecute()
           || m_editDiagParameter->gidParameter() != m_device.gidDiagParameter();
}

void PropertyIoDriverDialog::saveToDescribe()
{
    m_device.setEnableWork(m_checkBoxWork->isChecked());
    m_device.setName(m_editName->text());
    m_device.setType(DescribeDevice::Type::IoDriver);
    m_device.setGlobalOptions(m_editGlobalOptions->options());
    m_device.setLocalOptions(m_editLocalOptions->options());
    m_device.setLevelAccess(m_comboBoxAccessLevel->levelAccess());
    m_device.setEnableExecute(m_checkBoxEnableRun->isChecked());
    m_device.setPermission(m_editPermission->value());
    m_device.setDequeExecute(unsigned(m_spinBoxDequeRun->value()));
    m_device.setAutoRun(true);
    m_device.setBorderSleepingForExit(0);
    m_device.setGidDiagParameter(m_editDiagParameter->gidParameter());
}

void PropertyIoDriverDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    const bool diagnosed = !m_device.gidDiagParameter().isEmpty();
    m_labelDiagnosticStatus->setVisible(diagnosed);
    m_widgetDiagnosticParameter->setVisible(diagnosed);
    m_checkBoxEnableRun->setVisible(m_device.gid().isGlobal());
    showWorkState(!m_editName->text().isEmpty());
}
