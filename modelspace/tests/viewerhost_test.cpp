// The test viewer device of the Qt generation in the service host: StationService
// /debug=SchemeViewerTest (offscreen) on a project prepared by DemoStation loads the viewer by
// name on the station's real data server. Its space keeps a content file per model and its
// profile, read back by an independent Python reader; a packed model put into the update storage
// folder replaces the root model of its name on the next start, and is taken away. The host killed
// with -9 while the viewer saves its profile or packs a model, 30 times each, leaves the old file
// or the new one: Python reads it whole, and the next run loads the space.
#include "testspace.h"

#include "tests/support/demoproject.h"
#include "tests/support/reopenedhost.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include "core/plugin/projectconfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

using namespace phm;

namespace {

struct HostRun {
    int exitCode = -1;
    bool normalExit = false;
    std::string logs;
    QByteArray output;
    // From the viewer's line "opened <n> model(s) [<roots>] valid <v> in <storage>".
    QString opened;
    QString storage;
};

// The `run`-th run of the host with the viewer (from 1): started, waited for until the viewer has
// opened for the `run`-th time (its update step done), then stopped as a service manager stops it.
// The trace files are read whole, in no particular order: the runs are told apart by count.
HostRun runHost(const QString& project, int run)
{
    HostRun result;
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(project);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"),
               {QStringLiteral("/debug=SchemeViewerTest")});
    if (!host.waitForStarted(30000))
        return result;
    const QRegularExpression line(QStringLiteral("SchemeViewerTest: (opened [^;\\r\\n]*) in ([^;\\r\\n]*)"));
    QRegularExpressionMatch match;
    const bool opened = testsupport::eventually(
        [&] {
            host.waitForReadyRead(10);
            result.output += host.readAll();
            result.logs = demoproject::traceLogs();
            int count = 0;
            auto all = line.globalMatch(QString::fromStdString(result.logs));
            while (all.hasNext()) {
                match = all.next();
                ++count;
            }
            return count >= run;
        },
        std::chrono::seconds(120));
    if (opened) {
        result.opened = match.captured(1);
        result.storage = match.captured(2).trimmed();
    }
    host.terminate();
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished(30000);
    }
    result.output += host.readAll();
    result.normalExit = host.exitStatus() == QProcess::NormalExit;
    result.exitCode = host.exitCode();
    result.logs = demoproject::traceLogs();
    return result;
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing %1>").arg(path);
}

// The profile as the Python reader sees it (JSON text), or its complaint.
QString pythonProfile(const QString& path)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"), {QString::fromUtf8(PHSTREAM_PY), QStringLiteral("profile"), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(python.readAll());
    return QString::fromUtf8(python.readAll());
}

} // namespace

TEST(SchemeViewerInTheServiceHost, ItsSpaceKeepsItsModelsAndTakesUpdatesOnARealStation)
{
    testspace::app();
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    // First start: an empty space gets its first models, their content files and its profile.
    const HostRun first = runHost(project, 1);
    ASSERT_FALSE(first.storage.isEmpty()) << first.logs << first.output.constData();
    EXPECT_EQ(first.opened, QStringLiteral("opened 2 model(s) [Plant] valid 1"));
    EXPECT_TRUE(first.normalExit);
    EXPECT_EQ(first.exitCode, 0) << first.output.constData();
    EXPECT_NE(first.logs.find("SchemeViewerTest: closed"), std::string::npos) << first.logs;
    const QString storage = first.storage;
    EXPECT_EQ(readText(storage + QStringLiteral("/.content/Plant/scheme.content")), QStringLiteral("Plant"));
    EXPECT_EQ(readText(storage + QStringLiteral("/.content/Plant/Boiler/scheme.content")), QStringLiteral("Plant\\Boiler"));
    const QString profile = pythonProfile(storage + QStringLiteral("/.space"));
    EXPECT_TRUE(profile.contains(QStringLiteral("\"Plant\"")) && profile.contains(QStringLiteral("\"Boiler\"")))
        << qPrintable(profile);

    // An update of "Plant" (with "Turbine" instead of "Boiler") in the update storage folder.
    const QString updates = QFileInfo(storage).absolutePath() + QStringLiteral("/UpdateStorage/SchemeViewerTest");
    ASSERT_TRUE(QDir().mkpath(updates));
    {
        QTemporaryDir work;
        testspace::TestSpace maker(work.path(), QStringLiteral("maker"));
        maker.load();
        RootModelPtr plant(new RootModel(QStringLiteral("Plant"), UniqueId::generate()));
        maker._slotCreateModel(plant, nullptr);
        maker._slotCreateModel(ModelPtr(new Model(QStringLiteral("Turbine"), UniqueId::generate())), plant);
        ASSERT_TRUE(maker.saveToFile(updates + QStringLiteral("/Plant.phvx"), plant));
    }

    // Second start: the update replaced the root model and was taken away; the rest is kept.
    const HostRun second = runHost(project, 2);
    ASSERT_FALSE(second.storage.isEmpty()) << second.logs << second.output.constData();
    EXPECT_NE(second.logs.find("SchemeViewerTest: update Plant.phvx: Plant"), std::string::npos) << second.logs;
    EXPECT_EQ(second.opened, QStringLiteral("opened 2 model(s) [Plant] valid 1"));
    EXPECT_EQ(second.exitCode, 0) << second.output.constData();
    EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/Plant.phvx"))) << "the update is taken once";
    EXPECT_EQ(readText(storage + QStringLiteral("/.content/Plant/Turbine/scheme.content")), QStringLiteral("Plant\\Turbine"));
    EXPECT_FALSE(QFileInfo::exists(storage + QStringLiteral("/.content/Plant/Boiler"))) << "the old root's folders went with it";
    const QString updated = pythonProfile(storage + QStringLiteral("/.space"));
    EXPECT_TRUE(updated.contains(QStringLiteral("\"Turbine\"")) && !updated.contains(QStringLiteral("\"Boiler\"")))
        << qPrintable(updated);
}

