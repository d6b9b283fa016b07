// The condition map's menus.
#include "condition_map/menus.h"

#include <map>
#include <set>

namespace cmap {

namespace {

// The text bytes must be UTF-8. The id and text are set here and the node keeps its defaults
// otherwise: enabled, unchecked and not yet checkable, which markCheckable decides once the tree
// is built.
MenuNode item(UINT id, const char* text)
{
    MenuNode node;
    node.id = id;
    node.text = QString::fromUtf8(text);
    return node;
}

MenuNode separator()
{
    MenuNode node;
    node.separator = true;
    return node;
}

// A pop-up has no id of its own (it stays 0) and counts as one only through its children: with an
// empty list IsPopup() is false and the node would act as a plain item with id 0.
MenuNode popup(const char* text, MenuTree items)
{
    MenuNode node;
    node.text = QString::fromUtf8(text);
    node.children = std::move(items);
    return node;
}

} // namespace

// A new command that shows a check mark has to be added here, because ApplyStates drops the
// checked state of a node that was not marked checkable.
bool IsCheckable(UINT id)
{
    static const std::set<UINT> ids{1326, 1343, 1395, 1344, 1411, 1412, 1413, 1414, 1403,
                                    32771, 32807, 32808, 32809, 32810, 32811};
    return ids.count(id) != 0;
}

namespace {

// Pop-ups and separators are never checkable, whatever their id. The recursion reaches nested
// items such as 1411 under "Масштаб".
void markCheckable(MenuTree& menu)
{
    for (MenuNode& node : menu) {
        node.checkable = !node.separator && !node.IsPopup() && IsCheckable(node.id);
        markCheckable(node.children);
    }
}

// Both variants carry the same ids in the same order and differ only in captions, so one set of
// command states serves the main menu and the context menus.
MenuTree valuePaneMenu(bool context)
{
    if (context)
        return {item(32771, "Показать"), separator(), item(32807, "Авто колонки"), item(32808, "2 колонки"),
                item(32809, "3 колонки"), item(32810, "4 колонки"), item(32811, "5 колонок")};
    return {item(32771, "Показать"), separator(), item(32807, "Авто"), item(32808, "2 столбца"),
            item(32809, "3 столбца"), item(32810, "4 столбца"), item(32811, "5 столбцов")};
}

// Each entry is "status text\ntool tip", split by StatusTextOf and ToolTipOf. 57345 has no line
// feed and so only a status text. The map is built on the first call and kept.
const std::map<UINT, QString>& statusTexts()
{
    static const std::map<UINT, QString> texts = [] {
        std::map<UINT, QString> t;
        auto put = [&t](UINT id, const char* text) { t[id] = QString::fromUtf8(text); };
        put(1131, "Отправить отчет в MS Excel\nОтправить отчет в MS Excel");
        put(1395, "Слежение за текущем временем\nСлежение за текущем временем");
        put(1423, "Изменить просматриваемую дату\nИзменить просматриваемую дату");
        put(32804, "Добавить параметр(ы) в карту\nДобавить параметр(ы) в карту");
        put(32831, "Показать свойства источника данных\nПоказать свойства источника данных");
        put(57345, "Ожидание");
        return t;
    }();
    return texts;
}

} // namespace

QString CaptionOf(UINT id)
{
    static const std::map<UINT, QString> captions = [] {
        std::map<UINT, QString> c;
        // A std::function rather than a plain lambda, since it calls itself for nested pop-ups.
        std::function<void(const MenuTree&)> walk = [&](const MenuTree& menu) {
            for (const MenuNode& node : menu) {
                if (node.IsPopup())
                    walk(node.children);
                else if (!node.separator && !c.count(node.id))
                    c[node.id] = node.text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
            }
        };
        walk(MainMenu());
        return c;
    }();
    auto it = captions.find(id);
    return it == captions.end() ? QString() : it->second;
}

namespace {

void shape(const MenuTree& menu, QString& out)
{
    for (const MenuNode& node : menu) {
        // The conditional covers the whole concatenation: a separator gives "-", an item "500:"
        // and its text, a pop-up "0:" and its text, followed by its children in brackets. Enabled,
        // checked and why are left out, so a change of state alone leaves the shape equal.
        out += node.separator ? QStringLiteral("-") : QString::number(node.id) + QLatin1Char(':') + node.text;
        if (node.IsPopup()) {
            out += QLatin1Char('(');
            shape(node.children, out);
            out += QLatin1Char(')');
        }
        out += QLatin1Char(';');
    }
}

} // namespace

// Builds a new tree on every call, so a caller may alter its copy freely.
MenuTree MainMenu()
{
    MenuTree bar;
    bar.push_back(popup("&Файл", {item(500, "Создать корневую карту…"), item(506, "Загрузить корневую карту…"), separator(),
                                  item(521, "Загрузить из репозитория…"), item(520, "Сохранить в репозитории..."),
                                  separator(), item(508, "Проверить обновления…"), separator(),
                                  item(1131, "Создать отчет…"), item(32799, "Экспорт в XML..."), separator(),
                                  item(57665, "Закрыть")}));
    bar.push_back(popup("&Правка", {item(57643, "Отменить"), item(57644, "Вернуть")}));
    bar.push_back(popup(
        "&Вид",
        {popup("Переход", {item(32775, "Назад"), item(32774, "Наверх"), item(32800, "Контекст…")}),
         item(1405, "Обновить"), separator(), item(1326, "Выбор"), item(1343, "Панорама"), item(1395, "Слежение"),
         item(1344, "Подробно"),
         popup("Масштаб", {item(1409, "Увеличить"), item(1408, "Уменьшить"), separator(), item(1411, "50 %"),
                           item(1412, "75 %"), item(1413, "100 %"), item(1414, "200 %")}),
         popup("Дата", {item(1424, "Предыдущий день"), item(1425, "Следующий день"), item(1423, "Выбрать…")}),
         separator(), item(1403, "Панель \"Наборы карт\"\tF4"), popup("Панель значений", valuePaneMenu(false))}));
    // The placeholder keeps this pop-up non-empty and lets FindPopupStartingWith find it by 34000.
    bar.push_back(popup("&Инструменты", {item(34000, "ID_VIEW_DEVICE_BEGIN")}));
    bar.push_back(popup("&Помощь", {item(57664, "о Системе \"Карта нештатных ситуаций\"....")}));
    markCheckable(bar);
    return bar;
}

// Any submenu other than 0 gives the menu of a value tile.
MenuTree ContextMenu(int submenu)
{
    MenuTree menu;
    if (submenu == 0) {
        // A grey entry that keeps "Отправить в..." a pop-up while no device is listed. It stays
        // grey through ApplyStates as long as the callback does not know 4000.
        MenuNode none = item(4000, "Нет доступных инструментов");
        none.enabled = false;
        menu = {item(32800, "Контекстный переход..."), popup("Отправить в...", {none}), separator(),
                popup("Панель значений", valuePaneMenu(true)),
                popup("Масштаб", {item(1411, "50 %"), item(1412, "75 %"), item(1413, "100 %"), item(1414, "200 %")})};
    } else {
        menu = {popup("Панель значений", valuePaneMenu(true)), separator(), item(57632, "Удалить"),
                item(32831, "Свойства источника")};
    }
    markCheckable(menu);
    return menu;
}

const std::vector<UINT>& ToolBarCommands()
{
    static const std::vector<UINT> ids{32775, 32774, 32800, 0,    1405, 32804, 0,    57643, 57644, 0,     1326, 1343,
                                       1395,  1344,  1408,  1409, 0,    1423,  1424, 1425,  0,     32771, 1131};
    return ids;
}

const std::vector<Accelerator>& Accelerators()
{
    // The int casts keep the key codes plain integers, as Qt 6 would otherwise combine a modifier
    // and a key into a QKeyCombination. Several keys may send one command: Ctrl+C and Ctrl+Insert
    // both send 57634. Zoom answers only to plus and minus of the keypad.
    static const std::vector<Accelerator> table{
        {int(Qt::CTRL) | Qt::Key_F1, 57664},
        {int(Qt::CTRL) | Qt::Key_C, 57634},
        {int(Qt::CTRL) | Qt::Key_Insert, 57634},
        {int(Qt::SHIFT) | Qt::Key_Delete, 57635},
        {int(Qt::CTRL) | Qt::Key_X, 57635},
        {Qt::Key_Delete, 57632},
        {int(Qt::CTRL) | Qt::Key_V, 57637},
        {int(Qt::SHIFT) | Qt::Key_Insert, 57637},
        {int(Qt::ALT) | Qt::Key_Backspace, 57643},
        {int(Qt::CTRL) | Qt::Key_Z, 57643},
        {Qt::Key_F10, 32779},
        {Qt::Key_F4, 1403},
        {Qt::Key_F5, 1405},
        {int(Qt::KeypadModifier) | Qt::Key_Plus, 1409},
        {int(Qt::KeypadModifier) | Qt::Key_Minus, 1408},
        {int(Qt::ALT) | Qt::Key_A, 32877},
    };
    return table;
}

QString ImageOf(UINT id)
{
    // Tool bar 128 (the command bar's menu items), 2014 (the map's bar) and 2012.
    static const std::set<UINT> drawn{500,  501,  502,  503,   504,   505,   506,   507,   510,   511,   512,  513,   514,
                                      515,  517,  516,  1403,  57664, 32775, 32774, 32800, 1405,  32804, 57643, 57644,
                                      1326, 1343, 1395, 1344,  1408,  1409,  1423,  1424,  1425,  32771, 1131,  57632, 32799};
    // 1405 gives ":/IncidentChart/cmd1405.png". An id added to the set needs an image of that name
    // in the resources.
    return drawn.count(id) ? QStringLiteral(":/IncidentChart/cmd%1.png").arg(id) : QString();
}

QString StatusTextOf(UINT id)
{
    auto it = statusTexts().find(id);
    return it == statusTexts().end() ? QString() : it->second.section(QLatin1Char('\n'), 0, 0);
}

// Without a tool tip of its own a command falls back to its main menu caption: 1405 gives
// "Обновить". 57345 has neither and gives an empty string.
QString ToolTipOf(UINT id)
{
    auto it = statusTexts().find(id);
    if (it != statusTexts().end() && it->second.contains(QLatin1Char('\n')))
        return it->second.section(QLatin1Char('\n'), 1);
    return CaptionOf(id);
}

// Asks the callback for plain items only; pop-ups are descended into and keep their own flags.
void ApplyStates(MenuTree& menu, const std::function<MenuState(UINT)>& state)
{
    for (MenuNode& node : menu) {
        if (node.IsPopup()) {
            ApplyStates(node.children, state);
            continue;
        }
        if (node.separator)
            continue;
        const MenuState s = state(node.id);
        // An item unknown to the callback keeps the state it was built with.
        if (!s.known)
            continue;
        node.enabled = s.enabled;
        node.checked = node.checkable && s.checked;
        // Cleared for an enabled item, so that a reason from an earlier pass does not linger.
        node.why = s.enabled ? QString() : s.why;
    }
}

// Searches depth first, testing a pop-up before its children. The result points into the caller's
// tree and is valid only until the vector holding that node is resized or destroyed.
MenuNode* FindPopupStartingWith(MenuTree& menu, UINT id)
{
    for (MenuNode& node : menu) {
        if (!node.IsPopup())
            continue;
        // front() is valid here because a pop-up has at least one child. In ContextMenu(0), 4000
        // finds "Отправить в..." and 32771 finds "Панель значений".
        if (!node.children.front().separator && node.children.front().id == id)
            return &node;
        if (MenuNode* inner = FindPopupStartingWith(node.children, id))
            return inner;
    }
    return nullptr;
}

QString MenuShape(const MenuTree& menu)
{
    QString out;
    shape(menu, out);
    return out;
}

} // namespace cmap
