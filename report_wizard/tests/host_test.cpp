// The report wizard as a user opens it: StationService /debug=ReportComposer (offscreen) on the
// demonstration's project prepared by DemoStation (the station's real data server). The host
// makes the wizard by name, the wizard opens its window and its space in the project, keeps the
// host running until it is stopped, and the stop ends the host cleanly, saving the space and the
// window's layout.
#include "explorer/shell/tests/hosttesting.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

TEST(ReportComposerInTheServiceHost, OpenedByNameOnAPreparedProjectItRunsAndEndsCleanly)
{
    hosttest::traceToFile();
    QString said;
    const QString project = hosttest::prepareProject(&said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    host.setProcessEnvironment(env);
    const QString folder = QString::fromStdString(testenv::root()) + QStringLiteral("/project");
    host.setWorkingDirectory(folder);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"),
               {QStringLiteral("/debug=ReportComposer")});
    ASSERT_TRUE(host.waitForStarted(30000));
    QByteArray output;
    auto read = [&] {
        host.waitForReadyRead(10);
        output += host.readAll();
    };
    // The host names the station it runs, then makes the wizard ("Создание устройства
    // <ReportComposer>..."), which opens its space ("Загружено за ... сек.").
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            read();
            const std::string logs = hosttest::traceLogs();
            return logs.find("station 1 of the project") != std::string::npos &&
                   logs.find("<ReportComposer>") != std::string::npos;
        },
        std::chrono::seconds(120)))
        << hosttest::traceLogs() << output.constData();
    read();
    EXPECT_EQ(host.state(), QProcess::Running) << "the wizard keeps the host running";
    host.terminate();
    ASSERT_TRUE(host.waitForFinished(60000));
    output += host.readAll();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    // The space was saved in the project: its storage folder with its profile.
    bool saved = false;
    for (const QString& dir : {folder, project})
        for (const QString& name : QDir(dir).entryList({QStringLiteral("ReportComposer_*.storage")}, QDir::Dirs))
            saved = saved || QFile::exists(dir + QLatin1Char('/') + name + QStringLiteral("/.space"));
    EXPECT_TRUE(saved) << output.constData();
    // The window's layout is in the registry, as the sqlite3 shell reads it.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QFile::decodeName(qgetenv("ULVO_REGISTRY")),
                                             QStringLiteral("select count(*) from vals where cast(name as text) = 'MainWindowGeometry';")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    EXPECT_GE(sqlite.readAllStandardOutput().trimmed().toInt(), 1);
    // The project was freed with the host's end.
    ASSERT_FALSE(hosttest::prepareProject(&said).isEmpty()) << "the project is still locked:\n" << qPrintable(said);
}
