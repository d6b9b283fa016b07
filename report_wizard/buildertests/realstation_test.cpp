// The text builders inside a real station: the demonstration's project (DemoStation --prepare)
// with its plant, its broker, the history controller and the long-term storage, and the test
// device ReportProbe in the service host (StationService /debug=ReportProbe), which runs both
// builders over the history the station has kept. The reports are read by Python's csv and
// compared with the storage's channel files.
#include "tests/support/demoproject.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A helper process of the test (the broker, the plant), ended by its own process id.
struct Helper {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Helper()
    {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(30000)) {
                process->kill();
                process->waitForFinished(30000);
            }
        }
    }
};

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

TEST(BuildersInAStation, ReportsOfTheLongTermStorageAsItKeepsThem)
{
    const QString root = QString::fromStdString(testenv::root());
    ASSERT_TRUE(demoproject::traceHostToFile());

    // The broker of the service point router, on a loopback port.
    Helper broker;
    const int brokerPort = testsupport::freePort();
    const QString conf = root + QStringLiteral("/mosquitto.conf");
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("listener " + QByteArray::number(brokerPort) + " 127.0.0.1\nallow_anonymous true\npersistence false\n");
    }
    broker.process->setProcessChannelMode(QProcess::MergedChannels);
    broker.process->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf});
    ASSERT_TRUE(broker.process->waitForStarted(30000)) << "mosquitto";

    // The plant.
    Helper plant;
    const QString portFile = root + QStringLiteral("/plant.port");
    plant.process->setProcessChannelMode(QProcess::MergedChannels);
    plant.process->start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(ULVO_SOURCE_DIR "/demo/plant.py"), QStringLiteral("--port-file"), portFile});
    ASSERT_TRUE(testsupport::eventually([&] { return !readText(portFile).isEmpty(); }, std::chrono::seconds(60)))
        << plant.process->readAll().constData();

    QString said;
    const QString project = demoproject::prepare(QStringLiteral(ULVO_SOURCE_DIR), &said,
                                                 {QString::number(brokerPort), readText(portFile)});
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    const QString reports = root + QStringLiteral("/reports");
    QDir().mkpath(reports);
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("REPORT_PROBE_PARAMETERS"), QStringLiteral("Reactor temperature"));
    env.insert(QStringLiteral("REPORT_PROBE_FOLDER"), reports);
    env.insert(QStringLiteral("REPORT_PROBE_WAIT_S"), QStringLiteral("25"));
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(project);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"), {QStringLiteral("/debug=ReportProbe")});
    ASSERT_TRUE(host.waitForStarted(30000));
    const std::shared_ptr<void> stop(nullptr, [&host](void*) { demoproject::killHost(host); });

    QByteArray lines;
    QStringList gids;
    QString range;
    for (;;) {
        const QString line = demoproject::nextLine(host, "ReportProbe: ", &lines);
        ASSERT_FALSE(line.isNull()) << "the probe stopped saying anything:\n" << lines.constData() << demoproject::traceLogs();
        lines += line.toUtf8() + '\n';
        if (line.startsWith(QStringLiteral("parameter ")))
            gids << line.section(QLatin1Char(' '), -1);
        if (line.startsWith(QStringLiteral("range ")))
            range = line.mid(6);
        if (line == QStringLiteral("done"))
            break;
    }
    ASSERT_EQ(gids.size(), 1) << lines.constData();
    host.terminate();
    host.waitForFinished(60000);

    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment checkEnv = QProcessEnvironment::systemEnvironment();
    checkEnv.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    check.setProcessEnvironment(checkEnv);
    check.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(ULVO_BUILDERS_TEST_DIR "/check_real.py"), reports, range.section(QLatin1Char(' '), 0, 0),
                            range.section(QLatin1Char(' '), 1, 1), project + QStringLiteral("/Storage/demo/lgst")} + gids);
    ASSERT_TRUE(check.waitForFinished(300000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData() << "\n" << lines.constData();
}

} // namespace
