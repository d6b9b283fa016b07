#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/propertyform_p.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "explorer/controls/comboboxes.h"
#include "explorer/controls/devicestatus.h"
#include "explorer/controls/librarydevice.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/configiodriver.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

PropertyDeviceDialog::PropertyDeviceDialog(const DescribeDevice& describe, QWidget* parent)
    : WorkPropertyDialog(describe, parent), m_device(describe)
{
    setUpWindow("PropertyDeviceDialog", tr("Property device"));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelGID = dialogs::identifierLabel(this, QString(), QFrame::Panel);
    m_labelGID->setFrameShadow(QFrame::Sunken);
    makeWorkControls(this);
    m_checkBoxWork->setToolTip(tr("Разрешить работу на этом узле"));
    m_comboBoxType = dialogs::named<ComboBoxDeviceType>("comboBoxType", this);
    m_editName = dialogs::nameEdit(this, tr("<введите имя устройства>"), DescribeDevice::lenName());
    m_comboBoxLibraryName = dialogs::named<LibraryDeviceEdit>("comboBoxLibraryName", this);
    m_run.make(this, {tr("Разрешить работу (глобально)"), "labelLocation", false});
    m_checkBoxAutoRun = dialogs::named<QCheckBox>("checkBoxAutoRun", tr("Автоматически запускать при старте системы"), this);
    m_widgetDeviceStatus = dialogs::named<DeviceStatusWidget>("widgetDeviceStatus", this);
    m_labelDelayExit = label("labelDelayExit", tr("При простое останавливать:"));
    m_spinBoxDelayExit = dialogs::named<QSpinBox>("spinBoxDelayExit", this);
    m_spinBoxDelayExit->setRange(0, 999999);
    m_spinBoxDelayExit->setPrefix(tr("через "));
    m_spinBoxDelayExit->setSuffix(tr(" сек."));
    m_spinBoxDelayExit->setSpecialValueText(tr("Отключено"));
    m_diagnostic.make(this, {});

    int row = 0;
    row = addWorkRows(grid, row, this, "label_4", m_labelGID);
    grid->addWidget(label("label_5", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_2", tr("Библиотека:")), row, 0);
    grid->addWidget(m_comboBoxLibraryName, row++, 1);
    grid->addWidget(dialogs::horizontalLine(this), row++, 0, 1, 2);
    row = m_run.place(grid, row, this);
    grid->addWidget(m_checkBoxAutoRun, row++, 0, 1, 2);
    grid->addWidget(label("label_9", tr("Статус:")), row, 0);
    grid->addWidget(m_widgetDeviceStatus, row++, 1);
    grid->addWidget(dialogs::horizontalLine(this, "line_2"), row++, 0, 1, 2);
    grid->addWidget(m_labelDelayExit, row, 0);
    grid->addWidget(m_spinBoxDelayExit, row++, 1, Qt::AlignLeft);
    row = m_diagnostic.place(grid, row, this, "label_11");
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    QSplitter* splitter = dialogs::makeDeviceOptionsSplitter(this, &m_run.editGlobalOptions, &m_run.editLocalOptions);
    layout->addWidget(splitter, 1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_editName);
    setTabOrder(m_editName, m_run.comboBoxAccessLevel);
    setTabOrder(m_run.comboBoxAccessLevel, m_spinBoxDelayExit);

    m_comboBoxLibraryName->setMaxLength(DescribeDevice::lenNameDevice());
    if (QLineEdit* edit = m_comboBoxLibraryName->lineEdit())
        edit->setPlaceholderText(tr("<input name library>"));
    dialogs::applyDeviceManifest(explorer::deviceManifestPath(m_device), m_run.editGlobalOptions, m_run.editLocalOptions,
                                 this);
    PropertyDeviceDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyDeviceDialog::setModified);
    connect(m_comboBoxLibraryName, &QComboBox::currentTextChanged, this, &PropertyDeviceDialog::setModified);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyDeviceDialog::setModified);
    connect(m_checkBoxAutoRun, &QCheckBox::toggled, this, &PropertyDeviceDialog::setModified);
    connect(m_spinBoxDelayExit, qOverload<int>(&QSpinBox::valueChanged), this, &PropertyDeviceDialog::setModified);
    m_run.connect(this, [this] { setModified(); });
    m_diagnostic.connect(this, m_editName, [this] { setModified(); });
    restoreDialogGeometry();
    PropertyDeviceDialog::updateUI();
}


