// Applet manifests in the two applet folders of a test: reading, listing, the window keys, the
// injected scripts and the about text.
#include "applets/appletmanifest.h"
#include "applets/tests/guiapp.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace applets;

namespace {

// Runs the applet functions against real files and a real QMainWindow and compares their results
// exactly. The fixture gives its tests an empty project and system folder pair, which they fill
// through the file helper and pass on as Folders; the tests of state names, about text and folder
// options use no files. The helper truncates an existing file, and a failed open ends only the
// helper, so the test body goes on with the failure recorded.
void write(const QString& path, const QByteArray& text)
{
    // Makes the applet's folder as well, so a test can name a file in a folder that does not exist
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before every test body because Qt widgets need an application object before they
        // are constructed.
        appletstest::application();
        root = QString::fromStdString(testenv::root()) + QStringLiteral("/manifests");
        // A run that was aborted never reached TearDown; its leftover applets would break the
        // exact listing compared below.
        QDir(root).removeRecursively();
        folders = Folders{root + "/project", root + "/system"};
        QDir().mkpath(folders.project);
        QDir().mkpath(folders.system);
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    QString root;
    Folders folders;
};

// Reading takes the exact folder name, so "Trends" and "trends" are two applets and the test needs
// a file system that tells case apart. The listing treats the two as one and keeps the project's.
TEST_F(ManifestTest, ProjectFolderHidesSystemFolderInReadingAndListing)
{
    write(folders.project + "/Trends/manifest.json", R"({"name":"Project trends"})");
    write(folders.system + "/trends/manifest.json", R"({"name":"System trends"})");
    write(folders.system + "/Alarms/manifest.json", R"({"name":"Alarms","enumerable":false})");
    write(folders.system + "/Broken/manifest.json", "not json");
    write(folders.system + "/Empty/manifest.json", "");
    QDir().mkpath(folders.system + "/NoManifest");

    EXPECT_EQ(readManifest("Trends", folders).value("name").toString(), "Project trends");
    EXPECT_EQ(readManifest("trends", folders).value("name").toString(), "System trends"); // names are folders
    EXPECT_EQ(readManifest("Trends", folders).value("path").toString(),
              QDir::toNativeSeparators(folders.project + "/Trends/"));
    // Hidden from the listing, still read by name; a manifest that does not parse holds "path".
    EXPECT_EQ(readManifest("Alarms", folders).value("name").toString(), "Alarms");
    EXPECT_EQ(readManifest("Broken", folders).keys(), QStringList{"path"});
    // No manifest file gives an empty object, unlike the unreadable one above, which still carries
    // its "path".
    EXPECT_TRUE(readManifest("NoManifest", folders).isEmpty());
    EXPECT_TRUE(readManifest("Missing", folders).isEmpty());
    // Names are folder names, never paths.
    write(root + "/outside/manifest.json", R"({"name":"outside"})");
    // The file just written really exists at project/../outside, so joining the first name to the
    // folder as a path would find it.
    for (const char* name : {"../outside", "..", ".", "a/b", "..\\outside", ""})
        EXPECT_TRUE(readManifest(name, folders).isEmpty()) << name;

    const QVariantList list = listApplets(folders);
    QStringList applets, paths;
    for (const QVariant& v : list) {
        applets << v.toMap().value("applet").toString();
        paths << v.toMap().value("path").toString();
    }
    // Of six folders three remain: "Alarms" is not enumerable, "NoManifest" has no file and the
    // system's "trends" is hidden by "Trends". The order of the names is checked too.
    EXPECT_EQ(applets, (QStringList{"Broken", "Empty", "Trends"}));
    // Here "path" has no closing slash, whereas readManifest gives it with one and in native
    // separators.
    EXPECT_EQ(paths.last(), folders.project + "/Trends");
    EXPECT_EQ(list.last().toMap().value("name").toString(), "Project trends");
}

TEST_F(ManifestTest, WindowKeysApplyByTypeInTheirOrder)
{
    QMainWindow window;
    // menuBar() and statusBar() create their bar on first use, so both exist before the keys are
    // applied.
    window.menuBar()->addMenu("File");
    window.statusBar()->showMessage("ready");
    window.show();
    // QJsonObject does not keep the order of the text, so the order of application is
    // applyWindow's own. "width" fixes minimum and maximum at 300, while for the height the limits
    // 120 and 400 have the last word over "height".
    applyWindow(window, QJsonDocument::fromJson(R"({"width":300,"height":"200","minHeight":120,"maxHeight":400,
        "positionX":40,"positionY":50,"state":"WindowMaximized|WindowActive","menu":false,"statusbar":true})")
                            .object());
    EXPECT_EQ(window.minimumWidth(), 300);
    EXPECT_EQ(window.maximumWidth(), 300);
    EXPECT_EQ(window.minimumHeight(), 120);
    EXPECT_EQ(window.maximumHeight(), 400);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(window.windowState() & Qt::WindowActive);
    // isHidden() tells whether the bar itself was hidden; isVisible() would also depend on the
    // window around it.
    EXPECT_TRUE(window.menuBar()->isHidden());
    EXPECT_FALSE(window.statusBar()->isHidden());

