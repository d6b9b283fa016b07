// The trace viewer's memory for a station's many empty pages, one run: 10,000 channels (or the
// count given as the first argument), each a page under "channels" with four children ("read",
// "write", "storage" and its "cache", whose table counts three things), as the long-term storage
// makes them; none holds a message.
// Every figure is the heap the viewer keeps (glibc's mallinfo2, bytes in use), in MB and in bytes
// per page:
//   - the bridge on the trace thread: the pages made in a page space watched by a bridge, less the
//     same pages made in a space nobody watches, after the bridge's batch went out;
//   - the store on the GUI thread, after the whole picture was applied to it;
//   - the page tree over that store as the window opens it, and once every item is expanded;
//   - the whole window (store, tree and panes) attached to the whole picture.
//   - the station as it runs: the same pages made in a page space watched by a bridge that feeds
//     the Qt viewer (its window made on this thread and never shown, as a station's is), one
//     message in every "storage" page, and every table's values written a few times; the whole
//     (pages, bridge, store, window) and the same pages without a viewer.
// The application runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "bench/memory.h"
#include "bench/scratch.h"
#include "tracing/pagespace.h"
#include "tracing/pagespaceview.h"
#include "tracing/qtviewer.h"
#include "tracing/tablemodel.h"
#include "tracing/viewerbridge.h"
#include "tracing/viewerframe.h"
#include "tracing/viewerstore.h"

#include <QApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace traceulvo;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\ViewerBench\\Tracer\\hostApplication_memory");

std::size_t heapInUse() { return benchmemory::heapInUse(true); }

int g_pages = 0;

void report(const char* what, std::size_t before, std::size_t after)
{
    const double grown = after > before ? static_cast<double>(after - before) : 0.0;
    std::printf("%-44s %8.2f MB %8.0f bytes/page\n", what, grown / (1024.0 * 1024.0), grown / g_pages);
    std::fflush(stdout);
}

// Takes every batch and drops it: what the bridge keeps is measured, not what the viewer does.
class DroppingViewer final : public IViewer {
public:
    void attach(const ViewerAttach&, std::shared_ptr<const ViewerUpdate>) override {}
    void update(std::shared_ptr<const ViewerUpdate>) override {}
    void detach() override {}
};

const QStringList& counterNames()
{
    static const QStringList names{QStringLiteral("blocks"), QStringLiteral("add"), QStringLiteral("del")};
    return names;
}

// The station's layout, made in `space`.
void makePages(PageSpace& space, int channels)
{
    PageModel* top = space.createPage({100, nullptr, QStringLiteral("channels"), nullptr, 1});
    for (int c = 0; c < channels; ++c) {
        PageModel* channel = space.createPage({100, top, QString::number(100000 + c), nullptr, 1});
        space.createPage({1000, channel, QStringLiteral("read"), nullptr, 1});
        space.createPage({1000, channel, QStringLiteral("write"), nullptr, 1});
        PageModel* storage = space.createPage({500, channel, QStringLiteral("storage"), nullptr, 1});
        PageModel* cache = space.createPage({500, storage, QStringLiteral("cache"), nullptr, 1});
        TableModel* table = space.createTable({0, cache, {}, nullptr, 1});
        for (int i = 0; i < counterNames().size(); ++i) {
            table->setItemName(i, counterNames()[i]);
            table->setItemValue(i, QStringLiteral("0"));
        }
    }
}

// What a station does with those pages after it made them: one line in each "storage" page (the
// long-term storage says it opened the channel's file), and its counters written now and then.
void stationTraffic(PageSpace& space, int rounds, const std::function<void()>& tick)
{
    QVector<PageModel*> storages;
    QVector<TableModel*> tables;
    std::function<void(PageModel*)> walk = [&](PageModel* page) {
        if (page->name() == QStringLiteral("storage"))
            storages.append(page);
        if (page->table())
            tables.append(page->table());
        for (const SmartPtr<PageModel>& child : page->children())
            walk(child.get());
    };
    for (const SmartPtr<PageModel>& page : space.pages())
        walk(page.get());
    int n = 0;
    for (PageModel* page : std::as_const(storages))
        page->addMessage(std::make_unique<MsgReport>(
            QStringLiteral("data storage for channel %1 created").arg(100000 + n++), page, ulvo::TraceColor(0x408040)));
    tick();
    for (int round = 1; round <= rounds; ++round) {
        for (TableModel* table : std::as_const(tables))
            for (int i = 0; i < counterNames().size(); ++i)
                table->setItemValue(i, QString::number(round * 7 + i));
        tick();
    }
}

// The same layout as the trace thread describes it to a viewer, after the common page.
std::shared_ptr<ViewerUpdate> wholePicture(int channels)
{
    auto all = std::make_shared<ViewerUpdate>();
    PageId next = 1;
    auto add = [&](PageId parent, const QString& name, int capacity) {
        ViewerPage page;
        page.id = next++;
        page.parent = parent;
        page.name = name;
        page.threadId = 1;
        page.capacity = capacity;
        all->pagesAdded.append(page);
        return page.id;
    };
    add(0, QString::fromUtf8("Общая"), PageSpace::kCommonPageCapacity);
    const PageId top = add(0, QStringLiteral("channels"), 100);
    for (int c = 0; c < channels; ++c) {
        const PageId channel = add(top, QString::number(100000 + c), 100);
        add(channel, QStringLiteral("read"), 1000);
        add(channel, QStringLiteral("write"), 1000);
        const PageId storage = add(channel, QStringLiteral("storage"), 500);
        ViewerTable table;
        table.page = add(storage, QStringLiteral("cache"), 500);
        table.exists = true;
        for (int i = 0; i < counterNames().size(); ++i)
            table.items.append(ViewerItem{i, 0, counterNames()[i], QStringLiteral("0"), {}});
        all->tables.append(table);
    }
    ViewerState state;
    state.window = WindowShow::Hidden;
    state.pageCount = all->pagesAdded.size();
    state.activePage = 1;
    all->state = state;
    return all;
}

