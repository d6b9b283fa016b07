#include "report_wizard/phspace.h"

#include "report_wizard/deviceui.h"
#include "report_wizard/mainwindow.h"

#include <QCoreApplication>

namespace report {

namespace {
QString g_projectFolder;
}

PhSpace::PhSpace(const phm::SpaceCreateContext& context, DeviceUI* device, QObject* parent)
    : phm::Space(context, parent), m_deviceUI(device), m_suffix(context.storageSuffix)
{
}

QString PhSpace::saveFileFilter(bool patternsOnly)
{
    if (patternsOnly)
        return QStringLiteral("*.%1").arg(m_suffix);
    return QCoreApplication::translate("PhSpace", "ReportComposer") + QStringLiteral(" (*.%1)").arg(m_suffix);
}

QString PhSpace::openFileFilter(bool patternsOnly) { return saveFileFilter(patternsOnly); }

QWidget* PhSpace::mainWidget() { return m_deviceUI ? m_deviceUI->mainWindow() : nullptr; }

void PhSpace::saveOpenContent()
{
    if (m_deviceUI && m_deviceUI->mainWindow())
        m_deviceUI->mainWindow()->saveModelProfile();
}

void PhSpace::setProjectFolderForTests(const QString& folder) { g_projectFolder = folder; }

QString PhSpace::projectFolder() const
{
    return g_projectFolder.isEmpty() ? phm::Space::projectFolder() : g_projectFolder;
}

} // namespace report
