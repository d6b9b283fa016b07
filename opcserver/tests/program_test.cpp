// OpcTagServer started as a user starts it, without a display: its command line, its log file
// (read by python3 as Windows-1251), its settings file (read by python3-libconf) made, repaired
// and refused, and the box of each failed step of opening the project. Each case copies the
// program into its private folder, whose settings, registry and logs are its own.
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// What run() brings back. The exit code tells about the program only when finished is true; after
// a timeout the process was killed from outside.
struct Outcome {
    int exitCode = -1;
    bool finished = false;
    // Standard error alone. The program writes its message boxes there as text, which is how a
    // case without a display sees them.
    QString err;
};

// Gives each case its own copy of the program and one port, and keeps the helpers that run it and
// then look at what it left behind: log, settings file and registry. run() blocks until the
// program ends, so these are read after their writer is gone.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QString::fromStdString(testenv::root()) + QStringLiteral("/program");
        QDir().mkpath(folder);
        const QString bin = QString::fromStdString(testenv::binDir());
        // A fatal failure in SetUp() makes googletest skip the test body, so a missing binary is
        // reported once and not as a row of failed runs.
        ASSERT_TRUE(testenv::built(bin.toStdString() + "/OpcTagServer", "ULVO_BIN_DIR"));
        ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/OpcTagServer"), folder + QStringLiteral("/OpcTagServer")));
        // setPermissions() replaces the whole set: the copy can be read and run by its owner and
        // has no write permission.
        QFile::setPermissions(folder + QStringLiteral("/OpcTagServer"), QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        // The result is not checked, so a build without images.bin still gets through SetUp().
        QFile::copy(bin + QStringLiteral("/images.bin"), folder + QStringLiteral("/images.bin"));
        port = testsupport::freePort();
    }
    // Runs the copied program to its end and collects the outcome. A program that doesn't end by
    // itself within 90 s is killed and reported with finished false, so a case checks that first.
    Outcome run(const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ULVO_OPCDA_PORT"), QString::number(port));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Laid over the environment last, so a case can replace a variable set above as well as an
        // inherited one.
        for (const QString& k : extra.keys())
            env.insert(k, extra.value(k));
        p.setProcessEnvironment(env);
        p.start(folder + QStringLiteral("/OpcTagServer"), arguments);
        Outcome r;
        r.finished = p.waitForFinished(90000);
        if (!r.finished) {
            p.kill();
            // The second wait lets the killed process go before its QProcess is destroyed and
            // before the case touches the files it had open.
            p.waitForFinished(10000);
        }
        r.exitCode = p.exitCode();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    static QString logPath() { return QFile::decodeName(qgetenv("ULVO_LOG_DIR")) + QStringLiteral("/logs/OpcTagServer.log"); }
    static QString configPath() { return QFile::decodeName(qgetenv("ULVO_APPDATA")) + QStringLiteral("/OpcTagServer.cfg"); }
    static QString log()
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QTextCodec::codecForName("Windows-1251")->toUnicode(f.readAll());
    }
    // Returns void because ASSERT_TRUE can stand only in such a function. A failure ends write()
    // alone; the calling test goes on, already marked as failed.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Runs a script and returns its output with its error text appended. A traceback thus becomes
    // part of the result, where it breaks the comparison with the expected text and shows the
    // cause.
    static QString python(const QString& script, const QStringList& args = {})
    {
        QProcess p;
        // After -c and the script, the arguments arrive as sys.argv[1] onwards.
        p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
    }
    static int registryCount(const QString& name)
    {
        QProcess p;
        // The cast is there because SQLite never finds a blob equal to a text; with it the name
        // matches whichever way it is stored.
        p.start(QStringLiteral("sqlite3"), {QFile::decodeName(qgetenv("ULVO_REGISTRY")),
                                             QStringLiteral("select count(*) from keys where cast(name as text) = '%1';").arg(name)});
        p.waitForFinished(30000);
        // toInt() turns empty output into 0, so a query that gave nothing also counts as no key.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt();
    }

    QString folder;
    int port = 0;
};

