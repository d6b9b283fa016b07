// The list-of-records component of the in-memory data server: views, their notifications on the
// consumer's thread, filters, edits and refused changes.
#include "tests/support/tests/inmemorytestutil.h"

#include <atomic>
#include <set>
#include <string>

using namespace inmemorytest;
using inmemory::Recorder;
using inmemory::store;

namespace {

constexpr UINT kBase = 2000; // above 1024: fill and filter ends are notified
constexpr UINT_PTR kWord = 0x77;

class InMemoryList : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        server_ = inmemory::createServer();
    }
    void TearDown() override
    {
        server_->Release();
        EXPECT_EQ(store().liveComponents(), 0);
    }

    // A list component on the calling thread, open on `list` with the given mode.
    static IUlvoListOfItems* open(const CGID_List& list, UINT mode, Recorder* recorder)
    {
        IUlvoListOfItems* c = inmemory::createList();
        c->Create();
        c->SetMode(mode);
        c->SetList(list);
        if (recorder)
            c->SetReaction(recorder->window(), recorder->base(), kWord);
        c->Open();
        return c;
    }

    IUlvoServerData* server_ = nullptr;
};

} // namespace

// The view on a consumer thread hears of records added, changed and deleted by another thread, in
// the order of the changes, posted one by one or in queued batches.
TEST_F(InMemoryList, ConsumerThreadSeesChangesInOrder)
{
    const DWORD a = store().add(parameters(), *parameter(1, 1, "A"));
    DWORD b = store().add(parameters(), *parameter(1, 2, "B"));

    for (const UINT mode : {UINT(ListModePostAttach), UINT(ListModePostAttach | ListModeQueued)}) {
        SCOPED_TRACE(mode);
        Signal opened, changed;
        Consumer consumer([&] {
            Recorder seen(Recorder::Role::List, kBase);
            IUlvoListOfItems* list = open(parameters(), mode, &seen);
            EXPECT_TRUE(seen.waitFor(3));
            EXPECT_EQ(offsets(seen), (std::vector<UINT>{ListAttach, ListAttach, ListFillEnd}));
            seen.clear();
            opened.set();

            ASSERT_TRUE(changed.wait());
            ASSERT_TRUE(seen.waitFor(3));
            EXPECT_EQ(offsets(seen), (std::vector<UINT>{ListReattach, ListChange, ListDelete}));
            const std::vector<LPARAM> indexes{seen.notes()[0].lParam, seen.notes()[1].lParam, seen.notes()[2].lParam};
            EXPECT_EQ(indexes, (std::vector<LPARAM>{2, 0, 1}));
            for (const auto& note : seen.notes()) {
                EXPECT_EQ(note.word, kWord);
                EXPECT_EQ(note.thread, GetCurrentThreadId());
                EXPECT_EQ(note.queued, (mode & ListModeQueued) != 0);
            }
            if (mode & ListModeQueued) {
                EXPECT_LE(seen.batches(), 3u);
            }

            // The added record is item 2; the changed one reads its new name; the deleted item
            // keeps its place, without record, until it is dropped.
            CDescribe* r = nullptr;
            EXPECT_EQ(list->MoveTo(2, &r), 0);
            EXPECT_EQ(nameOf(r), "C");
            list->MoveTo(0, &r);
            EXPECT_EQ(nameOf(r), "A2");
            CListItemCursor cursor;
            cursor.index = 1;
            list->GetItem(&cursor);
            EXPECT_TRUE(cursor.found);
            EXPECT_EQ(cursor.key, b);
            EXPECT_EQ(cursor.record, nullptr);
            EXPECT_EQ(list->RemoveEmptyItem(1), 0);
            list->GetItem(&cursor);
            EXPECT_FALSE(cursor.found);
            int count = 0;
            list->GetCount(&count);
            EXPECT_EQ(count, 3);
            list->Release();
        });
        ASSERT_TRUE(opened.wait());
        const DWORD c = store().add(parameters(), *parameter(1, 3, "C"));
        store().change(parameters(), a, [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).SetName("A2"); });
        store().remove(parameters(), b);
        changed.set();
        consumer.join();
        // Back to two records for the next mode.
        store().remove(parameters(), c);
        b = store().add(parameters(), *parameter(1, 2, "B"));
        store().change(parameters(), a, [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).SetName("A"); });
    }
}

