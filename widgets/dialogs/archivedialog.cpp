#include "widgets/dialogs/archivedialog.h"

#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/dialogs/listdialogframe_p.h"

#include "core/lists/describedevicelist.h"

#include <QHeaderView>
#include <QTreeView>

using widgets::detail::ListDialogFrame;

namespace {
constexpr const char* kArchiveKey = "Settings/ArchiveDialog/CurrentArchiveGID";
}

// ---- ArchiveDialog

ArchiveDialog::ArchiveDialog(const GID_Archive& current, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)),
      m_currentGid(current.toUINT() == 0 ? GID_Archive() : current)
{
    setWindowTitle(QObject::tr("Archives"));
    m_model = new ArchiveListModel(this);
    m_proxy = new SortFilterProxyModel(this);
    m_form->bind(
        m_model, m_proxy, [](const NodeModelDescribe* node) { return node && node->describe().isDescribeArchive(); },
        [this] { position(); });
    updateUI();
}

ArchiveDialog::~ArchiveDialog()
{
    const DescribeArchive chosen = currentDescribe();
    widgets::detail::writeLastChoice(kArchiveKey, chosen.isNull() ? GID_Archive().toUINT() : chosen.gid().toUINT());
}

DescribeArchive ArchiveDialog::currentDescribe() const { return DescribeArchive(m_form->currentRecord()); }

void ArchiveDialog::updateUI() { m_form->updateUI(); }

void ArchiveDialog::position()
{
    m_form->view()->resizeColumnToContents(0);
    if (m_currentGid.isEmpty())
        m_currentGid = GID_Archive(widgets::detail::readLastChoice(kArchiveKey));
    // The root's rows exist before the search whether or not a view has laid them out.
    m_model->fetchNode();
    QModelIndex found;
    if (!m_currentGid.isEmpty())
        found = m_model->indexOfGid(m_currentGid);
    if (!found.isValid())
        found = m_model->index(0, 0);
    m_form->setCurrent(found, false);
    updateUI();
}

// ---- ComplexDialog

ComplexDialog::ComplexDialog(const GID_Input& current, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current)
{
    setWindowTitle(QObject::tr("Complex"));
    m_model = new ComplexModuleInputListModel(1, this);
    m_proxy = new SortFilterProxyModel(this);
    m_form->bind(
        m_model, m_proxy, [](const NodeModelDescribe* node) { return node && node->describe().isDescribeComplex(); },
        [this] { position(); });
    updateUI();
}

ComplexDialog::~ComplexDialog() = default;

DescribeComplex ComplexDialog::currentDescribe() const { return DescribeComplex(m_form->currentRecord()); }

void ComplexDialog::updateUI() { m_form->updateUI(); }

void ComplexDialog::position()
{
    m_model->fetchNode();
    QModelIndex found;
    if (!m_currentGid.isEmpty())
        found = m_model->indexOfGid(m_currentGid);
    if (!found.isValid()) {
        m_model->fetchAll();
        m_form->view()->expandAll();
        found = m_model->index(0, 0);
    }
    m_form->setCurrent(found, false);
    m_form->view()->resizeColumnToContents(0);
    updateUI();
}

// ---- DeviceDialog

DeviceDialog::DeviceDialog(const GID_Device& current, AbstractFilterDescibeList* filter, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current)
{
    init(filter);
}

DeviceDialog::DeviceDialog(const GID_Device& current, DescribeDevice::Type type, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current)
{
    init(type == DescribeDevice::Type::UnknownType ? nullptr : new DescribeDeviceList::FilterByType(type));
}

void DeviceDialog::init(AbstractFilterDescibeList* filter)
{
    setWindowTitle(QObject::tr("Devices"));
    // The model holds the filter from here on; one nobody else held goes with the dialog.
    m_model = new DeviceListModel(this, filter);
    m_proxy = new SortFilterProxyModel(this);
    m_form->bind(
        m_model, m_proxy, [](const NodeModelDescribe* node) { return node && node->describe().isDescribeDevice(); },
        [this] { position(); });
    updateUI();
}

DeviceDialog::~DeviceDialog() = default;

DescribeDevice DeviceDialog::currentDescribe() const { return DescribeDevice(m_form->currentRecord()); }

void DeviceDialog::updateUI() { m_form->updateUI(); }

void DeviceDialog::position()
{
    m_form->view()->resizeColumnToContents(0);
    m_model->fetchNode();
    QModelIndex found;
    if (!m_currentGid.isEmpty())
        found = m_model->indexOfGid(m_currentGid);
    if (!found.isValid())
        found = m_model->index(0, 0);
    m_form->setCurrent(found, false);
    updateUI();
}
