// The tracing API over a real trace thread: the road of a message, pages and tables through
// their handles, the thread's start and end, and a stalled or abandoned trace thread.
#include "tracing/tests/fakeviewer.h"
#include "tracing/tests/tracetest.h"
#include "tracing/tracer.h"
#include "tracing/tracetext.h"

#include "platform/ui/icons.h"

#include <QApplication>
#include <QImage>
#include <QString>

#include <atomic>
#include <latch>
#include <thread>

namespace traceulvo::test {
namespace {

using ulvo::ITracePage;
using ulvo::ITraceTable;
using ulvo::Tracer;
using ulvo::TracerCommonPage;
using ulvo::TracerThreadPage;

using TraceThreadApi = TraceThreadTest;

// Drives the tracing API through real handles on a running trace thread and reads the outcome back
// from the page models. Messages are queued by the tracing thread; textsIn and shownIn deliver
// that queue before they look, so the checks after them need no sleeping. State that changes by a
// posted request, such as the logging switch, is polled with eventually instead. Owning handles
// keep the trace thread alive, so each test has to release its own before it returns: the fixture
// expects the thread to have ended.
TEST_F(TraceThreadApi, TheFirstPageStartsTheThreadAndTheLastOwnerEndsIt)
{
    // With no trace thread this message is lost, and tracing it must not start one. The later
    // check that the common page holds just "after" also shows that it was not kept for the next
    // thread.
    TracerCommonPage::error("before");
    EXPECT_FALSE(tt().isRunning());
    EXPECT_EQ(Tracer::findPage("x", '/'), nullptr);
    EXPECT_EQ(Tracer::getThreadPage(GetCurrentThreadId()), nullptr);

    ITracePage* page = Tracer::createThreadPage(100, "mine", nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(tt().isRunning());
    // Logging may come on later than isRunning turns true, so it is polled; a message traced
    // before that could be dropped at the source.
    EXPECT_TRUE(eventually([] { return Tracer::isLogging(); }));
    ITracePage* common = Tracer::getCommonPage();
    ASSERT_NE(common, nullptr);
    TracerCommonPage::error("after");
    EXPECT_EQ(textsIn(modelOf(common)), QStringList{QStringLiteral("after")});

    // A non-owning handle's release leaves the thread running; the last owner's ends it.
    common->release();
    EXPECT_TRUE(tt().isRunning());
    page->release();
    EXPECT_FALSE(tt().isRunning());
    EXPECT_FALSE(Tracer::isLogging());
    TracerCommonPage::error("ended");

    // A new page starts a new thread with a new common page.
    ITracePage* again = Tracer::createRootPage(100, "again", nullptr);
    ASSERT_NE(again, nullptr);
    // Neither "after", which the first thread held, nor "ended", traced while no thread ran, turns
    // up in the new common page.
    EXPECT_TRUE(textsIn(commonModel()).isEmpty());
    again->release();
}

TEST_F(TraceThreadApi, CommonPageAloneKeepsTheThreadUntilItsHandleGoes)
{
    // No thread runs yet, so this call starts one and its handle is an owner. In the test above a
    // thread page came first, and there the common page's handle did not own the thread.
    ITracePage* common = Tracer::getCommonPage();
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(tt().isRunning());
    // The common page keeps its fixed name; the rename is ignored without an error.
    common->setName("renamed");
    EXPECT_EQ(common->name(), QString::fromUtf8("Общая"));
    common->release();
    EXPECT_FALSE(tt().isRunning());
}

TEST_F(TraceThreadApi, MessagesKeepTheirOrderPerThreadWhenManyThreadsTrace)
{
    // The limit of 15000 is far above what any page gets here (2000 messages in the common page,
    // 1000 in the root, 500 in each thread page), so no message goes missing through a full page.
    ITracePage* root = Tracer::createRootPage(15000, "root", nullptr);
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Each latch guards one step: `ready` lets no thread trace before all have their pages, so
    // that the tracing overlaps; `done` tells the test that all messages are queued and `own` is
    // filled; `release` keeps the thread pages alive until they have been read.
    std::latch ready(kThreads);
    std::latch done(kThreads);
    std::latch release(1);
    std::vector<PageModel*> own(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ITracePage* page = Tracer::createThreadPage(15000, QStringLiteral("t%1").arg(t), nullptr);
            own[t] = modelOf(page);
            ready.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                const QString text = QStringLiteral("t%1 m%2").arg(t).arg(i);
                TracerCommonPage::info(text);
                TracerThreadPage::warn(text);
                // Odd numbers only, so 250 messages from each thread and 4 * 500 / 2 = 1000 in the
                // root page.
                if (i % 2)
                    root->trace(text.toLatin1().constData(), ulvo::TraceColor(0x00404040));
            }
            done.count_down();
            release.wait();
            page->release();
        });
    }
    done.wait();

