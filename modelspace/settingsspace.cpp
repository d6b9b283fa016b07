#include "modelspace/settingsspace.h"

#include <QCoreApplication>

namespace phm {

namespace {
QString g_projectFolder;
}

SettingsSpace::SettingsSpace(const SpaceCreateContext& context, const char* filterName, QObject* parent)
    : Space(context, parent), m_filterName(filterName), m_suffix(context.storageSuffix)
{
}

QString SettingsSpace::saveFileFilter(bool patternsOnly)
{
    if (patternsOnly)
        return QStringLiteral("*.%1").arg(m_suffix);
    return QCoreApplication::translate("PhSpace", m_filterName) + QStringLiteral(" (*.%1)").arg(m_suffix);
}

SpaceCreateContext SettingsSpace::contextFor(DescribeDeviceDummy& spaceDevice, const DescribeDevice& own,
                                             const QString& kind, const QString& suffix, const ulvo::TracePagePtr& tracer)
{
    if (!own.isNull()) {
        spaceDevice.setName(own.name());
        spaceDevice.setGid(own.gid());
    }
    spaceDevice.setNameDevice(kind);
    SpaceCreateContext context;
    context.device = spaceDevice;
    context.tracer = tracer;
    context.storageFolderName = QStringLiteral("%1_%2.storage").arg(spaceDevice.nameDevice(), spaceDevice.gid().toString());
    context.storageSuffix = suffix;
    return context;
}

void SettingsSpace::setProjectFolderForTests(const QString& folder) { g_projectFolder = folder; }

QString SettingsSpace::projectFolder() const
{
    return g_projectFolder.isEmpty() ? Space::projectFolder() : g_projectFolder;
}

} // namespace phm
