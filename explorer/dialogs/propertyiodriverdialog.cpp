/*
 * Edits the record of one I/O driver through a form, with m_device as the working copy. The
 * constructor builds the widgets, takes the driver title and the option schemes from its manifest,
 * fills the form from m_device and only then connects the change signals. After that an edit leads
 * to setModified, isModified answers by comparing the widgets with m_device, and saveToDescribe
 * moves the form back into m_device. updateUI derives the enabled, visible and marked states from
 * the form and the record.
 */
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/propertyform_p.h"
#include "explorer/dialogs/recordgroups_p.h"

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
    m_editName = dialogs::nameEdit(this, tr("<введите имя устройства>"), DescribeDevice::lenName());
    m_run.make(this, {tr("Разрешить запуск (глобально)"), "labelPermission", true});
    m_diagnostic.make(this, {false, true});

    int row = 0;
    row = addWorkRows(grid, row, this, "label_4", m_labelGID);
    grid->addWidget(label("label_5", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    row = m_run.place(grid, row, this);
    row = m_diagnostic.place(grid, row, this, "label_8");
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // The splitter helper hands back the two option editors through the pointers to m_run's
    // fields, so it has to run before the manifest schemes below are given to those editors.
    QSplitter* splitter =
        dialogs::makeOptionsSplitter(this, {"splitter", "widgetGlobalOptions", "label_3", "widgetLocalOptions", "label_9"},
                                     &m_run.editGlobalOptions, &m_run.editLocalOptions);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);
    addFormFoot(layout);


    // The driver as its manifest names it; the configuration reader throws nothing and logs why a
    // manifest gives no driver.
    const QString path = ConfigIoDriver::manifestPathOfDevice(m_device);
    // A device without a manifest path, or with a path that is no file, skips the reader and
    // leaves the type box empty for the fallback entry below.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const ConfigIoDriver config(path);
        if (config.isValidManifest()) {
            m_comboBoxType->addItem(QIcon(DescribeDevice::icon(config.library(), true)), config.title(),
                                    config.library());
            // Either scheme pointer may be null; that editor then simply gets no scheme.
            if (const libconfig::Setting* scheme = config.globalOptions())
                m_run.editGlobalOptions->setScheme(*scheme);
            if (const libconfig::Setting* scheme = config.localOptions())
                m_run.editLocalOptions->setScheme(*scheme);
        }
    }
    // The box is empty here when there was no file or the manifest was not valid. A valid manifest
    // has already put one entry in it.
    if (m_comboBoxType->count() == 0)
        m_comboBoxType->addItem(QIcon(QStringLiteral(":/Resources/stop-circle.png")), tr("No available i/o drivers"));
    // Loading comes before the connections below, so filling the widgets does not call
    // setModified. The qualified name fixes the call to this class, which is as far as a
    // constructor can reach.
    PropertyIoDriverDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyIoDriverDialog::setModified);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyIoDriverDialog::setModified);
    m_run.connect(this, [this] { setModified(); });
    m_diagnostic.connect(this, m_editName, [this] { setModified(); });
    restoreDialogGeometry();
    PropertyIoDriverDialog::updateUI();
}


// Gives the run group the permission to show at load time. The changes are made to a local
// Permission, which is returned and not written to m_device here.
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
    m_run.load(m_device, formPermission());
    m_diagnostic.load(m_device.gidDiagParameter(), m_device.name());
    setWindowTitle(tr("Property i/o server") + QStringLiteral(" \"%1\"").arg(m_device.name()));
    setWindowIcon(QIcon(m_device.icon()));
}

// True as soon as one compared field differs from m_device, so typing a change and then undoing it
// by hand counts as unmodified again.
bool PropertyIoDriverDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_device.isEnableWork() || m_editName->text() != m_device.name()
           || m_run.differs(m_device) || m_diagnostic.parameter() != m_device.gidDiagParameter();
}

void PropertyIoDriverDialog::saveToDescribe()
{
    m_device.setEnableWork(m_checkBoxWork->isChecked());
    m_device.setName(m_editName->text());
    // Type, autorun and the exit border come from no widget: each save sets IoDriver, true and 0,
    // whatever the record held before.
    m_device.setType(DescribeDevice::Type::IoDriver);
    m_run.save(m_device);
    m_device.setAutoRun(true);
    m_device.setBorderSleepingForExit(0);
    m_device.setGidDiagParameter(m_diagnostic.parameter());
}

void PropertyIoDriverDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    // The stored parameter decides this, not the one now chosen in the form, so the status changes
    // only after a save or a new record.
    m_diagnostic.showStatus(!m_device.gidDiagParameter().isEmpty());
    m_run.checkBoxEnableRun->setVisible(m_device.gid().isGlobal());
    showWorkState(!m_editName->text().isEmpty());
}
