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
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The X server is the process's, started once: before the first test, so that the display it
// names is part of every test's starting environment (each test's own changes are undone at its
// end, and a second test would otherwise start its host without a display).
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own"; }
};
[[maybe_unused]] ::testing::Environment* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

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

// The probe's report: its lines, and whether it reached its end.
QStringList probeLines(const QString& report)
{
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool probeEnded(const QString& report)
{
    const QStringList lines = probeLines(report);
    return !lines.isEmpty() && (lines.last() == QLatin1String("end") || lines.last().startsWith(QLatin1String("fail")));
}

// What the step said, or empty when it did not pass.
QString stepSaid(const QString& report, const QString& step)
{
    for (const QString& line : probeLines(report)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() >= 3 && parts[0] == QLatin1String("ok") && parts[1] == step)
            return parts.mid(2).join(QLatin1Char('\t'));
    }
    return {};
}

QString screenshots()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// The host with the walk in `mode`, until the walk ends; then the host's stop.
void runWalk(const QString& mode, int run, const QString& report, QByteArray& output)
{
    // The last run's report would pass for this run's end.
    QFile::remove(report);
    QFile::remove(report + QStringLiteral(".wait"));
    QProcess host;
    const std::vector<std::pair<QString, QString>> env{
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_glx")},
        {QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ULVO_TEST_PLUGINS)},
        {QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ulvoscopeprobe")},
        {QStringLiteral("ULVO_SCOPE_PROBE_REPORT"), report},
        {QStringLiteral("ULVO_SCOPE_PROBE_MODE"), mode},
        {QStringLiteral("ULVO_SCOPE_PROBE_SHOTS"), screenshots()}};
    ASSERT_TRUE(demoproject::startHost(host, hosttest::projectFolder(), QStringLiteral("TrendScope"), env));
    // The walk's end, and the host through its start (the device made and its space loaded, as
    // its trace says) before it is stopped.
    // The logs hold every run's lines: this run's start is the `run`-th space.
    const bool ended = demoproject::waitReading(host, output, [&] {
        const std::string logs = hosttest::traceLogs();
        int spaces = 0;
        for (std::size_t at = logs.find("construct phm::Space"); at != std::string::npos; at = logs.find("construct phm::Space", at + 1))
            ++spaces;
        return probeEnded(report) && spaces >= run;
    });
    QFile waiting(report + QStringLiteral(".wait"));
    const QByteArray waited = waiting.open(QIODevice::ReadOnly) ? waiting.readAll() : QByteArray();
    EXPECT_TRUE(ended) << mode.toStdString() << ": " << probeLines(report).join(QLatin1Char('\n')).toStdString() << "\nwaiting: "
                       << waited.constData();
    EXPECT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << mode.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << mode.toStdString() << ": " << output.constData();
}

TEST(TrendScopeInTheServiceHost, AUserAddsGraphsThroughThePickerAndARestartBringsBackTheSetAndItsBookmark)
{
    ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
    hosttest::traceToFile();
    QString said;
    ASSERT_FALSE(hosttest::prepareProject(&said).isEmpty()) << qPrintable(said);

    const QString report = QString::fromStdString(testenv::root()) + QStringLiteral("/scope-probe.txt");
    QByteArray output;
    runWalk(QStringLiteral("make"), 1, report, output);
    const QStringList made = probeLines(report);
    ASSERT_FALSE(made.isEmpty() || made.last() != QLatin1String("end")) << made.join(QLatin1Char('\n')).toStdString() << output.constData();
    const QString before = stepSaid(report, QStringLiteral("state"));
    EXPECT_TRUE(before.contains(QStringLiteral("bookmarks=Пуск насоса ("))) << before.toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral(" step=")) && !before.endsWith(QStringLiteral(" step="))) << before.toStdString();

    // The restart: the set that was current opens by itself with the same graphs and bookmark.
    runWalk(QStringLiteral("check"), 2, report, output);
    const QString after = stepSaid(report, QStringLiteral("state"));
    RecordProperty("restored", after.toStdString());
    EXPECT_EQ(after, before) << probeLines(report).join(QLatin1Char('\n')).toStdString() << output.constData();
}

} // namespace
