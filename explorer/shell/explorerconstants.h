#pragma once
// Process-wide constants of the explorer: the texts of the object tree's group nodes (compared
// exactly, case included, wherever a command looks for the group of an object), the cell
// background colours of its item models, the style sheet of the tables' filter edits, one icon
// size and the suffix of component library files.
#include <QColor>
#include <QSize>
#include <QString>

namespace explorer {

extern const QString kGroupDevices;              // "Устройства"
extern const QString kGroupIoDrivers;            // "Драйверы ввода-вывода" (hyphen)
extern const QString kGroupTools;                // "Инструменты"
extern const QString kGroupServices;             // "Сервисы"
extern const QString kGroupSystemServices;       // "Службы"
extern const QString kGroupHardware;             // "Оборудование"
extern const QString kGroupStations;             // "Станции"
extern const QString kGroupConnections;          // "Подключения"
extern const QString kGroupParameters;           // "Параметры"
extern const QString kGroupArchives;             // "Архивы"
extern const QString kGroupAlgorithms;           // "Алгоритмы"
extern const QString kGroupUserGroups;           // "Группы пользователей"
extern const QString kGroupUnknownFolderParameters; // "Параметры с неизвестными папками"
extern const QString kGroupIoDriversWithoutManifest; // "Драйверы ввода/вывода без манифеста" (slash)

// True for the thirteen category names the commands recognise (the group of drivers without a
// manifest is none of them).
bool isCategoryName(const QString& name);

extern const QColor kColorLightRed;    // (255, 211, 211)
extern const QColor kColorLightYellow; // (255, 255, 211)
extern const QColor kColorLightGrey;   // (240, 240, 240)
extern const QColor kColorLightCyan;   // (211, 255, 255)

// %1: the background colour of the edit.
extern const QString kFilterEditStyleSheet;
extern const QSize kEasingCurveIconSize; // 32 x 32

// Makes the explorer's pictures (":/Resources/...", compiled into its static library) known to
// Qt; called by the tree model and the main window before they use them. Any thread, once.
void initResources();

// The suffix of component library files: ".so" here, where the Windows design had ".dll".
extern const QString kLibrarySuffix;

} // namespace explorer
