// Items per second read from the simulated OPC host (opc_sim.py on loopback) by IoOpcClient (10
// modules of 500 float items each, polling period 1 ms, every value decoded into its input),
// beside a plain loop of IOPCSyncIO::Read of the same 10 groups through the same OPC DA proxies to
// the same host in the same run. One iteration is 25,000 items (five reads of every group). One
// simulated host serves both cases; 21 rounds of each, driver and loop in random order, are
// compared round by round (the median of the rounds' ratios), so that the machine's load hits
// both alike. Goal: the driver reaches at least 0.9 of the loop's rate (a time ratio of at most
// 1.11).
#include "bench/storerecords.h"
#include "bench/ratios.h"
#include "bench/scratch.h"

#include "iodrivers/core/iodriverentry.h"
#include "iodrivers/opcclient/opccomplex.h"
#include "iodrivers/opcclient/opcmodule.h"
#include "platform/opc/tests/simpeer.h"

#include "core/model/dataserverlink.h"
#include "runtime/records/describe.h"
#include "tests/support/dataserverdouble.h"
#include "tracing/tracer.h"

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

// Both benchmarks read the same 10 groups of 500 tags from a single host that main starts through
// Rig. BM_Driver has DriverRig fill an in-memory store with records, builds an IoComplex on them
// and runs the Qt event loop until the modules' read counters have grown far enough. BM_Loop goes
// through the COM interfaces directly and reads the groups one after another. Rig must exist
// before either case runs, because it sets the port and publishes the tags. The QCoreApplication
// has to exist as well, since the driver's reads are started by timers.
const char* iodrivers::driverName() { return "IoOpcClient"; }

namespace {

constexpr int kModules = 10;
constexpr int kItems = 500;
constexpr int kReads = 5; // of every group, per iteration
constexpr const char* kClsid = "{4F1C0D2E-1111-4A5B-9C8D-0123456789AB}";

// Module 3, item 17 gives "m3_17". The part up to the underscore is the prefix Rig passes in its
// tags command, so the two have to change together.
QString tagName(int module, int item) { return QStringLiteral("m%1_%2").arg(module).arg(item); }

using benchrecords::add;

// The simulated host, shared by both cases.
struct Rig {
    std::unique_ptr<opcsim::Server> sim;

