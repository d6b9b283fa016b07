// Trace log files: the line format, daily file names, roll-over at the size limit, keeping the
// seven newest files, and line breaks never written raw. Time passes by a fake clock.
#include "tracing/logger.h"
#include "tracing/tests/fakes.h"
#include "tests/support/killedprobe.h"
#include "tests/support/testenv.h"

#include "platform/win/envnames.h"
#include "platform/win/threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace traceulvo {
namespace {

using test::FakeClock;

// A file that cannot be opened reads as empty, so the content checks fail on a missing file
// without a separate test for it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Grows a file past the size limit at once (a sparse file: nothing is really written).
void fill(const QString& path)
{
    // The file grows without the logger taking part, so a roll-over after this depends on the
    // file's real size and not on a count of bytes the logger wrote.
    std::filesystem::resize_file(QFile::encodeName(path).toStdString(), Logger::kMaxFileSize + 1);
}

// Gives each test a log root and a clock that stands at 2024-01-02 09:05:30.250 until the test
// moves it, so file names and stamps can be written out in full. `logs` is built from `root`,
// which must stay declared before it.
class LoggerTest : public ::testing::Test {
protected:
    // In the test's own folder (testenv): the cleanup tests count every file of the folder.
    QString root = QString::fromStdString(testenv::root()) + QStringLiteral("/logroot");
    QString logs = root + QStringLiteral("/logs");
    FakeClock clock{joinTicks({2024, 1, 2, 9, 5, 30, 250})};

    QString path(const QString& name) const { return logs + u'/' + name; }
    // Sorted by name, which for one program is also the order of age, since the stamps in the
    // names have fixed width and run from year to minute.
    QStringList names() const { return QDir(logs).entryList(QDir::Files, QDir::Name); }
};

TEST(LoggerLine, ExactFormat)
{
    // Process 42 is written as 0042 and 0x002a. Quotes and semicolons inside the text are not
    // escaped, so a reader has to take the fields from the left and treat the rest up to the final
    // semicolon as text.
    const QByteArray line =
        Logger::formatLine(joinTicks({2024, 1, 2, 3, 4, 5, 6}), 42, 0,
                           QString::fromUtf8("Общая"), QStringLiteral("a; \"b\""));
    EXPECT_EQ(line, QByteArray("2024.01.02 03:04:05.006; pid=[0042 / 0x002a]; tid=[0000 / 0x0000]; ")
                        + QString::fromUtf8("\"Общая\"; ").toUtf8() + "a; \"b\";\n");
}

TEST(LoggerLine, IdentifiersInDecimalAndLowerCaseHexAtLeastFourDigits)
{
    // Four digits are a minimum and not a limit: 123456 keeps its six decimal and five hex digits.
    // The largest DWORD shows that the value is printed unsigned.
    const struct {
        DWORD id;
        const char* text;
    } cases[] = {
        {0, "[0000 / 0x0000]"},
        {42, "[0042 / 0x002a]"},
        {65535, "[65535 / 0xffff]"},
        {123456, "[123456 / 0x1e240]"},
        {0xFFFFFFFFu, "[4294967295 / 0xffffffff]"},
    };
    for (const auto& c : cases) {
        const QByteArray line = Logger::formatLine(0, c.id, c.id, QStringLiteral("s"), QStringLiteral("t"));
        EXPECT_TRUE(line.contains(QByteArray("pid=") + c.text + "; tid=" + c.text + "; ")) << line.constData();
    }
}

TEST(LoggerLine, LineBreaksOfSourceAndTextAreNeverWrittenRaw)
{
    // The text carries a break followed by something that looks like a complete line head. Were
    // the break written, a reader of the file would see a second entry that was never logged.
    const QByteArray line = Logger::formatLine(
        0, 1, 2, QStringLiteral("pa\r\nge"),
        QStringLiteral("x\n2024.01.02 03:04:05.006; pid=[0001 / 0x0001]; forged\r;"));
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith(";\n"));
    EXPECT_FALSE(line.contains('\r'));
    // Breaks are dropped, not replaced by a space: "pa\r\nge" becomes "page" and the x runs
    // straight into the date.
    EXPECT_TRUE(line.contains("\"page\"; x2024.01.02"));
}