bool PropertyDeviceDialog::typeKept() const
{
    // A stored type the box does not offer is shown as its only choice and never written.
    return !m_comboBoxType->isEnabled();
}

bool PropertyDeviceDialog::hasIdleStop() const
{
    const DescribeDevice::Type type = m_comboBoxType->typeDevice();
    return type == DescribeDevice::Type::UserTool || type == DescribeDevice::Type::UserService;
}

void PropertyDeviceDialog::loadFromDescribe()
{
    m_labelGID->setText(m_device.gid().toString());
    m_checkBoxWork->setChecked(m_device.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_device.status());
    m_editName->setText(m_device.name());
    const DescribeDevice::Type type = m_device.type();
    m_comboBoxLibraryName->setTypeDevice(type);
    m_comboBoxLibraryName->setCurrentText(m_device.nameDevice());
    m_comboBoxType->setTypeDevice(type);
    if (m_comboBoxType->isEnabled() && (m_comboBoxType->currentIndex() < 0 || m_comboBoxType->typeDevice() != type)) {
        const int index = m_comboBoxType->count();
        m_comboBoxType->addItem(DescribeDevice::typeIcon(type), DescribeDevice::typeStringTr(type), int(type));
        m_comboBoxType->setCurrentIndex(index);
        m_comboBoxType->setEnabled(false);
    }
    m_run.load(m_device, m_device.permission());
    m_checkBoxAutoRun->setChecked(m_device.isAutoRun());
    m_widgetDeviceStatus->setGidDevice(m_device.gid());
    dialogs::setClampedValue(m_spinBoxDelayExit, hasIdleStop() ? m_device.borderSleepingForExit() : 0u);
    m_diagnostic.load(m_device.gidDiagParameter(), m_device.name());
    setWindowTitle(tr("Property device") + QStringLiteral(" \"%1\"").arg(m_device.name()));
    setWindowIcon(QIcon(m_device.icon()));
}

bool PropertyDeviceDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_device.isEnableWork() || m_editName->text() != m_device.name()
           || m_comboBoxLibraryName->currentText() != m_device.nameDevice()
           || m_run.differs(m_device) || (!typeKept() && m_comboBoxType->typeDevice() != m_device.type())
           || m_checkBoxAutoRun->isChecked() != m_device.isAutoRun()
           || m_diagnostic.parameter() != m_device.gidDiagParameter()
           || (hasIdleStop() && unsigned(m_spinBoxDelayExit->value()) != m_device.borderSleepingForExit());
}

void PropertyDeviceDialog::saveToDescribe()
{
    m_device.setEnableWork(m_checkBoxWork->isChecked());
    m_device.setName(m_editName->text());
    m_device.setNameDevice(m_comboBoxLibraryName->currentText());
    m_run.save(m_device);
    if (!typeKept())
        m_device.setType(m_comboBoxType->typeDevice());
    m_device.setAutoRun(m_checkBoxAutoRun->isChecked());
    if (hasIdleStop())
        m_device.setBorderSleepingForExit(unsigned(m_spinBoxDelayExit->value()));
    m_device.setGidDiagParameter(m_diagnostic.parameter());
}

void PropertyDeviceDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    if (!typeKept())
        m_comboBoxLibraryName->setTypeDevice(m_comboBoxType->typeDevice());
    m_run.checkBoxEnableRun->setEnabled(m_device.gid().isGlobal());
    m_labelDelayExit->setVisible(hasIdleStop());
    m_spinBoxDelayExit->setVisible(hasIdleStop());
    m_diagnostic.showStatus(!m_device.gidDiagParameter().isEmpty());
    showWorkState(!m_editName->text().isEmpty() && !m_comboBoxLibraryName->currentText().isEmpty());
}