// On an X server of the test's own, the host opens the viewer on a damaged profile: the space's
// box about the damaged file stands, in a local event loop on the GUI thread inside the viewer's
// opening. The host is then stopped as a service manager stops it. The stop answers the box with
// its default, lets the opening end, closes the viewer and the station: the host ends by itself
// with exit code 0, and the damaged profile is left as it was (the space never saves over a file
// it could not read). Several rounds, as the stop may meet the box at any point of its loop.
TEST(SchemeViewerInTheServiceHost, AStopWhileTheDamagedProfilesBoxStandsEndsTheHostCleanly)
{
    testspace::app();
    const QString display = QString::fromStdString(testsupport::xvfbDisplay());
    ASSERT_FALSE(display.isEmpty()) << "no X server for the test";
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    // A good profile first, then cut in its middle: its header reads, its trees do not.
    const HostRun first = runHost(project, 1);
    ASSERT_FALSE(first.storage.isEmpty()) << first.logs << first.output.constData();
    ASSERT_EQ(first.exitCode, 0) << first.output.constData();
    const QString profile = first.storage + QStringLiteral("/.space");
    const QByteArray damaged = demoproject::cutFile(profile, 17);
    ASSERT_FALSE(damaged.isEmpty()) << qPrintable(profile);

    for (int round = 0; round < 3; ++round) {
        QProcess host;
        QByteArray output;
        // The space's box over the viewer's window, titled "Error".
        EXPECT_TRUE(demoproject::stopWhileShown(host, project, QStringLiteral("SchemeViewerTest"), display,
                                                QStringLiteral("Error"), output))
            << "round " << round;
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << "round " << round << ": " << output.constData();
        EXPECT_EQ(host.exitCode(), 0) << "round " << round << ": " << output.constData();
        EXPECT_NE(demoproject::traceLogs().find("is damaged and was not loaded"), std::string::npos) << "round " << round;
        // The box was answered by the stop, and the viewer closed after its opening had ended.
        EXPECT_NE(output.indexOf("closed: the process ends"), -1) << "round " << round << ": " << output.constData();
        EXPECT_NE(output.indexOf("is damaged and was not loaded. -> OK (default answer)"), -1)
            << "round " << round << ": " << output.constData();
        const std::string logs = demoproject::traceLogs();
        int closed = 0;
        for (std::size_t at = logs.find("SchemeViewerTest: closed"); at != std::string::npos;
             at = logs.find("SchemeViewerTest: closed", at + 1))
            ++closed;
        EXPECT_EQ(closed, round + 2) << "round " << round << ": the viewer closed once per run";
        EXPECT_EQ(demoproject::fileBytes(profile), damaged) << "round " << round << ": the damaged profile was written over";
    }
}

