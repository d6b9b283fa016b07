// The storage killed with SIGKILL at random moments while the independent Python writer feeds
// the ring a channel that stores every point: after each kill every point the ring no longer
// holds unacknowledged is in the channel files exactly once, as a restarted storage opens them,
// and in the end the ring drains with every point stored once.
#include "lgst/processing/channels/lgst_confdb.h"
#include "lgst/storage/files/lgst_data_storage_file.h"
#include "lgst/tests/lgst_testing.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <signal.h>

using namespace lgsttest;
using testsupport::eventually;

namespace {

constexpr std::uint32_t kGid = 131077;
constexpr int kPoints = 24000;

// The ring's first unacknowledged record, as the independent writer's scan finds it. A scan that
// gives no answer (a file deleted under it while the storage moves to the next one, a loaded
// machine) is asked again: an empty answer is not "everything acknowledged".
QJsonObject scan(const QString& folder)
{
    QJsonObject answer;
    testsupport::eventually(
        [&] {
            QProcess p;
            p.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(LGST_RINGWRITE), QStringLiteral("--scan"), folder});
            p.waitForFinished(120000);
            answer = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
            return answer.contains(QStringLiteral("first_unacked_time"));
        },
        std::chrono::seconds(300));
    EXPECT_TRUE(answer.contains(QStringLiteral("first_unacked_time"))) << "the ring scan answers";
    return answer;
}

// Opens the channel's files the way a restarted storage does, then closes them: a kill between
// the writes of one block (data, data header, index entry, index header) leaves a tail past the
// index that the storage's open indexes when its records are whole and in order and cuts
// otherwise. What is read back after a kill is what the storage itself would go on from; the
// points that were acknowledged lie before any such tail and must survive the open. True when
// the open found such a tail.
bool reopen_like_a_restart(const QString& storage_root, std::uint32_t gid, const QString& type)
{
    namespace storage = norvane::lgst::storage;
    storage::set_storage_root(storage_root);
    norvane::lgst::channel_config record;
    record.gid = gid;
    record.type = type;
    auto* page = new recording_page("kill");
    {
        storage::files::lgst_data_storage_file files(&record, page);
    }
    const bool tail = page->has("past the index were indexed") || page->has("tail were cut off");
    page->destroy();
    storage::set_storage_root(QString());
    return tail;
}

int progress(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

} // namespace

