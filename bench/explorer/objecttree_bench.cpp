// The explorer's object tree against Qt's own tree in the same run, on the same work: 100,000
// parameters in 100 folders of the in-memory data server, shown in a QTreeView (offscreen).
//
//   Sequence/ours and Sequence/peer   the whole sequence a user makes: the first paint of the
//                                     tree, expanding everything and painting it, sorting by name
//                                     down and up, a keystroke whose text about 1 % of the
//                                     parameters hold, and clearing it again
// Ours is TreeObjectModel behind SortFilterProxyTreeObjectModel; the peer is QStandardItemModel
// holding the same tree (the group, its folders, their parameters), filled from the same records,
// behind QSortFilterProxyModel with recursive filtering. The memory each keeps once everything is
// expanded is printed at the end (resident set and heap in use), with the goal ratio 1.0.
#include "bench/memory.h"
#include "bench/describeseed.h"
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/tests/inmemorysession.h"
#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/treeobjectmodel.h"
#include "explorer/shell/treeproxies.h"
#include "tests/support/dataserverdouble.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kParameters = 100000;
constexpr int kFolders = 100;
const QString kPattern = QStringLiteral("ж42");

void paint(QTreeView& view)
{
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view.grab());
}

struct Ours {
    std::unique_ptr<TreeObjectModel> model;
    std::unique_ptr<SortFilterProxyTreeObjectModel> proxy;
    QTreeView view;
    Ours()
    {
        model = std::make_unique<TreeObjectModel>();
        bool ready = false;
        QObject::connect(model.get(), &AbstractDescribeModel::initializeFinished, [&] { ready = true; });
        while (!ready)
            QCoreApplication::processEvents();
        proxy = std::make_unique<SortFilterProxyTreeObjectModel>();
        proxy->setSourceModel(model.get());
        view.setModel(proxy.get());
        view.resize(400, 800);
        view.show();
    }
    void setPattern(const QString& p) { proxy->setFilterPattern(p); }
};

struct Peer {
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QSortFilterProxyModel> proxy;
    QTreeView view;
    Peer()
    {
        model = std::make_unique<QStandardItemModel>();
        auto* group = new QStandardItem(explorer::kGroupParameters);
        model->appendRow(group);
        QHash<uint, QStandardItem*> folders;
        const DescribeFolderList folderList;
        for (const DescribeFolder& f : folderList.toList()) {
            auto* item = new QStandardItem(f.name());
            folders.insert(f.gid().toUINT(), item);
            group->appendRow(item);
        }
        const DescribeParameterList parameterList;
        for (const DescribeParameter& p : parameterList.toList())
            if (QStandardItem* folder = folders.value(p.gidFolder().toUINT()))
                folder->appendRow(new QStandardItem(p.nameWithoutFolder(QStringLiteral(". "))));
        proxy = std::make_unique<QSortFilterProxyModel>();
        proxy->setRecursiveFilteringEnabled(true);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy->setSourceModel(model.get());
        view.setModel(proxy.get());
        view.resize(400, 800);
        view.show();
    }
    void setPattern(const QString& p) { proxy->setFilterFixedString(p); }
};

// Rows below `parent` through the proxy, at any depth.
int rowsBelow(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    int n = 0;
    for (int row = 0, count = model.rowCount(parent); row < count; ++row)
        n += 1 + rowsBelow(model, model.index(row, 0, parent));
    return n;
}

void expandEverything(Ours& m)
{
    // Expanding a lazy tree reads every node's lists first, as a user opening each node does.
    m.model->fetchAll();
    m.view.expandAll();
}
void expandEverything(Peer& m) { m.view.expandAll(); }

template <class M>
bool sequence(M& m)
{
    paint(m.view);
    expandEverything(m);
    paint(m.view);
    if (rowsBelow(*m.view.model()) < kParameters)
        return false;
    m.view.sortByColumn(0, Qt::DescendingOrder);
    m.view.sortByColumn(0, Qt::AscendingOrder);
    paint(m.view);
    m.setPattern(kPattern);
    m.view.expandAll();
    paint(m.view);
    m.setPattern(QString());
    paint(m.view);
    return true;
}

template <class M>
void BM_Sequence(benchmark::State& state)
{
    for (auto _ : state) {
        M m;
        if (!sequence(m))
            state.SkipWithError("not every parameter is in the expanded tree");
    }
}

BENCHMARK_TEMPLATE(BM_Sequence, Ours)->Name("Sequence/ours")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_Sequence, Peer)->Name("Sequence/peer")->Unit(benchmark::kMillisecond)->Iterations(2);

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
        sequence(m);
        m.view.expandAll();
        k.residentKb = benchmemory::residentKb() - residentBefore;
        k.heap = static_cast<long long>(benchmemory::heapInUse()) - static_cast<long long>(heapBefore);
    }
    benchmemory::heapInUse(true);
    return k;
}

void seed()
{
    benchdescribe::seedFolders(kFolders);
    benchdescribe::seedParameters(kParameters, [](CDescribeOfParameter& p, int i) {
        benchdescribe::analogPumpInFolder(p, i, kFolders);
    });
}

} // namespace

int main(int argc, char** argv)
{
    benchdescribe::Run run(argc, argv);
    seed();
    const int code = benchratio::run(argc, argv, {{"Sequence/ours/iterations:2", "Sequence/peer/iterations:2", 1.0}});
    const Kept ours = kept<Ours>();
    const Kept peer = kept<Peer>();
    std::printf("\nMemory kept by the tree, its proxy and its view, everything expanded (ours / peer's):\n");
    std::printf("memory  resident %.1f MiB / %.1f MiB = %.2f  (goal <= 1.00%s)\n", ours.residentKb / 1024.0,
                peer.residentKb / 1024.0, peer.residentKb > 0 ? double(ours.residentKb) / peer.residentKb : 0.0,
                ours.residentKb > peer.residentKb ? ", over" : "");
    std::printf("memory  heap in use %.1f MiB / %.1f MiB = %.2f  (goal <= 1.00%s)\n", ours.heap / 1048576.0,
                peer.heap / 1048576.0, peer.heap > 0 ? double(ours.heap) / peer.heap : 0.0,
                ours.heap > peer.heap ? ", over" : "");
    run.session.reset();
    return code;
}
