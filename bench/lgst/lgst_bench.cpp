// The long-term storage beside SQLite and PostgreSQL 15, one run on the same points.
//
// Ingest: 1,000,000 points spread over 1, 100, 1,000 or 10,000 channels, in trains of 50 points
// per channel (as the ring hands them over), stored and flushed, in the steady state: every
// channel already holds one train (its files, its rows) before the clock starts:
//   - the engine: through channels (filter off, then on), then a flush of every storage;
//   - SQLite: one table keyed (gid, time), WITHOUT ROWID, WAL, 10,000-row transactions;
//   - PostgreSQL 15: the same table filled with COPY in batches of 10,000 rows, on a server this
//     program starts in a temporary folder on a free loopback port (as the user "postgres" when
//     run as root); skipped with a line when it cannot start.
// SQLite and PostgreSQL run without forcing their files to the disk (no fsync): they keep what
// they wrote across a killed process, not across a power loss. The engine's flush syncs its files
// (data, then index, then new files' folders), because the ring's acknowledgement rests on it: its
// ingest includes one sync of every channel at the end.
// Checkpoint: the cost of one acknowledgement of the ring with 1, 100, 1,000 or 10,000 channels
// each written since the last one (one train each): the flush of every storage, syncs included.
// Reads: one channel with 30 days of points every 10 s, read back for the last hour, the last
// day and all 30 days (the engine through its read operation, the others with a range query).
//
// Output: Google Benchmark counters per case, then a summary with the ratios against the goals
// (ingest >= 3x the faster peer; bytes per point <= 0.6x SQLite's with the filter off; reads no
// slower than SQLite, 30 days at most 0.5x). The temporary folders are removed at the end.
#include "bench/lgst/manager_double.h"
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

