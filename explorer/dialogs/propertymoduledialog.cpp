/*
 * Edits the record of one driver module, with m_module as the working copy. The constructor builds
 * the shared unit form, applies the driver manifest to the title and the options editor, loads the
 * record and connects the change signals afterwards. isModified compares the form with m_module
 * and saveToDescribe writes it back. A type missing from the type box is a special case that
 * loadFromDescribe sets up and the other two respect through typeKept.
 */
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/configiodriver.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

PropertyModuleDialog::PropertyModuleDialog(const DescribeModule& describe, QWidget* parent)
    : DriverUnitPropertyDialog(describe, parent), m_module(describe)
{
    setUpWindow("PropertyModuleDialog", tr("Property мodule"), ":/Resources/module.png");
    setModal(true);

    QFrame* line = makeUnitParts(tr("<введите имя модуля>"));
    m_comboBoxType = dialogs::named<ComboBoxModuleType>("comboBoxType", this);
    layOutUnitForm(line, {{"label", tr("Имя:"), m_editName}, {"label_6", tr("Тип:"), m_comboBoxType}}, tr("Опции:"));

    m_editName->setMaxLength(DescribeModule::lenName());
    // Without a valid manifest the title is the form's, with the name.
    applyDriverManifest(ConfigIoDriver::manifestPathOfModule(m_module), dialogs::DriverKind::Module,
                        tr("Property мodule"), m_editOptions);
    // Has to precede the connections, or filling the fields would be reported as edits.
    PropertyModuleDialog::loadFromDescribe();

    connectUnitForm();
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyModuleDialog::setModified);
    restoreDialogGeometry();
    PropertyModuleDialog::updateUI();
}


// The enabled flag of the type box doubles as the marker. Disabling the box for any other reason
// would also stop the type from being compared and saved, which is why updateUI leaves the box
// alone.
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
    const DescribeModule::Type type = m_module.type();
    m_comboBoxType->setTypeModule(type);
    // An unlisted type shows up as no selection or as a different type. With 3 entries and a
    // stored type of 9, the entry "Unknown type (9)" is added at index 3, selected, and the box
    // disabled. The isEnabled test keeps a second load from adding another such entry.
    if (m_comboBoxType->isEnabled() && (m_comboBoxType->currentIndex() < 0 || m_comboBoxType->typeModule() != type)) {
        const int index = m_comboBoxType->count();
        m_comboBoxType->addItem(tr("Unknown type (%1)").arg(int(type)), int(type));
        m_comboBoxType->setCurrentIndex(index);
        m_comboBoxType->setEnabled(false);
    }
    m_editOptions->setOptions(m_module.options());
    showDiagnostic(m_module.gidDiagParameter(), m_module.gid(), m_module.name());
    setWindowTitle(m_titlePattern.arg(m_module.name()));
}

bool PropertyModuleDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_module.isEnableWork() || m_editName->text() != m_module.name()
           || (!typeKept() && m_comboBoxType->typeModule() != m_module.type())
           || m_editOptions->options() != m_module.options()
           || m_diagnostic.parameter() != m_module.gidDiagParameter();
}

void PropertyModuleDialog::saveToDescribe()
{
    m_module.setEnableWork(m_checkBoxWork->isChecked());
    m_module.setName(m_editName->text());
    if (!typeKept())
        m_module.setType(m_comboBoxType->typeModule());
    m_module.setOptions(m_editOptions->options());
    m_module.setGidDiagParameter(m_diagnostic.parameter());
}

void PropertyModuleDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    // An empty name is the one thing in the form that is passed on as not valid here.
    showWorkState(!m_editName->text().isEmpty());
}