// Several consumer threads, each with its own view, hear of every record that several writer
// threads add at the same time, each exactly once.
TEST_F(InMemoryList, SeveralConsumersSeeEveryAddition)
{
    constexpr int kWriters = 2;
    constexpr int kEach = 50;
    constexpr int kConsumers = 2;
    std::vector<Signal> opened(kConsumers);
    std::vector<std::unique_ptr<Consumer>> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.push_back(std::make_unique<Consumer>([&, c] {
            Recorder seen(Recorder::Role::List, kBase);
            IUlvoListOfItems* list = open(parameters(), c ? ListModePostAttach | ListModeQueued : 0, &seen);
            seen.pumpFor(10);
            seen.clear();
            opened[c].set();
            EXPECT_TRUE(seen.waitFor(kWriters * kEach));
            std::vector<LPARAM> indexes;
            std::set<std::string> names;
            for (const auto& note : seen.notes()) {
                EXPECT_EQ(note.offset, ListReattach);
                indexes.push_back(note.lParam);
                CDescribe* r = nullptr;
                list->GetAt(static_cast<int>(note.lParam), &r);
                names.insert(nameOf(r));
            }
            for (std::size_t i = 0; i < indexes.size(); ++i)
                EXPECT_EQ(indexes[i], LPARAM(i));
            EXPECT_EQ(names.size(), std::size_t(kWriters * kEach));
            list->Release();
        }));
    }
    for (auto& s : opened)
        ASSERT_TRUE(s.wait());
    {
        std::vector<std::unique_ptr<Consumer>> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.push_back(std::make_unique<Consumer>([w] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string name = std::to_string(w) + "." + std::to_string(i);
                    store().add(parameters(), *parameter(2, static_cast<std::uint16_t>(w * kEach + i), name.c_str()));
                }
            }));
        }
    }
    for (auto& c : consumers)
        c->join();
}

// A refused change answers 1 with the reason; the store keeps the record as committed and no view
// hears of anything. Accepted again, the same change goes through.
TEST_F(InMemoryList, RefusedChangeReportsItsReason)
{
    store().add(parameters(), *parameter(1, 1, "A"));
    const auto reason = cp1251(u8"Изменение запрещено");
    store().refuseChanges(parameters(), reason.data());

    Recorder seen(Recorder::Role::List, kBase);
    IUlvoListOfItems* list = open(parameters(), ListModePostAttach, &seen);
    ASSERT_TRUE(seen.waitFor(2));
    seen.clear();

    CDescribe* r = nullptr;
    ASSERT_EQ(list->First(&r), 0);
    static_cast<CDescribeOfParameter*>(r)->SetName("changed");
    EXPECT_EQ(list->Uodate(), 1);
    EXPECT_EQ(list->GetLastError(), CString(reason.data()));
    EXPECT_EQ(nameOf(r), "A");
    EXPECT_EQ(list->AddNewObject(parameter(1, 2, "B").get()), 1);
    EXPECT_EQ(list->Delete(), 1);
    seen.pumpFor(50);
    EXPECT_TRUE(seen.notes().empty());
    EXPECT_EQ(store().records(parameters()).size(), 1u);

    store().acceptChanges();
    static_cast<CDescribeOfParameter*>(r)->SetName("changed");
    EXPECT_EQ(list->Uodate(), 0);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ListChange);
    EXPECT_EQ(nameOf(store().records(parameters())[0]), "changed");
    list->Release();
}