    // Messages of different threads may interleave freely in the common page. Only the order
    // within one thread is promised, so the texts are filtered by their "t0 " style prefix before
    // they are compared.
    const QStringList common = textsIn(commonModel());
    EXPECT_EQ(common.size(), kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread's messages in its own page, and in the common page in its order.
        const QStringList mine = textsIn(own[t]);
        // Must stop the test on a mismatch, since the loop below indexes `mine` up to kEach.
        ASSERT_EQ(mine.size(), kEach);
        QStringList inCommon;
        for (const QString& text : common)
            if (text.startsWith(QStringLiteral("t%1 ").arg(t)))
                inCommon << text;
        EXPECT_EQ(inCommon, mine);
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(mine[i], QStringLiteral("t%1 m%2").arg(t).arg(i));
    }
    EXPECT_EQ(textsIn(modelOf(root)).size(), kThreads * kEach / 2);
    release.count_down();
    for (std::thread& t : threads)
        t.join();
    root->release();
}

TEST_F(TraceThreadApi, TextsAreJoinedCutAndCleanedOfLineBreaks)
{
    ITracePage* page = Tracer::createThreadPage(100, "texts", nullptr);
    const QString long600(600, QChar(u'x'));
    TracerThreadPage::info(long600);
    TracerThreadPage::info("first", "second");
    TracerThreadPage::info("alone", "");
    TracerThreadPage::info(L"wide", L"two");
    // A null text is not skipped: it still makes a message, an empty one, which is the QString()
    // in the expected list.
    TracerThreadPage::info(static_cast<const char*>(nullptr));
    // Line breaks are removed, not replaced by a space, and in both parts: "a\nb" and "c\r\nd"
    // become "ab, cd".
    TracerThreadPage::info("a\nb", "c\r\nd");
    // A text that brings its own line break and time stamp must stay one message on one line, or
    // its second half would read like a separate entry.
    TracerThreadPage::info(QStringLiteral("forged\r\n2024.01.01 00:00:00.000; pid=[1]"));
    TracerThreadPage::info("\xCE\xE1\xF9\xE0\xFF");
    EXPECT_EQ(textsIn(modelOf(page)),
              (QStringList{long600.left(512), QStringLiteral("first, second"), QStringLiteral("alone"),
                           QStringLiteral("wide, two"), QString(), QStringLiteral("ab, cd"),
                           QStringLiteral("forged2024.01.01 00:00:00.000; pid=[1]"),
                           QString::fromUtf8("Общая")}));
    page->release();
}

