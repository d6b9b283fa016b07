// The table export's writers on 100,000 rows x 21 columns, beside Python's csv writer and
// python3-openpyxl's write-only workbook writing the same cells, in the same run. Every side runs
// as a child process of this program (wall time, peak resident memory of the child). The goals:
// at least the peers' rate (rows per second), and for the workbook at most the peak memory of
// openpyxl's write-only mode, which writes rows as they come: ours streams its rows too, so its
// peak stays that of a table of 1,000 rows (printed beside it).
//
// The export through the spreadsheet automation (platform/excelauto, XlsDocument) writes its rows
// as they come as well; its goals: peak memory at most twice openpyxl write-only's and less time
// than it, each printed "met" or "missed".
//
//   export_bench            runs all of them and prints the table and the ratios
//   export_bench --child csv|xlsx|automation FILE [ROWS]   (internal) one export of ours
#include "widgets/export/tabledocuments.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kSmallRows = 1000;
int gRows = kRows;
constexpr int kCols = 21;

// The cells, made when asked: "r<row>c<col>", every fifth a Cyrillic text, every seventh a number.
QString cell(int r, int c)
{
    if (c % 5 == 0)
        return QStringLiteral("Насос %1").arg(r);
    if (c % 7 == 0)
        return QString::number(r * 0.25);
    return QStringLiteral("r%1c%2").arg(r).arg(c);
}

class Table : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& = {}) const override { return gRows; }
    int columnCount(const QModelIndex& = {}) const override { return kCols; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(cell(index.row(), index.column())) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QStringLiteral("Колонка %1").arg(section + 1))
                                                              : QVariant();
    }
};

const char* kPython = R"PY(
import csv, sys, openpyxl
def cell(r, c):
    if c % 5 == 0: return "Насос %d" % r
    if c % 7 == 0:
        v = r * 0.25
        return str(int(v)) if v == int(v) else repr(v)
    return "r%dc%d" % (r, c)
header = ["Колонка %d" % (c + 1) for c in range(21)]
if sys.argv[2] == "csv":
    with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, delimiter=";", lineterminator="\r\n")
        w.writerow(header)
        for r in range(100000):
            w.writerow([cell(r, c) for c in range(21)])
else:
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Закладка 1")
    ws.append(["№"] + header)
    for r in range(100000):
        ws.append([str(r + 1)] + [cell(r, c) for c in range(21)])
    wb.save(sys.argv[1])
)PY";

struct Run {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

Run spawn(const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

int child(const char* what, const char* file)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "export_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Table table;
    QList<int> columns;
    for (int c = 0; c < kCols; ++c)
        columns << c;
    const QString path = QString::fromUtf8(file);
    bool ok = false;
    if (std::strcmp(what, "csv") == 0)
        ok = CsvDocument(nullptr, &table, columns).save(path);
    else if (std::strcmp(what, "automation") == 0)
        ok = XlsDocument(nullptr, &table, columns).save(path) && QFileInfo(path).size() > 0;
    else
        ok = XlsxDocument(nullptr, &table, columns).save(path);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--child") == 0) {
        if (argc == 5)
            gRows = std::atoi(argv[4]);
        return child(argv[2], argv[3]);
    }
    char folder[] = "/tmp/export-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    struct Side {
        const char* name;
        std::vector<std::string> args;
        Run run;
    };
    std::vector<Side> sides = {
        {"ours csv", {self, "--child", "csv", dir + "/ours.csv"}, {}},
        {"python csv", {"/usr/bin/python3", "-c", kPython, dir + "/peer.csv", "csv"}, {}},
        {"ours xlsx", {self, "--child", "xlsx", dir + "/ours.xlsx"}, {}},
        {"openpyxl write-only", {"/usr/bin/python3", "-c", kPython, dir + "/peer.xlsx", "xlsx"}, {}},
        {"ours xlsx 1,000 rows", {self, "--child", "xlsx", dir + "/small.xlsx", std::to_string(kSmallRows)}, {}},
        {"ours automation", {self, "--child", "automation", dir + "/automation.xlsx"}, {}},
    };
    std::printf("%-22s %10s %14s %12s\n", "writer", "seconds", "rows/second", "peak MB");
    for (Side& side : sides) {
        side.run = spawn(side.args);
        const int rows = &side == &sides[4] ? kSmallRows : kRows;
        std::printf("%-22s %10.2f %14.0f %12.1f%s\n", side.name, side.run.seconds, rows / side.run.seconds,
                    side.run.peakMb, side.run.ok ? "" : "  (failed)");
    }
    std::printf("ratio  ours csv / python csv = %.2f (goal <= 1)\n", sides[0].run.seconds / sides[1].run.seconds);
    std::printf("ratio  ours xlsx / openpyxl write-only = %.2f (goal <= 1)\n", sides[2].run.seconds / sides[3].run.seconds);
    std::printf("peak memory  ours xlsx / openpyxl write-only = %.2f (goal <= 1); ours at %d rows / at %d rows = %.2f\n",
                sides[2].run.peakMb / sides[3].run.peakMb, kRows, kSmallRows, sides[2].run.peakMb / sides[4].run.peakMb);
    const Run& automation = sides[5].run;
    const Run& openpyxl = sides[3].run;
    const double memory = automation.peakMb / openpyxl.peakMb;
    const double time = automation.seconds / openpyxl.seconds;
    const bool written = automation.ok && openpyxl.ok;
    std::printf("peak memory  ours automation / openpyxl write-only = %.2f (goal <= 2): %s\n", memory,
                written && memory <= 2 ? "met" : "missed");
    std::printf("ratio  ours automation / openpyxl write-only = %.2f (goal < 1): %s\n", time,
                written && time < 1 ? "met" : "missed");
    std::filesystem::remove_all(dir);
    return 0;
}
