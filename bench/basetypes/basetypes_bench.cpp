// Rates of the time conversions and texts, the element pattern of trace lines and reading a
// tuning value from the registry.
#include "bench/scratch.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/basetypes/timeulvo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

const CTimeUlvo kTime(133655202152500000LL); // 2024-07-15 12:30:15.250

void BM_AsLocal(benchmark::State& state)
{
    CTimeUlvo local;
    for (auto _ : state)
        benchmark::DoNotOptimize(kTime.AsLocal(local));
}
BENCHMARK(BM_AsLocal);

void BM_AsUniversal(benchmark::State& state)
{
    CTimeUlvo universal;
    for (auto _ : state)
        benchmark::DoNotOptimize(kTime.AsUniversal(universal));
}
BENCHMARK(BM_AsUniversal);

void BM_Parse(benchmark::State& state)
{
    const CString text("12:30:15.250 15.07.2024");
    CTimeUlvo t;
    for (auto _ : state)
        benchmark::DoNotOptimize(t = text);
}
BENCHMARK(BM_Parse);

void BM_StringAsExist(benchmark::State& state)
{
    CString text;
    for (auto _ : state)
        benchmark::DoNotOptimize(kTime.StringAsExist(text, CTimeUlvoBase::ViewTimeDate));
}
BENCHMARK(BM_StringAsExist);

void BM_RangeString(benchmark::State& state)
{
    const CTimeUlvoRange range(kTime, kTime + 30 * CTimeUlvoBase::Min);
    CString text;
    for (auto _ : state)
        benchmark::DoNotOptimize(range.String(text, CTimeUlvoBase::ViewFields));
}
BENCHMARK(BM_RangeString);

// One trace line: allocate, stream a text and a number, release, free.
void BM_ElementLine(benchmark::State& state)
{
    for (auto _ : state) {
        char* line = static_cast<char*>(elem_alloc(256));
        *static_cast<std::ostream*>(elem_bufer_to_stream(line)) << "parameter " << 1234 << " value " << 56.5;
        benchmark::DoNotOptimize(line);
        elem_release_stream(line);
        elem_free(line);
    }
}
BENCHMARK(BM_ElementLine)->Threads(1)->Threads(2);

// Reading one tuning value the common way (open, topic, default, select) in a private registry.
void BM_RegistryTuningValue(benchmark::State& state)
{
    // The registry is the run's own (bench/scratch.h).
    for (auto _ : state) {
        CRegVar reg(HKEY_CURRENT_USER, "Software\\Bench\\Project");
        reg.SelectTopic("CLSID_Device");
        reg.m_Default = 30u;
        reg.SelectVar("Delay");
        benchmark::DoNotOptimize(static_cast<unsigned int>(reg.m_Value));
    }
}
BENCHMARK(BM_RegistryTuningValue)->UseRealTime();

} // namespace

ULVO_BENCHMARK_MAIN()