TEST(LoggerLine, TextsAreWrittenInUtf8WhateverTheirCharacters)
{
    const QString texts[] = {
        QString::fromUtf8("plain ascii"),
        QString::fromUtf8("Кириллица и ё"),
        QString::fromUtf8("€ and 中文"),
        QString::fromUcs4(U"\U0001F600 outside the 16-bit range"),
    };
    for (const QString& text : texts) {
        const QByteArray line = Logger::formatLine(0, 1, 2, QStringLiteral("s"), text);
        EXPECT_TRUE(line.endsWith("\"s\"; " + text.toUtf8() + ";\n")) << line.constData();
    }
    // Half a pair alone is no character: it is written as the replacement character.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    // Each lone surrogate becomes the three bytes EF BF BD. The literal is split before the b
    // because b is a hex digit and would otherwise be taken into the escape.
    EXPECT_TRUE(Logger::formatLine(0, 1, 2, QStringLiteral("s"), lone)
                    .endsWith("\"s\"; a\xEF\xBF\xBD" "b\xEF\xBF\xBD;\n"));
}

TEST_F(LoggerTest, WritesDailyFilesNamedAfterProgramAndOpeningMinute)
{
    Logger logger(root, QStringLiteral("host"));
    EXPECT_EQ(logger.currentFile(), QString()); // opened by the first line
    logger.write(7, QStringLiteral("Page"), QStringLiteral("first"));
    const QString day1 = path(QStringLiteral("host_TraceUlvo_20240102_0905.log"));
    EXPECT_EQ(logger.currentFile(), day1);

    // The last millisecond of the day still goes to the file opened at 09:05; the name tells when
    // the file was opened, not when its lines were written. One millisecond past midnight is
    // enough for a new file.
    clock.set({2024, 1, 2, 23, 59, 59, 999});
    logger.write(7, QStringLiteral("Page"), QStringLiteral("same day"));
    clock.set({2024, 1, 3, 0, 0, 0, 1});
    logger.write(8, QStringLiteral("SYSTEM"), QStringLiteral("next day"));

    // The expected process id is put together here by hand, in decimal and hex with at least four
    // digits, so that formatLine is not checked against itself.
    const QByteArray pid = QByteArray::number(GetCurrentProcessId()).rightJustified(4, '0');
    const QByteArray hex = QByteArray::number(GetCurrentProcessId(), 16).rightJustified(4, '0');
    const QByteArray pidPart = "pid=[" + pid + " / 0x" + hex + "]; ";
    // Read while the logger still has the file in use: a line must have reached the file by the
    // time write() returns.
    EXPECT_EQ(readAll(day1), "2024.01.02 09:05:30.250; " + pidPart +
                                 "tid=[0007 / 0x0007]; \"Page\"; first;\n"
                                 "2024.01.02 23:59:59.999; " + pidPart +
                                 "tid=[0007 / 0x0007]; \"Page\"; same day;\n");
    EXPECT_EQ(readAll(path(QStringLiteral("host_TraceUlvo_20240103_0000.log"))),
              "2024.01.03 00:00:00.001; " + pidPart + "tid=[0008 / 0x0008]; \"SYSTEM\"; next day;\n");
}

