#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"

#include "core/lists/describecomplexlist.h"
#include "core/model/describedummy.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/shell/configiodriver.h"

#include <QLineEdit>

CreateComplexDialog::CreateComplexDialog(const DescribeDevice& device, QWidget* parent)
    : CreateDriverUnitDialog(parent), m_device(device)
{
    dialogs::setUpCreationWindow(this, "CreateComplexDialog", tr("Create complex"), ":/Resources/complex.png");

    makeUnitParts(tr("<введите имя комплекса>"));
    m_editIoDriver = dialogs::named<IoDriverEditWidget>("editIoDriver", this);
    // One reading serves the caption, the scheme, the title and the default name: the default name
    // is the alias only when the driver's configuration text was read.
    {
        const ConfigIoDriver config(m_device);
        applyDriverConfiguration(config, dialogs::DriverKind::Complex, tr("Complex"));
    }
    m_editName->setMaxLength(DescribeComplex::lenName());
    m_editIoDriver->setIoDriver(m_device.gid());
    m_editIoDriver->setEnabled(false);
    // Laid out and connected once the default name is in: a name handed to a new diagnostic
    // parameter is only one the user typed.
    layOutUnitForm({{"label_4", tr("I/O driver:"), m_editIoDriver}, {"label", tr("Имя:"), m_editName}},
                   tr("Options:"));
}

void CreateComplexDialog::accept()
{
    // The record is appended first: the dialog closes with Accepted only when the data server took
    // it, and a refusal leaves the form open as typed.
    DescribeComplexDummy complex;
    complex.setName(m_editName->text());
    complex.setGidDiagParameter(m_editDiagParameter->gidParameter());
    complex.setOptions(m_editOptions->options());
    complex.setGidDevice(m_editIoDriver->ioDriver());
    complex.setEnableWork(true);
    DescribeComplexList list;
    if (!takeAppended(list.append(complex), tr("Complex is not appended!")))
        return;
    QDialog::accept();
}
