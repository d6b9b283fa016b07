// Reading every cell of, and writing, a 100,000 x 10 sheet (numbers, repeated and unique texts,
// dates) through the xlsx engine and through the workbook wrapper, beside python3-openpyxl
// (default mode; read-only and write-only too) on the same files. Every side runs as a child
// process of this run; wall time and peak resident memory are those of the child. The goal:
// at least 5 times openpyxl's speed (default mode), at most its memory.
//
// The program runs itself as the child: xlsx_bench --child <what> <file>.
#include "platform/mfc/codepage.h"
#include "platform/xlsx/xlsx.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The Python scripts below repeat these numbers as literals (100000 rows, 1000000 cells), so a
// change here must be made there too, or the read checks fail.
constexpr int kRows = 100000;
constexpr int kCols = 10;

// With -c, sys.argv[1] is the file and sys.argv[2] the mode. A write-only workbook starts without
// a sheet, hence create_sheet. The columns must stay equal to those of childEngineWrite and
// childWrapperWrite, or the sides write different sheets; row r=2 is 3.0, 2, "rep2", "уникальный
// 2", 00:02 on 2020-01-01, 2/7, "x", -2, "text 6", 0.25.
const char* kPyWrite = R"PY(
import sys, datetime, openpyxl
wb = openpyxl.Workbook(write_only=(sys.argv[2] == "write-only"))
ws = wb.create_sheet("Data") if sys.argv[2] == "write-only" else wb.active
base = datetime.datetime(2020, 1, 1)
for r in range(100000):
    ws.append([r * 1.5, r, "rep%d" % (r % 10), "уникальный %d" % r, base + datetime.timedelta(minutes=r),
               r / 7.0, "x", -r, "text %d" % (r * 3), 0.25])
wb.save(sys.argv[1])
)PY";

// sys.exit with a text prints it to stderr and ends with status 1, so a wrong cell count reaches
// spawn as a failed child.
const char* kPyRead = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=(sys.argv[2] == "read-only"))
n = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    for v in row:
        if v is not None: n += 1
if n != 1000000: sys.exit("read %d cells" % n)
)PY";

// Set in main before the first spawn; a child process returns from main earlier and leaves both
// strings empty.
std::string g_self;
std::string g_dir;

// Negative seconds mark a failed child; report and main test for that before they use a run.
struct Run {
    double seconds = 0;
    double peakMb = 0;
};

// Runs one program to its end and measures it. args[0] must be a full path, since execv does not
// search PATH, and args[1] must exist because the failure message prints it. The call blocks, so
// two measured children never run side by side.
Run spawn(const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 fills in the usage of this one child; getrusage(RUSAGE_CHILDREN) would give the
    // largest peak of all children so far and so spoil the later runs.
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    Run r;
    // The time spans fork to exit, so process start, the interpreter's imports and the teardown
    // count for each side.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in kilobytes: 204800 becomes 200 MB.
    r.peakMb = ru.ru_maxrss / 1024.0;
    // A child killed by a signal has no exit status, so WIFEXITED is tested first. Status 127
    // means that execv failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s %s failed\n", args[1].c_str(), args.size() > 2 ? args[2].c_str() : "");
        r.seconds = -1;
    }
    return r;
}

Run python(const char* script, const std::string& file, const char* mode)
{
    return spawn({"/usr/bin/python3", "-c", script, file, mode});
}

// Makes argc 4 in the child, the form main looks for.
Run self(const char* what, const std::string& file)
{
    return spawn({g_self, "--child", what, file});
}

std::string input() { return g_dir + "/input.xlsx"; }

// ---- The children

int childEngineRead(const std::string& file)
{
    xlsx::Document d = xlsx::Document::open(file);
    std::size_t n = 0;
    // The range covers the largest possible sheet, so cells outside the expected 100,000 x 10
    // would be counted too and fail the check below.
    d.sheet(0).forEach({1, 1, xlsx::kMaxRows, xlsx::kMaxColumns},
                       [&](int, int, const xlsx::CellValue& v) { n += v.type != xlsx::CellType::Empty; });
    return n == std::size_t(kRows) * kCols ? 0 : 1;
}

// Goes through the cells one at a time by row and column, as callers of the wrapper do, so the
// cost of each cell lookup is part of the result. Sheets count from 1 here and from 0 in the
// engine.
int childWrapperRead(const std::string& file)
{
    ExcelPackageWrapper package(file);
    auto sheet = package.Workbook()->Worksheets()->Item(1);
    const int rows = sheet->lastRow(), cols = sheet->lastColumn();
    std::size_t n = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            n += !sheet->cells(r, c)->value().empty();
    return n == std::size_t(kRows) * kCols ? 0 : 1;
}

int childEngineWrite(const std::string& file)
{
    xlsx::Document d = xlsx::Document::create();
    xlsx::Sheet s = d.addSheet("Data");
    const double base = *xlsx::serialFromIso("2020-01-01", false);
    for (int r = 0; r < kRows; ++r) {
        const int row = r + 1;
        s.setNumber(row, 1, r * 1.5);
        s.setNumber(row, 2, r);
        s.setText(row, 3, "rep" + std::to_string(r % 10));
        s.setText(row, 4, "уникальный " + std::to_string(r));
        // Serial dates count days, so r minutes are r / 1440: r = 720 adds 0.5, which is noon of
        // the first day.
        s.setNumber(row, 5, base + r / 1440.0);
        s.setNumber(row, 6, r / 7.0);
        s.setText(row, 7, "x");
        s.setNumber(row, 8, -r);
        s.setText(row, 9, "text " + std::to_string(r * 3));
        s.setNumber(row, 10, 0.25);
    }
    // The dates are stored as plain numbers; one format change over column 5 makes them show as
    // dates, without a style call per row.
    xlsx::StyleChange date;
    date.numberFormat = "yyyy-mm-dd h:mm:ss";
    s.changeStyle({1, 5, xlsx::kMaxRows, 5}, date);
    d.save(file);
    return 0;
}

