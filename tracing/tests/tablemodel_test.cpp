// Tables of pages: items by index, their stamps and notifications, and reading the item list
// from another thread.
#include "tracing/pagemodel.h"
#include "tracing/tablemodel.h"
#include "tracing/tests/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace traceulvo {
namespace {

using test::FakeClock;
using test::FakeHost;
using test::Recorder;
using test::Seen;
using test::TestLink;

// Drives a TableModel that a PageModel creates over a fake host, with a fake clock for the stamps.
// Setters change items by index, and a Recorder attached to the table writes each notification
// into the journal as name, type and index, where this constant is the expected type. The tests
// read the results back through item(), items() and handles(). The last test does so from a second
// thread while the first one writes.
constexpr unsigned kUpdate = NotifyPageUpdate::TypeId;

class TableModelTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Declared before host, which takes its address; page needs host in turn, and table comes from
    // page. Members are initialised in this order, so moving one breaks the set-up.
    std::vector<Seen> journal;
    FakeHost host{&journal};
    SmartPtr<PageModel> page = new PageModel(host, 100, nullptr, QStringLiteral("P"), 0, 1);
    // A plain pointer to a table the page manages: after page->destroyTable() it may be compared
    // but not followed.
    TableModel* table = page->createTable();
};

TEST_F(TableModelTest, ANewItemShowsDotsUntilSet)
{
    // Asking for an index that was never set creates the item, which is why items() lists 3 below.
    const MsgTable item = table->item(3);
    EXPECT_EQ(item.text(), QStringLiteral("..."));
    EXPECT_EQ(item.value(), QStringLiteral("..."));
    EXPECT_EQ(item.valueSuffix(), QString());
    EXPECT_EQ(item.time(), clock.now());
    EXPECT_EQ(table->items(), QList<int>{3});
}

TEST_F(TableModelTest, AnItemKeepsItsTextsWhenTheCallersDataGoes)
{
    // As a literal of a device library that is unloaded later: data the caller's text only borrows.
    std::u16string name = u"speed", value = u"42", suffix = u"rpm";
    auto borrowed = [](const std::u16string& s) {
        // fromRawData copies nothing: the QString points into the std::u16string.
        return QString::fromRawData(reinterpret_cast<const QChar*>(s.data()), int(s.size()));
    };
    table->setItemName(1, borrowed(name));
    table->setItemValue(1, borrowed(value));
    table->setItemValueSuffix(1, borrowed(suffix));
    // The new text has the old length, so it overwrites the same buffer. A table that had kept the
    // borrowed pointer would now show "xxxxx" instead of "speed".
    name.assign(5, u'x');
    value.assign(2, u'x');
    suffix.assign(3, u'x');
    const MsgTable item = table->item(1);
    EXPECT_EQ(item.text(), QStringLiteral("speed"));
    EXPECT_EQ(item.value(), QStringLiteral("42"));
    EXPECT_EQ(item.valueSuffix(), QStringLiteral("rpm"));
}

TEST_F(TableModelTest, TablesKeepOneCopyOfALiteralNameAndShareTheCallersOwnTexts)
{
    SmartPtr<PageModel> other = new PageModel(host, 100, nullptr, QStringLiteral("Q"), 0, 1);
    TableModel* second = other->createTable();
    const QString literal = QStringLiteral("blocks");
    table->setItemName(0, literal);
    second->setItemName(0, literal);
    const QString first = table->item(0).text();
    EXPECT_EQ(first, literal);
    EXPECT_NE(first.constData(), literal.constData()) << "a literal's data is not kept";
    // Equal addresses, not just equal texts: both tables point at a single copy.
    EXPECT_EQ(second->item(0).text().constData(), first.constData());

    const QString owned = QString::number(12345);
    table->setItemValue(0, owned);
    // A text that owns its data is shared by reference count, so the address stays the same.
    EXPECT_EQ(table->item(0).value().constData(), owned.constData());
    QString roomy = QStringLiteral("7");
    // One character now sits in a buffer for at least 1000, which the table would hold on to if it
    // shared the text.
    roomy.reserve(1000);
    table->setItemValue(1, roomy);
    EXPECT_EQ(table->item(1).value(), QStringLiteral("7"));
    EXPECT_NE(table->item(1).value().constData(), roomy.constData()) << "a big buffer is not kept";
}

