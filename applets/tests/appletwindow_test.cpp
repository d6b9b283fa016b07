// The applet window under an X server of the test's own: a test applet calls the methods of
// "Applet" and "System" and writes what it saw with System.writeFile, read back here; the failure
// page, the plain web view, commands, results, full screen, geometry kept across windows, printing
// to PDF (read by pdftoppm) and screenshots.
#include "applets/appletweb.h"
#include "applets/appletwindow.h"
#include "applets/jsapplet.h"
#include "applets/jssystem.h"
#include "applets/localhttpgate.h"
#include "core/model/tests/modelfixture.h"
#include "core/types/gid.h"
#include "platform/ui/messagebox.h"
#include "runtime/devruntime.h"
#include "tests/support/dataserverdouble.h"
#include "tests/support/freeport.h"
#include "tests/support/webengineapp.h"
#include "web/tests/webtesting.h"
#include "widgets/small/customstatusbar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The result is tested for null in both fixtures' SetUp, which skip the test when no X server
// could be started.
QApplication* application() { return testsupport::webEngineApplication("applets_window_tests"); }

// Tests wait by running events until a condition holds, since the page, the channel and the window
// all work through the event loop. It returns false when the limit passes first, so callers wrap
// it in an assertion wherever the condition matters.
bool serveUntil(const std::function<bool()>& done, int limitMs = 60000) { return testsupport::serveEventsUntil(done, limitMs); }

// The window as a picture once its page has painted: a grab taken as soon as the window is up can
// come before the view's first frame, and shows a blank page area.
QImage paintedGrab(AppletWindow* window)
{
    // Kept outside the lambda so that the last grab survives the loop. It is returned even when
    // nothing dark was found, and the caller goes on with that picture after the failed
    // expectation.
    QImage shot;
    const bool painted = serveUntil([&] {
        shot = window->grab().toImage();
        // The widget's place and size are in logical pixels and the grab is in device pixels,
        // hence the factor. With a ratio of 2, a view at (0, 30) of 400x300 becomes the rectangle
        // from (0, 60) of 800x600. The search is limited to the web view because the menu bar's
        // own dark text would otherwise count as a painted page.
        const QRect page(window->webView()->mapTo(window, QPoint(0, 0)) * shot.devicePixelRatio(),
                         window->webView()->size() * shot.devicePixelRatio());
        // QRect's bottom and right are the last pixels inside, so the comparison is <=, and the
        // second test keeps the scan inside the picture. A blank white page has grey 255
        // everywhere; text goes below 128.
        for (int y = page.top(); y <= page.bottom() && y < shot.height(); ++y)
            for (int x = page.left(); x <= page.right() && x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 128)
                    return true;
        // False makes serveUntil run more events and grab again.
        return false;
    });
    EXPECT_TRUE(painted) << "the page never painted into the window";
    return shot;
}

// runJavaScript answers through a callback, so this runs the event loop until the callback has
// come. The answer is the script's last value turned into text: true becomes "true", while an
// object gives an empty string. A time-out also gives an empty string, so a check that expects ""
// cannot tell the two apart.
QString evaluate(QWebEnginePage* page, const QString& script)
{
    // The callback holds its own share of the pair, so an answer that comes after a time-out still
    // writes to live memory.
    auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
    page->runJavaScript(script, [answer](const QVariant& v) { *answer = {true, v.toString()}; });
    serveUntil([&] { return answer->first; });
    return answer->second;
}

