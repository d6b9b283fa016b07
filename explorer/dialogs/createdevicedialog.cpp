#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/lists/describedevicelist.h"
#include "core/model/describedummy.h"
#include "core/plugin/applicationconfig.h"
#include "core/types/corelog.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/librarydevice.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/permissionedit.h"
#include "platform/clipboard/clipboard.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

bool hasIdleStop(DescribeDevice::Type type)
{
    return type == DescribeDevice::Type::UserTool || type == DescribeDevice::Type::UserService;
}

const char* const kPathProperty = "templatePath";

} // namespace

QString CreateDeviceDialog::templateFolder(DescribeDevice::Type type)
{
    const char* sub = nullptr;
    switch (type) {
    case DescribeDevice::Type::SystemService:
        sub = "SystemServices/";
        break;
    case DescribeDevice::Type::UserTool:
        sub = "UserTools/";
        break;
    case DescribeDevice::Type::UserService:
        sub = "UserServices/";
        break;
    default:
        return QString();
    }
    return ApplicationConfig::pathAssets() + QStringLiteral("/templates/plugins/") + QLatin1String(sub);
}

CreateDeviceDialog::CreateDeviceDialog(DescribeDevice::Type type, QWidget* parent) : CreateRecordDialog(parent), m_type(type)
{
    m_menuTemplates = dialogs::named<QMenu>("menuTemplates", this);
    dialogs::setUpCreationWindow(this, "CreateDeviceDialog", tr("Create device"));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_comboBoxType = dialogs::named<ComboBoxDeviceType>("comboBoxType", this);
    m_editName = dialogs::nameEdit(this, tr("<введите имя устройства>"), DescribeDevice::lenName());
    m_comboBoxLibraryName = dialogs::named<LibraryDeviceEdit>("comboBoxLibraryName", this);
    m_run.make(this, {tr("Разрешить запуск (глобально)"), "labelPermission", false,
                      tr("<html><head/><body><p>Разрешить запуск устройства на<span style=\" font-weight:600;\"> "
                         "любом узле</span> системы&lt;br&gt;(с учетом заданного расположения)</p></body></html>"),
                      false, true});
    m_checkBoxAutoRun = dialogs::named<QCheckBox>("checkBoxAutoRun", tr("Автоматически запускать при старте системы"), this);
    m_labelDelayExit = label("labelDelayExit", tr("При простое останавливать:"));
    m_spinBoxDelayExit = dialogs::named<QSpinBox>("spinBoxDelayExit", this);
    m_spinBoxDelayExit->setPrefix(tr("через "));
    m_spinBoxDelayExit->setSuffix(tr(" сек."));
    m_spinBoxDelayExit->setSpecialValueText(tr("Отключено"));
    m_spinBoxDelayExit->setRange(0, 999999);
    m_spinBoxDelayExit->setValue(0);
    m_editDiagParameter = dialogs::named<ReceiverEditWidget>("editDiagParameter", this);

    int row = 0;
    grid->addWidget(label("label_5", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_2", tr("Библиотека:")), row, 0);
    grid->addWidget(m_comboBoxLibraryName, row++, 1);
    grid->addWidget(dialogs::horizontalLine(this), row++, 0, 1, 2);
    row = m_run.place(grid, row, this);
    grid->addWidget(m_checkBoxAutoRun, row++, 1);
    grid->addWidget(dialogs::horizontalLine(this, "line_2"), row++, 0, 1, 2);
    grid->addWidget(m_labelDelayExit, row, 0);
    grid->addWidget(m_spinBoxDelayExit, row++, 1);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), row, 0);
    grid->addWidget(m_editDiagParameter, row++, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    QSplitter* splitter = dialogs::makeDeviceOptionsSplitter(this, &m_run.editGlobalOptions, &m_run.editLocalOptions);
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    m_buttonTemplates = dialogs::named<QToolButton>("buttonTemplates", this);
    m_buttonTemplates->setIcon(QIcon(QStringLiteral(":/Resources/document.png")));
    m_buttonTemplates->setText(tr("Шаблоны"));
    m_buttonTemplates->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_buttonTemplates->setPopupMode(QToolButton::MenuButtonPopup);
    m_buttonTemplates->setMenu(m_menuTemplates);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(m_buttonTemplates);
    bottom->addWidget(m_buttonBox, 1);
    layout->addLayout(bottom);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateDeviceDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateDeviceDialog::reject);
    setTabOrder(m_comboBoxType, m_editName);
    setTabOrder(m_editName, m_comboBoxLibraryName);
    setTabOrder(m_comboBoxLibraryName, m_run.checkBoxEnableRun);
    setTabOrder(m_run.checkBoxEnableRun, m_run.comboBoxAccessLevel);
    setTabOrder(m_run.comboBoxAccessLevel, m_run.spinBoxDequeRun);
    setTabOrder(m_run.spinBoxDequeRun, m_checkBoxAutoRun);
    setTabOrder(m_checkBoxAutoRun, m_spinBoxDelayExit);
    setTabOrder(m_spinBoxDelayExit, m_buttonTemplates);

    m_comboBoxType->setTypeDevice(m_type);
    m_comboBoxType->setEnabled(m_type == DescribeDevice::Type::UnknownType);
    m_comboBoxLibraryName->setMaxLength(DescribeDevice::lenNameDevice());
    if (QLineEdit* edit = m_comboBoxLibraryName->lineEdit())
        edit->setPlaceholderText(tr("<input name library>"));
    m_comboBoxLibraryName->setTypeDevice(m_comboBoxType->typeDevice());
    m_run.startNew(false);
    m_editDiagParameter->setScopeParameter(2);

    connect(m_editName, &QLineEdit::textChanged, this, &CreateDeviceDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, m_editDiagParameter, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_comboBoxLibraryName, &QComboBox::currentTextChanged, this, &CreateDeviceDialog::updateUI);
    connect(m_run.editPermission, &PermissionEditWidget::valueChanged, this, &CreateDeviceDialog::updateUI);
    connect(m_editDiagParameter, &ReceiverEditWidget::gidParameterChanged, this, &CreateDeviceDialog::updateUI);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CreateDeviceDialog::currentIndexTypeChanged);
    connect(m_buttonTemplates, &QToolButton::clicked, m_buttonTemplates, &QToolButton::showMenu);
    connect(m_menuTemplates, &QMenu::aboutToShow, this, &CreateDeviceDialog::initMenuTemplates);
    updateUI();
}

