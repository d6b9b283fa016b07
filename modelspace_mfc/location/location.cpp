/*
 * Upper-casing comes before the empty test, so the placeholder keeps its lower-case "set" and
 * equals neither site name: both predicates of the header then answer false.
 */
#include "modelspace_mfc/location/location.h"

#include "core/plugin/applicationconfig.h"
#include "platform/winreg/regsettings.h"

#include <QSettings>

PHM_BEGIN_NAMESPACE

Location::Location()
{
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(getPathRegistryProject());
    m_location = settings->value(QStringLiteral("Location")).toString().toUpper();
    if (m_location.isEmpty()) {
        m_location = QStringLiteral("set WKS9 or WKS10");
        settings->setValue(QStringLiteral("Location"), m_location);
        settings->sync();
    }
}

PHM_END_NAMESPACE
