// The report wizard as a user opens it: StationService /debug=ReportComposer (offscreen) on the
// demonstration's project prepared by DemoStation (the station's real data server). The host
// makes the wizard by name, the wizard opens its window and its space in the project, keeps the
// host running until it is stopped, and the stop ends the host cleanly, saving the space and the
// window's layout.
#include "explorer/shell/tests/hosttesting.h"
#include "tests/support/demoproject.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

TEST(ReportComposerInTheServiceHost, OpenedByNameOnAPreparedProjectItRunsAndEndsCleanly)
{
    hosttest::traceToFile();
    QString said;
    const QString project = hosttest::prepareProject(&said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    QProcess host;
    const QString folder = hosttest::projectFolder();
    ASSERT_TRUE(demoproject::startHost(host, folder, QStringLiteral("ReportComposer")));
    QByteArray output;
    // The host names the station it runs, then makes the wizard ("Создание устройства
    // <ReportComposer>..."), which opens its space ("Загружено за ... сек.").
    ASSERT_TRUE(demoproject::waitReading(host, output, [] {
        const std::string logs = hosttest::traceLogs();
        return logs.find("station 1 of the project") != std::string::npos &&
               logs.find("<ReportComposer>") != std::string::npos;
    })) << hosttest::traceLogs() << output.constData();
    EXPECT_EQ(host.state(), QProcess::Running) << "the wizard keeps the host running";
    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    // The space was saved in the project: its storage folder with its profile.
    bool saved = false;
    for (const QString& dir : {folder, project})
        for (const QString& name : QDir(dir).entryList({QStringLiteral("ReportComposer_*.storage")}, QDir::Dirs))
            saved = saved || QFile::exists(dir + QLatin1Char('/') + name + QStringLiteral("/.space"));
    EXPECT_TRUE(saved) << output.constData();
    // The window's layout is in the registry, as the sqlite3 shell reads it.
    EXPECT_GE(demoproject::registryValuesNamed(QStringLiteral("MainWindowGeometry")), 1);
    // The project was freed with the host's end.
    ASSERT_FALSE(hosttest::prepareProject(&said).isEmpty()) << "the project is still locked:\n" << qPrintable(said);
}