namespace {

std::unique_ptr<QProcess> startLoop(const QString& project, const QString& loop, const char* variable = "SCHEMEVIEWER_SAVE_LOOP")
{
    auto host = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    env.insert(QString::fromLatin1(variable), loop);
    host->setProcessEnvironment(env);
    host->setWorkingDirectory(project);
    host->setProcessChannelMode(QProcess::MergedChannels);
    host->start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"),
                {QStringLiteral("/debug=SchemeViewerTest")});
    return host;
}

using demoproject::killHost;
using demoproject::nextLine;

// Whether Python's zipfile reads the packed file whole: every entry's CRC, the model stream last.
QString pythonPacked(const QString& path)
{
    static const char* check =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866')\n"
        "bad = z.testzip()\n"
        "names = z.namelist()\n"
        "print('ok' if bad is None and names and names[-1] == '.model' else 'bad %s %s' % (bad, names))\n";
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(check), path});
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAll()).trimmed();
}

// Kills the host 30 times while the viewer's loop saves its profile or packs a model.
void killWhileWriting(bool packing)
{
    testspace::app();
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);
    const QString target = project + QStringLiteral("/Plant.phvx");
    QFile::remove(target);
    const QString loop = packing ? QStringLiteral("pack:") + target : QStringLiteral("save");
    const QByteArray stepLine = packing ? "packed " : "saved ";
    const QRegularExpression loaded(QStringLiteral("^(\\d+) \\[([^\\]]*)\\] valid (\\d) in (.*)$"));

    std::mt19937 random(std::random_device{}());
    int steps = 0;
    for (int round = 0; round < 30; ++round) {
        QByteArray other;
        QRegularExpressionMatch found;
        const std::unique_ptr<QProcess> host =
            demoproject::startUntilLoaded([&] { return startLoop(project, loop); }, loaded, found, other);
        ASSERT_TRUE(found.hasMatch()) << "round " << round << ": " << other.constData() << host->readAll().constData();
        // The space the last kill left loads whole.
        EXPECT_EQ(found.captured(1).toInt(), 2) << "round " << round;
        EXPECT_EQ(found.captured(2).toStdString(), "Plant") << "round " << round;
        EXPECT_EQ(found.captured(3).toStdString(), "1") << "round " << round << ": the profile is valid";
        const QString storage = found.captured(4).trimmed();

        const int wanted = 1 + int(random() % 3);
        for (int i = 0; i < wanted; ++i) {
            ASSERT_FALSE(nextLine(*host, stepLine).isNull()) << "round " << round << ": the viewer stopped";
            ++steps;
        }
        // Somewhere in the next step.
        QThread::usleep(random() % 4000);
        killHost(*host);

        if (packing) {
            ASSERT_TRUE(QFileInfo::exists(target)) << "round " << round << ": a finished packing's file is kept";
            EXPECT_EQ(pythonPacked(target).toStdString(), "ok") << "round " << round;
        } else {
            EXPECT_TRUE(pythonProfile(storage + QStringLiteral("/.space")).contains(QStringLiteral("\"Boiler\"")))
                << "round " << round << ": " << qPrintable(pythonProfile(storage + QStringLiteral("/.space")));
        }
    }
    EXPECT_GE(steps, 30);
}

} // namespace

TEST(SchemeViewerInTheServiceHost, KilledWhileSavingItLeavesTheProfileOldOrNew)
{
    killWhileWriting(false);
}

TEST(SchemeViewerInTheServiceHost, KilledWhilePackingItLeavesThePackedFileOldOrNew)
{
    killWhileWriting(true);
}

// On the station's real data server: "Plant\Boiler" bound to "Reactor temperature" follows the
// parameter's state and blinking up to the space as another client of the server changes it, and
// the space's acknowledgement stops the blinking at the server, as a third client hears.
TEST(SchemeViewerInTheServiceHost, ComponentsFollowTheStationAndTheAcknowledgementReachesIt)
{
    testspace::app();
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);
    auto host = startLoop(project, QStringLiteral("Reactor temperature"), "SCHEMEVIEWER_COMPONENTS");
    ASSERT_TRUE(host->waitForStarted(30000));
    QStringList steps;
    QByteArray other;
    for (QString line = nextLine(*host, "components: ", &other); !line.isNull() && line != QStringLiteral("done");
         line = nextLine(*host, "components: ", &other))
        steps << line;
    killHost(*host);
    // Code 4 is a warning, 1 normal; the last two figures are what the third client heard.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("above ok space 4 0 boiler 4 0 server 4 0"),
                                  QStringLiteral("blink ok space 4 1 boiler 4 1 server 4 1"),
                                  QStringLiteral("acknowledged ok space 4 0 boiler 4 0 server 4 0"),
                                  QStringLiteral("below ok space 1 0 boiler 1 0 server 1 0")}))
        << other.constData();
}

