// A space-sized compound file: N model storages, each with a 4 KiB stream and a small one, written
// (one root commit) and read back whole. The peers do the same work in the same run: npm cfb
// writes and reads the same tree, python3-olefile reads our file. Each peer times only its own
// work (its process start is not counted), so every case reports manual time.
#include "bench/memory.h"
#include "bench/olescripts.h"
#include "bench/ratios.h"
#include "bench/statedir.h"
#include "platform/storage/storage.h"

#include <QProcess>
#include <QString>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Every element is opened or created with exclusive sharing. STGM_TRANSACTED is added by the
// caller only for storages, so the streams in writeTree are written directly into their transacted
// parent.
constexpr DWORD kRW = stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE;

// The directory is made on the first call and kept in a local static, so all cases and the cleanup
// in main see the same path.
std::string folder()
{
    static const std::string dir = [] {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/storage-bench-XXXXXX";
        return std::string(::mkdtemp(templ));
    }();
    return dir;
}

std::u16string u(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Commits run from the inside out: each model storage commits first, then the root commits once
// for all of them. With 1000 models that is 1001 commits and 1000 * (4096 + 56) = 4,152,000 bytes
// of stream data.
void writeTree(const std::string& path, int models)
{
    std::unique_ptr<stg::Storage> root;
    // The write case reuses one path for all its iterations, so STGM_CREATE is needed to replace
    // the file left by the one before.
    stg::createFile(path, kRW | stg::STGM_TRANSACTED | stg::STGM_CREATE, &root);
    const std::string big(4096, 'x'), small(56, 'y');
    for (int i = 0; i < models; ++i) {
        std::unique_ptr<stg::Storage> m;
        // Starting at 1000000 keeps every name seven characters long for the counts used here
        // (1000000 to 1009999). The cfb script builds the same names, and the two must stay alike
        // for the trees to match.
        root->createStorage(u(std::to_string(1000000 + i)), kRW | stg::STGM_TRANSACTED, &m);
        std::unique_ptr<stg::Stream> s;
        m->createStream(u"data", kRW, &s);
        s->write(big.data(), ULONG(big.size()));
        m->createStream(u"_Version_", kRW, &s);
        s->write(small.data(), ULONG(small.size()));
        // Releases the second stream before its storage commits; the first was released when s
        // took the second.
        s.reset();
        m->commit();
    }
    root->commit();
}

// Returns the stream bytes read, 4152 for each model of a writeTree file, or 0 when the file can't
// be opened.
std::size_t readTree(const std::string& path)
{
    std::unique_ptr<stg::Storage> root;
    if (FAILED(stg::openFile(path, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &root)))
        return 0;
    std::vector<stg::ElementInfo> list, inner;
    root->elements(&list);
    std::size_t total = 0;
    // Larger than the longest stream (4096 bytes), so a single read call can take each stream
    // whole.
    std::string buffer(8192, '\0');
    for (const auto& e : list) {
        std::unique_ptr<stg::Storage> m;
        root->openStorage(e.name, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &m);
        m->elements(&inner);
        for (const auto& x : inner) {
            std::unique_ptr<stg::Stream> s;
            m->openStream(x.name, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &s);
            ULONG n = 0;
            s->read(buffer.data(), ULONG(buffer.size()), &n);
            total += n;
        }
    }
    return total;
}

// Runs a peer that prints the seconds its own work took on its last line.
double peer(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // The wait is ten minutes and also fails when the program can't be started. All failures
    // become -1, which no real duration can be, so callers test for t < 0.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    // Trimming drops the final newline; without it the last piece of the split would be empty
    // instead of the number.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return lines.isEmpty() ? -1 : lines.last().toDouble();
}

// The fragment relies on cfb and count from the script that cfbScript puts around it. The unary
// plus turns count, a command line string, into a number.
const std::string kCfb = benchole::cfbScript(R"JS(  const big = Buffer.alloc(4096, 'x'), small = Buffer.alloc(56, 'y');
  for (let i = 0; i < +count; i++) {
    // Added unchecked and tidied once: cfb's checked add rebuilds its index every time.
    CFB.utils.cfb_add(cfb, '/' + (1000000 + i) + '/data', big, {unsafe: true});
    CFB.utils.cfb_add(cfb, '/' + (1000000 + i) + '/_Version_', small, {unsafe: true});
  }
)JS");

const std::string& nodeDir()
{
    static const std::string dir = benchstate::folder(ULVO_STORAGE_NODE_DIR);
    return dir;
}

// Writes into the directory that the npm setup is given, because Node looks for packages from the
// script's own folder upwards.
std::string script(const char* name, const char* text)
{
    const std::string path = nodeDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

// Setup runs at most once per process and its result is kept, so after a failure the remaining cfb
// cases skip without trying again.
bool nodeReady()
{
    static const bool ready = [] {
        QProcess p;
        p.start("/bin/sh", {ULVO_STORAGE_NODE_SETUP, QString::fromStdString(nodeDir()), "cfb@1"});
        return p.waitForFinished(600000) && p.exitCode() == 0;
    }();
    return ready;
}

void BM_OursWrite(benchmark::State& state)
{
    const std::string path = folder() + "/ours.storage";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The storages are destroyed before writeTree returns, so the measured time includes
        // closing the file.
        writeTree(path, int(state.range(0)));
        state.SetIterationTime(seconds(t0));
    }
    // Sampled once after the last iteration, so it describes the process and not a single write.
    state.counters["peak_rss_kb"] = double(benchmemory::residentKb());
}

void BM_OursRead(benchmark::State& state)
{
    const std::string path = folder() + "/ours-read.storage";
    // The file is prepared before the loop and stays out of the measured time.
    writeTree(path, int(state.range(0)));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readTree(path));
        state.SetIterationTime(seconds(t0));
    }
}

