#pragma once
// The actions of the oscilloscope's three forms as tables, one row an action: the frame of a set
// (in the order the frame makes them), the main window's own (its mirrors of the frame's follow
// them) and the tree of sets. They stand here, where the compiler sees them, so that a form's
// action named in code is checked against its table when the program is built (ActionForm).
#include "trendscope/ui/actiontable.h"

namespace trendscope {

// The frame's actions. The main window makes an action of each row too (the same but for the
// picture of Delete) and mirrors the active frame's states onto it.
inline constexpr ActionRow kFrameActionRows[] = {
    {"actionZoomIn", "Растянуть по оси времени", nullptr, "+", ":/Resources/zoom_in.png", false},
    {"actionZoomOut", "Сжать по оси времени", "Сжать графики по оси времени", "-", ":/Resources/zoom_out.png", false},
    {"actionAppendParameters", "Добавить графики", "Добавить графики", nullptr, ":/Resources/add.png", false},
    {"actionToggleModeSelect", "Выбор", nullptr, nullptr, ":/Resources/cursor.png", true},
    {"actionToggleModeAutofollowing", "Слежение", "Слежение за текущим временем", nullptr, ":/Resources/control_play_blue .png", true},
    {"actionCopy", "Копировать графики", "Копировать", "Ctrl+C", ":/Resources/edit-copy.png", false},
    {"actionCut", "Вырезать графики", "Вырезать", "Ctrl+X", ":/Resources/edit-cut.png", false},
    {"actionPaste", "Вставить графики", "Вставить", "Ctrl+V", ":/Resources/edit-paste.png", false},
    {"actionDelete", "Удалить графики", "Удалить", "Del", ":/Resources/delete.png", false},
    {"actionUndo", "Отменить действие", "Отменить действие", "Ctrl+Z", ":/Resources/arrow-undo.png", false},
    {"actionRedo", "Повторить действие", "Повторить действие", "Ctrl+Y", ":/Resources/arrow-redo.png", false},
    {"actionAppendBookmark", "Установить закладку", "Установить закладку", nullptr, ":/Resources/pin-plus.png", false},
    {"actionRemoveBookmark", "Удалить закладку", "Удалить закладку", nullptr, ":/Resources/pin-minus.png", false},
    {"actionEditBookmark", "Изменить закладку...", "Изменить коментарии закладки", nullptr, ":/Resources/pin-pencil.png", false},
    {"actionGotoNearLeftBookmark", "Перейти на левую ближайшую закладку", "Перейти на левую ближайшую заклатку", nullptr, ":/Resources/pin-left.png", false},
    {"actionGotoNearRightBookmark", "Перейти на правую ближайшую заклатку", "Перейти на правую ближайшую заклатку", nullptr, ":/Resources/pin-right.png", false},
    {"actionGotoBookmark", "Перейти к закладке", "Закладки", nullptr, ":/Resources/pin-arrow.png", false},
    {"actionRemoveAllBookmark", "Удалить все закладки", "Удалить все закладки", nullptr, nullptr, false},
    {"actionPropertyParameter", "Свойства параметра", "Свойства параметра", nullptr, ":/Resources/plug.png", false},
    {"actionVerboseAboutParameter", "Подробно о параметре", "Подробно о параметре", nullptr, ":/Resources/bug.png", false},
    {"actionProperty", "Свойства", "Свойства", nullptr, ":/Resources/property.png", false},
    {"actionLogHistory", "Log history", nullptr, "Alt+V", nullptr, false},
    {"actionNormalizeColors", "Упорядочить цвета графиков", "Упорядочить цвета графиков", nullptr, ":/Resources/color.png", false},
    {"actionAppendGraphicPanel", "Добавить панель графиков", "Добавить панель графиков", nullptr, ":/Resources/application_add.png", false},
    {"actionFastenTime", "Сцепить время", "Сцепить время", nullptr, ":/Resources/link.png", true},
    {"actionShowMarkers", "Show markers", nullptr, nullptr, ":/Resources/ruler_triangle.png", true},
    {"actionRemoveGraphicPanel", "Удалить панель графиков", "Удалить панель графиков", nullptr, ":/Resources/application_add.png", false},
    {"actionChangeCurrentTime", "Изменить текущие дату/время...", nullptr, nullptr, ":/Resources/clock.png", false},
    {"actionRefresh", "Обновить", "Обновить", "F5", ":/Resources/update.png", false},
};

// The main window's own actions.
inline constexpr ActionRow kWindowActionRows[] = {
    {"actionClose", "Закрыть", nullptr, nullptr, ":/Resources/cross_normal.png", false},
    {"actionAbout", "О системе \"Осциллограф\"...", nullptr, nullptr, nullptr, false},
    {"actionAboutQt", "O Qt... ", nullptr, nullptr, nullptr, false},
    {"actionCreateRootModel", "Создать набор графиков", "Создать корневой набор графиков", nullptr, ":/Resources/folder_add.png", false},
    {"actionLoadRootModelFromFile", "Загрузить набор графиков из файла...", "Загрузить набор графиков из файла", nullptr,
     ":/Resources/folder-open.png", false},
    {"actionLoadRootModelFromRepository", "Загрузить набор графиков из репозитория...", "Загрузить набор графиков из репозитория",
     nullptr, ":/Resources/folder-open-globe.png", false},
    {"actionParamFinder", "Менеджер параметров", "Менеджер параметров", nullptr, nullptr, false},
    {"actionToggleFullscreen", "Полноэкранный режим", "Полноэкранный режим", "F11", nullptr, false},
    {"actionPrintPageSetup", "Параметры страницы...", "Параметры страницы...", nullptr, nullptr, false},
    {"actionPrintPreview", "Предварительный просмотр", "Предварительный просмотр", nullptr, nullptr, false},
    {"actionPrint", "Распечатать...", "Распечатать...", nullptr, nullptr, false},
    {"actionExportToFile", "Экспорт изображения в файл...", "Экспорт изображения в файл...", nullptr, nullptr, false},
    {"actionToggleColorScheme", "Переключатель цветовой схемы", "Переключатель цветовой схемы", nullptr, nullptr, false},
    {"actionLoadStyleSheet", "Load Style sheet", nullptr, nullptr, nullptr, false},
};

// The actions of the tree of sets (its tool bar and its context menu).
inline constexpr ActionRow kSpaceActionRows[] = {
    {"actionCreate", "Создать", "Создать новый набор графиков", nullptr, ":/Resources/folder_add.png", false, "Создать новый набор графиков"},
    {"actionDelete", "Удалить", "Удалить набор графиков", nullptr, ":/Resources/trash.png", false, "Удалить набор графиков"},
    {"actionCopy", "Копировать", "Копировать в буфер обмена", nullptr, ":/Resources/edit-copy.png", false, "Копировать набор графиков в буфер обмена"},
    {"actionPaste", "Вставить", "Вставить из буфера обмена", nullptr, ":/Resources/edit-paste.png", false, "Вставить модель из буфера обмена"},
    {"actionCut", "Вырезать", "Вырезать в буфер обмена", nullptr, ":/Resources/edit-cut.png", false, "Вырезать набор графиков в буфер обмена"},
    {"actionSaveToFile", "Сохранить в файле...", "Сохранить в файле", nullptr, ":/Resources/disk.png", false, "Сохранить модель в файле"},
    {"actionSaveToRepository", "Сохранить в репозитории...", "Сохранить в репозитории", nullptr, ":/Resources/disk-globe.png", false, "Сохранить модель в репозитории"},
    {"actionLoadFromFile", "Загрузить из файла...", "Загрузить из файла", nullptr, ":/Resources/folder-open.png", false, "Загрузить модель из файла"},
    {"actionLoadFromRepository", "Загрузить из репозитория...", "Загрузить из репозитория", nullptr, ":/Resources/folder-open-globe.png", false, "Загрузить модель из репозитория"},
    {"actionProperty", "Свойства", "Показать свойства", nullptr, ":/Resources/property.png", false, "Показать свойства модели"},
    {"actionSaveToXml", "Сохранить в XML...", "Сохранить объект в XML", nullptr, ":/Resources/page_xml.png", false, nullptr},
    {"actionPublishToWeb", "Опубликовать на WEB сервере...", "Опубликовать на WEB сервере", nullptr, nullptr, false, nullptr},
    {"actionPublishToServer", "Отправить на сервер обновлений...", "Отправить на сервер обновлений...", nullptr, nullptr, false, nullptr},
    {"actionCreateRoot", "Создать", "Создать новый набор графиков", nullptr, ":/Resources/folder_add.png", false, "Создать новый набор графиков в корне"},
    {"actionLoadRootFromFile", "Загрузить из файла...", "Загрузить из файла", nullptr, ":/Resources/folder-open.png", false, "Загрузить набор графиков из файла в корень"},
    {"actionLoadRootFromRepository", "Загрузить из репозитория...", "Загрузить из репозитория", nullptr, ":/Resources/folder-open-globe.png", false, "Загрузить набор графиков из репозитория в корень"},
    {"actionPasteRoot", "Вставить", "Вставить из буфера обмена", nullptr, ":/Resources/edit-paste.png", false, "Вставить набор графиков из буфера обмена в корень"},
    {"actionFind", "Поиск", "Поиск набора графиков", nullptr, ":/Resources/find.png", false, "Поиск набора графиков по имени"},
    {"actionRename", "Rename", "Rename the mnemoscheme", nullptr, ":/Resources/rename_textfield.png", false, "Rename the mnemoscheme"},
};

} // namespace trendscope
