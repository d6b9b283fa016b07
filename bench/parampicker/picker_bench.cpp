// The picker's parameter table against Qt's own table in the same run, on the same work: 100,000
// parameters of four types in 1,000 folders of the real data server (a store in the run's own
// folder), shown in a QTableView (offscreen).
//
//   Open/ours|peer      the list opened (ours: the filter chain of the dialog; the peer reads the
//                       seven texts of every parameter into a QStandardItemModel) and painted
//   Find1, Find2        a pattern that about 1 % of the names hold, applied and painted; the first
//                       time ours makes the searched texts, the second time it has them
//   Clear               the pattern cleared, painted
//   SortDown, SortUp    by Name, descending then ascending, painted
// Ours is ParametersView (the list model behind its filter proxy); the peer is QStandardItemModel
// with the same seven texts behind QSortFilterProxyModel (all columns, the same case-insensitive
// expression). Goals: opening and the second Find at least the peer's speed (ratio <= 1), memory
// at most the peer's. Then the vocabulary of the names built on 1, 2 and 8 pool threads.
#include "bench/memory.h"
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "parampicker/parameterslistmodel.h"
#include "parampicker/parametersview.h"
#include "parampicker/vocabularywords.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "dataserver/store/tests/realserver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QThreadPool>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kParameters = 100000;
constexpr int kFolders = 1000;
// The seeded names end in "Ж" and the two digits of i / 1000, so this matches parameters 42000 to
// 42999: 1,000 of 100,000. It is written in lower case, so a match also needs the case-insensitive
// comparison.
const QString kPattern = QStringLiteral("ж42");

// Pending events run first, so that layout and model work posted by the step before is done. The
// grab then renders the viewport at once, which keeps the cost of painting inside the timed step
// even when no screen shows the window.
void paint(QTableView& view)
{
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view.viewport()->grab());
}

// Has the same open, find, rows and table as Peer, so that each case template below runs unchanged
// on either side.
struct Ours {
    std::unique_ptr<ParametersView> view;
    void open()
    {
        view = std::make_unique<ParametersView>();
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->resize(1200, 800);
        view->show();
        view->applyDescribeFilter(new DescribeParameterList::FilterByFolderContents(
            GID_Folder(), new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterAnyType)));
        paint(*view);
    }
    void find(const QString& pattern)
    {
        view->applyPattern(pattern);
        paint(*view);
    }
    int rows() const { return view->visibleCount(); }
    QTableView& table() { return *view; }
};

// The members are declared in the order of dependence: they are destroyed in reverse, the view
// first, then the proxy, then the model it reads. Neither the view nor the proxy owns the model
// set on it.
struct Peer {
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QSortFilterProxyModel> proxy;
    std::unique_ptr<QTableView> view;
    void open()
    {
        DescribeParameterList list(
            new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterAnyType));
        // The items of each row must stand in the order of the ParametersListModel columns,
        // because sorting and hiding below address this model by those column numbers.
        model = std::make_unique<QStandardItemModel>(0, ParametersListModel::ColumnCount);
        const QList<DescribeParameter> all = list.toList();
        for (const DescribeParameter& p : all) {
            QList<QStandardItem*> row;
            row << new QStandardItem(p.typeStringTr()) << new QStandardItem(p.gid().toString())
                << new QStandardItem(ParametersListModel::nameText(p)) << new QStandardItem(p.shortName())
                << new QStandardItem(ParametersListModel::folderText(p))
                << new QStandardItem(ParametersListModel::registratorText(p)) << new QStandardItem(p.sourceInfo());
            // The model takes ownership of the items and deletes them with itself.
            model->appendRow(row);
        }
        proxy = std::make_unique<QSortFilterProxyModel>();
        proxy->setSourceModel(model.get());
        // -1 makes the filter look in all columns, the two hidden below included: hiding is a
        // matter of the view alone.
        proxy->setFilterKeyColumn(-1);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        view = std::make_unique<QTableView>();
        view->setModel(proxy.get());
        view->setSortingEnabled(true);
        // This sort of the whole table is part of the peer's opening time. It also leaves the
        // names ascending, the state from which the later cases start.
        view->sortByColumn(ParametersListModel::ColumnName, Qt::AscendingOrder);
        view->setColumnHidden(ParametersListModel::ColumnFolder, true);
        view->setColumnHidden(ParametersListModel::ColumnRegistrator, true);
        view->resize(1200, 800);
        view->show();
        paint(*view);
    }
    void find(const QString& pattern)
    {
        // The case option goes into the expression itself, since the proxy takes over the options
        // of the expression it is given. Clearing comes through here too, with an empty pattern.
        proxy->setFilterRegularExpression(
            QRegularExpression(ParameterPattern::expressionOf(pattern), QRegularExpression::CaseInsensitiveOption));
        paint(*view);
    }
    int rows() const { return proxy->rowCount(); }
    QTableView& table() { return *view; }
};

