#pragma once
// A project of the demonstration in the test's folder, for tests that run the service host
// (StationService /debug=<device>) on a real station: DemoStation --prepare makes its records,
// with free station ports (never the machine's 1000), station 1's fixed link port 1001 taken in
// turn with the other tests that bind it. The host's trace goes to log files
// below the test's folder, read back whole.
//
//   QString said;
//   const QString folder = demoproject::prepare(ULVO_SOURCE_DIR, &said);   // empty: failed
//   demoproject::traceHostToFile();
//   ... start StationService in `folder` ...; demoproject::traceLogs()
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <signal.h>

namespace demoproject {

// The folder "<test root>/project" prepared, or empty (with DemoStation's words in `said`).
// `arguments` go to DemoStation between the folder and --prepare (a broker port and a plant port,
// --simulator).
inline QString prepare(const QString& sourceDir, QString* said, const QStringList& arguments = {})
{
    // Station 1 listens for other stations' links on 1001 whatever its record says, and so does
    // every station process of this project: the test takes the machine's turn at that port
    // (held until the test process ends), as the demonstration's two-station cases do.
    if (!testsupport::holdFixedPort(1001)) {
        if (said)
            *said = QStringLiteral("another test held station 1's link port (1001) all along");
        return {};
    }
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
    QProcess demoStation;
    demoStation.setProcessChannelMode(QProcess::MergedChannels);
    demoStation.setWorkingDirectory(folder);
    demoStation.start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/DemoStation"),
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

} // namespace demoproject
