// The notifier, the list objects and the watcher: the data server's changes arrive as signals,
// once per change, on the thread that made the list object.
#include "core/lists/describeparameterlist.h"
#include "core/lists/describeparameterlistobject.h"
#include "core/lists/describewatcher.h"
#include "core/lists/notifierdescribelist.h"
#include "core/lists/tests/listfixture.h"
#include "core/types/tests/msgcapture.h"
#include "dataserver/store/eventqueue.h"
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QThread>

#include <atomic>
#include <thread>

using liststest::ListTest;
using liststest::pumpFor;
using liststest::pumpUntil;

namespace {

// Runs `body` on a thread of its own (list objects need a thread that serves Qt events from its
// message loop) and waits for it.
template <class Body>
void onThread(Body body)
{
    // A failed ASSERT inside the body returns from the body alone, not from the test. Joining
    // before the return keeps the locals that the body captured by reference alive for as long as
    // it runs.
    std::thread worker(body);
    worker.join();
}

// One signal as it was delivered. The name is read while the slot runs, and the thread is the one
// the slot ran on, which lets a test prove where delivery happened.
struct Seen {
    QString what;
    unsigned index;
    QString name;
    DWORD thread;
};

// Records the signals of a parameter list object.
void watch(DescribeParameterListObject& list, std::vector<Seen>& seen)
{
    // Each connection gets its own copy of this helper, but they all write to the caller's vector.
    // The connections name no receiver, so Qt calls them directly on the emitting thread, and the
    // vector needs no lock while only that thread reads it.
    const auto note = [&seen](const char* what, unsigned index, const QString& name = QString()) {
        seen.push_back({QString::fromLatin1(what), index, name, GetCurrentThreadId()});
    };
    QObject::connect(&list, &DescribeParameterListObject::describeAppended,
                     [note](UINT i, const DescribeParameter& d) { note("appended", i, d.name()); });
    QObject::connect(&list, &DescribeParameterListObject::describeChanged,
                     [note](UINT i, const DescribeParameter& d) { note("changed", i, d.name()); });
    // The removal signals carry an index and no record, so the name of these entries stays empty.
    QObject::connect(&list, &DescribeListObject::describeAboutToBeRemoved, [note](UINT i) { note("aboutToBeRemoved", i); });
    QObject::connect(&list, &DescribeListObject::describeRemoved, [note](UINT i) { note("removed", i); });
}

// An owner for hand-made batches.
class Owner final : public IOwner_deque_univerevent {
public:
    // Zero means the batch may not be taken, and one lets the notifier go on. Finished counts the
    // batches that were reported as done.
    int Detach(deque_univerevent*) override { return refuse ? 0 : 1; }
    void Finished(deque_univerevent*) override { ++finished; }
    bool refuse = false;
    int finished = 0;
};

} // namespace

class ListObjectTest : public ListTest {
protected:
    void SetUp() override
    {
        // The Qt application has to exist before any list object or notifier, because queued
        // signals and timers depend on it.
        liststest::application();
        ListTest::SetUp();
    }
};

