#include "widgets/dialogs/archivedialog.h"

#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/dialogs/listdialogframe_p.h"

#include "core/lists/describedevicelist.h"

namespace {
constexpr const char* kArchiveKey = "Settings/ArchiveDialog/CurrentArchiveGID";
}

// ---- ArchiveDialog

ArchiveDialog::ArchiveDialog(const GID_Archive& current, QWidget* parent)
    : RecordDialog(current.toUINT() == 0 ? GID_Archive() : current, Unfound::FirstRow, parent)
{
    setWindowTitle(QObject::tr("Archives"));
    m_model = new ArchiveListModel(this);
    bind(m_model, [](const Describe& record) { return record.isDescribeArchive(); });
}

ArchiveDialog::~ArchiveDialog()
{
    const DescribeArchive chosen = currentDescribe();
    widgets::detail::writeLastChoice(kArchiveKey, chosen.isNull() ? GID_Archive().toUINT() : chosen.gid().toUINT());
}

void ArchiveDialog::position()
{
    if (m_currentGid.isEmpty())
        m_currentGid = GID_Archive(widgets::detail::readLastChoice(kArchiveKey));
    RecordDialog::position();
}

// ---- ComplexDialog

ComplexDialog::ComplexDialog(const GID_Input& current, QWidget* parent)
    : RecordDialog(current, Unfound::ExpandAll, parent)
{
    setWindowTitle(QObject::tr("Complex"));
    m_model = new ComplexModuleInputListModel(1, this);
    bind(m_model, [](const Describe& record) { return record.isDescribeComplex(); });
}

ComplexDialog::~ComplexDialog() = default;

// ---- DeviceDialog

DeviceDialog::DeviceDialog(const GID_Device& current, AbstractFilterDescibeList* filter, QWidget* parent)
    : RecordDialog(current, Unfound::FirstRow, parent)
{
    init(filter);
}

DeviceDialog::DeviceDialog(const GID_Device& current, DescribeDevice::Type type, QWidget* parent)
    : RecordDialog(current, Unfound::FirstRow, parent)
{
    init(type == DescribeDevice::Type::UnknownType ? nullptr : new DescribeDeviceList::FilterByType(type));
}

void DeviceDialog::init(AbstractFilterDescibeList* filter)
{
    setWindowTitle(QObject::tr("Devices"));
    // The model holds the filter from here on; one nobody else held goes with the dialog.
    m_model = new DeviceListModel(this, filter);
    bind(m_model, [](const Describe& record) { return record.isDescribeDevice(); });
}

DeviceDialog::~DeviceDialog() = default;
