#pragma once
// A project of the demonstration in the test's folder, for tests that run the service host
// (StationService /debug=<device>) on a real station: DemoStation --prepare makes its records,
// with free station ports (never the machine's 1000 and 1001; station 1's link port is moved for
// the test's process and what it starts). The host's trace goes to log files
// below the test's folder, read back whole.
//
//   QString said;
//   const QString folder = demoproject::prepare(ULVO_SOURCE_DIR, &said);   // empty: failed
//   demoproject::traceHostToFile();
//   ... start StationService in `folder` ...; demoproject::traceLogs()
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

namespace demoproject {

// The folder "<test root>/project" prepared, or empty (with DemoStation's words in `said`).
// `arguments` go to DemoStation between the folder and --prepare (a broker port and a plant port,
// --simulator).
inline QString prepare(const QString& sourceDir, QString* said, const QStringList& arguments = {})
{
    // Station 1 listens for other stations' links on 1001 whatever its record says: the test's
    // stations take a port of their own, so that tests with a station each go side by side.
    testsupport::ownStationOnePort();
    const QString folder = QString::fromStdString(testenv::root()) + QStringLiteral("/project");
    QDir().mkpath(folder);
    const QString demo = sourceDir + QStringLiteral("/demo");
    for (const char* name : {"solution.cfg", "parameters.tsv"}) {
        const QString target = folder + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(target);
        QFile::copy(demo + QLatin1Char('/') + QLatin1String(name), target);
    }
    QFile in(demo + QStringLiteral("/.ulvoproj"));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = in.readAll();
    text.replace("port = 1000;", "port = " + QByteArray::number(testsupport::freePort()) + ";");
    text.replace("port = 1001;", "port = " + QByteArray::number(testsupport::freePort()) + ";");
    QFile out(folder + QStringLiteral("/.ulvoproj"));
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return {};
    out.close();
    const std::string program = testenv::binDir() + "/DemoStation";
    if (const ::testing::AssertionResult found = testenv::built(program, "ULVO_BIN_DIR"); !found) {
        if (said)
            *said = QString::fromStdString(found.message());
        return {};
    }
    QProcess demoStation;
    demoStation.setProcessChannelMode(QProcess::MergedChannels);
    demoStation.setWorkingDirectory(folder);
    demoStation.start(QString::fromStdString(program),
                      QStringList{folder} + arguments + QStringList{QStringLiteral("--prepare")});
    demoStation.waitForFinished(120000);
    const QString words = QString::fromLocal8Bit(demoStation.readAll());
    if (said)
        *said = words;
    return words.contains(QStringLiteral("DemoStation: prepared")) ? folder : QString();
}

// The service host writes its trace to files (offscreen nobody sees its trace window).
inline bool traceHostToFile()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Norvane\\Tracer\\hostApplication_StationService", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const DWORD on = 1;
    for (const char* name : {"Logging", "LoggingToFile"})
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegCloseKey(key);
    return true;
}

// Every trace log below the test's folder, one after the other.
inline std::string traceLogs()
{
    std::string all;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testenv::root() + "/log", error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// The host's next line starting with `prefix` (without it), or a null string when the host ended
// or said nothing more for two minutes; the other lines go to `other`.
inline QString nextLine(QProcess& host, const QByteArray& prefix, QByteArray* other = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        while (host.canReadLine()) {
            const QByteArray line = host.readLine().trimmed();
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()));
            if (other)
                *other += line + '\n';
        }
        if (host.state() != QProcess::Running)
            return {};
        host.waitForReadyRead(100);
    }
    return {};
}

// Kills the host with SIGKILL. Only a host still running has a process id (0 would name this
// process's group).
inline void killHost(QProcess& host)
{
    const qint64 pid = host.processId();
    if (pid > 0 && host.state() != QProcess::NotRunning)
        ::kill(pid_t(pid), SIGKILL);
    host.waitForFinished(60000);
}

// The paths below `folder` (at any depth) whose names end with `suffix`, of the kinds `filters`
// lets through: the files a device left in its project.
inline QStringList pathsEnding(const QString& folder, const QString& suffix,
                               QDir::Filters filters = QDir::Files | QDir::Hidden)
{
    QStringList found;
    QDirIterator it(folder, filters, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            found << path;
    }
    return found;
}

