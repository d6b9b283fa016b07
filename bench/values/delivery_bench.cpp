// Values from value sources on one thread to value sources of the same parameters on another
// thread, through the in-memory data server and the receiving thread's receiver host: values per
// second and the latency from fireEvent to the receiving slot, for 1 and 1,000 sources.
#include "bench/scratch.h"
#include "core/model/dataserverlink.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "runtime/records/describe.h"
#include "runtime/devruntime.h"
#include "tests/support/inmemory.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t kStation = 1;
constexpr int kMaxSources = 1000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Stats {
    std::atomic<long long> received{0};
    std::atomic<long long> latencySum{0};
    std::atomic<long long> latencyMax{0};

    void reset()
    {
        received = 0;
        latencySum = 0;
        latencyMax = 0;
    }
};

// The data server double, the parameters and the receiving thread, made once.
struct World {
    World()
    {
        static int argc = 1;
        static char name[] = "bench_values_delivery";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        DevRuntimeInstall();
        inmemory::registerWithRuntime();
        model::setDataServerCreators(
            {inmemory::createServerComponent, inmemory::createListComponent, inmemory::createParameterComponent});
        server = inmemory::createServer();
        for (int i = 1; i <= kMaxSources; ++i) {
            CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
            auto* p = static_cast<CDescribeOfParameter*>(image);
            p->gid = CGID_Par(kStation, static_cast<std::uint16_t>(i));
            p->type = CDescribeOfParameter::TypeAnalog;
            inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
            CDescribe::ReleaseDescribe(image);
        }
        receiving.start();
        context = new QObject;
        context->moveToThread(&receiving);
    }

    QThread receiving;
    QObject* context = nullptr;
    std::unique_ptr<QCoreApplication> app;
    IUlvoServerData* server = nullptr;
    Stats stats;
};

World& world()
{
    static World* w = new World; // lives until the process ends
    return *w;
}

void BM_ValuesAcrossThreads(benchmark::State& state)
{
    World& w = world();
    const int count = static_cast<int>(state.range(0));
    // Values fired per iteration before waiting for them: 1 measures the latency of a lone value,
    // 1,000 the throughput of a burst.
    const int batch = static_cast<int>(state.range(1));
    Stats& stats = w.stats;

    // Receivers on the receiving thread.
    std::vector<ValueSourceParameter*> receivers(count);
    QMetaObject::invokeMethod(
        w.context,
        [&] {
            for (int i = 0; i < count; ++i) {
                auto* r = new ValueSourceParameter;
                QObject::connect(r, &AbstractValueSource::dataValueChanged, r, [&stats](CValueEvent e) {
                    const long long latency = nowNs() - e.m_Time.m_Ticks;
                    stats.latencySum += latency;
                    long long max = stats.latencyMax.load();
                    while (latency > max && !stats.latencyMax.compare_exchange_weak(max, latency)) {
                    }
                    ++stats.received;
                });
                r->open(GID_Par(kStation, static_cast<std::uint16_t>(i + 1)), AbstractValueSource::Value);
                receivers[i] = r;
            }
        },
        Qt::BlockingQueuedConnection);

    // Senders on this thread: they only write.
    std::vector<std::unique_ptr<ValueSourceParameter>> senders;
    for (int i = 0; i < count; ++i) {
        senders.push_back(std::make_unique<ValueSourceParameter>());
        senders.back()->open(GID_Par(kStation, static_cast<std::uint16_t>(i + 1)),
                             AbstractValueSource::OnlyForFireEvent);
    }

    stats.reset();
    long long sent = 0;
    for (auto _ : state) {
        for (int k = 0; k < batch; ++k) {
            CValueEvent e(nowNs(), static_cast<std::uint32_t>(k));
            senders[(sent + k) % count]->fireEvent(e);
        }
        sent += batch;
        while (stats.received.load() < sent)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(sent);
    const long long received = stats.received.load();
    state.counters["latency_avg_us"] = received ? double(stats.latencySum.load()) / received / 1000.0 : 0.0;
    state.counters["latency_max_us"] = double(stats.latencyMax.load()) / 1000.0;

    senders.clear();
    QMetaObject::invokeMethod(
        w.context, [&] { qDeleteAll(receivers); }, Qt::BlockingQueuedConnection);
}

BENCHMARK(BM_ValuesAcrossThreads)
    ->ArgNames({"sources", "burst"})
    ->Args({1, 1})
    ->Args({1000, 1})
    ->Args({1, 1000})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

ULVO_BENCHMARK_MAIN()