void measureBridge(int channels)
{
    QTemporaryDir logs;
    std::size_t plain = 0;
    {
        PageSpace space(kKey, std::make_unique<Logger>(logs.path(), QStringLiteral("bench")));
        space.prepareSpace();
        const std::size_t before = heapInUse();
        makePages(space, channels);
        plain = heapInUse() - before;
    }
    PageSpace space(kKey, std::make_unique<Logger>(logs.path(), QStringLiteral("bench")));
    space.prepareSpace();
    ViewerBridge bridge(space, std::make_unique<DroppingViewer>(), [] { return ViewerState{}; });
    bridge.attach(nullptr);
    bridge.flush();
    const std::size_t before = heapInUse();
    makePages(space, channels);
    bridge.flush();
    const std::size_t watched = heapInUse() - before;
    report("bridge (pages made after it attached)", plain, watched);
    std::printf("%-44s %8.2f MB %8.0f bytes/page\n", "  (the pages themselves, for scale)",
                static_cast<double>(plain) / (1024.0 * 1024.0), static_cast<double>(plain) / g_pages);
}

// Every item made (as a user opening every branch would have them), then every branch open.
void makeEverything(PageSpaceView& tree, QTreeWidgetItem* parent)
{
    for (PageId id : tree.childOrder(parent))
        makeEverything(tree, tree.itemOf(id));
}

void measureViews(int channels)
{
    {
        ViewerStore store;
        const std::size_t before = heapInUse();
        store.apply(*wholePicture(channels));
        const std::size_t withStore = heapInUse();
        report("store", before, withStore);
        {
            PageSpaceView tree(store, nullptr);
            tree.initialUpdate(1);
            const std::size_t opened = heapInUse();
            report("page tree as opened", withStore, opened);
            makeEverything(tree, nullptr);
            tree.expandAll();
            report("page tree with every item expanded", withStore, heapInUse());
        }
    }
    const std::size_t before = heapInUse();
    {
        auto* window = new ViewerFrame(nullptr, nullptr, kKey);
        window->attach(*wholePicture(channels));
        QApplication::processEvents();
        report("whole window (store, tree, panes)", before, heapInUse());
        delete window;
    }
}

// The Qt viewer as it is once its window was opened: it holds every page (its window stays
// hidden here, so no screen buffer is counted).
class OpenedViewer final : public IViewer {
public:
    bool pagesWhileHidden() const override { return true; }
    void attach(const ViewerAttach& frame, std::shared_ptr<const ViewerUpdate> all) override
    {
        m_viewer->attach(frame, std::move(all));
    }
    void update(std::shared_ptr<const ViewerUpdate> changes) override { m_viewer->update(std::move(changes)); }
    void detach() override { m_viewer->detach(); }

private:
    std::unique_ptr<IViewer> m_viewer = makeQtViewer();
};

// The station's pages fed to `viewer`: the heap they took with it.
std::size_t stationWith(int channels, std::unique_ptr<IViewer> viewer, const QString& logs)
{
    const std::size_t before = heapInUse();
    std::size_t after = 0;
    {
        PageSpace space(kKey, std::make_unique<Logger>(logs, QStringLiteral("bench")));
        space.prepareSpace();
        ViewerBridge bridge(space, std::move(viewer), [] {
            ViewerState state;
            state.window = WindowShow::Hidden;
            return state;
        });
        bridge.attach(nullptr);
        QApplication::processEvents();
        makePages(space, channels);
        stationTraffic(space, 3, [&] {
            bridge.flush();
            QApplication::processEvents();
        });
        after = heapInUse();
    }
    QApplication::processEvents();
    return after > before ? after - before : 0;
}

void measureStation(int channels)
{
    QTemporaryDir logs;
    std::size_t plain = 0;
    {
        const std::size_t before = heapInUse();
        PageSpace space(kKey, std::make_unique<Logger>(logs.path(), QStringLiteral("bench")));
        space.prepareSpace();
        makePages(space, channels);
        stationTraffic(space, 3, [] {});
        plain = heapInUse() - before;
    }
    const std::size_t hidden = stationWith(channels, makeQtViewer(), logs.path());
    const std::size_t opened = stationWith(channels, std::make_unique<OpenedViewer>(), logs.path());
    std::printf("%-44s %8.2f MB %8.0f bytes/page\n", "station: pages alone (no viewer)",
                static_cast<double>(plain) / (1024.0 * 1024.0), static_cast<double>(plain) / g_pages);
    report("station: pages, bridge and hidden window", 0, hidden);
    report("station: the same once the window was opened", 0, opened);
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int channels = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    g_pages = 1 + channels * 5;
    std::printf("%d channels: %d pages (\"channels\" and five per channel) beside the common page, no messages\n",
                channels, g_pages);
    // "station" as the second argument: that part alone (for a heap profiler).
    const bool stationOnly = argc > 2 && qstrcmp(argv[2], "station") == 0;
    if (!stationOnly) {
        measureBridge(channels);
        measureViews(channels);
    }
    measureStation(channels);
    return 0;
}
