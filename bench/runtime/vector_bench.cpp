// Event vectors: insertion rates (in time order, nearly in order, in random order, and merging a
// range) and time seek rates, for 1e3 to 1e6 events. A vector holds at most 65535 events, so
// larger counts fill a chain of vectors as a history collector would.
#include "bench/scratch.h"
#include "runtime/events/range.h"
#include "runtime/events/vector.h"
#include "runtime/events/vectorregistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr unsigned kMaxPerVector = 65535;
constexpr const char* kOwner = "bench";

// Made in main, after the run's own folder: the vector heaps read their settings from the
// registry.
struct Installed {
    Installed()
    {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
    }
};

// Times 10 ticks apart with some runs of equal times.
std::vector<LONGLONG> risingTimes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<LONGLONG> t(n);
    LONGLONG now = 1'000'000;
    for (std::size_t i = 0; i < n; ++i) {
        if (gen() % 4 != 0)
            now += 10;
        t[i] = now;
    }
    return t;
}

// Each vector's share of the events starts with its earliest time, so that no event falls before
// a vector's first event (which Insert drops).
void earliestFirst(std::vector<LONGLONG>& t)
{
    for (std::size_t i = 0; i < t.size(); i += kMaxPerVector) {
        const auto begin = t.begin() + static_cast<std::ptrdiff_t>(i);
        const auto end = t.begin() + static_cast<std::ptrdiff_t>(std::min(t.size(), i + kMaxPerVector));
        std::iter_swap(begin, std::min_element(begin, end));
    }
}

// Inserts every time into a chain of vectors of at most 65535 events each: a new vector is
// started when the current one is full.
void insertAll(benchmark::State& state, const std::vector<LONGLONG>& times)
{
    const std::size_t n = times.size();
    const unsigned capacity = static_cast<unsigned>(std::min<std::size_t>(n, kMaxPerVector));
    for (auto _ : state) {
        std::vector<CVectorEvent*> chain;
        CVectorEvent* v = nullptr;
        for (LONGLONG t : times) {
            if (!v || !v->CanAdd()) {
                v = CVectorEvent::Create(capacity, kOwner);
                chain.push_back(v);
            }
            v->Insert(CValueEvent(t, 0));
        }
        benchmark::DoNotOptimize(v);
        for (CVectorEvent* c : chain)
            CVectorEvent::Release(&c, kOwner);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_InsertInOrder(benchmark::State& state)
{
    insertAll(state, risingTimes(static_cast<std::size_t>(state.range(0)), 1));
}

// Late events: each arrives up to 16 places behind its sorted position.
void BM_InsertNearlyInOrder(benchmark::State& state)
{
    std::vector<LONGLONG> t = risingTimes(static_cast<std::size_t>(state.range(0)), 2);
    std::mt19937 gen(3);
    for (std::size_t i = 0; i + 16 < t.size(); i += 16)
        std::shuffle(t.begin() + static_cast<std::ptrdiff_t>(i), t.begin() + static_cast<std::ptrdiff_t>(i + 16), gen);
    earliestFirst(t);
    insertAll(state, t);
}

// The worst case: every event at a random place of a vector that fills up to 65535 events.
void BM_InsertRandomOrder(benchmark::State& state)
{
    std::vector<LONGLONG> t = risingTimes(static_cast<std::size_t>(state.range(0)), 4);
    std::mt19937 gen(5);
    for (std::size_t i = 0; i < t.size(); i += kMaxPerVector)
        std::shuffle(t.begin() + static_cast<std::ptrdiff_t>(i),
                     t.begin() + static_cast<std::ptrdiff_t>(std::min(t.size(), i + kMaxPerVector)), gen);
    earliestFirst(t);
    insertAll(state, t);
}

// Merging a sorted range into a vector whose events interleave with it; half the events are held,
// half merged, per vector of at most 65535 events.
void BM_MergeRange(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::size_t perVector = std::min<std::size_t>(n, kMaxPerVector - 1) & ~std::size_t(1);
    const std::vector<LONGLONG> t = risingTimes(perVector, 6);
    std::vector<CValueEvent> held, merged;
    for (std::size_t i = 0; i < t.size(); ++i)
        (i % 2 ? merged : held).emplace_back(t[i], 0);
    const std::size_t vectors = (n + perVector - 1) / perVector;
    for (auto _ : state) {
        for (std::size_t k = 0; k < vectors; ++k) {
            state.PauseTiming();
            CVectorEvent* v = CVectorEvent::Create(static_cast<unsigned>(perVector), kOwner);
            CRangeEvent(held.data(), &held.back()).CopyEventsTo(v);
            CRangeEvent r(merged.data(), &merged.back());
            state.ResumeTiming();
            v->Insert(r);
            benchmark::DoNotOptimize(r);
            state.PauseTiming();
            CVectorEvent::Release(&v, kOwner);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vectors * merged.size()));
}

// Seeks of random times, the four styles in turn, over n events with runs of equal times.
void BM_Seek(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<LONGLONG> t = risingTimes(n, 7);
    std::vector<CValueEvent> events;
    events.reserve(n);
    for (LONGLONG x : t)
        events.emplace_back(x, 0);
    const CRangeEvent range(events.data(), &events.back());
    std::mt19937 gen(8);
    std::vector<LONGLONG> probes(4096);
    for (LONGLONG& p : probes)
        p = t.front() + static_cast<LONGLONG>(gen() % static_cast<std::uint32_t>(t.back() - t.front() + 1));
    std::size_t i = 0;
    for (auto _ : state) {
        const auto style = static_cast<CEventUlvoBase::EStyleSeek>(i & 3);
        benchmark::DoNotOptimize(range.Seek(probes[i & 4095], style));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_InsertInOrder)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertNearlyInOrder)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRandomOrder)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeRange)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->RangeMultiplier(10)->Range(1000, 1000000);

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    Installed installed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
