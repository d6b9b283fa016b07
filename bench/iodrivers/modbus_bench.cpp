// Values per second from a python3-pymodbus slave through IoModbusPoll into its inputs (1,000
// analog inputs on 1,000 holding registers that change at each read, deadband 0, period 0, no
// polling pause), beside a plain libmodbus loop sending the same requests to the same slave in the
// same run (the driver reads neighbouring registers together, 125 a read; so does the loop): TCP
// on loopback, and RTU at 115200 baud over a socat pseudo-terminal pair. One iteration is 100
// polling cycles (100,000 values) over TCP, 10 (10,000 values) over RTU. Each transport has one
// slave for both cases; 21 rounds of each case, driver and loop in random order, are compared
// round by round (the median of the rounds' ratios), so that the machine's load hits both alike.
// Goal: the driver reaches at least 0.9 of the loop's rate (a time ratio of at most 1.11). The
// CPU column is the whole process's processor time (the driver: its reader and device threads;
// the loop: itself), which a loaded machine disturbs less than the elapsed time.
#include "bench/ratios.h"
#include "bench/scratch.h"

#include "bench/iodrivers/countwait.h"
#include "bench/iodrivers/modbus_rig.h"

#include "iodrivers/core/iodriverentry.h"

#include <modbus/modbus.h>

#include <algorithm>

const char* iodrivers::driverName() { return "IoModbusPoll"; }

namespace {

using modbusbench::pumpUntil;
using modbusbench::Rig;

constexpr int kRegisters = 1000;
constexpr int kRounds = 21;

// An iteration spans a hundred polling cycles over TCP, ten over RTU: long enough that the
// moment the driver's side takes to notice the last one stays out of the figure.
int cyclesPerIteration(bool rtu) { return rtu ? 10 : 100; }
int valuesPerIteration(bool rtu) { return cyclesPerIteration(rtu) * kRegisters; }

// The slave of the transport whose rounds run (one at a time: the rigs share the in-memory store).
Rig* g_rig = nullptr;

void driverRate(benchmark::State& state, bool rtu)
{
    Rig& rig = *g_rig;
    rig.start();
    modbuspoll::IoModule* node = rig.node();
    if (!node || !pumpUntil([&] { return node->answersDelivered() >= kRegisters; })) {
        state.SkipWithError("the driver reads nothing");
        rig.complex.reset();
        return;
    }
    // Registers read from the slave: whole polling cycles of the reader. The answers reach the
    // inputs at most every 200 ms, the latest of each request (older ones superseded), so counting
    // delivered answers would measure that period, not the reads.
    modbuspoll::ModBusReader* reader = rig.complex->reader();
    const quint64 begun = reader->cycles(); // start at the end of a cycle
    if (!pumpUntil([&] { return reader->cycles() > begun; })) {
        state.SkipWithError("the driver stopped reading");
        rig.complex.reset();
        return;
    }
    for (auto _ : state) {
        const quint64 target = reader->cycles() + quint64(cyclesPerIteration(rtu));
        if (!benchwait::untilCount([&] { return reader->cycles(); }, static_cast<long long>(target))) {
            state.SkipWithError("the driver stopped reading");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * valuesPerIteration(rtu));
    rig.complex.reset();
}

void loopRate(benchmark::State& state, bool rtu)
{
    Rig& rig = *g_rig;
    modbus_t* ctx = rtu ? modbus_new_rtu(rig.device.c_str(), 115200, 'N', 8, 1)
                        : modbus_new_tcp("127.0.0.1", rig.port);
    if (!ctx || modbus_connect(ctx) == -1 || modbus_set_slave(ctx, 1) == -1) {
        state.SkipWithError("no link");
        if (ctx)
            modbus_free(ctx);
        return;
    }
    // The driver's requests: the neighbouring registers in reads of at most 125.
    std::uint16_t values[MODBUS_MAX_READ_REGISTERS] = {};
    for (auto _ : state)
        for (int i = 0; i < valuesPerIteration(rtu);) {
            const int at = i % kRegisters;
            const int count = std::min(MODBUS_MAX_READ_REGISTERS, kRegisters - at);
            benchmark::DoNotOptimize(modbus_read_registers(ctx, at, count, values));
            i += count;
        }
    state.SetItemsProcessed(state.iterations() * valuesPerIteration(rtu));
    modbus_close(ctx);
    modbus_free(ctx);
}

void BM_DriverTcp(benchmark::State& s) { driverRate(s, false); }
void BM_LoopTcp(benchmark::State& s) { loopRate(s, false); }
void BM_DriverRtu(benchmark::State& s) { driverRate(s, true); }
void BM_LoopRtu(benchmark::State& s) { loopRate(s, true); }

} // namespace

BENCHMARK(BM_DriverTcp)->Iterations(1)->Repetitions(kRounds)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopTcp)->Iterations(1)->Repetitions(kRounds)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverRtu)->Iterations(1)->Repetitions(kRounds)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopRtu)->Iterations(1)->Repetitions(kRounds)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    int qargc = 1;
    char name[] = "bench_iodrivers_modbus";
    char* qargv[] = {name, nullptr};
    QCoreApplication app(qargc, qargv);
    // One transport's rounds after the other's, each with its own slave.
    const auto on = [](bool rtu) {
        return [rtu](const std::function<void()>& rounds) {
            Rig rig(rtu, kRegisters, QString(), false);
            g_rig = &rig;
            rounds();
            g_rig = nullptr;
        };
    };
    return benchratio::run(argc, argv,
                           {{"BM_DriverTcp/iterations:1/repeats:21/process_time/real_time", "BM_LoopTcp/iterations:1/repeats:21/process_time/real_time", 1.11},
                            {"BM_DriverRtu/iterations:1/repeats:21/process_time/real_time", "BM_LoopRtu/iterations:1/repeats:21/process_time/real_time", 1.11}},
                           {{"^BM_(Driver|Loop)Tcp", on(false)}, {"^BM_(Driver|Loop)Rtu", on(true)}}, true);
}