std::int64_t folder_bytes(const QString& dir)
{
    std::int64_t total = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

struct result {
    double points_per_second = 0;
    double bytes_per_point = 0;
};
std::map<std::string, result> g_ingest;         // "<engine>/<channels>"
std::map<std::string, double> g_read_ms;         // "<engine>/<span>"
std::map<int, double> g_checkpoint_ms;           // channels -> ms per checkpoint
std::string g_pg_skip;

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

void BM_EngineIngest(benchmark::State& state, bool filter)
{
    const int channels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        operation::global_data_filter() = filter ? 1 : 0;
        double seconds = 0;
        {
            engine e(dir.path());
            e.open(channels, "A");
            const long long per_channel = kPoints / channels;
            // Steady state: every channel holds a train already (its files exist), not timed.
            for (int c = 0; c < channels; ++c)
                e.write(c, train_bytes(c, -kTrain, kTrain));
            storage::lgst_storage_manager::instance()->flush_all();
            const auto started = std::chrono::steady_clock::now();
            for (long long k = 0; k < per_channel; k += kTrain) {
                for (int c = 0; c < channels; ++c)
                    e.write(c, train_bytes(c, k, kTrain));
            }
            if (!storage::lgst_storage_manager::instance()->flush_all())
                state.SkipWithError("flush failed");
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        const double bytes = static_cast<double>(folder_bytes(dir.path()));
        result r{static_cast<double>(kPoints) / seconds, bytes / static_cast<double>(kPoints + channels * kTrain)};
        g_ingest[(filter ? "engine+filter/" : "engine/") + std::to_string(channels)] = r;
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
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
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
                if (++in_transaction == 10000) {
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

class postgres {
public:
    postgres()
    {
        const QString bin = QStringLiteral("/usr/lib/postgresql/15/bin/");
        if (!QFileInfo::exists(bin + QStringLiteral("pg_ctl"))) {
            g_pg_skip = "PostgreSQL 15 is not installed (package postgresql-15)";
            return;
        }
        if (!m_dir.isValid()) {
            g_pg_skip = "no temporary folder";
            return;
        }
        m_data = m_dir.path() + QStringLiteral("/data");
        if (::getuid() == 0) {
            // The server refuses to run as root: it runs as the package's user.
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                g_pg_skip = "running as root and there is no user \"postgres\"";
                return;
            }
            if (::chown(m_dir.path().toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0) {
                g_pg_skip = "cannot hand the temporary folder to \"postgres\"";
                return;
            }
            m_runuser = true;
        }
        m_port = free_port();
        if (!run(bin + QStringLiteral("initdb"), {QStringLiteral("-D"), m_data, QStringLiteral("-A"), QStringLiteral("trust"),
                                                  QStringLiteral("-U"), QStringLiteral("bench"), QStringLiteral("--no-sync")})) {
            g_pg_skip = "initdb failed";
            return;
        }
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
                                               "-c full_page_writes=off")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        if (!run(bin + QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                                                  m_dir.path() + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")})) {
            g_pg_skip = "the server did not start";
            return;
        }
        m_started = true;
        m_conn = PQconnectdb(QStringLiteral("host=127.0.0.1 port=%1 user=bench dbname=postgres").arg(m_port).toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            g_pg_skip = std::string("cannot connect: ") + PQerrorMessage(m_conn);
            PQfinish(m_conn);
            m_conn = nullptr;
        }
    }
    ~postgres()
    {
        if (m_conn)
            PQfinish(m_conn);
        if (m_started)
            run(QStringLiteral("/usr/lib/postgresql/15/bin/pg_ctl"),
                {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    PGconn* conn() const { return m_conn; }
    bool exec(const char* sql)
    {
        PGresult* r = PQexec(m_conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        return ok;
    }

private:
    static int free_port() { return testsupport::freePort(); }
    bool run(const QString& program, const QStringList& args)
    {
        QProcess p;
        if (m_runuser)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
        else
            p.start(program, args);
        if (!p.waitForFinished(120000))
            return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_data;
    int m_port = 0;
    bool m_runuser = false;
    bool m_started = false;
    PGconn* m_conn = nullptr;
};

postgres* g_pg = nullptr;

bool pg_copy(PGconn* conn, int channels, long long per_channel, std::uint32_t base, long long first = 0)
{
    std::string batch;
    long long rows = 0;
    auto send = [&]() {
        PGresult* r = PQexec(conn, "COPY points FROM STDIN");
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!ok)
            return false;
        PQputCopyData(conn, batch.data(), static_cast<int>(batch.size()));
        PQputCopyEnd(conn, nullptr);
        r = PQgetResult(conn);
        const bool done = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        batch.clear();
        rows = 0;
        return done;
    };
    char line[96];
    for (long long k = first; k < first + per_channel; k += kTrain) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < kTrain && k + i < first + per_channel; ++i) {
                const point p = make_point(c, k + i);
                const int n = std::snprintf(line, sizeof line, "%u\t%lld\t%.9g\t%u\n", base + static_cast<std::uint32_t>(c),
                                            static_cast<long long>(p.time), static_cast<double>(p.value), p.state);
                batch.append(line, static_cast<std::size_t>(n));
                if (++rows == 10000 && !send())
                    return false;
            }
        }
    }
    return rows == 0 || send();
}

void BM_PostgresIngest(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!g_pg || !g_pg->conn()) {
            state.SkipWithError(("PostgreSQL skipped: " + g_pg_skip).c_str());
            return;
        }
        g_pg->exec("DROP TABLE IF EXISTS points");
        g_pg->exec("CREATE TABLE points(gid bigint NOT NULL, time bigint NOT NULL, value real NOT NULL, state smallint NOT NULL,"
                   " PRIMARY KEY(gid, time))");
        pg_copy(g_pg->conn(), channels, kTrain, 1, -kTrain); // the same steady state, not timed
        const auto started = std::chrono::steady_clock::now();
        if (!pg_copy(g_pg->conn(), channels, kPoints / channels, 1))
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

// ---- Reads: one channel, 30 days every 10 s

struct read_fixture {
    QTemporaryDir dir;
    std::unique_ptr<engine> e;
    sqlite3* db = nullptr;
    bool pg = false;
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
            pg = pg_copy(g_pg->conn(), 1, kReadPoints, 500000);
            g_pg->exec("VACUUM ANALYZE points");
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
        state.SkipWithError(("PostgreSQL skipped: " + g_pg_skip).c_str());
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
            const std::string engine = name.find("Engine") != std::string::npos ? "engine" : name.find("Sqlite") != std::string::npos ? "sqlite" : "postgres";
            const int span = name.back() - '0';
            g_read_ms[engine + "/" + span_name(span)] = ms;
        }
    }
};

void print_summary()
{
    std::printf("\n== long-term storage beside SQLite and PostgreSQL 15 (the engine syncs at its flush, the others never)\n");
    if (!g_pg_skip.empty())
        std::printf("PostgreSQL 15 skipped: %s\n", g_pg_skip.c_str());
    std::printf("%-10s %14s %14s %14s %14s %10s %8s %8s %8s\n", "channels", "engine pts/s", "+filter pts/s", "sqlite pts/s",
                "postgres pts/s", "ingest x", "B/pt", "sq B/pt", "B/pt x");
    for (int channels : {1, 100, 1000, 10000}) {
        const std::string k = std::to_string(channels);
        const result e = g_ingest["engine/" + k], ef = g_ingest["engine+filter/" + k], s = g_ingest["sqlite/" + k],
                     p = g_ingest["postgres/" + k];
        const double faster = std::max(s.points_per_second, p.points_per_second);
        std::printf("%-10d %14.0f %14.0f %14.0f %14.0f %10.2f %8.2f %8.2f %8.2f\n", channels, e.points_per_second,
                    ef.points_per_second, s.points_per_second, p.points_per_second, faster > 0 ? e.points_per_second / faster : 0,
                    e.bytes_per_point, s.bytes_per_point, s.bytes_per_point > 0 ? e.bytes_per_point / s.bytes_per_point : 0);
        if (p.bytes_per_point > 0 || ef.bytes_per_point > 0)
            std::printf("%-10s filter on: %.2f B/pt; postgres: %.2f B/pt\n", "", ef.bytes_per_point, p.bytes_per_point);
    }
    std::printf("goals: ingest x >= 3 (against the faster peer); B/pt x <= 0.6 (filter off)\n");
    std::printf("%-8s %12s %12s %12s %10s\n", "read", "engine ms", "sqlite ms", "postgres ms", "x sqlite");
    for (int span = 0; span < 3; ++span) {
        const std::string n = span_name(span);
        const double e = g_read_ms["engine/" + n], s = g_read_ms["sqlite/" + n], p = g_read_ms["postgres/" + n];
        std::printf("%-8s %12.3f %12.3f %12.3f %10.2f\n", n.c_str(), e, s, p, s > 0 ? e / s : 0);
    }
    std::printf("goals: read x <= 1; 30days x <= 0.5\n");
    std::printf("%-10s %16s %16s\n", "checkpoint", "ms (synced)", "us per channel");
    for (const auto& [channels, ms] : g_checkpoint_ms)
        std::printf("%-10d %16.2f %16.1f\n", channels, ms, ms * 1000.0 / channels);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    postgres pg;
    g_pg = &pg;
    for (int channels : {1, 100, 1000, 10000}) {
        benchmark::RegisterBenchmark("BM_EngineIngest/filter_off", BM_EngineIngest, false)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_EngineIngest/filter_on", BM_EngineIngest, true)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SqliteIngest", BM_SqliteIngest)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PostgresIngest", BM_PostgresIngest)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_EngineCheckpoint", BM_EngineCheckpoint)->Arg(channels)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    for (int span = 0; span < 3; ++span) {
        benchmark::RegisterBenchmark("BM_EngineRead", BM_EngineRead)->Arg(span)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SqliteRead", BM_SqliteRead)->Arg(span)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PostgresRead", BM_PostgresRead)->Arg(span)->Unit(benchmark::kMillisecond);
    }
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_read_fixture.reset();
    print_summary();
    benchmark::Shutdown();
    return 0;
}