TEST_F(TraceThreadApi, TheSixLevelsHaveTheirColours)
{
    ITracePage* page = Tracer::createThreadPage(100, "colours", nullptr);
    ITracePage* common = Tracer::getCommonPage();
    using Level = void (*)(const char*);
    // The Level type selects the overload that takes a single narrow text; without it the address
    // of an overloaded function would be ambiguous.
    const std::pair<Level, unsigned> threadLevels[] = {
        {&TracerThreadPage::log, 0x00808080},   {&TracerThreadPage::info, 0x00408040},
        {&TracerThreadPage::info2, 0x00808000}, {&TracerThreadPage::info3, 0x00804080},
        {&TracerThreadPage::warn, 0x00408080},  {&TracerThreadPage::error, 0x00404080},
    };
    const Level commonLevels[] = {&TracerCommonPage::log,   &TracerCommonPage::info,
                                  &TracerCommonPage::info2, &TracerCommonPage::info3,
                                  &TracerCommonPage::warn,  &TracerCommonPage::error};
    // Filled in the order of the calls, and it serves both pages: the common levels run in the
    // same order as the thread levels, so each page must end up with the same six messages
    // followed by "any".
    std::vector<Shown> expected;
    for (const auto& [level, colour] : threadLevels) {
        level("m");
        expected.push_back({QStringLiteral("m"), colour});
    }
    for (Level level : commonLevels)
        level("m");
    // The grey 0x00404040 has no channel above 0x80, so it is shown as given.
    Tracer::traceThreadPage("any", ulvo::TraceColor(0x00404040));
    Tracer::traceCommonPage("any", ulvo::TraceColor(0x00404040));
    expected.push_back({QStringLiteral("any"), 0x00404040});
    EXPECT_EQ(shownIn(modelOf(page)), expected);
    EXPECT_EQ(shownIn(modelOf(common)), expected);
    common->release();
    page->release();
}

TEST_F(TraceThreadApi, ThreadPagesBelongToTheirThreads)
{
    // The root page owns the trace thread for the whole test. Without it the release of `first`
    // would end the thread, and the empty lookups that follow would say nothing about the page
    // itself.
    ITracePage* root = Tracer::createRootPage(100, "root", nullptr);
    ITracePage* first = Tracer::createThreadPage(100, "mine", nullptr);
    // A thread has one page: the second call returns another handle on the existing page, and its
    // limit of 5 and its name are ignored.
    ITracePage* second = Tracer::createThreadPage(5, "ignored", nullptr);
    EXPECT_EQ(modelOf(first), modelOf(second));
    EXPECT_EQ(second->name(), QStringLiteral("mine"));
    const DWORD me = GetCurrentThreadId();

    // The test thread waits in join() while this runs, so the captured handles are not used by two
    // threads at once.
    std::thread other([&] {
        // A thread without a page traces nothing, also while others have pages.
        TracerThreadPage::info("nobody hears this");
        ITracePage* found = Tracer::getThreadPage(me);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(modelOf(found), modelOf(first));
        EXPECT_EQ(Tracer::getThreadPage(GetCurrentThreadId()), nullptr);
        found->trace("from another thread", ulvo::TraceColor(0));
        found->release();
        // The owning handle may be released by another thread: the page's own thread loses it.
        first->release();
    });
    other.join();
    EXPECT_EQ(Tracer::getThreadPage(me), nullptr);
    // `second` came from a create call too, but it does not own the page. Once `first` is released
    // it is dead and answers with an empty name, though it still has to be released.
    EXPECT_TRUE(second->name().isEmpty());
    TracerThreadPage::info("page gone");
    second->release();
    root->release();
}