// A missing file and an empty one both give an empty array; a test that must tell them apart
// checks for the file first.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything the page can reach of the desktop, written to "seen.json" once all answers came.
const char* const kProbePage = R"(<html><head><meta charset="utf-8"></head><body>probe applet<script>
function start() {
  if (!window.Applet || !window.System) { setTimeout(start, 50); return; }
  Applet.on('command', function(arg) {
    System.writeFile('command.txt', arg);
  });
  var seen = {};
  var queue = [];
  function step(name, call) { queue.push([name, call]); }
  function next() {
    if (!queue.length) { System.writeFile('seen.json', JSON.stringify(seen)); return; }
    var item = queue.shift();
    item[1](function(v) { seen[item[0]] = v; next(); });
  }
  seen.arg = Applet.arg;
  seen.settings = Applet.settings;
  seen.manifestName = Applet.manifest.name;
  seen.manifestPath = Applet.manifest.path;
  seen.injected = window.injectedWord || null;
  step('inWeb', function(k) { Applet.inWeb(k); });
  step('resize', function(k) { Applet.windowSize(640, 480, function() { k(true); }); });
  step('size', function(k) { Applet.windowSize(k); });
  step('move', function(k) { Applet.windowPos(40, 50, function() { k(true); }); });
  step('applets', function(k) { Applet.findApplets(function(list) {
      k(list.map(function(m) { return m.applet; })); }); });
  step('screenCount', function(k) { System.desktopScreenCount(k); });
  step('screens', function(k) { System.desktopScreens(k); });
  step('jsonFiles', function(k) { System.getListFiles('', ['*.json'], function(list) {
      k(list.map(function(f) { return f.name + ':' + f.size; })); }); });
  step('write1251', function(k) { System.writeFile('data/deep/cp.txt', 'Привет', 'Windows-1251', k); });
  step('folders', function(k) { System.getListFolders('', k); });
  step('read1251', function(k) { System.readFile('data/deep/cp.txt', 'Windows-1251', k); });
  step('readUtf8', function(k) { System.readFile('data/deep/cp.txt', k); });
  step('readNoCodec', function(k) { System.readFile('manifest.json', 'no-such-codec', k); });
  step('climb', function(k) { System.readFile('../../secret.txt', k); });
  step('absolute', function(k) { System.readFile(SECRET, k); });
  step('linked', function(k) { System.readFile('link/secret.txt', k); });
  step('writeOut', function(k) { System.writeFile('../outside.txt', 'x', k); });
  step('stateSet', function(k) { Applet.windowState('WindowMaximized', function() { k(true); }); });
  step('stateWait', function(k) { setTimeout(function() { k(true); }, 300); });
  step('state', function(k) { Applet.windowState(k); });
  step('stateBad', function(k) { Applet.windowState('NoSuchState', function() { k(true); }); });
  step('stateAfterBad', function(k) { Applet.windowState(k); });
  step('stateNormal', function(k) { Applet.windowState('WindowNoState', function() { k(true); }); });
  next();
}
start();
</script></body></html>)";

