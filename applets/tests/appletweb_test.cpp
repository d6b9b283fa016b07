// Applet pages in Qt WebEngine under an X server of the test's own: the local server's cookie
// reaches the page through the applet profile, the channel publishes "Applet" and "System", a
// page of another local origin (python3's http.server) is never shown in an applet page, a plain
// web view has no channel, and scripts are installed once.
#include "applets/appletweb.h"
#include "applets/localhttpgate.h"
#include "platform/win/pathsfolders.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/webengineapp.h"
#include "web/tests/webtesting.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

QApplication* application() { return testsupport::webEngineApplication("applets_web_tests"); }

// Runs the event loop until `done` holds (or 30 s pass).
bool serveUntil(const std::function<bool()>& done, int limitMs = 30000) { return testsupport::serveEventsUntil(done, limitMs); }

QString evaluate(QWebEnginePage* page, const QString& script)
{
    // Shared with the callback: it may come after a time-out.
    auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
    page->runJavaScript(script, [answer](const QVariant& v) { *answer = {true, v.toString()}; });
    serveUntil([&] { return answer->first; });
    return answer->second;
}

class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString word READ word CONSTANT)
public:
    QString word() const { return QStringLiteral("desktop"); }
};

QString clientScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const char* const kBootstrap =
    "var webChannel = new QWebChannel(qt.webChannelTransport,function(c){window.Applet=c.objects.Applet;"
    "Applet.on=function(e,f){Applet[e].connect(f)};window.System=c.objects.System;});";

class AppletWebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!application())
            GTEST_SKIP() << "no X server could be started for WebEngine";
        // Again for every test: the test main restores the environment after each, and WebEngine
        // reads this when its first page is made, in whichever test that is.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        root = webtesting::freshFolder(QStringLiteral("appletweb"));
        folders = applets::Folders{root + "/project", root + "/system"};
        webtesting::writeFile(folders.project + "/Probe/index.html",
                              "<html><body>probe<script>"
                              "setTimeout(function(){document.title='channel:'+(typeof Applet)+':'+"
                              "(window.Applet?Applet.word:'')+':'+(typeof System);},500);"
                              "</script></body></html>");
        webtesting::writeFile(folders.project + "/Other/index.html", "<html><body>other applet</body></html>");
        gate = std::make_unique<LocalHttpGate>(nullptr, folders);
        gate->start();
        profiles = std::make_unique<AppletProfiles>(gate.get(), folders.project);
    }
    void TearDown() override
    {
        view.reset();
        profiles.reset();
        if (gate)
            gate->stop();
        gate.reset();
        if (python.state() != QProcess::NotRunning) {
            python.kill();
            python.waitForFinished();
        }
    }

    // An applet page of `applet` in a view, with the channel and the bootstrap.
    AppletPage* appletPage(const QString& applet)
    {
        view = std::make_unique<QWebEngineView>();
        QWebEngineProfile* profile = profiles->profile(applet);
        auto* page = new AppletPage(profile, gate.get(), applet, AppletPage::Kind::Applet, view.get());
        auto* channel = new QWebChannel(page);
        channel->registerObject(QStringLiteral("Applet"), &probe);
        channel->registerObject(QStringLiteral("System"), &probe);
        page->setWebChannel(channel);
        AppletProfiles::installBootstrap(profile, clientScript() + QString::fromLatin1(kBootstrap));
        view->setPage(page);
        view->resize(400, 300);
        view->show();
        return page;
    }
    bool load(QWebEnginePage* page, const QUrl& url)
    {
        auto finished = std::make_shared<bool>(false);
        const QMetaObject::Connection c =
            QObject::connect(page, &QWebEnginePage::loadFinished, page, [finished](bool) { *finished = true; });
        page->load(url);
        const bool loaded = serveUntil([&] { return *finished; });
        QObject::disconnect(c);
        return loaded;
    }
    int startPython()
    {
        const int port = testsupport::freePort();
        webtesting::writeFile(root + "/elsewhere/index.html", "<html><body>elsewhere</body></html>");
        python.setWorkingDirectory(root + "/elsewhere");
        python.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port)});
        python.waitForStarted();
        EXPECT_TRUE(testsupport::eventually([&] {
            return webtesting::run("curl", {"-s", "-o", "/dev/null", QStringLiteral("http://127.0.0.1:%1/").arg(port)}) == 0;
        }));
        return port;
    }

    QString root;
    applets::Folders folders;
    std::unique_ptr<LocalHttpGate> gate;
    std::unique_ptr<AppletProfiles> profiles;
    std::unique_ptr<QWebEngineView> view;
    Probe probe;
    QProcess python;
};