TEST_F(LoggerTest, ContinuesAnExistingFileOfTheSameMinute)
{
    // The logger has written nothing yet, so the test makes the folder for the earlier file
    // itself.
    QDir().mkpath(logs);
    const QString existing = path(QStringLiteral("host_TraceUlvo_20240102_0905.log"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier process\n");
    }
    Logger logger(root, QStringLiteral("host"));
    logger.write(1, QStringLiteral("s"), QStringLiteral("t"));
    const QByteArray content = readAll(existing);
    // The file is appended to, not cut off, so two runs of a program within one minute share a
    // file without losing lines.
    EXPECT_TRUE(content.startsWith("earlier process\n2024.01.02 09:05:30.250; "));
    // Reopening within the same minute arrives at the same name again. As the file is under the
    // size limit, no numbered file is started.
    logger.reopen();
    logger.write(1, QStringLiteral("s"), QStringLiteral("after reopen"));
    EXPECT_EQ(logger.currentFile(), existing);
    EXPECT_TRUE(readAll(existing).endsWith("\"s\"; after reopen;\n"));
}

TEST_F(LoggerTest, RollsOverPastTheSizeLimitWithoutLosingALine)
{
    Logger logger(root, QStringLiteral("host"));
    logger.write(1, QStringLiteral("s"), QStringLiteral("one"));
    const QString first = path(QStringLiteral("host_TraceUlvo_20240102_0905.log"));
    // The limit is passed after the line "one" was written, so it is the next write that has to
    // notice and change files.
    fill(first);

    // Still the same minute: the next file of the minute takes the line.
    logger.write(1, QStringLiteral("s"), QStringLiteral("two"));
    const QString second = path(QStringLiteral("host_TraceUlvo_20240102_0905_001.log"));
    EXPECT_EQ(logger.currentFile(), second);
    EXPECT_TRUE(readAll(second).endsWith("\"s\"; two;\n"));
    // The first two names of the minute are both full now, which leads to number 002.
    fill(second);
    logger.write(1, QStringLiteral("s"), QStringLiteral("three"));
    EXPECT_EQ(logger.currentFile(), path(QStringLiteral("host_TraceUlvo_20240102_0905_002.log")));

    // A file under the limit is kept when the minute changes; a full one gives way to the
    // minute's own file.
    clock.advance(kTicksPerMinute);
    // The clock says 09:06, yet the line goes to a file named 0905: within a day the size, not the
    // minute, asks for a new file.
    logger.write(1, QStringLiteral("s"), QStringLiteral("four"));
    EXPECT_EQ(logger.currentFile(), path(QStringLiteral("host_TraceUlvo_20240102_0905_002.log")));
    fill(logger.currentFile());
    logger.write(1, QStringLiteral("s"), QStringLiteral("five"));
    EXPECT_EQ(logger.currentFile(), path(QStringLiteral("host_TraceUlvo_20240102_0906.log")));
    EXPECT_TRUE(readAll(logger.currentFile()).endsWith("\"s\"; five;\n"));

    // The files sort in the order they were made.
    EXPECT_EQ(logger.files(), (QStringList{QStringLiteral("host_TraceUlvo_20240102_0905.log"),
                                           QStringLiteral("host_TraceUlvo_20240102_0905_001.log"),
                                           QStringLiteral("host_TraceUlvo_20240102_0905_002.log"),
                                           QStringLiteral("host_TraceUlvo_20240102_0906.log")}));
}

TEST_F(LoggerTest, RollingKeepsTheSevenNewestFiles)
{
    Logger logger(root, QStringLiteral("host"));
    QStringList made;
    // Each round fills its file and moves on a minute, so each write opens a new file: ten from
    // 0905 to 0914, and 0915 for the last line. Nobody calls the cleanup here; rolling over has to
    // do it.
    for (int i = 0; i < 10; ++i) {
        logger.write(1, QStringLiteral("s"), QStringLiteral("line %1").arg(i));
        made << QFileInfo(logger.currentFile()).fileName();
        fill(logger.currentFile());
        clock.advance(kTicksPerMinute);
    }
    logger.write(1, QStringLiteral("s"), QStringLiteral("last"));
    made << QFileInfo(logger.currentFile()).fileName();
    // Of the eleven names made, the first four (0905 to 0908) are gone and 0909 to 0915 remain.
    EXPECT_EQ(names(), made.mid(made.size() - Logger::kKeptFiles));
}

TEST_F(LoggerTest, CleanupDeletesTheOldestFilesOfThisProgramOnly)
{
    QDir().mkpath(logs);
    // Eight files of the program "host", oldest first, one more than is kept; so exactly the first
    // must go.
    const QStringList mine = {
        QStringLiteral("host_TraceUlvo_20231230_1000.log"), QStringLiteral("host_TraceUlvo_20231231_0800.log"),
        QStringLiteral("host_TraceUlvo_20240101_0000.log"), QStringLiteral("host_TraceUlvo_20240101_0001.log"),
        QStringLiteral("host_TraceUlvo_20240101_0001_001.log"), QStringLiteral("host_TraceUlvo_20240101_2359.log"),
        QStringLiteral("host_TraceUlvo_20240102_0000.log"), QStringLiteral("host_TraceUlvo_20240102_0901.log"),
    };
    // All three look older than the files above but must not be touched: another program, another
    // extension, and a program whose name merely begins with "host".
    const QStringList others = {QStringLiteral("other_TraceUlvo_20200101_0000.log"),
                                QStringLiteral("host_TraceUlvo_20200101_0000.txt"),
                                QStringLiteral("hostx_TraceUlvo_20200101_0000.log")};
    for (const QString& name : mine + others) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Logger logger(root, QStringLiteral("host"));
    logger.releaseOldestFiles();
    QStringList expected = mine.mid(1) + others;
    // names() returns its list sorted, so the expected one needs the same order.
    expected.sort();
    EXPECT_EQ(names(), expected);

    // Another program's logger leaves these alone too.
    Logger other(root, QStringLiteral("other"));
    // "other" has a single file, well under the number kept, and the files of "host" do not count
    // for it.
    other.releaseOldestFiles();
    EXPECT_EQ(names(), expected);
}

// Another process writing a log file of the program (tests/logwriter.cpp): its file has the name
// of the minute given, and it holds the file open until it is killed.
std::string writerProgram() { return testenv::testsFolder("ULVO_TRACING_HELPERS", ".") + "/tracing_log_writer"; }

// Runs the helper process for the life of the object. The destructor ends a helper that is still
// running, so a failed assertion leaves no process behind.
struct Writer {
    testsupport::KilledProbe probe;
    bool started = false;

    Writer(const QString& root, const QString& minute)
    {
        // True only if the process started and the first value it reported is 1; tests assert it
        // before they rely on the helper's file.
        started = probe.start(writerProgram(), {root.toStdString(), "host", minute.toStdString()}) && probe.next() == 1;
    }
    ~Writer()
    {
        if (probe.pid > 0)
            probe.kill(0);
    }
    void kill()
    {
        probe.kill(0);
        // Marks the helper as ended, so the destructor does not signal a process id that may by
        // then belong to another process.
        probe.pid = -1;
    }
};

TEST_F(LoggerTest, CleanupPassesOverFilesThatALiveProcessWrites)
{
    ASSERT_TRUE(testenv::built(writerProgram(), "ULVO_TRACING_HELPERS"));
    // The oldest files of the folder, oldest first, each as a row: who writes it, and whether the
    // cleanup keeps it. Six files nobody writes come after them: nine files, two too many.
    struct Row {
        // Serves the failure message only.
        const char* writer;
        QString name;
        bool kept;
    };
    // Held files are passed over but still count towards the seven. The cleanup needs two
    // deletions, skips 0000 and 0001, takes 0002 and 0003 and stops, which is why 0004 stays
    // although nobody holds it.
    const Row rows[] = {
        {"this logger", QStringLiteral("host_TraceUlvo_20240101_0000.log"), true},
        {"another live process", QStringLiteral("host_TraceUlvo_20240101_0001.log"), true},
        {"a process that died", QStringLiteral("host_TraceUlvo_20240101_0002.log"), false},
        {"nobody (the oldest free file after it)", QStringLiteral("host_TraceUlvo_20240101_0003.log"), false},
        {"nobody", QStringLiteral("host_TraceUlvo_20240101_0004.log"), true},
    };
    // Midnight gives this logger's own file the oldest name in the folder, so it would be the
    // first to go if age alone decided.
    clock.set({2024, 1, 1, 0, 0, 0, 0});
    Logger logger(root, QStringLiteral("host"));
    logger.write(1, QStringLiteral("s"), QStringLiteral("mine"));
    ASSERT_EQ(logger.currentFile(), path(rows[0].name));
    Writer live(root, QStringLiteral("202401010001"));
    ASSERT_TRUE(live.started);
    {
        Writer dead(root, QStringLiteral("202401010002"));
        ASSERT_TRUE(dead.started);
        // The file stays on disk after its writer is killed, but nothing holds it any more. A
        // process that ended without closing its log must not keep the file from being deleted.
        dead.kill();
    }
    // The minute is padded to four digits, so 3 to 8 give the names 0003 to 0008.
    for (int minute = 3; minute <= 8; ++minute) {
        QFile f(path(QStringLiteral("host_TraceUlvo_20240101_%1.log").arg(minute, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // One file of this logger, two of the helpers and six free ones; the rows above hold only for
    // this count.
    ASSERT_EQ(names().size(), 9);

    // Nothing of the cleanup reaches Qt's log (and so the process's standard error).
    static QStringList said;
    // The list is static because the handler is a lambda without captures; it is cleared so that a
    // repeated run in the same process starts empty.
    said.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
    logger.releaseOldestFiles();
    qInstallMessageHandler(previous);
    EXPECT_EQ(said.join(u'\n').toStdString(), "");

    for (const Row& row : rows)
        EXPECT_EQ(QFileInfo::exists(path(row.name)), row.kept) << "the file of " << row.writer;
    EXPECT_EQ(names().size(), Logger::kKeptFiles);
    EXPECT_TRUE(readAll(path(rows[1].name)).contains("a line of another process"));

    // What it deleted is said in this logger's own file, with its next line.
    logger.write(1, QStringLiteral("s"), QStringLiteral("next"));
    // The same file still takes the lines, since neither the day nor the size has changed. The
    // notes about the deletions come before the line that brought them out, which must be last.
    const QByteArray mine = readAll(logger.currentFile());
    EXPECT_TRUE(mine.contains("\"SYSTEM\"; Delete oldest log file " + QFile::encodeName(path(rows[2].name)) + ";\n"))
        << mine.constData();
    EXPECT_TRUE(mine.contains("\"SYSTEM\"; Delete oldest log file " + QFile::encodeName(path(rows[3].name)) + ";\n"));
    EXPECT_TRUE(mine.endsWith("\"s\"; next;\n"));

    // A file that its writer closes and opens again (every minute) stays held throughout; once
    // the writer is gone, its file is an old file like any other.
    logger.reopen();
    // A second logger of the same program that has written nothing itself. It shares the process
    // with the first one, so a held file must be recognised between loggers of one process as well
    // as between processes.
    Logger beside(root, QStringLiteral("host"));
    {
        // Seven files were left; this one makes eight, so one has to go. 0000 and 0001 are still
        // held, which makes 0004 the oldest free file.
        QFile f(path(QStringLiteral("host_TraceUlvo_20240101_0009.log")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    beside.releaseOldestFiles();
    EXPECT_TRUE(QFileInfo::exists(path(rows[0].name)));
    EXPECT_TRUE(QFileInfo::exists(path(rows[1].name)));
    EXPECT_FALSE(QFileInfo::exists(path(rows[4].name)));
    live.kill();
    {
        // Again one file too many. With its writer gone, 0001 is now the oldest file that nobody
        // holds, while 0000 stays with the first logger.
        QFile f(path(QStringLiteral("host_TraceUlvo_20240101_0010.log")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    beside.releaseOldestFiles();
    EXPECT_TRUE(QFileInfo::exists(path(rows[0].name)));
    EXPECT_FALSE(QFileInfo::exists(path(rows[1].name)));
}

TEST_F(LoggerTest, AFileThatCannotBeOpenedIsReportedAndTriedAgain)
{
    // A plain file where the log root should be: the folder cannot be made.
    QDir().mkpath(QFileInfo(root).absolutePath());
    {
        QFile blocker(root);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Static for the handler, a lambda without captures, and cleared for repeated runs. Only
    // critical messages are collected, so other output does not disturb the count.
    static QStringList reported;
    reported.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                reported << text;
        });
    Logger logger(root, QStringLiteral("host"));
    logger.write(1, QStringLiteral("s"), QStringLiteral("lost"));
    logger.write(1, QStringLiteral("s"), QStringLiteral("lost too"));
    qInstallMessageHandler(previous);
    // One report for each write: the second attempt tries to open the file again and does not stay
    // silent because the first one failed.
    ASSERT_EQ(reported.size(), 2);
    // Beginning and end are compared and the file name between them is left out.
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("PageSpace::prepareFileLog(), logfile ")));
    EXPECT_TRUE(reported[0].endsWith(QStringLiteral(" open error")));
    EXPECT_EQ(logger.currentFile(), QString());

    // With the obstacle gone, the same logger recovers by its next write, which makes the folder
    // and the file; no new logger or reopen() is needed.
    QFile::remove(root);
    logger.write(1, QStringLiteral("s"), QStringLiteral("kept"));
    EXPECT_TRUE(readAll(logger.currentFile()).endsWith("\"s\"; kept;\n"));
}

TEST(LoggerDefaults, RootFromTheEnvironmentElseTheProgramsFolder)
{
    const char* dir = std::getenv(win::env::kLogDir);
    ASSERT_NE(dir, nullptr); // set by the test main
    EXPECT_EQ(Logger::defaultRoot(), QString::fromLocal8Bit(dir));
    EXPECT_EQ(Logger::defaultProgram(), QStringLiteral("tracing_tests"));
    // Without arguments the logger takes both defaults, and its folder is "logs" below the root.
    Logger logger;
    EXPECT_EQ(logger.folder(), QString::fromLocal8Bit(dir) + QStringLiteral("/logs"));

    ::unsetenv(win::env::kLogDir);
    // The variable has just been removed, so defaultRoot() must look at the environment on each
    // call and not remember its first answer. The link is resolved to the real program file, whose
    // folder is the fallback. `dir` is not used from here on, as the text it points to may be gone
    // with the variable.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(Logger::defaultRoot(), QFileInfo(programFolder).absolutePath());
}

} // namespace
} // namespace traceulvo
