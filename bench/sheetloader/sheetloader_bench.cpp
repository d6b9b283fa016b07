// The older workbook loader's sheet work against python3-openpyxl's, in the same run, on the same
// sheet: an import of 10,000 analog rows into a module of the real data server (a store in the
// run's own folder) and the export of its 10,000 inputs.
//
//   Import/loader       XlDocument::loadWorkbook: every cell read one at a time, the ids written
//                       back, the workbook saved; the records made on the data server
//   Import/openpyxl     the same cells read one at a time (ws.cell), the two id cells written, saved
//   Export/loader       XlDocument::exportWorkbook of the 10,000 inputs
//   Export/openpyxl     the same cells written one at a time, saved
// The sheet work of ours is the loader's time less its record work (the data server's and the
// change set journal's, which the model counts); the goal is at least openpyxl's speed
// (ratio <= 1).
#include "bench/scratch.h"
#include "dataserver/store/tests/realserver.h"
#include "dataserver/store/ulvolistofitems.h"
#include "platform/mfc/qcodepage.h"
#include "platform/ui/messagebox.h"
#include "runtime/aids/descfinder.h"
#include "runtime/records/describe.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/model/xldocument.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

constexpr int kRows = 10000;

const char* kPyWriteSheet = R"PY(
import sys, openpyxl
keys = ["plcAddress","plcNameInDB","plcType","Type","Name","ShortName","GidInput","GidParam","ValueMin","ValueMax",
        "ValueUnits","ValuePresition","HH_Alarm","H_Alarm","L_Alarm","LL_Alarm","Value0","Status0","Value1","Status1",
        "TypeLogicInput","Params"]
wb = openpyxl.Workbook(); ws = wb.active
ws.append(["d " + k for k in keys]); ws.append(keys)
for r in range(int(sys.argv[2])):
    ws.append(["DB1.DBD%d" % r, "tag%d" % r, "REAL", "аналоговый", "Параметр %d" % r, "П%d" % r, None, None, 0, 100,
               "°C", 2, 90, 80, "20", "10,5", None, None, None, None, None, "p=%d" % r])
wb.save(sys.argv[1])
)PY";

// The same cell work as the loader's import: each of the 22 cells of a row read on its own, the
// two ids written as texts, the workbook saved.
const char* kPyImport = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.worksheets[0]
cols = {ws.cell(row=2, column=c).value: c for c in range(1, ws.max_column + 1)}
n = ws.max_row
for r in range(3, n + 1):
    values = [ws.cell(row=r, column=c).value for c in range(1, 23)]
    a = ws.cell(row=r, column=cols["GidInput"]); a.value = "Вход 0.0.%d" % r
    p = ws.cell(row=r, column=cols["GidParam"]); p.number_format = "@"; p.value = "0.%d" % r
wb.save(sys.argv[1])
)PY";

// The same cell work as the loader's export: the two header rows, then 18 cells of each row, saved.
const char* kPyExport = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
for c in range(1, 23):
    ws.cell(row=1, column=c, value="description %d" % c); ws.cell(row=2, column=c, value="key%d" % c)
for r in range(3, int(sys.argv[2]) + 3):
    for c, v in ((4, "аналоговый"), (22, "p=1"), (7, "Вход 0.0.%d" % r), (1, "DB1"), (2, "tag"), (3, "REAL"),
                 (5, "Параметр %d" % r), (6, "П"), (11, "°C"), (12, 2), (9, 0.0), (10, 100.0), (13, 90.0), (14, 80.0),
                 (15, 20.0), (16, 10.5)):
        ws.cell(row=r, column=c, value=v)
    p = ws.cell(row=r, column=8); p.number_format = "@"; p.value = "0.%d" % r
wb.save(sys.argv[1])
)PY";

std::map<std::string, double> g_seconds;
std::string g_folder;

double python(const char* script, const std::string& file)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), QString::fromStdString(file),
                                                 QString::number(kRows)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "python3 failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

