// Opening and refiltering the lists of the other record kinds over the in-memory data server,
// 1e4 and 1e5 records per kind, one benchmark per filter; and the parameter search filter against
// a plain substring scan of the same names.
#include "bench/scratch.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describestationlist.h"
#include "core/lists/parameterpatternfilter.h"
#include "core/model/dataserverlink.h"
#include "core/types/stringconvert.h"
#include "tests/support/dataserverdouble.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QVector>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds a table of list and filter pairs, registers an opening and a refiltering benchmark for
// each pair at both sizes, and adds three searches for one word. Every list benchmark first calls
// seed(), which fills one process-wide store with generated records of a single kind, so only the
// loop after it is timed. gSeeded and gServer carry that store from one benchmark to the next,
// which means the benchmarks must run one at a time. Record fields are computed from the record
// number, so the share a filter should find can be worked out by hand. main() registers, runs and
// finally releases the server.
enum class Kind { Station, Device, Complex, Folder, Parameter };

// Names of the parameters: a few words of a plant, so that a search finds about one in eight.
const char* const kWords[] = {"Насос", "Давление", "Температура", "Клапан", "Pump", "Pressure", "Valve", "Уровень"};

// The number makes each name unique while the word repeats every eight records: 77 % 8 is 5, so
// record 77 is "Pressure 77", and record 107 is "Клапан 107".
QString nameOf(int i) { return QString::fromUtf8(kWords[i % 8]) + QStringLiteral(" %1").arg(i); }

// What the store holds now. The count of -1 equals no requested size, so the first call of seed()
// always builds.
struct Seeded {
    Kind kind = Kind::Station;
    int count = -1;
};
Seeded gSeeded;
IUlvoServerData* gServer = nullptr;

// Record must be the type that CreateDescribe makes for `kind`, since the static_cast checks
// nothing. Each call creates, fills, adds and releases its own image.
template <class Record>
void add(const CGID_List& list, EInterface kind, const std::function<void(Record&)>& fill)
{
    CDescribe* image = CDescribe::CreateDescribe(kind);
    fill(*static_cast<Record*>(image));
    inmemory::store().add(list, *image);
    CDescribe::ReleaseDescribe(image);
}

// Windows-1251 takes one byte per letter, so a name longer than size - 1 bytes is cut between
// letters and never inside one.
void copyName(char* field, std::size_t size, const QString& name)
{
    const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(name);
    std::strncpy(field, text.constData(), size - 1);
}