TEST_F(TableModelTest, HandlesStayInTheOrderTheyCame)
{
    TestLink<TableModel> a(table), b(table), c(table);
    table->addHandle(&a);
    table->addHandle(&b);
    table->addHandle(&c);
    EXPECT_EQ(table->handles(), (QList<TableLink*>{&a, &b, &c}));
    // Removes the first, then the last, then the only one left, so each position in the list is
    // covered.
    table->removeHandle(&a);
    EXPECT_EQ(table->handles(), (QList<TableLink*>{&b, &c}));
    table->removeHandle(&c);
    table->removeHandle(&b);
    EXPECT_FALSE(table->hasHandles());
    EXPECT_TRUE(table->handles().isEmpty());
}

TEST_F(TableModelTest, SettersStampTheItemAndTellItsIndex)
{
    Recorder view("view", journal);
    table->Attach(&view);
    journal.clear();

    table->setItemValue(7, QStringLiteral("42"));
    // Time moves between the two changes of item 7, so its stamp must be that of the latest change
    // and not of its creation.
    clock.advance(5 * kTicksPerSecond);
    table->setItemName(-2, QStringLiteral("speed"));
    table->setItemValueSuffix(7, QStringLiteral("rpm"));

    const MsgTable seven = table->item(7);
    EXPECT_EQ(seven.text(), QStringLiteral("..."));
    EXPECT_EQ(seven.value(), QStringLiteral("42"));
    EXPECT_EQ(seven.valueSuffix(), QStringLiteral("rpm"));
    EXPECT_EQ(seven.time(), clock.now());
    EXPECT_EQ(table->item(-2).text(), QStringLiteral("speed"));
    // Sorted by index, not by arrival: 7 was set first, and negative indexes are ordinary ones.
    EXPECT_EQ(table->items(), (QList<int>{-2, 7}));
    // One notification per setter call, in call order; the two for item 7 are not merged.
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", kUpdate, 7}, {"view", kUpdate, -2}, {"view", kUpdate, 7}}));

    journal.clear();
    table->removeAllItems();
    EXPECT_TRUE(table->items().isEmpty());
    // Removing everything sends a single notification with index -1 instead of one for each item.
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", kUpdate, -1}}));
    // The view is a local and goes before the table does, so it must detach first.
    table->Detach(&view);
}

TEST_F(TableModelTest, DestroyedTableKillsItsHandlesAndLeavesTheLiveSet)
{
    TestLink<TableModel> a(table), b(table);
    table->addHandle(&a);
    table->addHandle(&b);
    table->removeHandle(&a);
    EXPECT_EQ(table->handles(), QList<TableLink*>{&b});
    TableModel* raw = table;
    page->destroyTable();
    // A handle still registered has its model set to null, which is how it learns that the table
    // is gone.
    EXPECT_EQ(b.model(), nullptr);
    EXPECT_EQ(a.model(), table); // removed before: not touched
    EXPECT_FALSE(host.liveTables.contains(raw));
}

TEST_F(TableModelTest, ItemsMayBeReadFromAnotherThreadWhileUpdatesAreApplied)
{
    constexpr int kItems = 2000;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        int last = 0;
        while (!done) {
            const QList<int> items = table->items();
            ASSERT_TRUE(std::is_sorted(items.begin(), items.end()));
            // The writer only adds items, so a list shorter than the one before would mean a
            // broken read.
            ASSERT_GE(items.size(), last);
            last = items.size();
        }
    });
    // Indexes run down from 2000 to 1, so each new item belongs in front of all those the reader
    // may be looking at.
    for (int i = 0; i < kItems; ++i)
        table->setItemValue(kItems - i, QString::number(i));
    // The reader loops until this is set; joining first would wait forever.
    done = true;
    reader.join();
    EXPECT_EQ(table->items().size(), kItems);
}

} // namespace
} // namespace traceulvo
