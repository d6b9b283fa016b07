/*
 * Keeps the menus, the tool bar, the prompts and the icon paths as tables, and turns a ViewerState
 * into the text and flags of the commands. The tables are built on the first call and handed out
 * by reference, so a caller may hold on to them. CommandStates fills itself from these tables
 * first and then lets apply() overwrite whatever depends on the settings. trayLeftClick() stands
 * apart: it decides from its three arguments alone.
 */
#include "tracing/viewercommands.h"

#include "tracing/framemessages.h"

namespace traceulvo {
namespace {

// Needs the parenthesis: u8 directly before a quote would be the prefix of a UTF-8 literal and not
// a call of this function.
QString u8(const char* text) { return QString::fromUtf8(text); }

// The switches of the "Трассировка" menu and its tool-bar buttons.
constexpr UINT kTracingOn = cmd::kTracingOnButton;
constexpr UINT kTracingOff = cmd::kTracingOffButton;

} // namespace

const std::vector<MenuPopup>& mainMenu()
{
    // A separator is an entry with id 0 and an empty text, so code that walks the entries must
    // test the id before it uses the text.
    static const std::vector<MenuPopup> menu = {
        {u8("Файл"),
         {{cmd::kStoreToFile, u8("Сохранить весь вывод в файле...")}, {0, {}}, {cmd::kClose, u8("Закрыть")}}},
        {u8("Трассировка"),
         {{cmd::kSwitchTracing, u8("Переключатель трассировки")},
          {cmd::kSwitchLogFile, u8("Записывать в файл")},
          {0, {}},
          {cmd::kClearAll, u8("Очистить")}}},
        {u8("Вид"),
         {{cmd::kSwitchTimeStamp, u8("Время сообщения")},
          {cmd::kSwitchHideAsMinimize, u8("Скрывать если свернуто")},
          {cmd::kSwitchAutoScroll, u8("Автоматическая прокрутка")}}},
        {u8("Помощь"), {{cmd::kAbout, u8("о UlvoTracer...")}}},
    };
    return menu;
}

const std::vector<MenuEntry>& trayMenu()
{
    static const std::vector<MenuEntry> menu = {
        {cmd::kSwitchTracing, u8("Переключатель трассировки")},
        {cmd::kClearAll, u8("Очистить")},
        {0, {}},
        {cmd::kSwitchHideAsMinimize, u8("Скрывать если свернуто")},
        {0, {}},
        {cmd::kShow, u8("Показать")},
        {cmd::kClose, u8("Закрыть")},
    };
    return menu;
}

const std::vector<MenuEntry>& reportMenu()
{
    // Qt shows what follows the tab as the shortcut column. The tab text is only a label; the
    // working shortcuts are set on the window's actions.
    static const std::vector<MenuEntry> menu = {
        {cmd::kClearPage, u8("Очистить")},
        {0, {}},
        {cmd::kSelectAll, u8("Выбрать все\tCtrl+A")},
        {cmd::kCopy, u8("Копировать в буфер\tCtrl+C")},
    };
    return menu;
}

const std::vector<UINT>& toolBarButtons()
{
    // Both buttons of an on/off pair are listed, and CommandStates::apply() leaves exactly one of
    // them visible. Without that the bar would show both.
    static const std::vector<UINT> buttons = {
        kTracingOn, kTracingOff, 0,
        cmd::kLogFileOnButton, cmd::kLogFileOffButton, 0,
        cmd::kTimeStampOnButton, cmd::kTimeStampOffButton, cmd::kAutoScrollOnButton, cmd::kAutoScrollOffButton, 0,
        cmd::kClearAll,
    };
    return buttons;
}

QString commandPrompt(UINT id)
{
    switch (id) {
    case cmd::kSwitchHideAsMinimize: return u8("Скрывать окно трассировки при сворачивании");
    case cmd::kSwitchTracing: return u8("Переключатель режима трассировки");
    case kTracingOff: return u8("Трассировка отключена");
    case kTracingOn: return u8("Трассировка включена");
    case cmd::kShow: return u8("Показать окно трассировки");
    case cmd::kClose: return u8("Закрыть окно трассировки");
    case cmd::kAutoScrollOffButton:
    case cmd::kAutoScrollOnButton:
    case cmd::kSwitchAutoScroll: return u8("Автоматическая прокрутка");
    case cmd::kTimeStampOffButton:
    case cmd::kTimeStampOnButton:
    case cmd::kSwitchTimeStamp: return u8("Время сообщения");
    case cmd::kLogFileOnButton: return u8("Запись трассировки в файл включена");
    case cmd::kLogFileOffButton: return u8("Запись трассировки в файл отключена");
    case cmd::kClearAll: return u8("Очистить все страницы");
    case cmd::kClearPage: return u8("Очистить");
    // Menu commands such as kStoreToFile, kSwitchLogFile and kCopy end here, and their actions
    // then get no tip of their own.
    default: return {};
    }
}

QString commandIcon(UINT id)
{
    switch (id) {
    case kTracingOn: return QStringLiteral(":/traceulvo/tracing_on.png");
    case kTracingOff: return QStringLiteral(":/traceulvo/tracing_off.png");
    case cmd::kLogFileOnButton: return QStringLiteral(":/traceulvo/logfile_on.png");
    case cmd::kLogFileOffButton: return QStringLiteral(":/traceulvo/logfile_off.png");
    case cmd::kTimeStampOnButton: return QStringLiteral(":/traceulvo/time_on.png");
    case cmd::kTimeStampOffButton: return QStringLiteral(":/traceulvo/time_off.png");
    case cmd::kAutoScrollOnButton: return QStringLiteral(":/traceulvo/scroll_on.png");
    case cmd::kAutoScrollOffButton: return QStringLiteral(":/traceulvo/scroll_off.png");
    case cmd::kClearAll:
    case cmd::kClearPage: return QStringLiteral(":/traceulvo/clear.png");
    case cmd::kShow: return QStringLiteral(":/traceulvo/show.png");
    case cmd::kClose: return QStringLiteral(":/traceulvo/close.png");
    case cmd::kAbout: return QStringLiteral(":/traceulvo/viewer.png");
    default: return {};
    }
}

CommandStates::CommandStates()
{
    // Every command of the menus and the tool bar, with its menu text.
    for (const MenuPopup& popup : mainMenu())
        for (const MenuEntry& e : popup.entries)
            if (e.id)
                at(e.id).text = e.text;
    // The main menu's text wins where both menus hold a command. Only kShow is new here.
    for (const MenuEntry& e : trayMenu())
        if (e.id && !m_states.contains(e.id))
            at(e.id).text = e.text;
    for (const MenuEntry& e : reportMenu())
        if (e.id)
            at(e.id).text = e.text;
    // Buttons that are in no menu take their prompt as text. kClearAll is known already, so it
    // keeps "Очистить" and does not become "Очистить все страницы".
    for (UINT id : toolBarButtons())
        if (id && !m_states.contains(id))
            at(id).text = commandPrompt(id);
    // Must follow the loops, because it replaces neutral menu texts: with the default logging =
    // true, kSwitchTracing changes from "Переключатель трассировки" to "Отключить трассировку". It
    // also hides one button of each pair before any settings arrive.
    apply(ViewerState{});
    setCopyEnabled(false);
}

void CommandStates::apply(const ViewerState& s)
{
    // Tracing.
    at(cmd::kSwitchTracing).text = s.logging ? u8("Отключить трассировку") : u8("Включить трассировку");
    at(kTracingOn).visible = s.logging;
    at(kTracingOff).visible = !s.logging;
    // Log file: switchable only while tracing is on.
    CommandState& logFile = at(cmd::kSwitchLogFile);
    // The reference points into the hash and could dangle after an insertion, so it is used up
    // before the next at().
    logFile.checked = s.loggingToFile;
    logFile.text = s.loggingToFile ? u8("Отключить запись в файл") : u8("Включить запись в файл");
    at(cmd::kLogFileOnButton).visible = s.loggingToFile;
    at(cmd::kLogFileOffButton).visible = !s.loggingToFile;
    // Enabled follows logging while checked follows loggingToFile. With logging off and
    // loggingToFile on, the item is checked but greyed.
    for (UINT id : {cmd::kSwitchLogFile, cmd::kLogFileOnButton, cmd::kLogFileOffButton})
        at(id).enabled = s.logging;
    // Time stamps.
    at(cmd::kSwitchTimeStamp).checked = s.showTimeStamp;
    at(cmd::kTimeStampOnButton).visible = s.showTimeStamp;
    at(cmd::kTimeStampOffButton).visible = !s.showTimeStamp;
    // Auto scroll.
    at(cmd::kSwitchAutoScroll).checked = s.autoScroll;
    at(cmd::kAutoScrollOnButton).visible = s.autoScroll;
    at(cmd::kAutoScrollOffButton).visible = !s.autoScroll;
    // Hide as minimize.
    at(cmd::kSwitchHideAsMinimize).checked = s.hideAsMinimize;
}

// Kept apart from apply(), so a new batch of settings does not disturb what the selection decided.
void CommandStates::setCopyEnabled(bool on) { at(cmd::kCopy).enabled = on; }

TrayClick trayLeftClick(bool minimized, bool visible, bool covered)
{
    // Tested first because Qt counts a minimised window as visible: (true, true, false) must
    // answer Restore, not Hide.
    if (minimized)
        return TrayClick::Restore;
    // A visible but covered window is shown, not hidden: (false, true, true) answers Show.
    return visible && !covered ? TrayClick::Hide : TrayClick::Show;
}

} // namespace traceulvo
