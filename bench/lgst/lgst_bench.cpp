// The long-term storage beside SQLite, PostgreSQL 15 and InfluxDB 1.6, one run on the same points.
//
// Ingest: 1,000,000 points spread over 1, 100, 1,000 or 10,000 channels, in trains of 50 points
// per channel (as the ring hands them over), in the steady state: every channel already holds one
// train (its files, its rows, its series) before the clock starts. Every side syncs what it
// acknowledges (a power loss costs only what was not yet acknowledged):
//   - the engine: through channels with the filter off and a flush of every storage (data files
//     and new files' folders synced, index entries written and their files synced once a minute:
//     an open completes an index from its data file, as InfluxDB rebuilds its index from its WAL)
//     after every 10,000 points, the peers' batch (column "engine",
//     the one the goals judge: both sides lose as much at a power loss); and, as the station runs
//     it, with the filter off, then on, a flush once a second and at the end, as the ring's reader
//     acknowledges in service (columns "1/s", "1/s+filt": one or two flushes against the peers'
//     100 syncs, printed for what the station gets, judged by no goal);
//   - SQLite: one table keyed (gid, time), WITHOUT ROWID, WAL, synchronous=FULL, 10,000-row
//     transactions;
//   - PostgreSQL 15: the same table filled with COPY in batches of 10,000 rows, fsync and
//     synchronous_commit on, on a server this program starts (bench/lgst/postgres_peer.h);
//   - InfluxDB 1.6: measurement "points", tag gid, fields value (float) and state (integer),
//     written in line protocol in batches of 10,000 lines, its WAL synced at every write, on a
//     server this program starts (bench/lgst/influx_peer.h); a database per case.
// The points go to every side in the same order. Bytes are disk blocks used (st_blocks) once each
// side has settled: the engine after its flush, SQLite after a WAL checkpoint, PostgreSQL its
// table with indexes after CHECKPOINT, InfluxDB its shards and WAL once its compaction has ended.
// Checkpoint: the cost of one acknowledgement of the ring with 1, 100, 1,000 or 10,000 channels
// each written since the last one (one train each): the flush of every storage, syncs included.
// Reads: one channel with 30 days of points every 10 s, read back for the last hour, the last
// day and all 30 days (the engine through its read operation, the others with a range query).
//
// Output: Google Benchmark counters per case, then a summary with every side's figure, the
// ratios and the goals (ingest synced every batch as the peers are: >= 3x InfluxDB's and >= 1.5x
// the faster of SQLite and PostgreSQL at every channel count, the engine's cost per point flat
// from 100 to 10,000 channels; bytes per point <= 0.6x SQLite's with the filter off; reads no
// slower than SQLite, 30 days at most 0.5x), and the engine's time split into its flushes and the
// rest: a flush writes what is staged and syncs the data file of every channel written since the
// last one, so its cost follows the channels written more than the points, while the rest stays flat
// per point. A side that cannot start is skipped with a line. The temporary folders are removed
// at the end.
#include "bench/lgst/influx_peer.h"
#include "bench/lgst/manager_double.h"
#include "bench/lgst/postgres_peer.h"
#include "lgst/processing/channels/lgst_channel.h"
#include "lgst/processing/operations/lgst_operation_read.h"
#include "lgst/processing/operations/lgst_operation_write.h"
#include "lgst/storage/lgst_storage_manager.h"
#include "platform/win/time.h"
#include "tests/support/freeport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace norvane::lgst;

