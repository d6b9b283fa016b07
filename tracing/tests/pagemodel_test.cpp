// Trace pages: the bounded message queue, the tree, the table, properties, handles and order.
#include "tracing/pagemodel.h"
#include "tracing/tablemodel.h"
#include "tracing/tests/fakes.h"

#include <gtest/gtest.h>

namespace traceulvo {
namespace {

using test::FakeClock;
using test::FakeHost;
using test::Recorder;
using test::Seen;
using test::TestLink;

constexpr unsigned kUpdate = NotifyPageUpdate::TypeId;

class PageModelTest : public ::testing::Test {
protected:
    SmartPtr<PageModel> makePage(const QString& name, PageModel* parent = nullptr, int capacity = 100,
                                 DWORD threadId = 300)
    {
        SmartPtr<PageModel> page = new PageModel(host, capacity, parent, name, 0, threadId);
        if (parent)
            parent->appendChild(page.get());
        return page;
    }

    std::unique_ptr<MsgReport> message(const QString& text, PageModel* page)
    {
        return std::make_unique<MsgReport>(text, page, ulvo::TraceColor{0x808080});
    }

    FakeClock clock;
    std::vector<Seen> journal;
    FakeHost host{&journal};
};

TEST_F(PageModelTest, KeepsTheNewestMessagesUpToItsCapacity)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"), nullptr, 3);
    Recorder view("view", journal);
    page->Attach(&view);
    for (int i = 1; i <= 5; ++i)
        page->addMessage(message(QStringLiteral("m%1").arg(i), page.get()));

    ASSERT_EQ(page->messages().size(), 3u);
    EXPECT_EQ(page->messages()[0]->text(), QStringLiteral("m3"));
    EXPECT_EQ(page->messages()[2]->text(), QStringLiteral("m5"));
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", kUpdate, -1},
                                          {"view", kUpdate, 0},
                                          {"view", kUpdate, 1},
                                          {"view", kUpdate, -1},
                                          {"view", kUpdate, -1}}));
    page->Detach(&view);
}

TEST_F(PageModelTest, AnEmptyPageHoldsNoMessageStorageUntilItsFirstMessage)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"), nullptr, 1000);
    Recorder view("view", journal);
    page->Attach(&view);
    EXPECT_TRUE(page->messages().empty());
    EXPECT_EQ(page->messages().slotCount(), 0u);
    EXPECT_EQ(page->messages().begin(), page->messages().end());

    page->addMessage(message(QStringLiteral("first"), page.get()));
    ASSERT_EQ(page->messages().size(), 1u);
    EXPECT_EQ(page->messages().front()->text(), QStringLiteral("first"));
    EXPECT_EQ(page->messages().back()->text(), QStringLiteral("first"));
    EXPECT_LE(page->messages().slotCount(), 2u);
    EXPECT_EQ(page->addedCount(), 1u);
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", kUpdate, -1}}));
    page->Detach(&view);
}

TEST_F(PageModelTest, AFullPageDropsTheOldestAndKeepsItsOrderAcrossTheWrap)
{
    // Capacities that the growing storage meets exactly and ones it must stop short of.
    for (int capacity : {1, 2, 3, 5, 8, 13}) {
        SmartPtr<PageModel> page = makePage(QStringLiteral("P"), nullptr, capacity);
        const int total = capacity * 3 + 1;
        for (int i = 1; i <= total; ++i) {
            page->addMessage(message(QString::number(i), page.get()));
            const int kept = std::min(i, capacity);
            ASSERT_EQ(page->messages().size(), static_cast<std::size_t>(kept)) << capacity << " " << i;
            EXPECT_LE(page->messages().slotCount(), static_cast<std::size_t>(capacity));
            int expected = i - kept + 1;
            for (const auto& m : page->messages())
                EXPECT_EQ(m->text(), QString::number(expected++)) << capacity << " " << i;
        }
        // Read from the end as the viewer does when it sends what is new.
        const auto& messages = page->messages();
        EXPECT_EQ((*(messages.end() - 1))->text(), QString::number(total));
        EXPECT_EQ(messages.end() - messages.begin(), capacity);
        EXPECT_EQ(page->addedCount(), static_cast<quint64>(total));
    }
}

TEST_F(PageModelTest, ClearGivesTheStorageBackAndTheNextMessageStartsAfresh)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"), nullptr, 4);
    Recorder view("view", journal);
    for (int i = 1; i <= 6; ++i)
        page->addMessage(message(QStringLiteral("old %1").arg(i), page.get()));
    page->Attach(&view);
    page->clear();
    EXPECT_TRUE(page->messages().empty());
    EXPECT_EQ(page->messages().slotCount(), 0u);
    EXPECT_EQ(page->clearCount(), 1u);

    page->addMessage(message(QStringLiteral("new 1"), page.get()));
    page->addMessage(message(QStringLiteral("new 2"), page.get()));
    ASSERT_EQ(page->messages().size(), 2u);
    EXPECT_EQ(page->messages()[0]->text(), QStringLiteral("new 1"));
    EXPECT_EQ(page->messages()[1]->text(), QStringLiteral("new 2"));
    EXPECT_EQ(page->addedCount(), 8u);
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", kUpdate, -1}, {"view", kUpdate, -1}, {"view", kUpdate, 0}}));
    page->Detach(&view);
}

