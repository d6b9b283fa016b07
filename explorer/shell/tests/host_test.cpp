// The explorer in the service host's GUI mode: StationService /debug=TreeStudio (offscreen) loads
// the explorer by name, opens its window and keeps running until it is stopped; the stop ends the
// host cleanly. Without a project the explorer runs alone; on a project made by DemoStation
// --prepare it runs on that station's real data server, and its end frees the project.
#include "explorer/shell/tests/hosttesting.h"
#include "platform/win/process.h"
#include "tests/support/demoproject.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using hosttest::prepareProject;
using hosttest::traceLogs;
using hosttest::traceToFile;

TEST(ExplorerInTheServiceHost, GuiDebugModeLoadsTheExplorerByNameAndStopsCleanly)
{
    traceToFile();
    auto run = win::startProcess(testenv::binDir() + "/StationService", {"/debug=TreeStudio"}, {},
                                 {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}});
    ASSERT_TRUE(run);
    const std::shared_ptr<void> endIt(nullptr, [run](void*) {
        if (!run->hasEnded()) {
            kill(static_cast<pid_t>(run->pid()), SIGKILL);
            run->wait(30000);
        }
    });
    // The cp1251 text of the creation line: "Создание устройства <TreeStudio>...".
    const std::string created = "<TreeStudio>";
    ASSERT_TRUE(testsupport::eventually([&] { return traceLogs().find(created) != std::string::npos; }))
        << traceLogs();
    EXPECT_FALSE(run->wait(1000)) << "the explorer keeps the host running";
    kill(static_cast<pid_t>(run->pid()), SIGTERM);
    ASSERT_TRUE(run->wait(60000));
    EXPECT_EQ(run->exitCode(), 0u) << traceLogs();
}

TEST(ExplorerInTheServiceHost, OnAPreparedProjectItRunsOnTheStationsDataServerAndFreesTheProject)
{
    traceToFile();
    QString said;
    ASSERT_FALSE(prepareProject(&said).isEmpty()) << qPrintable(said);

    QProcess host;
    // The project names its storage folder relative to the working folder, as the demonstration
    // starts its programs.
    ASSERT_TRUE(demoproject::startHost(host, hosttest::projectFolder(), QStringLiteral("TreeStudio")));
    QByteArray output;
    // The host tells the station it runs (its trace, cp1251: "station 1 of the project ..."),
    // then the explorer is made on it.
    ASSERT_TRUE(demoproject::waitReading(host, output, [] {
        const std::string logs = traceLogs();
        return logs.find("station 1 of the project") != std::string::npos && logs.find("<TreeStudio>") != std::string::npos;
    })) << traceLogs() << output.constData();
    EXPECT_EQ(host.state(), QProcess::Running) << "the explorer keeps the host running";
    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    EXPECT_EQ(output.indexOf("is not created"), -1) << "every list of the tree was made:\n" << output.constData();
    EXPECT_EQ(output.indexOf("Can't create list"), -1) << output.constData();
    // The window's layout was kept in the registry at its end, read back by the sqlite3 shell.
    EXPECT_GE(demoproject::registryValuesNamed(QStringLiteral("MainWindowState")), 1);

    // The project was freed with the host's end: the next program that opens it does so.
    ASSERT_FALSE(prepareProject(&said).isEmpty()) << "the project is still locked:\n" << qPrintable(said);
}

} // namespace