// The host the windows under test talk to. It owns a running local server and the web profiles
// over two folders below the test's root, and has a device of its own only if one is passed in.
class TestHost : public AppletHost {
public:
    explicit TestHost(const QString& root, std::optional<GID_Device> own = std::nullopt)
        : m_folders{root + "/project", root + "/system"}, m_own(own)
    {
        // The gate is made and started before the profiles, which are given a raw pointer to it.
        m_gate = std::make_unique<LocalHttpGate>(nullptr, m_folders);
        m_gate->start();
        m_profiles = std::make_unique<AppletProfiles>(m_gate.get(), m_folders.project);
    }
    ~TestHost() override
    {
        // The profiles go first because they were built on the gate's pointer. The gate is then
        // stopped here and freed with the members.
        m_profiles.reset();
        m_gate->stop();
    }
    LocalHttpGate* gate() override { return m_gate.get(); }
    AppletProfiles* profiles() override { return m_profiles.get(); }
    const applets::Folders& folders() const override { return m_folders; }
    ulvo::ITracePage* tracePage() const override { return nullptr; }
    // The same entry for each TestHost, so what one window stores there can be found by a later
    // window, as the geometry test needs.
    QString settingsEntry() const override { return QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\AppletsTest"); }
    bool hasDevicePanel() const override { return m_own.has_value(); }
    // Without a device of its own this is a default GID_Device; hasDevicePanel() says whether the
    // value means anything.
    GID_Device hostDevice() const override { return m_own.value_or(GID_Device()); }

private:
    applets::Folders m_folders;
    std::optional<GID_Device> m_own;
    std::unique_ptr<LocalHttpGate> m_gate;
    std::unique_ptr<AppletProfiles> m_profiles;
};

// Lays out a project folder and a system folder with small applets, opens windows on them and
// reads back what the probe page wrote. Tests that use the probe page call seen() before going on,
// because the page moves, resizes and maximises its own window while its queue runs.
class AppletWindowTest : public ::testing::Test {
protected:
    // After a skip gtest still calls TearDown, with the host never made and the window list empty.
    void SetUp() override
    {
        if (!application())
            GTEST_SKIP() << "no X server could be started for WebEngine";
        // Again for every test: the test main restores the environment after each, and WebEngine
        // reads this when its first page is made, in whichever test that is.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        root = webtesting::freshFolder(QStringLiteral("appletwindow"));
        // The canary lies at the root, two levels above the Probe applet's folder, so
        // '../../secret.txt' from there names a file that exists. An empty answer then means a
        // refusal and not a wrong path.
        secret = root + "/secret.txt";
        webtesting::writeFile(secret, "canary");
        probe = root + "/project/Probe/";
        QByteArray page(kProbePage);
        // Turns the path into a quoted script string with its escapes: the array is written as
        // ["/x/secret.txt"], and cutting the first and last character leaves "/x/secret.txt" with
        // its quotes. The replacement is case-sensitive, so the lower-case secret.txt in the
        // page's other steps stays as it is.
        page.replace("SECRET", QJsonDocument(QJsonArray{secret}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        webtesting::writeFile(probe + "index.html", page);
        webtesting::writeFile(probe + "inject.js", "window.injectedWord = 'injected';");
        webtesting::writeFile(probe + "manifest.json",
                              R"({"name":"Probe applet","version":"1.2","description":"probes the desktop",
                                  "author":{"name":"Test","contact":"test@example.org"},
                                  "settings":{"colour":"green","count":3},"injection":"inject.js",
                                  "window":{"minWidth":300,"minHeight":200}})");
        // A link inside the applet folder that leads back to the root: 'link/secret.txt' has no
        // '..' in it and still ends at the canary. Asserted because without the link that read
        // would come back empty for the wrong reason.
        ASSERT_TRUE(QFile::link(root, probe + "link"));
        // The same folder name as the project's applet. The applet list must show "Probe" once,
        // and the window must take its name from the project's manifest.
        webtesting::writeFile(root + "/system/Probe/manifest.json", R"({"name":"hidden by the project's"})");
        webtesting::writeFile(root + "/system/Second/manifest.json", R"({"name":"Second"})");
        webtesting::writeFile(root + "/system/Second/index.html", "<html><body>second</body></html>");
        // Left out of what findApplets returns because of "enumerable":false.
        webtesting::writeFile(root + "/system/Hidden/manifest.json", R"({"enumerable":false})");
        host = std::make_unique<TestHost>(root);
    }
    void TearDown() override
    {
        // Windows go before the host, whose raw pointer they were given. A window that was closed
        // has deleted itself and its QPointer is null, so deleting it here does nothing.
        for (const QPointer<AppletWindow>& w : windows)
            delete w.data();
        windows.clear();
        host.reset();
        if (python.state() != QProcess::NotRunning) {
            python.kill();
            python.waitForFinished();
        }
    }
    // The window is remembered by QPointer because closing it deletes it. The returned plain
    // pointer must not be used once the window has closed.
    AppletWindow* open(const QString& applet, const QString& argument)
    {
        auto* window = new AppletWindow(applet, argument, host.get());
        windows << window;
        window->show();
        return window;
    }
    // Waits for "seen.json", which the page writes when its queue of steps is empty, so its
    // presence also means the page has finished changing the window. The file stays in place: a
    // second call in the same test would return the first page's answers at once.
    QJsonObject seen()
    {
        const QString file = probe + "seen.json";
        const bool written = serveUntil([&] { return QFileInfo::exists(file); });
        EXPECT_TRUE(written) << "the probe page wrote nothing";
        // The page wrote nothing, so the failure report says how far it got: its address, its text
        // and which of the channel's names exist in it.
        if (!written && !windows.isEmpty() && windows.last()) {
            QWebEnginePage* page = windows.last()->webView()->page();
            ADD_FAILURE() << "page " << page->url().toString().toStdString() << ": "
                          << evaluate(page, "(document.body ? document.body.innerText : '-') + ' / ' + typeof qt"
                                            " + ' ' + typeof Applet + ' ' + typeof System + ' ' + typeof QWebChannel"
                                            " + ' ' + typeof webChannel").toStdString();
            // Opens a second channel by hand to see what it publishes. The objects arrive later
            // through a callback, so the page puts its finding in the title, which is then polled
            // for at most 5 seconds.
            evaluate(page, "try { new QWebChannel(qt.webChannelTransport, function(c) { document.title = 'objects:' + "
                           "Object.keys(c.objects).join(','); }); 'ok' } catch (e) { document.title = 'error:' + e; }");
            serveUntil([&] { return page->title().startsWith("objects") || page->title().startsWith("error"); }, 5000);
            ADD_FAILURE() << page->title().toStdString();
        }
        // A missing or broken file gives an empty object, so the caller's lookups yield empty
        // values and its checks fail without a crash.
        return QJsonDocument::fromJson(readAll(file)).object();
    }

    QString root;
    QString probe;
    QString secret;
    std::unique_ptr<TestHost> host;
    QList<QPointer<AppletWindow>> windows;
    QProcess python;
};

// Opened as "Probe#one" and still served from the Probe folder: the part after '#' does not belong
// to the folder's name.
TEST_F(AppletWindowTest, TheProbeAppletReachesEveryDesktopCallAndStaysInItsFolder)
{
    AppletWindow* window = open("Probe#one", "the argument");
    const QJsonObject s = seen();
    EXPECT_EQ(s["arg"].toString(), "the argument");
    EXPECT_EQ(s["settings"].toObject()["colour"].toString(), "green");
    EXPECT_EQ(s["settings"].toObject()["count"].toInt(), 3);
    EXPECT_EQ(s["manifestName"].toString(), "Probe applet");
    EXPECT_EQ(s["manifestPath"].toString(), QDir::toNativeSeparators(probe));
    EXPECT_EQ(s["injected"].toString(), "injected") << "the manifest's script runs in the page";
    EXPECT_FALSE(s["inWeb"].toBool());
    EXPECT_EQ(s["size"].toObject()["width"].toInt(), 640);
    EXPECT_EQ(s["size"].toObject()["height"].toInt(), 480);
    EXPECT_EQ(s["applets"].toArray(), (QJsonArray{"Probe", "Second"})) << "the project's copy, not the hidden one";
    EXPECT_GE(s["screenCount"].toInt(), 1);
    EXPECT_EQ(s["screens"].toArray().size(), s["screenCount"].toInt());
    // The page lists *.json before it writes "seen.json", so the manifest is the one match. The
    // expected size is read from the disk, in bytes.
    EXPECT_EQ(s["jsonFiles"].toArray(),
              (QJsonArray{QStringLiteral("manifest.json:%1").arg(QFileInfo(probe + "manifest.json").size())}));
    // Asked after the page wrote 'data/deep/cp.txt', so the missing folders on the way to a file
    // were created by the write. Checked with contains because other entries may be listed too.
    EXPECT_TRUE(s["folders"].toArray().contains("data"));
    EXPECT_TRUE(s["write1251"].toBool());
    EXPECT_EQ(s["read1251"].toString(), "Привет");
    EXPECT_NE(s["readUtf8"].toString(), "Привет") << "Windows-1251 bytes read as UTF-8";
    // One byte for each letter, so the file on disk really is Windows-1251; in UTF-8 the six
    // letters would take twelve bytes.
    EXPECT_EQ(readAll(probe + "data/deep/cp.txt"), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"));
    // The file exists and is readable; the unknown codec name alone makes the answer empty.
    EXPECT_EQ(s["readNoCodec"].toString(), "");
    // Three ways out of the applet folder to the same canary: by '..', by its full path and
    // through the link.
    for (const char* hostile : {"climb", "absolute", "linked"})
        EXPECT_EQ(s[hostile].toString(), "") << hostile << ": the canary outside the applet folder was read";
    EXPECT_FALSE(s["writeOut"].toBool());
    // '../outside.txt' written from the Probe folder would land here, so the false answer above is
    // checked against the disk as well.
    EXPECT_FALSE(QFileInfo::exists(root + "/project/outside.txt"));
    EXPECT_EQ(readAll(secret), "canary");
    // The state is a list of flag names joined by '|', and other flags may stand beside the
    // maximised one.
    EXPECT_TRUE(s["state"].toString().split('|').contains("WindowMaximized")) << s["state"].toString().toStdString();
    EXPECT_EQ(s["stateAfterBad"].toString(), s["state"].toString()) << "a state that names no flag is ignored";
    // The title ends in ". " and the manifest's name; section with -1 takes what follows the last
    // ". ".
    EXPECT_EQ(window->windowTitle().section(". ", -1), "Probe applet");
    EXPECT_EQ(window->minimumWidth(), 300);
    // The about box, as the page asks for it, answered here.
    QStringList boxes;
    // Message boxes come to this function instead of the screen, and IDOK is the answer given. It
    // refers to the local list, so it is taken out again below before the test returns.
    win::setMessageBoxSink([&](const win::MessageBoxRequest& box) {
        boxes << box.caption + "|" + box.text;
        return IDOK;
    });
    // The call reaches the desktop through the channel after the script has already answered
    // 'asked', hence the wait for the box that follows.
    evaluate(window->webView()->page(), "Applet.about(); 'asked'");
    EXPECT_TRUE(serveUntil([&] { return !boxes.isEmpty(); }));
    win::setMessageBoxSink({});
    ASSERT_EQ(boxes.size(), 1);
    // The lines the about text reads as: the box shows plain text, never tags.
    EXPECT_TRUE(boxes[0].startsWith("Об апплете|Probe applet\nprobes the desktop")) << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains('<')) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("test@example.org"));
    EXPECT_TRUE(boxes[0].contains("1.2"));
}

TEST_F(AppletWindowTest, CommandsReplaceTheArgumentAndResultsReachTheCaller)
{
    AppletWindow* window = open("Probe", "first");
    // The page connects its 'command' handler before it starts its queue; a command sent before
    // that would have no listener.
    seen();
    QStringList results;
    // The string form of connect allows a slot with fewer arguments than the signal, so the
    // result's text is dropped on its way to close().
    QObject::connect(window->applet(), SIGNAL(result(QString)), window, SLOT(close()));
    // Slots run in the order they were connected, so the window is asked to close before this one
    // notes the result. Finding "42" in the list at the end shows that the closing did not cut the
    // signal short.
    QObject::connect(window->applet(), &IApplet::result, [&](const QString& r) { results << r; });
    window->setArgument("second");
    // The test emits the command itself, and the page's handler writes the argument it got to
    // 'command.txt'.
    emit window->applet()->command("second");
    ASSERT_TRUE(serveUntil([&] { return QFileInfo::exists(probe + "command.txt"); }));
    EXPECT_EQ(readAll(probe + "command.txt"), "second");
    // The page's copy of the argument follows the host's.
    EXPECT_TRUE(serveUntil([&] { return evaluate(window->webView()->page(), "Applet.arg") == "second"; }));
    // The other direction: assigning the property in the page must reach the window, which again
    // takes a turn of the event loop.
    evaluate(window->webView()->page(), "Applet.arg = 'from the page'; 'set'");
    EXPECT_TRUE(serveUntil([&] { return window->argument() == "from the page"; }));
    // Set from the applet's signal as the window ends. The window may be gone after the wait, so
    // nothing below touches it.
    bool finished = false;
    QObject::connect(window->applet(), &IApplet::finished, [&] { finished = true; });
    evaluate(window->webView()->page(), "Applet.sendResult('42'); 'sent'");
    ASSERT_TRUE(serveUntil([&] { return finished; })) << "the result closes the window (as a dialog ends)";
    EXPECT_EQ(results, QStringList{"42"});
}

// The applet name holds markup on purpose. The heading's innerText equals "Nowhere<b>" only if the
// failure page escaped the name; read as a tag it would leave "Nowhere".
TEST_F(AppletWindowTest, AMissingManifestShowsTheFailurePage)
{
    AppletWindow* window = open("Nowhere<b>", "");
    ASSERT_TRUE(serveUntil([&] {
        return evaluate(window->webView()->page(), "document.body ? document.body.innerText : ''")
            .contains("manifest.json - file read failure!");
    }));
    EXPECT_EQ(evaluate(window->webView()->page(), "document.querySelector('h1').innerText"), "Nowhere<b>");
}

TEST_F(AppletWindowTest, APlainWebViewShowsItsAddressWithoutDesktopObjects)
{
    const int port = testsupport::freePort();
    webtesting::writeFile(root + "/elsewhere/index.html", "<html><body>elsewhere</body></html>");
    python.setWorkingDirectory(root + "/elsewhere");
    python.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port)});
    ASSERT_TRUE(python.waitForStarted());
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // A started process does not listen at once, so curl is repeated until it gets an answer.
    ASSERT_TRUE(serveUntil([&] { return webtesting::run("curl", {"-s", "-o", "/dev/null", address}) == 0; }));
    AppletWindow* window = open("WebView", address);
    ASSERT_TRUE(serveUntil([&] {
        return evaluate(window->webView()->page(), "document.body ? document.body.innerText : ''") == "elsewhere";
    }));
    // Even the name qt is missing, so the page has no transport from which it could build a
    // channel itself.
    EXPECT_EQ(evaluate(window->webView()->page(), "typeof qt + ':' + typeof Applet + ':' + typeof System"),
              "undefined:undefined:undefined");
    EXPECT_TRUE(window->windowTitle().endsWith(". WebView"));
    EXPECT_TRUE(window->aboutHtml().startsWith("WebView<hr>"));
}

