// The seam to the viewer: no viewer without a QApplication; with one, the viewer is told
// everything at its start and then batches of what changed, as value snapshots.
#include "tracing/tests/fakeviewer.h"
#include "tracing/tests/tracetest.h"
#include "tracing/msg.h"
#include "tracing/tablemodel.h"
#include "tracing/tracer.h"
#include "tracing/viewerbridge.h"

#include <QApplication>
#include <QTemporaryDir>

namespace traceulvo::test {
namespace {

using ulvo::ITracePage;
using ulvo::ITraceTable;
using ulvo::Tracer;
using ulvo::TracerCommonPage;

using ViewerFeed = TraceThreadTest;

// Every update the viewer got so far, merged in order, until `done` holds.
bool waitForUpdates(ViewerJournal& journal,
                    const std::function<bool(const std::vector<std::shared_ptr<const ViewerUpdate>>&)>& done)
{
    std::unique_lock lock(journal.mutex);
    return journal.changed.wait_for(lock, std::chrono::seconds(10), [&] { return done(journal.updates); });
}

TEST_F(ViewerFeed, WithoutAQApplicationThereIsNoViewerAndTracingWorksTheSame)
{
    FakeViewerFactory viewers;
    ITracePage* page = Tracer::createThreadPage(100, "plain", nullptr);
    bool hasViewer = true;
    bool logFile = false;
    tt().callOnTraceThread([&](PageSpace& space, MainFrame& frame) {
        hasViewer = frame.hasViewer();
        logFile = space.loggingToFile();
    });
    EXPECT_FALSE(hasViewer);
    EXPECT_TRUE(logFile) << "nobody can look at the pages: the log file keeps them";
    page->trace("heard", ulvo::TraceColor(0));
    EXPECT_EQ(textsIn(modelOf(page)), QStringList{QStringLiteral("heard")});
    page->release();
    EXPECT_EQ(viewers.journal->made, 0);
}

TEST_F(ViewerFeed, TheViewerGetsEverythingAtItsStartAndThenWhatChanged)
{
    int argc = 1;
    char name[] = "viewer_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    FakeViewerFactory viewers;
    ViewerJournal& journal = *viewers.journal;

    ITracePage* root = Tracer::createRootPage(3, "root", nullptr);
    ASSERT_NE(root, nullptr);
    {
        std::lock_guard lock(journal.mutex);
        EXPECT_EQ(journal.made, 1);
        ASSERT_TRUE(journal.all);
        EXPECT_NE(journal.attached.frame, nullptr);
        EXPECT_NE(journal.attached.pageImages, nullptr);
        // The common page existed when the viewer came; the root page comes with an update.
        ASSERT_EQ(journal.all->pagesAdded.size(), 1);
        EXPECT_EQ(journal.all->pagesAdded[0].name, QString::fromUtf8("Общая"));
        EXPECT_EQ(journal.all->pagesAdded[0].capacity, 15000);
        ASSERT_TRUE(journal.all->state);
        EXPECT_TRUE(journal.all->state->logging);
        EXPECT_FALSE(journal.all->state->loggingToFile) << "with a viewer no log file until asked";
        EXPECT_EQ(journal.all->state->pageCount, 1);
    }

    ITracePage* child = root->createPage(10, "child", nullptr);
    ITraceTable* table = child->createTable(0);
    for (int i = 0; i < 5; ++i)
        root->trace(QStringLiteral("m%1").arg(i), ulvo::TraceColor(0x008080FF));
    table->setItemName(4, "item");
    const PageId rootId = modelOf(root)->serial();
    const PageId childId = modelOf(child)->serial();

    // The root page and its child arrive (parents first), the root page's newest messages (it
    // keeps three), and the child's table.
    ASSERT_TRUE(waitForUpdates(journal, [&](const auto& updates) {
        bool pages = false, messages = false, items = false;
        for (const auto& u : updates) {
            if (u->pagesAdded.size() == 2 && u->pagesAdded[0].id == rootId &&
                u->pagesAdded[1].id == childId && u->pagesAdded[1].parent == rootId)
                pages = true;
            for (const ViewerMessages& m : u->messages)
                if (m.page == rootId && m.added.size() == 3 && m.added.back().text == QStringLiteral("m4") &&
                    m.added.back().color == ulvo::TraceColor(0x00404080))
                    messages = true;
            for (const ViewerTable& t : u->tables)
                if (t.page == childId && t.exists && t.items.size() == 1 &&
                    t.items[0].name == QStringLiteral("item"))
                    items = true;
        }
        return pages && messages && items;
    }));

    // A setting and a removed sub-tree.
    Tracer::setLogging(false);
    child->release();
    ASSERT_TRUE(waitForUpdates(journal, [&](const auto& updates) {
        bool removed = false, off = false;
        for (const auto& u : updates) {
            removed = removed || u->pagesRemoved.contains(childId);
            off = off || (u->state && !u->state->logging);
        }
        return removed && off;
    }));
    table->release();

    // The viewer's requests come back through the frame's mailbox.
    PostMessageA(journal.attached.frame, WM_TRACE_ACTIVATE_PAGE, rootId, 0);
    ASSERT_TRUE(waitForUpdates(journal, [&](const auto& updates) {
        return updates.back()->state && updates.back()->state->activePage == rootId &&
               updates.back()->state->title.endsWith(QStringLiteral("\\root [ tid=%1/0x%2 ]")
                                                          .arg(GetCurrentThreadId())
                                                          .arg(GetCurrentThreadId(), 0, 16));
    }));
    root->release();
    EXPECT_EQ(journal.detaches, 1);
}

// A page space on the test thread and the journal of a fake viewer: the bridge on its own.
class ViewerBridgeAlone : public ::testing::Test {
protected:
    ViewerBridgeAlone()
        : space(QStringLiteral("SOFTWARE\\Norvane\\Tracer\\hostApplication_bridgetest"),
                std::make_unique<Logger>(logs.path(), QStringLiteral("host")))
    {
        space.prepareSpace();
    }

