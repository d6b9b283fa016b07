// The parameter table against Qt's own table in the same run, on the same work: 100,000 analog
// parameters in 100 folders of the in-memory data server, shown in a QTableView (offscreen).
//
//   FirstPaint/ours|peer   the table built, filled and painted once
//   Sort<Column>/ours|peer sorting by identifier, name, folder and units (down, then up), painted
//   Filter/ours|peer       a name filter that about 1 % of the parameters pass, painted, cleared
//   Scroll/ours|peer       the view scrolled from the top to the bottom in 50 steps, painted
// Ours is ParameterDescribeView (the parameter model behind the filter proxy and the sorting
// proxy); the peer is QStandardItemModel holding the same displayed texts of every column behind
// QSortFilterProxyModel. Memory kept by each (resident set, heap in use) is printed with the
// goal 1.0; then 1,000 live rows fed 10 events per second each, with the CPU time per event.
#include "bench/memory.h"
#include "bench/describeseed.h"
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "core/model/tests/inmemorysession.h"
#include "explorer/shell/treeproxies.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/filterheader.h"
#include "explorer/tables/parametermodel.h"
#include "runtime/events/valueevent.h"
#include "tests/support/dataserverdouble.h"
#include "tests/support/inmemory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kParameters = 100000;
constexpr int kFolders = 100;
const QString kPattern = QStringLiteral("ж42");

void paint(QTableView& view)
{
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view.viewport()->grab());
}

struct Ours {
    std::unique_ptr<ParameterDescribeView> widget;
    QTableView* view = nullptr;
    Ours()
    {
        widget = std::make_unique<ParameterDescribeView>(GID_Folder(), nullptr, nullptr);
        view = widget->tableView();
        widget->resize(1200, 800);
        widget->show();
        while (widget->model()->rowCount() < kParameters)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void setPattern(const QString& p)
    {
        QLineEdit* editor = widget->filterHeader()->filterEditor(1);
        editor->setText(p);
        emit editor->editingFinished();
    }
};

struct Peer {
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QSortFilterProxyModel> proxy;
    std::unique_ptr<QTableView> table;
    QTableView* view = nullptr;
    Peer()
    {
        // The same displayed texts, read once from a parameter model of the same records.
        ParameterDescribeModel source{GID_Folder(), nullptr};
        while (source.rowCount() < kParameters)
            QCoreApplication::processEvents();
        const int columns = source.columnCount();
        model = std::make_unique<QStandardItemModel>(source.rowCount(), columns);
        for (int row = 0; row < source.rowCount(); ++row)
            for (int column = 0; column < columns; ++column)
                model->setItem(row, column, new QStandardItem(source.index(row, column).data().toString()));
        proxy = std::make_unique<QSortFilterProxyModel>();
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy->setFilterKeyColumn(1);
        proxy->setSourceModel(model.get());
        table = std::make_unique<QTableView>();
        view = table.get();
        table->setModel(proxy.get());
        table->setSortingEnabled(true);
        table->resize(1200, 800);
        table->show();
    }
    void setPattern(const QString& p) { proxy->setFilterFixedString(p); }
};

template <class M>
M& fixture()
{
    static M* m = new M; // kept for the sort, filter and scroll cases; dies with the process
    return *m;
}

template <class M>
void BM_FirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        M m;
        paint(*m.view);
    }
}

template <class M>
void BM_Sort(benchmark::State& state)
{
    M& m = fixture<M>();
    const int column = int(state.range(0));
    for (auto _ : state) {
        m.view->sortByColumn(column, Qt::DescendingOrder);
        paint(*m.view);
        m.view->sortByColumn(column, Qt::AscendingOrder);
        paint(*m.view);
    }
}

template <class M>
void BM_Filter(benchmark::State& state)
{
    M& m = fixture<M>();
    for (auto _ : state) {
        m.setPattern(kPattern);
        paint(*m.view);
        m.setPattern(QString());
        paint(*m.view);
    }
}

template <class M>
void BM_Scroll(benchmark::State& state)
{
    M& m = fixture<M>();
    QScrollBar* bar = m.view->verticalScrollBar();
    for (auto _ : state) {
        for (int step = 0; step <= 50; ++step) {
            bar->setValue(bar->maximum() * step / 50);
            paint(*m.view);
        }
        bar->setValue(0);
    }
}

