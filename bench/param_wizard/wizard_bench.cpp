// The wizard's parameter list against Debian's SQLite in the same run, on the same work: 100,000
// parameters in folders of depth 1, 4 and 8 (ten top folders; each folder above the last level
// has two below it), of the real data server (a store in the run's own folder). For each depth:
//
//   List/ours|peer/<depth>     the parameters below the first top folder (at any depth), of the
//                              analog type, whose names hold the stemmed word of "насосы",
//                              sorted by name. Ours: CParameterList through the wizard's chain
//                              (pattern, type, folder); the peer: the same folders and parameters
//                              in two indexed tables, a recursive query for the folders, LIKE on
//                              the lower-cased name and ORDER BY name.
//   Rebuild/ours|peer/<depth>  1,000 names changed, then the list made again: ours, the records
//                              renamed through the data server, their notices applied, and the
//                              list built anew through the same chain; the peer, 1,000 UPDATEs
//                              and the same query.
//
// The same durability on both sides: the data server here commits each change to its journal
// on disk without a flush (a kill loses nothing, a power cut may), so the peer is a database file
// in the run's folder in WAL mode with synchronous=OFF, each UPDATE its own transaction.
//
// Both sides must give the same rows (the same names, checked before the List cases and after
// the Rebuild cases; a run that disagrees stops). The goal:
// ours at least the peer's speed at each depth (ratio <= 1), and a cost that grows linearly with
// the parameters (the List times at 25,000 and 100,000 at depth 4 are printed with their ratio).
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "param_wizard/filters.h"
#include "param_wizard/parameterlist.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "runtime/records/describe.h"
#include "tests/support/pump.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace {

constexpr int kChanges = 1000;
std::string g_folder; // the run's own folder
const char kFind[] = "\xED\xE0\xF1\xEE\xF1\xFB"; // "насосы", Windows-1251

struct Project {
    ~Project()
    {
        list.reset(); // before its data server
        session.reset();
        if (db)
            sqlite3_close(db);
    }
    std::unique_ptr<realserver::Session> session;
    std::unique_ptr<CParameterList> list;
    std::int32_t top = 0; // the first top folder
    std::vector<std::pair<std::int32_t, std::int32_t>> folders; // id, parent
    std::vector<DWORD> records; // idRecord of each parameter
    sqlite3* db = nullptr;
    int parameters = 0;
    int ourRound = 0; // rounds of changes made on each side
    int peerRound = 0;
};

QByteArray nameOf(int i, int round)
{
    // A third are pumps; a round of changes renames the first 1,000 between two spellings.
    const QByteArray word = i % 3 == 0 ? QByteArray("\xCD\xE0\xF1\xEE\xF1") : QByteArray("\xCA\xEB\xE0\xEF\xE0\xED");
    return word + ' ' + QByteArray::number(i) + (round % 2 ? " \xE1" : "");
}

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::exit(1);
    }
}

QString lower(const QByteArray& cp1251) { return TextCodecWindows1251::instance()->toUnicode(cp1251).toLower(); }