// The order of the cases carries the proof: each unregistering option follows a registering one,
// so its 0 means that a key was removed. The help options come after "-unregister", so their 0
// means that asking for help registers nothing.
TEST_F(Program, EveryOptionActsAndEndsWithCodeZero)
{
    struct Case {
        QStringList args;
        int classKeys; // the ProgID's key in the registry afterwards
    };
    for (const Case& c : {Case{{"-r"}, 1}, Case{{"-u"}, 0}, Case{{"-register"}, 1}, Case{{"-unregister"}, 0},
                          Case{{"-h"}, 0}, Case{{"-help"}, 0}}) {
        const Outcome r = run(c.args);
        ASSERT_TRUE(r.finished) << qPrintable(c.args.join(' '));
        EXPECT_EQ(r.exitCode, 0) << qPrintable(c.args.join(' '));
        EXPECT_EQ(registryCount(QStringLiteral("Tyvela.OpcTagServer.1")), c.classKeys) << qPrintable(c.args.join(' '));
        EXPECT_FALSE(QFileInfo::exists(logPath())) << "the command line's lines go to the standard output only";
    }
    const Outcome help = run({"-h"});
    // The usage line holds the program's full path, hence the folder in the expected text.
    EXPECT_TRUE(help.err.contains(QStringLiteral("message box [Tyvela.OpcTagServer] %1/OpcTagServer -[h|r|u]\n\n -r(register)\t: "
                                                 "Register opc server\n -u(unregister)\t: Unregister opc server\n -h(elp)\t\t: "
                                                 "Show this help\n")
                                      .arg(folder)))
        << qPrintable(help.err);
    const Outcome r = run({"-r"});
    EXPECT_TRUE(r.err.contains(QStringLiteral("register Tyvela OpcTagServer"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Class \"Tyvela.OpcTagServer.1\". Registering successfully")));
    // The counts run over the whole registry of the test, so 1 says that the class was entered
    // once, although -r and -register have both run in this case before.
    EXPECT_EQ(registryCount(QStringLiteral("{43A83C49-8711-46DD-9965-7DE21C57B0F3}")), 1);
    EXPECT_EQ(registryCount(QStringLiteral("LocalServer32")), 1);
    run({"-u"});
    EXPECT_EQ(registryCount(QStringLiteral("{43A83C49-8711-46DD-9965-7DE21C57B0F3}")), 0);
}

// Options are matched by case and by dash: "-R" and "/r" are not "-r". In the third case the
// unknown "-x" comes first, and the "-r" behind it doesn't keep the server from starting.
TEST_F(Program, UnknownOptionsAreLoggedAndTheServerRuns)
{
    for (const QStringList& args : {QStringList{"-R"}, QStringList{"/r"}, QStringList{"-x", "-r"}}) {
        // Without this, the lines of the previous pass would satisfy the checks of this one.
        QFile::remove(logPath());
        const Outcome r = run(args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("unknown option: \"%1\"").arg(args[0]))) << qPrintable(r.err);
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Tyvela OpcTagServer starting..."))) << "the normal run";
        EXPECT_TRUE(text.contains(QStringLiteral("Tyvela OpcTagServer finished")));
    }
    // The registry is not cleared between the passes, so 1 after three starts also shows that
    // starting again adds no second key.
    EXPECT_EQ(registryCount(QStringLiteral("Tyvela.OpcTagServer.1")), 1) << "the first start registers silently";
}

TEST_F(Program, LogLinesAreWindows1251WithTheirLevelAndPlace)
{
    // A settings folder with a Cyrillic name: the box that names the settings file is logged.
    QProcessEnvironment env;
    const QString data = QFile::decodeName(qgetenv("ULVO_APPDATA")) + QStringLiteral(u"/данные");
    // env holds this one variable and run() lays it over the system's environment. The log folder
    // stays the same, so logPath() still finds the log.
    env.insert(QStringLiteral("ULVO_APPDATA"), data);
    ASSERT_TRUE(run({}, env).finished);
    // The script decodes the log as cp1251. In a UTF-8 log the first Cyrillic letter would be the
    // bytes D0 B4 and read as two other letters, so the second count would be 0.
    const QString out = python(QStringLiteral(R"(
import re, sys
lines = open(sys.argv[1], encoding="cp1251").read().splitlines()
info = [l for l in lines if re.match(r"^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\] \[pid:\d+\] : Tyvela OpcTagServer starting\.\.\. \(.*app\.cpp:L\d+ in func:.*\)$", l)]
cyr = [l for l in lines if "данные" in l and "Warning: " in l]
print(len(info), len(cyr))
)"),
                                     {logPath()});
    // One start line in the full format, with milliseconds, process id, source place and function,
    // and one warning line that names the folder.
    EXPECT_EQ(out, QStringLiteral("1 1")) << qPrintable(out) << qPrintable(log());
}