    QMainWindow other;
    applyWindow(other, QJsonDocument::fromJson(R"({"state":3,"width":12.5,"header":false,"positionX":40,"positionY":50})").object());
    EXPECT_EQ(other.windowState(), Qt::WindowNoState); // a number as state is ignored
    EXPECT_EQ(other.maximumWidth(), 0);                // a fraction counts as 0
    EXPECT_EQ(other.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    // Position is checked on the window that was never shown, since a window manager may move a
    // shown one.
    EXPECT_EQ(other.pos(), QPoint(40, 50));
}

TEST(WindowStates, NamesBothWays)
{
    bool ok = false;
    EXPECT_EQ(windowStatesFromText("WindowMaximized|WindowActive", &ok), Qt::WindowMaximized | Qt::WindowActive);
    EXPECT_TRUE(ok);
    // ok is true from the call before, so this also shows that a failure resets it.
    EXPECT_EQ(windowStatesFromText("Nothing", &ok), Qt::WindowStates());
    EXPECT_FALSE(ok);
    EXPECT_EQ(windowStatesFromText("", &ok), Qt::WindowStates());
    EXPECT_FALSE(ok) << "a text that names no flag sets none";
    // The empty set has a name of its own; it is not written as an empty text, which would fail to
    // read back.
    EXPECT_EQ(windowStatesText(Qt::WindowNoState), "WindowNoState");
    EXPECT_EQ(windowStatesText(Qt::WindowFullScreen), "WindowFullScreen");
    EXPECT_EQ(windowStatesFromText(windowStatesText(Qt::WindowMinimized | Qt::WindowActive)),
              Qt::WindowMinimized | Qt::WindowActive);
}

TEST_F(ManifestTest, InjectionSelectsScriptsByAddressOnceEach)
{
    const QString folder = folders.project + "/Inj/";
    write(folder + "a.js", "window.a = 1;");
    write(folder + "b.js", "window.b = 2;");
    write(folder + "only.js", "window.only = 3;");
    write(root + "/secret.js", "secret");
    // A plain string stands for one pattern that matches every address, with the scripts separated
    // by semicolons.
    const InjectionMap everywhere = injectionOf(QJsonValue("a.js;b.js;missing.js;;a.js"));
    EXPECT_EQ(everywhere.keys(), QStringList{".*"});
    QStringList names;
    for (const Script& s : scriptsFor("http://127.0.0.1:5000/Inj/index.html", everywhere, folder))
        names << s.name;
    // The missing file, the empty item between the two semicolons and the second "a.js" all drop
    // out; the order of first mention stays.
    EXPECT_EQ(names, (QStringList{"a.js", "b.js"}));

    // The raw literal passes both backslashes to JSON, which turns them into one, so the pattern
    // has an escaped dot. "(" is not a valid regular expression, and 5 is not a list of scripts.
    const InjectionMap patterns = injectionOf(QJsonDocument::fromJson(
        R"({"REPORT\\.html$":"only.js","x":5,"(":"a.js",".*":"../secret.js;/etc/passwd"})").object());
    EXPECT_EQ(patterns.value("x"), QString());
    names.clear();
    for (const Script& s : scriptsFor("http://127.0.0.1:5000/Inj/report.html", patterns, folder))
        names << s.name + "=" + s.source;
    // "REPORT" matches "report", so case does not count. The invalid pattern does no harm to the
    // others.
    EXPECT_EQ(names, QStringList{"only.js=window.only = 3;"});
    EXPECT_TRUE(scriptsFor("http://127.0.0.1:5000/Inj/index.html", patterns, folder).isEmpty());
    EXPECT_TRUE(injectionOf(QJsonValue(7)).isEmpty());
}

TEST(AboutText, TitleDescriptionVersionAuthor)
{
    EXPECT_EQ(aboutText({}, "x"), "manifest file failure!");
    const QJsonObject manifest = QJsonDocument::fromJson(
        R"({"description":"Trends of the plant","version":"1.2","author":{"name":"Ivan","contact":"ivan@example.org"}})").object();
    // The manifest has no "name" here, and the title is the name passed in. A mail address as
    // contact becomes a link.
    EXPECT_EQ(aboutText(manifest, "Trends"),
              QString::fromUtf8("<b>Trends</b><p>Trends of the plant<p><i> Версия :</i> 1.2<br><i> Автор :</i> Ivan"
                                "<br><i> Контакты :</i> <a href='mailto:ivan@example.org'>ivan@example.org</a>"));
    EXPECT_EQ(mainPage(manifest), "index.html");
    EXPECT_EQ(mainPage(QJsonDocument::fromJson(R"({"main":"start.html"})").object()), "start.html");
    // A "main" that is not a string counts like a missing one.
    EXPECT_EQ(mainPage(QJsonDocument::fromJson(R"({"main":1})").object()), "index.html");
}

TEST(FolderOptions, SlashAndPlainBothBelowTheBase)
{
    // A leading slash does not lead to the file system's root; both spellings end up below the
    // base.
    EXPECT_EQ(resolveFolderOption("/x", "/opt/ulvo"), "/opt/ulvo/x");
    EXPECT_EQ(resolveFolderOption("x", "/opt/ulvo"), "/opt/ulvo/x");
    EXPECT_EQ(resolveFolderOption("x/../y", "/opt/ulvo"), "/opt/ulvo/y");
    // An empty option stays empty instead of naming the base folder itself.
    EXPECT_EQ(resolveFolderOption("", "/opt/ulvo"), QString());
}

} // namespace
