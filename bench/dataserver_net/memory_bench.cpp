// The data server's memory per parameter, one run, at the demonstration station's scale: 10,000
// parameters (or the count given as the first argument). Printed as heap in use (glibc mallinfo2)
// per item:
//   - heap blocks: blocks of 112 bytes (a parameter component's size) from one platform heap,
//     against the same blocks from malloc: what the heap itself costs per block; the data server's
//     private heaps, the event vectors and the device threads' heaps all sit on it;
//   - parameter components: three per parameter, as the station's Modbus driver, history feeder
//     and web server each make one (the component and its parameter proxy, not yet opened);
//   - event vectors: one of 4 events per input, as the driver's inputs keep, with the vector
//     registry installed as the station has it;
//   - list items: the item table of a list proxy holding every parameter (pages and keys);
//   - freed: what is left after everything above was given back.
// A second argument (blocks, components, vectors or items) runs that part alone, for a heap
// profiler.
#include "bench/memory.h"

#include "dataserver/store/components/itemindex.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/ulvoparameter.h"
#include "platform/win/heap.h"
#include "runtime/components/dllloaders.h"
#include "runtime/events/vector.h"
#include "runtime/events/vectorregistry.h"
#include "runtime/records/describe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kComponentsPerParameter = 3;
constexpr SIZE_T kBlockBytes = 112;
constexpr unsigned kInputVector = 4;

double heapNow() { return static_cast<double>(benchmemory::heapInUse()); }

void report(const char* what, double bytes, int items, const char* item)
{
    std::printf("%-22s %+8.2f MB  %7.1f B/%s\n", what, bytes / 1e6, bytes / items, item);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int parameters = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (parameters <= 0)
        return 1;
    const char* only = argc > 2 ? argv[2] : nullptr;
    const auto runs = [only](const char* part) { return !only || std::strcmp(only, part) == 0; };
    std::printf("%d parameters\n", parameters);
    const double start = heapNow();

    // The heap's own cost per block.
    const int blocks = parameters * 10;
    std::vector<void*> plain(runs("blocks") ? static_cast<std::size_t>(blocks) : 0);
    double base = heapNow();
    for (void*& b : plain)
        b = std::malloc(kBlockBytes);
    const double mallocBytes = heapNow() - base;
    for (void* b : plain)
        std::free(b);
    HANDLE heap = HeapCreate(HEAP_GROWABLE, 0, 0);
    base = heapNow();
    for (void*& b : plain)
        b = HeapAlloc(heap, 0, kBlockBytes);
    const double heapBytes = heapNow() - base;
    if (runs("blocks")) {
        report("heap blocks", heapBytes, blocks, "block");
        report("  over malloc", heapBytes - mallocBytes, blocks, "block");
    }
    HeapDestroy(heap);

    // Parameter components, three per parameter, from the creators every client calls.
    components::RegisterWithRuntime(true);
    std::vector<IUlvoParameter*> components;
    components.reserve(static_cast<std::size_t>(parameters) * kComponentsPerParameter);
    base = heapNow();
    for (int p = 0; p < parameters && runs("components"); ++p)
        for (int c = 0; c < kComponentsPerParameter; ++c) {
            IUlvoParameter* component = nullptr;
            if (UlvoCreateParameter(&component) != 0 || !component) {
                std::printf("no parameter component\n");
                return 1;
            }
            component->Create();
            component->SetParameter(static_cast<DWORD>(p + 1) << 16 | 1u);
            components.push_back(component);
        }
    if (runs("components"))
        report("parameter components", heapNow() - base, parameters, "parameter");

    // Event vectors of the inputs, registered.
    runtime::createVectorHeaps();
    runtime::createVectorRegistry();
    std::vector<CVectorEvent*> vectors(runs("vectors") ? static_cast<std::size_t>(parameters) : 0);
    base = heapNow();
    for (CVectorEvent*& v : vectors)
        v = CVectorEvent::Create(kInputVector, "IoInputBase");
    if (runs("vectors"))
        report("event vectors", heapNow() - base, parameters, "vector");

    // The item table of a list proxy with every parameter. The records have no block in front of
    // them (zeros), so the table counts no references.
    if (runs("items")) {
        alignas(16) static unsigned char memory[1024]{};
        auto* record = reinterpret_cast<CDescribe*>(memory + 512);
        static int owner;
        base = heapNow();
        {
            CItemIndex items(&owner);
            for (int p = 0; p < parameters; ++p) {
                record->idRecord = static_cast<DWORD>(p + 1) << 16 | 1u;
                items.AppendEntry(record, 0, 0);
            }
            report("list items", heapNow() - base, parameters, "parameter");
        }
    }

    for (CVectorEvent*& v : vectors)
        CVectorEvent::Release(&v, "IoInputBase");
    for (IUlvoParameter* component : components) {
        component->Destroy();
        component->Release();
    }
    components = {};
    plain = {};
    vectors = {};
    report("freed", heapNow() - start, parameters, "parameter");
    return 0;
}
