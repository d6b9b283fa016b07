// The test viewer device of the MFC generation in the service host: StationService
// /debug=SchemeViewerMfcTest (offscreen) on a project prepared by DemoStation loads the viewer by
// name; its space on the device thread with both views keeps its models in its space file across
// runs, and an instance that finds its working copy held by another opener works without storage
// and leaves the space file as it was. The host killed with -9 while the viewer saves its space
// or destroys it, 30 times each, leaves the space file old or new: olefile reads it whole and the
// next run finds the roots of the last finished step or of the one under way.
#include "tests/support/demoproject.h"
#include "tests/support/reopenedhost.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <csignal>
#include <memory>
#include <random>
#include <string>

namespace {

const QRegularExpression kOpened(QStringLiteral("SchemeViewerMfcTest: (opened [^;\\r\\n]*) file ([^;\\r\\n]*)"));

int countOf(const std::string& logs, const char* text)
{
    int n = 0;
    for (std::size_t at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1))
        ++n;
    return n;
}

std::unique_ptr<QProcess> startHost(const QString& project, const QString& saveLoop = {}, const QString& components = {})
{
    auto host = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    if (!saveLoop.isEmpty())
        env.insert(QStringLiteral("SCHEMEVIEWERMFC_SAVE_LOOP"), saveLoop);
    if (!components.isEmpty())
        env.insert(QStringLiteral("SCHEMEVIEWERMFC_COMPONENTS"), components);
    host->setProcessEnvironment(env);
    host->setWorkingDirectory(project);
    host->setProcessChannelMode(QProcess::MergedChannels);
    host->start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"),
                {QStringLiteral("/debug=SchemeViewerMfcTest")});
    return host;
}

// The viewer's opening lines so far, in no particular order of runs (the trace files are read
// whole): "opened ..." texts, and the space file they name.
QStringList openedLines(const std::string& logs, QString* file = nullptr)
{
    QStringList lines;
    auto all = kOpened.globalMatch(QString::fromStdString(logs));
    while (all.hasNext()) {
        const QRegularExpressionMatch m = all.next();
        lines << m.captured(1);
        if (file)
            *file = m.captured(2).trimmed();
    }
    return lines;
}

bool stopHost(QProcess& host)
{
    host.terminate();
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished(30000);
        return false;
    }
    return host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0;
}

} // namespace

TEST(SchemeViewerMfcInTheServiceHost, ItsSpaceKeepsItsModelsAndAHeldWorkingCopyIsRefused)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    // First run: the empty space gets its models and both views show them.
    auto first = startHost(project);
    ASSERT_TRUE(first->waitForStarted(30000));
    std::string logs;
    ASSERT_TRUE(testsupport::eventually([&] {
        logs = demoproject::traceLogs();
        return openedLines(logs).size() >= 1;
    }, std::chrono::seconds(120))) << logs << first->readAll().constData();
    QString spaceFile;
    EXPECT_EQ(openedLines(logs, &spaceFile), QStringList{QStringLiteral("opened refused 0 saved 1 roots [Plant] views 1 1")});
    EXPECT_TRUE(stopHost(*first)) << first->readAll().constData();
    logs = demoproject::traceLogs();
    EXPECT_EQ(countOf(logs, "SchemeViewerMfcTest: closed"), 1) << logs;
    ASSERT_FALSE(spaceFile.isEmpty());
    // The space names its files with the older platform's separator.
    spaceFile.replace(QLatin1Char('\\'), QLatin1Char('/'));
    EXPECT_GT(QFileInfo(spaceFile).size(), 0) << qPrintable(spaceFile);

    // Another opener (this process) holds the working copy: the viewer works without storage and
    // leaves the space file as it was.
    QFile before(spaceFile);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    const QString workingCopy = QFileInfo(spaceFile).absolutePath() + QStringLiteral("/~tmp_") + QFileInfo(spaceFile).fileName();
    ASSERT_TRUE(QFile::copy(spaceFile, workingCopy));
    {
        std::unique_ptr<stg::Storage> hold;
        ASSERT_EQ(stg::openFile(workingCopy.toStdString(), stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE, &hold), S_OK);
        auto second = startHost(project);
        ASSERT_TRUE(second->waitForStarted(30000));
        ASSERT_TRUE(testsupport::eventually([&] { return openedLines(demoproject::traceLogs()).size() >= 2; },
                                            std::chrono::seconds(120)))
            << demoproject::traceLogs();
        // The runs' files are read in no particular order: the lines are counted, not placed.
        EXPECT_EQ(openedLines(demoproject::traceLogs()).count(QStringLiteral("opened refused 1 saved 0 roots [] views 1 0")), 1)
            << demoproject::traceLogs();
        EXPECT_TRUE(stopHost(*second)) << second->readAll().constData();
    }
    QFile after(spaceFile);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "the refused instance wrote nothing back";
    EXPECT_TRUE(QFileInfo::exists(workingCopy)) << "the held working copy is left alone";
    ASSERT_TRUE(QFile::remove(workingCopy));

    // The next run has the models again.
    auto third = startHost(project);
    ASSERT_TRUE(third->waitForStarted(30000));
    ASSERT_TRUE(testsupport::eventually([&] { return openedLines(demoproject::traceLogs()).size() >= 3; },
                                        std::chrono::seconds(120)))
        << demoproject::traceLogs();
    EXPECT_EQ(openedLines(demoproject::traceLogs()).count(QStringLiteral("opened refused 0 saved 1 roots [Plant] views 1 1")), 2);
    EXPECT_TRUE(stopHost(*third)) << third->readAll().constData();
}