// A store holding `count` records of `kind` (made again only when another kind or size is asked).
void seed(Kind kind, int count)
{
    // The framework may call one benchmark function several times to settle its iteration count,
    // and the refilter case asks for the same records as the open case before it. Both then reuse
    // the store.
    if (gSeeded.kind == kind && gSeeded.count == count)
        return;
    // The old server is released before the store is emptied, and the new one is made only after
    // the creators are set.
    if (gServer)
        gServer->Release();
    inmemory::store().reset();
    model::setDataServerCreators(
        {inmemory::createServerComponent, inmemory::createListComponent, inmemory::createParameterComponent});
    gServer = inmemory::createServer();
    for (int i = 0; i < count; ++i) {
        const QString name = nameOf(i);
        switch (kind) {
        case Kind::Station:
            add<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [&](CDescribeOfStation& r) {
                r.gid = std::uint32_t(i);
                r.type = i % 2;
                copyName(r.name, sizeof r.name, name);
            });
            break;
        case Kind::Device:
            add<CDescribeOfIUDevice>(
                CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [&](CDescribeOfIUDevice& r) {
                    // The pair is unique per record: 77 gives (13, 4). At 1e5 records the second
                    // part reaches 6249, well inside 16 bits.
                    r.gid = CGID_IUDevice(std::uint16_t(i % 16), std::uint16_t(i / 16));
                    r.type = ETypeIUDevice(i % 5);
                    copyName(r.name, sizeof r.name, name);
                    // Ten library names in turn, so one device in ten has "Driver3".
                    copyName(r.nameDevice, sizeof r.nameDevice, QStringLiteral("Driver%1").arg(i % 10));
                });
            break;
        case Kind::Complex:
            add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
                // The first part runs from 0 to 254 and starts again, so records 0 and 255 carry
                // the same gid.
                r.gid = CGID_Input(std::uint8_t(i % 255), 0xFF, 0xFFFF);
                // Every third complex keeps the default device id. The others get device 1 with a
                // second part of 0 to 6, so (1, 3) belongs to 2 records in 21; record 10 is one
                // (10 % 3 = 1, 10 % 7 = 3), while record 3 is not.
                r.gidDevice = (i % 3) ? CGID_IUDevice(1, std::uint16_t(i % 7)) : CGID_IUDevice();
                copyName(r.name, sizeof r.name, name);
            });
            break;
        case Kind::Folder:
            add<CDescribeOfFolder>(CGID_List::GID_ListOfFolder, IDI_EDescribeOfFolder, [&](CDescribeOfFolder& r) {
                r.gid = CGID_Folder(i);
                // The first 100 folders have parent -1, and each later one hangs under one of
                // them: 107 goes under 7. Folder 7 thus has 99 children at 1e4 records and 999 at
                // 1e5.
                r.gidParent = CGID_Folder(i < 100 ? -1 : i % 100);
                copyName(r.name, sizeof r.name, name);
            });
            break;
        case Kind::Parameter:
            add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                      [&](CDescribeOfParameter& r) {
                                          // Fifty values of the first part, starting at 1. Record
                                          // 602 becomes (3, 12), the identifier that the "3.12"
                                          // pattern spells.
                                          r.gid = CGID_Par(std::uint16_t(1 + i % 50), std::uint16_t(i / 50));
                                          r.type = CDescribeOfParameter::TypeAnalog;
                                          r.SetName(TextCodecWindows1251::instance()->fromUnicode(name).constData());
                                      });
            break;
        }
    }
    // Noted last, once all the records are in.
    gSeeded = {kind, count};
}

using FilterMaker = std::function<AbstractFilterDescibeList*()>;