TEST(KillTest, EveryAcknowledgedPointIsStoredOnceAcrossThirtyKills)
{
    const QString base = QString::fromStdString(testenv::root()) + QStringLiteral("/killproject");
    const QString buffer = base + QStringLiteral("/storage/proj/_buffer");
    const QString channel = base + QStringLiteral("/storage/proj/lgst/5.2");
    QDir().mkpath(buffer);
    {
        norvane::lgst::lgst_confdb db(base + QStringLiteral("/lgst.confdb"));
        norvane::lgst::channel_config record;
        record.gid = kGid;
        record.name = QStringLiteral("K");
        record.type = QStringLiteral("L");
        ASSERT_TRUE(db.insert_channel(record));
    }
    const QStringList args{QStringLiteral("/pathinstance=") + base, QStringLiteral("/pathstorage=") + base + QStringLiteral("/storage"),
                           QStringLiteral("/project=proj"), QStringLiteral("/nameinst=st1")};
    const QString progress_file = base + QStringLiteral("/progress");
    const std::int64_t t0 = ticks(2026, 1, 1);

    ring_op_list ops;
    ops.file(QStringLiteral("k000000"), 40 + 20000);
    QJsonObject series{{QStringLiteral("op"), QStringLiteral("series")},
                       {QStringLiteral("gid"), double(kGid)},
                       {QStringLiteral("base"), QString::number(t0)},
                       {QStringLiteral("per"), 3},
                       {QStringLiteral("count"), kPoints},
                       {QStringLiteral("file_every"), 2000},
                       {QStringLiteral("prefix"), QStringLiteral("k")},
                       {QStringLiteral("size"), 40 + 20000},
                       {QStringLiteral("progress"), progress_file},
                       {QStringLiteral("timeout"), 600}};
    ops.ops.append(series);
    auto writer = start_ring_writer(buffer, QByteArrayLiteral("proj"), ops);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    auto start_child = [&] {
        auto child = std::make_unique<QProcess>();
        child->setStandardOutputFile(QProcess::nullDevice());
        child->setStandardErrorFile(QProcess::nullDevice());
        child->start(QString::fromUtf8(LGST_RING_HOST), args);
        child->waitForStarted(30000);
        return child;
    };
    int kills_with_a_tail = 0;
    auto check_stored = [&](int at_least, bool exact_total) {
        if (reopen_like_a_restart(base + QStringLiteral("/storage/proj/lgst"), kGid, QStringLiteral("L")))
            ++kills_with_a_tail;
        bool ok = false;
        const QJsonObject answer = read_with_python(channel, &ok);
        const std::vector<record> stored = ok ? python_records(answer) : std::vector<record>{};
        // A prefix of the written points, each once.
        for (std::size_t i = 0; i < stored.size(); ++i)
            if (stored[i].time != t0 + std::int64_t(i) * kSecond) {
                ADD_FAILURE() << "point " << i << " stored as time " << stored[i].time;
                return;
            }
        EXPECT_GE(int(stored.size()), at_least) << "every acknowledged point is stored\n" << problems_of(answer);
        if (exact_total) {
            EXPECT_EQ(int(stored.size()), kPoints);
        }
    };

    std::uniform_int_distribution<int> pause(50, 700);
    int rounds_with_progress = 0;
    int last_acknowledged = 0;
    // Points the ring no longer holds unacknowledged.
    auto acknowledged_now = [&] {
        const int written = progress(progress_file);
        const QJsonObject unacked = scan(buffer);
        if (unacked.value(QStringLiteral("first_unacked_time")).isNull())
            return written;
        return int((unacked.value(QStringLiteral("first_unacked_time")).toString().toLongLong() - t0) / kSecond);
    };
    for (int round = 0; round < 30; ++round) {
        auto child = start_child();
        // A child that never started has no id: kill(0) would hit this test's own process group.
        const pid_t pid = static_cast<pid_t>(child->processId());
        ASSERT_GT(pid, 0) << "the storage child starts";
        // Every other kill waits first until the child acknowledges something new, so that kills
        // fall while the storage works however slowly the child starts (a loaded machine, an
        // instrumented build); the others fall at any moment, startup and recovery included.
        if (round % 2 == 1)
            eventually([&] { return last_acknowledged >= kPoints || acknowledged_now() > last_acknowledged; },
                       std::chrono::seconds(120));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        ::kill(pid, SIGKILL);
        // Only a child that is gone leaves files that no longer change.
        child->waitForFinished(120000);
        ASSERT_EQ(child->state(), QProcess::NotRunning) << "the killed child ends";
        const int acknowledged = acknowledged_now();
        SCOPED_TRACE(round);
        if (acknowledged > last_acknowledged)
            ++rounds_with_progress;
        last_acknowledged = std::max(last_acknowledged, acknowledged);
        check_stored(acknowledged, false);
        if (HasFailure())
            break;
    }
    std::cerr << "acknowledged " << last_acknowledged << " points, progress in " << rounds_with_progress
              << " of 30 rounds, " << kills_with_a_tail << " kills left a tail past the index\n";
    EXPECT_GT(rounds_with_progress, 5) << "the kills fell while the storage worked";
    auto child = start_child();
    ASSERT_TRUE(writer->waitForFinished(600000));
    EXPECT_EQ(writer->exitCode(), 0);
    ASSERT_TRUE(eventually([&] { return scan(buffer).value(QStringLiteral("first_unacked_time")).isNull(); },
                           std::chrono::seconds(120)))
        << "the ring drains";
    child->kill();
    child->waitForFinished(30000);
    check_stored(kPoints, true);
}
