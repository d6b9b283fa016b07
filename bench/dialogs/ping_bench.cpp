// One ping cycle of the station dialogs' reachability check (pingHostStatus mapped and reduced on
// the global thread pool) over 1, 16 and 127 loopback hosts, beside fping -c 1 -t 100 over the
// same hosts in the same run: the cycle must reach at least fping's rate (ratio <= 1).
#include "bench/ratios.h"
#include "explorer/dialogs/pingstatus.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

namespace {

QStringList hosts(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("127.0.0.%1").arg(i);
    return out;
}

void BM_PingCycle(benchmark::State& state)
{
    const QStringList list = hosts(int(state.range(0)));
    for (auto _ : state) {
        const QList<PingHostStatus> mapped = QtConcurrent::blockingMapped(list, pingHostStatus);
        QList<PingHostStatus> result;
        for (const PingHostStatus& status : mapped)
            appendPingStatus(result, status);
        benchmark::DoNotOptimize(result.size());
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_PingCycle)->Arg(1)->Arg(16)->Arg(127)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fping(benchmark::State& state)
{
    const QStringList list = hosts(int(state.range(0)));
    for (auto _ : state) {
        QProcess fping;
        fping.start(QStringLiteral("fping"), QStringList{QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("1"),
                                                         QStringLiteral("-t"), QStringLiteral("100")} + list);
        if (!fping.waitForStarted()) {
            state.SkipWithError("fping is not installed (scripts/install-deps)");
            break;
        }
        fping.waitForFinished(60000);
        benchmark::DoNotOptimize(fping.exitCode());
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_Fping)->Arg(1)->Arg(16)->Arg(127)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return benchratio::run(argc, argv,
                           {{"BM_PingCycle/1/real_time", "BM_Fping/1/real_time", 1.0},
                            {"BM_PingCycle/16/real_time", "BM_Fping/16/real_time", 1.0},
                            {"BM_PingCycle/127/real_time", "BM_Fping/127/real_time", 1.0}});
}