std::unique_ptr<Project> makeProject(int depth, int parameters)
{
    auto project = std::make_unique<Project>();
    project->parameters = parameters;
    project->session = std::make_unique<realserver::Session>();
    if (!project->session->ok()) {
        std::fprintf(stderr, "the data server did not start: %s\n", project->session->reason().c_str());
        std::exit(1);
    }
    realserver::Session& session = *project->session;
    CDescribe* folderImage = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    auto* f = static_cast<CDescribeOfFolder*>(folderImage);
    std::vector<std::int32_t> level;
    for (int d = 0; d < depth; ++d) {
        std::vector<std::int32_t> next;
        const std::vector<std::int32_t> parents = d == 0 ? std::vector<std::int32_t>(10, -1) : level;
        for (std::int32_t parent : parents)
            for (int k = 0; k < (d == 0 ? 1 : 2); ++k) {
                f->gid = CGID_Folder(static_cast<std::int32_t>(project->folders.size() + 1));
                f->gidParent = CGID_Folder(parent);
                std::snprintf(f->name, sizeof f->name, "F%zu", project->folders.size() + 1);
                CDescribe* added = session.add(CGID_List::GID_ListOfFolder, folderImage);
                const auto id = static_cast<std::int32_t>(static_cast<CDescribeOfFolder*>(added)->gid.AsValue());
                project->folders.push_back({id, parent});
                next.push_back(id);
            }
        level = next;
    }
    CDescribe::ReleaseDescribe(folderImage);
    project->top = project->folders.front().first;

    const std::string file = g_folder + "/peer-" + std::to_string(depth) + "-" + std::to_string(parameters) + ".db";
    std::remove(file.c_str());
    sqlite3_open(file.c_str(), &project->db);
    exec(project->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    exec(project->db, "CREATE TABLE folders(id INTEGER PRIMARY KEY, parent INTEGER);"
                      "CREATE INDEX folders_parent ON folders(parent);"
                      "CREATE TABLE parameters(id INTEGER PRIMARY KEY, folder INTEGER, type INTEGER, name TEXT,"
                      " lname TEXT);"
                      "CREATE INDEX parameters_folder ON parameters(folder, type);"
                      "CREATE INDEX parameters_name ON parameters(name);");
    exec(project->db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(project->db, "INSERT INTO folders VALUES(?1, ?2)", -1, &st, nullptr);
    for (const auto& [id, parent] : project->folders) {
        sqlite3_bind_int(st, 1, id);
        sqlite3_bind_int(st, 2, parent);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(project->db, "INSERT INTO parameters VALUES(?1, ?2, ?3, ?4, ?5)", -1, &st, nullptr);
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(image);
    for (int i = 0; i < parameters; ++i) {
        p->gid = CGID_Par(std::uint16_t(1 + i / 60000), std::uint16_t(i % 60000));
        p->type = (i / 7) % 2 ? CDescribeOfParameter::TypeAnalog : CDescribeOfParameter::TypeDiscrete;
        const std::int32_t folder = project->folders[static_cast<std::size_t>(i) % project->folders.size()].first;
        p->gidFolder = CGID_Folder(folder);
        const QByteArray name = nameOf(i, 0);
        p->SetName(name.constData());
        CDescribe* added = session.add(CGID_List::GID_ListOfParameter, image);
        project->records.push_back(added->idRecord);
        const QByteArray utf8 = TextCodecWindows1251::instance()->toUnicode(name).toUtf8();
        const QByteArray lowered = lower(name).toUtf8();
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_int(st, 2, folder);
        sqlite3_bind_int(st, 3, static_cast<int>(p->type));
        sqlite3_bind_text(st, 4, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, lowered.constData(), lowered.size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    CDescribe::ReleaseDescribe(image);
    exec(project->db, "COMMIT");
    return project;
}

// Ours: the wizard's chain over a list pane.
int oursList(Project& project)
{
    if (!project.list) {
        project.list = std::make_unique<CParameterList>(CString("Software\\Ulvo\\Bench\\Custom"), [] {});
        project.list->Create();
        testsupport::pumpUntil([&] { return project.list->IsReady(); });
    }
    auto* folder = new FilterParameterByFolder(GID_Folder(project.top));
    auto* types = new FilterParameterByType(1, folder);
    CString description;
    FilterParameter* chain = paramfilters::buildSearchFilter(CString(kFind), false, types, description);
    chain->AddRef();
    project.list->setFilter(chain);
    chain->Release();
    return project.list->count();
}

// The peer: the same list from SQLite (its names in `names` when given).
int peerList(Project& project, std::vector<std::string>* names = nullptr)
{
    static const char sql[] =
        "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL SELECT f.id FROM folders f JOIN below b ON f.parent = b.id)"
        " SELECT name FROM parameters WHERE folder IN below AND type = ?2 AND lname LIKE ?3 ORDER BY name";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(project.db, sql, -1, &st, nullptr);
    sqlite3_bind_int(st, 1, project.top);
    sqlite3_bind_int(st, 2, static_cast<int>(CDescribeOfParameter::TypeAnalog));
    sqlite3_bind_text(st, 3, "%насос%", -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 0);
        benchmark::DoNotOptimize(name);
        if (names)
            names->emplace_back(reinterpret_cast<const char*>(name));
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

void oursChanges(Project& project)
{
    ++project.ourRound;
    for (int i = 0; i < kChanges; ++i) {
        const QByteArray name = nameOf(i, project.ourRound);
        project.session->change(CGID_List::GID_ListOfParameter, project.records[static_cast<std::size_t>(i)],
                                [&](CDescribe& d) { static_cast<CDescribeOfParameter&>(d).SetName(name.constData()); });
    }
    // The notices reach the pane's window.
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

void peerChanges(Project& project)
{
    ++project.peerRound;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(project.db, "UPDATE parameters SET name = ?2, lname = ?3 WHERE id = ?1", -1, &st, nullptr);
    for (int i = 0; i < kChanges; ++i) {
        const QByteArray name = nameOf(i, project.peerRound);
        const QByteArray utf8 = TextCodecWindows1251::instance()->toUnicode(name).toUtf8();
        const QByteArray lowered = lower(name).toUtf8();
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_text(st, 2, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, lowered.constData(), lowered.size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

std::unique_ptr<Project> g_current;
std::pair<int, int> g_shape{0, 0};

// One project at a time (one store open per process): made when a case asks for another shape.
Project& projectOf(int depth, int parameters)
{
    if (g_shape != std::make_pair(depth, parameters) || !g_current) {
        g_current.reset();
        QElapsedTimer seeding;
        seeding.start();
        g_current = makeProject(depth, parameters);
        g_shape = {depth, parameters};
        std::printf("depth %d: %zu folders, %d parameters seeded in %.1f s\n", depth, g_current->folders.size(),
                    parameters, seeding.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    return *g_current;
}

bool sameOnBothSides(Project& project, benchmark::State& state)
{
    const int ours = oursList(project);
    std::vector<std::string> peerNames;
    const int peer = peerList(project, &peerNames);
    std::vector<std::string> ourNames;
    for (const ParameterRows::Row& row : project.list->rows().Rows())
        ourNames.push_back(row.name.toStdString());
    // The orders differ (ours natural, SQLite's by bytes): the names are compared as sets.
    std::sort(ourNames.begin(), ourNames.end());
    std::sort(peerNames.begin(), peerNames.end());
    if (ours == peer && ours > 0 && ourNames == peerNames)
        return true;
    std::fprintf(stderr, "ours %d rows, SQLite %d rows%s\n", ours, peer,
                 ours == peer ? ", with other names" : "");
    state.SkipWithError("the two sides give different lists");
    return false;
}

void BM_List(benchmark::State& state, bool ours)
{
    Project& project = projectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!sameOnBothSides(project, state))
        return;
    int rows = 0;
    for (auto _ : state)
        rows = ours ? oursList(project) : peerList(project);
    state.counters["rows"] = rows;
}

void BM_Rebuild(benchmark::State& state, bool ours)
{
    Project& project = projectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int rows = 0;
    for (auto _ : state) {
        if (ours) {
            oursChanges(project);
            rows = oursList(project);
        } else {
            peerChanges(project);
            rows = peerList(project);
        }
    }
    state.counters["rows"] = rows;
    // After the peer's case both sides have made the same rounds of changes.
    if (!ours)
        sameOnBothSides(project, state);
}

void shapes(benchmark::internal::Benchmark* b, int depth, int parameters)
{
    b->Args({depth, parameters})->Unit(benchmark::kMillisecond)->Iterations(3);
}

} // namespace

// In this order, so that each shape's project is made once.
BENCHMARK_CAPTURE(BM_List, ours, true)->Apply([](auto* b) { shapes(b, 4, 25000); });
BENCHMARK_CAPTURE(BM_List, peer, false)->Apply([](auto* b) { shapes(b, 4, 25000); });
BENCHMARK_CAPTURE(BM_List, ours, true)->Apply([](auto* b) { shapes(b, 1, 100000); });
BENCHMARK_CAPTURE(BM_List, peer, false)->Apply([](auto* b) { shapes(b, 1, 100000); });
BENCHMARK_CAPTURE(BM_Rebuild, ours, true)->Apply([](auto* b) { shapes(b, 1, 100000); });
BENCHMARK_CAPTURE(BM_Rebuild, peer, false)->Apply([](auto* b) { shapes(b, 1, 100000); });
BENCHMARK_CAPTURE(BM_List, ours, true)->Apply([](auto* b) { shapes(b, 4, 100000); });
BENCHMARK_CAPTURE(BM_List, peer, false)->Apply([](auto* b) { shapes(b, 4, 100000); });
BENCHMARK_CAPTURE(BM_Rebuild, ours, true)->Apply([](auto* b) { shapes(b, 4, 100000); });
BENCHMARK_CAPTURE(BM_Rebuild, peer, false)->Apply([](auto* b) { shapes(b, 4, 100000); });
BENCHMARK_CAPTURE(BM_List, ours, true)->Apply([](auto* b) { shapes(b, 8, 100000); });
BENCHMARK_CAPTURE(BM_List, peer, false)->Apply([](auto* b) { shapes(b, 8, 100000); });
BENCHMARK_CAPTURE(BM_Rebuild, ours, true)->Apply([](auto* b) { shapes(b, 8, 100000); });
BENCHMARK_CAPTURE(BM_Rebuild, peer, false)->Apply([](auto* b) { shapes(b, 8, 100000); });

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    g_folder = scratch.path();
    QCoreApplication app(argc, argv);
    std::vector<benchratio::Pair> pairs;
    for (const char* shape : {"4/25000", "1/100000", "4/100000", "8/100000"}) {
        const std::string tail = std::string("/") + shape + "/iterations:3";
        pairs.push_back({"BM_List/ours" + tail, "BM_List/peer" + tail, 1.0});
        if (std::strcmp(shape, "4/25000") != 0)
            pairs.push_back({"BM_Rebuild/ours" + tail, "BM_Rebuild/peer" + tail, 1.0});
    }
    pairs.push_back({"BM_List/ours/4/100000/iterations:3", "BM_List/ours/4/25000/iterations:3", 0});
    const int code = benchratio::run(argc, argv, pairs);
    g_current.reset();
    return code;
}