void BM_CfbWrite(benchmark::State& state)
{
    if (!nodeReady()) {
        state.SkipWithError("npm cfb not installed");
        return;
    }
    const std::string js = script("storage_bench.js", kCfb.c_str());
    const QString path = QString::fromStdString(folder() + "/cfb.storage");
    for (auto _ : state) {
        const double t = peer("node", {QString::fromStdString(js), "write", path, QString::number(state.range(0))});
        if (t < 0) {
            // SkipWithError doesn't leave the loop by itself; the break also keeps the negative
            // value from being reported as a time.
            state.SkipWithError("cfb failed");
            break;
        }
        state.SetIterationTime(t);
    }
}

void BM_CfbRead(benchmark::State& state)
{
    if (!nodeReady()) {
        state.SkipWithError("npm cfb not installed");
        return;
    }
    const std::string path = folder() + "/ours-cfb.storage";
    // The peer reads a file made by writeTree, so it parses the same tree as BM_OursRead.
    writeTree(path, int(state.range(0)));
    const std::string js = script("storage_bench.js", kCfb.c_str());
    for (auto _ : state) {
        // The "0" fills the place where the write case passes its model count.
        const double t = peer("node", {QString::fromStdString(js), "read", QString::fromStdString(path), "0"});
        if (t < 0) {
            state.SkipWithError("cfb failed");
            break;
        }
        state.SetIterationTime(t);
    }
}

void BM_OlefileRead(benchmark::State& state)
{
    const std::string path = folder() + "/ours-ole.storage";
    writeTree(path, int(state.range(0)));
    // This script needs no npm package, so it lives in the temporary folder and is removed with
    // it.
    const std::string py = folder() + "/read.py";
    FILE* f = std::fopen(py.c_str(), "w");
    std::fputs(benchole::kOlefile, f);
    std::fclose(f);
    for (auto _ : state) {
        const double t = peer("/usr/bin/python3", {QString::fromStdString(py), QString::fromStdString(path)});
        if (t < 0) {
            state.SkipWithError("olefile failed");
            break;
        }
        state.SetIterationTime(t);
    }
}

} // namespace

// The argument, the iteration count and manual timing all become part of the benchmark's name.
// Changing any of them here means changing the name strings in main, such as
// "BM_OursWrite/1000/iterations:3/manual_time".
#define CASE(fn) BENCHMARK(fn)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
CASE(BM_OursWrite);
CASE(BM_OursRead);
CASE(BM_CfbWrite);
CASE(BM_CfbRead);
CASE(BM_OlefileRead);

int main(int argc, char** argv)
{
    // The destructor runs after the benchmarks have finished and the return value is computed. The
    // static string in folder() outlives main's locals, so the path is still valid then.
    struct Cleanup {
        ~Cleanup() { std::filesystem::remove_all(folder()); }
    } cleanup;
    return benchratio::run(argc, argv,
                           {
                               {"BM_OursWrite/1000/iterations:3/manual_time", "BM_CfbWrite/1000/iterations:3/manual_time", 1.0},
                               {"BM_OursWrite/10000/iterations:3/manual_time", "BM_CfbWrite/10000/iterations:3/manual_time", 1.0},
                               {"BM_OursRead/1000/iterations:3/manual_time", "BM_CfbRead/1000/iterations:3/manual_time", 1.0},
                               {"BM_OursRead/10000/iterations:3/manual_time", "BM_CfbRead/10000/iterations:3/manual_time", 1.0},
                               {"BM_OursRead/10000/iterations:3/manual_time", "BM_OlefileRead/10000/iterations:3/manual_time", 1.0},
                           });
}
