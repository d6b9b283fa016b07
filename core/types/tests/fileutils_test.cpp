#include "core/types/fileutils.h"

#include "core/types/tests/msgcapture.h"
#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/win/errortext.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>

namespace {

QString root()
{
    return QString::fromStdString(testenv::root());
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct FileUtilsTest : ::testing::Test {
    QTemporaryDir dir{root() + QStringLiteral("/files-XXXXXX")};
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

} // namespace

TEST_F(FileUtilsTest, CopyDirectoryCopiesTheTree)
{
    writeFile(path("src/a.txt"), "a");
    writeFile(path("src/sub/b.txt"), "b");
    writeFile(path("src/.hidden"), "h");
    QDir().mkpath(path("src/empty"));
    writeFile(path("dst/a.txt"), "old");
    writeFile(path("dst/keep.txt"), "keep");

    EXPECT_TRUE(copyDirectory(path("src"), path("dst")));
    EXPECT_EQ(readFile(path("dst/a.txt")), QByteArray("a"));
    EXPECT_EQ(readFile(path("dst/sub/b.txt")), QByteArray("b"));
    EXPECT_EQ(readFile(path("dst/keep.txt")), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(path("dst/empty")).isDir());
    EXPECT_FALSE(QFileInfo::exists(path("dst/.hidden")));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

TEST_F(FileUtilsTest, CopyDirectoryWithMissingSourceCreatesNothing)
{
    EXPECT_FALSE(copyDirectory(path("nothing"), path("target")));
    EXPECT_FALSE(QFileInfo::exists(path("target")));
}

TEST_F(FileUtilsTest, CopyThatMissesAFileReportsFailureAndCopiesTheRest)
{
    writeFile(path("src/a.txt"), "a");
    writeFile(path("src/b.txt"), "b");
    writeFile(path("src/sub/c.txt"), "c");
    // A folder where the file a.txt should go cannot be replaced by it.
    QDir().mkpath(path("dst/a.txt/inside"));
    MessageCapture log;
    EXPECT_FALSE(copyDirectory(path("src"), path("dst")));
    EXPECT_TRUE(log.anyContains(QStringLiteral("can't remove file")));
    EXPECT_TRUE(QFileInfo(path("dst/a.txt/inside")).isDir());
    EXPECT_EQ(readFile(path("dst/b.txt")), QByteArray("b"));
    EXPECT_EQ(readFile(path("dst/sub/c.txt")), QByteArray("c"));
}

TEST_F(FileUtilsTest, CopyIntoItselfIsRefused)
{
    writeFile(path("src/a.txt"), "a");
    MessageCapture log;
    EXPECT_FALSE(copyDirectory(path("src"), path("src/inner")));
    EXPECT_FALSE(copyDirectory(path("src"), path("src")));
    EXPECT_FALSE(copyDirectory(path("src"), path("src/../src/x/y")));
    EXPECT_FALSE(QFileInfo::exists(path("src/inner")));
    EXPECT_EQ(readFile(path("src/a.txt")), QByteArray("a"));
    EXPECT_TRUE(log.anyContains(QStringLiteral("into itself")));
}

TEST_F(FileUtilsTest, CopyStopsAtALinkLoop)
{
    writeFile(path("src/a.txt"), "a");
    QDir().mkpath(path("src/sub"));
    ASSERT_TRUE(QFile::link(path("src"), path("src/sub/loop")));
    EXPECT_FALSE(copyDirectory(path("src"), path("dst")));
    EXPECT_EQ(readFile(path("dst/a.txt")), QByteArray("a"));
}

TEST_F(FileUtilsTest, RemoveDirectory)
{
    writeFile(path("tree/a/b/c.txt"), "c");
    EXPECT_TRUE(removeDirectory(path("tree")));
    EXPECT_FALSE(QFileInfo::exists(path("tree")));
    EXPECT_TRUE(removeDirectory(path("never")));
}

TEST(FileUtilsNameTest, SafeFileNames)
{
    EXPECT_EQ(getSafeNameFile(QStringLiteral("a\\b/c:d*e?f\"g<h>i;j|k"), QLatin1Char('_')),
              QStringLiteral("a_b_c_d_e_f_g_h_i_j|k"));
    EXPECT_EQ(getSafeNameFile(QStringLiteral("line\nfeed\rcr"), QLatin1Char('_')), QStringLiteral("line_feed\rcr"));
    EXPECT_EQ(getSafeNameFile(QString(), QLatin1Char('_')), QString());
    EXPECT_EQ(getSafeNameFile(QString::fromUtf8("Отчёт: 1/2"), QLatin1Char('-')), QString::fromUtf8("Отчёт- 1-2"));
}

TEST(FileUtilsNameTest, ReplacementFromThePatternStops)
{
    EXPECT_DEATH(getSafeNameFile(QStringLiteral("a"), QLatin1Char('|')),
                 "!rxForbiddenChars.pattern\\(\\).contains\\(rep\\) \\(file: fileutils.cpp line: [0-9]+ func: "
                 "getSafeNameFile \\)");
    EXPECT_DEATH(getSafeNameFile(QStringLiteral("a"), QLatin1Char('(')), "rxForbiddenChars");
}

TEST_F(FileUtilsTest, RemoveBomRewritesOnlyFilesWithTheMark)
{
    writeFile(path("bom.cfg"), "\xEF\xBB\xBFkey=value\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path("bom.cfg")).constData(), 0640), 0);
    removeBOM(path("bom.cfg"));
    EXPECT_EQ(readFile(path("bom.cfg")), QByteArray("key=value\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("bom.cfg")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the rewritten file keeps its permissions

    writeFile(path("only.cfg"), "\xEF\xBB\xBF");
    removeBOM(path("only.cfg"));
    EXPECT_EQ(readFile(path("only.cfg")), QByteArray());

    // Files without the mark keep their contents and their time stamp.
    for (const char* data : {"\xEF\xBB", "plain text"}) {
        writeFile(path("plain.cfg"), data);
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
        {
            QFile f(path("plain.cfg"));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        removeBOM(path("plain.cfg"));
        EXPECT_EQ(readFile(path("plain.cfg")), QByteArray(data));
        EXPECT_EQ(QFileInfo(path("plain.cfg")).lastModified(), old);
    }
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(FileUtilsTest, RemoveBomOfAMissingFileIsLogged)
{
    MessageCapture log;
    removeBOM(path("missing.cfg"));
    EXPECT_TRUE(log.anyContains(QStringLiteral("Can,t open config file")));
    EXPECT_FALSE(QFileInfo::exists(path("missing.cfg")));
}

TEST(SystemErrorTextTest, TextsOfCodes)
{
    EXPECT_EQ(systemErrorToString(0), QStringLiteral("The operation completed successfully."));
    ASSERT_FALSE(win::hasErrorText(0x80040201u));
    ASSERT_FALSE(win::hasErrorText(0x80040200u));
    EXPECT_EQ(systemErrorToString(0x80040201u), QStringLiteral("IDispatch error #1"));
    EXPECT_EQ(systemErrorToString(0x8004FFFFu), QStringLiteral("IDispatch error #65023"));
    EXPECT_EQ(systemErrorToString(0x80040200u), QStringLiteral("Unknown error 0x80040200"));
    EXPECT_EQ(systemErrorToString(0x1234ABCDu), QStringLiteral("Unknown error 0x1234ABCD"));
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(lastErrorToString(), QString::fromStdString(win::errorText(ERROR_FILE_NOT_FOUND)));
    EXPECT_FALSE(lastErrorToString().endsWith(QLatin1Char('\n')));
}

TEST(CriticalMessageTest, GoesThroughTheMessageBoxService)
{
    win::clearMessageBoxRecord();
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    QCoreApplication::setApplicationName(QStringLiteral("Explorer"));
    criticalMessage(QStringLiteral("It failed"));
    std::thread([] { criticalMessage(QStringLiteral("From a thread")); }).join();
    win::setMessageBoxSink({});
    const auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, QStringLiteral("It failed"));
    EXPECT_EQ(boxes[0].request.caption, QStringLiteral("Explorer"));
    EXPECT_EQ(boxes[0].request.type & MB_TYPEMASK, MB_OK);
    EXPECT_EQ(boxes[1].request.text, QStringLiteral("From a thread"));
    EXPECT_EQ(boxes[1].request.type, MB_OK);
}