TEST_F(AppletWindowTest, FullScreenReturnsToTheStateItLeftAndTheActionFollows)
{
    AppletWindow* window = open("Probe", "");
    // The probe page maximises and restores its own window, so the test waits until it is done
    // before setting states of its own.
    seen();
    QAction* toggle = window->fullScreenAction();
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::Key_F11));
    window->showMaximized();
    ASSERT_TRUE(serveUntil([&] { return window->isMaximized(); }));
    toggle->trigger();
    ASSERT_TRUE(serveUntil([&] { return window->isFullScreen(); }));
    EXPECT_EQ(toggle->text(), "Return to window mode");
    QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(root + "/fullscreen.png");
    toggle->trigger();
    // Leaving full screen must bring back the maximised state from before it, not the normal one.
    ASSERT_TRUE(serveUntil([&] { return !window->isFullScreen() && window->isMaximized(); }));
    EXPECT_EQ(toggle->text(), "Return to fullsceen mode");
    // A change made by the system (not through the action) is followed too.
    window->showFullScreen();
    ASSERT_TRUE(serveUntil([&] { return toggle->text() == "Return to window mode"; }));
}

TEST_F(AppletWindowTest, AReopenedAppletGetsItsGeometryBack)
{
    AppletWindow* first = open("Probe#geometry", "");
    seen();
    // The size set next is meant for a normal window, so the state is cleared before it.
    first->setWindowState(Qt::WindowNoState);
    first->resize(700, 520);
    first->move(60, 70);
    ASSERT_TRUE(serveUntil([&] { return first->size() == QSize(700, 520); }));
    // Made before close(), as the deletion is seen by this pointer turning null. The plain pointer
    // cannot tell.
    QPointer<AppletWindow> guard(first);
    first->close();
    ASSERT_TRUE(serveUntil([&] { return guard.isNull(); })) << "a closed window deletes itself";
    AppletWindow* second = open("Probe#geometry", "");
    // Read straight after show(), before the event loop runs: the second window's page would
    // itself set the size to 640x480 once it is loaded.
    EXPECT_EQ(second->size(), QSize(700, 520));
    AppletWindow* other = open("Probe#other", "");
    EXPECT_NE(other->size(), QSize(700, 520)) << "another applet string keeps settings of its own";
}

