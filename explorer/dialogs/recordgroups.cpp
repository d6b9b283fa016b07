#include "explorer/dialogs/recordgroups_p.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/types/permission.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/generatorwidget.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/pathedit.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/eventsourcedebug.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>

namespace dialogs {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("dialogs", source);
}

} // namespace

void DiagnosticGroup::make(QWidget* owner, Frames frames)
{
    editDiagParameter = named<ReceiverEditWidget>("editDiagParameter", owner);
    if (frames.editor) {
        editDiagParameter->setFrameShape(QFrame::StyledPanel);
        editDiagParameter->setFrameShadow(QFrame::Plain);
    }
    editDiagParameter->setScopeParameter(2);
    labelDiagnosticStatus = label(owner, "labelDiagnosticStatus", text("Статус диагностики:"));
    widgetDiagnosticParameter = named<DiagnosticParameterStatusWidget>("widgetDiagnosticParameter", owner);
    if (frames.status)
        widgetDiagnosticParameter->setFrameStyle(int(QFrame::Panel) | int(QFrame::Sunken));
}

int DiagnosticGroup::place(QGridLayout* grid, int row, QWidget* owner, const char* labelName) const
{
    grid->addWidget(label(owner, labelName, text("Диагностический параметр:")), row, 0);
    grid->addWidget(editDiagParameter, row++, 1);
    grid->addWidget(labelDiagnosticStatus, row, 0);
    grid->addWidget(widgetDiagnosticParameter, row++, 1);
    return row;
}

void DiagnosticGroup::connect(QObject* context, QLineEdit* name, const std::function<void()>& modified) const
{
    QObject::connect(editDiagParameter, &ReceiverEditWidget::gidParameterChanged, context, modified);
    QObject::connect(name, &QLineEdit::textChanged, editDiagParameter, &ReceiverEditWidget::setNameNewReceiver);
}

void DiagnosticGroup::load(const GID_Par& gid, const QString& name) const
{
    editDiagParameter->setNameNewReceiver(name);
    editDiagParameter->setGidParameter(gid);
    widgetDiagnosticParameter->setGidParameter(gid);
}

const GID_Par& DiagnosticGroup::parameter() const
{
    return editDiagParameter->gidParameter();
}

void DiagnosticGroup::showStatus(bool diagnosed) const
{
    labelDiagnosticStatus->setVisible(diagnosed);
    widgetDiagnosticParameter->setVisible(diagnosed);
}

void AlgorithmFields::makeNameAndFile(QWidget* owner)
{
    editName = nameEdit(owner, text("<введите имя алгоритма>"), DescribeAlgorithm::lenName());
    editFileName = named<ScriptFileEdit>("editFileName", owner);
}

void AlgorithmFields::makeOptionsAndNote(QWidget* owner)
{
    editOptions = named<OptionsWidget>("editOptions", owner);
    editNote = named<QPlainTextEdit>("editNote", owner);
}

int AlgorithmFields::placeNameAndFile(QGridLayout* grid, int row, QWidget* owner) const
{
    grid->addWidget(label(owner, "label", text("Имя алгоритма:")), row, 0);
    grid->addWidget(editName, row++, 1);
    grid->addWidget(label(owner, "label_5", text("Файл скрипта:")), row, 0);
    grid->addWidget(editFileName, row++, 1);
    return row;
}

int AlgorithmFields::placeOptionsAndNote(QGridLayout* grid, int row, QWidget* owner) const
{
    grid->addWidget(label(owner, "label_6", text("Опции:")), row++, 0, 1, 2);
    grid->addWidget(editOptions, row++, 0, 1, 2);
    grid->addWidget(label(owner, "label_3", text("Описание:")), row++, 0, 1, 2);
    grid->addWidget(editNote, row++, 0, 1, 2);
    return row;
}

void AlgorithmFields::load(const DescribeAlgorithm& algorithm) const
{
    editName->setText(algorithm.name());
    editFileName->setFileName(algorithm.fileName());
    editOptions->setOptions(algorithm.options());
    editNote->setPlainText(algorithm.note());
}

bool AlgorithmFields::differs(const DescribeAlgorithm& algorithm) const
{
    return editName->text() != algorithm.name() || editFileName->fileName() != algorithm.fileName()
           || editOptions->options() != algorithm.options() || editNote->toPlainText() != algorithm.note();
}

void AlgorithmFields::write(DescribeAlgorithm& algorithm) const
{
    algorithm.setName(editName->text());
    algorithm.setFileName(editFileName->fileName());
    algorithm.setOptions(editOptions->options());
    algorithm.setNote(editNote->toPlainText());
}

