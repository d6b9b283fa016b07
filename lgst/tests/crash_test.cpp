// Crash test: a child writing through channels is killed at 50 random moments. After each
// restart the files are consistent (the independent Python reader finds no problem) and every
// point the child reported flushed reads back exactly once, with its value and state.
#include "lgst/tests/lgst_testing.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

namespace {

using namespace lgsttest;

constexpr int kChannels = 3;

std::int64_t t0() { return ticks(2024, 5, 1); }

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
        std::map<std::int64_t, int> seen;
        for (const record& r : got)
            ++seen[r.time];
        for (long long i = 0; i <= acked[c]; ++i) {
            const std::int64_t t = t0() + i * kSecond;
            ASSERT_EQ(seen[t], 1) << "round " << round << " channel " << c << " point " << i << " of " << acked[c];
        }
        for (const auto& [t, n] : seen)
            ASSERT_EQ(n, 1) << "round " << round << " channel " << c << " time " << t;
        for (std::size_t k = 0; k < got.size(); ++k) {
            const long long i = (got[k].time - t0()) / kSecond;
            ASSERT_EQ(got[k], analog(got[k].time, static_cast<float>(c * 1000000 + i), static_cast<std::uint8_t>(1 + (i / 100) % 3)))
                << "round " << round << " channel " << c;
        }
    }
    EXPECT_TRUE(ok);
}

TEST_F(CrashTest, FlushedPointsSurviveKillsExactlyOnce)
{
    std::mt19937 random(20261217);
    std::vector<long long> acked(kChannels, -1);
    const QString writer = QStringLiteral(LGST_CRASH_WRITER);
    for (int round = 0; round < 50; ++round) {
        // The child resumes a little before the last acknowledged point, as a ring reader that
        // resumes at its checkpoint hands records the storage already holds.
        QStringList args{root, QString::number(random())};
        for (int c = 0; c < kChannels; ++c)
            args << QString::number(std::max<long long>(0, acked[c] + 1 - static_cast<long long>(random() % 40)));
        QProcess child;
        child.start(writer, args);
        ASSERT_TRUE(child.waitForStarted(30000));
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
