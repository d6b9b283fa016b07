// A child writing a report of 100,000 lines, killed with SIGKILL at random moments 30 times: no
// report is ever found partial under its final name; a report that is there is whole.
#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

namespace {

// The lines of a whole report: three header lines and one per tick, each ending with CR LF.
bool whole(const QByteArray& bytes, QString* why)
{
    if (!bytes.endsWith("\r\n")) {
        *why = QStringLiteral("does not end with CR LF");
        return false;
    }
    const int lines = bytes.count("\r\n");
    if (lines != 3 + 100'000) {
        *why = QStringLiteral("%1 lines").arg(lines);
        return false;
    }
    if (!bytes.contains("\r\n02.03.2024\t03:46:39.000\t")) {
        *why = QStringLiteral("no line of the last tick");
        return false;
    }
    return true;
}

TEST(KilledReportWriter, NeverLeavesAPartialReportUnderItsFinalName)
{
    const QString folder = QString::fromStdString(testenv::root()) + QStringLiteral("/reports");
    QDir().mkpath(folder);
    const QString child = QString::fromStdString(testenv::binDir()) + QStringLiteral("/../tests/report_writer_child");
    // One whole run first: how long the writing takes on this machine, now.
    QElapsedTimer clock;
    QProcess first;
    first.start(child, {folder + QStringLiteral("/whole.txt")});
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(first.waitForReadyRead(120000));
    clock.start();
    ASSERT_TRUE(first.waitForFinished(300000));
    const qint64 writing = std::max<qint64>(clock.elapsed(), 50);
    ASSERT_TRUE(first.readAll().contains("done"));
    QString why;
    QFile report(folder + QStringLiteral("/whole.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    ASSERT_TRUE(whole(report.readAll(), &why)) << why.toStdString();

    std::mt19937 random(20240301);
    int wholeOnes = 0, absent = 0;
    for (int run = 0; run < 30; ++run) {
        const QString path = folder + QStringLiteral("/report%1.txt").arg(run);
        QProcess p;
        p.start(child, {path});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(p.waitForReadyRead(120000)) << "run " << run;
        // A moment within the writing (or just after it).
        QThread::msleep(std::uniform_int_distribution<unsigned long>(0, static_cast<unsigned long>(writing * 5 / 4))(random));
        if (p.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(60000);
        QFile f(path);
        if (!f.exists()) {
            ++absent;
            continue;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(whole(f.readAll(), &why)) << "run " << run << ": " << why.toStdString();
        ++wholeOnes;
    }
    // Only hidden temporary files may stay beside them.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        EXPECT_TRUE(name == QStringLiteral("whole.txt") || name.startsWith(QStringLiteral("report"))) << name.toStdString();
    std::printf("killed 30 times: %d reports absent, %d whole\n", absent, wholeOnes);
}

} // namespace