BENCHMARK_TEMPLATE(BM_FirstPaint, Ours)->Name("FirstPaint/ours")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_FirstPaint, Peer)->Name("FirstPaint/peer")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_Sort, Ours)->Name("Sort/ours")->Arg(0)->Arg(1)->Arg(6)->Arg(11)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_Sort, Peer)->Name("Sort/peer")->Arg(0)->Arg(1)->Arg(6)->Arg(11)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_Filter, Ours)->Name("Filter/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_Filter, Peer)->Name("Filter/peer")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_Scroll, Ours)->Name("Scroll/ours")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_Scroll, Peer)->Name("Scroll/peer")->Unit(benchmark::kMillisecond)->Iterations(2);

struct Kept {
    long long residentKb = 0;
    long long heap = 0;
};

template <class M>
Kept kept()
{
    const long residentBefore = benchmemory::residentKb();
    const std::size_t heapBefore = benchmemory::heapInUse(true);
    Kept k;
    {
        M m;
        paint(*m.view);
        k.residentKb = benchmemory::residentKb() - residentBefore;
        k.heap = static_cast<long long>(benchmemory::heapInUse()) - static_cast<long long>(heapBefore);
    }
    benchmemory::heapInUse(true);
    return k;
}

double cpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// 1,000 live rows (the first rows, read as a paint reads them) fed 10 events per second each for
// three seconds of event time; the CPU time of the whole process per event.
void liveRows()
{
    constexpr int kLive = 1000;
    inmemory::registerWithRuntime();
    for (CDescribe* r : inmemory::store().records(CGID_List::GID_ListOfParameter))
        r->status |= CDescribe::StatusEnableWork | CDescribe::StatusWork;
    ParameterDescribeModel model{GID_Folder(), nullptr};
    while (model.rowCount() < kParameters)
        QCoreApplication::processEvents();
    model.setOnlineMode(true);
    std::vector<DWORD> gids;
    for (int row = 0; row < kLive; ++row) {
        model.index(row, ParameterDescribeModel::ColumnOnline).data();
        const GID_Par gid =
            DescribeParameter(model.index(row, 0).data(AbstractDescribeModel::DescribeRole).value<Describe>()).gid();
        gids.push_back(CGID_Par(gid.idRegistrator(), gid.idParameter()).AsValue());
    }
    QCoreApplication::processEvents();
    const LONGLONG base = 133000000000000000LL;
    int events = 0;
    const double start = cpuSeconds();
    for (int tick = 0; tick < 30; ++tick) {
        for (DWORD gid : gids) {
            CValueEvent event(base + LONGLONG(tick) * 1000000, 0, 1);
            event.SetFloat(float(tick));
            inmemory::store().fire(inmemory::ObjectKind::Parameter, gid, event);
            ++events;
        }
        QCoreApplication::processEvents();
        // Each row's repaints are paced; a paint of the visible rows reads the cells.
        for (int row = 0; row < 40; ++row)
            model.index(row, ParameterDescribeModel::ColumnOnline).data();
    }
    QCoreApplication::processEvents();
    const double spent = cpuSeconds() - start;
    std::printf("\nLive values: %d rows, %d events, %.1f us CPU per event (sources open: %d)\n", kLive, events,
                events ? spent * 1e6 / events : 0.0, model.liveSourceCount());
}

void seed()
{
    benchdescribe::seedFolders(kFolders);
    // Units "кПа" or "м3" (Windows-1251).
    benchdescribe::seedParameters(kParameters, [](CDescribeOfParameter& p, int i) {
        benchdescribe::analogPumpInFolder(p, i, kFolders);
        std::memset(p.units, 0, sizeof p.units);
        std::strncpy(p.units, i % 2 ? "\xEC\x33" : "\xEA\xCF\xE0", sizeof p.units - 1);
    });
}

} // namespace

int main(int argc, char** argv)
{
    benchdescribe::Run run(argc, argv);
    seed();
    const Kept ours = kept<Ours>();
    const Kept peer = kept<Peer>();
    const int code = benchratio::run(argc, argv,
                                     {{"FirstPaint/ours/iterations:2", "FirstPaint/peer/iterations:2", 1.0},
                                      {"Sort/ours/0/iterations:2", "Sort/peer/0/iterations:2", 2.0},
                                      {"Sort/ours/1/iterations:2", "Sort/peer/1/iterations:2", 2.0},
                                      {"Sort/ours/6/iterations:2", "Sort/peer/6/iterations:2", 2.0},
                                      {"Sort/ours/11/iterations:2", "Sort/peer/11/iterations:2", 2.0},
                                      {"Filter/ours/iterations:3", "Filter/peer/iterations:3", 2.0},
                                      {"Scroll/ours/iterations:2", "Scroll/peer/iterations:2", 0}});
    std::printf("\nMemory kept by the table, its proxies and its view (ours / peer's):\n");
    std::printf("memory  resident %.1f MiB / %.1f MiB = %.2f  (goal <= 1.00%s)\n", ours.residentKb / 1024.0,
                peer.residentKb / 1024.0, peer.residentKb > 0 ? double(ours.residentKb) / peer.residentKb : 0.0,
                ours.residentKb > peer.residentKb ? ", over" : "");
    std::printf("memory  heap in use %.1f MiB / %.1f MiB = %.2f  (goal <= 1.00%s)\n", ours.heap / 1048576.0,
                peer.heap / 1048576.0, peer.heap > 0 ? double(ours.heap) / peer.heap : 0.0,
                ours.heap > peer.heap ? ", over" : "");
    liveRows();
    run.session.reset();
    return code;
}