TEST(MessageRing, GrowingWhileWrappedKeepsTheOrder)
{
    MessageRing ring;
    auto make = [](int i) {
        return std::make_unique<MsgReport>(QString::number(i), nullptr, ulvo::TraceColor{0});
    };
    ring.push_back(make(1), 10);
    ring.push_back(make(2), 10);
    ring.pop_front();
    ring.push_back(make(3), 10); // the oldest is now in the second slot, the newest in the first
    ring.push_back(make(4), 10);
    ring.push_back(make(5), 10);
    QStringList texts;
    for (const auto& m : ring)
        texts << m->text();
    EXPECT_EQ(texts, (QStringList{"2", "3", "4", "5"}));
    EXPECT_EQ(ring.slotCount(), 4u);
    ring.pop_front();
    ring.pop_front();
    ring.pop_front();
    ring.pop_front();
    ring.pop_front(); // nothing left: does nothing
    EXPECT_TRUE(ring.empty());
    ring.push_back(make(6), 10);
    EXPECT_EQ(ring.front()->text(), QStringLiteral("6"));
}

TEST(MessageRing, HoldsValuesAndMovesWhole)
{
    Ring<QString> ring;
    for (int i = 1; i <= 5; ++i) {
        if (ring.size() >= 3)
            ring.pop_front();
        ring.push_back(QString::number(i), 3);
    }
    EXPECT_EQ(ring.slotCount(), 3u);
    Ring<QString> moved(std::move(ring));
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.slotCount(), 0u);
    EXPECT_EQ(QStringList(moved.begin(), moved.end()), (QStringList{"3", "4", "5"}));
    ring = std::move(moved);
    EXPECT_EQ(ring.back(), QStringLiteral("5"));
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.slotCount(), 0u);
}

TEST_F(PageModelTest, CapacityBelowOneKeepsTheLastMessage)
{
    for (int capacity : {0, -5}) {
        SmartPtr<PageModel> page = makePage(QStringLiteral("P"), nullptr, capacity);
        page->addMessage(message(QStringLiteral("a"), page.get()));
        page->addMessage(message(QStringLiteral("b"), page.get()));
        ASSERT_EQ(page->messages().size(), 1u);
        EXPECT_EQ(page->messages()[0]->text(), QStringLiteral("b"));
    }
}

TEST_F(PageModelTest, EveryMessageGoesToTheLogWithThePagesThreadAndFullName)
{
    SmartPtr<PageModel> root = makePage(QStringLiteral("Root"), nullptr, 100, 11);
    SmartPtr<PageModel> child = makePage(QStringLiteral("Child"), root.get(), 100, 22);
    child->addMessage(message(QStringLiteral("hello; \"x\""), child.get()));
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0], (FakeHost::Line{22, QStringLiteral("Root\\Child"), QStringLiteral("hello; \"x\"")}));
    host.logging = false;
    child->addMessage(message(QStringLiteral("not logged"), child.get()));
    EXPECT_EQ(host.lines.size(), 1u);
}

TEST_F(PageModelTest, MessagesLoseLineFeedsAndCarriageReturns)
{
    const MsgReport m(QStringLiteral("a\nb\r\nc\rd"), nullptr, ulvo::TraceColor{});
    EXPECT_EQ(m.text(), QStringLiteral("abcd"));
    EXPECT_EQ(m.time(), clock.now());
    MsgTable item;
    item.setText(QStringLiteral("x\r\ny"));
    EXPECT_EQ(item.text(), QStringLiteral("xy"));
}

TEST_F(PageModelTest, FullAndTitleNames)
{
    SmartPtr<PageModel> a = makePage(QStringLiteral("A"));
    SmartPtr<PageModel> b = makePage(QStringLiteral("B"), a.get());
    SmartPtr<PageModel> c = makePage(QStringLiteral("C %2"), b.get(), 100, 300);
    EXPECT_EQ(c->fullName(QChar(u'\\')), QStringLiteral("A\\B\\C %2"));
    EXPECT_EQ(c->fullName(QChar(u'/')), QStringLiteral("A/B/C %2"));
    EXPECT_EQ(c->titleName(QChar(u'\\')), QStringLiteral("A\\B\\C %2 [ tid=300/0x12c ]"));
}