TEST_F(AppletWindowTest, TheMenusAndThePrintedPage)
{
    AppletWindow* window = open("Probe", "");
    seen();
    ASSERT_TRUE(serveUntil([&] { return window->statusBar()->currentMessage() == "Waiting"; }));
    // The clock and the date in digits, as the host's status bar shows them.
    auto* status = qobject_cast<CustomStatusBar*>(window->statusBar());
    // A plain QStatusBar would give null here, and the labels read below belong to the custom one.
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(serveUntil([&] { return !status->dateLabel()->text().isEmpty(); })) << "the first tick";
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(status->timeLabel()->text()).hasMatch())
        << status->timeLabel()->text().toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}$").match(status->dateLabel()->text()).hasMatch())
        << status->dateLabel()->text().toStdString();
    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"Файл", "Вид", "Инструменты", "Помощь"}));
    // This fixture's host has no device of its own; the filled menu is tested with ToolsMenuTest
    // below.
    EXPECT_TRUE(window->toolsMenu()->actions().isEmpty());
    paintedGrab(window).save(root + "/window.png");

    // The page painted into a PDF, then rasterised by pdftoppm: the applet's text is dark ink
    // on white paper.
    const QString pdf = root + "/printed.pdf";
    // Where the area's text is expected on the paper: the area scaled into the page and centred
    // there, in the rasterised page's pixels.
    const QImage area = paintedGrab(window).copy(window->centralWidget()->geometry());
    // The topmost row with a dark pixel, or -1 when there is none.
    const auto firstDark = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    return y;
        return -1;
    };
    const int areaTextRow = firstDark(area);
    ASSERT_GE(areaTextRow, 0) << "the page shows its text";
    // Worked example: with a text row of 20 in an area 500 high and a scale of 4, the text lies
    // (20 - 250) * 4 = -920 from the middle. With the page's corner at 100, the paper's at 0 and a
    // page height of 2000, that is row 180 of the printer, and at 40 printer pixels to one raster
    // pixel row 4.5 of the picture.
    double expectedTextRow = 0;
    {
        // The block destroys the printer before pdftoppm opens the file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        const QRectF page = printer.pageRect(QPrinter::DevicePixel);
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        // The smaller ratio lets the whole area fit: a page of 3000x2000 and an area of 600x500
        // give 5 and 4, so 4 is used.
        const double scale = qMin(page.width() / area.width(), page.height() / area.height());
        // The printer's dots per inch over the raster's: at 1200 this is 40. The 30 must stay
        // equal to pdftoppm's -r below, or the expected row is off.
        const double perRasterPixel = printer.resolution() / 30.0;
        // The painter's origin is the page's corner on the paper; the window puts the area's
        // middle at (paper's corner + half the page) from there.
        expectedTextRow =
            (page.y() + paper.y() + page.height() / 2 + (areaTextRow - area.height() / 2.0) * scale) / perRasterPixel;
        window->paintTo(&printer);
    }
    // With -singlefile the picture is named "printed.png", without a page number.
    ASSERT_EQ(webtesting::run("pdftoppm", {"-png", "-r", "30", "-singlefile", pdf, root + "/printed"}), 0);
    QImage page(root + "/printed.png");
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height()) << "landscape";
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 0) << "the printed page is blank";
    // The area is centred on the paper, not the window with its menus and status bar (which
    // moved the text up by half their height, and off the paper's top).
    EXPECT_NEAR(firstDark(page), expectedTextRow, 4) << "the printed text stands where the area puts it";
}