namespace {

constexpr long long kPoints = 1000000;
constexpr int kTrain = 50;
constexpr long long kBatch = 10000; // points made durable at once, on every side
constexpr std::int64_t kSecond = 10000000;
const std::int64_t kStart = 133500000000000000LL; // 2024
constexpr int kReadPoints = 30 * 24 * 360;         // 30 days every 10 s

// Point k of channel c: one every 10 s, a slow wave with a little noise, state changes now and
// then. The same for every engine.
struct point {
    std::int64_t time;
    float value;
    std::uint8_t state;
};
point make_point(int c, long long k)
{
    const double x = static_cast<double>(k);
    const std::uint32_t h = static_cast<std::uint32_t>((k * 2654435761ULL) ^ static_cast<std::uint32_t>(c * 40503));
    const float value = static_cast<float>(50.0 + 20.0 * std::sin(x / 300.0 + c) + (h % 100) / 1000.0);
    return {kStart + k * 10 * kSecond, value, static_cast<std::uint8_t>(1 + (k / 5000) % 2)};
}

std::string train_bytes(int c, long long from, int n)
{
    std::string out(static_cast<std::size_t>(n) * 14, '\0');
    for (int i = 0; i < n; ++i) {
        const point p = make_point(c, from + i);
        char* q = out.data() + i * 14;
        std::memcpy(q, &p.time, 8);
        std::memcpy(q + 8, &p.value, 4);
        q[12] = static_cast<char>(p.state);
    }
    return out;
}

std::int64_t folder_bytes(const QString& dir) { return lgstbench::used_bytes(dir.toStdString()); }

struct result {
    double points_per_second = 0;
    double bytes_per_point = 0;
    double flush_seconds = 0; // the engine's: of its time, the flushes' (syncs included)
    int flushes = 0;
};
std::map<std::string, result> g_ingest;         // "<engine>/<channels>"
std::map<std::string, double> g_read_ms;         // "<engine>/<span>"
std::map<int, double> g_checkpoint_ms;           // channels -> ms per checkpoint
std::vector<int> g_influx_unsettled;             // channel counts whose compaction did not end in time

using lgstbench::manager_double;

// ---- The engine

struct engine {
    explicit engine(const QString& root)
    {
        storage::set_storage_root(root);
    }
    ~engine()
    {
        channels.clear();
        storage::lgst_storage_manager::destroy();
    }
    void open(int count, const char* type, std::uint32_t base = 1)
    {
        configs.resize(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) {
            configs[c].gid = base + static_cast<std::uint32_t>(c);
            configs[c].type = QString::fromLatin1(type);
            configs[c].eps = 0.05;
            channels.push_back(std::make_unique<channel::lgst_channel>(&configs[c], &manager));
        }
    }
    void write(int c, const std::string& bytes)
    {
        const QByteArray data = QByteArrayLiteral("cmd=write&gid=") + QByteArray::number(configs[c].gid);
        channels[c]->put(std::make_unique<communication::lgst_task>(static_cast<std::size_t>(data.size()), data.constData(),
                                                                    bytes.size(), bytes.data(), std::size_t(0), nullptr));
        channels[c]->run();
    }
    manager_double manager;
    std::vector<channel_config> configs;
    std::vector<std::unique_ptr<channel::lgst_channel>> channels;
};

// Flushes: once a second (the ring reader's checkpoint) or after every kBatch points.
void BM_EngineIngest(benchmark::State& state, bool filter, bool per_batch)
{
    const int channels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        operation::global_data_filter() = filter ? 1 : 0;
        double seconds = 0;
        double flush_seconds = 0;
        int flushes = 0;
        {
            engine e(dir.path());
            e.open(channels, "A");
            const long long per_channel = kPoints / channels;
            // Steady state: every channel holds a train already (its files exist), not timed.
            for (int c = 0; c < channels; ++c)
                e.write(c, train_bytes(c, -kTrain, kTrain));
            storage::lgst_storage_manager::instance()->flush_all();
            const auto started = std::chrono::steady_clock::now();
            long long unsynced = 0;
            auto last_flush = started;
            bool flushed = true;
            const auto timed_flush = [&] {
                const auto from = std::chrono::steady_clock::now();
                const bool ok = storage::lgst_storage_manager::instance()->flush_all();
                flush_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
                ++flushes;
                return ok;
            };
            for (long long k = 0; k < per_channel; k += kTrain) {
                for (int c = 0; c < channels; ++c) {
                    e.write(c, train_bytes(c, k, kTrain));
                    unsynced += kTrain;
                    const bool due = per_batch ? unsynced >= kBatch
                                               : (unsynced >= kBatch && std::chrono::steady_clock::now() - last_flush >= std::chrono::seconds(1));
                    if (due) {
                        flushed = timed_flush() && flushed;
                        unsynced = 0;
                        last_flush = std::chrono::steady_clock::now();
                    }
                }
            }
            if (!timed_flush() || !flushed)
                state.SkipWithError("flush failed");
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        const double bytes = static_cast<double>(folder_bytes(dir.path()));
        result r{static_cast<double>(kPoints) / seconds, bytes / static_cast<double>(kPoints + channels * kTrain), flush_seconds, flushes};
        g_ingest[(per_batch ? "engine/batch/" : filter ? "engine+filter/" : "engine/") + std::to_string(channels)] = r;
        state.counters["points_per_s"] = r.points_per_second;
        state.counters["bytes_per_point"] = r.bytes_per_point;
        state.SetIterationTime(seconds);
        operation::global_data_filter() = 1;
    }
}

// One checkpoint of the ring: every channel got a train since the last one; the flush of every
// storage (refresh and sync) is timed.
void BM_EngineCheckpoint(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int rounds = channels >= 1000 ? 5 : 20;
    for (auto _ : state) {
        QTemporaryDir dir;
        double seconds = 0;
        {
            engine e(dir.path());
            e.open(channels, "A");
            for (int c = 0; c < channels; ++c)
                e.write(c, train_bytes(c, -kTrain, kTrain));
            storage::lgst_storage_manager::instance()->flush_all();
            for (int r = 0; r < rounds; ++r) {
                for (int c = 0; c < channels; ++c)
                    e.write(c, train_bytes(c, static_cast<long long>(r) * kTrain, kTrain));
                const auto started = std::chrono::steady_clock::now();
                if (!storage::lgst_storage_manager::instance()->flush_all())
                    state.SkipWithError("flush failed");
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            }
        }
        g_checkpoint_ms[channels] = seconds * 1000.0 / rounds;
        state.counters["ms_per_checkpoint"] = g_checkpoint_ms[channels];
        state.counters["us_per_channel"] = seconds * 1e6 / rounds / channels;
        state.SetIterationTime(seconds / rounds);
    }
}

// ---- SQLite

sqlite3* open_sqlite(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE points(gid INTEGER NOT NULL, time INTEGER NOT NULL, value REAL NOT NULL, state INTEGER NOT NULL,"
                 " PRIMARY KEY(gid, time)) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    return db;
}

void sqlite_insert(sqlite3* db, int channels, long long per_channel, std::uint32_t base, long long first = 0)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO points VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    long long in_transaction = 0;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (long long k = first; k < first + per_channel; k += kTrain) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < kTrain && k + i < first + per_channel; ++i) {
                const point p = make_point(c, k + i);
                sqlite3_bind_int64(insert, 1, base + static_cast<std::uint32_t>(c));
                sqlite3_bind_int64(insert, 2, p.time);
                sqlite3_bind_double(insert, 3, p.value);
                sqlite3_bind_int(insert, 4, p.state);
                sqlite3_step(insert);
                sqlite3_reset(insert);
                if (++in_transaction == kBatch) {
                    sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
                    in_transaction = 0;
                }
            }
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
}

