#include "widgets/dialogs/archivedialog.h"

#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/dialogs/listdialogframe_p.h"

#include "core/lists/describedevicelist.h"

namespace {
constexpr const char* kArchiveKey = "Settings/ArchiveDialog/CurrentArchiveGID";
}

// ---- ArchiveDialog

ArchiveDialog::ArchiveDialog(const GID_Archive& current, QWidget* parent)
    : RecordListDialog(parent), m_currentGid(current.toUINT() == 0 ? GID_Archive() : current)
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

DescribeArchive ArchiveDialog::currentDescribe() const { return DescribeArchive(currentRecord()); }

void ArchiveDialog::position()
{
    if (m_currentGid.isEmpty())
        m_currentGid = GID_Archive(widgets::detail::readLastChoice(kArchiveKey));
    placeCurrent(!m_currentGid.isEmpty(), [this] { return m_model->indexOfGid(m_currentGid); }, Unfound::FirstRow);
}

// ---- ComplexDialog

ComplexDialog::ComplexDialog(const GID_Input& current, QWidget* parent) : RecordListDialog(parent), m_currentGid(current)
{
    setWindowTitle(QObject::tr("Complex"));
    m_model = new ComplexModuleInputListModel(1, this);
    bind(m_model, [](const Describe& record) { return record.isDescribeComplex(); });
}

ComplexDialog::~ComplexDialog() = default;

DescribeComplex ComplexDialog::currentDescribe() const { return DescribeComplex(currentRecord()); }

void ComplexDialog::position()
{
    placeCurrent(!m_currentGid.isEmpty(), [this] { return m_model->indexOfGid(m_currentGid); }, Unfound::ExpandAll);
}

// ---- DeviceDialog

DeviceDialog::DeviceDialog(const GID_Device& current, AbstractFilterDescibeList* filter, QWidget* parent)
    : RecordListDialog(parent), m_currentGid(current)
{
    init(filter);
}

DeviceDialog::DeviceDialog(const GID_Device& current, DescribeDevice::Type type, QWidget* parent)
    : RecordListDialog(parent), m_currentGid(current)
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

DescribeDevice DeviceDialog::currentDescribe() const { return DescribeDevice(currentRecord()); }

void DeviceDialog::position()
{
    placeCurrent(!m_currentGid.isEmpty(), [this] { return m_model->indexOfGid(m_currentGid); }, Unfound::FirstRow);
}
