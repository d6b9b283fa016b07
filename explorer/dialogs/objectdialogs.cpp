#include "explorer/dialogs/objectdialogs.h"

#include "core/lists/describewatcher.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The stand-in form: one line of text and the buttons a dialog of its sort closes with.
void buildStandInForm(QDialog* dialog, const QString& text, QDialogButtonBox::StandardButtons buttons)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(text, dialog));
    auto* box = new QDialogButtonBox(buttons, dialog);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
}

void buildCreationForm(QDialog* dialog, const char* title)
{
    dialog->setWindowTitle(QDialog::tr(title));
    dialog->setModal(true);
    buildStandInForm(dialog, QDialog::tr("This record cannot be created here yet."),
                     QDialogButtonBox::Cancel);
}

} // namespace

CreateComplexDialog::CreateComplexDialog(const DescribeDevice& device, QWidget* parent)
    : QDialog(parent), m_device(device)
{
    buildCreationForm(this, "Create complex");
}

CreateModuleDialog::CreateModuleDialog(const DescribeComplex& complex, QWidget* parent)
    : QDialog(parent), m_complex(complex)
{
    buildCreationForm(this, "Create module");
}

CreateInputDialog::CreateInputDialog(const DescribeModule& module, QWidget* parent)
    : QDialog(parent), m_module(module)
{
    buildCreationForm(this, "Create input");
}

CreateFolderDialog::CreateFolderDialog(const DescribeFolder& parentFolder, QWidget* parent)
    : QDialog(parent), m_parentFolder(parentFolder)
{
    buildCreationForm(this, "Create folder");
}

CreateParameterDialog::CreateParameterDialog(const QString&, const GID_Folder&, unsigned int,
                                             QWidget* parent)
    : QDialog(parent)
{
    buildCreationForm(this, "Create parameter");
}

CreateArchiveDialog::CreateArchiveDialog(QWidget* parent) : QDialog(parent)
{
    buildCreationForm(this, "Create archive");
}

CreateStationDialog::CreateStationDialog(QWidget* parent) : QDialog(parent)
{
    buildCreationForm(this, "Create station");
}

CreateConnectDialog::CreateConnectDialog(QWidget* parent) : QDialog(parent)
{
    buildCreationForm(this, "Create connection");
}

CreateAlgorithmDialog::CreateAlgorithmDialog(QWidget* parent) : QDialog(parent)
{
    buildCreationForm(this, "Create algorithm");
}

CreateIoDriverDialog::CreateIoDriverDialog(const QString&, QWidget* parent) : QDialog(parent)
{
    buildCreationForm(this, "Create I/O driver");
}

CreateDeviceDialog::CreateDeviceDialog(DescribeDevice::Type type, QWidget* parent)
    : QDialog(parent), m_type(type)
{
    buildCreationForm(this, "Create device");
}

AbstractPropertyDialog::AbstractPropertyDialog(const Describe& describe, QWidget* parent)
    : QDialog(parent), m_describe(describe)
{
    m_watcher = new DescribeWatcher(describe, this);
    const DescribeStation self = DescribeStation::thisDescribeStation();
    m_stationWatcher = new DescribeWatcher(self, this);
    m_levelAccess = self.levelAccess();
    m_modified = false;
    setModal(false);
    connect(m_watcher, &DescribeWatcher::describeChanged, this,
            &AbstractPropertyDialog::describeChanged, Qt::AutoConnection);
    connect(m_watcher, &DescribeListObject::describeAboutToBeRemoved, this,
            &AbstractPropertyDialog::describeAboutToBeRemoved, Qt::AutoConnection);
    connect(m_stationWatcher, &DescribeWatcher::describeChanged, this,
            &AbstractPropertyDialog::describeSelfStationChanged, Qt::AutoConnection);
    buildStandInForm(this, describe.typeDescribeString(), QDialogButtonBox::Close);
}

AbstractPropertyDialog::~AbstractPropertyDialog() = default;

void AbstractPropertyDialog::describeChanged() {}

void AbstractPropertyDialog::describeAboutToBeRemoved()
{
    reject();
}

void AbstractPropertyDialog::describeSelfStationChanged() {}

PropertyFolderDialog::PropertyFolderDialog(const DescribeFolder& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyComplexDialog::PropertyComplexDialog(const DescribeComplex& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyModuleDialog::PropertyModuleDialog(const DescribeModule& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyInputDialog::PropertyInputDialog(const DescribeInput& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyArchiveDialog::PropertyArchiveDialog(const DescribeArchive& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyAlgorithmDialog::PropertyAlgorithmDialog(const DescribeAlgorithm& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyUserGroupDialog::PropertyUserGroupDialog(const DescribeUserGroup& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyStationDialog::PropertyStationDialog(const DescribeStation& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyConnectionDialog::PropertyConnectionDialog(const DescribeConnection& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyIoDriverDialog::PropertyIoDriverDialog(const DescribeDevice& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyDeviceDialog::PropertyDeviceDialog(const DescribeDevice& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}

PropertyParameterDialog::PropertyParameterDialog(const DescribeParameter& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
}
