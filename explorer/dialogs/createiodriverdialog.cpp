#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/lists/describedevicelist.h"
#include "core/model/describedummy.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/shell/configiodriver.h"
#include "explorer/shell/shellutils.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

CreateIoDriverDialog::CreateIoDriverDialog(const QString& group, QWidget* parent)
    : CreateRecordDialog(parent), m_name(tr("Driver"))
{
    dialogs::setUpCreationWindow(this, "CreateIoDriverDialog", tr("Create i/o driver"), ":/Resources/cog.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_comboBoxType = dialogs::named<QComboBox>("comboBoxType", this);
    m_comboBoxType->setIconSize(QSize(32, 32));
    m_editName = dialogs::nameEdit(this, tr("<введите имя сервера ввода/вывода>"), DescribeDevice::lenName());
    m_run.make(this, {tr("Разрешить запуск (глобально)"), "labelPermission", false, {}, true, true, tr("Роль:")});
    m_editReceiver = dialogs::named<ReceiverEditWidget>("editReceiver", this);

    int row = 0;
    grid->addWidget(label("label_5", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    row = m_run.place(grid, row, this);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), row, 0);
    grid->addWidget(m_editReceiver, row++, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    QSplitter* splitter =
        dialogs::makeOptionsSplitter(this, {"splitter", "layoutWidget", "label_3", "layoutWidget_2", "label_9"},
                                     &m_run.editGlobalOptions, &m_run.editLocalOptions);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateIoDriverDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateIoDriverDialog::reject);

    fillDrivers(group);
    m_editName->setText(m_name);
    m_editReceiver->setScopeParameter(2);
    m_run.startNew(true);

    connect(m_editName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_name = text;
        updateUI();
    });
    connect(m_run.editPermission, &PermissionEditWidget::valueChanged, this, &CreateIoDriverDialog::updateUI);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateIoDriverDialog::updateUI);
    updateUI();
}

void CreateIoDriverDialog::fillDrivers(const QString& group)
{
    // Listing the drivers reads their manifests only: a driver library is loaded by nobody but the
    // device runtime, and the dialogs that need a driver's configuration text.
    const QString folder = pathApplication() + QDir::separator();
    const QStringList files =
        QDir(folder).entryList(QStringList{QStringLiteral("*.manifest")}, QDir::Files | QDir::NoDotAndDotDot,
                               QDir::NoSort);
    for (const QString& file : files) {
        if (file == QLatin1String("Microsoft.DTfW.DHL.manifest"))
            continue;
        ConfigIoDriver config;
        if (!config.openManifest(folder + file))
            continue;
        if (!group.isEmpty() && group.compare(config.group(), Qt::CaseInsensitive) != 0)
            continue;
        m_comboBoxType->addItem(QIcon(DescribeDevice::icon(config.library(), false)), config.title(),
                                config.library());
    }
    if (m_comboBoxType->count() == 0)
        m_comboBoxType->addItem(QIcon(QStringLiteral(":/Resources/stop-circle.png")), tr("No available i/o drivers"));
}

void CreateIoDriverDialog::updateUI()
{
    m_editName->setStyleSheet(m_name.isEmpty() ? styleWarningLineEdit() : QString());
    const bool library = !m_comboBoxType->currentData().toString().isEmpty();
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!m_name.isEmpty() && library);
}

void CreateIoDriverDialog::accept()
{
    DescribeDeviceDummy device;
    device.setName(m_name);
    device.setNameDevice(m_comboBoxType->currentData().toString());
    device.setBorderSleepingForExit(0);
    m_run.save(device);
    device.setType(DescribeDevice::Type::IoDriver);
    device.setAutoRun(true);
    device.setGidDiagParameter(m_editReceiver->gidParameter());
    // Appended first: a refusal keeps the dialog and its form open.
    DescribeDeviceList list;
    if (!takeAppended(list.append(device), tr("I/O driver is not appended!")))
        return;
    QDialog::accept();
}