    QTemporaryDir logs;
    PageSpace space;
    FakeViewerFactory viewers;
    ViewerJournal& journal = *viewers.journal;
};

// The bridge on its own, over a page space on the test thread: a page without messages goes out
// with its name only; its first message, later ones, a clear and its end go out as they come.
TEST_F(ViewerBridgeAlone, EmptyPagesGoOutWithTheirNamesAndTheirFirstMessagesWhenTheyCome)
{
    auto bridge = std::make_unique<ViewerBridge>(space, std::make_unique<FakeViewer>(viewers.journal),
                                                 [] { return ViewerState{}; });
    bridge->attach(nullptr);
    ASSERT_TRUE(journal.all);
    ASSERT_EQ(journal.all->pagesAdded.size(), 1);
    EXPECT_TRUE(journal.all->messages.isEmpty());
    auto say = [](PageModel* page, const char* text) {
        page->addMessage(std::make_unique<MsgReport>(QString::fromUtf8(text), page, ulvo::TraceColor(0)));
    };
    auto texts = [](const ViewerMessages& m) {
        QStringList out;
        for (const ViewerMessage& message : m.added)
            out << message.text;
        return out;
    };
    // Flushes and answers the batch that went out (null when none did).
    auto next = [&]() -> std::shared_ptr<const ViewerUpdate> {
        const std::size_t before = journal.updates.size();
        bridge->flush();
        return journal.updates.size() > before ? journal.updates.back() : nullptr;
    };
    bridge->flush();
    journal.updates.clear();

    PageModel* a = space.createPage({100, nullptr, QStringLiteral("a"), nullptr, 1});
    PageModel* b = space.createPage({100, a, QStringLiteral("b"), nullptr, 1});
    PageModel* c = space.createPage({3, b, QStringLiteral("c"), nullptr, 1});
    auto u = next();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->pagesAdded.size(), 3);
    EXPECT_EQ(u->pagesAdded[1].id, b->serial());
    EXPECT_EQ(u->pagesAdded[1].parent, a->serial());
    EXPECT_TRUE(u->messages.isEmpty());
    EXPECT_TRUE(u->tables.isEmpty());
    EXPECT_FALSE(next()) << "nothing changed";