int childWrapperWrite(const std::string& file)
{
    ExcelPackageWrapper package(file);
    auto sheet = package.Workbook()->Worksheets()->Add("Data");
    const double base = *xlsx::serialFromIso("2020-01-01", false);
    // The wrapper takes its texts in code page 1251 while this source is UTF-8. Converting the
    // prefix once keeps the conversion out of the loop; the other texts are ASCII and need none.
    const std::string unique = cp1251::fromUtf8("уникальный ");
    for (int r = 0; r < kRows; ++r) {
        const int row = r + 1;
        sheet->cells(row, 1)->setValue(r * 1.5);
        sheet->cells(row, 2)->setValue(r);
        sheet->cells(row, 3)->setValue("rep" + std::to_string(r % 10));
        sheet->cells(row, 4)->setValue(unique + std::to_string(r));
        sheet->cells(row, 5)->setValue(base + r / 1440.0);
        sheet->cells(row, 6)->setValue(r / 7.0);
        sheet->cells(row, 7)->setValue(std::string("x"));
        sheet->cells(row, 8)->setValue(-r);
        sheet->cells(row, 9)->setValue("text " + std::to_string(r * 3));
        sheet->cells(row, 10)->setValue(0.25);
    }
    sheet->cells("E:E")->setNumberFormat("yyyy-mm-dd h:mm:ss");
    package.Save();
    return 0;
}

// The result becomes the exit status: 0 for success, 1 for a wrong cell count, 2 for an exception
// or an unknown name. Anything but 0 makes spawn report a failure.
int child(const std::string& what, const std::string& file)
{
    try {
        if (what == "engine-read")
            return childEngineRead(file);
        if (what == "wrapper-read")
            return childWrapperRead(file);
        if (what == "engine-write")
            return childEngineWrite(file);
        if (what == "wrapper-write")
            return childWrapperWrite(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 2;
}

// ---- The benchmarks: each iteration is one child run.

std::map<std::string, Run> g_results;

void report(benchmark::State& state, const std::string& name, const Run& r)
{
    // A failed run stores no result, so main prints no ratio for it.
    if (r.seconds < 0) {
        state.SkipWithError("the child failed");
        return;
    }
    // The benchmarks use manual time: the child's own wall time is reported, not that of the loop
    // in this process.
    state.SetIterationTime(r.seconds);
    state.counters["peak_MB"] = r.peakMb;
    g_results[name] = r;
}

void BM_Read(benchmark::State& state, const std::string& side)
{
    for (auto _ : state) {
        Run r;
        if (side == "openpyxl")
            r = python(kPyRead, input(), "default");
        else if (side == "openpyxl-read-only")
            r = python(kPyRead, input(), "read-only");
        else
            r = self(side == "engine" ? "engine-read" : "wrapper-read", input());
        report(state, "read " + side, r);
    }
}

void BM_Write(benchmark::State& state, const std::string& side)
{
    const std::string out = g_dir + "/out-" + side + ".xlsx";
    for (auto _ : state) {
        Run r;
        if (side == "openpyxl")
            r = python(kPyWrite, out, "default");
        else if (side == "openpyxl-write-only")
            r = python(kPyWrite, out, "write-only");
        else
            r = self(side == "engine" ? "engine-write" : "wrapper-write", out);
        // The clock has stopped by now, so the removal is not measured, and the next writer finds
        // no old file at its path.
        std::filesystem::remove(out);
        report(state, "write " + side, r);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before all other work: a child that went on would make its own directory and start
    // the benchmarks again.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], argv[3]);
    // The resolved path lets execv start this program whatever the current directory or argv[0]
    // is.
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    char dirTemplate[] = "/tmp/xlsx-bench-XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/xlsx-bench-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp needs a writable, null-terminated buffer, as it replaces the X's in place.
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()) && !::mkdtemp(dirTemplate))
        return 1;
    g_dir = buf.data();
    // The input of every reader: the sheet as openpyxl writes it.
    if (python(kPyWrite, input(), "write-only").seconds < 0)
        return 1;

    for (const char* side : {"engine", "wrapper", "openpyxl", "openpyxl-read-only"})
        benchmark::RegisterBenchmark((std::string("Read100kx10/") + side).c_str(), BM_Read, std::string(side))
            ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    for (const char* side : {"engine", "wrapper", "openpyxl", "openpyxl-write-only"})
        benchmark::RegisterBenchmark((std::string("Write100kx10/") + side).c_str(), BM_Write, std::string(side))
            ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    // Takes the library's own flags out of argv; with a filter set, some of the sides registered
    // above may not run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Prints nothing unless both sides have a result. Speed is their time over ours: 50 s against
    // 5 s gives x10.0. The names must match the keys that BM_Read and BM_Write build, such as
    // "read engine".
    auto ratio = [](const char* ours, const char* theirs) {
        auto a = g_results.find(ours), b = g_results.find(theirs);
        if (a == g_results.end() || b == g_results.end())
            return;
        std::printf("%-15s vs %-16s speed x%.1f (goal >= 5), memory %.0f MB vs %.0f MB (goal <=)\n", ours, theirs,
                    b->second.seconds / a->second.seconds, a->second.peakMb, b->second.peakMb);
    };
    ratio("read engine", "read openpyxl");
    ratio("read wrapper", "read openpyxl");
    ratio("write engine", "write openpyxl");
    ratio("write wrapper", "write openpyxl");
    std::filesystem::remove_all(g_dir);
    return 0;
}
