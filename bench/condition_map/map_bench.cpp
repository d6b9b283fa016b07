// A day of 500 outflow parameters with 2,000 events each folded into the 1440 cells of a map,
// and the fifteen earliest events of each minute collected from the components' histories (as the
// tooltips of all the day's minutes ask them: the histories gathered once, then each minute), beside
// SQLite (in memory, indexed by time) giving the same state sets with one GROUP BY and the same
// 1440 "fifteen earliest" queries. Both sides check their answers against each other once.
#include "bench/ratios.h"
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/conditionmodel.h"
#include "core/types/vectoreventptr.h"
#include "runtime/devruntime.h"
#include "runtime/events/vector.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Builds one random day of events once and keeps it in two forms, as event vectors for the
// condition models and as rows of an SQLite table. The fold benchmarks turn it into one byte of
// state bits per minute; the earliest benchmarks ask for the first events of each minute. main()
// first requires equal cells and equal event counts from both sides, then times them and hands the
// pairs to benchratio. All functions share the Day returned by day(), and the model's cells must
// be cleared before each fold.
constexpr int kParameters = 500;
constexpr int kEvents = 2000;
// The unit is 100 ns: 60 s are 600,000,000 of them.
constexpr qint64 kMinute = 600'000'000LL;
// The SQL text in sqliteEarliest repeats this number as its LIMIT; change both together, or the
// counts no longer agree.
constexpr int kEarliest = 15;

struct Event {
    qint64 time;
    std::uint32_t gid;
    // 1 to 8; state s becomes bit s - 1 of its minute's cell.
    BYTE state;
};

struct Day {
    cmap::ConditionModelPtr model;   // the fold's (no components: a refresh only clears the cells)
    cmap::ConditionModelPtr collect; // the tooltips' (components holding the day's history)
    std::vector<std::vector<Event>> perParameter;
    // The same vectors serve the fold and the components' histories.
    std::vector<VectorEventPtr> vectors;
    std::vector<SmartPtr<cmap::CConditionComp>> comps;
    sqlite3* db = nullptr;
};

VectorEventPtr vectorOf(const std::vector<Event>& events)
{
    VectorEventPtr v(static_cast<unsigned>(events.size()));
    for (std::size_t i = 0; i < events.size(); ++i)
        (*v)[static_cast<unsigned>(i)] = CValueEvent(CTimeUlvo(events[i].time), events[i].gid, events[i].state, 0);
    // The count is cast to 16 bits, so a vector made here may hold up to 65,535 events; kEvents
    // stays well below that.
    v->RefCount() = static_cast<std::uint16_t>(events.size());
    return v;
}

