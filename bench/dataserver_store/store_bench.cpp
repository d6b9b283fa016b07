// The record store and SQLite doing the same work on the same parameter records:
//   - opening a store of 1e3, 1e4 and 1e5 parameters, every record read into memory (SQLite: the
//     database opened and every row of every table read into memory), with the memory it takes;
//     each open runs in a fresh process of this program, as a server start does;
//   - adding a record, one commit each, on stores of 1e3, 1e4 and 1e5 parameters (and parameters
//     of this station, numbered by the store);
//   - changing a record and deleting one from the middle of the list, on 1e4 parameters.
// Durability is the same on both sides: "full" reaches the disk at each commit (the store's journal
// flushed; SQLite WAL with synchronous=FULL), "normal" reaches the system (survives a killed
// process; SQLite synchronous=NORMAL). Rates are per second of wall-clock time; ns_per_record shows
// how the cost of an open grows with the store. After the table, the store's speed beside SQLite's.
#include "dataserver/store/listkinds.h"
#include "dataserver/store/recordstore.h"
#include "platform/win/envnames.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "tracing/tracer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
std::string g_root;

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void setProject(const std::string& folder)
{
    fs::create_directories(folder);
    std::ofstream(folder + "/.ulvoproj").flush();
    try {
        project::SetPath(folder.c_str());
    } catch (...) {
    }
}

void setStation()
{
    CRegInfoStation self{};
    self.Ид = 1;
    self.m_Port = 1001;
    std::snprintf(self.m_Name, sizeof self.m_Name, "bench");
    std::snprintf(self.m_Address, sizeof self.m_Address, "127.0.0.1");
    CGID_UserUlvo::sm_ConfigServerId = 1;
    CGID_UserUlvo::SetUser(1, &self, &self);
}

// The identifier of record n: parameters of other stations (a station's own numbers end at 65535).
CGID_Par parameterId(unsigned n) { return CGID_Par(static_cast<std::uint16_t>(2 + n / 50000), static_cast<std::uint16_t>(n % 50000)); }

// The parameter record both sides store: an analog parameter with its identifier and a name.
std::vector<unsigned char> parameterImage(unsigned n)
{
    std::vector<unsigned char> bytes(sizeof(CDescribeOfParameter));
    CDescribe::InitDescribe(reinterpret_cast<CDescribe*>(bytes.data()), IDI_EDescribeOfParameter);
    auto* p = reinterpret_cast<CDescribeOfParameter*>(bytes.data());
    p->type = CDescribeOfParameter::TypeAnalog;
    p->SetName(("bench parameter " + std::to_string(n)).c_str());
    p->SetShortName(("P" + std::to_string(n)).c_str());
    p->gid = parameterId(n);
    return bytes;
}

// ---- the store

// A store of `count` parameters, made once per count and copied for each benchmark that changes it.
std::string storeTemplate(int count)
{
    const std::string folder = g_root + "/store-template-" + std::to_string(count);
    if (fs::exists(folder + "/store.lock"))
        return folder;
    setProject(folder);
    std::string reason;
    auto store = CRecordStore::Open(StoreDurability::Normal, &reason);
    if (!store)
        return {};
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    for (int i = 0; i < count; ++i) {
        auto image = parameterImage(static_cast<unsigned>(i));
        if (CDescribe* rec = params->AddNewObject(reinterpret_cast<CDescribe*>(image.data())))
            params->ReleaseRecord(rec, 0);
    }
    params->ReleaseObject();
    store.reset();
    // The first open settles what a record gets when it is first read (written back once).
    store = CRecordStore::Open(StoreDurability::Normal, &reason);
    store.reset();
    return folder;
}

std::string workingCopy(const std::string& from, const std::string& name)
{
    const std::string to = g_root + "/" + name;
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
    setProject(to);
    return to;
}

// One open in this process: the seconds it took, the record bytes in memory and the growth of the
// resident memory.
struct OpenResult {
    double seconds = 0;
    double bytes = 0;
    double rssKb = 0;
};

