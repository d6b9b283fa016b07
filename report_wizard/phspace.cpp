/*
 * Links the report sets' space to the device's main window, which it reaches through the device
 * pointer on each call, so a null device or window is tolerated.
 */
#include "report_wizard/phspace.h"

#include "report_wizard/deviceui.h"
#include "report_wizard/mainwindow.h"

namespace report {

PhSpace::PhSpace(const phm::SpaceCreateContext& context, DeviceUI* device, QObject* parent)
    : phm::SettingsSpace(context, QT_TRANSLATE_NOOP("PhSpace", "ReportComposer"), parent), m_deviceUI(device)
{
}

QWidget* PhSpace::mainWidget() { return m_deviceUI ? m_deviceUI->mainWindow() : nullptr; }

void PhSpace::saveOpenContent()
{
    if (m_deviceUI && m_deviceUI->mainWindow())
        m_deviceUI->mainWindow()->saveModelProfile();
}

} // namespace report
