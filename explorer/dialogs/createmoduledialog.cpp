#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"

#include "core/lists/describemodulelist.h"
#include "core/model/describedummy.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/shell/configiodriver.h"

#include <QLineEdit>

CreateModuleDialog::CreateModuleDialog(const DescribeComplex& complex, QWidget* parent)
    : CreateDriverUnitDialog(parent), m_complex(complex)
{
    dialogs::setUpCreationWindow(this, "CreateModuleDialog", tr("Create module"), ":/Resources/module.png");

    makeUnitParts(tr("<введите имя модуля>"));
    m_comboBoxType = dialogs::named<ComboBoxModuleType>("comboBoxType", this);
    {
        const ConfigIoDriver config(m_complex);
        applyDriverConfiguration(config, dialogs::DriverKind::Module, tr("Module"));
    }
    m_editName->setMaxLength(DescribeModule::lenName());
    m_comboBoxType->setTypeModule(DescribeModule::Type::Universal);
    // Laid out and connected once the default name is in: a name handed to a new diagnostic
    // parameter is only one the user typed.
    layOutUnitForm({{"label", tr("Имя:"), m_editName}, {"label_4", tr("Тип:"), m_comboBoxType}}, tr("Опции:"));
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
    if (!takeAppended(list.append(module), tr("Module is not appended!")))
        return;
    QDialog::accept();
}
