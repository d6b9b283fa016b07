// A space of N models in four roots (N = 1,000 and 10,000), five components and a 4 KiB stream
// per model: opening it (the working copy and its record), saveAll, and one root (N/4 models)
// through an exchange file. In the same run npm cfb writes and reads a compound file of the same
// storages and streams, and python3-olefile reads our space file. Peers time their own work
// (their process start is not counted), so every case reports manual time; peak memory is
// printed as a counter.
#include "bench/memory.h"
#include "bench/olescripts.h"
#include "bench/ratios.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/win/paths.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace phm;

namespace {

std::string folder()
{
    static const std::string dir = [] {
        char templ[] = "/tmp/space-mfc-bench-XXXXXX";
        const std::string d = ::mkdtemp(templ);
        oletest::writeFile(d + "/.ulvoproj", "common = { name = \"bench\"; };\n");
        try {
            project::SetPath(d.c_str());
        } catch (const std::exception&) {
        }
        return d;
    }();
    return dir;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A device of its own per case and size, so that no case opens another one's space file.
SpaceCreateContext context(int models, int salt)
{
    static CDescribeOfIUDevice device{};
    device = CDescribeOfIUDevice{};
    std::strcpy(device.nameDevice, "BenchViewer");
    device.gid = CGID_IUDevice(std::uint16_t(salt), std::uint16_t(models % 60000));
    SpaceCreateContext c;
    c.device = &device;
    return c;
}

// Fills a fresh space with `models` models: four roots, each with a flat list of children.
void fill(Space& space, int models)
{
    const std::string data(4096, 'x');
    const int perRoot = models / 4;
    for (int r = 0; r < 4; ++r) {
        SmartPtr<Model> root(new RootModel(CString(("root" + std::to_string(r)).c_str())));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, nullptr, root.get()))->Execute();
        for (int i = 1; i < perRoot; ++i) {
            SmartPtr<Model> m(new Model(CString(("m" + std::to_string(i)).c_str())));
            for (std::uint16_t c = 0; c < 5; ++c) {
                SmartPtr<Component> component(new Component(GID_Par(std::uint16_t(1 + r), std::uint16_t(i * 5 + c))));
                component->AddPersistRef();
                m->Components().push_back(component);
            }
            root->Children().push_back(m);
        }
        // Created once with its children (one sort), as a space opens them.
        root->Children().Create(&space, root.get());
        root->Children().Sort();
        for (const ModelPtr& m : root->Children()) {
            std::unique_ptr<stg::Stream> s;
            m->Storage().GetStorage()->createStream(u"data", stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE, &s);
            s->write(data.data(), ULONG(data.size()));
        }
    }
}

void BM_SpaceSaveAll(benchmark::State& state)
{
    folder();
    const int n = int(state.range(0));
    for (auto _ : state) {
        Space space;
        space.Create(context(n, 1));
        fill(space, n);
        const auto t0 = std::chrono::steady_clock::now();
        space.saveAll();
        state.SetIterationTime(seconds(t0));
        space.Destroy();
        // Every iteration starts from an empty space.
        std::filesystem::remove(win::toNativePath(space.SpaceFilePath().toStdString()));
    }
    state.counters["peak_rss_kb"] = double(benchmemory::residentKb());
}

void BM_SpaceOpen(benchmark::State& state)
{
    folder();
    const int n = int(state.range(0));
    {
        Space space;
        space.Create(context(n, 2));
        fill(space, n);
        space.Destroy();
    }
    for (auto _ : state) {
        Space space;
        const auto t0 = std::chrono::steady_clock::now();
        space.Create(context(n, 2));
        state.SetIterationTime(seconds(t0));
        if (space.regModels().size() != std::size_t(n))
            state.SkipWithError("the space did not open whole");
        space.Destroy();
    }
    state.counters["peak_rss_kb"] = double(benchmemory::residentKb());
}

