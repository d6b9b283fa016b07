// The applet host's local web server on a thread of its own, as curl and a raw websocket client
// see it: the secret cookie, the applet folders, the settings script, fresh ports at each start,
// loopback only, and paths that try to leave the folders.
#include "applets/localhttpgate.h"
#include "runtime/environment/projectfile.h"
#include "tests/support/ownproject.h"
#include "tests/support/testenv.h"
#include "web/tests/channeltesting.h"
#include "web/tests/webtesting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace webtesting;

namespace {

// A LocalHttpGate runs on the thread of a host object while the test thread talks to it from
// outside through curl and raw sockets. Calls on the gate go through host.onThread, whose lambdas
// store results in locals that the test uses right after it returns. The fixture builds a project
// and a system applet folder with overlapping names and distinct texts, so a body tells which
// folder answered. curl() asks for the port and secret at each request and therefore keeps working
// after a restart.
struct Answer {
    int status = 0;
    QByteArray body;
};

class LocalHttpGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        root = freshFolder(QStringLiteral("localgate"));
        folders = applets::Folders{root + "/project", root + "/system"};
        writeFile(folders.project + "/Trends/index.html", "project trends");
        writeFile(folders.project + "/Trends/report.html", "report page");
        writeFile(folders.system + "/Trends/index.html", "system trends");
        writeFile(folders.system + "/Trends/only.js", "system only");
        writeFile(folders.system + "/Alarms/index.html", "alarms");
        writeFile(root + "/secret.txt", "secret");
        // Both links lead out of the applet folder to secret.txt, one through a directory and one
        // directly.
        QFile::link(root, folders.project + "/Trends/up");
        QFile::link(root + "/secret.txt", folders.project + "/Trends/link.txt");
        // Qt servers and sockets belong to the thread that creates them, so the gate is built and
        // started where it will run.
        host.onThread([&] {
            gate = new LocalHttpGate(nullptr, folders);
            gate->start();
        });
        bodyFile = root + "/body";
    }
    void TearDown() override
    {
        // Deleted on the thread that built it, and here rather than in a destructor, because the
        // host member must still be alive to run this.
        host.onThread([&] {
            delete gate;
            gate = nullptr;
        });
    }
    int port()
    {
        int p = 0;
        host.onThread([&] { p = gate->httpPort(); });
        return p;
    }
    QByteArray secret()
    {
        QByteArray s;
        host.onThread([&] { s = gate->secret(); });
        return s;
    }
    // The body goes to a file and the status code to the output. --path-as-is matters most:
    // without it curl resolves ".." itself and the path tests would never send such a path. -g
    // keeps curl from expanding brackets and braces.
    Answer curl(const QString& path, const QStringList& extra = {}, bool withCookie = true)
    {
        QByteArray out;
        // An answer without a body would otherwise leave the previous one to be read.
        QFile::remove(bodyFile);
        QStringList arguments{"-s", "-g", "--path-as-is", "-o", bodyFile, "-w", "%{http_code}", "--max-time", "30"};
        if (withCookie)
            arguments << "-b" << QStringLiteral("%1=%2").arg(LocalHttpGate::kCookieName, QString::fromLatin1(secret()));
        arguments << extra << QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
        run("curl", arguments, &out);
        // curl prints 000 when it gets no HTTP answer, which becomes status 0.
        return Answer{out.toInt(), readFile(bodyFile)};
    }

    Server host; // only its thread: the gate runs there as on the host's GUI thread
    LocalHttpGate* gate = nullptr;
    applets::Folders folders;
    QString root;
    QString bodyFile;
};

TEST_F(LocalHttpGateTest, ServesAppletFoldersOnlyWithTheCookie)
{
    // Both folders hold this file; the project copy wins.
    EXPECT_EQ(curl("/Trends/index.html").body, "project trends");
    EXPECT_EQ(curl("/Trends/").body, "project trends");
    EXPECT_EQ(curl("/Trends/report").body, "report page"); // ".html" added to a missing name
    // The fallback works file by file: Trends exists in the project, yet a file it lacks is still
    // taken from the system folder.
    EXPECT_EQ(curl("/Trends/only.js").body, "system only"); // not in the project copy
    EXPECT_EQ(curl("/Alarms/").body, "alarms");
    EXPECT_EQ(curl("/Missing/").status, 404);
    // Without the cookie, or with another one: nothing.
    EXPECT_EQ(curl("/Trends/index.html", {}, false).status, 403);
    // withCookie is false, so the guessed cookie is the only one sent.
    EXPECT_EQ(curl("/Trends/index.html", {"-b", QStringLiteral("%1=guess").arg(LocalHttpGate::kCookieName)}, false).status,
              403);
    EXPECT_EQ(curl("/setting/Core", {}, false).status, 403);
}