// Feeds batches straight to the notifier's window, with no data server involved, and compares the
// signals with a table.
TEST_F(ListObjectTest, NotifierTurnsABatchIntoSignals)
{
    onThread([] {
        ensureEventHeaps();
        NotifierDescribeList notifier;
        ASSERT_NE(notifier.hWnd(), nullptr);
        EXPECT_EQ(NotifierDescribeList::codeMsg(), 1024u);
        QStringList seen;
        // A made-up address that is compared and never read through. The slots print 1 when the
        // signal brought back the same pointer.
        auto* word = reinterpret_cast<DescribeList*>(0x1234);
        const auto add = [&](const char* what) {
            return [&seen, what, word](DescribeList* list, UINT index) {
                seen << QStringLiteral("%1 %2 %3").arg(what).arg(list == word).arg(index);
            };
        };
        QObject::connect(&notifier, &NotifierDescribeList::listOpened, add("opened"));
        QObject::connect(&notifier, &NotifierDescribeList::listClosed, add("closed"));
        QObject::connect(&notifier, &NotifierDescribeList::listRecordAppend, add("append"));
        QObject::connect(&notifier, &NotifierDescribeList::listRecordChanged, add("changed"));
        QObject::connect(&notifier, &NotifierDescribeList::listRecordDeleted, add("deleted"));

        struct Case {
            std::vector<DWORD> codes;
            QStringList expected;
        };
        // The number after the 1 is the event's place in the batch, which is pushed as its last
        // field. In the third case code 99 gives no signal, yet code 19 still reports 2, so
        // unknown codes are skipped without renumbering the rest. Codes 15 and 16 both read as a
        // deletion.
        const Case cases[] = {
            {{17}, {"append 1 0"}},
            {{13, 14, 15, 16, 18, 19}, {"append 1 0", "changed 1 1", "deleted 1 2", "deleted 1 3", "opened 1 4", "closed 1 5"}},
            {{14, 99, 19}, {"changed 1 0", "closed 1 2"}},
        };
        Owner owner;
        int finished = 0;
        for (const Case& c : cases) {
            seen.clear();
            deque_univerevent* queue = deque_univerevent::Create(&owner, 1, notifier.hWnd());
            ASSERT_NE(queue, nullptr);
            for (std::size_t i = 0; i < c.codes.size(); ++i)
                queue->push_back({reinterpret_cast<UINT_PTR>(word), c.codes[i], static_cast<LPARAM>(i)});
            // SendMessage returns only after the window has handled the batch, so the results can
            // be checked at once without running a message loop.
            SendMessageA(notifier.hWnd(), 1037, 0, reinterpret_cast<LPARAM>(queue));
            EXPECT_EQ(seen, c.expected);
            // Each batch is reported to its owner exactly once, whatever number of events it held.
            EXPECT_EQ(owner.finished, ++finished);
        }
        // Other messages change nothing; a batch that cannot be detached is left alone.
        seen.clear();
        SendMessageA(notifier.hWnd(), 1030, 0, 0);
        // From here the owner refuses to give up its batch. The notifier must then emit nothing
        // and log the failed call, which the capture picks up.
        owner.refuse = true;
        MessageCapture capture;
        deque_univerevent* queue = deque_univerevent::Create(&owner, 2, notifier.hWnd());
        queue->push_back({reinterpret_cast<UINT_PTR>(word), 17, 0});
        SendMessageA(notifier.hWnd(), 1037, 0, reinterpret_cast<LPARAM>(queue));
        EXPECT_TRUE(seen.isEmpty());
        EXPECT_TRUE(capture.anyContains("!dequeEvent->Detach()"));
        // The notifier did not take this batch over, so the test still owns it and has to free it.
        deque_univerevent::Destroy(queue);
    });
}

// The list object lives on a worker thread while the main thread edits the records. The two sides
// meet only through the atomics, and the vector of signals is touched by the worker alone.
TEST_F(ListObjectTest, ListObjectFollowsAddsChangesAndDeletesOnItsThread)
{
    parameter(1, 1, "первый");
    std::atomic<bool> ready{false}, changed{false};
    std::atomic<std::size_t> count{0};
    std::thread worker([&] {
        DescribeParameterListObject list;
        std::vector<Seen> seen;
        // Watching starts before create, yet the record already present causes no signal: the
        // first entry expected below is the append at index 1.
        watch(list, seen);
        ASSERT_TRUE(list.create());
        EXPECT_EQ(list.count(), 1);
        ready = true;
        ASSERT_TRUE(pumpUntil([&] {
            // Publishes the number of signals on each check, so the main thread can wait for a
            // step without reading the vector.
            count = seen.size();
            return seen.size() >= 4;
        }));
        pumpFor(100); // nothing more arrives
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].what, "appended");
        EXPECT_EQ(seen[0].index, 1u);
        EXPECT_EQ(seen[0].name, QStringLiteral("второй"));
        EXPECT_EQ(seen[1].what, "changed");
        EXPECT_EQ(seen[1].index, 1u);
        EXPECT_EQ(seen[1].name, QStringLiteral("другой"));
        EXPECT_EQ(seen[2].what, "aboutToBeRemoved");
        EXPECT_EQ(seen[3].what, "removed");
        // The first record is the one deleted, so both removal signals name index 0, although the
        // append and the change before them were at index 1.
        EXPECT_EQ(seen[2].index, 0u);
        EXPECT_EQ(seen[3].index, 0u);
        for (const Seen& s : seen)
            EXPECT_EQ(s.thread, GetCurrentThreadId());
        changed = true;
    });
    // Gives up after 30000 sleeps of a millisecond, about half a minute, so a lost signal ends in
    // failed checks and not in an endless wait.
    const auto waitFor = [&](std::size_t n) {
        for (int i = 0; i < 30000 && count < n; ++i)
            QThread::msleep(1);
    };
    // The edits must start after create has returned. Otherwise the second record could already be
    // part of the initial contents and would not be announced as appended.
    while (!ready)
        QThread::msleep(1);
    // Changes from another thread, one after the other has been seen.
    const DescribeParameter second = parameter(1, 2, "второй");
    // Keeps the append and the rename from landing in one batch, so each is seen as a step of its
    // own.
    waitFor(1);
    change(CGID_List::GID_ListOfParameter, second.idRecord(),
                   [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).SetName("\xe4\xf0\xf3\xe3\xee\xe9"); });
    waitFor(2);
    remove(CGID_List::GID_ListOfParameter, records(CGID_List::GID_ListOfParameter)[0]->idRecord);
    worker.join();
    // Stays false when an ASSERT ended the worker early, so this shows that the worker ran to its
    // end.
    EXPECT_TRUE(changed);
}