void BM_SqliteIngest(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/points.db");
        sqlite3* db = open_sqlite(path);
        sqlite_insert(db, channels, kTrain, 1, -kTrain); // the same steady state, not timed
        const auto started = std::chrono::steady_clock::now();
        sqlite_insert(db, channels, kPoints / channels, 1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_close(db);
        const double bytes = static_cast<double>(folder_bytes(dir.path()));
        result r{static_cast<double>(kPoints) / seconds, bytes / static_cast<double>(kPoints + channels * kTrain)};
        g_ingest["sqlite/" + std::to_string(channels)] = r;
        state.counters["points_per_s"] = r.points_per_second;
        state.counters["bytes_per_point"] = r.bytes_per_point;
        state.SetIterationTime(seconds);
    }
}

// ---- PostgreSQL 15

using lgstbench::postgres_server;
postgres_server* g_pg = nullptr;

// The points of `channels` channels from `first` on, in the ingest's order: train by train, channel
// by channel, `line` writing one point; `flush` takes each batch of kBatch lines.
template <typename Line, typename Flush>
bool batched(int channels, long long per_channel, long long first, Line line, Flush flush)
{
    std::string batch;
    long long rows = 0;
    for (long long k = first; k < first + per_channel; k += kTrain) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < kTrain && k + i < first + per_channel; ++i) {
                line(batch, c, make_point(c, k + i));
                if (++rows == kBatch) {
                    if (!flush(batch))
                        return false;
                    batch.clear();
                    rows = 0;
                }
            }
        }
    }
    return rows == 0 || flush(batch);
}

bool pg_copy(postgres_server& pg, int channels, long long per_channel, std::uint32_t base, long long first = 0)
{
    return batched(
        channels, per_channel, first,
        [base](std::string& batch, int c, const point& p) {
            char line[96];
            const int n = std::snprintf(line, sizeof line, "%u\t%lld\t%.9g\t%u\n", base + static_cast<std::uint32_t>(c),
                                        static_cast<long long>(p.time), static_cast<double>(p.value), p.state);
            batch.append(line, static_cast<std::size_t>(n));
        },
        [&pg](const std::string& batch) { return pg.copy("points", batch); });
}