TEST_F(LocalHttpGateTest, PathsNeverLeaveTheAppletFolders)
{
    // The climbing paths come plain, percent-encoded and with backslashes; others go through the
    // links made in SetUp or use the "$" prefixes.
    for (const char* path : {"/Trends/../../secret.txt", "/Trends/%2e%2e/%2e%2e/secret.txt", "/../secret.txt",
                             "/Trends/up/secret.txt", "/Trends/link.txt", "/Trends/..%2f..%2fsecret.txt",
                             "/Trends\\..\\..\\secret.txt", "/$app/web.json", "/$prj/secret.txt",
                             "/~/http://127.0.0.1:1/"}) {
        const Answer a = curl(path);
        // Status and body are checked separately, so the secret may not appear in an error answer
        // either.
        EXPECT_NE(a.status, 200) << path;
        EXPECT_NE(a.body, "secret") << path;
    }
    // Alarms/index.html does exist in the system folder, so the 404 comes from the ".." segment
    // and not from a missing file.
    EXPECT_EQ(curl("/Trends/../Alarms/index.html").status, 404) << "any \"..\" segment is refused";
}

// The pages' files of the web folders below the project (and the programs' folder), which every
// page shares, reach the applet page that holds the secret; nothing else of those folders does.
TEST_F(LocalHttpGateTest, ServesThePagesFilesOfTheWebFoldersToTheAppletPage)
{
    const QString project = QString::fromStdString(testsupport::useOwnProject());
    writeFile(project + "/web/www/js/shared.js", "shared script");
    // Lies beside the web folder in the same project, so only the bound on that folder can keep it
    // back.
    writeFile(project + "/secret.txt", "secret");
    const Answer shared = curl("/$prj/web/www/js/shared.js");
    EXPECT_EQ(shared.status, 200);
    EXPECT_EQ(shared.body, "shared script");
    EXPECT_EQ(curl("/$prj/web/www/js/shared.js", {}, false).status, 403) << "not without the secret";
    EXPECT_NE(curl("/$prj/secret.txt").status, 200) << "only the web folder";
    EXPECT_NE(curl("/$prj/.ulvoproj").status, 200);
    EXPECT_EQ(curl("/$prj/web/www/js/missing.js").status, 404);
}

TEST_F(LocalHttpGateTest, SettingsScriptCarriesTheChannelPort)
{
    int socketPort = 0;
    host.onThread([&] { socketPort = gate->socketPort(); });
    // Port 0 would mean no listening socket, and the search for the port below would prove
    // nothing.
    ASSERT_GT(socketPort, 0);
    const Answer a = curl("/setting/Core");
    EXPECT_EQ(a.status, 200);
    // The script keeps an existing window.setting and adds to it, so the start of the text is
    // checked literally.
    EXPECT_TRUE(a.body.startsWith("window.setting=window.setting||{};window.setting.core={")) << a.body.toStdString();
    EXPECT_TRUE(a.body.contains("\"socketPort\":" + QByteArray::number(socketPort))) << a.body.toStdString();
    // Integer division accepts any 4xx status: 403 / 100 and 405 / 100 are both 4.
    EXPECT_EQ(curl("/setting/Config", {"-X", "POST", "-d", "{}"}).status / 100, 4) << "nothing is written";
}

