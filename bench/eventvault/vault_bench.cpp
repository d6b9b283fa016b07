// The event vault beside SQLite on the same work, in the same run.
//
// Appending: 1, 100 and 1,000 parameters, each given trains of 100 events in turn (one
// iteration: one train for every parameter), a fixed number of trains on both sides: 2,000 for
// one parameter, 100 for 100, 50 for 1,000, so that every parameter fills at least one whole
// segment (50 trains) and starts the next, as in a server that runs for long. The first write
// of a segment makes its file (through a temporary file, synced and renamed), which costs about
// twice an append; timed runs (3 to 6 trains at 1,000 parameters) made it every third train
// or so instead of one in 50, which measured the making of files, not appending. The vault: one primary vault per parameter, as a
// storage server keeps them (segments of at most 4999 events, written through a temporary file,
// flushed and renamed when they roll over); also flushed after every train, for comparison (the
// first flush of a segment writes it through the temporary file, later ones append and sync).
// SQLite: one table keyed (gid, time) WITHOUT ROWID, WAL, synchronous NORMAL, one transaction per
// train; and the same with synchronous FULL, each commit synced as the vault's flush syncs.
//
// Reading: a day of one parameter (86,400 events, one a second) read back in time order: the
// vault through GetSegment, segment by segment, first from its segment files, then after the day
// was zipped from its pool; SQLite with one range query on the key.
//
// At the end it prints the rates and the ratios vault / SQLite (more is better for the vault). The
// ratio that compares like with like is the vault flushed per train against SQLite synced per
// commit (both on the disk before the next train); the vault as the storage server runs it, with
// its segments kept in memory until they roll over, is printed beside SQLite NORMAL.
// Everything is made in a private folder below the temporary folder, removed at the end.
#include "eventvault/pool.h"
#include "eventvault/vaultorig.h"
#include "runtime/events/vectorregistry.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kTrain = 100;
constexpr LONGLONG kSecond = 10000000LL;
constexpr LONGLONG kDay = 864000000000LL;

// ---- the private folder

const std::string& benchFolder()
{
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* f = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/ulvo-bench-vault-XXXXXX");
        if (!::mkdtemp(f->data()))
            std::abort();
        // The registry and the other roots of the process go there too.
        ::setenv("ULVO_REGISTRY", (*f + "/registry.db").c_str(), 1);
        ::setenv("ULVO_RUNTIME_DIR", (*f + "/run").c_str(), 1);
        ::setenv("ULVO_APPDATA", (*f + "/appdata").c_str(), 1);
        ::setenv("ULVO_USERDATA", (*f + "/user").c_str(), 1);
        ::setenv("ULVO_TEMP", (*f + "/tmp").c_str(), 1);
        ::setenv("ULVO_LOG_DIR", (*f + "/log").c_str(), 1);
        return f;
    }();
    return *folder;
}