    Rig()
    {
        CoInitialize(nullptr);
        sim = std::make_unique<opcsim::Server>(0, QStringLiteral("127.0.0.1"), true);
        // The port is known only once the simulator is constructed, and it has to be set before
        // either case connects.
        opcda::setPort(sim->port);
        opcda::setCallTimeout(60000);
        // BM_Loop finds the server by this class id, the driver by the name Sim.Server.1 in its
        // options, so both must agree with what is registered here.
        sim->command(QStringLiteral("server %1 Sim.Server.1").arg(QLatin1String(kClsid)));
        for (int m = 0; m < kModules; ++m)
            sim->command(QStringLiteral("tags m%1_ %2 4 1.5").arg(m).arg(kItems));
    }
    ~Rig()
    {
        // Members are destroyed only after the destructor's body, so without this reset the
        // simulator would outlive CoUninitialize.
        sim.reset();
        CoUninitialize();
    }
};

// Serves this thread's events until `done`. The driver's modules read on this thread from their
// timers, so the wait sleeps only in the event loop, where a due timer wakes it.
template <class F>
bool serveUntil(F done)
{
    // Each call gets its own 60 seconds. The condition is tested before the deadline, so one that
    // already holds returns true without serving an event.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Builds the driver's configuration as store records and then the driver on top of them. BM_Driver
// makes a new rig for each repetition, so the store is emptied first and nothing carries over from
// the previous round.
struct DriverRig {
    std::unique_ptr<opcclient::IoComplex> complex;
    ulvo::TracePagePtr root;
    IUlvoServerData* serverData = nullptr;

    DriverRig()
    {
        inmemory::store().reset();
        model::setDataServerCreators({inmemory::createServerComponent, inmemory::createListComponent,
                                      inmemory::createParameterComponent});
        inmemory::registerWithRuntime();
        serverData = inmemory::createServer();
        auto* c = add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
            // The complex fills the last two parts with 0xFF and 0xFFFF, a module keeps only
            // 0xFFFF, and an input uses all three. Module index 2, item 7 becomes (1, 3, 7), since
            // modules are numbered from 1 here.
            r.gid = CGID_Input(1, 0xFF, 0xFFFF);
            r.status = CDescribe::StatusEnableWork;
            std::strcpy(r.options, "/source_ip=localhost /opc_server=Sim.Server.1");
        });
        const CGID_List modules = inmemory::store().createList(IDI_EDescribeOfModul);
        // The complex record was added before its module list existed, so the list is entered
        // afterwards through the store. The input lists below are created before their module's
        // record and can be set while it is filled.
        inmemory::store().change(c->gidListOwner, c->idRecord, [&](CDescribe& d) { static_cast<CDescribeOfComplex&>(d).gidListModule = modules; });
        for (int m = 0; m < kModules; ++m) {
            const CGID_List inputs = inmemory::store().createList(IDI_EDescribeOfInput);
            add<CDescribeOfModul>(modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& r) {
                r.gid = CGID_Input(1, static_cast<std::uint8_t>(m + 1), 0xFFFF);
                r.status = CDescribe::StatusEnableWork;
                r.gidListInput = inputs;
                std::strcpy(r.options, "/period_polling=1");
            });
            for (int i = 0; i < kItems; ++i)
                add<CDescribeOfInput>(inputs, IDI_EDescribeOfInput, [&](CDescribeOfInput& r) {
                    r.gid = CGID_Input(1, static_cast<std::uint8_t>(m + 1), static_cast<std::uint16_t>(i));
                    r.type = EInterface(851);
                    r.status = CDescribe::StatusEnableWork;
                    r.deadbands = 0;
                    r.periodGeneration = 0;
                    std::strcpy(r.extType, "float");
                    r.SetExtAddress(tagName(m, i).toLatin1().constData());
                });
        }
        root = ulvo::TracePagePtr(ulvo::Tracer::createRootPage(1000, QStringLiteral("bench"), nullptr));
        // The description is looked up by the gid given to the complex above, so all records must
        // be in the store by now.
        complex = std::make_unique<opcclient::IoComplex>(
            DescribeComplex(inmemory::store().find(inmemory::ObjectKind::Input, CGID_Input(1, 0xFF, 0xFFFF).AsValue())), root);
        complex->create();
    }
    ~DriverRig()
    {
        // The driver goes first, while the server data and the write-back lists it was built over
        // still exist.
        complex.reset();
        if (serverData)
            serverData->Release();
        model::releaseWriteBackLists();
    }
    quint64 reads() const
    {
        // This is a sum over all modules: 50 further reads may be 5 from each, or 6 from one and 4
        // from another. The cast relies on the complex holding opcclient modules only.
        quint64 n = 0;
        for (IoModuleBase* m : complex->modules().objects())
            n += static_cast<opcclient::IoModule*>(m)->readsDone();
        return n;
    }
};