    say(b, "first");
    u = next();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->messages.size(), 1);
    EXPECT_EQ(u->messages[0].page, b->serial());
    EXPECT_FALSE(u->messages[0].reset);
    EXPECT_EQ(texts(u->messages[0]), QStringList{QStringLiteral("first")});

    say(b, "second");
    for (const char* text : {"1", "2", "3", "4"})
        say(c, text);
    u = next();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->messages.size(), 2);
    for (const ViewerMessages& m : u->messages) {
        if (m.page == b->serial()) {
            EXPECT_FALSE(m.reset);
            EXPECT_EQ(texts(m), QStringList{QStringLiteral("second")});
        } else {
            // More came than the page keeps: the viewer starts over with what it keeps.
            EXPECT_EQ(m.page, c->serial());
            EXPECT_TRUE(m.reset);
            EXPECT_EQ(texts(m), (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
        }
    }

    // Cleared with its sub-tree.
    b->clear();
    u = next();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->messages.size(), 2);
    for (const ViewerMessages& m : u->messages) {
        EXPECT_TRUE(m.page == b->serial() || m.page == c->serial());
        EXPECT_TRUE(m.reset);
        EXPECT_TRUE(m.added.isEmpty());
    }
    say(b, "after");
    u = next();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->messages.size(), 1);
    EXPECT_FALSE(u->messages[0].reset);
    EXPECT_EQ(texts(u->messages[0]), QStringList{QStringLiteral("after")});

    // A page that speaks before it went out goes out with what it said.
    PageModel* d = space.createPage({100, a, QStringLiteral("d"), nullptr, 1});
    say(d, "early");
    u = next();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->pagesAdded.size(), 1);
    ASSERT_EQ(u->messages.size(), 1);
    EXPECT_EQ(u->messages[0].page, d->serial());
    EXPECT_EQ(texts(u->messages[0]), QStringList{QStringLiteral("early")});

    // A table outliving its page: what it does later goes nowhere.
    PageModel* e = space.createPage({100, nullptr, QStringLiteral("e"), nullptr, 1});
    TableModel* table = space.createTable({0, e, QString(), nullptr, 1});
    ASSERT_NE(table, nullptr);
    table->setItemName(1, QStringLiteral("item"));
    u = next();
    ASSERT_TRUE(u);
    ASSERT_EQ(u->tables.size(), 1);
    EXPECT_EQ(u->tables[0].page, e->serial());
    table->AddRef();
    const PageId eId = e->serial();
    space.destroyPage(e);
    u = next();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->pagesRemoved, QVector<PageId>{eId});
    table->setItemName(2, QStringLiteral("later"));
    EXPECT_FALSE(next());
    table->Release();

    const PageId aId = a->serial();
    space.destroyPage(a);
    u = next();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->pagesRemoved, QVector<PageId>{aId});
    EXPECT_TRUE(u->messages.isEmpty());
    bridge.reset();
    EXPECT_EQ(journal.detaches, 1);
    space.shutdown();
}