void CreateDeviceDialog::currentIndexTypeChanged(int)
{
    m_comboBoxLibraryName->setTypeDevice(m_comboBoxType->typeDevice());
    updateUI();
}

void CreateDeviceDialog::updateUI()
{
    m_editName->setStyleSheet(m_editName->text().isEmpty() ? styleWarningLineEdit() : QString());
    const DescribeDevice::Type type = m_comboBoxType->typeDevice();
    m_labelDelayExit->setVisible(hasIdleStop(type));
    m_spinBoxDelayExit->setVisible(hasIdleStop(type));
    m_buttonTemplates->setEnabled(m_type != DescribeDevice::Type::IoDriver);
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_editName->text().isEmpty() && type != DescribeDevice::Type::UnknownType &&
                     !m_comboBoxLibraryName->currentText().isEmpty());
}

void CreateDeviceDialog::initMenuTemplates()
{
    m_menuTemplates->clear();
    switch (m_type) {
    case DescribeDevice::Type::SystemService:
    case DescribeDevice::Type::UserTool:
    case DescribeDevice::Type::UserService:
        initMenuDeviceTemplate(m_menuTemplates, m_type);
        break;
    case DescribeDevice::Type::UnknownType: {
        const std::pair<const char*, DescribeDevice::Type> groups[] = {
            {QT_TR_NOOP("User tools"), DescribeDevice::Type::UserTool},
            {QT_TR_NOOP("User services"), DescribeDevice::Type::UserService},
            {QT_TR_NOOP("System services"), DescribeDevice::Type::SystemService}};
        for (const auto& [title, type] : groups) {
            auto* sub = new QMenu(tr(title), m_menuTemplates);
            initMenuDeviceTemplate(sub, type);
            if (sub->isEmpty())
                delete sub;
            else
                m_menuTemplates->addMenu(sub);
        }
        break;
    }
    default:
        break;
    }
}

void CreateDeviceDialog::initMenuDeviceTemplate(QMenu* menu, const DescribeDevice::Type& type)
{
    const QString folder = templateFolder(type);
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    const QStringList files =
        dir.entryList(QStringList{QStringLiteral("*.DescribeDevice")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString path = dir.filePath(file);
        const QList<DescribeDeviceDummy> devices = Clipboard::restoreListDeviceFromFile(path);
        if (devices.isEmpty()) {
            ulvoCritical("CreateDeviceDialog::initMenuDeviceTemplate") << "File" << file << "is not contains DescribeDevice";
            continue;
        }
        const DescribeDevice& first = devices.first();
        if (first.type() != type) {
            ulvoCritical("CreateDeviceDialog::initMenuDeviceTemplate")
                << "File" << file << "is not contains describe" << DescribeDevice::typeString(type);
            continue;
        }
        // The name is the template's own text: a menu entry shows it plainly (an ampersand stays one).
        QString text = first.name();
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(QIcon(first.icon()), text);
        action->setProperty(kPathProperty, path);
        connect(action, &QAction::triggered, this, [this, path] { createDeviceFromTemplate(path); });
    }
}

void CreateDeviceDialog::createDeviceFromTemplate(const QString& path)
{
    const QList<DescribeDeviceDummy> devices = Clipboard::restoreListDeviceFromFile(path);
    if (devices.isEmpty())
        return;
    const DescribeDevice& device = devices.first();
    if (!device.isValid()) {
        ulvoCritical("CreateDeviceDialog::createDeviceFromTemplate") << "Can not create device from template" << path;
        return;
    }
    m_editName->setText(device.name());
    m_comboBoxLibraryName->setCurrentText(device.nameDevice());
    m_spinBoxDelayExit->setValue(int(qMin<uint>(device.borderSleepingForExit(), uint(m_spinBoxDelayExit->maximum()))));
    m_run.loadTemplate(device);
    m_comboBoxType->setTypeDevice(device.type());
    m_checkBoxAutoRun->setChecked(device.isAutoRun());
    m_editDiagParameter->setGidParameter(device.gidDiagParameter());
    // Setting the type re-offered the libraries; the template's library stays the text.
    m_comboBoxLibraryName->setCurrentText(device.nameDevice());
    updateUI();
}

void CreateDeviceDialog::accept()
{
    const DescribeDevice::Type type = m_comboBoxType->typeDevice();
    DescribeDeviceDummy device;
    device.setName(m_editName->text());
    device.setNameDevice(m_comboBoxLibraryName->currentText());
    device.setBorderSleepingForExit(hasIdleStop(type) ? unsigned(m_spinBoxDelayExit->value()) : 0u);
    m_run.save(device);
    device.setType(type);
    device.setAutoRun(m_checkBoxAutoRun->isChecked());
    device.setGidDiagParameter(m_editDiagParameter->gidParameter());
    // Appended first: a refusal keeps the dialog and its form open.
    DescribeDeviceList list;
    if (!takeAppended(list.append(device), tr("Device is not appended!")))
        return;
    QDialog::accept();
}
