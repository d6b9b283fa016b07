// Writing parameter records back (Describe::update) over the in-memory data server: N parameters
// of one list are each changed and written back once, in a shuffled order, for N = 1e3, 1e4 and
// 1e5. Each write-back goes straight to its record instead of opening or scanning the owner list:
// no step of it walks the list. The time per record still grows with N (2.3-2.7x from 1e3 to 1e5
// in the shuffled order, in three runs on a machine with 512 KiB of L2 a core and 32 MiB of L3;
// more where the caches are smaller), and CommitDirectly grows alike (2.3-2.5x): the shuffled
// walk over N records and their index entries outgrows the processor's caches, and the in-memory
// server's key lookups are ordered maps (log N) and hash tables missing the cache. A profile of
// the 1e5 case has the server's lookups (its map find, indexOfLive, MoveTo) at about a third and
// the model's own index (a hash table) at a tenth: no scan, tree walk or copy of the list.
//
// The in-memory data server finds the record and each view's item by key when it tells the views
// of a change. CommitDirectly measures the server's own cost alone (the same commits through one
// list component, the item index already known); the model's share is the difference.
#include "bench/scratch.h"
#include "core/model/tests/inmemorysession.h"
#include "core/model/describeparameter.h"
#include "tests/support/dataserverdouble.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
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
        records = inmemory::store().records(CGID_List::GID_ListOfParameter);
        std::shuffle(records.begin(), records.end(), std::mt19937(11));
    }

    std::vector<CDescribe*> records;
};

void UpdateParameters(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Fixture fixture(count);
    int pass = 0;
    for (auto _ : state) {
        ++pass;
        for (CDescribe* record : fixture.records) {
            DescribeParameter p(record);
            p.setShortName(pass % 2 ? QStringLiteral("a") : QStringLiteral("b"));
            if (!p.update())
                state.SkipWithError("update failed");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void CommitDirectly(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Fixture fixture(count);
    IUlvoListOfItems* list = inmemory::createList();
    list->Create();
    list->SetList(CGID_List::GetGID_ListOfParameter());
    list->Open();
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    int pass = 0;
    for (auto _ : state) {
        ++pass;
        for (const int index : order) {
            CDescribe* record = nullptr;
            list->MoveTo(index, &record);
            static_cast<CDescribeOfParameter*>(record)->SetShortName(pass % 2 ? "a" : "b");
            if (list->Uodate() != 0)
                state.SkipWithError("commit failed");
        }
    }
    list->Release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

} // namespace

BENCHMARK(UpdateParameters)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CommitDirectly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

ULVO_BENCHMARK_MAIN()
