#include "explorer/tables/describeviews.h"

#include "core/lists/filterdescribelist.h"

#include <QCoreApplication>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

AbstractDescribeView::AbstractDescribeView(MainWindow* owner, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_toolBar(new QToolBar(this)), m_table(new QTableView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_table);
}

AbstractDescribeView::~AbstractDescribeView() = default;

void AbstractDescribeView::setCurrentItem(Describe) {}

void AbstractDescribeView::actionProperty() {}

DeviceDescribeView::DeviceDescribeView(DescribeDevice::Type, MainWindow* owner)
    : AbstractDescribeView(owner)
{
}

DeviceDescribeView::DeviceDescribeView(AbstractFilterDescibeList* filter, MainWindow* owner)
    : AbstractDescribeView(owner), m_filter(filter)
{
    if (m_filter)
        m_filter->AddRef();
}

DeviceDescribeView::~DeviceDescribeView()
{
    if (m_filter)
        m_filter->Release();
}

StationDescribeView::StationDescribeView(MainWindow* owner) : AbstractDescribeView(owner) {}

ConnectionDescribeView::ConnectionDescribeView(const GID_List&, MainWindow* owner)
    : AbstractDescribeView(owner)
{
}

ParameterDescribeView::ParameterDescribeView(const GID_Folder& folder,
                                             AbstractFilterDescibeList* filter, MainWindow* owner)
    : AbstractDescribeView(owner), m_folder(folder), m_filter(filter)
{
    if (m_filter)
        m_filter->AddRef();
}

ParameterDescribeView::~ParameterDescribeView()
{
    if (m_filter)
        m_filter->Release();
}

void ParameterDescribeView::actionOnlineMode(bool) {}

ArchiveParameterDescribeView::ArchiveParameterDescribeView(const GID_Archive& archive,
                                                           MainWindow* owner)
    : ParameterDescribeView(GID_Folder(), nullptr, owner), m_archive(archive)
{
}

ParameterDescribeWithUnknowFolderView::ParameterDescribeWithUnknowFolderView(MainWindow* owner)
    : ParameterDescribeView(GID_Folder(), nullptr, owner)
{
}

ArchiveDescribeView::ArchiveDescribeView(MainWindow* owner) : AbstractDescribeView(owner) {}

UserGroupDescribeView::UserGroupDescribeView(MainWindow* owner) : AbstractDescribeView(owner) {}

AlgorithmDescribeView::AlgorithmDescribeView(MainWindow* owner) : AbstractDescribeView(owner) {}

ComplexDescribeView::ComplexDescribeView(const DescribeDevice& device, MainWindow* owner)
    : AbstractDescribeView(owner), m_device(device)
{
}

ModuleDescribeView::ModuleDescribeView(const DescribeComplex& complex, MainWindow* owner)
    : AbstractDescribeView(owner), m_complex(complex)
{
}

InputDescribeView::InputDescribeView(const DescribeModule& module, MainWindow* owner)
    : AbstractDescribeView(owner), m_module(module)
{
}

QString ConnectionDescribeModel::formatBytes(unsigned int bytes)
{
    if (bytes < 1048576u)
        return QCoreApplication::translate("QObject", "%1 KB").arg(bytes / 1024u);
    return QCoreApplication::translate("QObject", "%1 MB").arg(bytes / 1048576.0, 0, 'g', 3);
}
