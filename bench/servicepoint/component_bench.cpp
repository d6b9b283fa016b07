// The router component as its clients use it: what a client's link costs to open and close
// (creation through the component runtime, attachment, the trace page), and the whole
// registration conversation of a station with the configuration service in the same process.
// The message path itself is the router core's (servicepoint_bench).
#include "bench/scratch.h"
#include "platform/win/cmdline.h"
#include "runtime/registration/rtregistration.h"
#include "tests/support/servicepointentry.h"
#include "tracing/tracer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A client's link opened and closed, with the router kept by another device (warm) or made and
// ended each time (cold: its threads start and stop).
void BM_LinkCreateClose(benchmark::State& state)
{
    // A router is made at its first attachment and ends with its last device: the keeper holds
    // one with a client of its own.
    std::unique_ptr<testsupport::ServicePointEntry> keeper;
    std::unique_ptr<testsupport::RouterPeer> keeperClient;
    if (state.range(0)) {
        keeper = std::make_unique<testsupport::ServicePointEntry>("/server=10.0.0.1 /http=0 /cmd=0");
        keeperClient = std::make_unique<testsupport::RouterPeer>(keeper->attacher(), "keeper", "st05");
    }
    for (auto _ : state) {
        CStreamServicePoint client;
        if (!client.Create("bench")) {
            state.SkipWithError("no router");
            return;
        }
        client.Close();
    }
    state.counters["links_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkCreateClose)->ArgName("warm")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A registration from the link's creation to the stored answer: netregister, ping, echo, request,
// answer.
void BM_RegistrationInProcess(benchmark::State& state)
{
    testsupport::ConfigServer config;
    testsupport::ConfigService::Station station;
    station.devices = "/lgst=1 /sp=2";
    station.alias = "/st07=10.9.9.9";
    config.service.answer(station);
    for (auto _ : state) {
        CRtRegistration reg;
        if (!reg.Create("rt_registration") || !reg.Wait(30000) || reg.m_Result != station.id) {
            state.SkipWithError("no registration");
            return;
        }
    }
    state.counters["registrations_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RegistrationInProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    win::setCommandLine("bench /serverhost=10.0.0.1 /nameinst=st05 /project=prj");
    testsupport::setStationSetting("HttpPort", DWORD{0});
    {
        // As in a host: its root page keeps the trace thread, so the links' pages are made for real.
        ulvo::TracePagePtr root(ulvo::Tracer::createRootPage(1000, "bench", nullptr));
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
