// IoModbusPoll's memory with many inputs, one run: a python3-pymodbus slave over TCP on loopback
// whose 10,000 holding registers (or the count given as the first argument) change at each read,
// one unsigned-short input per register, polled every 500 ms as the demonstration station polls
// its plant. Printed, as heap in use (glibc mallinfo2) and resident memory (VmRSS) over the start
// of the process, in MB and bytes per input:
// (the records of the in-memory data server are made before the start and not counted):
//   - started: the complex made and its inputs started;
//   - running: every input has had answers for a while;
//   - held: the device thread has not turned for 20 s (the second argument), as when a station
//     starts thousands of inputs or its data server is loaded, while the reader goes on polling;
//     then the readings that were waiting for it, against the requests polled;
//   - after: the device thread turns again for a while.
// Also the size of an input object and of a reading, the reader's requests per cycle and the last
// cycle's period and duration.
#include "bench/memory.h"
#include "bench/iodrivers/modbus_rig.h"
#include "bench/scratch.h"

#include "iodrivers/core/iodriverentry.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

const char* iodrivers::driverName() { return "IoModbusPoll"; }

namespace {

struct Sample {
    double heap; // bytes in use
    double rss;  // bytes
};

Sample sample()
{
    return {static_cast<double>(benchmemory::heapInUse()), benchmemory::residentKb() * 1024.0};
}

void report(const char* what, const Sample& base, int inputs)
{
    const Sample s = sample();
    const double heap = s.heap - base.heap, rss = s.rss - base.rss;
    std::printf("%-10s heap %+8.1f MB (%+7.0f B/input)   resident %+8.1f MB (%+7.0f B/input)\n", what, heap / 1e6,
                heap / inputs, rss / 1e6, rss / inputs);
    std::fflush(stdout);
}

void pumpFor(int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    const int inputs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int heldSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    int qargc = 1;
    char name[] = "bench_iodrivers_modbus_memory";
    char* qargv[] = {name, nullptr};
    QCoreApplication app(qargc, qargv);
    std::printf("%d inputs, one holding register each, polled every 500 ms over TCP on loopback\n", inputs);
    std::printf("input object (sizeof IoInput) %zu bytes, a reading waiting (sizeof ModBusMessage) %zu bytes\n",
                sizeof(modbuspoll::IoInput), sizeof(modbuspoll::ModBusMessage));
    // Measured over the in-memory data server holding the records: the driver's part only.
    modbusbench::Rig rig(false, inputs, QStringLiteral("/period_polling=500"), false);
    const Sample base = sample();
    rig.start();
    report("started", base, inputs);
    modbuspoll::IoModule* node = rig.node();
    modbuspoll::ModBusReader* reader = rig.complex->reader();
    if (!node || !modbusbench::pumpUntil([&] { return node->answersDelivered() >= static_cast<quint64>(inputs); }, 600)) {
        std::printf("the driver reads nothing\n");
        return 1;
    }
    pumpFor(10);
    qint64 period = 0, duration = 0;
    reader->lastCycle(&period, &duration);
    std::printf("requests per cycle %d; last cycle: period %lld ms, duration %lld ms\n", reader->requestCount(),
                static_cast<long long>(period), static_cast<long long>(duration));
    report("running", base, inputs);

    // The device thread is held: nothing takes the readings.
    const quint64 before = node->answersDelivered();
    std::this_thread::sleep_for(std::chrono::seconds(heldSeconds));
    report("held", base, inputs);
    reader->lastCycle(&period, &duration);
    {
        const QVector<modbuspoll::ModBusMessage> waiting = reader->takeMessages();
        std::printf("after %d s held: %lld readings waiting for %d requests (cycle: period %lld ms, duration %lld ms)\n",
                    heldSeconds, static_cast<long long>(waiting.size()), reader->requestCount(),
                    static_cast<long long>(period), static_cast<long long>(duration));
        for (const modbuspoll::ModBusMessage& m : waiting)
            node->onModBusMessage(m);
    }
    std::printf("answers delivered while held and after: %llu\n",
                static_cast<unsigned long long>(node->answersDelivered() - before));

    pumpFor(10);
    report("after", base, inputs);
    return 0;
}
