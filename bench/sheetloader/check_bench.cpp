// The workbook check (header, identifiers, content with every row check) of 10,000- and
// 100,000-row tag workbooks, beside a python3-openpyxl script doing the same cell work on a copy of
// the same file, in the same run. Each side runs in a child process of its own, so that the peak
// resident set (ru_maxrss of the child) is its alone. Goal: at least the peer's speed (time ratio
// <= 1) and at most its memory (printed as a ratio too).
#include "../ratios.h"
#include "../scratch.h"

#include "sheet_loader/model/downloadmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::map<int, long> g_peakKb[2];  // [0] ours, [1] the peer's, by row count
QString g_folder;                  // the run's scratch folder

QString workbook(int rows)
{
    const QString path = g_folder + QStringLiteral("/%1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx").arg(rows);
    if (!QFile::exists(path)) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QString::fromUtf8(SHEETLOADER_BENCH_PY), QStringLiteral("make"), path, QString::number(rows)});
        p.waitForFinished(-1);
    }
    return path;
}

QString freshCopy(const QString& source, const char* tag)
{
    const QString copy = QFileInfo(source).dir().filePath(QStringLiteral("%1-").arg(QLatin1String(tag)) + QFileInfo(source).fileName());
    QFile::remove(copy);
    QFile::copy(source, copy);
    return copy;
}

// The check's work without a data server: what check() does between binding and release.
int checkInChild(const QString& path)
{
    DownloadModel model;
    model.setWorkbookFolder(QFileInfo(path).absolutePath());
    model.setFileName(QFileInfo(path).fileName());
    model.openWorkbook();
    if (!model.takeSheets())
        return 2;
    model.detectDataSource();
    const bool ok = model.checkHeader() && model.checkIdentifiers() && model.checkContents();
    model.saveWorkbook();
    model.closeWorkbook();
    return ok ? 0 : 1;
}

void BM_LoaderCheck(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const QString source = workbook(rows);
    for (auto _ : state) {
        const QString path = freshCopy(source, "ours");
        QElapsedTimer timer;
        timer.start();
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(checkInChild(path));
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        g_peakKb[0][rows] = usage.ru_maxrss;
        // The workbook is a good one: a check that fails did not do the whole work.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the check did not pass");
    }
    state.counters["peak_rss_kb"] = static_cast<double>(g_peakKb[0][rows]);
}

void BM_OpenpyxlCheck(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const QString source = workbook(rows);
    for (auto _ : state) {
        const QString path = freshCopy(source, "peer");
        QProcess p;
        QElapsedTimer timer;
        timer.start();
        p.start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(SHEETLOADER_BENCH_PY), QStringLiteral("check"), path});
        p.waitForFinished(-1);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        g_peakKb[1][rows] = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toLong();
        if (p.exitCode() != 0)
            state.SkipWithError("the peer failed");
    }
    state.counters["peak_rss_kb"] = static_cast<double>(g_peakKb[1][rows]);
}

BENCHMARK(BM_LoaderCheck)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenpyxlCheck)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    g_folder = QString::fromStdString(scratch.path());
    const int code = benchratio::run(argc, argv,
                                     {{"BM_LoaderCheck/10000/iterations:1/manual_time", "BM_OpenpyxlCheck/10000/iterations:1/manual_time", 1.0},
                                      {"BM_LoaderCheck/100000/iterations:1/manual_time", "BM_OpenpyxlCheck/100000/iterations:1/manual_time", 1.0}});
    for (const auto& [rows, ours] : g_peakKb[0]) {
        const auto peer = g_peakKb[1].find(rows);
        if (peer != g_peakKb[1].end() && peer->second > 0)
            std::printf("memory %d rows: ours %ld KiB / peer's %ld KiB = %.2f  (goal <= 1.00%s)\n", rows, ours, peer->second,
                        double(ours) / double(peer->second), ours > peer->second ? ", over" : "");
    }
    return code;
}
