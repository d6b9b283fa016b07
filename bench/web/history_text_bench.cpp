// The text of a history answer (1,000 analog events of a plant's readings, as the REST history
// sends them) written event by event into one buffer, beside Qt's own JSON writer building the
// same text from the array of arrays, in the same run. The ratio ours / Qt's is printed; goal: at
// most 0.5 (the answer is the same text, byte for byte, checked before the cases run).
#include "bench/ratios.h"
#include "core/types/valueevent.h"
#include "web/jsonforms.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

#include <cstdio>

namespace {

QVector<ValueEvent> history()
{
    QVector<ValueEvent> events;
    std::uint32_t seed = 7;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float reading = float(int(seed % 200000) - 100000) / 1000.0f;
        events.append(ValueEvent(QVariant(double(reading)), TimeUlvo::fromMSecsSinceEpoch(1700000000000 + i * 500),
                                 StateObject(CStateObject(std::uint8_t(1)))));
    }
    return events;
}

QByteArray ours(const QVector<ValueEvent>& events)
{
    QByteArray text;
    text.reserve(2 + events.size() * 32);
    text.append('[');
    for (const ValueEvent& event : events) {
        if (text.size() > 1)
            text.append(',');
        appendValueEventArray(text, event);
    }
    text.append(']');
    return text;
}

QByteArray qts(const QVector<ValueEvent>& events)
{
    QJsonArray arrays;
    for (const ValueEvent& event : events)
        arrays.append(valueEventToJsonArray(event));
    return QJsonDocument(arrays).toJson(QJsonDocument::Compact);
}

void BM_HistoryTextOurs(benchmark::State& state)
{
    const QVector<ValueEvent> events = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(ours(events));
}
BENCHMARK(BM_HistoryTextOurs)->Unit(benchmark::kMicrosecond);

void BM_HistoryTextQt(benchmark::State& state)
{
    const QVector<ValueEvent> events = history();
    for (auto _ : state)
        benchmark::DoNotOptimize(qts(events));
}
BENCHMARK(BM_HistoryTextQt)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QVector<ValueEvent> events = history();
    if (ours(events) != qts(events)) {
        std::fprintf(stderr, "history_text_bench: the two texts differ\n");
        return 1;
    }
    return benchratio::run(argc, argv, {{"BM_HistoryTextOurs", "BM_HistoryTextQt", 0.5}});
}