// The repository's dialog in the hosted viewer, on an X server of the test's own with Qt
// WebEngine: a Python stand-in's page answers through the bridge with the addresses of its two
// packed models (and one of another host, never fetched), which the viewer loads; the viewer then
// saves "Plant" into the repository, whose upload Python's email package reads.
TEST(SchemeViewerInTheServiceHost, TheRepositorysPageGivesModelsAndTakesOne)
{
    testspace::app();
    // The display is given to the host itself: the environment that starting the server sets is
    // put back after the test that started it first.
    const QString display = QString::fromStdString(testsupport::xvfbDisplay());
    ASSERT_FALSE(display.isEmpty()) << "no X server for the test";
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    // Two packed models in the repository's folder.
    QTemporaryDir files;
    {
        QTemporaryDir work;
        testspace::TestSpace maker(work.path(), QStringLiteral("maker"));
        maker.load();
        for (const char* name : {"Boiler", "Pump"}) {
            RootModelPtr m(new RootModel(QString::fromUtf8(name), UniqueId::generate()));
            maker._slotCreateModel(m, nullptr);
            ASSERT_TRUE(maker.saveToFile(files.filePath(QString::fromUtf8(name) + QStringLiteral(".phvx")), m));
        }
    }
    QProcess server;
    server.start(QStringLiteral("python3"), {QString::fromUtf8(REPOSITORY_SERVER_PY), files.path(), QStringLiteral("apply")});
    ASSERT_TRUE(server.waitForStarted(60000));
    while (!server.canReadLine() && server.waitForReadyRead(60000)) {
    }
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    const QString projectFile = project + QStringLiteral("/plant.tyvproj");
    {
        ProjectConfig config(projectFile);
        ASSERT_TRUE(config.create());
        config.setName(QStringLiteral("Plant"));
        config.setAddressRepositoryServer(QStringLiteral("127.0.0.1:%1").arg(port));
        ASSERT_TRUE(config.store());
    }

    auto host = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    env.insert(QStringLiteral("SCHEMEVIEWER_REPOSITORY"), projectFile);
    host->setProcessEnvironment(env);
    host->setWorkingDirectory(project);
    host->setProcessChannelMode(QProcess::MergedChannels);
    host->start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"),
                {QStringLiteral("/debug=SchemeViewerTest")});
    ASSERT_TRUE(host->waitForStarted(30000));
    QByteArray other;
    const QString loaded = nextLine(*host, "repository: ", &other);
    // The server's answer to the upload is shown in a timed box, which the viewer reads and closes.
    const QString box = loaded.isNull() ? QString() : nextLine(*host, "repository: ", &other);
    const QString saved = box.isNull() ? QString() : nextLine(*host, "repository: ", &other);
    killHost(*host);
    EXPECT_EQ(loaded.toStdString(), "loaded 1 [Plant,Boiler,Pump]") << other.constData();
    EXPECT_EQ(box.toStdString(), "box upload accepted") << other.constData();
    EXPECT_EQ(saved.toStdString(), "saved") << other.constData();

    QList<QJsonObject> requests;
    while (server.canReadLine() || server.waitForReadyRead(500)) {
        const QByteArray line = server.readLine().trimmed();
        if (!line.isEmpty())
            requests << QJsonDocument::fromJson(line).object();
    }
    server.kill();
    server.waitForFinished(60000);
    int gets = 0;
    QJsonObject upload;
    for (const QJsonObject& r : requests) {
        gets += r.contains(QStringLiteral("get")) ? 1 : 0;
        if (r.value(QStringLiteral("path")).toString() == QLatin1String("/repositorydesktop/upload"))
            upload = r;
    }
    EXPECT_EQ(gets, 2) << "the address of another host is not fetched";
    ASSERT_FALSE(upload.isEmpty());
    const QJsonArray parts = upload.value(QStringLiteral("parts")).toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("filename")).toString().toStdString(), "plant\\boiler.phvx");
    EXPECT_TRUE(QByteArray::fromBase64(parts.at(0).toObject().value(QStringLiteral("body")).toString().toLatin1()).startsWith("PK"));
    EXPECT_EQ(QByteArray::fromBase64(parts.at(1).toObject().value(QStringLiteral("body")).toString().toLatin1()),
              QByteArray("upload 1 file(s)"));
}