std::string fresh(const std::string& name)
{
    const std::string path = benchFolder() + "/" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

LONGLONG startTime() { return (_Now().m_Ticks / kDay - 1000) * kDay; }

std::map<std::string, double>& rates()
{
    static std::map<std::string, double> r;
    return r;
}

// ---- the vault side

class Controller : public CControllerVaultEvents {
public:
    explicit Controller(std::string root) : m_Root(std::move(root)) {}
    void CloseVault(DWORD) override {}
    void OnVaultCreated(CVaultEvents*) override {}
    void GetFolder(CVaultEvents* v, CString& f) override { f = (m_Root + "/" + std::to_string(v->ValData())).c_str(); }
    void GetSecondFolder(CVaultEvents*, CString& f) override { f = ""; }
    int RequestSegment(CVaultEvents*, VaultEventSpace::CContextVaultEvents*) override { return 0; }
    void OnSegmentDone(CVaultEvents*, VaultEventSpace::CContextVaultEvents*) override {}

private:
    std::string m_Root;
};

struct Vaults {
    explicit Vaults(unsigned count, const std::string& name) : controller(fresh(name))
    {
        for (unsigned i = 0; i < count; ++i) {
            auto v = std::make_unique<CVaultEventsOrig>();
            v->RefData() = i + 1;
            v->Create(&controller);
            vaults.push_back(std::move(v));
        }
    }
    ~Vaults()
    {
        for (auto& v : vaults)
            v->Release();
    }
    Controller controller;
    std::vector<std::unique_ptr<CVaultEventsOrig>> vaults;
};

CVectorEvent* train(LONGLONG start, std::uint32_t value)
{
    CVectorEvent* v = CVectorEvent::Create(kTrain, "bench");
    for (unsigned i = 0; i < kTrain; ++i)
        v->Put(CValueEvent(start + LONGLONG(i) * kSecond, value + i));
    return v;
}

void appendVault(benchmark::State& state, bool flushEachTrain)
{
    const unsigned parameters = unsigned(state.range(0));
    Vaults all(parameters, "append" + std::to_string(parameters) + (flushEachTrain ? "f" : ""));
    LONGLONG t = startTime();
    std::uint32_t value = 0;
    for (auto _ : state) {
        for (auto& v : all.vaults) {
            CShortTrainVectorEvent tr;
            tr.insert(train(t, value));
            v->Insert(tr);
            if (flushEachTrain)
                v->FlushData();
        }
        t += LONGLONG(kTrain) * kSecond;
        value += kTrain;
    }
    const double events = double(state.iterations()) * parameters * kTrain;
    state.SetItemsProcessed(std::int64_t(events));
    state.counters["events_per_s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}

// ---- the SQLite side

struct Database {
    // `synced`: every commit synced to the disk (synchronous FULL), as the vault's flush syncs its
    // segment file; otherwise NORMAL (the write-ahead log synced only at checkpoints).
    explicit Database(const std::string& name, bool synced = false)
    {
        const std::string path = fresh(name) + "/events.db";
        sqlite3_open(path.c_str(), &db);
        exec("PRAGMA journal_mode=WAL");
        exec(synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        exec("CREATE TABLE events(gid INTEGER NOT NULL, time INTEGER NOT NULL, value INTEGER NOT NULL, "
             "state INTEGER NOT NULL, PRIMARY KEY(gid, time)) WITHOUT ROWID");
        sqlite3_prepare_v2(db, "INSERT INTO events VALUES(?,?,?,?)", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT time, value, state FROM events WHERE gid=? AND time BETWEEN ? AND ? ORDER BY time",
                           -1, &select, nullptr);
    }
    ~Database()
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    void addTrain(unsigned gid, LONGLONG start, std::uint32_t value)
    {
        exec("BEGIN");
        for (unsigned i = 0; i < kTrain; ++i) {
            sqlite3_bind_int64(insert, 1, gid);
            sqlite3_bind_int64(insert, 2, start + LONGLONG(i) * kSecond);
            sqlite3_bind_int64(insert, 3, value + i);
            sqlite3_bind_int64(insert, 4, 1);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        exec("COMMIT");
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
};

void BM_AppendVault(benchmark::State& state) { appendVault(state, false); }

void BM_AppendVaultFlushedPerTrain(benchmark::State& state) { appendVault(state, true); }

void appendSqlite(benchmark::State& state, bool synced)
{
    const unsigned parameters = unsigned(state.range(0));
    Database db("sqlite" + std::to_string(parameters) + (synced ? "s" : ""), synced);
    LONGLONG t = startTime();
    std::uint32_t value = 0;
    for (auto _ : state) {
        for (unsigned gid = 1; gid <= parameters; ++gid)
            db.addTrain(gid, t, value);
        t += LONGLONG(kTrain) * kSecond;
        value += kTrain;
    }
    const double events = double(state.iterations()) * parameters * kTrain;
    state.SetItemsProcessed(std::int64_t(events));
    state.counters["events_per_s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}

void BM_AppendSqlite(benchmark::State& state) { appendSqlite(state, false); }

void BM_AppendSqliteSynced(benchmark::State& state) { appendSqlite(state, true); }

// ---- reading a day

constexpr unsigned kDayEvents = 86400;

// Reads every event of the vault through GetSegment; the number read.
std::size_t readVault(CVaultEvents& v)
{
    VaultEventSpace::CContextVaultEvents context;
    context.m_Want = VaultEventSpace::CKey(1, 0);
    std::size_t n = 0;
    std::uint64_t sum = 0;
    LONGLONG last = -1;
    for (;;) {
        context.m_End.Empty();
        if (!v.GetSegment(&context) || context.m_Current.IsEmpty() || context.m_Current.m_Time.m_Ticks == last)
            break;
        last = context.m_Current.m_Time.m_Ticks;
        if (CVectorEvent* e = context.m_Train.Newest()) {
            for (unsigned i = 0; i < e->Count(); ++i)
                sum += (*e)[i].m_Value;
            n += e->Count();
        }
        context.m_Train.Release();
        context.m_Want = VaultEventSpace::CKey(context.m_Current.m_Time, 0);
        context.m_Next = 1;
    }
    benchmark::DoNotOptimize(sum);
    return n;
}

void BM_ReadDay(benchmark::State& state)
{
    const bool pooled = state.range(0) != 0;
    Vaults one(1, pooled ? "readpool" : "readfiles");
    CVaultEventsOrig& v = *one.vaults[0];
    const LONGLONG day = startTime();
    for (unsigned done = 0; done < kDayEvents; done += kTrain) {
        CShortTrainVectorEvent tr;
        tr.insert(train(day + LONGLONG(done) * kSecond, done));
        v.Insert(tr);
    }
    // One event the next day closes the day's last segment, as a vault in use would.
    v.Insert(train(day + kDay, 0));
    v.FlushData();
    if (pooled) {
        std::vector<LONGLONG> keys;
        for (const auto& [time, state] : v.Map())
            if (time < day + kDay)
                keys.push_back(time);
        CTimeUlvoRange range;
        std::vector<LONGLONG> consumed;
        DWORD work = 0;
        LONGLONG poolKey = 0;
        PullOfSegment::ZipDay(range, v.Folder(), keys, consumed, nullptr, work, poolKey, nullptr);
        for (LONGLONG key : consumed)
            v.Map().erase(key);
        v.IndexChg();
    }
    std::size_t read = 0;
    for (auto _ : state)
        read = readVault(v);
    if (read < kDayEvents)
        state.SkipWithError("the day was not read whole");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kDayEvents);
    state.counters["events_per_s"] = benchmark::Counter(double(state.iterations()) * kDayEvents, benchmark::Counter::kIsRate);
}

void BM_ReadDaySqlite(benchmark::State& state)
{
    Database db("readsqlite");
    const LONGLONG day = startTime();
    for (unsigned done = 0; done < kDayEvents; done += kTrain)
        db.addTrain(1, day + LONGLONG(done) * kSecond, done);
    std::size_t read = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(db.select, 1, 1);
        sqlite3_bind_int64(db.select, 2, day);
        sqlite3_bind_int64(db.select, 3, day + kDay - 1);
        std::uint64_t sum = 0;
        read = 0;
        while (sqlite3_step(db.select) == SQLITE_ROW) {
            CValueEvent e(sqlite3_column_int64(db.select, 0), std::uint32_t(sqlite3_column_int64(db.select, 1)),
                          std::uint8_t(sqlite3_column_int64(db.select, 2)));
            sum += e.m_Value;
            ++read;
        }
        sqlite3_reset(db.select);
        benchmark::DoNotOptimize(sum);
    }
    if (read < kDayEvents)
        state.SkipWithError("the day was not read whole");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kDayEvents);
    state.counters["events_per_s"] = benchmark::Counter(double(state.iterations()) * kDayEvents, benchmark::Counter::kIsRate);
}

// Parameters and the trains each one is given (the same on both sides).
constexpr struct {
    int parameters;
    int trains;
} kAppendRuns[] = {{1, 2000}, {100, 100}, {1000, 50}};

void registerAppend(const char* name, void (*run)(benchmark::State&))
{
    for (const auto& r : kAppendRuns)
        benchmark::RegisterBenchmark(name, run)
            ->Arg(r.parameters)
            ->Iterations(r.trains)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}


// Keeps the events-per-second figure of every run for the ratios.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("events_per_s");
            // Keyed by the function and its argument alone ("BM_AppendVault/100").
            if (it != run.counters.end() && !run.error_occurred)
                rates()[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatios()
{
    const auto& r = rates();
    auto rate = [&](const std::string& name) {
        auto it = r.find(name);
        return it == r.end() ? 0.0 : it->second;
    };
    std::printf("\nEvent vault beside SQLite (events per second; ratio vault / SQLite at the same durability):\n");
    for (const char* p : {"1", "100", "1000"}) {
        const double vault = rate(std::string("BM_AppendVault/") + p);
        const double flushed = rate(std::string("BM_AppendVaultFlushedPerTrain/") + p);
        const double sqlite = rate(std::string("BM_AppendSqlite/") + p);
        const double synced = rate(std::string("BM_AppendSqliteSynced/") + p);
        std::printf("  append, %4s parameters: synced per train: vault %10.0f  SQLite FULL %10.0f  ratio %6.2f;"
                    "  as run: vault %10.0f  SQLite NORMAL %10.0f  ratio %6.2f\n",
                    p, flushed, synced, synced > 0 ? flushed / synced : 0.0, vault, sqlite, sqlite > 0 ? vault / sqlite : 0.0);
    }
    std::printf("  (synced per train: the vault's flush appends the train to its segment's file and syncs it,"
                " SQLite FULL syncs each commit; as run: the vault keeps its segment in memory until it rolls over,"
                " SQLite NORMAL syncs the write-ahead log at checkpoints: neither is the other's durability)\n");
    const double files = rate("BM_ReadDay/0");
    const double pools = rate("BM_ReadDay/1");
    const double sqlite = rate("BM_ReadDaySqlite");
    std::printf("  read a day: segments %12.0f  pools %12.0f  SQLite %12.0f  ratios %6.2f %6.2f\n", files, pools, sqlite,
                sqlite > 0 ? files / sqlite : 0.0, sqlite > 0 ? pools / sqlite : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    benchFolder();
    runtime::createVectorHeaps();
    runtime::createVectorRegistry();
    registerAppend("BM_AppendVault", BM_AppendVault);
    registerAppend("BM_AppendVaultFlushedPerTrain", BM_AppendVaultFlushedPerTrain);
    registerAppend("BM_AppendSqliteSynced", BM_AppendSqliteSynced);
    registerAppend("BM_AppendSqlite", BM_AppendSqlite);
    benchmark::RegisterBenchmark("BM_ReadDay", BM_ReadDay)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadDaySqlite", BM_ReadDaySqlite)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(benchFolder(), ec);
    return 0;
}