// A copy of the current record, edited and committed, changes the record for every view; a copy
// of another record, a refused change and the store's own words change nothing.
TEST_F(InMemoryList, AnEditedCopyIsCommittedLikeAnEditInPlace)
{
    store().add(parameters(), *parameter(1, 1, "A"));
    store().add(parameters(), *parameter(1, 2, "B"));
    Recorder seen(Recorder::Role::List, kBase);
    IUlvoListOfItems* watcher = open(parameters(), ListModePostAttach, &seen);
    IUlvoListOfItems* editor = open(parameters(), 0, nullptr);
    ASSERT_TRUE(seen.waitFor(3));
    seen.clear();

    CDescribe* live = nullptr;
    ASSERT_EQ(editor->First(&live), 0);
    const CGID_List owner = live->gidListOwner;
    CDescribe* copy = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    ASSERT_EQ(editor->CopyCurrent(copy), 0);
    EXPECT_EQ(nameOf(copy), "A");
    static_cast<CDescribeOfParameter*>(copy)->SetName("A2");
    copy->gidListOwner = CGID_List::GID_ListOfFolder;
    EXPECT_EQ(nameOf(live), "A") << "the copy is not the record";

    CDescribe* second = nullptr;
    ASSERT_EQ(editor->Next(&second), 0);
    EXPECT_EQ(editor->UpdateFrom(copy), 1) << "the copy is not of the current record";
    EXPECT_EQ(nameOf(second), "B");

    ASSERT_EQ(editor->First(&live), 0);
    store().refuseChanges(parameters(), "no");
    EXPECT_EQ(editor->UpdateFrom(copy), 1);
    EXPECT_EQ(editor->GetLastError(), CString("no"));
    EXPECT_EQ(nameOf(live), "A");
    store().acceptChanges();
    EXPECT_EQ(editor->UpdateFrom(copy), 0);
    EXPECT_EQ(nameOf(store().records(parameters())[0]), "A2");
    EXPECT_EQ(live->gidListOwner, owner) << "the owner is the store's word";
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ListChange);
    EXPECT_EQ(seen.notes()[0].lParam, 0);

    CDescribe* folderImage = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    EXPECT_EQ(editor->CopyCurrent(folderImage), 1) << "a record of another kind is not filled";
    CDescribe::ReleaseDescribe(folderImage);
    CDescribe::ReleaseDescribe(copy);
    watcher->Release();
    editor->Release();
}

// Adds, changes and deletes made through one component reach the other views of the list.
TEST_F(InMemoryList, EditsThroughAComponentReachOtherViews)
{
    Recorder seen(Recorder::Role::List, kBase);
    IUlvoListOfItems* watcher = open(CGID_List::GID_ListOfFolder, ListModePostAttach, &seen);
    IUlvoListOfItems* editor = open(CGID_List::GID_ListOfFolder, 0, nullptr);
    ASSERT_TRUE(seen.waitFor(1)); // fill end
    seen.clear();

    auto image = folder(4, "four");
    EXPECT_EQ(editor->AddNewObject(image.get()), 0);
    EXPECT_EQ(image->gidListOwner, CGID_List::GID_ListOfFolder);
    const DWORD added = image->idRecord;

    CDescribe* fresh = nullptr;
    EXPECT_EQ(editor->NewItem(&fresh), 0);
    ASSERT_NE(fresh, nullptr);
    static_cast<CDescribeOfFolder*>(fresh)->gid = CGID_Folder(5);
    EXPECT_EQ(editor->Uodate(), 0);

    CDescribe* r = nullptr;
    EXPECT_EQ(editor->SelectByKey(added, &r), 0);
    EXPECT_EQ(editor->Delete(), 0);
    EXPECT_EQ(editor->SelectByKey(added, &r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(editor->SelectByKey(12345, &r), 1);

    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(offsets(seen), (std::vector<UINT>{ListReattach, ListReattach, ListDelete}));
    CDescribe* found = nullptr;
    watcher->FindObject(5, UlvoGidFolder, &found);
    EXPECT_EQ(found, fresh);
    watcher->Release();
    editor->Release();
}

// Value filters and caller filters decide which records the view shows; changes move records in
// and out of it, and refiltering announces what entered and what left.
TEST_F(InMemoryList, FiltersSelectTheRecords)
{
    auto p = [](std::uint16_t n, std::uint32_t type) { return parameter(1, n, "p", type); };
    const DWORD analog = store().add(parameters(), *p(1, CDescribeOfParameter::TypeAnalog));
    store().add(parameters(), *p(2, CDescribeOfParameter::TypeDiscrete));
    store().add(parameters(), *p(3, CDescribeOfParameter::TypeAnalog));

    Recorder seen(Recorder::Role::List, kBase);
    IUlvoListOfItems* list = inmemory::createList();
    list->Create();
    list->SetMode(ListModePostAttach);
    list->SetList(parameters());
    list->SetReaction(seen.window(), seen.base(), kWord);
    list->SetFilter(new CFilterUINT{CDescribeOfParameter::TypeAnalog, 0xFFFFFFFFu, 60});
    list->Open();
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(offsets(seen), (std::vector<UINT>{ListAttach, ListAttach, ListFillEnd}));
    seen.clear();

    // A change that makes a record fail the filter detaches it.
    store().change(parameters(), analog, [](CDescribe& r) {
        static_cast<CDescribeOfParameter&>(r).type = CDescribeOfParameter::TypeDiscrete;
    });
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ListDetach);
    EXPECT_EQ(seen.notes()[0].lParam, 0);
    seen.clear();

    // A caller filter replaces the value filter: only parameter 2 passes now.
    struct NumberTwo : IFilterUser {
        std::atomic<int> refs{1};
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        int IsPassAll() override { return 0; }
        int IsAccept(CDescribe* r) override
        {
            return static_cast<CDescribeOfParameter*>(r)->gid.GetIdParameter() == 2;
        }
    } two;
    list->SetFilterUser(&two);
    EXPECT_EQ(two.refs.load(), 2);
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(offsets(seen), (std::vector<UINT>{ListAttach, ListDetach, ListFilterEnd}));
    list->Release();
    EXPECT_EQ(two.refs.load(), 1);
}

// With the send bits the changing call returns only after the consumer's window handled the
// notification, and the window procedure may call back into its component.
TEST_F(InMemoryList, SentNotificationsAreHandledBeforeTheChangeReturns)
{
    const DWORD a = store().add(parameters(), *parameter(1, 1, "A"));
    std::atomic<int> handled{0};
    std::atomic<bool> calledBack{false};
    Signal opened, done;
    Consumer consumer([&] {
        Recorder seen(Recorder::Role::List, kBase);
        IUlvoListOfItems* list = open(parameters(), ListModeSendAttach | ListModeSendChange, &seen);
        seen.onNote = [&](const Recorder::Note& note) {
            if (note.offset == ListChange) {
                CListItemCursor cursor;
                cursor.index = static_cast<std::uint32_t>(note.lParam);
                list->GetItem(&cursor);
                calledBack = nameOf(cursor.record) == "A2";
            }
            ++handled;
        };
        EXPECT_TRUE(seen.waitFor(2)); // the fill sends one attach and posts the fill end
        opened.set();
        while (!done.wait(std::chrono::seconds(0)))
            seen.pumpFor(10);
        list->Release();
    });
    ASSERT_TRUE(opened.wait());
    const int before = handled;
    store().change(parameters(), a, [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).SetName("A2"); });
    EXPECT_EQ(handled, before + 1);
    EXPECT_TRUE(calledBack);
    done.set();
}