namespace {

using demoproject::killHost;
using demoproject::nextLine;

// "gen0,gen1,...": the roots a space of `count` steps holds, sorted (the space keeps its roots in
// the order of their names).
std::string generations(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("gen%1").arg(i);
    names.sort();
    return names.join(QLatin1Char(',')).toStdString();
}

std::string sorted(const QString& list)
{
    QStringList names = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    names.sort();
    return names.join(QLatin1Char(',')).toStdString();
}

// Kills the host 30 times while the viewer's loop of `mode` ("save" or "destroy") writes.
void killWhileWriting(const char* modeName)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);
    const QString mode = QString::fromLatin1(modeName);
    const QRegularExpression loaded(QStringLiteral("^(\\d+) \\[([^\\]]*)\\] components (\\d+) refused (\\d) file (.*)$"));

    // A first run names the space file; the test starts from none.
    QString spaceFile;
    {
        auto host = startHost(project, mode);
        ASSERT_TRUE(host->waitForStarted(30000));
        const QRegularExpressionMatch first = loaded.match(nextLine(*host, "loaded "));
        killHost(*host);
        ASSERT_TRUE(first.hasMatch()) << host->readAll().constData();
        spaceFile = first.captured(5).replace(QLatin1Char('\\'), QLatin1Char('/'));
        ASSERT_FALSE(spaceFile.isEmpty());
        QFile::remove(spaceFile);
        QFile::remove(QFileInfo(spaceFile).absolutePath() + QStringLiteral("/~tmp_") + QFileInfo(spaceFile).fileName());
    }

    std::mt19937 random(std::random_device{}());
    int saved = 0;
    for (int round = 0; round < 30; ++round) {
        QByteArray other;
        QRegularExpressionMatch found;
        const std::unique_ptr<QProcess> host =
            demoproject::startUntilLoaded([&] { return startHost(project, mode); }, loaded, found, other);
        ASSERT_TRUE(found.hasMatch()) << "round " << round << ": " << other.constData() << host->readAll().constData();
        // What the last kill left: the roots of the last finished step, or of the one under way.
        const int roots = found.captured(1).toInt();
        EXPECT_TRUE(roots == saved || roots == saved + 1) << "round " << round << ": " << roots << " roots after " << saved;
        EXPECT_EQ(sorted(found.captured(2)), generations(roots)) << "round " << round;
        EXPECT_EQ(found.captured(3).toInt(), 50 * roots) << "round " << round << ": every root whole";
        EXPECT_EQ(found.captured(4).toStdString(), "0") << "round " << round << ": a killed host holds nothing";
        saved = roots;

        const int steps = 1 + int(random() % 3);
        for (int i = 0; i < steps; ++i) {
            const QString step = nextLine(*host, "saved ");
            ASSERT_FALSE(step.isNull()) << "round " << round << ": the viewer stopped saving";
            saved = step.toInt();
        }
        // Somewhere in the next step.
        QThread::usleep(random() % 4000);
        killHost(*host);
        // Steps it finished before the kill whose lines were still in the pipe.
        for (QString step = nextLine(*host, "saved "); !step.isNull(); step = nextLine(*host, "saved "))
            saved = step.toInt();

        const std::string listing = oletest::oleListing(spaceFile.toStdString());
        ASSERT_EQ(listing.find("ERROR"), std::string::npos) << "round " << round << ": " << listing;
    }
    EXPECT_GT(saved, 30) << "every round saved at least once";
}

} // namespace

TEST(SchemeViewerMfcInTheServiceHost, KilledWhileSavingItLeavesTheSpaceFileOldOrNew)
{
    killWhileWriting("save");
}

TEST(SchemeViewerMfcInTheServiceHost, KilledWhileDestroyingTheSpaceItLeavesTheSpaceFileOldOrNew)
{
    killWhileWriting("destroy");
}

// On the station's real data server: "Plant\Boiler" bound to "Reactor temperature", on the
// viewer's device thread, follows the parameter's state and blinking up to the space as another
// client of the server changes it, and the acknowledgement stops the blinking at the server, as a
// third client hears.
TEST(SchemeViewerMfcInTheServiceHost, ComponentsFollowTheStationAndTheAcknowledgementReachesIt)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);
    auto host = startHost(project, {}, QStringLiteral("Reactor temperature"));
    ASSERT_TRUE(host->waitForStarted(30000));
    QStringList steps;
    QByteArray other;
    for (QString line = nextLine(*host, "components: ", &other); !line.isNull() && line != QStringLiteral("done");
         line = nextLine(*host, "components: ", &other))
        steps << line;
    EXPECT_TRUE(stopHost(*host)) << other.constData();
    // Code 4 is a warning, 1 normal; the last two figures are what the third client heard.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("above ok space 4 0 boiler 4 0 server 4 0"),
                                  QStringLiteral("blink ok space 4 1 boiler 4 1 server 4 1"),
                                  QStringLiteral("acknowledged ok space 4 0 boiler 4 0 server 4 0"),
                                  QStringLiteral("below ok space 1 0 boiler 1 0 server 1 0")}))
        << other.constData();
}
