// Lists over the in-memory data server.
//
// OpenList/<filter>/N: a parameter list of N records opened with one filter of each kind (the
// whole list read once through the handles), N = 1e4 and 1e5.
// RefilterList/<filter>/N: an open list given the same filter again (every record asked again).
// UpdateThroughList/N and UpdateThroughHandle/N: N parameters each changed and written back once,
// through one parameter list (DescribeParameterList::update) or through the handle
// (Describe::update), N = 1e3, 1e4, 1e5. Neither walks the list per record, yet the time per
// record grows from 1e3 to 1e5 (1.6x through the list, 2.1-2.3x through the handle, in three runs
// on a machine with 32 MiB of L3; more where the caches are smaller): the records are taken in a
// shuffled order, so the memory touched per record outgrows the caches, and the in-memory server
// finds each record in hash tables and ordered maps (its indexOfLive alone is a fifth of the 1e5
// profile). The growth is the memory's and the double's, not a scan of the list.
#include "bench/scratch.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/tests/inmemorysession.h"
#include "core/model/describeparameter.h"
#include "tests/support/dataserverdouble.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

using PL = DescribeParameterList;

struct Fixture {
    // First, so it is made before the records and let go after them.
    inmemory::ModelSession session;

    explicit Fixture(int count)
    {
        // Folders 0..9 in a chain, 0 at the root.
        CDescribe* folder = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
        for (int i = 0; i < 10; ++i) {
            auto* f = static_cast<CDescribeOfFolder*>(folder);
            f->gid = CGID_Folder(i);
            f->gidParent = CGID_Folder(i == 0 ? -1 : i - 1);
            inmemory::store().add(CGID_List::GID_ListOfFolder, *folder);
        }
        CDescribe::ReleaseDescribe(folder);
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        const std::uint32_t types[] = {CDescribeOfParameter::TypeAnalog, CDescribeOfParameter::TypeDiscrete,
                                       CDescribeOfParameter::TypeOutflow, CDescribeOfParameter::TypeString};
        for (int i = 0; i < count; ++i) {
            auto* p = static_cast<CDescribeOfParameter*>(image);
            p->gid = CGID_Par(static_cast<std::uint16_t>(i % 4), static_cast<std::uint16_t>(i / 4));
            p->type = types[i % 4];
            p->gidFolder = CGID_Folder(i % 10);
            p->gidArchive = static_cast<std::uint32_t>(i % 7);
            const QByteArray name = QStringLiteral("parameter %1").arg(i).toLatin1();
            p->SetName(name.constData());
            p->SetShortName(name.constData());
            inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        }
        CDescribe::ReleaseDescribe(image);
    }

};

using MakeFilter = std::function<AbstractFilterDescibeList*()>;

struct FilterKind {
    const char* name;
    MakeFilter make;
};

const FilterKind kFilters[] = {
    {"none", [] { return nullptr; }},
    {"archive", [] { return new PL::FilterByArchive(GID_Archive(3)); }},
    {"folder", [] { return new PL::FilterByFolder(GID_Folder(5)); }},
    {"folderContents", [] { return new PL::FilterByFolderContents(GID_Folder(7)); }},
    {"folderUnknown", [] { return new PL::FilterByFolderUnknown(); }},
    {"name", [] { return new PL::FilterByName(QStringLiteral("parameter 77")); }},
    {"prefixName", [] { return new PL::FilterByPrefixName(QStringLiteral("parameter 1")); }},
    {"shortName", [] { return new PL::FilterByShortName(QStringLiteral("PARAMETER 5"), Qt::CaseInsensitive); }},
    {"owner", [] { return new PL::FilterByOwner(GID_Station(2)); }},
    {"registrator", [] { return new PL::FilterByRegistrator(3); }},
    {"type", [] { return new PL::FilterByType(DescribeParameter::ShowFlagParameterDiscrete); }},
    {"withoutSource", [] { return new PL::FilterWithoutSource(); }},
    {"chain", [] { return new PL::FilterByType(1, new PL::FilterByOwner(GID_Station(0))); }},
};

void OpenList(benchmark::State& state, const MakeFilter& make)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    int kept = 0;
    for (auto _ : state) {
        DescribeParameterList list(make());
        kept = 0;
        for (int i = 0, n = list.count(); i < n; ++i)
            kept += list.DescribeList::at(i).isValid();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = kept;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void RefilterList(benchmark::State& state, const MakeFilter& make)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    DescribeParameterList list(make());
    for (auto _ : state)
        list.setFilter(make());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

std::vector<int> shuffled(int count)
{
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    return order;
}

void UpdateThroughList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Fixture fixture(count);
    DescribeParameterList list;
    std::vector<DescribeParameter> records;
    for (const int i : shuffled(count))
        records.push_back(list.at(i));
    int pass = 0;
    for (auto _ : state) {
        ++pass;
        for (DescribeParameter& p : records) {
            p.setUnits(pass % 2 ? QStringLiteral("a") : QStringLiteral("b"));
            if (!list.update(p))
                state.SkipWithError("update failed");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void UpdateThroughHandle(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Fixture fixture(count);
    std::vector<CDescribe*> records = inmemory::store().records(CGID_List::GID_ListOfParameter);
    std::shuffle(records.begin(), records.end(), std::mt19937(11));
    int pass = 0;
    for (auto _ : state) {
        ++pass;
        for (CDescribe* record : records) {
            DescribeParameter p(record);
            p.setUnits(pass % 2 ? QStringLiteral("a") : QStringLiteral("b"));
            if (!p.update())
                state.SkipWithError("update failed");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

const int kRegistered = [] {
    for (const FilterKind& kind : kFilters) {
        benchmark::RegisterBenchmark((std::string("OpenList/") + kind.name).c_str(), OpenList, kind.make)
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("RefilterList/") + kind.name).c_str(), RefilterList, kind.make)
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace

BENCHMARK(UpdateThroughList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateThroughHandle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

ULVO_BENCHMARK_MAIN()
