// Creation of components by name: cold (the library is loaded by the creation), warm (the library
// is loaded already), and many creations from several threads (all creations share the
// registry's one lock).
#include "bench/scratch.h"
#include "platform/win/envnames.h"
#include "platform/win/library.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/components/ulvocomdevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const CString kName = "TestDevice";

IUlvoUnknown* create()
{
    IUlvoUnknown* out = nullptr;
    if (!UlvoCreateInstance(kName, ULVOIID{IID_IIUDeviceNumber}, nullptr, &out, nullptr))
        std::abort();
    return out;
}

// The library loaded by each creation: it is unloaded (unregistered) between iterations.
void ColdCreation(benchmark::State& state)
{
    UlvoRegister(kName);
    for (auto _ : state) {
        state.PauseTiming();
        UlvoUnRegister(kName); // frees the idle library
        UlvoRegister(kName);
        if (GetModuleHandleA(kName))
            std::abort();
        state.ResumeTiming();
        IUlvoUnknown* device = create();
        device->Release();
    }
}
BENCHMARK(ColdCreation)->Unit(benchmark::kMicrosecond);

// A device held by an outer object keeps the library loaded.
void WarmCreation(benchmark::State& state)
{
    UlvoRegister(kName);
    CUlvoComDevice holder;
    if (!holder.CreateInner(kName))
        std::abort();
    for (auto _ : state) {
        IUlvoUnknown* device = create();
        device->Release();
    }
}
BENCHMARK(WarmCreation)->Unit(benchmark::kMicrosecond);

// 1e5 creations (and releases) in all, from 1 and from 8 threads.
CUlvoComDevice* gHolder = nullptr;
void ManyCreations(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        UlvoRegister(kName);
        gHolder = new CUlvoComDevice;
        gHolder->CreateInner(kName);
    }
    for (auto _ : state) {
        IUlvoUnknown* device = create();
        device->Release();
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete gHolder;
        gHolder = nullptr;
    }
}
BENCHMARK(ManyCreations)->Threads(1)->Iterations(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ManyCreations)->Threads(8)->Iterations(100000 / 8)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Private stores for the interface cache and the registry, and the test components' folder.
    benchscratch::Folder scratch;
    ::setenv(win::env::kPluginPath, ULVO_BENCH_PLUGIN_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runtime::destroyComponentRegistry();
    return 0;
}
