// Throughput of the shared Windows-1251 codec (one instance, every conversion under its mutex)
// against Qt's own "Windows-1251" codec called directly without a lock, from 1 and 8 threads.
// Texts: a record name of 64 bytes and a file block of 4096 bytes, both mostly Cyrillic.
#include "core/types/stringconvert.h"

#include <benchmark/benchmark.h>

#include <QTextCodec>

namespace {

QByteArray sample(int size)
{
    const QByteArray unit = TextCodecWindows1251::instance()->fromUnicode(
        QString::fromUtf8("Давление на входе насоса №3, кгс/см2; "));
    QByteArray out;
    while (out.size() < size)
        out += unit;
    out.truncate(size);
    return out;
}

QTextCodec* qtCodec()
{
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

} // namespace

BENCHMARK(SharedToUnicode)->Arg(64)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(QtToUnicode)->Arg(64)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(SharedFromUnicode)->Arg(64)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(QtFromUnicode)->Arg(64)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
