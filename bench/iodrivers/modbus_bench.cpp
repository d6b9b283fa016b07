// Values per second from a python3-pymodbus slave through IoModbusPoll into its inputs (1,000
// analog inputs on 1,000 holding registers that change at each read, deadband 0, period 0, no
// polling pause), beside a plain libmodbus loop sending the same requests to the same slave in the
// same run (the driver reads neighbouring registers together, 125 a read; so does the loop): TCP on loopback, and RTU at 115200 baud over a socat pseudo-terminal pair. One
// iteration is 10,000 values over TCP, 1,000 over RTU. Goal: the driver reaches at least 0.9 of the loop's rate (a time
// ratio of at most 1.11).
#include "bench/ratios.h"
#include "bench/scratch.h"

#include "bench/iodrivers/modbus_rig.h"

#include "iodrivers/core/iodriverentry.h"

#include <modbus/modbus.h>

#include <algorithm>

const char* iodrivers::driverName() { return "IoModbusPoll"; }

namespace {

using modbusbench::pumpUntil;
using modbusbench::Rig;

constexpr int kRegisters = 1000;

// An iteration spans ten polling cycles over TCP, one over RTU.
int valuesPerIteration(bool rtu) { return rtu ? kRegisters : 10 * kRegisters; }

void driverRate(benchmark::State& state, bool rtu)
{
    Rig rig(rtu);
    modbuspoll::IoModule* node = rig.node();
    if (!node || !pumpUntil([&] { return node->answersDelivered() >= kRegisters; })) {
        state.SkipWithError("the driver reads nothing");
        return;
    }
    // Registers read from the slave: whole polling cycles of the reader. The answers reach the
    // inputs at most every 200 ms, the latest of each request (older ones superseded), so counting
    // delivered answers would measure that period, not the reads.
    modbuspoll::ModBusReader* reader = rig.complex->reader();
    const quint64 begun = reader->cycles(); // start at the end of a cycle
    if (!pumpUntil([&] { return reader->cycles() > begun; })) {
        state.SkipWithError("the driver stopped reading");
        return;
    }
    for (auto _ : state) {
        const quint64 target = reader->cycles() + quint64(valuesPerIteration(rtu) / kRegisters);
        if (!pumpUntil([&] { return reader->cycles() >= target; })) {
            state.SkipWithError("the driver stopped reading");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * valuesPerIteration(rtu));
}

void loopRate(benchmark::State& state, bool rtu)
{
    Rig rig(rtu);
    rig.complex.reset(); // the slave only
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

BENCHMARK(BM_DriverTcp)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopTcp)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverRtu)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopRtu)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    int qargc = 1;
    char name[] = "bench_iodrivers_modbus";
    char* qargv[] = {name, nullptr};
    QCoreApplication app(qargc, qargv);
    return benchratio::run(argc, argv,
                           {{"BM_DriverTcp/iterations:5/real_time", "BM_LoopTcp/iterations:5/real_time", 1.11},
                            {"BM_DriverRtu/iterations:2/real_time", "BM_LoopRtu/iterations:2/real_time", 1.11}});
}