void BM_Driver(benchmark::State& state)
{
    DriverRig rig;
    // Waiting for the first ten reads keeps connecting and adding the groups out of the timed
    // loop.
    if (rig.complex->modules().count() != kModules || !serveUntil([&] { return rig.reads() >= kModules; })) {
        state.SkipWithError("the driver reads nothing");
        return;
    }
    for (auto _ : state) {
        // The target is relative to the current count: with 12 reads done it is 62. Reads beyond
        // the target are not added to the items reported.
        const quint64 target = rig.reads() + kReads * kModules;
        if (!serveUntil([&] { return rig.reads() >= target; })) {
            state.SkipWithError("the driver stopped reading");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kReads * kModules * kItems);
}

void BM_Loop(benchmark::State& state)
{
    CComPtr<IClassFactory> factory;
    CComPtr<IOPCServer> server;
    if (FAILED(CoGetClassObject(com::guid("4F1C0D2E-1111-4A5B-9C8D-0123456789AB"), CLSCTX_LOCAL_SERVER, nullptr,
                                IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, com::uuidof<IOPCServer>(), reinterpret_cast<void**>(&server)))) {
        state.SkipWithError("no server");
        return;
    }
    // Only the read interface and the server's item handles are kept for the timed loop; the item
    // management interface is released at the end of each setup round.
    struct Group {
        CComPtr<IOPCSyncIO> io;
        std::vector<OPCHANDLE> handles;
    };
    std::vector<Group> groups(kModules);
    for (int m = 0; m < kModules; ++m) {
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        FLOAT deadband = 0;
        CComPtr<IUnknown> unknown;
        server->AddGroup(u"g", TRUE, 1, 0, nullptr, &deadband, 0, &handle, &revised, com::uuidof<IOPCItemMgt>(), &unknown);
        CComPtr<IOPCItemMgt> items;
        if (!unknown || FAILED(unknown->QueryInterface(&items.p)) || FAILED(unknown->QueryInterface(&groups[m].io.p))) {
            state.SkipWithError("no group");
            return;
        }
        std::vector<std::u16string> ids;
        std::vector<OPCITEMDEF> defs(kItems);
        for (int i = 0; i < kItems; ++i) {
            const QString id = tagName(m, i);
            ids.emplace_back(reinterpret_cast<const char16_t*>(id.utf16()), size_t(id.size()));
        }
        // A second loop is needed because the definitions point into the strings. Growing ids
        // moves its elements, and a short string keeps its characters inside itself, so pointers
        // taken while filling would dangle.
        for (int i = 0; i < kItems; ++i)
            defs[i] = OPCITEMDEF{nullptr, ids[i].data(), TRUE, OPCHANDLE(i + 1), 0, nullptr, VT_EMPTY, 0};
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        if (FAILED(items->AddItems(kItems, defs.data(), &results, &errors))) {
            state.SkipWithError("no items");
            return;
        }
        // The server handles are copied out before the result array, which the caller has to free,
        // is released.
        for (int i = 0; i < kItems; ++i)
            groups[m].handles.push_back(results[i].hServer);
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
    }
    for (auto _ : state)
        for (int read = 0; read < kReads; ++read)
            for (Group& g : groups) {
                OPCITEMSTATE* states = nullptr;
                HRESULT* errors = nullptr;
                if (FAILED(g.io->Read(OPC_DS_CACHE, kItems, g.handles.data(), &states, &errors))) {
                    state.SkipWithError("read failed");
                    return;
                }
                // CoTaskMemFree releases just the array, so whatever a VARIANT owns must be
                // cleared first.
                for (int i = 0; i < kItems; ++i)
                    VariantClear(&states[i].vDataValue);
                CoTaskMemFree(states);
                CoTaskMemFree(errors);
            }
    state.SetItemsProcessed(state.iterations() * kReads * kModules * kItems);
}

} // namespace

// Real time is used because much of the work is waiting for the host's process, which CPU time
// would leave out.
BENCHMARK(BM_Driver)->Iterations(1)->Repetitions(21)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop)->Iterations(1)->Repetitions(21)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    // QCoreApplication keeps references to its argc and argv, so these must outlive it. Giving it
    // a pair of its own leaves the benchmark flags untouched for the runner.
    int qargc = 1;
    char name[] = "bench_iodrivers_opcclient";
    char* qargv[] = {name, nullptr};
    QCoreApplication app(qargc, qargv);
    Rig rig;
    // The names repeat the iteration and repetition counts of the registrations above; changing
    // either there means changing these strings too.
    return benchratio::run(argc, argv, {{"BM_Driver/iterations:1/repeats:21/real_time", "BM_Loop/iterations:1/repeats:21/real_time", 1.11}},
                           {}, true);
}
