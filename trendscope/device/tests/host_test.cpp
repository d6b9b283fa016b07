// The oscilloscope in the service host's GUI mode, as a station runs it: StationService
// /debug=TrendScope on the demonstration's project (made by DemoStation --prepare, its real data
// server), on an X server of the test's own with OpenGL (Mesa). The host makes the device by name,
// the device opens its space and main window and keeps the host running; the host's stop closes
// the window, which keeps its layout in the registry (read back with the sqlite3 shell).
#include "explorer/shell/tests/hosttesting.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TrendScopeInTheServiceHost, OnThePreparedProjectTheHostOpensItByNameAndItKeepsItsLayout)
{
    ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
    hosttest::traceToFile();
    QString said;
    ASSERT_FALSE(hosttest::prepareProject(&said).isEmpty()) << qPrintable(said);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_glx"));
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(QString::fromStdString(testenv::root()) + QStringLiteral("/project"));
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"), {QStringLiteral("/debug=TrendScope")});
    ASSERT_TRUE(host.waitForStarted(30000));
    QByteArray output;
    auto read = [&] {
        host.waitForReadyRead(10);
        output += host.readAll();
    };
    // The device is made on the station ("Создание устройства <TrendScope>..." in cp1251) and its
    // space is loaded ("construct phm::Space" on its trace page).
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            read();
            const std::string logs = hosttest::traceLogs();
            return logs.find("<TrendScope>") != std::string::npos && logs.find("construct phm::Space") != std::string::npos;
        },
        std::chrono::seconds(120)))
        << hosttest::traceLogs() << output.constData();
    read();
    EXPECT_EQ(host.state(), QProcess::Running) << "the oscilloscope keeps the host running";
    host.terminate();
    ASSERT_TRUE(host.waitForFinished(60000));
    output += host.readAll();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QFile::decodeName(qgetenv("ULVO_REGISTRY")),
                                             QStringLiteral("select count(*) from vals where cast(name as text) = 'MainWindowState';")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    EXPECT_GE(sqlite.readAllStandardOutput().trimmed().toInt(), 1) << output.constData();
}

} // namespace
