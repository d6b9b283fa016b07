// The oscilloscope in the service host's GUI mode, as a station runs it: StationService
// /debug=TrendScope on the demonstration's project (made by DemoStation --prepare, its real data
// server), on an X server of the test's own with OpenGL (Mesa). The host makes the device by name,
// the device opens its space and main window and keeps the host running; the host's stop closes
// the window, which keeps its layout in the registry (read back with the sqlite3 shell). Killed
// at random while it closes ten sets, it leaves every set's file as it was or as it was to be.
#include "explorer/shell/tests/hosttesting.h"
#include "tests/support/demoproject.h"
#include "tests/support/sanitizer.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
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

std::string lastPart(const std::string& text, std::size_t size)
{
    return text.size() > size ? text.substr(text.size() - size) : text;
}

// The host with the walk in `mode`, until the walk ends; then the host's stop.
void runWalk(const QString& mode, int run, const QString& report, QByteArray& output,
             const std::vector<std::pair<QString, QString>>& more = {})
{
    // The last run's report would pass for this run's end.
    QFile::remove(report);
    QFile::remove(report + QStringLiteral(".wait"));
    QProcess host;
    std::vector<std::pair<QString, QString>> env{
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_glx")},
        {QStringLiteral("QT_PLUGIN_PATH"), QString::fromUtf8(ULVO_TEST_PLUGINS)},
        {QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ulvoscopeprobe")},
        {QStringLiteral("ULVO_SCOPE_PROBE_REPORT"), report},
        {QStringLiteral("ULVO_SCOPE_PROBE_MODE"), mode},
        {QStringLiteral("ULVO_SCOPE_PROBE_SHOTS"), screenshots()}};
    env.insert(env.end(), more.begin(), more.end());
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
    // A host that never got there: where its threads stand, before the stop changes it.
    EXPECT_TRUE(ended) << mode.toStdString() << ": " << probeLines(report).join(QLatin1Char('\n')).toStdString() << "\nwaiting: "
                       << waited.constData() << "\nthe host: " << (ended ? std::string() : testenv::processReport(host.processId()))
                       << "\nthe end of its traces: " << (ended ? std::string() : lastPart(hosttest::traceLogs(), 4000));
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
    // Two analog parameters of one plant area.
    runWalk(QStringLiteral("make"), 1, report, output,
            {{QStringLiteral("ULVO_SCOPE_PROBE_PICK"), QStringLiteral("Reactor temperature|Feed pressure")}});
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

// The ten sets as a run of the "sets" walk saw them: the set's window title and its bookmarks'
// comments, sorted; empty when the walk did not report them.
std::map<QString, QStringList> seenSets(const QString& report)
{
    std::map<QString, QStringList> sets;
    const QString said = stepSaid(report, QStringLiteral("seen"));
    for (const QString& entry : said.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int at = entry.indexOf(QLatin1Char('='));
        if (at > 0)
            sets[entry.left(at)] = entry.mid(at + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return sets;
}

std::vector<std::pair<QString, QString>> setsWalk(const QString& report, int run)
{
    return {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
            {QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_glx")},
            {QStringLiteral("QT_PLUGIN_PATH"), QString::fromUtf8(ULVO_TEST_PLUGINS)},
            {QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ulvoscopeprobe")},
            {QStringLiteral("ULVO_SCOPE_PROBE_REPORT"), report},
            {QStringLiteral("ULVO_SCOPE_PROBE_MODE"), QStringLiteral("sets")},
            {QStringLiteral("ULVO_SCOPE_PROBE_RUN"), QString::number(run)},
            {QStringLiteral("ULVO_SCOPE_PROBE_SHOTS"), screenshots()}};
}

bool reportHas(const QString& report, const QString& line) { return probeLines(report).contains(line); }

// The probe's lines and what its current step waits for.
std::string probeSaid(const QString& report)
{
    QFile waiting(report + QStringLiteral(".wait"));
    const QByteArray waited = waiting.open(QIODevice::ReadOnly) ? waiting.readAll() : QByteArray();
    return probeLines(report).join(QLatin1Char('\n')).toStdString() + "\nwaiting: " + waited.toStdString();
}

// Twenty kills in two chains of ten, side by side: each chain a station, project and sets of its
// own, each round reading what the last one left. Under the thread sanitizer a host's round takes
// about ten times as long, and three kills a chain run the same code.
class TrendScopeKilledInTheServiceHost : public ::testing::TestWithParam<int> {};

TEST_P(TrendScopeKilledInTheServiceHost, TenTimesWhileClosingTenSetsEachSetReadsBackOldOrNew)
{
    constexpr int kKills = testsupport::kThreadSanitizer ? 3 : 10;
    ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
    hosttest::traceToFile();
    QString said;
    ASSERT_FALSE(hosttest::prepareProject(&said).isEmpty()) << qPrintable(said);
    const QString report = QString::fromStdString(testenv::root()) + QStringLiteral("/scope-sets.txt");

    // Run 0: the ten sets made, a bookmark "run 0" in each, all closed and the host stopped.
    QByteArray output;
    QFile::remove(report);
    {
        QProcess host;
        ASSERT_TRUE(demoproject::startHost(host, hosttest::projectFolder(), QStringLiteral("TrendScope"), setsWalk(report, 0)));
        const bool ended = demoproject::waitReading(host, output, [&] { return probeEnded(report); });
        EXPECT_TRUE(demoproject::stopHost(host, output)) << output.constData();
        ASSERT_TRUE(ended && probeLines(report).last() == QLatin1String("end")) << probeSaid(report) << output.constData();
    }
    std::map<QString, QStringList> before = seenSets(report);
    ASSERT_EQ(before.size(), 10u) << stepSaid(report, QStringLiteral("seen")).toStdString();
    // What closing took, for the kills to fall inside it.
    const int closingMs = std::max(20, stepSaid(report, QStringLiteral("closing")).section(QLatin1Char(' '), 0, 0).toInt());
    std::mt19937 random(std::random_device{}());
    int mixed = 0, allOld = 0, allNew = 0;
    for (int round = 1; round <= kKills + 1; ++round) {
        // The walk of this round reads what the last one left (the last round only reads).
        std::map<QString, QStringList> seen;
        QProcess host;
        for (int start = 0; start < 5 && seen.empty(); ++start) {
            QFile::remove(report);
            output.clear();
            ASSERT_TRUE(demoproject::startHost(host, hosttest::projectFolder(), QStringLiteral("TrendScope"), setsWalk(report, round)));
            // A start right after a kill may find the data server's store not yet reopenable:
            // that host ends by itself, and a later start opens it.
            demoproject::waitReading(host, output, [&] { return host.state() != QProcess::Running || probeEnded(report) || !stepSaid(report, QStringLiteral("seen")).isNull(); });
            seen = seenSets(report);
            if (seen.empty())
                demoproject::killHost(host);
        }
        ASSERT_EQ(seen.size(), 10u) << "round " << round << ": " << probeSaid(report) << output.constData();
        const QString added = QStringLiteral("run %1").arg(round - 1);
        int fresh = 0;
        for (const auto& [set, comments] : seen) {
            ASSERT_TRUE(before.count(set)) << "round " << round << ": " << set.toStdString();
            QStringList grown = before[set];
            grown << added;
            grown.sort();
            EXPECT_TRUE(comments == before[set] || comments == grown)
                << "round " << round << ", " << set.toStdString() << ": read back " << comments.join(QLatin1Char(',')).toStdString()
                << "; old " << before[set].join(QLatin1Char(',')).toStdString();
            fresh += comments == grown ? 1 : 0;
        }
        if (round > 1)
            (fresh == 0 ? allOld : fresh == 10 ? allNew : mixed) += 1;
        before = seen;
        if (round == kKills + 1) {
            demoproject::waitReading(host, output, [&] { return probeEnded(report); });
            EXPECT_TRUE(demoproject::stopHost(host, output)) << output.constData();
            break;
        }
        // The kill: somewhere between "closing" and a while after the sets closed.
        const bool closing = demoproject::waitReading(host, output, [&] { return reportHas(report, QStringLiteral("closing")) || probeEnded(report); });
        ASSERT_TRUE(closing) << "round " << round << ": " << probeSaid(report);
        const int delay = 170 + int(random() % unsigned(60 + closingMs * 3 / 2));
        QThread::msleep(unsigned(delay));
        demoproject::killHost(host);
        output += host.readAll();
    }
    RecordProperty("closingMs", closingMs);
    RecordProperty("mixedRounds", mixed);
    RecordProperty("allOldRounds", allOld);
    RecordProperty("allNewRounds", allNew);
    std::printf("closing took %d ms; rounds killed with some sets new and some old: %d, all old: %d, all new: %d\n", closingMs, mixed,
                allOld, allNew);
}

INSTANTIATE_TEST_SUITE_P(TwoChains, TrendScopeKilledInTheServiceHost, ::testing::Values(1, 2));

// With the station's hardware simulator on (DemoStation --simulator), the station the host runs
// is fed as a plant would feed it: two analog parameters and a discrete one of one plant area
// picked, their values change in the table and each graph is drawn in its colour, from the
// station's history up to the live values.
TEST(TrendScopeInTheServiceHost, WithTheSimulatorFeedingTheStationLiveValuesAreDrawn)
{
    ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
    hosttest::traceToFile();
    QString said;
    ASSERT_FALSE(demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said, {QStringLiteral("--simulator")}).isEmpty())
        << qPrintable(said);
    ASSERT_TRUE(said.contains(QStringLiteral("simulator on"))) << qPrintable(said);
    const QString report = QString::fromStdString(testenv::root()) + QStringLiteral("/scope-live.txt");
    QByteArray output;
    runWalk(QStringLiteral("live"), 1, report, output,
            {{QStringLiteral("ULVO_SCOPE_PROBE_PICK"), QStringLiteral("Reactor temperature|Feed pressure|Valve 1 open")}});
    const QStringList lines = probeLines(report);
    ASSERT_FALSE(lines.isEmpty() || lines.last() != QLatin1String("end")) << lines.join(QLatin1Char('\n')).toStdString() << output.constData();
    const QString values = stepSaid(report, QStringLiteral("live"));
    const QString drawn = stepSaid(report, QStringLiteral("drawn"));
    RecordProperty("values", values.toStdString());
    RecordProperty("drawn", drawn.toStdString());
    std::printf("values read: %s\ndrawn: %s\n", values.toUtf8().constData(), drawn.toUtf8().constData());
    for (const char* name : {"Reactor temperature=", "Feed pressure=", "Valve 1 open="})
        EXPECT_TRUE(values.contains(QString::fromLatin1(name))) << values.toStdString();
}

} // namespace