void ArchiveFields::make(QWidget* owner)
{
    editName = nameEdit(owner, text("<введите имя архива>"), DescribeArchive::lenName());
    spinBoxEventPerRec = named<QSpinBox>("spinBoxEventPerRec", owner);
    spinBoxEventPerRec->setRange(1, 99999);
    spinBoxEventPerRec->setSuffix(text(" event(s)"));
    spinBoxDurationStore = named<QSpinBox>("spinBoxDurationStore", owner);
    spinBoxDurationStore->setRange(1, 999999);
    spinBoxDurationStore->setSuffix(text(" day(s)"));
    checkBoxSaveDuplicateEvent =
        named<QCheckBox>("checkBoxSaveDuplicateEvent", text("Фильтровать повторяющиеся данные"), owner);
    labelPeriod = label(owner, "labelPerionSaveDuplicateEvent", text("Сохранять не чаще:"));
    timeEditPeriod = named<QTimeEdit>("timeEditPerionSaveDuplicateEvent", owner);
    setupPeriodEdit(timeEditPeriod);
}

void ArchiveFields::showPeriod() const
{
    const bool filtered = checkBoxSaveDuplicateEvent->isChecked();
    labelPeriod->setVisible(filtered);
    timeEditPeriod->setVisible(filtered);
}

void ConnectionFields::make(QWidget* owner)
{
    editName = nameEdit(owner, text("<введите имя соединения>"), DescribeConnection::lenName());
    editIpAddress = named<QLineEdit>("editIpAddress", owner);
    editIpAddress->setPlaceholderText(text("<введите IP адрес>"));
    spinBoxIpPort = named<QSpinBox>("spinBoxIpPort", owner);
    spinBoxIpPort->setRange(0, 65535);
}

int ConnectionFields::place(QGridLayout* grid, int row, QWidget* owner, const QString& portText) const
{
    grid->addWidget(label(owner, "label", text("Имя:")), row, 0);
    grid->addWidget(editName, row++, 1);
    auto* address = new QHBoxLayout;
    address->addWidget(editIpAddress, 1);
    QLabel* portLabel = label(owner, "label_4", portText);
    portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    address->addWidget(portLabel);
    address->addWidget(spinBoxIpPort);
    grid->addWidget(label(owner, "label_3", text("Адрес TCP/IP:")), row, 0);
    grid->addLayout(address, row++, 1);
    return row;
}

void ConnectionFields::load(const DescribeConnection& connection) const
{
    editName->setText(connection.name());
    editIpAddress->setText(connection.ipAddress());
    spinBoxIpPort->setValue(int(connection.ipPort()));
}

bool ConnectionFields::differs(const DescribeConnection& connection) const
{
    return editName->text() != connection.name() || editIpAddress->text() != connection.ipAddress()
           || spinBoxIpPort->value() != int(connection.ipPort());
}

void ConnectionFields::write(DescribeConnection& connection) const
{
    connection.setName(editName->text());
    connection.setIpAddress(editIpAddress->text());
    connection.setIpPort(quint16(spinBoxIpPort->value()));
}

void DebugControls::connectApply(QObject* context, EventSourceDebug* source) const
{
    QObject::connect(buttonApplyValue, &QPushButton::clicked, context, [this, source] {
        source->fireValue(editNewValue->text(), comboBoxNewStatus->stateObject());
    });
}

bool DebugControls::applyOnEnter(QObject* watched, QEvent* event) const
{
    if (watched != editNewValue || event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    buttonApplyValue->setFocus();
    buttonApplyValue->click(); // a disabled button does nothing
    return true;
}

void DebugControls::acceptValues(bool analog, bool discrete, QObject* owner) const
{
    if (analog)
        editNewValue->setValidator(new QDoubleValidator(owner));
    else if (discrete)
        editNewValue->setValidator(new QIntValidator(owner));
    else
        editNewValue->setValidator(nullptr);
}

void DebugControls::restore(const QString& group, QTabWidget* tabs) const
{
    QSettings settings;
    settings.beginGroup(group);
    widgetGenerator->restore(settings.value(QStringLiteral("Generator")).toByteArray());
    const int tab = settings.value(QStringLiteral("currentTab"), 0).toInt();
    tabs->setCurrentIndex(tab >= 0 && tab < tabs->count() ? tab : 0);
    buttonChart->setChecked(settings.value(QStringLiteral("showChart"), true).toBool());
    settings.endGroup();
}

void DebugControls::store(const QString& group, const QTabWidget* tabs) const
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("Generator"), widgetGenerator->save());
    settings.setValue(QStringLiteral("currentTab"), tabs->currentIndex());
    settings.setValue(QStringLiteral("showChart"), buttonChart->isChecked());
    settings.endGroup();
}