void BM_PostgresIngest(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!g_pg || !g_pg->conn()) {
            state.SkipWithError(("PostgreSQL skipped: " + g_pg->skip()).c_str());
            return;
        }
        g_pg->exec("DROP TABLE IF EXISTS points");
        g_pg->exec("CREATE TABLE points(gid bigint NOT NULL, time bigint NOT NULL, value real NOT NULL, state smallint NOT NULL,"
                   " PRIMARY KEY(gid, time))");
        pg_copy(*g_pg, channels, kTrain, 1, -kTrain); // the same steady state, not timed
        const auto started = std::chrono::steady_clock::now();
        if (!pg_copy(*g_pg, channels, kPoints / channels, 1))
            state.SkipWithError("COPY failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        g_pg->exec("CHECKPOINT");
        PGresult* r = PQexec(g_pg->conn(), "SELECT pg_total_relation_size('points')");
        const double bytes = PQntuples(r) ? std::atof(PQgetvalue(r, 0, 0)) : 0;
        PQclear(r);
        result res{static_cast<double>(kPoints) / seconds, bytes / static_cast<double>(kPoints + channels * kTrain)};
        g_ingest["postgres/" + std::to_string(channels)] = res;
        state.counters["points_per_s"] = res.points_per_second;
        state.counters["bytes_per_point"] = res.bytes_per_point;
        state.SetIterationTime(seconds);
    }
}


// ---- InfluxDB 1.6

using lgstbench::influx_server;
influx_server* g_influx = nullptr;

// Seconds since 1970 of a point's time (100 ns ticks since 1601).
long long unix_seconds(std::int64_t ticks) { return (ticks - 116444736000000000LL) / kSecond; }
long long unix_nanoseconds(std::int64_t ticks) { return (ticks - 116444736000000000LL) * 100; }

bool influx_write(influx_server& db, const std::string& name, int channels, long long per_channel, std::uint32_t base,
                  long long first = 0)
{
    return batched(
        channels, per_channel, first,
        [base](std::string& batch, int c, const point& p) {
            char line[112];
            const int n = std::snprintf(line, sizeof line, "points,gid=%u value=%.9g,state=%ui %lld\n", base + static_cast<std::uint32_t>(c),
                                        static_cast<double>(p.value), p.state, unix_seconds(p.time));
            batch.append(line, static_cast<std::size_t>(n));
        },
        [&db, &name](const std::string& batch) { return db.write(name, batch); });
}

void BM_InfluxIngest(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!g_influx || !g_influx->ready()) {
            state.SkipWithError(("InfluxDB skipped: " + g_influx->skip()).c_str());
            return;
        }
        const std::string name = "ingest" + std::to_string(channels);
        g_influx->query("DROP DATABASE " + name);
        if (!g_influx->query("CREATE DATABASE " + name)) {
            state.SkipWithError("CREATE DATABASE failed");
            return;
        }
        influx_write(*g_influx, name, channels, kTrain, 1, -kTrain); // the same steady state, not timed
        const auto started = std::chrono::steady_clock::now();
        if (!influx_write(*g_influx, name, channels, kPoints / channels, 1))
            state.SkipWithError("write failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!g_influx->settle(name, std::chrono::seconds(300)))
            g_influx_unsettled.push_back(channels);
        const double bytes = static_cast<double>(g_influx->bytes_of(name));
        g_influx->query("DROP DATABASE " + name);
        result res{static_cast<double>(kPoints) / seconds, bytes / static_cast<double>(kPoints + channels * kTrain)};
        g_ingest["influx/" + std::to_string(channels)] = res;
        state.counters["points_per_s"] = res.points_per_second;
        state.counters["bytes_per_point"] = res.bytes_per_point;
        state.SetIterationTime(seconds);
    }
}

// ---- Reads: one channel, 30 days every 10 s

