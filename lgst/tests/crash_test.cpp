// Crash test: a child writing through channels is killed at 50 random moments (every other time
// with its descriptors over budget, closing its files after each write). After each restart the
// files are consistent (the independent Python reader finds no problem) and every point the
// child reported flushed reads back exactly once, with its value and state.
#include "lgst/tests/lgst_testing.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <unordered_map>
#include <random>
#include <thread>

namespace {

using namespace lgsttest;

constexpr int kChannels = 3;

std::int64_t t0()
{
    static const std::int64_t base = ticks(2024, 5, 1);
    return base;
}

class CrashTest : public storage_test {};

std::vector<long long> last_flush(const QByteArray& output)
{
    std::vector<long long> acked;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != kChannels + 1 || parts[0] != "F")
            continue;
        acked.clear();
        for (int c = 0; c < kChannels; ++c)
            acked.push_back(parts[c + 1].toLongLong());
    }
    return acked;
}

void check_channels(const QString& root, const std::vector<long long>& acked, int round)
{
    QStringList dirs;
    for (int c = 0; c < kChannels; ++c)
        dirs << root + QStringLiteral("/3.%1").arg(c + 1);
    bool ok = false;
    const std::vector<QJsonObject> answers = read_many_with_python(dirs, &ok);
    for (int c = 0; c < kChannels; ++c) {
        const QJsonObject& answer = answers[static_cast<std::size_t>(c)];
        ASSERT_TRUE(answer.value(QStringLiteral("problems")).toArray().isEmpty() && answer.contains(QStringLiteral("records")))
            << "round " << round << " channel " << c << ": " << problems_of(answer);
        const std::vector<record> got = python_records(answer);
        // Plain loops, one failure with the first difference: the checks run on every round.
        std::unordered_map<std::int64_t, int> seen;
        seen.reserve(got.size() * 2);
        for (const record& r : got) {
            if (++seen[r.time] != 1)
                FAIL() << "round " << round << " channel " << c << ": time " << r.time << " stored twice";
        }
        for (long long i = 0; i <= acked[c]; ++i) {
            if (seen.find(t0() + i * kSecond) == seen.end())
                FAIL() << "round " << round << " channel " << c << ": flushed point " << i << " of " << acked[c] << " is missing";
        }
        for (const record& r : got) {
            const long long i = (r.time - t0()) / kSecond;
            const record want = analog(r.time, static_cast<float>(c * 1000000 + i), static_cast<std::uint8_t>(1 + (i / 100) % 3));
            if (!(r == want) || (r.time - t0()) % kSecond != 0)
                FAIL() << "round " << round << " channel " << c << ": " << r << " stored, " << want << " written";
        }
    }
    EXPECT_TRUE(ok);
}

TEST_F(CrashTest, FlushedPointsSurviveKillsExactlyOnce)
{
    std::mt19937 random(20261217);
    std::vector<long long> acked(kChannels, -1);
    const QString writer = QString::fromUtf8(LGST_CRASH_WRITER);
    for (int round = 0; round < 50; ++round) {
        // The child resumes a little before the last acknowledged point, as a ring reader that
        // resumes at its checkpoint hands records the storage already holds.
        QStringList args{root, QString::number(random())};
        for (int c = 0; c < kChannels; ++c)
            args << QString::number(std::max<long long>(0, acked[c] + 1 - static_cast<long long>(random() % 40)));
        QProcess child;
        // Every other round under a descriptor budget of one pair, so the pairs are closed
        // (through the close queue) after each write and synced in batches.
        if (round % 2 == 1) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LGST_CRASH_WRITER_BUDGET"), QStringLiteral("2"));
            child.setProcessEnvironment(env);
        }
        child.start(writer, args);
        ASSERT_TRUE(child.waitForStarted(30000));
        while (!child.canReadLine() && child.waitForReadyRead(60000)) {
        }
        ASSERT_EQ(child.peek(2), QByteArray("S\n")) << "the writer did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 250));
        child.kill();
        child.waitForFinished(30000);
        const std::vector<long long> now = last_flush(child.readAllStandardOutput());
        if (!now.empty())
            acked = now;
        // A restart opens every channel (repairing what the kill left) and closes it again.
        QProcess check;
        check.start(writer, QStringList{root, QStringLiteral("check")});
        ASSERT_TRUE(check.waitForFinished(60000));
        ASSERT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
        check_channels(root, acked, round);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(acked[0], 0) << "no flush was ever reported";
}

} // namespace