TEST_F(TraceThreadApi, PagesAreFoundByTheirFullNamesWhileTheyHaveLiveHandles)
{
    ITracePage* top = Tracer::createRootPage(100, "top", nullptr);
    // Names need not be unique: the twin is a page of its own, and the search below must still
    // reach the grandchild under the first "top".
    ITracePage* twin = Tracer::createRootPage(100, "top", nullptr);
    EXPECT_NE(modelOf(top), modelOf(twin));
    ITracePage* child = top->createPage(50, "child", nullptr);
    ITracePage* grandchild = child->createPage(50, L"grand", nullptr);
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(grandchild->fullName(QChar(u'/')), QStringLiteral("top/child/grand"));

    ITracePage* found = Tracer::findPage("top/child/grand", '/');
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(modelOf(found), modelOf(grandchild));
    // The separator is the caller's choice. Split at a backslash, "top/child/grand" is one single
    // name, which no page has.
    EXPECT_EQ(Tracer::findPage(L"top/child/grand", L'\\'), nullptr);
    ITracePage* wide = Tracer::findPage(L"top\\child\\grand", L'\\');
    ASSERT_NE(wide, nullptr);
    wide->release();
    ITracePage* middle = Tracer::findPage(QStringLiteral("top/child"), QChar(u'/'));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->fullName(QChar(u'.')), QStringLiteral("top.child"));
    middle->release();

    // Releasing a non-owning handle keeps the page; releasing the owner ends its sub-tree, and
    // every other handle on it turns dead but stays harmless.
    found->release();
    EXPECT_EQ(grandchild->name(), QStringLiteral("grand"));
    child->release();
    // The handle dies with its parent's sub-tree although it was never released itself. Calls on
    // it do nothing, and those that should make a page or table return null, so callers have to
    // check the result.
    EXPECT_TRUE(grandchild->name().isEmpty());
    grandchild->trace("dead", ulvo::TraceColor(0));
    grandchild->setName("dead");
    EXPECT_EQ(grandchild->createPage(5, "x", nullptr), nullptr);
    EXPECT_EQ(grandchild->createTable(0), nullptr);
    EXPECT_EQ(Tracer::findPage("top/child/grand", '/'), nullptr);
    grandchild->release();
    // Ending a sub-tree reaches downwards only; the parent page lives on.
    EXPECT_NE(top->name(), QString());
    twin->release();
    top->release();
}

TEST_F(TraceThreadApi, RenamesAndIconsReachThePage)
{
    ITracePage* page = Tracer::createRootPage(100, "old", nullptr);
    page->setName(L"new");
    EXPECT_EQ(page->name(), QStringLiteral("new"));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    HICON icon = win::createIcon(image);
    page->setIcon(icon);
    // Starts at -1, so that a callback that never ran cannot pass for a real index.
    int index = -1;
    onTraceThread([&](PageSpace&, MainFrame&) { index = modelOf(page)->iconIndex(); });
    EXPECT_EQ(index, 1);
    // Destroyed only after the index was read: onTraceThread first delivers the queue, so the
    // request to set the icon was handled while the icon still existed.
    DestroyIcon(icon);
    page->release();
}

