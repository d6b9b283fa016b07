// Throughput of the shared Windows-1251 codec (TextCodecWindows1251 over the platform's constant
// tables, no lock) against Qt's own "Windows-1251" codec, from 1, 2, 4 and 8 threads at once.
// Texts: a record name of 64 bytes and a file block of 4096 bytes, both mostly Cyrillic. The
// ratios of the times are printed at the end (goal: never slower than Qt's).
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "core/types/stringconvert.h"

#include <benchmark/benchmark.h>

#include <QTextCodec>

#include <string>
#include <vector>

namespace {

// Times both codecs on the same text in both directions and compares them pair by pair. Each
// benchmark prepares its input before the timed loop, and configure() gives all four the same
// sizes and thread counts. main() builds the benchmark names from the same two arrays, so the
// pairs follow a change there.
QByteArray sample(int size)
{
    const QByteArray unit = TextCodecWindows1251::instance()->fromUnicode(
        QString::fromUtf8("Давление на входе насоса №3, кгс/см2; "));
    QByteArray out;
    while (out.size() < size)
        out += unit;
    // The unit is 38 bytes, so 64 is cut from two copies. In a one-byte encoding no cut can split
    // a character.
    out.truncate(size);
    return out;
}

QTextCodec* qtCodec()
{
    // Looked up once, so the search by name stays out of the timed loops.
    static QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    return codec;
}

void setBytes(benchmark::State& state, int size)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void SharedToUnicode(benchmark::State& state)
{
    const QByteArray bytes = sample(static_cast<int>(state.range(0)));
    // instance() is part of the measured time here, while Qt's codec is fetched before the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(TextCodecWindows1251::instance()->toUnicode(bytes));
    setBytes(state, bytes.size());
}

void QtToUnicode(benchmark::State& state)
{
    const QByteArray bytes = sample(static_cast<int>(state.range(0)));
    QTextCodec* codec = qtCodec();
    for (auto _ : state)
        benchmark::DoNotOptimize(codec->toUnicode(bytes));
    setBytes(state, bytes.size());
}

void SharedFromUnicode(benchmark::State& state)
{
    // Decoded from the sample, so it has one character per encoded byte, and text.size() below is
    // also the byte count.
    const QString text = TextCodecWindows1251::instance()->toUnicode(sample(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(TextCodecWindows1251::instance()->fromUnicode(text));
    setBytes(state, text.size());
}

void QtFromUnicode(benchmark::State& state)
{
    const QString text = TextCodecWindows1251::instance()->toUnicode(sample(static_cast<int>(state.range(0))));
    QTextCodec* codec = qtCodec();
    for (auto _ : state)
        benchmark::DoNotOptimize(codec->fromUnicode(text));
    setBytes(state, text.size());
}

constexpr int kSizes[] = {64, 4096};
constexpr int kThreads[] = {1, 2, 4, 8};

void configure(benchmark::internal::Benchmark* b)
{
    for (int size : kSizes)
        b->Arg(size);
    for (int threads : kThreads)
        b->Threads(threads);
    // Measures wall time, which suits several threads, and adds "/real_time" to the name, as
    // main() expects.
    b->UseRealTime();
}

} // namespace

BENCHMARK(SharedToUnicode)->Apply(configure);
BENCHMARK(QtToUnicode)->Apply(configure);
BENCHMARK(SharedFromUnicode)->Apply(configure);
BENCHMARK(QtFromUnicode)->Apply(configure);

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    std::vector<benchratio::Pair> pairs;
    for (const char* direction : {"ToUnicode", "FromUnicode"})
        for (int size : kSizes)
            for (int threads : kThreads) {
                // Follows the library's naming, for example
                // "SharedToUnicode/64/real_time/threads:1". Two directions, two sizes and four
                // thread counts make 16 pairs.
                const std::string tail = "/" + std::to_string(size) + "/real_time/threads:" + std::to_string(threads);
                pairs.push_back({std::string("Shared") + direction + tail, std::string("Qt") + direction + tail, 1});
            }
    return benchratio::run(argc, argv, pairs);
}