void BM_SpaceExchangeRoot(benchmark::State& state)
{
    folder();
    const int n = int(state.range(0));
    Space space;
    space.Create(context(n, 3));
    fill(space, n);
    const CString file((folder() + "/root.BenchViewer").c_str());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        space.writeExchangeFile(file, space.Children().front().get());
        space.LoadAndCreate(file, nullptr);
        state.SetIterationTime(seconds(t0));
        state.PauseTiming();
        SmartPtr<CmdModelDestroy>(new CmdModelDestroy(&space, space.Children().back().get()))->Execute();
        state.ResumeTiming();
    }
    space.Destroy();
    state.counters["peak_rss_kb"] = double(benchmemory::residentKb());
}

// The peers: the same tree of storages (4 roots, N models, a 4 KiB stream each, a record stream).
const std::string kCfb = benchole::cfbScript(R"JS(  const big = Buffer.alloc(4096, 'x'), record = Buffer.alloc(40 * +count, 'r');
  CFB.utils.cfb_add(cfb, '/_PhysicalSpace_', record, {unsafe: true});
  for (let i = 0; i < +count; i++)
    CFB.utils.cfb_add(cfb, '/' + (100 + (i % 4)) + '/' + (1000000 + i) + '/data', big, {unsafe: true});
)JS");

double peerSeconds(const oletest::Run& r)
{
    if (r.code != 0)
        return -1;
    const std::size_t end = r.out.find_last_not_of("\n ");
    const std::size_t start = r.out.find_last_of('\n', end);
    return std::stod(r.out.substr(start == std::string::npos ? 0 : start + 1));
}

void BM_CfbWrite(benchmark::State& state)
{
    const std::string path = folder() + "/cfb.storage";
    for (auto _ : state) {
        const double t = peerSeconds(oletest::nodeCfb(kCfb, {"write", path, std::to_string(state.range(0))}));
        if (t < 0) {
            state.SkipWithError("npm cfb is not to be had");
            break;
        }
        state.SetIterationTime(t);
    }
}

void BM_CfbRead(benchmark::State& state)
{
    const std::string path = folder() + "/cfb-read.storage";
    if (peerSeconds(oletest::nodeCfb(kCfb, {"write", path, std::to_string(state.range(0))})) < 0) {
        state.SkipWithError("npm cfb is not to be had");
        return;
    }
    for (auto _ : state) {
        const double t = peerSeconds(oletest::nodeCfb(kCfb, {"read", path, "0"}));
        if (t < 0) {
            state.SkipWithError("cfb failed");
            break;
        }
        state.SetIterationTime(t);
    }
}

void BM_OlefileReadOurs(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::string path;
    {
        Space space;
        space.Create(context(n, 4));
        fill(space, n);
        space.Destroy();
        path = win::toNativePath(space.SpaceFilePath().toStdString());
    }
    for (auto _ : state) {
        const double t = peerSeconds(oletest::python(benchole::kOlefile, {path}));
        if (t < 0) {
            state.SkipWithError("olefile failed");
            break;
        }
        state.SetIterationTime(t);
    }
}

} // namespace

#define CASE(fn) BENCHMARK(fn)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)
CASE(BM_SpaceSaveAll);
CASE(BM_SpaceOpen);
CASE(BM_SpaceExchangeRoot);
CASE(BM_CfbWrite);
CASE(BM_CfbRead);
CASE(BM_OlefileReadOurs);

int main(int argc, char** argv)
{
    struct Cleanup {
        ~Cleanup() { std::filesystem::remove_all(folder()); }
    } cleanup;
    auto pair = [](const char* ours, const char* peer, int n) {
        const std::string suffix = "/" + std::to_string(n) + "/iterations:2/manual_time";
        return benchratio::Pair{ours + suffix, peer + suffix, 1.0};
    };
    return benchratio::run(argc, argv,
                           {
                               pair("BM_SpaceSaveAll", "BM_CfbWrite", 1000),
                               pair("BM_SpaceSaveAll", "BM_CfbWrite", 10000),
                               pair("BM_SpaceOpen", "BM_CfbRead", 1000),
                               pair("BM_SpaceOpen", "BM_CfbRead", 10000),
                               pair("BM_SpaceOpen", "BM_OlefileReadOurs", 10000),
                               pair("BM_SpaceExchangeRoot", "BM_CfbWrite", 10000),
                           });
}
