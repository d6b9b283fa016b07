// A child saving a report set's profile is killed at random moments, 30 times: the independent
// reader (profile.py) always finds a whole profile, the one before the kill or the one being
// written, and no temporary file is left under the profile's name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {
// The lines the child printed so far; empty when it died.
QList<QByteArray> lines(QProcess& child, QByteArray& buffer)
{
    child.waitForReadyRead(100);
    buffer += child.readAllStandardOutput();
    QList<QByteArray> out = buffer.split('\n');
    out.removeLast(); // the part after the last newline is not whole yet
    return out;
}
} // namespace

TEST(ReportProfileKill, AKilledSaverLeavesTheOldOrTheNewProfile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator random(59);
    for (int round = 0; round < 30; ++round) {
        QProcess child;
        child.start(QString::fromUtf8(REPORT_PROFILE_SAVER), {dir.path()});
        ASSERT_TRUE(child.waitForStarted(60000));
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        QList<QByteArray> seen;
        while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline && child.state() == QProcess::Running)
            seen = lines(child, out);
        ASSERT_GE(seen.size(), 2) << "round " << round << ": the child saved nothing: "
                                  << child.readAllStandardError().constData();
        const QString profile = QString::fromLocal8Bit(seen.first());
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(30000)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(60000));
        QProcess reader;
        reader.start(QStringLiteral("python3"), {QString::fromUtf8(REPORT_PROFILE_PY), QStringLiteral("dump"), profile});
        ASSERT_TRUE(reader.waitForFinished(120000));
        ASSERT_EQ(reader.exitCode(), 0) << "round " << round << ": " << reader.readAllStandardError().constData();
        const QJsonObject o = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        EXPECT_EQ(o["tag"].toString(), QStringLiteral("ReportComposerModel")) << "round " << round;
        // Only the profile itself lies in its folder once the saver is gone (a temporary file of
        // a cut save may remain beside it, never under its name).
        for (const QString& name : QDir(QFileInfo(profile).path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name == QStringLiteral(".ReportComposer") || name.startsWith(QStringLiteral("..ReportComposer.")) ||
                        name == QStringLiteral(".version"))
                << name.toStdString();
    }
}