struct Run {
    realserver::Session session;
    CDescribeOfModul* module = nullptr;
    sheetloader::Model* model = nullptr;

    Run()
    {
        CDescribe* c = CDescribe::CreateDescribe(IDI_EDescribeOfComplex);
        auto* complex = static_cast<CDescribeOfComplex*>(session.add(CGID_List::GetGID_ListOfComplex(), c));
        CDescribe::ReleaseDescribe(c);
        CDescribe* m = CDescribe::CreateDescribe(IDI_EDescribeOfModul);
        static_cast<CDescribeOfModul*>(m)->type = EInterface(840);
        module = complex ? static_cast<CDescribeOfModul*>(session.add(complex->gidListModule, m)) : nullptr;
        CDescribe::ReleaseDescribe(m);
        model = sheetloader::Model::fromBytes({});
        CString gid;
        if (module)
            model->setModule(module->gid.String(gid));
        model->setCategory("1.0.0.0");
    }
    ~Run() { model->Release(); }
};

std::optional<Run> g_run;

std::string sheet(const char* name) { return g_folder + "/" + name; }

void importLoader(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string file = sheet("import.xlsx");
        python(kPyWriteSheet, file);
        g_run.emplace();
        g_run->model->setFileName(CString(file));
        QElapsedTimer t;
        t.start();
        g_run->model->loadFromWorkbook();
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        g_seconds["import loader"] = s;
        g_seconds["import server"] = g_run->model->recordNanoseconds() / 1e9;
        state.counters["inputs"] = static_cast<double>(g_run->session.records(g_run->module->gidListInput).size());
        state.counters["parameters"] = static_cast<double>(g_run->session.records(CGID_List::GetGID_ListOfParameter()).size());
    }
}

void importPeer(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string file = sheet("peer-import.xlsx");
        python(kPyWriteSheet, file);
        const double s = python(kPyImport, file);
        state.SetIterationTime(s);
        g_seconds["import openpyxl"] = s;
    }
}

void exportLoader(benchmark::State& state)
{
    if (!g_run) {
        state.SkipWithError("runs after Import/loader, which fills the module");
        return;
    }
    for (auto _ : state) {
        const std::string file = sheet("export.xlsx");
        std::remove(file.c_str());
        g_run->model->setFileName(CString(file));
        const std::int64_t recordsBefore = g_run->model->recordNanoseconds();
        QElapsedTimer t;
        t.start();
        g_run->model->exportToWorkbook();
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        g_seconds["export loader"] = s;
        g_seconds["export server"] = (g_run->model->recordNanoseconds() - recordsBefore) / 1e9;
    }
}

void exportPeer(benchmark::State& state)
{
    for (auto _ : state) {
        const double s = python(kPyExport, sheet("peer-export.xlsx"));
        state.SetIterationTime(s);
        g_seconds["export openpyxl"] = s;
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    QCoreApplication app(argc, argv);
    g_folder = scratch.path();
    // The overwrite question of an export is answered Yes.
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDYES; });
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    for (const Case& c : {Case{"Import/loader", importLoader}, Case{"Import/openpyxl", importPeer}, Case{"Export/loader", exportLoader},
                          Case{"Export/openpyxl", exportPeer}})
        benchmark::RegisterBenchmark(c.first, c.second)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto line = [](const char* what) {
        const std::string w = what;
        auto ours = g_seconds.find(w + " loader"), server = g_seconds.find(w + " server"), peer = g_seconds.find(w + " openpyxl");
        if (ours == g_seconds.end() || server == g_seconds.end() || peer == g_seconds.end() || peer->second <= 0)
            return;
        const double sheetWork = ours->second - server->second;
        std::printf("%s: loader %.2f s, of it records (data server, journal) %.2f s; sheet work %.2f s / openpyxl %.2f s = %.2f (goal <= 1.00%s)\n",
                    what, ours->second, server->second, sheetWork, peer->second, sheetWork / peer->second,
                    sheetWork > peer->second ? ", over" : "");
    };
    line("import");
    line("export");
    g_run.reset();
    return 0;
}
