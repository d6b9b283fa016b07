/*
 * Drives the tray calls through their failures and, where the desktop has a tray, through the life
 * of one icon. Without an application only the error codes can be checked. With one, the calls
 * come from a worker while the main thread serves the events that carry them out. The mapping from
 * clicks to mouse messages is tested by itself and needs no tray.
 */
#include "platform/ui/icons.h"
#include "platform/ui/tray.h"
#include "platform/win/errors.h"
#include "qtapp.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

namespace {
// The window handle is made up and serves only as half of the icon's key. The record is zeroed
// first, so fields not set here are 0.
NOTIFYICONDATAA iconData(HICON icon)
{
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = reinterpret_cast<HWND>(0x1234);
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = 0x8001;
    data.hIcon = icon;
    std::strcpy(data.szTip, "\xD2\xF0\xE0\xF1\xF1\xE0"); // "Трасса"
    return data;
}
} // namespace

TEST(Tray, WithoutAnApplicationItReportsUnavailability)
{
    EXPECT_FALSE(win::systemTrayAvailable());
    NOTIFYICONDATAA data = iconData(nullptr);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // A null record is refused before the lack of an application is noticed, hence the different
    // error.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Too small to reach even the tip, so it fails the size check.
    data.cbSize = 4;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
}

TEST(Tray, WithAnApplicationIconsAreAddedChangedAndRemovedWhereThereIsATray)
{
    auto app = uitest::makeApp<QApplication>();
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    HICON icon = win::createIcon(image);
    NOTIFYICONDATAA data = iconData(icon);
    uitest::onWorker([&] { // from a thread other than the GUI thread
        // Whether there is a tray depends on the desktop, so both outcomes are accepted, each with
        // its own expectations.
        if (!win::systemTrayAvailable()) {
            EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
            EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
            EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &data));
            return;
        }
        EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
        // Same window and id as the icon just added.
        EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
        data.uFlags = NIF_TIP;
        EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
        EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
        EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &data));
    });
    // Only now, since the worker has ended and no further call uses the handle.
    DestroyIcon(icon);
}

TEST(Tray, ClicksBecomeTheMouseMessagesOfTheCallback)
{
    using V = std::vector<UINT>;
    EXPECT_EQ(win::trayClickMessages(QSystemTrayIcon::Trigger), (V{0x0201, 0x0202}));
    EXPECT_EQ(win::trayClickMessages(QSystemTrayIcon::DoubleClick), (V{0x0203}));
    EXPECT_EQ(win::trayClickMessages(QSystemTrayIcon::Context), (V{0x0204, 0x0205}));
    EXPECT_EQ(win::trayClickMessages(QSystemTrayIcon::MiddleClick), (V{0x0207, 0x0208}));
    EXPECT_EQ(win::trayClickMessages(QSystemTrayIcon::Unknown), V{});
}