TEST_F(LocalHttpGateTest, EachStartTakesFreshPortsAndSecret)
{
    // The old values are saved before the restart, since port() and secret() return the current
    // ones.
    const int first = port();
    const QByteArray firstSecret = secret();
    int firstSocket = 0, second = 0, secondSocket = 0;
    QUrl page;
    host.onThread([&] {
        firstSocket = gate->socketPort();
        gate->stop();
        gate->start();
        second = gate->httpPort();
        secondSocket = gate->socketPort();
        // Asked for after start(), so the address must carry the new port.
        page = gate->pageUrl("Trends", "index.html");
    });
    EXPECT_NE(first, second);
    EXPECT_NE(firstSocket, secondSocket);
    EXPECT_NE(firstSecret, secret());
    EXPECT_EQ(page.toString(), QStringLiteral("http://127.0.0.1:%1/Trends/index.html").arg(second));
    // The old secret is sent to the new port: a restart makes earlier cookies worthless.
    EXPECT_EQ(curl("/Trends/", {"-b", QStringLiteral("%1=%2").arg(LocalHttpGate::kCookieName, QString::fromLatin1(firstSecret))},
                   false)
                  .status,
              403);
    // The same request with the current secret succeeds, so the 403 above was due to the old
    // cookie alone.
    EXPECT_EQ(curl("/Trends/").body, "project trends");
    // The cookie the windows are given.
    host.onThread([&] {
        const QNetworkCookie cookie = gate->cookie();
        EXPECT_TRUE(cookie.isHttpOnly());
        EXPECT_EQ(cookie.path(), "/");
        EXPECT_TRUE(cookie.isSessionCookie());
        // The header as the web engine's store reads it, SameSite written (Qt 5 has no setter).
        EXPECT_EQ(cookie.toRawForm(), QByteArray(LocalHttpGate::kCookieName) + '=' + gate->secret() +
                                          "; SameSite=Strict; HttpOnly; path=/");
        // Parsing the raw header again shows that the added SameSite attribute disturbs neither
        // the value nor HttpOnly.
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(cookie.toRawForm());
        // Inside the lambda a failed ASSERT leaves only the lambda, which is enough to guard the
        // first() calls below.
        ASSERT_EQ(parsed.size(), 1);
        EXPECT_EQ(parsed.first().value(), gate->secret());
        EXPECT_TRUE(parsed.first().isHttpOnly());
        EXPECT_TRUE(gate->isLocalPage(page));
        // The same host with the port from before the restart no longer counts as local: the port
        // is part of the test.
        EXPECT_FALSE(gate->isLocalPage(QUrl(QStringLiteral("http://127.0.0.1:%1/Trends/").arg(first))));
        EXPECT_FALSE(gate->isLocalPage(QUrl(QStringLiteral("file:///etc/passwd"))));
    });
}

TEST_F(LocalHttpGateTest, ListensOnLoopbackOnly)
{
    // Another address of this machine finds nothing (127.0.0.2 stands for any other).
    QByteArray out;
    // No cookie is needed: a server listening there would at least answer 403 and curl would exit
    // with 0. A failed connection gives a nonzero exit code and "000".
    const int code = run("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10",
                                  QStringLiteral("http://127.0.0.2:%1/Trends/").arg(port())},
                         &out);
    EXPECT_NE(code, 0);
    EXPECT_EQ(out, "000");
}

TEST_F(LocalHttpGateTest, WebsocketNeedsTheCookieAndTheLocalOrigin)
{
    int socketPort = 0;
    host.onThread([&] { socketPort = gate->socketPort(); });
    // Each header line carries its own \r\n, because the strings are joined and put into the
    // handshake as they are.
    const QByteArray cookie = QByteArray("Cookie: ") + LocalHttpGate::kCookieName + "=" + secret() + "\r\n";
    // The allowed origin names the HTTP port the pages come from, not the websocket port being
    // connected to.
    const QByteArray origin = "Origin: http://127.0.0.1:" + QByteArray::number(port()) + "\r\n";
    {
        channeltesting::RawSocket raw;
        // A right origin without the cookie gives 401; a right cookie with a wrong origin gives
        // 403 below.
        EXPECT_EQ(raw.open(socketPort, origin), 401);
    }
    {
        channeltesting::RawSocket raw;
        // The host is right and only the port differs, so comparing the host alone would not be
        // enough.
        EXPECT_EQ(raw.open(socketPort, cookie + "Origin: http://127.0.0.1:8000\r\n"), 403);
    }
    {
        channeltesting::RawSocket raw;
        EXPECT_EQ(raw.open(socketPort, cookie + "Origin: http://evil.example\r\n"), 403);
    }
    {
        channeltesting::RawSocket raw;
        // With both headers right the upgrade succeeds (101), which shows that the refusals above
        // come from the one header that was missing or wrong.
        EXPECT_EQ(raw.open(socketPort, cookie + origin), 101);
    }
}

} // namespace
