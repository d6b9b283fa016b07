// The costs item views pay per cell: identifiers read from and written as text, QVariant texts of
// identifiers (the registered converters), and time texts in a table format.
#include "bench/scratch.h"
#include "core/types/gid.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"

#include <benchmark/benchmark.h>

namespace {

// The text is built before the loop, so only the parse is timed. DoNotOptimize keeps the otherwise
// unused result from being dropped by the optimiser.
void ParameterFromText(benchmark::State& state)
{
    const QString text = QStringLiteral("3.1507");
    for (auto _ : state)
        benchmark::DoNotOptimize(GID_Par(text));
}
BENCHMARK(ParameterFromText);

void AddressFromText(benchmark::State& state)
{
    // The word before the three numbers is not ASCII, hence fromUtf8. The numbers match those
    // AddressToText writes, so the two directions can be compared.
    const QString text = QString::fromUtf8("Вход 2.4.17");
    for (auto _ : state)
        benchmark::DoNotOptimize(GID_Input(text));
}
BENCHMARK(AddressFromText);

void ParameterToText(benchmark::State& state)
{
    const GID_Par gid(3, 1507);
    for (auto _ : state)
        benchmark::DoNotOptimize(gid.toString());
}
BENCHMARK(ParameterToText);

void AddressToText(benchmark::State& state)
{
    const GID_Input gid(2, 4, 17);
    for (auto _ : state)
        benchmark::DoNotOptimize(gid.toString());
}
BENCHMARK(AddressToText);

void VariantToText(benchmark::State& state)
{
    // Holds the same identifier as ParameterToText, so the difference between the two results is
    // what going through QVariant adds.
    const QVariant variant = GID_Par(3, 1507);
    for (auto _ : state)
        benchmark::DoNotOptimize(variant.toString());
}
BENCHMARK(VariantToText);

void StateName(benchmark::State& state)
{
    const StateObject s(StateObject::Emergency);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.name());
}
BENCHMARK(StateName);

void TimeToText(benchmark::State& state)
{
    // A fixed instant, 5 May 2021 12:00:00.123 UTC, makes every run format the same text. The
    // input has whole milliseconds, so nothing finer is set.
    const TimeUlvo t = TimeUlvo::fromMSecsSinceEpoch(1'620'216'000'123);
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz.uuu");
    for (auto _ : state)
        benchmark::DoNotOptimize(t.toString(format));
}
BENCHMARK(TimeToText);

} // namespace

ULVO_BENCHMARK_MAIN()