TEST_F(Program, ALogAboveOneHundredMebibytesIsClearedBeforeTheFirstLine)
{
    // 100 MiB is 100 * 1048576 = 104857600 bytes. The two sizes lie on either side of the limit:
    // at the limit the log is kept, one byte above it is cleared.
    for (qint64 size : {qint64(104857600), qint64(104857601)}) {
        QDir().mkpath(QFileInfo(logPath()).absolutePath());
        QFile f(logPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // resize() fills the file with zero bytes. If any were left after the clearing, the log
        // would not begin with "[" below.
        ASSERT_TRUE(f.resize(size));
        f.close();
        ASSERT_TRUE(run({}).finished);
        const qint64 after = QFileInfo(logPath()).size();
        if (size == 104857600) {
            // The new lines are appended behind the old content, so the file must have grown.
            EXPECT_GT(after, size) << "a log of exactly 100 MiB stays";
        } else {
            // 1 << 20 is 1 MiB, ample room for the lines of one run and far below the old size.
            EXPECT_LT(after, 1 << 20);
            EXPECT_TRUE(log().startsWith(QStringLiteral("["))) << "only this run's lines";
            EXPECT_TRUE(log().contains(QStringLiteral("Log file size exceeds 100 Mbytes, clear...")));
        }
        QFile::remove(logPath());
    }
}

TEST_F(Program, TheSettingsFileIsCreatedWithEveryKey)
{
    ASSERT_TRUE(run({}).finished);
    ASSERT_TRUE(QFileInfo::exists(configPath()));
    // libconf raises an error on bad syntax, and python() returns the traceback, so the comparison
    // below checks the grammar of the file as well as its keys.
    const QString out = python(QStringLiteral(R"(
import io, re, sys, libconf
with io.open(sys.argv[1], encoding="utf-8") as f:
    c = libconf.load(f)
print(c["version"], bool(re.match(r"^\d{4}\.\d\d\.\d\d \d\d:\d\d$", c["created"])), repr(c["common"]["pathProject"]))
)"),
                                     {configPath()});
    EXPECT_EQ(out, QStringLiteral("1.0 True ''"));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("Path of project is not setting in config file %1").arg(configPath())))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("dialog (modal) \"Config OpcTagServer\""))) << "then the project dialog";
}

// Walks through the steps of opening a project. The first three files are refused as settings; the
// other three are read, and the box then comes from a later step: no path, no file at the path, or
// a file that doesn't load.
TEST_F(Program, HostileSettingsFilesAreRefusedOrMendedAndEachStepTellsItsBox)
{
    struct Case {
        const char* why;
        QByteArray file;
        // For the files that are read this is just the start line; the box tells those cases
        // apart.
        QString logged;  // a line of the log
        QString box;     // the box shown
    };
    // Nothing creates this file, so it is a valid path without a project behind it.
    const QString missing = QString::fromStdString(testenv::root()) + QStringLiteral("/nowhere/plant.tyvproj");
    const QString garbage = QString::fromStdString(testenv::root()) + QStringLiteral("/bad/plant.tyvproj");
    write(garbage, QByteArray("\x01\x02 not a project {{{", 19));
    const QString cfg = configPath();
    // A QByteArray made from a plain literal ends at its first zero byte, so the binary case
    // passes its length: 4 bytes, the 7 letters of "garbage" and a closing zero make 12.
    const Case cases[] = {
        {"a syntax error", "version = \"1.0\";\ncommon : { pathProject = \"x\" ", QStringLiteral("Parse error at"),
         QStringLiteral("Can't open config file %1.").arg(cfg)},
        {"no version", "common : { pathProject = \"\"; };\n", QStringLiteral("No 'version' setting in config file %1.").arg(cfg),
         QStringLiteral("Can't open config file %1.").arg(cfg)},
        {"binary garbage", QByteArray("\xff\xfe\x00\x01garbage\x00", 12), QStringLiteral("Critical:"),
         QStringLiteral("Can't open config file %1.").arg(cfg)},
        {"an old version and a project that is gone",
         "version = \"0.9\";\ncreated = \"2020.01.01 00:00\";\ncommon : { pathProject = \"" + missing.toUtf8() + "\"; };\n",
         QStringLiteral("starting..."), QStringLiteral("File of project %1 do not exist").arg(missing)},
        {"a common that is no group", "version = \"1.0\";\ncommon = 5;\n", QStringLiteral("starting..."),
         QStringLiteral("Path of project is not setting in config file %1").arg(cfg)},
        {"a project file that is no project", "version = \"1.0\";\ncommon : { pathProject = \"" + garbage.toUtf8() + "\"; };\n",
         QStringLiteral("starting..."), QStringLiteral("The project is not loaded. check the project file")},
    };
    for (const Case& c : cases) {
        write(cfg, c.file);
        // The log grows from run to run; removing it keeps the box of one case from passing for
        // the next.
        QFile::remove(logPath());
        const Outcome r = run({});
        ASSERT_TRUE(r.finished) << c.why;
        // Even a refused settings file ends the program with 0; the failure is told by the box and
        // the log.
        EXPECT_EQ(r.exitCode, 0) << c.why;
        const QString text = log();
        EXPECT_TRUE(text.contains(c.logged)) << c.why << "\n" << qPrintable(text);
        // The box is looked for in the log here, not in the error output as in the option cases.
        EXPECT_TRUE(text.contains(QStringLiteral("message box")) && text.contains(c.box)) << c.why << "\n" << qPrintable(text);
    }
    // The mended version stays in memory: the file on disk is rewritten only by a save.
    write(cfg, "version = \"0.9\";\ncommon : { pathProject = \"" + missing.toUtf8() + "\"; };\n");
    run({});
    QFile f(cfg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Had the program written its mended version back, the old number would be gone from the file.
    EXPECT_TRUE(f.readAll().contains("0.9"));
}

} // namespace