TEST_F(PageModelTest, RenamesAndIconChangesAreToldToTheSpaceOnlyWhenReal)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    page->setName(QStringLiteral("P"));
    page->setIconIndex(0);
    EXPECT_TRUE(host.spaceCommands.empty());
    page->setName(QStringLiteral("Q"));
    page->setIconIndex(4);
    EXPECT_EQ(page->name(), QStringLiteral("Q"));
    EXPECT_EQ(page->iconIndex(), 4);
    EXPECT_EQ(host.spaceCommands,
              (std::vector<unsigned>{NotifyPageChangeProperty::TypeId, NotifyPageChangeProperty::TypeId}));
}

TEST_F(PageModelTest, OneTablePerPageToldToThePageThenTheSpace)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    Recorder view("page", journal);
    page->Attach(&view);

    TableModel* table = page->createTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->owner(), page.get());
    EXPECT_TRUE(host.liveTables.contains(table));
    EXPECT_EQ(page->createTable(), nullptr);
    EXPECT_EQ(journal, (std::vector<Seen>{{"page", CmdTableCreate::TypeId, 0},
                                          {"space", CmdTableCreate::TypeId, 0}}));

    journal.clear();
    SmartPtr<TableModel> heldByView = table;
    page->destroyTable();
    EXPECT_EQ(journal, (std::vector<Seen>{{"page", CmdTableDestroy::TypeId, 0},
                                          {"space", CmdTableDestroy::TypeId, 0}}));
    EXPECT_EQ(page->table(), nullptr);
    EXPECT_EQ(heldByView->owner(), nullptr);
    EXPECT_TRUE(host.liveTables.contains(table));
    heldByView.reset();
    EXPECT_TRUE(host.liveTables.isEmpty());
    page->Detach(&view);
}

TEST_F(PageModelTest, ClearEmptiesThePageAndItsChildrenAndBlanksButKeepsTableItems)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    SmartPtr<PageModel> child = makePage(QStringLiteral("C"), page.get());
    page->addMessage(message(QStringLiteral("1"), page.get()));
    child->addMessage(message(QStringLiteral("2"), child.get()));
    TableModel* table = page->createTable();
    table->setItemName(5, QStringLiteral("pressure"));
    table->setItemValue(5, QStringLiteral("1.5"));
    table->setItemValueSuffix(5, QStringLiteral("bar"));

    Recorder pageView("page", journal), childView("child", journal), tableView("table", journal);
    page->Attach(&pageView);
    child->Attach(&childView);
    table->Attach(&tableView);
    journal.clear();
    clock.advance(kTicksPerSecond);
    page->clear();

    EXPECT_TRUE(page->messages().empty());
    EXPECT_TRUE(child->messages().empty());
    const MsgTable item = table->item(5);
    EXPECT_EQ(item.text(), QStringLiteral("pressure"));
    EXPECT_EQ(item.value(), QString());
    EXPECT_EQ(item.valueSuffix(), QString());
    EXPECT_EQ(item.time(), clock.now());
    EXPECT_EQ(journal, (std::vector<Seen>{{"table", kUpdate, -1},
                                          {"child", kUpdate, -1},
                                          {"page", kUpdate, -1}}));
    page->Detach(&pageView);
    child->Detach(&childView);
    table->Detach(&tableView);
}

TEST_F(PageModelTest, DestroyedPageKillsItsHandlesAndLeavesTheLiveSet)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    PageModel* raw = page.get();
    TestLink<PageModel> owner(raw), other(raw);
    raw->addHandle(&owner);
    raw->addHandle(&other);
    raw->removeHandle(&other);
    raw->addHandle(&other);
    EXPECT_EQ(raw->handleCount(), 2);
    SmartPtr<PageModel> child = makePage(QStringLiteral("C"), raw);
    SmartPtr<TableModel> table = raw->createTable();

    page.reset();
    EXPECT_EQ(owner.model(), nullptr);
    EXPECT_EQ(other.model(), nullptr);
    EXPECT_FALSE(host.livePages.contains(raw));
    // What views still hold outlives the page, detached from it.
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->fullName(QChar(u'\\')), QStringLiteral("C"));
    EXPECT_EQ(table->owner(), nullptr);
}

TEST_F(PageModelTest, ChildrenWithoutOtherReferencesGoWithTheirParent)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    makePage(QStringLiteral("C1"), page.get());
    makePage(QStringLiteral("C2"), page.get());
    EXPECT_EQ(host.livePages.size(), 3);
    page.reset();
    EXPECT_TRUE(host.livePages.isEmpty());
}