// A viewer that wants no pages while its window is hidden gets only the state, and nothing of
// the pages is observed; once the window shows it gets every page with its messages and table,
// and then what changed, as any viewer does.
TEST_F(ViewerBridgeAlone, AViewerThatWaitsForItsWindowGetsEverythingWhenTheWindowShows)
{
    journal.pagesWhileHidden = false;
    ViewerState state;
    state.window = WindowShow::Hidden;
    auto bridge = std::make_unique<ViewerBridge>(space, std::make_unique<FakeViewer>(viewers.journal),
                                                 [&] {
                                                     ViewerState s = state;
                                                     s.pageCount = space.livePageCount();
                                                     return s;
                                                 });
    bridge->attach(nullptr);
    ASSERT_TRUE(journal.all);
    EXPECT_TRUE(journal.all->pagesAdded.isEmpty());
    ASSERT_TRUE(journal.all->state);
    EXPECT_EQ(journal.all->state->pageCount, 1);
    auto next = [&]() -> std::shared_ptr<const ViewerUpdate> {
        const std::size_t before = journal.updates.size();
        bridge->flush();
        return journal.updates.size() > before ? journal.updates.back() : nullptr;
    };

    PageModel* a = space.createPage({100, nullptr, QStringLiteral("a"), nullptr, 1});
    PageModel* b = space.createPage({2, a, QStringLiteral("b"), nullptr, 1});
    PageModel* gone = space.createPage({100, a, QStringLiteral("gone"), nullptr, 1});
    for (const char* text : {"1", "2", "3"})
        b->addMessage(std::make_unique<MsgReport>(QString::fromUtf8(text), b, ulvo::TraceColor(0)));
    TableModel* table = space.createTable({0, a, QString(), nullptr, 1});
    table->setItemName(0, QStringLiteral("item"));
    table->setItemValue(0, QStringLiteral("7"));
    space.destroyPage(gone);
    auto u = next();
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->whole);
    EXPECT_TRUE(u->pagesAdded.isEmpty());
    EXPECT_TRUE(u->messages.isEmpty());
    EXPECT_TRUE(u->tables.isEmpty());
    EXPECT_TRUE(u->pagesRemoved.isEmpty());
    ASSERT_TRUE(u->state);
    EXPECT_EQ(u->state->pageCount, 3);
    b->addMessage(std::make_unique<MsgReport>(QStringLiteral("4"), b, ulvo::TraceColor(0)));
    EXPECT_FALSE(next()) << "a message of a page is nothing to a viewer that holds no pages";

    state.window = WindowShow::Shown;
    bridge->stateChanged();
    u = next();
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->whole);
    QVector<PageId> ids;
    for (const ViewerPage& page : u->pagesAdded)
        ids.append(page.id);
    EXPECT_EQ(ids, (QVector<PageId>{space.commonPage()->serial(), a->serial(), b->serial()}));
    ASSERT_EQ(u->messages.size(), 1);
    EXPECT_EQ(u->messages[0].page, b->serial());
    EXPECT_TRUE(u->messages[0].reset);
    ASSERT_EQ(u->messages[0].added.size(), 2);
    EXPECT_EQ(u->messages[0].added[1].text, QStringLiteral("4"));
    ASSERT_EQ(u->tables.size(), 1);
    EXPECT_EQ(u->tables[0].page, a->serial());
    ASSERT_EQ(u->tables[0].items.size(), 1);
    EXPECT_EQ(u->tables[0].items[0].value, QStringLiteral("7"));
    ASSERT_TRUE(u->state);
    EXPECT_EQ(u->state->window, WindowShow::Shown);

    // From now on what changes goes out, also while the window is hidden again.
    state.window = WindowShow::Hidden;
    bridge->stateChanged();
    next();
    b->addMessage(std::make_unique<MsgReport>(QStringLiteral("5"), b, ulvo::TraceColor(0)));
    PageModel* c = space.createPage({100, a, QStringLiteral("c"), nullptr, 1});
    u = next();
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->whole);
    ASSERT_EQ(u->pagesAdded.size(), 1);
    EXPECT_EQ(u->pagesAdded[0].id, c->serial());
    ASSERT_EQ(u->messages.size(), 1);
    EXPECT_FALSE(u->messages[0].reset);
    ASSERT_EQ(u->messages[0].added.size(), 1);
    EXPECT_EQ(u->messages[0].added[0].text, QStringLiteral("5"));
    bridge.reset();
    space.shutdown();
}

} // namespace
} // namespace traceulvo::test