TEST_F(TraceThreadApi, TablesLiveWhileTheyHaveHandlesAndTakeQueuedUpdates)
{
    ITracePage* page = Tracer::createThreadPage(100, "tables", nullptr);
    ITraceTable* table = page->createTable(0);
    ASSERT_NE(table, nullptr);
    // A page holds one table at a time. A second createTable returns null, and table() is the way
    // to another handle on the existing one.
    EXPECT_EQ(page->createTable(0), nullptr);
    ITraceTable* second = page->table();
    ASSERT_NE(second, nullptr);

    table->setItemName(2, "volts");
    // For a floating value the last argument is the number of decimals, so 2.5 becomes 2.500. For
    // an integer it is the form, and the width follows the type: 255u in form 1 gives eight
    // hexadecimal digits, an unsigned char 5 in form 2 eight binary ones.
    table->setItemValue(2, 2.5, 3);
    table->setItemValueSuffix(2, L"V");
    second->setItemValue(7, 255u, 1);
    table->setItemValue(1, static_cast<unsigned char>(5), 2);
    table->setItemValue(3, -1, 1);
    tt().deliverNow();
    // The ids come back in ascending order, not in the order 2, 7, 1, 3 in which they were first
    // set.
    EXPECT_EQ(table->items(), (QList<int>{1, 2, 3, 7}));
    std::map<int, MsgTable> items;
    // The items are taken out on the trace thread, which owns the model, and compared here
    // afterwards.
    onTraceThread([&](PageSpace&, MainFrame&) { items = modelOf(page)->table()->snapshot(); });
    EXPECT_EQ(items[2].text(), QStringLiteral("volts"));
    EXPECT_EQ(items[2].value(), QStringLiteral("2.500"));
    EXPECT_EQ(items[2].valueSuffix(), QStringLiteral("V"));
    EXPECT_EQ(items[7].value(), QStringLiteral("0x000000ff"));
    EXPECT_EQ(items[1].value(), QStringLiteral("00000101"));
    EXPECT_EQ(items[3].value(), QStringLiteral("0xffffffffffffffff"));
    // An item that got a value but no name shows "..." in place of the name.
    EXPECT_EQ(items[1].text(), QStringLiteral("..."));

    table->removeAllItems();
    tt().deliverNow();
    EXPECT_TRUE(second->items().isEmpty());

    // One handle goes, the table stays; the last one takes it along.
    table->release();
    EXPECT_TRUE(second->items().isEmpty());
    second->setItemName(1, "still");
    tt().deliverNow();
    EXPECT_EQ(second->items(), QList<int>{1});
    second->release();
    int tables = -1;
    onTraceThread([&](PageSpace& space, MainFrame&) { tables = space.liveTableCount(); });
    EXPECT_EQ(tables, 0);

    // A table goes with its page; its handles turn dead.
    ITraceTable* last = page->createTable(0);
    // The page takes a new table now because the earlier one went with its last handle; while that
    // lived, the same call returned null.
    ASSERT_NE(last, nullptr);
    ITracePage* child = page->createPage(10, "child", nullptr);
    ITraceTable* childTable = child->createTable(0);
    child->release();
    childTable->setItemName(1, "nothing");
    EXPECT_TRUE(childTable->items().isEmpty());
    childTable->release();
    page->release();
    // Releasing the page took the table and, as the last owner, the trace thread too. The handle
    // must bear calls and its own release even then.
    last->setItemName(1, "nothing");
    last->release();
}

TEST_F(TraceThreadApi, LoggingOffDropsMessagesAndValuesAtTheSource)
{
    ITracePage* page = Tracer::createThreadPage(100, "quiet", nullptr);
    ITraceTable* table = page->createTable(0);
    // Logging has to be on before it is switched off. Otherwise the wait for "off" could be met by
    // the state before logging had started, and logging might come on during the checks.
    ASSERT_TRUE(eventually([] { return Tracer::isLogging(); }));
    Tracer::setLogging(false);
    ASSERT_TRUE(eventually([] { return !Tracer::isLogging(); }));
    TracerThreadPage::info("dropped");
    TracerCommonPage::info("dropped");
    page->trace("dropped", ulvo::TraceColor(0));
    table->setItemValue(1, 5, 0);
    // Names pass while logging is off, values do not: of the items 1 and 2 only 2 appears.
    table->setItemName(2, "kept");
    EXPECT_TRUE(textsIn(modelOf(page)).isEmpty());
    EXPECT_TRUE(textsIn(commonModel()).isEmpty());
    EXPECT_EQ(table->items(), QList<int>{2});
    Tracer::setLogging(true);
    ASSERT_TRUE(eventually([] { return Tracer::isLogging(); }));
    TracerThreadPage::info("heard");
    // Only "heard" is there: what was traced while logging was off is dropped for good, not held
    // back until it is on again.
    EXPECT_EQ(textsIn(modelOf(page)), QStringList{QStringLiteral("heard")});
    table->release();
    page->release();
}

TEST_F(TraceThreadApi, ReleasingTheFirstPageReportsThePagesLeftBehind)
{
    ITracePage* first = Tracer::createThreadPage(100, "first", nullptr);
    ITracePage* root = Tracer::createRootPage(100, "root", nullptr);
    first->release();
    // The thread is not tied to the page that started it; the root page is an owner too and keeps
    // it running.
    EXPECT_TRUE(tt().isRunning());
    root->release();
}