struct read_fixture {
    QTemporaryDir dir;
    std::unique_ptr<engine> e;
    sqlite3* db = nullptr;
    bool pg = false;
    bool influx = false;
    read_fixture()
    {
        operation::global_data_filter() = 0;
        e = std::make_unique<engine>(dir.path() + QStringLiteral("/lgst"));
        e->open(1, "A", 500000);
        for (long long k = 0; k < kReadPoints; k += kTrain)
            e->write(0, train_bytes(0, k, static_cast<int>(std::min<long long>(kTrain, kReadPoints - k))));
        storage::lgst_storage_manager::instance()->flush_all();
        operation::global_data_filter() = 1;
        db = open_sqlite(dir.path() + QStringLiteral("/read.db"));
        sqlite_insert(db, 1, kReadPoints, 500000);
        if (g_pg && g_pg->conn()) {
            g_pg->exec("DROP TABLE IF EXISTS points");
            g_pg->exec("CREATE TABLE points(gid bigint NOT NULL, time bigint NOT NULL, value real NOT NULL, state smallint NOT NULL,"
                       " PRIMARY KEY(gid, time))");
            pg = pg_copy(*g_pg, 1, kReadPoints, 500000);
            g_pg->exec("VACUUM ANALYZE points");
        }
        if (g_influx && g_influx->ready()) {
            g_influx->query("DROP DATABASE reads");
            influx = g_influx->query("CREATE DATABASE reads") && influx_write(*g_influx, "reads", 1, kReadPoints, 500000);
            // Read from its shards, as a history a day old would be.
            influx = g_influx->settle("reads", std::chrono::seconds(300)) && influx;
        }
    }
    ~read_fixture()
    {
        sqlite3_close(db);
        e.reset();
    }
};
// Made at the first read benchmark, after every ingest benchmark has run (they destroy the
// storage manager when they end).
std::unique_ptr<read_fixture> g_read_fixture;
read_fixture* reads()
{
    if (!g_read_fixture)
        g_read_fixture = std::make_unique<read_fixture>();
    return g_read_fixture.get();
}

std::int64_t span_ticks(int span)
{
    switch (span) {
    case 0: return 3600LL * kSecond;
    case 1: return 86400LL * kSecond;
    default: return 30LL * 86400 * kSecond;
    }
}
const char* span_name(int span) { return span == 0 ? "hour" : span == 1 ? "day" : "30days"; }

QString text_of(std::int64_t t)
{
    SYSTEMTIME st{};
    FILETIME ft = win::toFileTime(static_cast<ULONGLONG>(t));
    FileTimeToSystemTime(&ft, &st);
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                             st.wMilliseconds);
}

void BM_EngineRead(benchmark::State& state)
{
    reads(); // made before the clock runs
    const int span = static_cast<int>(state.range(0));
    const std::int64_t end = kStart + (kReadPoints - 1) * 10 * kSecond;
    const std::int64_t from = end - span_ticks(span) + 10 * kSecond;
    std::size_t bytes = 0;
    for (auto _ : state) {
        reads()->e->manager.bytes = 0;
        auto task = std::make_unique<communication::lgst_task>(
            QString(), QString(), QStringLiteral("cmd=read&gid=500000&from=%1&to=%2").arg(text_of(from), text_of(end)), QString(),
            QStringLiteral("s_id=1"));
        operation::lgst_operation_read read(reads()->e->channels[0].get(), std::move(task));
        read.run();
        bytes = reads()->e->manager.bytes;
    }
    state.counters["points"] = static_cast<double>(bytes / 14);
}

