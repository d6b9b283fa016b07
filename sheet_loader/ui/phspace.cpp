#include "sheet_loader/ui/phspace.h"

#include "sheet_loader/ui/deviceui.h"
#include "sheet_loader/ui/mainwindow.h"

#include <QCoreApplication>
#include <QDir>

namespace sheetloader {

PhSpace::PhSpace(const phm::SpaceCreateContext& context, DeviceUI* device, QObject* parent)
    : phm::SettingsSpace(context, QT_TRANSLATE_NOOP("PhSpace", "Tables"), parent), m_deviceUI(device)
{
}

QString PhSpace::pathXlsFiles() const
{
    const QString path = getPathStorage() + QLatin1Char('/') + QStringLiteral(".tables");
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

QString PhSpace::openFileFilter(bool patternsOnly)
{
    // An administrator may also open the packed sets of the older loader generation.
    QString filter = saveFileFilter(patternsOnly);
    if (isLevelAdministrator())
        filter += patternsOnly ? QStringLiteral(",*.SheetLoader")
                               : QStringLiteral(";;") + QCoreApplication::translate("PhSpace", "Tables")
                                     + QStringLiteral(" v1 (*.SheetLoader)");
    return filter;
}

QWidget* PhSpace::mainWidget() { return m_deviceUI ? m_deviceUI->mainWindow() : nullptr; }

void PhSpace::saveOpenContent()
{
    // The current set's loader settings go to its profile before the set is packed.
    if (m_deviceUI && m_deviceUI->mainWindow())
        m_deviceUI->mainWindow()->saveModelProfile();
}

} // namespace sheetloader
