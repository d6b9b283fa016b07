// The oscilloscope in the service host's GUI mode, as a station runs it: StationService
// /debug=TrendScope on the demonstration's project (made by DemoStation --prepare, its real data
// server), on an X server of the test's own with OpenGL (Mesa). The host makes the device by name,
// the device opens its space and main window and keeps the host running; the host's stop closes
// the window, which keeps its layout in the registry (read back with the sqlite3 shell).
#include "explorer/shell/tests/hosttesting.h"
#include "tests/support/demoproject.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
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
    ASSERT_TRUE(demoproject::startHost(host, hosttest::projectFolder(), QStringLiteral("TrendScope"),
                                       {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                        {QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_glx")}}));
    QByteArray output;
    // The device is made on the station ("Создание устройства <TrendScope>..." in cp1251) and its
    // space is loaded ("construct phm::Space" on its trace page).
    ASSERT_TRUE(demoproject::waitReading(host, output, [] {
        const std::string logs = hosttest::traceLogs();
        return logs.find("<TrendScope>") != std::string::npos && logs.find("construct phm::Space") != std::string::npos;
    })) << hosttest::traceLogs() << output.constData();
    EXPECT_EQ(host.state(), QProcess::Running) << "the oscilloscope keeps the host running";
    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    EXPECT_GE(demoproject::registryValuesNamed(QStringLiteral("MainWindowState")), 1) << output.constData();
}

} // namespace
