// JSON of parameter records (what the web server hands to browsers): N analog parameters over the
// in-memory data server, converted with every property or with a chosen few fields, and written
// out as compact JSON text. Records per second should not depend on N.
#include "bench/scratch.h"
#include "core/model/tests/inmemorysession.h"
#include "core/model/describeparameter.h"
#include "core/model/jsonparcer.h"
#include "tests/support/dataserverdouble.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Fixture {
    // First, so it is made before the records and let go after them.
    inmemory::ModelSession session;

    explicit Fixture(int count)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        for (int i = 0; i < count; ++i) {
            auto* p = static_cast<CDescribeOfParameter*>(image);
            p->gid = CGID_Par(0, static_cast<std::uint16_t>(i));
            p->type = CDescribeOfParameter::TypeAnalog;
            inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        }
        CDescribe::ReleaseDescribe(image);
        for (CDescribe* record : inmemory::store().records(CGID_List::GID_ListOfParameter))
            handles.append(DescribeParameter(record));
    }

    QList<DescribeParameter> handles;
};

void convert(benchmark::State& state, const QStringList& fields)
{
    const int count = static_cast<int>(state.range(0));
    Fixture fixture(count);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray text = QJsonDocument(JsonParcer::toJson(fixture.handles, fields)).toJson(QJsonDocument::Compact);
        bytes += static_cast<std::size_t>(text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void JsonAllProperties(benchmark::State& state) { convert(state, {}); }
void JsonChosenFields(benchmark::State& state) { convert(state, {QStringLiteral("gid"), QStringLiteral("name")}); }

} // namespace

BENCHMARK(JsonAllProperties)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonChosenFields)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

ULVO_BENCHMARK_MAIN()
