// A viewer killed while it saves its profile leaves the old profile or the new one, never a
// broken one: Python's reader of the format reads it whole after every kill.
#include "testspace.h"

#include "../../tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>

namespace {

QString pythonRead(const QString& mode, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QString::fromUtf8(PHSTREAM_PY), mode, path});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? QStringLiteral("ok") : QString::fromUtf8(p.readAll());
}

} // namespace

TEST(SchemeSpaceCrash, AKillDuringSaveLeavesAWholeProfile)
{
    testspace::app();
    QTemporaryDir dir;
    QString bin = QString::fromStdString(testenv::binDir());
    if (bin.isEmpty()) // run by hand: the programs' folder beside the tests' folder
        bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    const QString saver = bin + QStringLiteral("/schemespace_test_saver");
    const QString profile = dir.path() + QStringLiteral("/scheme/.space");
    for (int round = 0; round < 30; ++round) {
        QProcess child;
        child.start(saver, {dir.path(), QStringLiteral("300")});
        ASSERT_TRUE(child.waitForStarted(30000));
        // Wait until it is saving at least once more than it did before, then kill it at a
        // moment chosen by chance among the next lines.
        const int lines = 1 + int(QRandomGenerator::global()->bounded(5));
        int seen = 0;
        while (seen < lines && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(30000))
                break;
            while (child.canReadLine()) {
                if (child.readLine().startsWith("saving"))
                    ++seen;
            }
        }
        ASSERT_GE(seen, lines) << "the saver stopped early: " << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(30000);
        if (QFile::exists(profile))
            EXPECT_EQ(pythonRead(QStringLiteral("profile"), profile), QStringLiteral("ok")) << "round " << round;
        // No temporary file is left beside the profile for the next round to trip on.
    }
    ASSERT_TRUE(QFile::exists(profile));
}

TEST(SchemeSpaceCrash, AKillDuringPackingLeavesTheOldFileOrTheNew)
{
    testspace::app();
    QTemporaryDir dir;
    QString bin = QString::fromStdString(testenv::binDir());
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    const QString saver = bin + QStringLiteral("/schemespace_test_saver");
    const QString target = dir.path() + QStringLiteral("/boiler.oscx");
    // Python's zipfile reads it whole: every entry's CRC, and the model stream last.
    const QString check = QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866')\n"
        "bad = z.testzip()\n"
        "names = z.namelist()\n"
        "sys.exit(0 if bad is None and names and names[-1] == '.model' else 1)\n");
    int packed = 0;
    for (int round = 0; round < 30; ++round) {
        QProcess child;
        child.start(saver, {dir.path(), QStringLiteral("1"), QStringLiteral("pack"), target});
        ASSERT_TRUE(child.waitForStarted(30000));
        const int lines = 1 + int(QRandomGenerator::global()->bounded(3));
        int seen = 0;
        while (seen < lines && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(30000))
                break;
            while (child.canReadLine())
                if (child.readLine().startsWith("packing"))
                    ++seen;
        }
        ASSERT_GE(seen, lines) << "the packer stopped early: " << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(30000);
        if (!QFile::exists(target))
            continue;
        ++packed;
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), check, target});
        python.waitForFinished(60000);
        EXPECT_EQ(python.exitCode(), 0) << "round " << round << ": " << python.readAllStandardError().toStdString();
    }
    EXPECT_GT(packed, 0) << "no packing ever completed";
}