// Both tables outlive the single cases: Open fills them, and the later cases work on what it left.
// As globals they would be destroyed only after main returns, so main empties them itself while
// the application and the session still exist.
Ours g_ours;
Peer g_peer;

// Declared without a general body, so that only the two specialisations can be used.
template <class M>
M& instance();
template <>
Ours& instance<Ours>() { return g_ours; }
template <>
Peer& instance<Peer>() { return g_peer; }

template <class M>
void BM_Open(benchmark::State& state)
{
    for (auto _ : state)
        instance<M>().open();
}

template <class M>
void BM_Find(benchmark::State& state)
{
    for (auto _ : state)
        instance<M>().find(kPattern);
    // Set after the timed loop. Both sides should report 1,000 rows for kPattern, which shows that
    // they did the same work.
    state.counters["rows"] = instance<M>().rows();
}

template <class M>
void BM_Clear(benchmark::State& state)
{
    for (auto _ : state)
        instance<M>().find(QString());
}

// Argument 0 sorts descending and 1 ascending. Descending runs first because the peer is opened in
// ascending order, and sorting that way again would leave its rows where they are.
template <class M>
void BM_Sort(benchmark::State& state)
{
    for (auto _ : state) {
        instance<M>().table().sortByColumn(ParametersListModel::ColumnName,
                                           state.range(0) ? Qt::AscendingOrder : Qt::DescendingOrder);
        paint(instance<M>().table());
    }
}