// The environment a host runs in offscreen: no platform window, no display.
inline std::vector<std::pair<QString, QString>> offscreen()
{
    return {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}, {QStringLiteral("DISPLAY"), QString()}};
}

// Starts StationService /debug=<device> in `folder` (its output and errors merged), with the
// test's environment and `environment` over it. A failure, with the reason, when it did not start.
inline ::testing::AssertionResult startHost(QProcess& host, const QString& folder, const QString& device,
                                            const std::vector<std::pair<QString, QString>>& environment = offscreen())
{
    const std::string program = testenv::binDir() + "/StationService";
    if (::testing::AssertionResult found = testenv::built(program, "ULVO_BIN_DIR"); !found)
        return found;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(folder);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString(program), {QStringLiteral("/debug=") + device});
    if (!host.waitForStarted(30000))
        return ::testing::AssertionFailure() << program << " did not start: " << host.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

// Waits (two minutes at most) until `ready` holds, reading what the host says into `output`
// meanwhile so that its pipe never fills.
inline bool waitReading(QProcess& host, QByteArray& output, const std::function<bool()>& ready)
{
    const bool done = testsupport::eventually(
        [&] {
            host.waitForReadyRead(10);
            output += host.readAll();
            return ready();
        },
        std::chrono::seconds(120));
    output += host.readAll();
    return done;
}

// Whether a visible window whose name starts with `name` stands on the X display `display` (":N"),
// as xdotool finds it: a host's box that a test waits for before it stops the host.
inline bool windowShown(const QString& display, const QString& name)
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^") + name});
    return xdotool.waitForFinished(60000) && xdotool.exitCode() == 0 && !xdotool.readAll().trimmed().isEmpty();
}

// Stops the host as a service manager does (SIGTERM) and waits a minute for its end; a host
// that does not end is killed so that it outlives no test. True when it ended by itself.
inline bool stopHost(QProcess& host, QByteArray& output)
{
    host.terminate();
    const bool ended = host.waitForFinished(60000);
    if (!ended)
        killHost(host);
    output += host.readAll();
    return ended;
}

// Starts StationService /debug=<device> in `folder` on the X display `display`, waits until a
// window whose name starts with `title` stands (a box the device showed), then stops the host as
// stopHost does; `output` gets what the host said. A failure when the host did not start, ended
// before the window stood, or did not end by itself.
inline ::testing::AssertionResult stopWhileShown(QProcess& host, const QString& folder, const QString& device,
                                                 const QString& display, const QString& title, QByteArray& output)
{
    if (::testing::AssertionResult started = startHost(host, folder, device,
                                                       {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                                        {QStringLiteral("DISPLAY"), display}});
        !started)
        return started;
    const bool shown =
        waitReading(host, output, [&] { return host.state() != QProcess::Running || windowShown(display, title); });
    if (!shown || host.state() != QProcess::Running) {
        stopHost(host, output);
        return ::testing::AssertionFailure() << "no window " << title.toStdString() << " stood: " << output.constData();
    }
    if (!stopHost(host, output))
        return ::testing::AssertionFailure() << "the host did not end by itself: " << output.constData();
    return ::testing::AssertionSuccess();
}

// Cuts the file at `path` to half its length (at least `least` bytes) and answers what it left, or
// nothing when the file could not be read or written.
inline QByteArray cutFile(const QString& path, int least)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray whole = file.readAll();
    file.close();
    const QByteArray left = whole.left(std::max(int(whole.size()) / 2, least));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(left) != left.size())
        return {};
    return left;
}

// What the file at `path` holds (empty when it cannot be read).
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many registry values of the test's registry are named `name`, as the sqlite3 shell reads
// its database (-1 when the shell did not answer).
inline int registryValuesNamed(const QString& name)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QFile::decodeName(qgetenv("ULVO_REGISTRY")),
                  QStringLiteral("select count(*) from vals where cast(name as text) = '%1';").arg(name)});
    if (!sqlite.waitForFinished(30000) || sqlite.exitStatus() != QProcess::NormalExit)
        return -1;
    bool ok = false;
    const int count = sqlite.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? count : -1;
}

} // namespace demoproject
