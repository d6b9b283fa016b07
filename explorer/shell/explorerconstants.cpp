#include "explorer/shell/explorerconstants.h"

#include <QtCore/qglobal.h>

#include <mutex>

static void initExplorerResources() { Q_INIT_RESOURCE(explorer); }

namespace explorer {

const QString kGroupDevices = QStringLiteral("Устройства");
const QString kGroupIoDrivers = QStringLiteral("Драйверы ввода-вывода");
const QString kGroupTools = QStringLiteral("Инструменты");
const QString kGroupServices = QStringLiteral("Сервисы");
const QString kGroupSystemServices = QStringLiteral("Службы");
const QString kGroupHardware = QStringLiteral("Оборудование");
const QString kGroupStations = QStringLiteral("Станции");
const QString kGroupConnections = QStringLiteral("Подключения");
const QString kGroupParameters = QStringLiteral("Параметры");
const QString kGroupArchives = QStringLiteral("Архивы");
const QString kGroupAlgorithms = QStringLiteral("Алгоритмы");
const QString kGroupUserGroups = QStringLiteral("Группы пользователей");
const QString kGroupUnknownFolderParameters = QStringLiteral("Параметры с неизвестными папками");
const QString kGroupIoDriversWithoutManifest = QStringLiteral("Драйверы ввода/вывода без манифеста");

bool isCategoryName(const QString& name)
{
    for (const QString* group :
         {&kGroupDevices, &kGroupIoDrivers, &kGroupTools, &kGroupServices, &kGroupSystemServices, &kGroupHardware,
          &kGroupStations, &kGroupConnections, &kGroupParameters, &kGroupUnknownFolderParameters, &kGroupArchives,
          &kGroupUserGroups, &kGroupAlgorithms})
        if (name == *group)
            return true;
    return false;
}

const QColor kColorLightRed(255, 211, 211);
const QColor kColorLightYellow(255, 255, 211);
const QColor kColorLightGrey(240, 240, 240);
const QColor kColorLightCyan(211, 255, 255);

const QString kFilterEditStyleSheet = QStringLiteral(
    "QLineEdit{  border: 1px solid rgb(224, 224, 224); background-color:%1;}QLineEdit:hover{ border: 1px solid black; }");
const QSize kEasingCurveIconSize(32, 32);

void initResources()
{
    static std::once_flag once;
    std::call_once(once, [] { initExplorerResources(); });
}

const QString kLibrarySuffix = QStringLiteral(".so");

} // namespace explorer
