/*
 * Implements notification icons as QSystemTrayIcon objects, found by window and id. A call checks
 * the caller's record and copies it on the calling thread, then passes the copy to the GUI thread,
 * which creates, changes or deletes the icon. Clicks go the other way: Qt's activation signal is
 * turned into mouse messages and posted to the owning window. The icon map needs no lock because
 * that one thread does the work on it.
 */
#include "platform/ui/tray.h"

#include "platform/winmsg/winmsg.h"

#include "platform/ui/cp1251.h"
#include "platform/ui/guithread_p.h"
#include "platform/ui/icons.h"
#include "platform/win/errors.h"

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr UINT kLButtonDown = 0x0201;
constexpr UINT kLButtonUp = 0x0202;
constexpr UINT kLButtonDoubleClick = 0x0203;
constexpr UINT kRButtonDown = 0x0204;
constexpr UINT kRButtonUp = 0x0205;
constexpr UINT kMButtonDown = 0x0207;
constexpr UINT kMButtonUp = 0x0208;

// The limit given to each call to the GUI thread. Both callers treat an empty result as failure.
constexpr std::chrono::seconds kGuiTimeout{10};

struct TrayEntry {
    // Does not own the icon: its parent is the application, and the pointer turns null when that
    // deletes it.
    QPointer<QSystemTrayIcon> icon;
    // While this is 0, clicks are dropped.
    UINT callbackMessage = 0;
};
// Only touched on the GUI thread.
std::map<std::pair<HWND, UINT>, TrayEntry> g_icons;

// Posted, not sent, so the GUI thread does not wait for the window to handle a click.
void post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { PostMessageA(window, message, wParam, lParam); }

// What a call changes, copied off the caller's record.
struct Change {
    DWORD message;
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon; // the caller keeps it for the call
    QString tip;
};

// Touches only what the flags name, so NIM_MODIFY with NIF_TIP alone leaves picture and callback
// message as they were. The entry's icon must exist.
void apply(TrayEntry& entry, const Change& change)
{
    if (change.flags & NIF_MESSAGE)
        entry.callbackMessage = change.callbackMessage;
    if (change.flags & NIF_ICON)
        entry.icon->setIcon(win::iconOf(change.icon));
    if (change.flags & NIF_TIP)
        entry.icon->setToolTip(change.tip);
}

// On the GUI thread.
bool perform(const Change& change)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    const auto key = std::make_pair(change.window, change.id);
    auto it = g_icons.find(key);
    if (it != g_icons.end() && !it->second.icon) // gone with the application
        it = g_icons.erase(it);
    switch (change.message) {
    case NIM_ADD: {
        if (it != g_icons.end())
            return false;
        TrayEntry entry;
        entry.icon = new QSystemTrayIcon(QCoreApplication::instance());
        // The icon is also the context object, so the connection ends with it. The lambda holds
        // the key and looks the entry up at each click, because NIM_MODIFY may have changed the
        // callback message since.
        QObject::connect(entry.icon, &QSystemTrayIcon::activated, entry.icon,
                         [key](QSystemTrayIcon::ActivationReason reason) {
                             const auto found = g_icons.find(key);
                             if (found == g_icons.end() || !found->second.callbackMessage)
                                 return;
                             // A plain click posts 0x0201 and then 0x0202, each as lParam, with
                             // the icon's id as wParam.
                             for (UINT mouse : win::trayClickMessages(reason))
                                 post(key.first, found->second.callbackMessage, key.second, static_cast<LPARAM>(mouse));
                         });
        // Before show(), so that the icon appears with its picture and tip already set.
        apply(entry, change);
        entry.icon->show();
        g_icons.emplace(key, entry);
        return true;
    }
    case NIM_MODIFY:
        if (it == g_icons.end())
            return false;
        apply(it->second, change);
        return true;
    case NIM_DELETE:
        if (it == g_icons.end())
            return false;
        // Erasing the entry alone would leave the icon in the tray, since the map does not own it.
        delete it->second.icon.data();
        g_icons.erase(it);
        return true;
    case NIM_SETVERSION:
    case NIM_SETFOCUS:
        return it != g_icons.end();
    default:
        return false;
    }
}

} // namespace

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data)
{
    // The fields read below end with szTip, just before dwState. Shorter records that stop there
    // are therefore accepted.
    if (!data || data->cbSize < offsetof(NOTIFYICONDATAA, dwState)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!win::detail::hasWidgetApplication()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Change change{message, data->hWnd, data->uID, data->uFlags, data->uCallbackMessage, data->hIcon, {}};
    // A tip that fills its whole array may lack the closing zero, so the length is capped at the
    // array's size. Without the flag the array is not read.
    if (data->uFlags & NIF_TIP)
        change.tip = win::detail::fromCp1251({data->szTip, strnlen(data->szTip, sizeof data->szTip)});
    // The change is captured by value: the wait is limited, so the call must not depend on this
    // stack frame.
    const auto done = win::detail::callOnGui<bool>([change] { return perform(change); }, kGuiTimeout);
    if (!done || !*done) {
        // Asks again to tell the causes apart: with a tray present the request itself was at
        // fault, such as a second NIM_ADD for the same key.
        SetLastError(win::systemTrayAvailable() ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

namespace win {

bool systemTrayAvailable()
{
    if (!detail::hasWidgetApplication())
        return false;
    return detail::callOnGui<bool>([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kGuiTimeout)
        .value_or(false);
}


// Reasons with no mouse message give an empty list, and then nothing is posted.
std::vector<UINT> trayClickMessages(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger: return {kLButtonDown, kLButtonUp};
    case QSystemTrayIcon::DoubleClick: return {kLButtonDoubleClick};
    case QSystemTrayIcon::Context: return {kRButtonDown, kRButtonUp};
    case QSystemTrayIcon::MiddleClick: return {kMButtonDown, kMButtonUp};
    default: return {};
    }
}

} // namespace win