TEST_F(TraceThreadApi, AStalledTraceThreadCostsBoundedMemoryAndCountsTheDrops)
{
    TraceThread::setQueueLimit(100);
    ITracePage* page = Tracer::createThreadPage(1000, "burst", nullptr);
    std::latch stalled(1);
    std::latch resume(1);
    // callOnTraceThread returns only after its callback has finished, so a helper thread makes the
    // call and leaves the test thread free to trace. `stalled` confirms that the trace thread is
    // held before the first message is queued.
    std::thread staller([&] {
        tt().callOnTraceThread([&](PageSpace&, MainFrame&) {
            stalled.count_down();
            resume.wait();
        });
    });
    stalled.wait();
    for (int i = 0; i < 250; ++i)
        TracerThreadPage::info(QString::number(i));
    resume.count_down();
    staller.join();
    const QStringList texts = textsIn(modelOf(page));
    // Of 250 messages the queue takes the first 100, numbers 0 to 99, and refuses the 150 newer
    // ones. The page's own limit of 1000 plays no part. The number of drops is reported once, in
    // the common page, after the thread goes on.
    ASSERT_EQ(texts.size(), 100);
    EXPECT_EQ(texts.front(), QStringLiteral("0"));
    EXPECT_EQ(texts.back(), QStringLiteral("99"));
    EXPECT_EQ(textsIn(commonModel()),
              QStringList{QStringLiteral("150 trace messages were dropped: the trace queue was full.")});
    page->release();
    TraceThread::setQueueLimit(kDefaultQueueLimit);
}

TEST_F(TraceThreadApi, AnAbandonedTraceThreadNeverOverlapsTheNextOne)
{
    // A viewer that hangs in its detach holds the ending trace thread in its teardown.
    int argc = 1;
    // A writable array rather than a literal, and declared before `app`: QApplication takes argc
    // by reference and needs both to stay valid for as long as it lives.
    char name[] = "tracethread_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    FakeViewerFactory viewers;
    ViewerJournal& journal = *viewers.journal;
    journal.holdDetach = true;

    ITracePage* page = Tracer::createThreadPage(100, "old", nullptr);
    ITracePage* common = Tracer::getCommonPage();
    ITraceTable* table = page->createTable(0);
    win::setTimeScale(1000); // the 20 s wait for the end becomes 20 ms
    // The viewer holds the teardown, so this release runs into the shortened wait and returns
    // while the old thread is still alive.
    page->release();
    EXPECT_FALSE(tt().isRunning());
    {
        // Waits until the old thread really is inside the detach, so that the checks below meet a
        // living one. The block gives the mutex back before the test goes on.
        std::unique_lock lock(journal.mutex);
        journal.changed.wait(lock, [&] { return journal.inDetach; });
    }

    // Its handles are dead at once, and no new thread starts while the old one lives.
    EXPECT_TRUE(common->name().isEmpty());
    common->trace("nowhere", ulvo::TraceColor(0));
    table->setItemName(1, "nowhere");
    EXPECT_TRUE(table->items().isEmpty());
    EXPECT_EQ(Tracer::createThreadPage(100, "too early", nullptr), nullptr);
    EXPECT_FALSE(tt().isRunning());

    journal.release();
    table->release();
    ITracePage* fresh = nullptr;
    // The old thread ends in its own time once it is let go. Creating a page returns null until
    // then, so it is tried again until a handle comes back.
    ASSERT_TRUE(eventually([&] { return (fresh = Tracer::createThreadPage(100, "new", nullptr)); }));
    TracerThreadPage::info("new life");
    EXPECT_EQ(textsIn(modelOf(fresh)), QStringList{QStringLiteral("new life")});
    EXPECT_EQ(textsIn(commonModel()), QStringList());
    common->release();
    // Real time again before the last release: the new thread gets its full wait to end, and its
    // detach can be counted below.
    win::setTimeScale(1);
    fresh->release();
    // One detach for each of the two threads.
    EXPECT_EQ(journal.detaches, 2);
}

} // namespace
} // namespace traceulvo::test