bool openStore(const std::string& folder, OpenResult& out, std::string& error)
{
    setProject(folder);
    const long before = residentKb();
    const auto start = std::chrono::steady_clock::now();
    auto store = CRecordStore::Open(StoreDurability::Normal, &error);
    const auto end = std::chrono::steady_clock::now();
    if (!store)
        return false;
    out.seconds = std::chrono::duration<double>(end - start).count();
    out.bytes = static_cast<double>(store->MemoryBytes());
    out.rssKb = static_cast<double>(residentKb() - before);
    return true;
}

bool openSqlite(const std::string& path, OpenResult& out, std::string& error);

// A store is opened once, when its server starts: each open runs in a fresh process of this program
// (so that neither side finds its memory already in place from the iteration before).
bool openInChild(const char* kind, const std::string& path, OpenResult& out, std::string& error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{self.data(), const_cast<char*>("--open-child"), const_cast<char*>(kind),
                            const_cast<char*>(path.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; spawned == 0 && (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the open failed: " + answer;
        return false;
    }
    if (std::sscanf(answer.c_str(), "%lf %lf %lf", &out.seconds, &out.bytes, &out.rssKb) != 3) {
        error = "no answer from the open: " + answer;
        return false;
    }
    return true;
}

int openChildMain(const std::string& kind, const std::string& path)
{
    OpenResult result;
    std::string error;
    const bool ok = kind == "store" ? openStore(path, result, error) : openSqlite(path, result, error);
    if (!ok) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::printf("%.9f %.0f %.0f\n", result.seconds, result.bytes, result.rssKb);
    return 0;
}

void reportOpen(benchmark::State& state, const char* kind, const std::string& path)
{
    OpenResult last;
    double seconds = 0;
    std::int64_t opens = 0;
    for (auto _ : state) {
        std::string error;
        if (!openInChild(kind, path, last, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(last.seconds);
        seconds += last.seconds;
        ++opens;
    }
    const double count = static_cast<double>(state.range(0));
    state.counters["records"] = count;
    state.counters["record_bytes_in_memory"] = last.bytes;
    state.counters["rss_growth_kb"] = last.rssKb;
    state.counters["ns_per_record"] = opens ? seconds * 1e9 / double(opens) / count : 0;
}

void BM_StoreOpen(benchmark::State& state)
{
    reportOpen(state, "store", storeTemplate(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StoreOpen)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void storeAdd(benchmark::State& state, StoreDurability durability)
{
    const int count = static_cast<int>(state.range(0));
    workingCopy(storeTemplate(count), "store-add");
    std::string reason;
    auto store = CRecordStore::Open(durability, &reason);
    if (!store) {
        state.SkipWithError(reason.c_str());
        return;
    }
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    unsigned n = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = parameterImage(n++);
        state.ResumeTiming();
        CDescribe* rec = params->AddNewObject(reinterpret_cast<CDescribe*>(image.data()));
        if (!rec) {
            state.SkipWithError("refused");
            break;
        }
        params->ReleaseRecord(rec, 0);
    }
    params->ReleaseObject();
    store.reset();
    state.SetItemsProcessed(state.iterations());
}
// Parameters of this station: each takes the next number of the list (which looks at the registry's
// one-shot override first).
void BM_StoreAddOwnNumbered(benchmark::State& state)
{
    workingCopy(storeTemplate(1000), "store-add-own");
    std::string reason;
    auto store = CRecordStore::Open(StoreDurability::Normal, &reason);
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    for (auto _ : state) {
        state.PauseTiming();
        auto image = parameterImage(0);
        reinterpret_cast<CDescribeOfParameter*>(image.data())->gid.Empty();
        state.ResumeTiming();
        CDescribe* rec = params->AddNewObject(reinterpret_cast<CDescribe*>(image.data()));
        if (!rec) {
            state.SkipWithError("refused");
            break;
        }
        params->ReleaseRecord(rec, 0);
    }
    params->ReleaseObject();
    store.reset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreAddOwnNumbered)->Iterations(20000)->UseRealTime();

void BM_StoreAddFull(benchmark::State& state) { storeAdd(state, StoreDurability::Full); }
void BM_StoreAddNormal(benchmark::State& state) { storeAdd(state, StoreDurability::Normal); }
BENCHMARK(BM_StoreAddFull)->Arg(1000)->Arg(100000)->UseRealTime();
BENCHMARK(BM_StoreAddNormal)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

void BM_StoreChange(benchmark::State& state)
{
    workingCopy(storeTemplate(10000), "store-change");
    std::string reason;
    auto store = CRecordStore::Open(StoreDurability::Normal, &reason);
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    unsigned n = 0;
    for (auto _ : state) {
        CStoreLockGuard hold;
        auto* rec = static_cast<CDescribeOfParameter*>(params->FindByKey(parameterId(n % 10000).AsValue()));
        rec->SetName(("changed " + std::to_string(n++)).c_str());
        params->CommitRecord(rec, 1);
    }
    params->ReleaseObject();
    store.reset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreChange)->UseRealTime();

void BM_StoreDeleteMiddle(benchmark::State& state)
{
    workingCopy(storeTemplate(10000), "store-delete");
    std::string reason;
    auto store = CRecordStore::Open(StoreDurability::Normal, &reason);
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    unsigned n = 0;
    for (auto _ : state) {
        // From the middle of the list outwards.
        const unsigned number = 5000 + ((n & 1) ? n / 2 + 1 : -(n / 2));
        ++n;
        CDescribe* rec = params->FindByKey(parameterId(number).AsValue());
        int next = -1;
        if (!rec || !params->DeleteRecord(static_cast<int>(rec->idRecord), &next)) {
            state.SkipWithError("no record to delete");
            break;
        }
    }
    params->ReleaseObject();
    store.reset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreDeleteMiddle)->Iterations(4000)->UseRealTime();

// Adds a record and deletes it again, without end, on a list that never holds more than one of
// them: the memory the store's record blocks take stays flat (the blocks of deleted records are
// taken again). The figures: the bytes held after the first 100 cycles and at the end, and what
// the process's resident memory grew by between the two (measured here: 0.8 MB after 5,000
// cycles, 4.4 MB after 20,000, 4.9 MB after 240,000: it levels off).
void BM_StoreAddDeleteMemory(benchmark::State& state)
{
    workingCopy(storeTemplate(1000), "store-add-delete");
    std::string reason;
    auto store = CRecordStore::Open(StoreDurability::Normal, &reason);
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    unsigned n = 0;
    double early = 0, earlyResident = 0;
    for (auto _ : state) {
        auto image = parameterImage(100000 + n);
        CDescribe* rec = params->AddNewObject(reinterpret_cast<CDescribe*>(image.data()));
        int next = -1;
        if (!rec) {
            state.SkipWithError("the add failed");
            break;
        }
        const int id = static_cast<int>(rec->idRecord);
        params->ReleaseRecord(rec, 0);
        if (!params->DeleteRecord(id, &next)) {
            state.SkipWithError("the delete failed");
            break;
        }
        if (++n == 100) {
            early = double(store->MemoryBytes());
            earlyResident = double(residentKb());
        }
    }
    const double end = double(store->MemoryBytes());
    const double endResident = double(residentKb());
    state.counters["bytes_after_100"] = early;
    state.counters["bytes_at_end"] = end;
    state.counters["rss_growth_kb"] = endResident - earlyResident;
    std::printf("store memory of record blocks: %.2f MB after 100 add-and-delete cycles, %.2f MB after %u; "
                "the process's resident memory grew by %.2f MB meanwhile\n",
                early / 1e6, end / 1e6, n, (endResident - earlyResident) / 1e3);
    params->ReleaseObject();
    store.reset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreAddDeleteMemory)->Iterations(100000)->UseRealTime();

// ---- SQLite: one table per record kind, keyed by identifier, one transaction per change

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path, const char* synchronous)
    {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        exec("PRAGMA journal_mode=WAL");
        exec((std::string("PRAGMA synchronous=") + synchronous).c_str());
        for (const char* table : {"stations", "connections", "algorithms", "categories", "complexes", "modules",
                                  "inputs", "parameters", "archives", "devices", "usergroups", "folders"})
            exec((std::string("CREATE TABLE IF NOT EXISTS ") + table + " (id INTEGER PRIMARY KEY, rec BLOB)").c_str());
    }
    ~Db() { sqlite3_close(db); }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
};

bool insert(Db& d, sqlite3_stmt* s, std::int64_t id, const std::vector<unsigned char>& rec)
{
    d.exec("BEGIN");
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_blob(s, 2, rec.data(), static_cast<int>(rec.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    d.exec("COMMIT");
    return ok;
}

std::string sqliteTemplate(int count)
{
    const std::string path = g_root + "/sqlite-template-" + std::to_string(count) + ".db";
    if (fs::exists(path))
        return path;
    Db d(path, "NORMAL");
    sqlite3_stmt* s = d.prepare("INSERT INTO parameters (id, rec) VALUES (?, ?)");
    for (int i = 0; i < count; ++i)
        insert(d, s, parameterId(static_cast<unsigned>(i)).AsValue(), parameterImage(static_cast<unsigned>(i)));
    sqlite3_finalize(s);
    d.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return path;
}

std::string sqliteCopy(const std::string& from, const std::string& name)
{
    const std::string to = g_root + "/" + name;
    fs::remove(to);
    fs::remove(to + "-wal");
    fs::remove(to + "-shm");
    fs::copy_file(from, to);
    return to;
}

bool openSqlite(const std::string& path, OpenResult& out, std::string& error)
{
    const long before = residentKb();
    const auto start = std::chrono::steady_clock::now();
    // Opened and every row of every table read into memory, as the store holds its records.
    std::map<std::string, std::map<std::int64_t, std::vector<unsigned char>>> records;
    Db d(path, "NORMAL");
    if (!d.db) {
        error = "no database";
        return false;
    }
    std::size_t rows = 0;
    for (const char* table : {"stations", "connections", "algorithms", "categories", "complexes", "modules",
                              "inputs", "parameters", "archives", "devices", "usergroups", "folders"}) {
        sqlite3_stmt* s = d.prepare((std::string("SELECT id, rec FROM ") + table).c_str());
        auto& into = records[table];
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(s, 1));
            into.emplace(sqlite3_column_int64(s, 0), std::vector<unsigned char>(blob, blob + sqlite3_column_bytes(s, 1)));
            ++rows;
        }
        sqlite3_finalize(s);
    }
    const auto end = std::chrono::steady_clock::now();
    out.seconds = std::chrono::duration<double>(end - start).count();
    // Each row: its bytes and about 64 of map node and vector.
    out.bytes = static_cast<double>(rows * (788 + 64) + static_cast<std::size_t>(sqlite3_memory_used()));
    out.rssKb = static_cast<double>(residentKb() - before);
    return true;
}

void BM_SqliteOpen(benchmark::State& state)
{
    reportOpen(state, "sqlite", sqliteTemplate(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SqliteOpen)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void sqliteAdd(benchmark::State& state, const char* synchronous)
{
    const int count = static_cast<int>(state.range(0));
    const std::string path = sqliteCopy(sqliteTemplate(count), "sqlite-add.db");
    {
        Db d(path, synchronous);
        sqlite3_stmt* s = d.prepare("INSERT INTO parameters (id, rec) VALUES (?, ?)");
        unsigned n = 1000000;
        for (auto _ : state) {
            state.PauseTiming();
            auto image = parameterImage(n);
            state.ResumeTiming();
            if (!insert(d, s, parameterId(n++).AsValue(), image)) {
                state.SkipWithError("insert failed");
                break;
            }
        }
        sqlite3_finalize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_SqliteAddFull(benchmark::State& state) { sqliteAdd(state, "FULL"); }
void BM_SqliteAddNormal(benchmark::State& state) { sqliteAdd(state, "NORMAL"); }
BENCHMARK(BM_SqliteAddFull)->Arg(1000)->Arg(100000)->UseRealTime();
BENCHMARK(BM_SqliteAddNormal)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

void BM_SqliteChange(benchmark::State& state)
{
    const std::string path = sqliteCopy(sqliteTemplate(10000), "sqlite-change.db");
    Db d(path, "NORMAL");
    sqlite3_stmt* s = d.prepare("UPDATE parameters SET rec = ? WHERE id = ?");
    unsigned n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = parameterImage(n);
        reinterpret_cast<CDescribeOfParameter*>(image.data())->SetName(("changed " + std::to_string(n)).c_str());
        state.ResumeTiming();
        d.exec("BEGIN");
        sqlite3_bind_blob(s, 1, image.data(), static_cast<int>(image.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, parameterId(n++ % 10000).AsValue());
        sqlite3_step(s);
        sqlite3_reset(s);
        d.exec("COMMIT");
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteChange)->UseRealTime();

void BM_SqliteDeleteMiddle(benchmark::State& state)
{
    const std::string path = sqliteCopy(sqliteTemplate(10000), "sqlite-delete.db");
    Db d(path, "NORMAL");
    sqlite3_stmt* s = d.prepare("DELETE FROM parameters WHERE id = ?");
    unsigned n = 0;
    for (auto _ : state) {
        const unsigned number = 5000 + ((n & 1) ? n / 2 + 1 : -(n / 2));
        ++n;
        d.exec("BEGIN");
        sqlite3_bind_int64(s, 1, parameterId(number).AsValue());
        sqlite3_step(s);
        sqlite3_reset(s);
        d.exec("COMMIT");
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteDeleteMiddle)->Iterations(4000)->UseRealTime();

// Prints, after the usual table, how fast the store is beside SQLite on each piece of work (above 1:
// the store is faster).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.rfind('/')); // without "/real_time" or "/manual_time"
            const auto rate = run.counters.find("items_per_second");
            // Work per second: items where the benchmark counts them, else opens.
            m_speed[name] = rate != run.counters.end() ? double(rate->second) : 1.0 / run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        std::printf("\nThe store's speed beside SQLite's on the same work (above 1: the store is faster)\n");
        for (const auto& [name, speed] : m_speed) {
            if (name.rfind("BM_Store", 0) != 0)
                continue;
            std::string peer = "BM_Sqlite" + name.substr(8);
            if (name.rfind("BM_StoreAddOwnNumbered", 0) == 0)
                peer = "BM_SqliteAddNormal/1000"; // SQLite's rows are numbered by the caller
            const auto other = m_speed.find(peer);
            if (other != m_speed.end() && other->second > 0)
                std::printf("  %-36s %6.2f  (beside %s)\n", name.c_str() + 3, speed / other->second, peer.c_str() + 3);
        }
        ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, double> m_speed;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--open-child") {
        // One open for the benchmark that started this process (its folders are in the environment).
        project::SetDevices("/SyncRelay=0");
        setStation();
        ulvo::TracePagePtr host(ulvo::Tracer::createRootPage(100, "store benchmark", nullptr));
        return openChildMain(argv[2], argv[3]);
    }
    // A private folder for the stores, the databases and the registry of this run, removed after.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ulvo-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    g_root = pattern;
    ::setenv(win::env::kRegistry, (g_root + "/registry.db").c_str(), 1);
    for (const char* name : {win::env::kRuntimeDir, win::env::kAppData, win::env::kUserData, win::env::kTemp,
                             win::env::kLogDir}) {
        fs::create_directories(g_root + "/" + name);
        ::setenv(name, (g_root + "/" + name).c_str(), 1);
    }
    project::SetDevices("/SyncRelay=0");
    setStation();
    // A host keeps a trace page of its own: the trace thread lives while a process has one.
    ulvo::TracePagePtr host(ulvo::Tracer::createRootPage(100, "store benchmark", nullptr));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
