// The report writers on one day at 1 s for 50 analog parameters (86,400 rows) from samples held
// by the in-memory data server, beside Python's csv writer (tab, Windows-1251) and
// python3-openpyxl's write-only workbook writing the same cells. Every side is a child process of
// this run: its wall time and peak resident memory are measured. The goal: at least the peers'
// rate (rows per second). The change filter's rate (events per second) is printed too.
//
//   bench_report_writers                         runs every side, prints the table and the ratios
//   bench_report_writers --child text|xlsx|filter FILE   (internal) one side of ours
#include "report_wizard/buildertests/buildertesting.h"
#include "report_wizard/builders/parsertxt.h"
#include "report_wizard/builders/parserxls.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The embedded Python script repeats this as P and the tick count as T, so change them together or
// the two sides stop writing the same cells.
constexpr int kParameters = 50;
constexpr qint64 kTicks = 86'400;
constexpr qint64 kStart = buildertesting::kMarch2024;

// The value of parameter p at second s: a slow wave with two decimals.
float sample(int p, qint64 s) { return float((s * (p + 1)) % 10'000) / 100.0f; }

// With -c, sys.argv[1] is the output file and sys.argv[2] the format, where anything but "csv"
// writes the workbook. Its value() has the formula of sample(): for p = 2 and s = 5000, 15000 %
// 10000 = 5000 gives 50.00 in both.
const char* kPython = R"PY(
import csv, datetime, sys
P, T = 50, 86400
start = datetime.datetime(2024, 3, 1)
def value(p, s):
    return ((s * (p + 1)) % 10000) / 100.0
if sys.argv[2] == "csv":
    with open(sys.argv[1], "w", newline="", encoding="cp1251") as f:
        w = csv.writer(f, delimiter="\t", lineterminator="\r\n")
        w.writerow(["С 00:00:00.000 01.03.2024 до 23:59:59.000 01.03.2024"])
        w.writerow(["Период оцифровки: 01сек.000мсек."])
        w.writerow(["Дата", "", "Время", ""] + ["P%d(МПа)" % p for p in range(P)])
        for s in range(T):
            t = start + datetime.timedelta(seconds=s)
            row = [t.strftime("%d.%m.%Y"), t.strftime("%H:%M:%S.000")]
            for p in range(P):
                row += ["%.2f" % value(p, s), ""]
            w.writerow(row)
else:
    import openpyxl
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Sheet1")
    ws.append(["№", "Время"] + ["P%d (МПа)" % p for p in range(P)])
    for s in range(T):
        t = start + datetime.timedelta(seconds=s)
        ws.append([s + 1, t.strftime("%Y/%m/%d %H:%M:%S")] + [value(p, s) for p in range(P)])
    wb.save(sys.argv[1])
)PY";

// What the parent learns of one child. The defaults describe a failed run, which is what spawn
// returns when it gets no pipe.
struct Run {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
    std::string said;
};

// Runs args[0] as a child, collects its standard output and waits for it. The clock starts before
// the fork and stops after the wait, so program start, imports and exit count for both sides
// alike.
Run spawn(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output goes to the pipe; the child's error messages still reach the
        // terminal.
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        // These pointers borrow from args, which is enough because execv copies the strings into
        // the new program. It returns only on failure, and then _exit leaves without flushing the
        // stdio buffer copied from the parent, which could print the table header twice.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop would never see the end of the
    // output.
    close(pipeFds[1]);
    Run run;
    char buffer[4096];
    // Read to the end before waiting: a child blocked on a full pipe would never exit, and wait4
    // would never return.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        run.said.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the highest peak
    // of all children so far. Linux counts ru_maxrss in KiB, so 512,000 becomes 500.0.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// One side of ours: the parameters and their day of samples in the in-memory data server, the
// builder run as the wizard's task runs it, the history answered from memory.
int child(const char* what, const char* file)
{
    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "bench_report_writers";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    DevRuntimeInstall();
    inmemory::store().reset();
    inmemory::registerWithRuntime();
    int code = 0;
    {
        // The inner block ends the builder, the model and this session before the in-memory server
        // is unregistered below.
        inmemory::ModelSession session(false);
        QList<GID_Par> parameters;
        for (int p = 0; p < kParameters; ++p) {
            // Parameter numbers start at 1; the history answers below subtract that 1 again to get
            // back to p.
            buildertesting::addParameter(std::uint16_t(p + 1), CDescribeOfParameter::TypeAnalog, ("P" + std::to_string(p)).c_str(),
                                         ("P" + std::to_string(p)).c_str(), 2, "МПа");
            parameters << buildertesting::gid(std::uint16_t(p + 1));
        }
        if (std::strcmp(what, "filter") == 0) {
            // The change filter alone over every event of the day.
            std::vector<CValueEvent> events;
            events.reserve(kTicks);
            for (qint64 s = 0; s < kTicks; ++s)
                events.push_back(buildertesting::analog(kStart + s * buildertesting::kSecond, sample(3, s), s % 7 == 0 ? 2 : 1));
            // The events are built before the clock starts, so the time covers the filters alone:
            // 50 x 86,400 = 4,320,000 calls of accept, with a fresh filter for each parameter.
            const auto begun = std::chrono::steady_clock::now();
            std::size_t accepted = 0;
            for (int p = 0; p < kParameters; ++p) {
                Parser::ChangeFilter filter(DescribeParameter::find(parameters[p]));
                for (const CValueEvent& e : events)
                    accepted += filter.accept(e);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            // The parent parses this line with sscanf, so nothing else may be printed before it in
            // this mode.
            std::printf("%.0f %zu\n", double(kParameters) * double(kTicks) / seconds, accepted);
        } else {
            // The end is the last sample's time, 86,399 s after the start, not the next midnight.
            buildertesting::ModelRef model =
                buildertesting::makeModel(parameters, kStart, kStart + (kTicks - 1) * buildertesting::kSecond);
            std::unique_ptr<Parser> builder;
            if (std::strcmp(what, "text") == 0)
                builder = std::make_unique<TxtReportTableValue>(model.get());
            else
                builder = std::make_unique<XlsReportTableValue>(model.get());
            builder->setReportFile(QString::fromLocal8Bit(file));
            // The direct connection runs the lambda in whichever thread emits finished, hence the
            // atomic flag.
            std::atomic<bool> done{false};
            QObject::connect(builder.get(), &Parser::finished, builder.get(), [&] { done = true; }, Qt::DirectConnection);
            Parser* b = builder.get();
            // The builder runs on a pool thread while this one pumps and answers its history
            // requests.
            QThreadPool::globalInstance()->start([b] { b->run(); });
            std::vector<CValueEvent> events(static_cast<std::size_t>(kTicks));
            // The condition does the work too: each call answers the requests pending at that
            // moment, then reports whether the builder has finished.
            testsupport::pumpUntil([&] {
                for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory()) {
                    const int p = int(r.parameter >> 16) - 1;
                    // Each sample is stamped one unit before its tick, so the first lies just
                    // before the period begins.
                    for (qint64 s = 0; s < kTicks; ++s)
                        events[std::size_t(s)] = buildertesting::analog(kStart + s * buildertesting::kSecond - 1, sample(p, s));
                    // Answers of at most 65,535 events, as the store sends them.
                    for (qint64 at = 0; at < kTicks; at += 60'000)
                        inmemory::store().answerHistory(r.serial, events.data() + at, unsigned(std::min<qint64>(60'000, kTicks - at)));
                    // By now the day has gone out in two answers, 60,000 events and then the
                    // remaining 26,400.
                    inmemory::store().endHistory(r.serial);
                }
                return done.load();
            }, std::chrono::minutes(30));
            // The flag is set while run() may still be executing, so the pool must be idle before
            // the builder is destroyed.
            QThreadPool::globalInstance()->waitForDone();
            code = std::filesystem::exists(file) ? 0 : 1;
        }
    }
    inmemory::registerWithRuntime(false);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], argv[3]);
    char folder[] = "/tmp/report-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    // Children inherit the environment, so this and PATH are set before the first spawn.
    setenv("TZ", "UTC", 1);
    // The finished reports are handed to the desktop: here to a program that does nothing.
    std::filesystem::create_directory(dir + "/bin");
    {
        FILE* opener = std::fopen((dir + "/bin/xdg-open").c_str(), "w");
        if (!opener)
            return 1;
        std::fputs("#!/bin/sh\nexit 0\n", opener);
        std::fclose(opener);
        std::filesystem::permissions(dir + "/bin/xdg-open", std::filesystem::perms::owner_all);
        setenv("PATH", (dir + "/bin:" + std::getenv("PATH")).c_str(), 1);
    }
    struct Side {
        const char* name;
        std::vector<std::string> args;
        Run run;
    };
    // The order matters: the ratios below take sides 0 and 1, then 2 and 3.
    std::vector<Side> sides = {
        {"ours text", {self, "--child", "text", dir + "/ours.txt"}, {}},
        {"python csv (cp1251)", {"/usr/bin/python3", "-c", kPython, dir + "/peer.txt", "csv"}, {}},
        {"ours workbook", {self, "--child", "xlsx", dir + "/ours.xlsx"}, {}},
        {"openpyxl write-only", {"/usr/bin/python3", "-c", kPython, dir + "/peer.xlsx", "xlsx"}, {}},
    };
    std::printf("%d parameters x %lld ticks\n", kParameters, static_cast<long long>(kTicks));
    std::printf("%-22s %10s %14s %12s\n", "writer", "seconds", "rows/second", "peak MB");
    for (Side& side : sides) {
        side.run = spawn(side.args);
        std::printf("%-22s %10.2f %14.0f %12.1f%s\n", side.name, side.run.seconds, double(kTicks) / side.run.seconds,
                    side.run.peakMb, side.run.ok ? "" : "  (failed)");
        // Flushing shows progress and leaves nothing buffered for the next fork to copy.
        std::fflush(stdout);
    }
    // Both sides write the same rows, so dividing times compares rates: 6 s against 8 s gives
    // 0.75, within the goal.
    std::printf("ratio  ours text / python csv = %.2f (goal <= 1)\n", sides[0].run.seconds / sides[1].run.seconds);
    std::printf("ratio  ours workbook / openpyxl write-only = %.2f (goal <= 1)\n", sides[2].run.seconds / sides[3].run.seconds);
    // The filter side ignores its file, but main takes the child path only with exactly four
    // arguments.
    const Run filter = spawn({self, "--child", "filter", dir + "/none"});
    double rate = 0;
    unsigned long accepted = 0;
    std::sscanf(filter.said.c_str(), "%lf %lu", &rate, &accepted);
    std::printf("change filter: %.0f events/second (%lu of %lld accepted)%s\n", rate, accepted,
                static_cast<long long>(kParameters * kTicks), filter.ok ? "" : " (failed)");
    std::filesystem::remove_all(dir);
    return 0;
}
