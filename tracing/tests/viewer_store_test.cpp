// The viewer's store on the GUI thread: pages, bounded messages and tables as the trace thread's
// batches describe them.
#include "tracing/tests/viewertest.h"
#include "tracing/viewerstore.h"

namespace traceulvo::test {
namespace {

// Builds one page's part of a batch, keeping the texts in the order given. With `reset` true and
// no texts it stands for a page that was cleared.
ViewerMessages messagesFor(PageId page, std::initializer_list<const char*> texts, bool reset = false)
{
    ViewerMessages m;
    m.page = page;
    m.reset = reset;
    for (const char* t : texts)
        m.added.append(message(QString::fromUtf8(t)));
    return m;
}

// Copies the texts from oldest to newest, so a test can compare content and order at once.
QStringList textsOf(const StoredPage& page)
{
    QStringList texts;
    for (const ViewerMessage& m : page.messages)
        texts << m.text;
    return texts;
}

TEST(ViewerStore, KeepsAtMostTheCapacityAndCountsWhatMoved)
{
    ViewerStore store;
    ViewerUpdate first;
    // The third argument is the parent, 0 for a top-level page, and the fourth the capacity: this
    // page keeps three messages.
    first.pagesAdded = {pageInfo(1, u8("p"), 0, 3)};
    first.messages = {messagesFor(1, {"a", "b"})};
    StoreChanges changes = store.apply(first);
    EXPECT_EQ(changes.added, QVector<PageId>{1});
    EXPECT_TRUE(changes.messages.contains(1));
    EXPECT_EQ(textsOf(*store.page(1)), (QStringList{"a", "b"}));

    ViewerUpdate more;
    // Two held and five new make seven for three places, so a, b, c and d count as dropped,
    // although c and d came in this same batch.
    more.messages = {messagesFor(1, {"c", "d", "e", "f", "g"})};
    store.apply(more);
    EXPECT_EQ(textsOf(*store.page(1)), (QStringList{"e", "f", "g"}));
    EXPECT_EQ(store.page(1)->dropped, 4u);
    // Overflow alone leaves the generation as it was; a reset moves it on.
    EXPECT_EQ(store.page(1)->generation, 0u);

    ViewerUpdate reset;
    // The reset takes effect before the batch's own messages: e, f and g go, x stays, and the
    // dropped count starts again from 0.
    reset.messages = {messagesFor(1, {"x"}, true)};
    store.apply(reset);
    EXPECT_EQ(textsOf(*store.page(1)), QStringList{"x"});
    EXPECT_EQ(store.page(1)->dropped, 0u);
    EXPECT_EQ(store.page(1)->generation, 1u);
}

// A page holds nothing for messages until the first comes, and gives it back when it is cleared.
TEST(ViewerStore, APageThatGetsItsFirstMessageShowsIt)
{
    ViewerStore store;
    ViewerUpdate u;
    u.pagesAdded = {pageInfo(1, u8("p"), 0, 2)};
    store.apply(u);
    // This reference is read after each later `apply`, so the stored page has to stay in place
    // while its messages come and go.
    const StoredPage& page = *store.page(1);
    EXPECT_TRUE(page.messages.empty());
    EXPECT_EQ(page.messages.size(), 0u);
    EXPECT_EQ(page.messages.begin(), page.messages.end());

    ViewerUpdate first;
    first.messages = {messagesFor(1, {"first"})};
    EXPECT_TRUE(store.apply(first).messages.contains(1));
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].text, u8("first"));
    EXPECT_EQ(page.messages.front().text, page.messages.back().text);

    // Cleared: empty again, and the next one shows.
    ViewerUpdate cleared;
    cleared.messages = {messagesFor(1, {}, true)};
    store.apply(cleared);
    EXPECT_TRUE(page.messages.empty());
    EXPECT_EQ(page.generation, 1u);
    ViewerUpdate again;
    // Three messages for two places: a is dropped, and the count of 1 covers only what came since
    // the reset.
    again.messages = {messagesFor(1, {"a", "b", "c"})};
    store.apply(again);
    EXPECT_EQ(textsOf(page), (QStringList{"b", "c"}));
    EXPECT_EQ(page.dropped, 1u);
}

TEST(ViewerStore, RemovesSubTreesAndForgetsWhatCameForThem)
{
    ViewerStore store;
    ViewerUpdate u;
    // Parents stand before their children: 1 holds 2, 2 holds 3, and 4 is on its own.
    u.pagesAdded = {pageInfo(1, u8("root")), pageInfo(2, u8("child"), 1), pageInfo(3, u8("grandchild"), 2),
                    pageInfo(4, u8("other"))};
    store.apply(u);
    EXPECT_EQ(store.page(1)->children, QVector<PageId>{2});
    EXPECT_EQ(store.topLevel(), (QVector<PageId>{1, 4}));

    ViewerUpdate gone;
    // One batch brings a message for 3 and a table for 2 and also removes 2, which takes 3 with
    // it. Neither may show up among the changes, or a view would look up a page that is gone.
    gone.messages = {messagesFor(3, {"late"})};
    gone.tables = {ViewerTable{2, true, {ViewerItem{0, 0, u8("n"), u8("v"), {}}}}};
    gone.pagesRemoved = {2};
    const StoreChanges changes = store.apply(gone);
    // `removed` names just the top of the sub-tree, while `removedAll` includes its descendants.
    EXPECT_EQ(changes.removed, QVector<PageId>{2});
    EXPECT_EQ(changes.removedAll, (QSet<PageId>{2, 3}));
    // The parent still there lost a child; the removed ones are not named.
    EXPECT_EQ(changes.lostChildren, QSet<PageId>{1});
    EXPECT_TRUE(changes.messages.isEmpty());
    EXPECT_TRUE(changes.tables.isEmpty());
    EXPECT_EQ(store.page(2), nullptr);
    EXPECT_EQ(store.page(3), nullptr);
    EXPECT_TRUE(store.page(1)->children.isEmpty());
    EXPECT_EQ(store.pageCount(), 2);
}

TEST(ViewerStore, TablesComeWholeAndStateReplacesTheLastOne)
{
    ViewerStore store;
    ViewerUpdate u;
    u.pagesAdded = {pageInfo(5, u8("p"))};
    u.tables = {ViewerTable{5, true, {ViewerItem{1, 0, u8("a"), u8("1"), u8("V")}}}};
    u.state = state(5);
    StoreChanges changes = store.apply(u);
    EXPECT_TRUE(changes.stateChanged);
    EXPECT_TRUE(store.page(5)->hasTable);
    EXPECT_EQ(store.page(5)->items.size(), 1);
    EXPECT_EQ(store.state().activePage, 5u);

    ViewerUpdate none;
    // A table marked as not existing takes the stored items with it. This update carries no state,
    // so no state change is reported.
    none.tables = {ViewerTable{5, false, {}}};
    changes = store.apply(none);
    EXPECT_FALSE(changes.stateChanged);
    EXPECT_FALSE(store.page(5)->hasTable);
    EXPECT_TRUE(store.page(5)->items.isEmpty());
}

} // namespace
} // namespace traceulvo::test
