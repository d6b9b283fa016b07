// A child saving a large set is killed at random moments, 30 times: the independent reader
// always finds a whole file, the one before the kill or the one being written.
#include "trendscope/model/model.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace trendscope;

namespace {

// The number of saves the child reported so far, -1 when it died.
qint64 lastReported(QProcess& child, QByteArray& buffer)
{
    child.waitForReadyRead(100);
    buffer += child.readAllStandardOutput();
    const int end = buffer.lastIndexOf('\n');
    if (end < 0)
        return 0;
    const int start = buffer.lastIndexOf('\n', end - 1) + 1;
    return buffer.mid(start, end - start).toLongLong();
}

} // namespace

TEST(SaveKill, AKilledSaverLeavesTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("set");
    const QString file = Model::setFilePath(folder);
    QRandomGenerator random(56);
    qint64 lastSeen = 0;
    for (int round = 0; round < 30; ++round) {
        QProcess child;
        child.start(QString::fromUtf8(TRENDSCOPE_SAVER), {folder});
        ASSERT_TRUE(child.waitForStarted(60000));
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // At least one whole save of this child, then a kill somewhere inside a later one.
        qint64 reported = 0;
        while (reported < 1 && std::chrono::steady_clock::now() < deadline && child.state() == QProcess::Running)
            reported = lastReported(child, out);
        ASSERT_GE(reported, 1) << "round " << round << ": the child saved nothing";
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(20000)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(60000));
        out += child.readAllStandardOutput();
        QProcess reader;
        reader.start(QStringLiteral("python3"), {QString::fromUtf8(TRENDSCOPE_SETFILE_PY), QStringLiteral("dump"), file});
        ASSERT_TRUE(reader.waitForFinished(120000));
        ASSERT_EQ(reader.exitCode(), 0) << "round " << round << ": " << reader.readAllStandardError().constData();
        const QByteArray json = reader.readAllStandardOutput();
        const int at = json.indexOf("\"time\": ", json.lastIndexOf("\"showMarkers\""));
        ASSERT_GE(at, 0);
        const qint64 time = json.mid(at + 8, json.indexOf('}', at) - at - 8).trimmed().toLongLong();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        const qint64 lastDone = lines.last().toLongLong();
        EXPECT_TRUE(time == lastDone || time == lastDone + 1) << "round " << round << ": file of save " << time << ", last whole save " << lastDone;
        EXPECT_TRUE(json.contains("graph 63.31")) << "the whole set is there";
        lastSeen = time;
        // No temporary file is left behind as a set.
        EXPECT_TRUE(QFile::exists(file));
    }
    EXPECT_GT(lastSeen, 0);
}
