// The about box: its texts, the service host from the registry and its links.
#include "tracing/aboutdlg.h"
#include "tracing/tests/viewertest.h"

#include "platform/winreg/winreg.h"

#include <QThreadPool>

#include <cstring>
#include <mutex>

namespace traceulvo::test {
namespace {

using ViewerAbout = AppTest;

// Checks the about box against the ServerHost value in the registry. setHost writes the value;
// serviceHost() or a newly built AboutDialog then reads it and makes the site link's target from
// it, so a test sets the host before it builds the dialog. The last test replaces the function
// that opens links, which runs on the global thread pool, and records the targets instead of
// opening them.
void setHost(const char* value, DWORD type = REG_SZ)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "ServerHost", 0, type, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(key);
}

TEST_F(ViewerAbout, NamesTheViewerAndItsVersion)
{
    AboutDialog about;
    EXPECT_EQ(about.windowTitle(), u8("о Трассировщике..."));
    EXPECT_EQ(about.texts(),
              (QStringList{u8("Трассировщик версия 5.4.0"),
                           u8("Замечания по поводу обнаруженных в программе ошибок, своё мнение и советы просим "
                              "складывать в"),
                           u8("Веб-сайт службы"), u8("почтовый ящик"), u8("Мы будем благодарны любым Вашим замечаниям!")}));
    EXPECT_EQ(about.mailLink()->target(), QStringLiteral("mailto:") + AboutDialog::mailbox());
}

TEST_F(ViewerAbout, TheSiteLinkFollowsTheServerHostSetting)
{
    // Missing: the deployment's default, and the key is made.
    EXPECT_EQ(AboutDialog::serviceHost(), AboutDialog::defaultHost());
    HKEY key = nullptr;
    // Opening a key does not create it, so success here shows that the read above made it.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    setHost("scada.example.org");
    EXPECT_EQ(AboutDialog().siteLink()->target(), QStringLiteral("http://scada.example.org"));
    setHost("");
    // An empty value counts as set and does not fall back to the default host.
    EXPECT_EQ(AboutDialog().siteLink()->target(), QStringLiteral("http://"));
    // A value of another type is not a host.
    setHost("1234", REG_BINARY);
    EXPECT_EQ(AboutDialog::serviceHost(), AboutDialog::defaultHost());
    // Longer than 256 characters: cut there.
    const std::string longHost(300, 'h');
    setHost(longHost.c_str());
    EXPECT_EQ(AboutDialog::serviceHost().size(), 256);
}

TEST_F(ViewerAbout, AHostWithMarkupStaysText)
{
    setHost("<b>bold</b>&x");
    AboutDialog about;
    HyperLink* link = about.siteLink();
    // The target keeps the host as it was written. The label must not carry the tag, and the tool
    // tip holds it escaped, because Qt shows tool tips that look like markup as rich text.
    EXPECT_EQ(link->target(), QStringLiteral("http://<b>bold</b>&x"));
    EXPECT_FALSE(link->text().contains(QStringLiteral("<b>")));
    EXPECT_TRUE(link->toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;&amp;x")));
}

TEST_F(ViewerAbout, ALinkOpensItsTargetWithoutWaitingAndIsMarkedVisited)
{
    setHost("scada.example.org");
    std::mutex mutex;
    QStringList opened;
    setLinkOpener([&](const QString& target) {
        // The opener is called on pool threads, possibly two at once, so the list needs the lock.
        std::lock_guard lock(mutex);
        opened << target;
    });
    AboutDialog about;
    EXPECT_FALSE(about.siteLink()->visited());
    about.siteLink()->navigate();
    about.mailLink()->navigate();
    // The link is marked by navigate() itself, so this holds before the pool has been waited for.
    EXPECT_TRUE(about.siteLink()->visited());
    QThreadPool::globalInstance()->waitForDone();
    {
        std::lock_guard lock(mutex);
        // The two links may open in either order; sorted, "http" comes before "mailto".
        opened.sort();
        EXPECT_EQ(opened, (QStringList{QStringLiteral("http://scada.example.org"),
                                       QStringLiteral("mailto:") + AboutDialog::mailbox()}));
    }
    // The opener refers to local variables of this test, so it has to be taken out before they go.
    setLinkOpener({});
}

} // namespace
} // namespace traceulvo::test