void BM_SqliteRead(benchmark::State& state)
{
    reads(); // made before the clock runs
    const int span = static_cast<int>(state.range(0));
    const std::int64_t end = kStart + (kReadPoints - 1) * 10 * kSecond;
    const std::int64_t from = end - span_ticks(span) + 10 * kSecond;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(reads()->db, "SELECT time, value, state FROM points WHERE gid = ?1 AND time BETWEEN ?2 AND ?3", -1, &q, nullptr);
    std::vector<char> out;
    for (auto _ : state) {
        out.clear();
        sqlite3_bind_int64(q, 1, 500000);
        sqlite3_bind_int64(q, 2, from);
        sqlite3_bind_int64(q, 3, end);
        while (sqlite3_step(q) == SQLITE_ROW) {
            char rec[14];
            const std::int64_t t = sqlite3_column_int64(q, 0);
            const float v = static_cast<float>(sqlite3_column_double(q, 1));
            std::memcpy(rec, &t, 8);
            std::memcpy(rec + 8, &v, 4);
            rec[12] = static_cast<char>(sqlite3_column_int(q, 2));
            rec[13] = 0;
            out.insert(out.end(), rec, rec + 14);
        }
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    state.counters["points"] = static_cast<double>(out.size() / 14);
}

void BM_PostgresRead(benchmark::State& state)
{
    reads(); // made before the clock runs
    if (!reads()->pg) {
        state.SkipWithError(("PostgreSQL skipped: " + g_pg->skip()).c_str());
        return;
    }
    const int span = static_cast<int>(state.range(0));
    const std::int64_t end = kStart + (kReadPoints - 1) * 10 * kSecond;
    const std::int64_t from = end - span_ticks(span) + 10 * kSecond;
    const std::string f = std::to_string(from), t = std::to_string(end);
    const char* params[] = {"500000", f.c_str(), t.c_str()};
    long long rows = 0;
    for (auto _ : state) {
        PGresult* r = PQexecParams(g_pg->conn(), "SELECT time, value, state FROM points WHERE gid = $1 AND time BETWEEN $2 AND $3",
                                   3, nullptr, params, nullptr, nullptr, 0);
        rows = PQntuples(r);
        std::vector<char> out;
        out.reserve(static_cast<std::size_t>(rows) * 14);
        for (long long i = 0; i < rows; ++i) {
            char rec[14] = {};
            const std::int64_t tt = std::atoll(PQgetvalue(r, static_cast<int>(i), 0));
            const float v = std::strtof(PQgetvalue(r, static_cast<int>(i), 1), nullptr);
            std::memcpy(rec, &tt, 8);
            std::memcpy(rec + 8, &v, 4);
            rec[12] = static_cast<char>(std::atoi(PQgetvalue(r, static_cast<int>(i), 2)));
            out.insert(out.end(), rec, rec + 14);
        }
        PQclear(r);
    }
    state.counters["points"] = static_cast<double>(rows);
}


// The points of an InfluxDB answer ({"results":[{"series":[{..."values":[[t,v,s],...]}]}]}) as
// the engine's records; the number of points.
std::size_t influx_records(const std::string& json, std::vector<char>& out)
{
    out.clear();
    std::size_t at = json.find("\"values\":[");
    if (at == std::string::npos)
        return 0;
    const char* q = json.c_str() + at + 10;
    while (*q == '[') {
        char* next = nullptr;
        const long long t = std::strtoll(q + 1, &next, 10);
        const float v = std::strtof(next + 1, &next);
        const long s = std::strtol(next + 1, &next, 10);
        char rec[14] = {};
        const std::int64_t ticks = t * kSecond + 116444736000000000LL;
        std::memcpy(rec, &ticks, 8);
        std::memcpy(rec + 8, &v, 4);
        rec[12] = static_cast<char>(s);
        out.insert(out.end(), rec, rec + 14);
        q = next + 1; // past ']'
        if (*q == ',')
            ++q;
    }
    return out.size() / 14;
}

void BM_InfluxRead(benchmark::State& state)
{
    reads(); // made before the clock runs
    if (!reads()->influx) {
        state.SkipWithError(("InfluxDB skipped: " + g_influx->skip()).c_str());
        return;
    }
    const int span = static_cast<int>(state.range(0));
    const std::int64_t end = kStart + (kReadPoints - 1) * 10 * kSecond;
    const std::int64_t from = end - span_ticks(span) + 10 * kSecond;
    const std::string statement = "SELECT value, state FROM points WHERE gid = '500000' AND time >= " + std::to_string(unix_nanoseconds(from))
                                  + " AND time <= " + std::to_string(unix_nanoseconds(end));
    std::string answer;
    std::vector<char> out;
    std::size_t points = 0;
    for (auto _ : state) {
        if (!g_influx->query(statement, &answer, "reads")) {
            state.SkipWithError("query failed");
            return;
        }
        points = influx_records(answer, out);
    }
    state.counters["points"] = static_cast<double>(points);
}

// Records each read benchmark's mean time per read.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            if (name.find("Read") == std::string::npos || r.iterations == 0 || r.error_occurred)
                continue;
            const double ms = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1 : r.time_unit == benchmark::kMicrosecond ? 1e-3 : 1e-6);
            const std::string engine = name.find("Engine") != std::string::npos   ? "engine"
                                     : name.find("Sqlite") != std::string::npos ? "sqlite"
                                     : name.find("Influx") != std::string::npos ? "influx"
                                                                                 : "postgres";
            const int span = name.back() - '0';
            g_read_ms[engine + "/" + span_name(span)] = ms;
        }
    }
};

double ratio(double a, double b) { return b > 0 ? a / b : 0; }
const char* verdict(bool met) { return met ? "met" : "missed"; }

