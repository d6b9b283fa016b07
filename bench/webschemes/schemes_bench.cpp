// Loading the scheme tree from parameters.json: N schemes of 100 elements, each element with one
// of 100 parameters. Reports nodes per second and the resident memory each node costs, for N of
// 10, 100 and 1000, so a reader sees whether the load stays linear in nodes.
#include "tests/support/inmemory.h"
#include "web/schemes/conditionstree.h"
#include "web/schemes/conditiontreecreator.h"
#include "web/tests/rttesting.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// Takes the number after the six characters of "VmRSS:"; stol skips the blanks before it and stops
// at the unit, so "VmRSS:   5120 kB" gives 5120. Without such a line the result is 0.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// QCoreApplication keeps references to argc and argv, so they are static like the object itself;
// later calls return the same instance.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_webschemes";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Ids count up through each scheme and then its elements: scheme 0 has 1 and its elements 2 to
// 101, scheme 1 has 102.
QString writeList(const QString& folder, int schemes)
{
    QJsonArray list;
    quint64 id = 1;
    for (int s = 0; s < schemes; ++s) {
        QJsonObject scheme{{"id", QString::number(id++)}, {"name", QStringLiteral("scheme%1").arg(s)}, {"v", "1"}};
        QJsonArray children;
        for (int e = 0; e < 100; ++e)
            children.append(QJsonObject{{"id", QString::number(id++)},
                                        {"name", QStringLiteral("element%1").arg(e)},
                                        {"parameters", QStringLiteral("1.%1").arg(1 + e % 100)}});
        scheme.insert("children", children);
        list.append(scheme);
    }
    const QString file = folder + QStringLiteral("/parameters.json");
    // Closed, and so flushed, by its destructor on return, before the caller reads the path.
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    return file;
}

void BM_LoadTree(benchmark::State& state)
{
    app();
    // The library calls this function anew for each size, while the store lasts for the whole
    // process, so the parameters are added only once.
    static bool seeded = false;
    if (!seeded) {
        inmemory::store().reset();
        inmemory::registerWithRuntime();
        for (std::uint16_t p = 1; p <= 100; ++p)
            rttesting::addParameter(p, DescribeParameter::Type::Analog, QStringLiteral("P%1").arg(p));
        seeded = true;
    }
    QTemporaryDir folder;
    const int schemes = int(state.range(0));
    const QString file = writeList(folder.path(), schemes);
    long memory = 0;
    for (auto _ : state) {
        const long before = residentKb();
        auto tree = std::make_unique<ConditionsTree>();
        ConditionTreeCreator creator(tree.get());
        creator.read(file);
        // Freed memory stays with the allocator: the first, largest growth is the cost.
        memory = std::max(memory, residentKb() - before);
        // Destroying the tree is kept out of the load time.
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    // A scheme counts as a node beside its 100 elements: 10 schemes make 1,010 nodes.
    const double nodes = double(schemes) * 101;
    // The rate covers the nodes of every iteration, whereas the memory below is the growth of a
    // single load and is divided by one tree's nodes.
    state.counters["nodes/s"] = benchmark::Counter(nodes * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["KiB/node"] = double(memory) / nodes;
}
BENCHMARK(BM_LoadTree)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