// Opening: a new list with the filter over `count` records, its size read.
template <class List>
void open(benchmark::State& state, Kind kind, const FilterMaker& make)
{
    seed(kind, int(state.range(0)));
    int found = 0;
    for (auto _ : state) {
        // The list is made and destroyed inside the loop, so both are timed. make() is called in
        // each pass because every list is given a filter of its own; no pointer to it is kept
        // here.
        List list(make());
        found = list.count();
        benchmark::DoNotOptimize(found);
    }
    // The count of the last pass, not a sum over passes.
    state.counters["found"] = found;
    // Items are the records in the store, not those found, so filters with few and many hits can
    // be compared by rate.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Refiltering: one open list, the filter replaced by a new one of the same kind.
template <class List>
void refilter(benchmark::State& state, Kind kind, const FilterMaker& make)
{
    seed(kind, int(state.range(0)));
    // Opened without a filter before the loop, so the opening is not timed.
    List list;
    for (auto _ : state) {
        list.setFilter(make());
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The list type is hidden inside the two functions, which lets cases of different list types share
// one vector.
struct Case {
    const char* name;
    Kind kind;
    std::function<void(benchmark::State&)> open;
    std::function<void(benchmark::State&)> refilter;
};

// The lambdas capture kind and make by value because they run long after this call has returned.
template <class List>
Case makeCase(const char* name, Kind kind, FilterMaker make)
{
    return {name, kind, [kind, make](benchmark::State& s) { open<List>(s, kind, make); },
            [kind, make](benchmark::State& s) { refilter<List>(s, kind, make); }};
}

// The pattern filter against a plain scan of the same names.
void patternList(benchmark::State& state, const char* pattern)
{
    seed(Kind::Parameter, int(state.range(0)));
    int found = 0;
    for (auto _ : state) {
        DescribeParameterList list(new ParameterPatternFilter(QString::fromUtf8(pattern)));
        found = list.count();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Gives the same names that seed() stores, without a server or list, so the two name scans measure
// matching alone.
QVector<QString> names(int count)
{
    QVector<QString> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(nameOf(i));
    return out;
}

// Only the matcher's work is timed: the second text is empty and the identifier is the same for
// every name.
void patternNames(benchmark::State& state, const char* pattern)
{
    const QVector<QString> all = names(int(state.range(0)));
    PatternMatcher matcher(QString::fromUtf8(pattern));
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QString& n : all)
            found += matcher.accepts(n, QString(), GID_Par(1, 1));
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void substringNames(benchmark::State& state, const char* text)
{
    const QVector<QString> all = names(int(state.range(0)));
    const QString needle = QString::fromUtf8(text);
    int found = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter reports one scan: the needle "насос" is in every
        // eighth name, 1250 of 10000.
        found = 0;
        for (const QString& n : all)
            found += n.contains(needle, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    using SL = DescribeStationList;
    using DL = DescribeDeviceList;
    using CL = DescribeComplexList;
    using FL = DescribeFolderList;
    // nameOf(77) names exactly one record. Folder 107 has parent 7, so the chained folder filter
    // has a record that meets both conditions.
    const std::vector<Case> cases = {
        makeCase<SL>("Station/All", Kind::Station, [] { return nullptr; }),
        makeCase<SL>("Station/FilterById", Kind::Station, [] { return new SL::FilterById(77); }),
        makeCase<SL>("Station/FilterByName", Kind::Station, [] { return new SL::FilterByName(nameOf(77)); }),
        makeCase<DL>("Device/FilterByLibrary", Kind::Device, [] { return new DL::FilterByLibrary("driver3"); }),
        makeCase<DL>("Device/FilterByName", Kind::Device,
                     [] { return new DL::FilterByName(nameOf(77), Qt::CaseInsensitive); }),
        makeCase<DL>("Device/FilterByOwner", Kind::Device, [] { return new DL::FilterByOwner(3); }),
        makeCase<DL>("Device/FilterBySelf", Kind::Device, [] { return new DL::FilterBySelf; }),
        makeCase<DL>("Device/FilterByType", Kind::Device,
                     [] { return new DL::FilterByType(DescribeDevice::Type::IoDriver); }),
        makeCase<CL>("Complex/FilterByName", Kind::Complex, [] { return new CL::FilterByName(nameOf(77)); }),
        makeCase<CL>("Complex/FilterByIoDriver", Kind::Complex,
                     [] { return new CL::FilterByIoDriver(GID_Device(1, 3)); }),
        makeCase<CL>("Complex/FilterWithoutIoDriver", Kind::Complex, [] { return new CL::FilterWithoutIoDriver; }),
        makeCase<FL>("Folder/FilterByName", Kind::Folder, [] { return new FL::FilterByName(nameOf(77)); }),
        makeCase<FL>("Folder/FilterByParent", Kind::Folder, [] { return new FL::FilterByParent(7); }),
        makeCase<FL>("Folder/NameOverParent", Kind::Folder,
                     [] { return new FL::FilterByName(nameOf(107), Qt::CaseSensitive, new FL::FilterByParent(7)); }),
        makeCase<DescribeParameterList>("Parameter/FilterByPattern(words)", Kind::Parameter,
                                        [] { return new ParameterPatternFilter(QString::fromUtf8("насосы")); }),
        makeCase<DescribeParameterList>("Parameter/FilterByPattern(identifier)", Kind::Parameter,
                                        [] { return new ParameterPatternFilter(QStringLiteral("3.12")); }),
    };
    // Cases of one kind stand together and the searches follow the parameter cases, so in
    // registration order the store is built once per kind and size. Mixing the kinds would add
    // rebuilds.
    for (const int count : {10000, 100000}) {
        for (const Case& c : cases) {
            benchmark::RegisterBenchmark((std::string("Open/") + c.name).c_str(), c.open)
                ->Arg(count)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("Refilter/") + c.name).c_str(), c.refilter)
                ->Arg(count)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("Search/PatternFilterList(насосы)", patternList, "насосы")
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Search/PatternMatcherNames(насосы)", patternNames, "насосы")
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        // The plain scan takes the shorter form, as "насосы" is not a substring of "Насос 0" and
        // would find nothing.
        benchmark::RegisterBenchmark("Search/SubstringScanNames(насос)", substringNames, "насос")
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Still null when a command-line filter picked only benchmarks that never call seed().
    if (gServer)
        gServer->Release();
    return 0;
}