TEST_F(ListObjectTest, ARemovedRecordLeavesTheListObjectAndTheCountFalls)
{
    parameter(1, 1, "first");
    parameter(1, 2, "second");
    std::atomic<bool> ready{false};
    std::thread worker([&] {
        DescribeParameterListObject list;
        std::vector<Seen> seen;
        watch(list, seen);
        ASSERT_TRUE(list.create());
        ASSERT_EQ(list.count(), 2);
        ready = true;
        // One deletion makes two signals, the warning before it and the notice after it, hence the
        // wait for two.
        ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }));
        ASSERT_EQ(seen[1].what, "removed");
        EXPECT_EQ(seen[1].index, 0u);
        // What a view of the list shows once the row is gone: the other record, at the place the
        // removed one left.
        EXPECT_EQ(list.count(), 1) << "the emptied item left the list";
        EXPECT_EQ(list.at(0).name(), QStringLiteral("second"));
        // An index past the end gives a null handle.
        EXPECT_TRUE(list.at(1).isNull());
        EXPECT_EQ(list.toList().size(), 1);
    });
    while (!ready)
        QThread::msleep(1);
    remove(CGID_List::GID_ListOfParameter, records(CGID_List::GID_ListOfParameter)[0]->idRecord);
    worker.join();
}

TEST_F(ListObjectTest, RecordsRemovedInOneBatchLeaveTheListObjectOneAfterTheOther)
{
    parameter(1, 1, "first");
    parameter(1, 2, "second");
    parameter(1, 3, "third");
    // The first flag tells the main thread that the list is filled. The second keeps the worker
    // away from its message loop until both deletions are queued.
    std::atomic<bool> ready{false}, removed{false};
    std::thread worker([&] {
        DescribeParameterListObject list;
        std::vector<Seen> seen;
        watch(list, seen);
        ASSERT_TRUE(list.create());
        ASSERT_EQ(list.count(), 3);
        ready = true;
        // Both deletions wait in one batch, made while the list still had all three items.
        while (!removed)
            QThread::msleep(1);
        // Two deletions give four entries: 0 and 2 are the warnings, 1 and 3 the removals.
        ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 4; }));
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[1].what, "removed");
        EXPECT_EQ(seen[1].index, 0u);
        EXPECT_EQ(seen[3].what, "removed");
        // Starting from first, second, third, the removal at 0 leaves second, third. The next
        // deletion must therefore report 0, and not the 1 that the record had when the batch was
        // made.
        EXPECT_EQ(seen[3].index, 0u) << "the second record had moved to the first place";
        EXPECT_EQ(list.count(), 1);
        EXPECT_EQ(list.at(0).name(), QStringLiteral("third"));
    });
    while (!ready)
        QThread::msleep(1);
    const auto all = records(CGID_List::GID_ListOfParameter);
    // Both ids are copied before anything is removed, so no record is read through its pointer
    // after its deletion.
    const DWORD first = all[0]->idRecord;
    const DWORD second = all[1]->idRecord;
    remove(CGID_List::GID_ListOfParameter, first);
    remove(CGID_List::GID_ListOfParameter, second);
    // Set only after the second removal. If it were set earlier, the worker could pump in between
    // and receive two batches.
    removed = true;
    worker.join();
}

TEST_F(ListObjectTest, RefilterAnnouncesRecordsThatEnterAndLeave)
{
    // One record for each station, so changing the filter from station 1 to station 2 replaces the
    // whole contents of the list.
    parameter(1, 1, "a");
    parameter(2, 2, "b");
    onThread([] {
        DescribeParameterListObject list;
        std::vector<Seen> seen;
        watch(list, seen);
        ASSERT_TRUE(list.create(new DescribeParameterList::FilterByRegistrator(1)));
        EXPECT_EQ(list.count(), 1);
        // The record that no longer fits is announced before the one that now does, which gives
        // three signals: two for a's removal and one for b's arrival.
        list.setFilter(new DescribeParameterList::FilterByRegistrator(2));
        ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
        pumpFor(50);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].what, "aboutToBeRemoved");
        EXPECT_EQ(seen[1].what, "removed");
        EXPECT_EQ(seen[2].what, "appended");
        EXPECT_EQ(seen[2].name, "b");
    });
}