// The cases run in the order of registration and depend on it: Open makes the view that the others
// use. One iteration each, because a repeat would start from the state the first pass left, such
// as a list already filtered.
BENCHMARK_TEMPLATE(BM_Open, Ours)->Name("Open/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Open, Peer)->Name("Open/peer")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Find, Ours)->Name("Find1/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Find, Peer)->Name("Find1/peer")->Unit(benchmark::kMillisecond)->Iterations(1);
// Without this step the second Find would start from the filtered rows instead of the full list.
BENCHMARK_TEMPLATE(BM_Clear, Ours)->Name("Clear1/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Clear, Peer)->Name("Clear1/peer")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Find, Ours)->Name("Find2/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Find, Peer)->Name("Find2/peer")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Clear, Ours)->Name("Clear2/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Clear, Peer)->Name("Clear2/peer")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Sort, Ours)->Name("SortDown/ours")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Sort, Peer)->Name("SortDown/peer")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Sort, Ours)->Name("SortUp/ours")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Sort, Peer)->Name("SortUp/peer")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opens a fresh table of its own, apart from g_ours and g_peer, and returns the growth of resident
// memory in KB. The second reading is taken while the table is still alive; it is destroyed on
// return.
template <class M>
long keptKb()
{
    const long before = benchmemory::residentKb();
    benchmemory::heapInUse(true);
    M m;
    m.open();
    const long kept = benchmemory::residentKb() - before;
    return kept;
}

void vocabularyBuilds()
{
    // Read once before the timing, so that each thread count builds from the same names and the
    // reading is not measured.
    QStringList names = VocabularyWords::projectNames();
    std::printf("\nVocabulary of %d names:\n", int(names.size()));
    double one = 0;
    for (int threads : {1, 2, 8}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        QElapsedTimer timer;
        timer.start();
        VocabularyWords vocabulary(names);
        // Events go on being processed while the vocabulary is built; the time ends when it
        // reports itself complete.
        while (!vocabulary.isBuilt())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The run on one thread must come first, as the others are divided into its time: 80 ms on
        // one thread and 20 ms on eight print a speed-up of 4.00.
        if (threads == 1)
            one = ms;
        std::printf("vocabulary  %d thread(s): %.1f ms, %d words, speed-up %.2f\n", threads, ms,
                    int(vocabulary.words().size()), one > 0 ? one / ms : 0.0);
    }
}

void seed(realserver::Session& session)
{
    CDescribe* folderImage = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    auto* f = static_cast<CDescribeOfFolder*>(folderImage);
    for (int i = 0; i < kFolders; ++i) {
        f->gid = CGID_Folder(i + 1);
        // Folder i = 10 goes below folder 1 and i = 999 below folder 10, so each top folder gets
        // 99 children. Parents are added before the folders that name them.
        f->gidParent = CGID_Folder(i < 10 ? -1 : 1 + i % 10); // ten top folders, the others below
        const QByteArray name = QByteArray("\xCF\xE0\xEF\xEA\xE0 ") + QByteArray::number(i); // "Папка i"
        // One image serves every folder. strncpy fills the rest of the field with zeros, so
        // nothing of the previous name remains.
        std::strncpy(f->name, name.constData(), sizeof f->name - 1);
        session.add(CGID_List::GID_ListOfFolder, folderImage);
    }
    CDescribe::ReleaseDescribe(folderImage);
    static const std::uint32_t types[] = {CDescribeOfParameter::TypeAnalog, CDescribeOfParameter::TypeDiscrete,
                                          CDescribeOfParameter::TypeOutflow, CDescribeOfParameter::TypeString};
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(image);
    for (int i = 0; i < kParameters; ++i) {
        // The second part is 16 bits wide and could not count to 100,000, so the first steps up
        // every 60,000: i = 59999 gives (1, 59999) and i = 60000 gives (2, 0).
        p->gid = CGID_Par(std::uint16_t(1 + i / 60000), std::uint16_t(i % 60000));
        p->type = types[i % 4];
        // 100 parameters to a folder. As 1,000 is a multiple of 4, those in one folder all share
        // one type.
        p->gidFolder = CGID_Folder(1 + i % kFolders);
        // Windows-1251: "Насос <number> Ж<two digits>", short name "n<number>".
        const QByteArray name = QByteArray("\xCD\xE0\xF1\xEE\xF1 ") + QByteArray::number(i) + " \xC6" +
                                QByteArray::number((i / kFolders) % 100).rightJustified(2, '0');
        // For i = 42137 the name is "Насос 42137 Ж42"; for i = 5000 the padding gives "Ж05".
        p->SetName(name.constData());
        p->SetShortName(("n" + QByteArray::number(i)).constData());
        session.add(CGID_List::GID_ListOfParameter, image);
    }
    CDescribe::ReleaseDescribe(image);
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    // Must be set before QApplication is constructed, which picks its platform there. A value from
    // the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Optional, so that the session can be closed by hand below, after the tables and before the
    // application and the scratch folder go.
    std::optional<realserver::Session> session;
    session.emplace();
    if (!session->ok()) {
        std::fprintf(stderr, "the data server did not start: %s\n", session->reason().c_str());
        return 1;
    }
    QElapsedTimer seeding;
    seeding.start();
    seed(*session);
    std::printf("seeded %d parameters in %d folders in %.1f s\n", kParameters, kFolders, seeding.elapsed() / 1000.0);
    // Measured before the timed cases, while g_ours and g_peer are still empty.
    const long oursKb = keptKb<Ours>();
    const long peerKb = keptKb<Peer>();
    // The names must match the registered ones with the suffixes the library adds: the argument,
    // if there is one, then the iterations. The limit is 1.0 where a speed goal is set and 0 for
    // the other pairs.
    const int code = benchratio::run(argc, argv,
                                     {{"Open/ours/iterations:1", "Open/peer/iterations:1", 1.0},
                                      {"Find1/ours/iterations:1", "Find1/peer/iterations:1", 0},
                                      {"Find2/ours/iterations:1", "Find2/peer/iterations:1", 1.0},
                                      {"Clear2/ours/iterations:1", "Clear2/peer/iterations:1", 0},
                                      {"SortDown/ours/0/iterations:1", "SortDown/peer/0/iterations:1", 0},
                                      {"SortUp/ours/1/iterations:1", "SortUp/peer/1/iterations:1", 0}});
    // Only printed: the exit code comes from the timed pairs.
    std::printf("\nmemory  resident %.1f MiB / %.1f MiB = %.2f  (goal <= 1.00%s)\n", oursKb / 1024.0, peerKb / 1024.0,
                peerKb > 0 ? double(oursKb) / peerKb : 0.0, oursKb > peerKb ? ", over" : "");
    vocabularyBuilds();
    // Views go before the proxy and the proxy before its model; all of them before the session and
    // the QApplication, which widgets must not outlive.
    g_ours.view.reset();
    g_peer.view.reset();
    g_peer.proxy.reset();
    g_peer.model.reset();
    session.reset();
    return code;
}