TEST_F(PageModelTest, RemovedChildLeavesTheTree)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    SmartPtr<PageModel> child = makePage(QStringLiteral("C"), page.get());
    EXPECT_TRUE(page->removeChild(child.get()));
    EXPECT_FALSE(page->removeChild(child.get()));
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(page->children().empty());
    PageModel* raw = child.get();
    child.reset();
    EXPECT_FALSE(host.livePages.contains(raw));
}

TEST_F(PageModelTest, HandlesComeAndGoInAnyOrder)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    PageModel* raw = page.get();
    TestLink<PageModel> a(raw), b(raw), c(raw);
    EXPECT_EQ(raw->handleCount(), 0);
    raw->addHandle(&a);
    raw->addHandle(&b);
    raw->addHandle(&c);
    EXPECT_EQ(raw->handleCount(), 3);
    raw->removeHandle(&a); // the first one, while others remain
    EXPECT_FALSE(raw->hasHandle(&a));
    EXPECT_TRUE(raw->hasHandle(&b));
    EXPECT_TRUE(raw->hasHandle(&c));
    raw->removeHandle(&c);
    EXPECT_EQ(raw->handleCount(), 1);
    raw->addHandle(&a);
    page.reset();
    EXPECT_EQ(a.model(), nullptr);
    EXPECT_EQ(b.model(), nullptr);
    EXPECT_EQ(c.model(), raw); // removed before the end: left alone
    c.clearModel();
}

TEST_F(PageModelTest, AListOfPagesEmptiedAndFilledAgainWorksAsNew)
{
    PageModelContainer pages;
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(pages.size(), 0);
    EXPECT_EQ(pages.begin(), pages.end());
    EXPECT_FALSE(pages.contains(nullptr));
    pages.sort();
    SmartPtr<PageModel> a = makePage(QStringLiteral("b"));
    SmartPtr<PageModel> b = makePage(QStringLiteral("a"));
    EXPECT_FALSE(pages.remove(a.get()));
    for (int round = 0; round < 2; ++round) {
        pages.append(a.get());
        pages.append(b.get());
        pages.append(a.get());
        pages.sort();
        ASSERT_EQ(pages.size(), 3);
        EXPECT_EQ(pages.at(0), b.get());
        EXPECT_TRUE(pages.remove(a.get()));
        EXPECT_FALSE(pages.contains(a.get()));
        EXPECT_EQ(pages.size(), 1);
        if (round == 0) {
            EXPECT_TRUE(pages.remove(b.get()));
        } else {
            pages.clear();
        }
        EXPECT_TRUE(pages.empty());
        EXPECT_EQ(pages.begin(), pages.end());
    }
}

TEST_F(PageModelTest, AListOfPagesKeepsItsOrderAsItGrowsAndLosesEntries)
{
    PageModelContainer pages;
    std::vector<SmartPtr<PageModel>> made;
    for (int i = 0; i < 10; ++i) {
        made.push_back(makePage(QString::number(i)));
        pages.append(made.back().get());
        ASSERT_EQ(pages.size(), i + 1);
    }
    EXPECT_TRUE(pages.remove(made[2].get()));
    EXPECT_TRUE(pages.remove(made[9].get()));
    QStringList names;
    for (const SmartPtr<PageModel>& p : pages)
        names << p->name();
    EXPECT_EQ(names, (QStringList{"0", "1", "3", "4", "5", "6", "7", "8"}));
    PageModelContainer moved = std::move(pages);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(moved.size(), 8);
    EXPECT_EQ(moved.at(2), made[3].get());
}

TEST_F(PageModelTest, AHandleAddedTwiceStopsTheProcess)
{
    SmartPtr<PageModel> page = makePage(QStringLiteral("P"));
    TestLink<PageModel> link(page.get());
    page->addHandle(&link);
    EXPECT_DEATH(page->addHandle(&link), "hasHandle");
    page->removeHandle(&link);
}

TEST_F(PageModelTest, SortPutsTheCommonPageFirstAndNamesInLogicalOrder)
{
    PageModelContainer pages;
    std::vector<SmartPtr<PageModel>> made;
    const QStringList names = {QStringLiteral("page 10"), QStringLiteral("Beta"),
                               kCommonPageName,           QStringLiteral("page 9"),
                               QStringLiteral("alpha"),   QStringLiteral("beta")};
    for (const QString& name : names) {
        made.push_back(makePage(name));
        pages.append(made.back().get());
    }
    pages.sort();
    QStringList sorted;
    for (const SmartPtr<PageModel>& p : pages)
        sorted << p->name();
    EXPECT_EQ(sorted, (QStringList{kCommonPageName, QStringLiteral("alpha"), QStringLiteral("Beta"),
                                   QStringLiteral("beta"), QStringLiteral("page 9"),
                                   QStringLiteral("page 10")}));
    // Equal names keep their order: "Beta" was before "beta".
    EXPECT_EQ(pages.at(2), made[1].get());
}

} // namespace
} // namespace traceulvo