// Two list objects share one list, and attaching the second takes the notifications away from the
// first.
TEST_F(ListObjectTest, OnlyTheLastAttachedObjectIsTold)
{
    onThread([] {
        DescribeParameterListObject first;
        DescribeParameterListObject second;
        std::vector<Seen> seenFirst, seenSecond;
        watch(first, seenFirst);
        watch(second, seenSecond);
        ASSERT_TRUE(first.create());
        ASSERT_TRUE(second.attach(static_cast<const DescribeList&>(first)));
        parameter(1, 9, "новый");
        ASSERT_TRUE(pumpUntil([&] { return !seenSecond.empty(); }));
        // The extra time would let a late signal reach the first object or a duplicate reach the
        // second, which the checks below would catch.
        pumpFor(50);
        EXPECT_TRUE(seenFirst.empty());
        EXPECT_EQ(seenSecond.size(), 1u);

        // A list object that was never created says nothing.
        DescribeParameterListObject idle;
        // The new record still reaches the attached object, so only this vector is checked.
        std::vector<Seen> seenIdle;
        watch(idle, seenIdle);
        parameter(1, 10, "ещё");
        pumpFor(50);
        EXPECT_TRUE(seenIdle.empty());
    });
}

// The watcher is created from its event loop and not in its constructor, so the test has to pump
// before it can expect anything.
TEST_F(ListObjectTest, WatcherFollowsItsOneRecord)
{
    const DescribeParameter watched = parameter(1, 1, "смотрим");
    const DescribeParameter other = parameter(1, 2, "не смотрим");
    onThread([&] {
        int changes = 0;
        {
            // Destroyed before its event loop ran: nothing at all.
            DescribeWatcher early(watched);
            EXPECT_FALSE(early.isCreated());
        }
        DescribeWatcher watcher(watched);
        // Connected before creation. The count of 1 expected later shows that creating the watcher
        // does not itself count as a change.
        QObject::connect(&watcher, &DescribeWatcher::describeChanged, [&] { ++changes; });
        EXPECT_FALSE(watcher.isCreated());
        ASSERT_TRUE(pumpUntil([&] { return watcher.isCreated(); }));
        EXPECT_EQ(watcher.count(), 1);
        // The other record is changed first, so if its event were passed on, the count would reach
        // 2 by the end of the pause. Both edits are empty, and an empty edit is still announced.
        change(CGID_List::GID_ListOfParameter, other.idRecord(), {});
        change(CGID_List::GID_ListOfParameter, watched.idRecord(), {});
        ASSERT_TRUE(pumpUntil([&] { return changes >= 1; }));
        pumpFor(50);
        EXPECT_EQ(changes, 1);
        // Writing back through the watcher is one more change.
        DescribeParameter(watcher.describe()).setUnits(QStringLiteral("м"));
        EXPECT_TRUE(watcher.updateDescribe());
        // The watcher is told of its own write as well, by the same signal as for a change made
        // elsewhere.
        ASSERT_TRUE(pumpUntil([&] { return changes >= 2; }));

        // A watcher of a null record stays uncreated even after its event loop has run.
        DescribeWatcher inert{Describe()};
        pumpFor(20);
        EXPECT_FALSE(inert.isCreated());
    });
}

// The reflected surface the lists rely on: kinds by property and enumeration, and handles that
// travel through queued signals.
TEST_F(ListObjectTest, HandlesAreReflectedAndTravelQueued)
{
    const DescribeParameter p = parameter(1, 1, "отражение");
    const QMetaObject& meta = DescribeParameter::staticMetaObject;
    const int typeIndex = meta.indexOfProperty("typeDescribe");
    // The positions of the properties are part of what is checked: typeDescribe comes first and
    // gid has index 3, so reordering the declarations fails here.
    ASSERT_EQ(typeIndex, 0);
    EXPECT_EQ(meta.property(typeIndex).readOnGadget(&p).toInt(), 117);
    EXPECT_EQ(meta.indexOfProperty("gid"), 3);
    const QMetaEnum kinds = QMetaEnum::fromType<Describe::TypeDescribe>();
    EXPECT_STREQ(kinds.valueToKey(862), "Folder");
    EXPECT_STREQ(kinds.valueToKey(100), "UnknownType");
    // Queued signals need their argument types known to the meta-object system, so the list
    // pointer must be registered under this name.
    EXPECT_NE(QMetaType::type("DescribeList*"), QMetaType::UnknownType);

    // A queued signal from a list object of another thread to an object of this one.
    DescribeParameter arrived;
    // Belongs to the main thread, so the queued slot runs there, once this thread pumps its
    // events.
    QObject receiver;
    std::atomic<bool> done{false};
    onThread([&] {
        DescribeParameterListObject source;
        QObject::connect(&source, &DescribeParameterListObject::describeChanged, &receiver,
                         [&](UINT, const DescribeParameter& d) {
                             arrived = d;
                             done = true;
                         },
                         Qt::QueuedConnection);
        // By the time the slot runs, the worker has been joined and the source destroyed. The
        // handle survives because Qt copies the arguments of a queued signal when it is emitted.
        emit source.describeChanged(0, p);
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    // The copy must still point at the same record, not at a duplicate of it.
    EXPECT_EQ(arrived.ptr(), p.ptr());
}