void print_summary()
{
    std::printf("\n== long-term storage beside SQLite, PostgreSQL 15 and InfluxDB 1.6 (every side syncs what it acknowledges "
                "every batch of %lld points; the engine also once a second, as the station's ring reader acknowledges)\n",
                kBatch);
    if (!g_pg->skip().empty())
        std::printf("PostgreSQL 15 skipped: %s\n", g_pg->skip().c_str());
    if (!g_influx->skip().empty())
        std::printf("InfluxDB skipped: %s\n", g_influx->skip().c_str());
    for (int channels : g_influx_unsettled)
        std::printf("InfluxDB at %d channels: compaction had not ended after 300 s; its bytes are counted as they stood\n", channels);
    constexpr int kCounts[] = {1, 100, 1000, 10000};
    // The goals compare the same durability: the engine synced every batch, as the peers are.
    constexpr double kInfluxGoal = 3, kFasterGoal = 1.5;
    const auto key = [](const char* side, int channels) { return side + std::to_string(channels); };
    const auto faster_sql = [&](int channels) {
        return std::max(g_ingest[key("sqlite/", channels)].points_per_second, g_ingest[key("postgres/", channels)].points_per_second);
    };
    const auto met_at = [&](int channels) {
        const double e = g_ingest[key("engine/batch/", channels)].points_per_second;
        return ratio(e, g_ingest[key("influx/", channels)].points_per_second) >= kInfluxGoal && ratio(e, faster_sql(channels)) >= kFasterGoal;
    };
    std::printf("ingest, points per second (engine: synced every batch; 1/s: once a second, as the station runs)\n"
                "%-10s %12s %12s %12s %12s %9s %9s %7s %12s %12s %9s %9s\n",
                "channels", "engine", "sqlite", "postgres", "influx", "x influx", "x faster", "goals", "1/s", "1/s+filt", "1/s x i", "us/pt");
    for (int channels : kCounts) {
        const result eb = g_ingest[key("engine/batch/", channels)], e = g_ingest[key("engine/", channels)],
                     ef = g_ingest[key("engine+filter/", channels)], s = g_ingest[key("sqlite/", channels)],
                     p = g_ingest[key("postgres/", channels)], i = g_ingest[key("influx/", channels)];
        std::printf("%-10d %12.0f %12.0f %12.0f %12.0f %9.2f %9.2f %7s %12.0f %12.0f %9.2f %9.3f\n", channels, eb.points_per_second,
                    s.points_per_second, p.points_per_second, i.points_per_second, ratio(eb.points_per_second, i.points_per_second),
                    ratio(eb.points_per_second, faster_sql(channels)), verdict(met_at(channels)), e.points_per_second,
                    ef.points_per_second, ratio(e.points_per_second, i.points_per_second),
                    eb.points_per_second > 0 ? 1e6 / eb.points_per_second : 0);
    }
    bool influx_met = true, faster_met = true;
    for (int channels : kCounts) {
        const double e = g_ingest[key("engine/batch/", channels)].points_per_second;
        influx_met = influx_met && ratio(e, g_ingest[key("influx/", channels)].points_per_second) >= kInfluxGoal;
        faster_met = faster_met && ratio(e, faster_sql(channels)) >= kFasterGoal;
    }
    const double flat = ratio(g_ingest["engine/batch/100"].points_per_second, g_ingest["engine/batch/10000"].points_per_second);
    const double flat_1s = ratio(g_ingest["engine/100"].points_per_second, g_ingest["engine/10000"].points_per_second);
    std::printf("goals (engine synced every batch, as the peers): x influx >= %.0f (%s), x faster of sqlite and postgres >= %.1f (%s), "
                "cost per point at 10,000 channels / at 100: %.2f (flat: <= 1.25, %s); once a second: %.2f\n",
                kInfluxGoal, verdict(influx_met), kFasterGoal, verdict(faster_met), flat, verdict(flat > 0 && flat <= 1.25), flat_1s);
    // Where the cost per point goes: a flush writes what is staged and syncs the data file of every
    // channel written since the last one (its index once a minute), so
    // its cost follows the channels written more than the points; the rest follows the points.
    std::printf("engine's time split (filter off): %-8s %-10s %8s %8s %12s %14s\n", "channels", "synced", "flushes", "ms", "us/channel",
                "rest us/pt");
    for (const char* side : {"engine/batch/", "engine/"}) {
        for (int channels : kCounts) {
            const result e = g_ingest[key(side, channels)];
            if (e.points_per_second <= 0)
                continue;
            const double total = static_cast<double>(kPoints) / e.points_per_second;
            // A flush syncs the channels written since the last one: a batch's trains when synced
            // every batch, about every channel once a second.
            const bool per_batch = side != std::string("engine/");
            const double written = per_batch ? std::min<double>(channels, static_cast<double>(kBatch) / kTrain) : channels;
            std::printf("%42d %-10s %8d %8.1f %12.1f %14.3f\n", channels, per_batch ? "per batch" : "1/s", e.flushes,
                        e.flush_seconds * 1000, e.flushes > 0 ? e.flush_seconds * 1e6 / (e.flushes * written) : 0,
                        (total - e.flush_seconds) * 1e6 / static_cast<double>(kPoints));
        }
    }
    for (const char* side : {"engine/batch/", "engine/"}) {
        const result r100 = g_ingest[key(side, 100)], r10000 = g_ingest[key(side, 10000)];
        if (r100.points_per_second > 0 && r10000.points_per_second > 0) {
            const double rest100 = static_cast<double>(kPoints) / r100.points_per_second - r100.flush_seconds;
            const double rest10000 = static_cast<double>(kPoints) / r10000.points_per_second - r10000.flush_seconds;
            std::printf("cost per point without the flushes (%s), at 10,000 channels / at 100: %.2f\n",
                        side == std::string("engine/") ? "1/s" : "per batch", ratio(rest10000, rest100));
        }
    }
    std::printf("bytes per point (disk blocks)\n%-10s %9s %9s %9s %9s %9s %9s\n", "channels", "engine", "+filter", "sqlite", "postgres",
                "influx", "x sqlite");
    for (int channels : {1, 100, 1000, 10000}) {
        const std::string k = std::to_string(channels);
        const result e = g_ingest["engine/" + k], ef = g_ingest["engine+filter/" + k], s = g_ingest["sqlite/" + k],
                     p = g_ingest["postgres/" + k], i = g_ingest["influx/" + k];
        std::printf("%-10d %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", channels, e.bytes_per_point, ef.bytes_per_point, s.bytes_per_point,
                    p.bytes_per_point, i.bytes_per_point, ratio(e.bytes_per_point, s.bytes_per_point));
    }
    std::printf("goal: x sqlite <= 0.6 (filter off); the record format fixes the engine's bytes per point (14 a record)\n");
    std::printf("reads of one channel, ms\n%-8s %10s %10s %10s %10s %9s %9s %9s\n", "read", "engine", "sqlite", "postgres", "influx",
                "x sqlite", "x pg", "x influx");
    for (int span = 0; span < 3; ++span) {
        const std::string n = span_name(span);
        const double e = g_read_ms["engine/" + n], s = g_read_ms["sqlite/" + n], p = g_read_ms["postgres/" + n], i = g_read_ms["influx/" + n];
        std::printf("%-8s %10.3f %10.3f %10.3f %10.3f %9.2f %9.2f %9.3f\n", n.c_str(), e, s, p, i, ratio(e, s), ratio(e, p), ratio(e, i));
    }
    std::printf("goals: x sqlite <= 1; 30days x sqlite <= 0.5 (engine's time / the peer's)\n");
    std::printf("%-10s %16s %16s\n", "checkpoint", "ms (synced)", "us per channel");
    for (const auto& [channels, ms] : g_checkpoint_ms)
        std::printf("%-10d %16.2f %16.1f\n", channels, ms, ms * 1000.0 / channels);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    postgres_server pg(true);
    g_pg = &pg;
    influx_server influx;
    g_influx = &influx;
    for (int channels : {1, 100, 1000, 10000}) {
        benchmark::RegisterBenchmark("BM_EngineIngest/filter_off", BM_EngineIngest, false, false)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_EngineIngest/filter_on", BM_EngineIngest, true, false)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_EngineIngest/filter_off_per_batch", BM_EngineIngest, false, true)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SqliteIngest", BM_SqliteIngest)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PostgresIngest", BM_PostgresIngest)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_InfluxIngest", BM_InfluxIngest)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_EngineCheckpoint", BM_EngineCheckpoint)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    for (int span = 0; span < 3; ++span) {
        benchmark::RegisterBenchmark("BM_EngineRead", BM_EngineRead)->Arg(span)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SqliteRead", BM_SqliteRead)->Arg(span)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PostgresRead", BM_PostgresRead)->Arg(span)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_InfluxRead", BM_InfluxRead)->Arg(span)->Unit(benchmark::kMillisecond);
    }
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_read_fixture.reset();
    print_summary();
    benchmark::Shutdown();
    return 0;
}