// Items, cursors and words by the rules of the component.
TEST_F(InMemoryList, ItemsCursorsAndWords)
{
    IUlvoListOfItems* list = inmemory::createList();
    int type = 0;
    list->GetItemType(&type);
    EXPECT_EQ(type, 100);
    EXPECT_EQ(list->Open(), 0); // before Create: nothing

    store().add(parameters(), *parameter(1, 10, "A"));
    store().add(parameters(), *parameter(1, 20, "B"));
    list->Create();
    list->SetList(parameters());
    list->SetDataOffset(64); // the parameter identifier
    list->Open();
    list->GetItemType(&type);
    EXPECT_EQ(type, IDI_EDescribeOfParameter);

    CListItemCursor cursor;
    cursor.index = 0xFFFFFFFFu;
    list->GetItem(&cursor);
    EXPECT_EQ(cursor.index, 0u);
    EXPECT_EQ(cursor.count, 2u);
    EXPECT_TRUE(cursor.found);
    EXPECT_EQ(cursor.data, CGID_Par(1, 10).AsValue());
    cursor.index = 2;
    list->GetItem(&cursor);
    EXPECT_FALSE(cursor.found);

    cursor.index = 1;
    cursor.data = 5;
    cursor.aux = 6;
    list->SetItem(&cursor);
    int index = -1;
    list->IndexOfDataAux(6, &index);
    EXPECT_EQ(index, 1);
    CDescribe* r = nullptr;
    EXPECT_EQ(list->SelectByData(5, &r), 0);
    EXPECT_EQ(nameOf(r), "B");
    list->GetCurrentIndex(&index);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list->Next(&r), 1);
    EXPECT_EQ(list->Prev(&r), 0);
    EXPECT_EQ(nameOf(r), "A");
    EXPECT_EQ(list->MarkCurrent(), 1);
    EXPECT_EQ(list->MarkCurrent(), 0);
    EXPECT_EQ(list->IsCurrentRemoved(), 0);

    // Another list set after Open waits for the next Open.
    list->SetList(CGID_List::GID_ListOfFolder);
    int count = 0;
    list->GetCount(&count);
    EXPECT_EQ(count, 2);
    list->Open();
    list->GetCount(&count);
    EXPECT_EQ(count, 0);
    list->Release();
}