void DeviceRunGroup::make(QWidget* owner, const Look& look)
{
    this->look = look;
    auto makePermission = [&] {
        labelPermission = label(owner, look.permissionLabel, text("Разрешение на запуск:"));
        editPermission = named<PermissionEditWidget>("editPermission", owner);
        if (look.framedPermission) {
            editPermission->setFrameShape(QFrame::StyledPanel);
            editPermission->setFrameShadow(QFrame::Sunken);
        }
    };
    if (look.permissionFirst)
        makePermission();
    checkBoxEnableRun = named<QCheckBox>("checkBoxEnableRun", look.enableText, owner);
    checkBoxEnableRun->setToolTip(
        !look.enableTip.isEmpty()
            ? look.enableTip
            : text("<html><head/><body><p>Разрешить запуск устройства на<span style=\" font-weight:600;\"> любом "
                   "узле</span> системы (с учетом заданного расположения)</p></body></html>"));
    comboBoxAccessLevel = named<ComboBoxAccessLevel>("comboBoxAccessLevel", owner);
    if (!look.permissionFirst)
        makePermission();
    spinBoxDequeRun = named<QSpinBox>("spinBoxDequeRun", owner);
    spinBoxDequeRun->setRange(0, 99);
    spinBoxDequeRun->setValue(10);
}

int DeviceRunGroup::place(QGridLayout* grid, int row, QWidget* owner) const
{
    const auto permissionRow = [&] {
        grid->addWidget(labelPermission, row, 0);
        grid->addWidget(editPermission, row++, 1);
    };
    if (look.permissionFirst)
        permissionRow();
    if (look.creation)
        grid->addWidget(checkBoxEnableRun, row++, 1);
    else
        grid->addWidget(checkBoxEnableRun, row++, 0, 1, 2);
    grid->addWidget(label(owner, "label_6", look.roleText.isEmpty() ? text("Роль для запуска:") : look.roleText), row, 0);
    grid->addWidget(comboBoxAccessLevel, row++, 1);
    if (!look.permissionFirst)
        permissionRow();
    grid->addWidget(label(owner, look.creation ? "label_10" : "label_7", text("Очередь запуска:")), row, 0);
    if (look.creation)
        grid->addWidget(spinBoxDequeRun, row++, 1);
    else
        grid->addWidget(spinBoxDequeRun, row++, 1, Qt::AlignLeft);
    return row;
}

void DeviceRunGroup::startNew(bool enabled) const
{
    comboBoxAccessLevel->setCurrentIndex(0);
    const bool server = GID_Station(1).isSelf();
    checkBoxEnableRun->setVisible(server);
    labelPermission->setVisible(server);
    editPermission->setVisible(server);
    Permission permission;
    if (!server) {
        permission.setAll();
        permission.setNegative(false);
    }
    checkBoxEnableRun->setChecked(!server || enabled);
    editPermission->setValue(permission);
}

void DeviceRunGroup::loadTemplate(const DescribeDevice& device) const
{
    editGlobalOptions->setOptions(device.globalOptions());
    editLocalOptions->setOptions(device.localOptions());
    comboBoxAccessLevel->setLevelAccess(device.levelAccess());
    editPermission->setValue(device.permission());
    checkBoxEnableRun->setChecked(device.isEnableExecute());
    setClampedValue(spinBoxDequeRun, device.dequeExecute());
}

void DeviceRunGroup::connect(QObject* context, const std::function<void()>& modified) const
{
    QObject::connect(editGlobalOptions, &OptionsWidget::changed, context, modified);
    QObject::connect(editLocalOptions, &OptionsWidget::changed, context, modified);
    QObject::connect(comboBoxAccessLevel, qOverload<int>(&QComboBox::currentIndexChanged), context, modified);
    QObject::connect(checkBoxEnableRun, &QCheckBox::toggled, context, modified);
    QObject::connect(spinBoxDequeRun, qOverload<int>(&QSpinBox::valueChanged), context, modified);
    QObject::connect(editPermission, &PermissionEditWidget::valueChanged, context, modified);
}

void DeviceRunGroup::load(const DescribeDevice& device, const Permission& permission) const
{
    loadTemplate(device);
    editPermission->setValue(permission);
    checkBoxEnableRun->setChecked(device.isEnableExecute() || device.gid().isLocal());
}

bool DeviceRunGroup::differs(const DescribeDevice& device) const
{
    return editGlobalOptions->options() != device.globalOptions()
           || editLocalOptions->options() != device.localOptions()
           || comboBoxAccessLevel->levelAccess() != device.levelAccess()
           || checkBoxEnableRun->isChecked() != device.isEnableExecute()
           || editPermission->value() != device.permission()
           || unsigned(spinBoxDequeRun->value()) != device.dequeExecute();
}

void DeviceRunGroup::save(DescribeDevice& device) const
{
    device.setGlobalOptions(editGlobalOptions->options());
    device.setLocalOptions(editLocalOptions->options());
    device.setLevelAccess(comboBoxAccessLevel->levelAccess());
    device.setEnableExecute(checkBoxEnableRun->isChecked());
    device.setPermission(editPermission->value());
    device.setDequeExecute(unsigned(spinBoxDequeRun->value()));
}

} // namespace dialogs