Day& day()
{
    // Built on the first call and never freed, so the database and the models last until the
    // process ends.
    static Day* d = [] {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        auto* d = new Day;
        d->model = cmap::ConditionModelPtr(new cmap::CConditionModel);
        d->collect = cmap::ConditionModelPtr(new cmap::CConditionModel);
        const qint64 start = d->model->Day().start().value();
        const qint64 span = d->model->Day().stop().value() - start;
        // The fixed seed gives each run the same events.
        std::mt19937_64 random(42);
        sqlite3_open(":memory:", &d->db);
        sqlite3_exec(d->db, "CREATE TABLE events(t INTEGER, state INTEGER, gid INTEGER, comp INTEGER)", nullptr, nullptr, nullptr);
        // One transaction around all 1,000,000 inserts; otherwise SQLite would commit each row
        // separately.
        sqlite3_exec(d->db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(d->db, "INSERT INTO events VALUES(?,?,?,?)", -1, &insert, nullptr);
        for (int p = 0; p < kParameters; ++p) {
            std::vector<Event> events;
            // The remainder keeps times from start up to, but not including, stop. Braces evaluate
            // their items from left to right, so the random numbers go to time, gid and state in a
            // fixed order.
            for (int i = 0; i < kEvents; ++i)
                events.push_back({start + static_cast<qint64>(random() % static_cast<std::uint64_t>(span)),
                                  static_cast<std::uint32_t>(1 | ((random() % 60000) << 16)), static_cast<BYTE>(1 + random() % 8)});
            std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
            for (const Event& e : events) {
                sqlite3_bind_int64(insert, 1, e.time);
                sqlite3_bind_int(insert, 2, e.state);
                // 64 bits are needed: the largest gid, 59999 * 65536 + 1 = 3,932,094,465, does not
                // fit a signed int.
                sqlite3_bind_int64(insert, 3, e.gid);
                sqlite3_bind_int(insert, 4, p);
                sqlite3_step(insert);
                // A statement that has run must be reset before new values can be bound to it.
                sqlite3_reset(insert);
            }
            d->vectors.push_back(vectorOf(events));
            // Moving empties events, so this has to follow the inserts and vectorOf.
            d->perParameter.push_back(std::move(events));
            // A component holding that history, as its answers arrive.
            SmartPtr<cmap::CConditionComp> comp(new cmap::CConditionComp(GID_Par(2, static_cast<std::uint16_t>(p))));
            comp->InitHistoryClient(&comp->Source(), d->collect->Day(), nullptr);
            comp->GetHistoryEngine()->addHistoryVector(d->vectors.back());
            d->collect->Components().push_back(comp);
            d->comps.push_back(comp);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(d->db, "COMMIT", nullptr, nullptr, nullptr);
        // Created after the rows, so the inserts need not maintain it; it serves the time ranges
        // of sqliteEarliest.
        sqlite3_exec(d->db, "CREATE INDEX events_t ON events(t)", nullptr, nullptr, nullptr);
        return d;
    }();
    return *d;
}

// Gets one row per minute and state that occur together and sets one bit for each. An event of
// state 3 at 90 s after the start has m = 900,000,000 / 600,000,000 = 1 in integer division and
// sets bit 2, value 4, in cells[1].
std::vector<BYTE> sqliteCells(Day& d)
{
    std::vector<BYTE> cells(cmap::kCells, 0);
    const qint64 start = d.model->Day().start().value();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT (t - ?1) / ?2 AS m, state FROM events GROUP BY m, state", -1, &q, nullptr);
    sqlite3_bind_int64(q, 1, start);
    sqlite3_bind_int64(q, 2, kMinute);
    while (sqlite3_step(q) == SQLITE_ROW) {
        const int m = sqlite3_column_int(q, 0);
        const int s = sqlite3_column_int(q, 1);
        // Keeps the index inside the vector and the shift between 0 and 7, the bits of a BYTE.
        if (m >= 0 && m < cmap::kCells && s >= 1 && s <= 8)
            cells[static_cast<std::size_t>(m)] |= static_cast<BYTE>(1u << (s - 1));
    }
    sqlite3_finalize(q);
    return cells;
}

void BM_MapFoldDay(benchmark::State& state)
{
    Day& d = day();
    for (auto _ : state) {
        // Without clearing, later iterations would fold into cells that already hold every bit.
        d.model->Refresh(); // clears the cells
        for (const VectorEventPtr& v : d.vectors)
            d.model->OnStateVector(v);
        benchmark::DoNotOptimize(d.model->Cells().data());
    }
    state.SetItemsProcessed(state.iterations() * kParameters * kEvents);
}

void BM_SqliteGroupByDay(benchmark::State& state)
{
    Day& d = day();
    for (auto _ : state) {
        std::vector<BYTE> cells = sqliteCells(d);
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(state.iterations() * kParameters * kEvents);
}

std::size_t mapEarliest(Day& d)
{
    std::size_t total = 0;
    for (int cell = 0; cell < cmap::kCells; ++cell) {
        const TimeUlvo from = d.collect->TimeOfCell(cell);
        cmap::CCondEventVector events;
        // This range includes its end, hence the - 1; it covers the same ticks as the half-open t
        // < from + kMinute in SQL.
        d.collect->CollectEarliest(TimeUlvoRange(from, TimeUlvo(from.value() + kMinute - 1)), kEarliest, events);
        total += events.size();
    }
    return total;
}

std::size_t sqliteEarliest(Day& d)
{
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT t, state, gid FROM events WHERE t >= ?1 AND t < ?2 ORDER BY t LIMIT 15", -1, &q, nullptr);
    std::size_t total = 0;
    for (int cell = 0; cell < cmap::kCells; ++cell) {
        const qint64 from = d.model->TimeOfCell(cell).value();
        sqlite3_bind_int64(q, 1, from);
        sqlite3_bind_int64(q, 2, from + kMinute);
        while (sqlite3_step(q) == SQLITE_ROW)
            ++total;
        // Needed before the next minute's bounds are bound; the statement is prepared once for all
        // cells.
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    return total;
}

void BM_MapEarliestOfEveryMinute(benchmark::State& state)
{
    // Called ahead of the loop, so building the day is not timed.
    Day& d = day();
    for (auto _ : state)
        benchmark::DoNotOptimize(mapEarliest(d));
    // Items are minutes here, not events as in the fold benchmarks.
    state.SetItemsProcessed(state.iterations() * cmap::kCells);
}

void BM_SqliteEarliestOfEveryMinute(benchmark::State& state)
{
    Day& d = day();
    for (auto _ : state)
        benchmark::DoNotOptimize(sqliteEarliest(d));
    state.SetItemsProcessed(state.iterations() * cmap::kCells);
}

BENCHMARK(BM_MapFoldDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteGroupByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapEarliestOfEveryMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteEarliestOfEveryMinute)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Both sides agree before they are timed.
    Day& d = day();
    d.model->Refresh();
    for (const VectorEventPtr& v : d.vectors)
        d.model->OnStateVector(v);
    const std::vector<BYTE> expected = sqliteCells(d);
    // Compares as many cells as expected holds, kCells, so the model must have at least that many.
    if (!std::equal(expected.begin(), expected.end(), d.model->Cells().begin())) {
        std::fprintf(stderr, "the map's cells differ from SQLite's state sets\n");
        return 1;
    }
    // Only the totals over all minutes are compared, not which events were chosen.
    if (mapEarliest(d) != sqliteEarliest(d)) {
        std::fprintf(stderr, "the map's earliest events differ in count from SQLite's\n");
        return 1;
    }
    // The names must match the registered benchmarks exactly.
    return benchratio::run(argc, argv,
                           {{"BM_MapFoldDay", "BM_SqliteGroupByDay", 1.0},
                            {"BM_MapEarliestOfEveryMinute", "BM_SqliteEarliestOfEveryMinute", 1.0}});
}