TEST_F(AppletWebTest, TheAppletPageLoadsWithTheCookieAndFindsItsObjects)
{
    AppletPage* page = appletPage("Probe");
    ASSERT_TRUE(load(page, gate->pageUrl("Probe", "index.html")));
    EXPECT_TRUE(serveUntil([&] { return page->title().startsWith("channel:"); })) << page->title().toStdString();
    EXPECT_EQ(page->title(), "channel:object:desktop:object");
    EXPECT_EQ(evaluate(page, "document.body.innerText"), "probe");
    // The cookie is HttpOnly: the page's script does not see it.
    EXPECT_EQ(evaluate(page, "document.cookie"), "");
    // A profile without the cookie gets nothing from the local server.
    QWebEngineProfile bare;
    {
        QWebEnginePage stranger(&bare);
        ASSERT_TRUE(load(&stranger, gate->pageUrl("Probe", "index.html")));
        EXPECT_NE(evaluate(&stranger, "document.body ? document.body.innerText : ''"), "probe");
    }
}

TEST_F(AppletWebTest, AnAppletPageNeverShowsAnotherOrigin)
{
    const int other = startPython();
    AppletPage* page = appletPage("Probe");
    ASSERT_TRUE(load(page, gate->pageUrl("Probe", "index.html")));
    const QUrl home = page->url();
    for (const QString& target : {QStringLiteral("http://127.0.0.1:%1/").arg(other), QStringLiteral("file:///etc/passwd"),
                                  QStringLiteral("data:text/html,<b>x</b>"), gate->pageUrl("Other", "index.html").toString()}) {
        evaluate(page, QStringLiteral("location.href = '%1'; 'asked'").arg(target));
        serveUntil([] { return false; }, 300); // what the page would do, it does in this time
        EXPECT_EQ(page->url(), home) << target.toStdString();
        EXPECT_EQ(evaluate(page, "document.body.innerText"), "probe") << target.toStdString();
        EXPECT_FALSE(page->mayShow(QUrl(target))) << target.toStdString();
    }
    // A frame of another origin is refused too.
    evaluate(page, QStringLiteral("var f=document.createElement('iframe');f.src='http://127.0.0.1:%1/';"
                                  "document.body.appendChild(f);'ok'").arg(other));
    serveUntil([] { return false; }, 500);
    // Refused, the frame stays an empty page of the applet's own origin.
    EXPECT_EQ(evaluate(page, "var d=document.querySelector('iframe').contentDocument;"
                             "d ? 'same:' + d.body.innerText : 'other origin'"),
              "same:");
}

