// The describe model behind the shared sort-filter proxy against Qt's own pair, on the same work
// in the same run: the 100,000 parameters of the in-memory data server as a two-column list
// (identifier, name).
//
//   Fill/ours and Fill/peer        a model with its proxy made, its rows read and every row's
//                                  name listed through the proxy
//   Keystroke/ours and /peer       a search text that about 1 % of the names hold, ignoring case,
//                                  then the empty text again
//   Sort/ours and Sort/peer        sorting by name up, then down
// The peer is QStandardItemModel with the same two columns (filled from the same records) behind
// QSortFilterProxyModel (fixed string, any column, ignoring case). The memory each model and its
// proxy keep is printed at the end: the growth of the resident set and of the heap in use while
// one is built and listed.
#include "bench/describeseed.h"
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/tests/inmemorysession.h"
#include "tests/support/dataserverdouble.h"
#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/sortfilterproxymodel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kParameters = 100000;
const QString kPattern = QStringLiteral("ж42");

// The parameters as a dialog list: identifier and name.
class ParameterListModel : public DialogDescribeListModel {
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        const QVariant base = DialogDescribeListModel::data(index, role);
        if (base.isValid() || !index.isValid() || index.column() != ColumnGid || role != Qt::DisplayRole)
            return base;
        return DescribeParameter(nodeFromIndex(index)->describe()).gid().toString();
    }

protected:
    void initializeRoot() override { appendListParameter(rootItem(), GID_List::gidListParameter(), nullptr); }
};

struct Ours {
    std::unique_ptr<ParameterListModel> model;
    std::unique_ptr<SortFilterProxyModel> proxy;
    Ours()
    {
        model = std::make_unique<ParameterListModel>();
        bool ready = false;
        QObject::connect(model.get(), &AbstractDescribeModel::initializeFinished, [&] { ready = true; });
        while (!ready)
            QCoreApplication::processEvents();
        proxy = std::make_unique<SortFilterProxyModel>();
        proxy->setSourceModel(model.get());
        model->fetchNode();
    }
    QSortFilterProxyModel& view() { return *proxy; }
    void setPattern(const QString& p) { proxy->setFilterPattern(p); }
};

struct Peer {
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QSortFilterProxyModel> proxy;
    Peer()
    {
        model = std::make_unique<QStandardItemModel>(0, 2);
        const DescribeParameterList list;
        const QList<DescribeParameter> all = list.toList();
        for (const DescribeParameter& p : all)
            model->appendRow({new QStandardItem(p.gid().toString()), new QStandardItem(p.name())});
        proxy = std::make_unique<QSortFilterProxyModel>();
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy->setFilterKeyColumn(-1);
        proxy->setSourceModel(model.get());
    }
    QSortFilterProxyModel& view() { return *proxy; }
    void setPattern(const QString& p) { proxy->setFilterFixedString(p); }
};

qint64 listNames(QSortFilterProxyModel& proxy)
{
    qint64 length = 0;
    for (int row = 0, n = proxy.rowCount(); row < n; ++row)
        length += proxy.index(row, 1).data().toString().size();
    return length;
}

template <class M>
void BM_Fill(benchmark::State& state)
{
    for (auto _ : state) {
        M m;
        benchmark::DoNotOptimize(listNames(m.view()));
        if (m.view().rowCount() != kParameters)
            state.SkipWithError("not every row");
    }
}

template <class M>
void BM_Keystroke(benchmark::State& state)
{
    M m;
    listNames(m.view());
    for (auto _ : state) {
        m.setPattern(kPattern);
        if (m.view().rowCount() != kParameters / 100)
            state.SkipWithError("the pattern does not match 1 %");
        m.setPattern(QString());
        // A view asks again at once.
        if (m.view().rowCount() != kParameters)
            state.SkipWithError("not every row came back");
    }
}

template <class M>
void BM_Sort(benchmark::State& state)
{
    M m;
    listNames(m.view());
    for (auto _ : state) {
        m.view().sort(1, Qt::AscendingOrder);
        m.view().sort(1, Qt::DescendingOrder);
    }
}

BENCHMARK_TEMPLATE(BM_Fill, Ours)->Name("Fill/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_Fill, Peer)->Name("Fill/peer")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_Keystroke, Ours)->Name("Keystroke/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Keystroke, Peer)->Name("Keystroke/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sort, Ours)->Name("Sort/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sort, Peer)->Name("Sort/peer")->Unit(benchmark::kMillisecond);

// The resident set and the heap in use, in bytes.
struct Memory {
    long long resident = 0;
    long long heap = 0;
    static Memory now()
    {
        Memory m;
        long pages = 0;
        long residentPages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &residentPages) != 2)
                residentPages = 0;
            std::fclose(f);
        }
        m.resident = static_cast<long long>(residentPages) * sysconf(_SC_PAGESIZE);
        m.heap = static_cast<long long>(mallinfo2().uordblks);
        return m;
    }
};

template <class M>
Memory kept()
{
    malloc_trim(0);
    const Memory before = Memory::now();
    Memory grown;
    {
        M m;
        listNames(m.view());
        m.view().sort(1, Qt::AscendingOrder);
        const Memory after = Memory::now();
        grown.resident = after.resident - before.resident;
        grown.heap = after.heap - before.heap;
    }
    malloc_trim(0);
    return grown;
}

void seed()
{
    const std::uint32_t types[] = {CDescribeOfParameter::TypeAnalog, CDescribeOfParameter::TypeDiscrete};
    benchdescribe::seedParameters(kParameters, [&types](CDescribeOfParameter& p, int i) {
        p.gid = CGID_Par(static_cast<std::uint16_t>(i % 3), static_cast<std::uint16_t>(i));
        p.type = types[i % 2];
        p.SetName(benchdescribe::pumpName(i, i).constData());
    });
}

} // namespace

int main(int argc, char** argv)
{
    benchdescribe::Run run(argc, argv);
    seed();

    const int code = benchratio::run(argc, argv,
                                     {{"Fill/ours/iterations:3", "Fill/peer/iterations:3", 1.0},
                                      {"Keystroke/ours", "Keystroke/peer", 1.0},
                                      {"Sort/ours", "Sort/peer", 1.0}});
    const Memory ours = kept<Ours>();
    const Memory peer = kept<Peer>();
    std::printf("\nMemory kept by a model with its proxy, %d rows listed and sorted (ours / peer's):\n", kParameters);
    std::printf("memory  resident %.1f MiB / %.1f MiB = %.2f  (goal <= 1.00%s)\n", ours.resident / 1048576.0,
                peer.resident / 1048576.0, peer.resident > 0 ? double(ours.resident) / peer.resident : 0.0,
                ours.resident > peer.resident ? ", over" : "");
    std::printf("memory  heap in use %.1f MiB / %.1f MiB = %.2f  (goal <= 1.00%s)\n", ours.heap / 1048576.0,
                peer.heap / 1048576.0, peer.heap > 0 ? double(ours.heap) / peer.heap : 0.0,
                ours.heap > peer.heap ? ", over" : "");
    run.session.reset();
    return code;
}
