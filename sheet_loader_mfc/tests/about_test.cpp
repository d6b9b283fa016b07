// The loader's about box: the site link from "ServerHost" (read only, a plain host or no link),
// opened through the desktop's URL service.
#include "sheet_loader_mfc/frame/aboutbox.h"

#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstring>

using namespace sheetloader;

namespace {

// Removes the whole key, so that a value left by another test or an earlier run cannot decide the
// result.
void clearUlvoKey() { RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo"); }

// Stores ServerHost under the given registry type. For REG_DWORD the text is not read, so null may
// be passed; for the other types it must be a terminated string.
void setHost(DWORD type, const char* value)
{
    HKEY key = nullptr;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (type == REG_DWORD) {
        const DWORD word = 7;
        RegSetValueExA(key, "ServerHost", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word), sizeof word);
    } else {
        // The size includes the terminating zero, so the empty host is stored as one byte and
        // differs from a missing value.
        RegSetValueExA(key, "ServerHost", 0, type, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
    }
    RegCloseKey(key);
}

} // namespace

TEST(LoaderAbout, TheSiteLinkIsAPlainHostFromTheRegistryReadOnly)
{
    clearUlvoKey();
    // No value: the default host, and the missing key stays missing.
    EXPECT_EQ(AboutLinks::read().site.toString().toStdString(), "http://" + AboutLinks::defaultHost().toStdString());
    HKEY key = nullptr;
    // Checks that AboutLinks::read() did not create the key while looking for the value.
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo", 0, KEY_READ, &key), ERROR_SUCCESS) << "read only";

    struct Case {
        DWORD type;
        const char* value;
        const char* site; // empty: no link
    };
    // The first two rows give a link; the rest hold an empty text or a character beyond a plain
    // host name, such as a slash, "@", a colon, a space or "?", and must give none rather than the
    // default host.
    const Case cases[] = {
        {REG_SZ, "plant.example", "http://plant.example"},
        {REG_EXPAND_SZ, "scada-7.plant.example", "http://scada-7.plant.example"},
        {REG_SZ, "", ""},
        {REG_SZ, "evil.example/path", ""},
        {REG_SZ, "http://evil.example", ""},
        {REG_SZ, "user@evil.example", ""},
        {REG_SZ, "evil.example:8080", ""},
        {REG_SZ, "two words", ""},
        {REG_SZ, "evil.example?x=1", ""},
        {REG_SZ, "file:///etc/passwd", ""},
    };
    for (const Case& c : cases) {
        // Each round overwrites the same value, so the key need not be cleared in between.
        setHost(c.type, c.value);
        EXPECT_EQ(AboutLinks::read().site.toString().toStdString(), std::string(c.site)) << c.value;
    }
    // A value of another type: the default host.
    setHost(REG_DWORD, nullptr);
    EXPECT_EQ(AboutLinks::read().site.toString().toStdString(), "http://" + AboutLinks::defaultHost().toStdString());
    clearUlvoKey();
}

TEST(LoaderAbout, TheBoxOpensItsLinksThroughTheDesktop)
{
    // QApplication keeps references to argc and argv, so they are static and outlive this test.
    static int argc = 1;
    static char name[] = "about";
    static char* argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
    clearUlvoKey();
    setHost(REG_SZ, "plant.example");
    std::vector<QUrl> opened;
    // The opener captures the local vector by reference, so it has to be reset before the test
    // returns.
    setAboutLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    {
        AboutBox box;
        EXPECT_EQ(box.windowTitle(), QStringLiteral("о Системе \"SheetLoader\"...."));
        // The signal is emitted with "#", so the address that reaches the opener must come from
        // the box and not from the link's text.
        emit box.siteLink()->linkActivated(QStringLiteral("#"));
        emit box.mailLink()->linkActivated(QStringLiteral("#"));
    }
    setHost(REG_SZ, "bad host");
    {
        AboutBox box;
        EXPECT_TRUE(box.links().site.isEmpty());
        EXPECT_FALSE(box.siteLink()->text().contains(QStringLiteral("<a"))) << "no link to click";
    }
    setAboutLinkOpener({});
    clearUlvoKey();
    // Asserted before indexing, and after the opener and the registry are restored, so a failure
    // here leaves nothing behind for other tests.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("http://plant.example"));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("mailto"));
}