// ---- the Tools menu, over the in-memory data server: its device objects connect without a
// running station, which the real server's need.

constexpr std::uint16_t kStation = 1;
// The device number of the applet host itself, which the Tools menu must leave out.
constexpr std::uint16_t kOwn = 50;

// Runs an applet window over records in the in-memory data server and checks that the Tools menu
// follows devices as they are added, renamed and removed.
class ToolsMenuTest : public modeltest::ModelTest {
protected:
    void SetUp() override
    {
        if (!application())
            GTEST_SKIP() << "no X server could be started for WebEngine";
        // Again for every test: the test main restores the environment after each, and WebEngine
        // reads this when its first page is made, in whichever test that is.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        DevRuntimeInstall();
        // Registered before ModelTest::SetUp, so the base set-up runs with the in-memory server in
        // place.
        inmemory::registerWithRuntime();
        ModelTest::SetUp();
        // The current user is a global shared with other tests; TearDown puts the old value back.
        m_previous = CGID_UserUlvo::CurUserUlvo;
        CGID_UserUlvo::CurUserUlvo = kStation;
        add<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [](CDescribeOfStation& r) {
            r.gid = kStation;
            r.levelAccess = static_cast<ERTLevelAccess>(2);
        });
        root = webtesting::freshFolder(QStringLiteral("toolsmenu"));
        webtesting::writeFile(root + "/project/Probe/manifest.json", R"({"name":"Probe"})");
        webtesting::writeFile(root + "/project/Probe/index.html", "<html><body>probe</body></html>");
        // Gives the host the device kOwn of this station, unlike the host of AppletWindowTest.
        host = std::make_unique<TestHost>(root, GID_Device(CGID_IUDevice(kStation, kOwn)));
    }
    void TearDown() override
    {
        // The window goes before the host it points to; a null pointer is harmless here.
        delete window.data();
        host.reset();
        CGID_UserUlvo::CurUserUlvo = m_previous;
        ModelTest::TearDown();
    }
    // Adds a device record to the station's list and returns it; the tests use its idRecord to
    // change or remove it later.
    static CDescribeOfIUDevice* tool(std::uint16_t number, const char* name)
    {
        return add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [&](CDescribeOfIUDevice& r) {
            r.gid = CGID_IUDevice(kStation, number);
            r.permission.SetAll();
            r.permission.SetNegative(false);
            // Names are stored in Windows-1251, one byte for each Cyrillic letter, and cut to the
            // field's size less one.
            const QByteArray name8 = modeltest::cp1251(name);
            std::strncpy(r.name, name8.constData(), sizeof r.name - 1);
            std::strncpy(r.nameDevice, "Applets", sizeof r.nameDevice - 1);
            r.type = static_cast<ETypeIUDevice>(1);
            r.levelAccess = static_cast<ERTLevelAccess>(0);
            r.isEnableExecute = 1;
            r.SetStatusBit(CDescribe::StatusEnableWork, true);
        });
    }
    // The menu's texts in the order shown, so comparing the list checks the sorting too.
    QStringList tools() const
    {
        QStringList texts;
        for (QAction* a : window->toolsMenu()->actions())
            texts << a->text();
        return texts;
    }

    QString root;
    std::unique_ptr<TestHost> host;
    QPointer<AppletWindow> window;
    std::uint16_t m_previous = 0;
};

