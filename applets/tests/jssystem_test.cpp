// The page's "System" object on an applet folder of the test: listings, text files with codecs,
// screens, the bounds on paths and sizes, and a writer killed while it writes.
#include "applets/jssystem.h"
#include "applets/tests/guiapp.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Each test gets a freshly built applet folder, hands its path to a JsSystem, and compares what
// that object returns with what plain Qt file calls find on disk. slurp is the independent view:
// it takes raw bytes, and its "<missing>" marker keeps an absent file from comparing equal to an
// empty one. The last test leaves the object aside and kills a separate writer process that works
// in the same folder.
QByteArray slurp(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class JsSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before a test asks for screens; later calls return the same object.
        appletstest::application();
        root = QString::fromStdString(testenv::root()) + QStringLiteral("/jssystem");
        // A run that was killed skips TearDown, so leftovers are wiped here as well.
        QDir(root).removeRecursively();
        folder = root + "/applets/Plan";
        QDir().mkpath(folder);
        QFile manifest(folder + "/manifest.json");
        // A fatal failure in SetUp makes gtest skip the test body. The manifest itself counts in
        // the listings checked further down.
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write("{}");
        manifest.close();
        // The trailing slash is on purpose: the tests build expected paths without it, so results
        // must not depend on that form.
        system.setAppletFolder(QDir::toNativeSeparators(folder + "/"));
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    QString root;
    QString folder;
    JsSystem system;
};

TEST_F(JsSystemTest, WritesCreateFoldersAndReadBackWithCodecs)
{
    // The text is 22 characters, 13 of them Cyrillic: 22 bytes in Windows-1251 but 35 in UTF-8, so
    // a mixed-up codec shows. The \r\n shows any newline translation.
    const QString text = QString::fromUtf8("Давление котла\r\nline 2");
    EXPECT_TRUE(system.writeFile("data/deep/plan.txt", text, "Windows-1251"));
    EXPECT_EQ(slurp(folder + "/data/deep/plan.txt"), QTextCodec::codecForName("Windows-1251")->fromUnicode(text));
    EXPECT_EQ(system.readFile("data/deep/plan.txt", "Windows-1251"), text);
    // With no codec named the bytes are decoded as UTF-8, so the Windows-1251 letters come back
    // garbled just as fromUtf8 garbles them.
    EXPECT_EQ(system.readFile("data/deep/plan.txt"),
              QString::fromUtf8(QTextCodec::codecForName("Windows-1251")->fromUnicode(text)));
    // An unknown codec reads nothing and writes UTF-8.
    EXPECT_EQ(system.readFile("data/deep/plan.txt", "no-such-codec"), QString());
    EXPECT_TRUE(system.writeFile("u.txt", text, "no-such-codec"));
    EXPECT_EQ(slurp(folder + "/u.txt"), text.toUtf8());
    EXPECT_EQ(system.readFile("u.txt"), text);
    EXPECT_EQ(system.readFile("missing.txt"), QString());
}

TEST_F(JsSystemTest, ListsFilesAndFoldersInNameOrder)
{
    // Written b before a, so the expected order cannot come from creation order.
    system.writeFile("b.json", "{}");
    system.writeFile("a.json", "{}");
    system.writeFile("notes.txt", "x");
    system.writeFile(".hidden.json", "{}");
    // A folder whose name matches the "*.json" filter must still be listed as a folder only.
    QDir().mkpath(folder + "/sub.json");
    QDir().mkpath(folder + "/alpha");
    QDir().mkpath(folder + "/.secret");
    QStringList names;
    for (const QVariant& v : system.getListFiles("", {"*.json"})) {
        const QVariantMap m = v.toMap();
        names << m.value("name").toString();
        EXPECT_TRUE(m.value("modified").toDateTime().isValid());
        EXPECT_TRUE(m.value("created").toDateTime().isValid());
    }
    EXPECT_EQ(names, (QStringList{"a.json", "b.json", "manifest.json"}));
    // a.json, b.json, manifest.json and notes.txt; the hidden file is left out without a filter
    // too.
    EXPECT_EQ(system.getListFiles("").size(), 4);
    // value(0) on an empty list gives an invalid QVariant, so a missing entry ends as size 0 and a
    // failed check, not a crash.
    EXPECT_EQ(system.getListFiles("", {"*.txt"}).value(0).toMap().value("size").toLongLong(), 1);
    EXPECT_EQ(system.getListFolders(""), (QStringList{"alpha", "sub.json"}));
    EXPECT_TRUE(system.getListFiles("missing").isEmpty());
    EXPECT_TRUE(system.getListFolders("missing").isEmpty());
}