TEST_F(AppletWebTest, APlainWebViewHasNoChannel)
{
    const int other = startPython();
    view = std::make_unique<QWebEngineView>();
    auto* page = new AppletPage(profiles->profile("WebView"), gate.get(), "WebView", AppletPage::Kind::WebView, view.get());
    view->setPage(page);
    view->show();
    ASSERT_TRUE(load(page, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(other))));
    EXPECT_EQ(evaluate(page, "document.body.innerText"), "elsewhere");
    EXPECT_EQ(evaluate(page, "typeof qt + ':' + typeof Applet + ':' + typeof System"), "undefined:undefined:undefined");
    EXPECT_FALSE(page->mayShow(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(page->settings()->testAttribute(QWebEngineSettings::JavascriptCanAccessClipboard));
    EXPECT_FALSE(page->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    // Its profile holds no key to the local server: the server's pages refuse it.
    ASSERT_TRUE(load(page, gate->pageUrl("Probe", "index.html")));
    EXPECT_NE(evaluate(page, "document.body ? document.body.innerText : ''"), "probe");
}

TEST_F(AppletWebTest, ScriptsAreInstalledOnce)
{
    QWebEngineProfile* profile = profiles->profile("Probe");
    EXPECT_EQ(profiles->profile("Probe"), profile) << "one profile per applet name";
    EXPECT_NE(profiles->profile("Other"), profile);
    for (int i = 0; i < 3; ++i) {
        AppletProfiles::installBootstrap(profile, QStringLiteral("/* bootstrap %1 */").arg(i));
        AppletProfiles::inject(profile, {applets::Script{"a.js", "1"}, applets::Script{"b.js", "2"}});
    }
    const QList<QWebEngineScript> boot = profile->scripts()->findScripts(AppletProfiles::kBootstrapName);
    ASSERT_EQ(boot.size(), 1);
    EXPECT_EQ(boot.first().sourceCode(), "/* bootstrap 2 */");
    // The same text again keeps the one in place.
    AppletProfiles::installBootstrap(profile, QStringLiteral("/* bootstrap 2 */"));
    ASSERT_EQ(profile->scripts()->findScripts(AppletProfiles::kBootstrapName).size(), 1);
    EXPECT_EQ(profile->scripts()->findScripts(AppletProfiles::kBootstrapName).first().sourceCode(), "/* bootstrap 2 */");
    EXPECT_EQ(profile->scripts()->findScripts("a.js").size(), 1);
    EXPECT_EQ(profile->scripts()->count(), 3);
    EXPECT_TRUE(QFileInfo(profiles->storagePath("Probe")).isDir());
}

TEST_F(AppletWebTest, ProfilesAreKeptOutsideEveryServedFolderAndTakeOverAnOlderHostsOnes)
{
    // An older host kept "Old"'s profile in the project applets folder, which the web server serves.
    webtesting::writeFile(folders.project + "/.cache/Old/Cookies", "old jar");
    const QString userData = QString::fromStdString(win::userDataFolder());
    ASSERT_FALSE(userData.isEmpty());
    for (const QString name : {QStringLiteral("Probe"), QStringLiteral("Old")}) {
        QWebEngineProfile* profile = profiles->profile(name);
        const QString storage = profiles->storagePath(name);
        EXPECT_EQ(profile->persistentStoragePath(), storage) << name.toStdString();
        EXPECT_EQ(profile->cachePath(), storage) << name.toStdString();
        EXPECT_TRUE(storage.startsWith(userData + "/")) << storage.toStdString();
        for (const QString& served : {folders.project, folders.system, root})
            EXPECT_FALSE(storage.startsWith(served + "/")) << storage.toStdString();
        EXPECT_EQ(QFileInfo(storage).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0)
            << storage.toStdString();
    }
    EXPECT_EQ(webtesting::readFile(profiles->storagePath("Old") + "/Cookies"), "old jar") << "moved, kept";
    EXPECT_FALSE(QFileInfo::exists(folders.project + "/.cache")) << "nothing left where it is served";
    // Pages that use storage leave it in the private folder only.
    AppletPage* page = appletPage("Probe");
    ASSERT_TRUE(load(page, gate->pageUrl("Probe", "index.html")));
    EXPECT_EQ(evaluate(page, "localStorage.setItem('k','v'); localStorage.getItem('k')"), "v");
    EXPECT_FALSE(QFileInfo::exists(folders.project + "/.cache"));
    // Another project's applet of the same name has storage of its own.
    EXPECT_NE(AppletProfiles::storageRoot(root + "/other/applets"), AppletProfiles::storageRoot(folders.project));
    // A name that is not a folder name keeps nothing on disk.
    EXPECT_TRUE(profiles->storagePath("../x").isEmpty());
    EXPECT_TRUE(profiles->profile("../x")->isOffTheRecord());
}

TEST_F(AppletWebTest, ThePagesOfAnotherSiteCannotTakeTheCookieAlong)
{
    // A page of another site ("localhost" is not the site "127.0.0.1") that sends the browser to
    // the local server: the cookie is SameSite=Strict, so that request goes without it.
    const int other = startPython();
    webtesting::writeFile(root + "/elsewhere/jump.html", "<html><body>jump</body></html>");
    QWebEnginePage page(profiles->profile("Probe"));
    // Two addresses of one file: the second is asked for (not taken from the cache of the first).
    QUrl first = gate->pageUrl("Probe", "index.html");
    QUrl second = first;
    first.setQuery(QStringLiteral("from=here"));
    second.setQuery(QStringLiteral("from=there"));
    ASSERT_TRUE(load(&page, first));
    ASSERT_EQ(evaluate(&page, "document.body.innerText"), "probe") << "the profile holds the cookie";
    ASSERT_TRUE(load(&page, QUrl(QStringLiteral("http://localhost:%1/jump.html").arg(other))));
    ASSERT_EQ(evaluate(&page, "document.body.innerText"), "jump");
    auto finished = std::make_shared<bool>(false);
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [finished](bool) { *finished = true; });
    evaluate(&page, QStringLiteral("location.href = '%1'; 'asked'").arg(second.toString()));
    ASSERT_TRUE(serveUntil([&] { return *finished && page.url().port() == gate->httpPort(); }));
    EXPECT_NE(evaluate(&page, "document.body ? document.body.innerText : ''"), "probe");
}

} // namespace

#include "appletweb_test.moc"
