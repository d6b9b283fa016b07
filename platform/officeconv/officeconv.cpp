/*
 * Looks for the converter program in an ordered list of places and runs it as a child process,
 * turning the way it ended into one Result. findConverter() walks the paths that candidates()
 * builds from the registry setting and officeFolders(); the path it finds is what a caller hands
 * to run(). run() waits in a local event loop when the process has an application object and with
 * a plain blocking wait otherwise. Both ways join again in the code that kills, classifies and
 * cleans up.
 */
#include "platform/officeconv/officeconv.h"

#include "platform/winreg/regsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>

namespace officeconv {

QStringList officeFolders()
{
    return {
        QStringLiteral("Program Files (x86)/Microsoft Office/Office15"),
        QStringLiteral("Program Files (x86)/Microsoft Office/Office14"),
        QStringLiteral("Program Files (x86)/Microsoft Office/Office12"),
        QStringLiteral("Program Files/Microsoft Office/Office16"),
        QStringLiteral("Program Files/Microsoft Office/Office15"),
        QStringLiteral("Program Files/Microsoft Office/Office14"),
        QStringLiteral("Program Files/Microsoft Office/Office12"),
    };
}

QStringList candidates()
{
    QStringList out;
    if (auto settings = win::openRegistrySettings(QString::fromLatin1(kSettingKey))) {
        const QString configured = settings->value(QString::fromLatin1(kSettingValue)).toString();
        if (!configured.isEmpty())
            out << QDir::cleanPath(QDir::fromNativeSeparators(configured));
    }
    // The drive is a folder prefix here; without the variable the folders lie below the root.
    const QString drive = QDir::fromNativeSeparators(qEnvironmentVariable("SystemDrive"));
    // With SystemDrive set to "/mnt/c" the first entry is "/mnt/c/Program Files (x86)/Microsoft
    // Office/Office15/excelcnv.exe"; the folder names carry no outer slashes because both are
    // added here.
    for (const QString& folder : officeFolders())
        out << drive + QLatin1Char('/') + folder + QLatin1Char('/') + QLatin1String(kProgramName);
    return out;
}

QString findConverter()
{
    for (const QString& candidate : candidates()) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return QString();
}

Result run(const QString& converter, const QString& source, const QString& target, int timeoutMs)
{
    Result result;
    // Must be sampled before the start: afterwards a file left by this run could not be told from
    // one that was there already.
    const bool targetBefore = QFileInfo::exists(target);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    // A program that cannot be started never emits finished, so this error has to end the loop
    // itself.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    // The pipe is read even once the text is full, so that a talkative program does not block on
    // writing. With 65000 characters held, a chunk of 1000 bytes is cut to 536.
    QObject::connect(&process, &QProcess::readyRead, &loop, [&] {
        const QByteArray bytes = process.readAll();
        if (result.output.size() < 65536)
            result.output += QString::fromUtf8(bytes.left(65536 - result.output.size()));
    });
    process.start(converter, {QStringLiteral("-oice"), source, target}, QIODevice::ReadWrite);
    if (process.waitForStarted(-1)) {
        if (QCoreApplication::instance()) {
            timer.start(timeoutMs);
            // A quit() sent before exec() is lost, so entering the loop for a program that has
            // already ended would last until the timer fires.
            if (process.state() != QProcess::NotRunning)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            timer.stop();
        } else if (!process.waitForFinished(timeoutMs)) {
            // Without an application there are no events to serve: a plain wait.
            timedOut = process.state() != QProcess::NotRunning;
        }
    }
    if (process.error() == QProcess::FailedToStart && process.state() == QProcess::NotRunning && !timedOut) {
        result.outcome = Result::NotStarted;
        result.output = process.errorString();
        return result;
    }
    // The program must be gone before the target is looked at or removed, as it could still be
    // writing to it.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
        timedOut = true;
    }
    result.output += QString::fromUtf8(process.readAll()).left(65536);
    // The exit code has a meaning only after a normal exit; a crash is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const bool converted = !timedOut && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                           && QFileInfo(target).isFile();
    if (converted) {
        result.outcome = Result::Converted;
        return result;
    }
    result.outcome = timedOut ? Result::TimedOut : Result::Failed;
    if (!targetBefore)
        QFile::remove(target);
    return result;
}

} // namespace officeconv
