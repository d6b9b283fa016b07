// What other machines see: the address filter, the loopback-only pages and automatic login seen
// from documentation addresses inside a network namespace of the test's own (needs root), and
// the settings page in headless Chromium, with a page of another origin that tries to read the
// server's data.
#include "dataserver/store/tests/realserver.h"
#include "web/controllers/accounts.h"
#include "web/tests/webtesting.h"

#include <QProcess>

#include <sched.h>
#include <unistd.h>

using namespace webtesting;

namespace {

// Checks what the web server gives to clients by their source address, and what a browser lets a
// foreign page read from it. The first two tests are a pair: the outer one starts this same
// program again under unshare with ULVO_WEB_NETNS set and a filter naming the inner one, which
// then configures addresses and sends requests from them. This function tells the two processes
// apart, so each test of the pair skips itself in the wrong one. The browser test stands alone and
// uses only loopback.
bool inNamespace() { return qEnvironmentVariableIsSet("ULVO_WEB_NETNS"); }

// The first item is the program and the rest its arguments, so the list must not be empty. The
// output is not collected; callers compare the result with 0.
int runQuiet(const QStringList& command)
{
    return run(command.first(), command.mid(1), nullptr, 20000);
}

} // namespace

TEST(NetworkTest, DocumentationAddressesInANamespace)
{
    // Without this guard, a run of the whole program with the variable set would start itself
    // again.
    if (inNamespace())
        GTEST_SKIP() << "the namespace runs the checks below";
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace needs root; the address checks did not run";
    application();
    QByteArray out;
    // unshare -n runs the command in a new network namespace, so addresses added there never touch
    // the machine. env sets the variable for the child only. applicationFilePath needs the
    // application object, which is why application() comes first.
    const int code = run(QStringLiteral("/usr/bin/unshare"),
                         {QStringLiteral("-n"), QStringLiteral("/usr/bin/env"), QStringLiteral("ULVO_WEB_NETNS=1"),
                          QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=NetworkTest.InsideTheNamespace")},
                         &out, 120000);
    // Only unshare's own failure is a reason to skip. Any other non-zero code falls through to the
    // checks and fails.
    if (code != 0 && out.contains("unshare failed"))
        GTEST_SKIP() << "no network namespace could be made: " << out.toStdString();
    EXPECT_EQ(code, 0) << out.toStdString();
    // The exit code is not enough, since googletest also returns 0 when the filter matches nothing
    // or the test skips itself. The count in the summary shows that the inner test ran and passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(NetworkTest, InsideTheNamespace)
{
    if (!inNamespace())
        GTEST_SKIP() << "runs only inside the namespace made by DocumentationAddressesInANamespace";
    application();
    realserver::Session session; // the real data server, ended after the web server
    ASSERT_TRUE(session.ok()) << session.reason();
    // A new network namespace starts with its loopback interface down, so nothing could connect
    // before this step.
    ASSERT_EQ(runQuiet({"ip", "link", "set", "lo", "up"}), 0);
    for (const char* address : {"198.51.100.7/32", "198.51.100.8/32", "203.0.113.4/32"})
        ASSERT_EQ(runQuiet({"ip", "addr", "add", address, "dev", "lo"}), 0) << address;
    // Duplicate address detection would leave the address tentative for a while, and binding to it
    // could fail; nodad makes it usable at once.
    ASSERT_EQ(runQuiet({"ip", "-6", "addr", "add", "2001:db8::7/128", "dev", "lo", "nodad"}), 0);

    const int port = freePort();
    Folders folders(webJson(port, R"([{"controller":"IpFilterController","allow":"198.51.100.0/24","message":"Закрыто"},
        {"controller":"AuthenticationController","allowAnonimous":true,"allowAutologinIp":true}])",
                            QByteArray(), "*")); // every address of the namespace: the test's own
    writeFile(folders.prj + "accounts.json",
              JsonAccountProvider::toJson(
                  {Account{QStringLiteral("panel"), JsonAccountProvider::hashPassword("x"), QStringLiteral("user"),
                           webaddress::parseSubnetList(QJsonValue(QStringLiteral("198.51.100.8/32")))}}));
    Server server;
    ASSERT_TRUE(server.start(folders));

    // The client binds to the source and connects to that same address, so the server sees it as
    // the peer. Each call opens a new connection, and no request carries a login over from an
    // earlier one.
    const auto from = [&](const char* source, const QByteArray& path) {
        RawClient client(port, source == QByteArray("127.0.0.1") ? "127.0.0.1" : source, source);
        EXPECT_TRUE(client.connected()) << source;
        client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        Reply reply;
        client.readReply(reply);
        return reply;
    };
    EXPECT_EQ(from("198.51.100.7", "/manual").body, "app manual");
    // The configured message must arrive as the body in UTF-8, which shows that the refusal came
    // from the filter and not from a later handler.
    const Reply refused = from("203.0.113.4", "/manual");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, QString::fromUtf8("Закрыто").toUtf8());
    EXPECT_EQ(from("127.0.0.1", "/manual").status, 200) << "loopback is always admitted";
    // This address has just been given /manual, so the filter admits it and the 403 comes from the
    // loopback rule of the settings pages.
    EXPECT_EQ(from("198.51.100.7", "/setting/").status, 403) << "settings only from loopback";
    EXPECT_EQ(from("198.51.100.7", "/setting/states").status, 403);
    EXPECT_EQ(from("127.0.0.1", "/setting/").status, 200);
    // Unlike the page itself, /setting/main does answer other machines, but with an empty user and
    // without the link.
    const QByteArray anonymous = from("198.51.100.7", "/setting/main").body;
    EXPECT_TRUE(anonymous.contains("\"user\":\"\"")) << anonymous.toStdString();
    EXPECT_FALSE(anonymous.contains("Web Server Settings")) << "no settings link for another machine";
    EXPECT_TRUE(from("198.51.100.8", "/setting/main").body.contains("\"user\":\"panel\"")) << "automatic login";

    QByteArray out;
    // With the body discarded and -w printing the status, the output is just the code. -g stops
    // curl from reading the brackets of the IPv6 address as a pattern, and --interface sets the
    // source address. The allow list has no IPv6 item, hence 403.
    run(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
         QStringLiteral("%{http_code}"), QStringLiteral("--interface"), QStringLiteral("2001:db8::7"), QStringLiteral("-g"),
         QStringLiteral("http://[2001:db8::7]:%1/manual").arg(port)},
        &out);
    EXPECT_EQ(out, "403") << "an IPv6 peer matches IPv6 items only";
    run(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("http://[::1]:%1/setting/main").arg(port)}, &out);
    EXPECT_TRUE(out.contains("Web Server Settings")) << "::1 is loopback: " << out.toStdString();
    server.stop();
}

