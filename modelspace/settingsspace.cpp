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

void SettingsSpace::setProjectFolderForTests(const QString& folder) { g_projectFolder = folder; }

QString SettingsSpace::projectFolder() const
{
    return g_projectFolder.isEmpty() ? Space::projectFolder() : g_projectFolder;
}

} // namespace phm