TEST_F(JsSystemTest, PathsStayInsideTheAppletFolder)
{
    QFile outside(root + "/applets/outside.txt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();
    ASSERT_TRUE(QFile::link(root + "/applets", folder + "/up"));
    ASSERT_TRUE(QFile::link(root + "/applets/outside.txt", folder + "/link.txt"));
    // The target does not exist, so a write that followed this link would create it outside the
    // folder.
    ASSERT_TRUE(QFile::link(root + "/nowhere.txt", folder + "/dangling.txt"));
    for (const char* path : {"../outside.txt", "../../applets/outside.txt", "..\\outside.txt", "sub/../../outside.txt",
                             "up/outside.txt", "link.txt", "/etc/passwd", "C:/Windows/win.ini"}) {
        EXPECT_EQ(system.readFile(path), QString()) << path;
        EXPECT_FALSE(system.writeFile(path, "overwritten")) << path;
    }
    EXPECT_FALSE(system.writeFile("dangling.txt", "x"));
    EXPECT_FALSE(QFile::exists(root + "/nowhere.txt"));
    // Unchanged content shows that the refused writes did not touch the file before returning
    // false.
    EXPECT_EQ(slurp(root + "/applets/outside.txt"), "secret");
    // Both places have something to list, the Plan folder in ".." and outside.txt in "up", so
    // empty results mean refusal.
    EXPECT_TRUE(system.getListFolders("..").isEmpty());
    EXPECT_TRUE(system.getListFiles("up").isEmpty());
    // Without an applet folder nothing is reached.
    JsSystem none;
    EXPECT_FALSE(none.writeFile("x.txt", "x"));
    EXPECT_TRUE(none.getListFiles("").isEmpty());
}

TEST_F(JsSystemTest, SizesAreBounded)
{
    system.setMaxFileBytes(1024);
    // The limit is inclusive: 1024 ASCII characters make 1024 bytes of UTF-8 and pass, one more is
    // refused and leaves no file behind.
    EXPECT_TRUE(system.writeFile("small.txt", QString(1024, 'a')));
    EXPECT_FALSE(system.writeFile("big.txt", QString(1025, 'a')));
    EXPECT_FALSE(QFile::exists(folder + "/big.txt"));
    // Written past the object, so that the limit is also tested on reading.
    QFile big(folder + "/big.txt");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(2048, 'b'));
    big.close();
    EXPECT_EQ(system.readFile("big.txt"), QString());
    EXPECT_EQ(system.readFile("small.txt").size(), 1024);
    EXPECT_EQ(JsSystem().maxFileBytes(), 16 * 1024 * 1024);
}

TEST_F(JsSystemTest, ScreensAreListedOneEach)
{
    const QVariantList screens = system.desktopScreens();
    EXPECT_EQ(screens.size(), system.desktopScreenCount());
    // Stops here on an empty list, on which first() must not be called.
    ASSERT_GE(screens.size(), 1);
    const QVariantMap first = screens.first().toMap();
    // QVariantMap keeps its keys sorted, so this pins the exact set of keys in alphabetical order.
    EXPECT_EQ(first.keys(), (QStringList{"height", "width", "x", "y"}));
    EXPECT_GT(first.value("width").toInt(), 0);
}

// A writer in a process of its own rewrites a file between two whole versions; killed at any
// moment, the file is one of them, never a part.
TEST_F(JsSystemTest, KilledWriterLeavesTheOldOrTheNewFileWhole)
{
    // Each version is one repeated byte, so a cut or mixed file equals neither of them.
    const QByteArray a(4 * 1024 * 1024, 'A');
    const QByteArray b(4 * 1024 * 1024, 'B');
    for (int round = 0; round < 5; ++round) {
        QProcess writer;
        writer.start(QString::fromUtf8(ULVO_APPLETS_WRITER), {folder});
        ASSERT_TRUE(writer.waitForStarted());
        // Waits for the writer's first output; killed before that, it might leave no file to
        // compare. The kill then falls 20, 35, 50, 65 or 80 ms later, depending on the round.
        ASSERT_TRUE(writer.waitForReadyRead(30000)) << "the writer wrote once";
        ::usleep(useconds_t(20000 + round * 15000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        // The process must be gone before the file is read, or the check could race with its last
        // write.
        writer.waitForFinished();
        const QByteArray now = slurp(folder + "/state.txt");
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

} // namespace