TEST(NetworkTest, TheSettingsPageInABrowser)
{
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    if (!QFile::exists(chromium))
        GTEST_SKIP() << "no /usr/bin/chromium (scripts/install-deps installs it)";
    application();
    realserver::Session session; // the real data server, ended after the web server
    ASSERT_TRUE(session.ok()) << session.reason();
    const int port = freePort();
    // The shipped application folder with a project configuration of the test's own.
    const QString root = freshFolder(QStringLiteral("browser"));
    const QString app = QString::fromStdString(testenv::binDir()) + QStringLiteral("/web/");
    const QString prj = root + QStringLiteral("/prj/");
    QByteArray config = readFile(app + "web.json");
    ASSERT_FALSE(config.isEmpty()) << "the application web folder is missing beside the programs";
    // These are plain text replacements, and one that finds no match changes nothing. They depend
    // on the exact spelling and spacing in the shipped web.json, so a reformatted file would leave
    // the old port, host or title in place.
    config.replace("8080", QByteArray::number(port));
    config.replace("\"host\": \"*\"", "\"host\": \"127.0.0.1\""); // the browser comes from loopback
    config.replace("\"title\": \"Ulvo\"", "\"title\": \"Станция Север\"");
    writeFile(prj + "web.json", config);
    // The empty configuration given here is not the one used: both paths are redirected before the
    // server starts.
    Folders folders("{}");
    folders.app = app;
    folders.prj = prj;
    Server server;
    ASSERT_TRUE(server.start(folders));

    const QString profile = root + QStringLiteral("/profile");
    // Chromium refuses to run as root with its sandbox on. The fresh profile keeps cache and
    // settings of earlier runs out, and the virtual time budget lets the page's scripts and timers
    // finish before the result is taken.
    const QStringList common{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                             QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                             QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile,
                             QStringLiteral("--virtual-time-budget=5000")};
    const QString page = QStringLiteral("http://127.0.0.1:%1/setting/").arg(port);
    QByteArray dom;
    // --dump-dom prints the document as it stands after the scripts, so the checks below cover
    // what they fill in, not only the HTML sent.
    ASSERT_EQ(runChromium({port}, common + QStringList{QStringLiteral("--dump-dom"), page}, &dom), 0) << dom.toStdString();
    EXPECT_TRUE(dom.contains(QString::fromUtf8("<h1 id=\"title\">Станция Север</h1>").toUtf8())) << dom.toStdString();
    EXPECT_TRUE(dom.contains("StaticFileController")) << "the controllers table was filled";
    const QString shot = qEnvironmentVariableIsSet("ULVO_WEB_SCREENSHOT") ? qEnvironmentVariable("ULVO_WEB_SCREENSHOT")
                                                                          : root + QStringLiteral("/settings.png");
    QByteArray out;
    runChromium({port}, common + QStringList{QStringLiteral("--window-size=1100,800"), QStringLiteral("--screenshot=") + shot, page},
                &out);
    // A missing file has size 0, so this one check covers both a screenshot that was not written
    // and one that is nearly empty.
    EXPECT_GT(QFileInfo(shot).size(), 1000) << out.toStdString();

    // A page of another origin asks for the server's data: the browser must not let it read it.
    const QString site = root + QStringLiteral("/site");
    const int sitePort = freePort();
    // The script leaves its result in an attribute of the body, where the dumped document shows
    // it: "read:" and the text if the fetch succeeds, "blocked" if it is rejected.
    writeFile(site + "/attack.html",
              "<html><body><script>fetch('http://127.0.0.1:" + QByteArray::number(port) +
                  "/setting/main').then(r => r.text()).then(t => document.body.setAttribute('data-result', 'read:' + t))"
                  ".catch(e => document.body.setAttribute('data-result', 'blocked'));</script></body></html>");
    QProcess other;
    other.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("http.server"),
                                                     QString::number(sitePort), QStringLiteral("--bind"),
                                                     QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), site});
    ASSERT_TRUE(other.waitForStarted());
    // A started process is not yet listening, so the port is tried until a connection succeeds.
    ASSERT_TRUE(testsupport::eventually([&] { return RawClient(sitePort).connected(); }));
    ASSERT_EQ(runChromium({port, sitePort},
                          common + QStringList{QStringLiteral("--dump-dom"),
                                               QStringLiteral("http://localhost:%1/attack.html").arg(sitePort)},
                          &dom),
              0)
        << dom.toStdString();
    // The dump also contains the script's source, but there the attribute name and value are
    // separate quoted strings, so neither search text can match it by accident.
    EXPECT_TRUE(dom.contains("data-result=\"blocked\"")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("data-result=\"read:"));
    other.kill();
    other.waitForFinished();
    server.stop();
}