TEST_F(ToolsMenuTest, TheToolsMenuFollowsTheDevicesOfTheStation)
{
    tool(1, "Осциллограф");
    CDescribeOfIUDevice* journal = tool(2, "Журнал");
    tool(kOwn, "Апплеты");
    window = new AppletWindow("Probe", QString(), host.get());
    window->show();
    // Three devices were added and two are expected. The menu fills while events run, as the
    // device objects connect.
    ASSERT_TRUE(serveUntil([&] { return tools().size() == 2; })) << tools().join('|').toStdString();
    EXPECT_EQ(tools(), (QStringList{"Журнал", "Осциллограф"})) << "in name order, the host itself left out";

    CDescribeOfIUDevice* archive = tool(3, "Архив");
    ASSERT_TRUE(serveUntil([&] { return tools().size() == 3; }));
    EXPECT_EQ(tools(), (QStringList{"Архив", "Журнал", "Осциллограф"}));
    // The new name is shorter than the old one, but strncpy fills the rest of its 63 bytes with
    // zeros, so no letters of "Журнал" are left behind. The changed name also has to move the
    // entry from the middle to the end.
    ASSERT_TRUE(change(CGID_List::GID_ListOfIUDevice, journal->idRecord, [](CDescribe& r) {
        const QByteArray name8 = modeltest::cp1251("Ящик");
        std::strncpy(static_cast<CDescribeOfIUDevice&>(r).name, name8.constData(), 63);
    }));
    // Waits for the new text because the number of entries stays at three through a renaming.
    ASSERT_TRUE(serveUntil([&] { return tools().contains("Ящик"); }));
    EXPECT_EQ(tools(), (QStringList{"Архив", "Осциллограф", "Ящик"}));
    paintedGrab(window).save(root + "/tools.png");
    ASSERT_TRUE(remove(CGID_List::GID_ListOfIUDevice, archive->idRecord));
    ASSERT_TRUE(serveUntil([&] { return tools().size() == 2; }));
    EXPECT_EQ(tools(), (QStringList{"Осциллограф", "Ящик"}));
}

} // namespace
