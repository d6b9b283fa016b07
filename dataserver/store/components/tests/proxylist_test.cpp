// List-item proxies on a real record store.
#include "dataserver/store/components/tests/componentfixture.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/proxylistitem.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/storelock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace comptest {
namespace {

using inmemory::Recorder;

class ProxyList : public ComponentTest {
protected:
    void TearDown() override
    {
        if (proxy)
            proxy->ReleaseObject();
        if (list)
            list->ReleaseObject();
        ComponentTest::TearDown();
        EXPECT_EQ(CProxyListItem::LiveCount(), 0);
    }
    void Make()
    {
        proxy = CreateInterObjAs<CProxyListItem>(kClassProxyListItem, kIdProxyListItem);
        ASSERT_NE(proxy, nullptr);
        list = FindOpenList(CGID_List::GetGID_ListOfFolder());
        ASSERT_NE(list, nullptr);
    }
    CProxyListItem* proxy = nullptr;
    CInterListItem* list = nullptr;
};

TEST_F(ProxyList, VerifyWithoutAListSaysWhy)
{
    Make();
    std::string stream;
    EXPECT_EQ(proxy->Verify(nullptr, stream), 0);
    EXPECT_EQ(stream, "ProxyList::Verify fail m_pList==NULL");
}

TEST_F(ProxyList, AFillWithAMaskFilterAttachesOnlyWhatPasses)
{
    AddFolder("a", 1);
    AddFolder("b", 2);
    AddFolder("c", 3);
    Make();
    Recorder notes(Recorder::Role::List, 2000);
    proxy->SetMode(ListModePostAttach);
    proxy->SetReaction(notes.window(), notes.base(), 3);
    // Folder numbers with bit 0 set: 1 and 3.
    proxy->SetFilter(new CFilterUINT{1, 1, 40});
    ASSERT_TRUE(proxy->Bind(list));
    ASSERT_TRUE(notes.waitFor(3));
    EXPECT_EQ(notes.notes()[0].offset, ListAttach);
    EXPECT_EQ(notes.notes()[0].lParam, 0);
    EXPECT_EQ(notes.notes()[1].offset, ListAttach);
    EXPECT_EQ(notes.notes()[1].lParam, 1);
    EXPECT_EQ(notes.notes()[2].offset, ListFillEnd);
    EXPECT_EQ(notes.notes()[2].lParam, 1);
    EXPECT_EQ(proxy->GetCount(), 2);
    EXPECT_EQ(proxy->GetItemCount(), 2);

    // Removing the filter lets the third in, as a new item at the end.
    notes.clear();
    proxy->SetFilter(nullptr);
    ASSERT_TRUE(notes.waitFor(2));
    EXPECT_EQ(notes.notes()[0].offset, ListAttach);
    EXPECT_EQ(notes.notes()[0].lParam, 2);
    EXPECT_EQ(notes.notes()[1].offset, ListFilterEnd);
}

// A view filled or refiltered beside another that holds every record reads the held records in
// place: each record ends with the references it had plus one per view that keeps it, and stays
// bound to its list. A record whose last reference a refilter gives back is closed (unbound), as
// it always was when the walk took and gave back a reference of its own.
TEST_F(ProxyList, FillsAndRefiltersLeaveEveryRecordsReferencesAndBindingAsTheyWere)
{
    constexpr int kFolders = 12;
    for (int i = 0; i < kFolders; ++i)
        ASSERT_NE(AddFolder("f", 1 + i), nullptr);
    Make();
    auto refs = [](CDescribe* rec) { return GetRecordBlock(rec)->refs.load(); };
    auto bound = [](CDescribe* rec) { return GetRecordBlock(rec)->owner != nullptr; };
    auto number = [](CDescribe* rec) { return static_cast<CDescribeOfFolder*>(rec)->gid.AsValue(); };

    CProxyListItem* all = CreateInterObjAs<CProxyListItem>(kClassProxyListItem, kIdProxyListItem);
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->Bind(list));
    ASSERT_EQ(all->GetCount(), kFolders);
    std::vector<CDescribe*> records;
    std::vector<int> held; // references with the whole view alone
    for (int i = 0; i < kFolders; ++i) {
        records.push_back(all->GetAt(i));
        ASSERT_NE(records.back(), nullptr);
        held.push_back(refs(records.back()));
        ASSERT_GE(held.back(), 1);
    }

    // Odd numbers (offset 40 is the folder's number), then even ones, beside the whole view.
    proxy->SetFilter(new CFilterUINT{1, 1, 40});
    ASSERT_TRUE(proxy->Bind(list));
    ASSERT_EQ(proxy->GetCount(), kFolders / 2);
    for (int k = 0; k < kFolders / 2; ++k)
        EXPECT_EQ(proxy->GetAt(k), records[static_cast<std::size_t>(2 * k)]) << "ring order, odd numbers";
    for (int i = 0; i < kFolders; ++i) {
        CDescribe* rec = records[static_cast<std::size_t>(i)];
        EXPECT_EQ(refs(rec), held[static_cast<std::size_t>(i)] + (number(rec) % 2 ? 1 : 0)) << i;
        EXPECT_TRUE(bound(rec)) << i;
    }
    proxy->SetFilter(new CFilterUINT{0, 1, 40});
    for (int i = 0; i < kFolders; ++i) {
        CDescribe* rec = records[static_cast<std::size_t>(i)];
        EXPECT_EQ(refs(rec), held[static_cast<std::size_t>(i)] + (number(rec) % 2 ? 0 : 1)) << i;
        EXPECT_TRUE(bound(rec)) << i;
    }
    proxy->Unbind();
    for (int i = 0; i < kFolders; ++i)
        EXPECT_EQ(refs(records[static_cast<std::size_t>(i)]), held[static_cast<std::size_t>(i)]) << i;

    // Alone: the filtered view holds the only references.
    all->Unbind();
    all->ReleaseObject();
    proxy->SetFilter(new CFilterUINT{1, 1, 40});
    ASSERT_TRUE(proxy->Bind(list));
    ASSERT_EQ(proxy->GetCount(), kFolders / 2);
    for (int i = 0; i < kFolders; ++i) {
        CDescribe* rec = records[static_cast<std::size_t>(i)];
        const bool kept = number(rec) % 2 != 0;
        EXPECT_EQ(refs(rec), held[static_cast<std::size_t>(i)] - 1 + (kept ? 1 : 0)) << i;
    }
    // Another holder keeps one reference of each record besides the views; the odd ones' is lent
    // here so that the view's reference is their last, and given back at the end.
    for (CDescribe* rec : records)
        if (number(rec) % 2)
            ASSERT_EQ(ReleaseDescribeRecordRef(rec), 1);
    proxy->SetFilter(new CFilterUINT{0, 1, 40});
    for (int i = 0; i < kFolders; ++i) {
        CDescribe* rec = records[static_cast<std::size_t>(i)];
        const bool kept = number(rec) % 2 == 0;
        EXPECT_EQ(refs(rec), kept ? held[static_cast<std::size_t>(i)] : 0) << i;
        EXPECT_EQ(bound(rec), kept) << i << ": an odd one lost its last reference and was closed";
    }
    for (CDescribe* rec : records)
        if (number(rec) % 2)
            AddRefDescribeRecord(rec);
}

// A caller's filter that names the word it refuses by (the folder's number here): the fill reads
// only the records whose word it accepts, and gives the same view, in the same order, with the same
// references, as the fill that asks the filter of every record.
TEST_F(ProxyList, AFilterThatRefusesByAWordGivesTheViewOfTheWholeWalkReadingOnlyWhatItsWordAccepts)
{
    struct ByNumber final : IFilterUser {
        explicit ByNumber(bool keyed) : keyed(keyed) {}
        ULONG AddRef() override { return ++count; }
        ULONG Release() override { return --count; }
        int IsPassAll() override { return 0; }
        int IsAccept(CDescribe* rec) override
        {
            ++asked;
            return Wanted(static_cast<std::uint32_t>(static_cast<CDescribeOfFolder*>(rec)->gid.AsValue()));
        }
        int KeyOffset(std::uint32_t* offset) override
        {
            *offset = 40; // the folder's number
            return keyed ? 1 : 0;
        }
        int IsAcceptKey(std::uint32_t word) override { return Wanted(word); }
        static int Wanted(std::uint32_t number) { return number % 3 == 0 ? 1 : 0; }
        bool keyed;
        ULONG count = 1;
        int asked = 0;
    };
    constexpr int kFolders = 30;
    for (int i = 0; i < kFolders; ++i)
        ASSERT_NE(AddFolder("f", 1 + (i * 7) % kFolders), nullptr);
    Make();
    auto refs = [](CDescribe* rec) { return GetRecordBlock(rec)->refs.load(); };
    // Another view holds every record, as the wizard's total list does.
    CProxyListItem* all = CreateInterObjAs<CProxyListItem>(kClassProxyListItem, kIdProxyListItem);
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->Bind(list));
    std::vector<int> held;
    for (int i = 0; i < kFolders; ++i)
        held.push_back(refs(all->GetAt(i)));

    auto view = [&](ByNumber& filter) {
        proxy->SetFilterUser(&filter);
        filter.asked = 0;
        EXPECT_TRUE(proxy->Bind(list));
        std::vector<CDescribe*> shown;
        for (int k = 0; k < proxy->GetCount(); ++k)
            shown.push_back(proxy->GetAt(k));
        return shown;
    };
    ByNumber whole(false), keyed(true);
    const std::vector<CDescribe*> walked = view(whole);
    EXPECT_EQ(whole.asked, kFolders);
    proxy->Unbind();
    const std::vector<CDescribe*> read = view(keyed);
    EXPECT_EQ(keyed.asked, kFolders / 3) << "only the records whose word the filter accepts are read";
    ASSERT_EQ(read.size(), static_cast<std::size_t>(kFolders / 3));
    EXPECT_EQ(read, walked);
    for (int i = 0; i < kFolders; ++i) {
        CDescribe* rec = all->GetAt(i);
        const bool shown = ByNumber::Wanted(static_cast<std::uint32_t>(static_cast<CDescribeOfFolder*>(rec)->gid.AsValue()));
        EXPECT_EQ(refs(rec), held[static_cast<std::size_t>(i)] + (shown ? 1 : 0)) << i;
    }
    proxy->Unbind();
    for (int i = 0; i < kFolders; ++i)
        EXPECT_EQ(refs(all->GetAt(i)), held[static_cast<std::size_t>(i)]) << i;

    // Alone, after a folder was added and one renumbered: the same again.
    all->Unbind();
    all->ReleaseObject();
    ASSERT_NE(AddFolder("g", 3 * kFolders), nullptr);
    {
        CStoreLockGuard hold;
        CDescribe* first = list->GetFirst();
        ASSERT_NE(first, nullptr);
        static_cast<CDescribeOfFolder*>(first)->gid = CGID_Folder(4 * kFolders);
        EXPECT_EQ(list->CommitRecord(first, 1), 1);
        list->ReleaseRecord(first, 0);
    }
    const std::vector<CDescribe*> walkedAlone = view(whole);
    proxy->Unbind();
    const std::vector<CDescribe*> readAlone = view(keyed);
    EXPECT_EQ(readAlone, walkedAlone);
    EXPECT_EQ(readAlone.size(), static_cast<std::size_t>(kFolders / 3 + 2)); // 90 added, 1 become 120
    proxy->Unbind();
    proxy->SetFilterUser(nullptr);
}

TEST_F(ProxyList, AQueuedFillArrivesAsOneBatch)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(AddFolder("f", 100 + i), nullptr);
    Make();
    Recorder notes(Recorder::Role::List, 2000);
    proxy->SetMode(ListModePostAttach | ListModeQueued);
    proxy->SetReaction(notes.window(), notes.base(), 3);
    ASSERT_TRUE(proxy->Bind(list));
    ASSERT_TRUE(notes.waitFor(101));
    EXPECT_EQ(notes.batches(), 1u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(notes.notes()[i].offset, ListAttach);
        ASSERT_TRUE(notes.notes()[i].queued);
        ASSERT_EQ(notes.notes()[i].lParam, i);
    }
    EXPECT_EQ(notes.notes()[100].offset, ListFillEnd);
}

TEST_F(ProxyList, ChangesOfTheConsumerHoldingTheQuietLockAreNotTold)
{
    AddFolder("a", 1);
    Make();
    Recorder notes(Recorder::Role::List, 2000);
    proxy->SetMode(ListModeSendChange);
    proxy->SetReaction(notes.window(), notes.base(), 3);
    ASSERT_TRUE(proxy->Bind(list));
    proxy->MoveTo(0);
    proxy->Lock(CProxyListItem::kLockQuiet);
    ASSERT_EQ(proxy->UpdateCurrent(), 1);
    proxy->Unlock();
    EXPECT_TRUE(notes.notes().empty());
    ASSERT_EQ(proxy->UpdateCurrent(), 1);
    EXPECT_EQ(notes.notes().size(), 1u);
}

TEST_F(ProxyList, AClosingListDetachesEveryItem)
{
    AddFolder("a", 1);
    Make();
    Recorder notes(Recorder::Role::List, 2000);
    proxy->SetMode(ListModeSendDetach);
    proxy->SetReaction(notes.window(), notes.base(), 3);
    ASSERT_TRUE(proxy->Bind(list));
    proxy->DetachList(list);
    EXPECT_FALSE(proxy->IsBound());
    ASSERT_EQ(notes.notes().size(), 1u);
    EXPECT_EQ(notes.notes()[0].offset, ListDetach);
    EXPECT_EQ(proxy->GetAt(0), nullptr);
}

// DropItem lets an entry's record go and tells a detach with its index; the entry stays without
// record until the consumer releases it, and SyncCurrent gives it the list's record back.
TEST_F(ProxyList, ADroppedItemIsDetachedAndSyncCurrentTakesItsRecordBack)
{
    AddFolder("a", 1);
    AddFolder("b", 2);
    Make();
    Recorder notes(Recorder::Role::List, 2000);
    proxy->SetMode(ListModeSendDetach);
    proxy->SetReaction(notes.window(), notes.base(), 3);
    ASSERT_TRUE(proxy->Bind(list));
    CDescribe* second = proxy->GetAt(1);
    ASSERT_NE(second, nullptr);
    const std::int32_t held = GetRecordRefCount(second)->load();

    EXPECT_EQ(proxy->DropItem(1), 1);
    ASSERT_EQ(notes.notes().size(), 1u);
    EXPECT_EQ(notes.notes()[0].offset, ListDetach);
    EXPECT_EQ(notes.notes()[0].lParam, 1);
    EXPECT_EQ(proxy->GetAt(1), nullptr) << "the entry stays, without its record";
    EXPECT_EQ(proxy->GetCount(), 2);
    EXPECT_EQ(GetRecordRefCount(second)->load(), held - 1) << "the entry's reference went";
    EXPECT_EQ(proxy->DropItem(1), 0) << "nothing more to drop";
    EXPECT_EQ(proxy->DropItem(7), 0);
    EXPECT_EQ(notes.notes().size(), 1u);

    // The dropped entry is current: RefreshCurrent finds no record, SyncCurrent takes it back.
    proxy->MoveTo(1);
    EXPECT_EQ(proxy->RefreshCurrent(), nullptr);
    EXPECT_EQ(proxy->SyncCurrent(), 1);
    EXPECT_EQ(proxy->GetAt(1), second);
    EXPECT_EQ(GetRecordRefCount(second)->load(), held);
    EXPECT_EQ(proxy->RefreshCurrent(), second);
    EXPECT_EQ(proxy->SyncCurrent(), 1) << "an entry that holds the list's record stays as it is";
    EXPECT_EQ(GetRecordRefCount(second)->load(), held);
    EXPECT_FALSE(proxy->ReleaseItem(1)) << "an entry with its record back is no released item";
}

// A record deleted from the list leaves the current entry: neither RefreshCurrent nor
// SyncCurrent brings it back. Without list both answer nothing.
TEST_F(ProxyList, TheCurrentEntryOfADeletedRecordIsNotRefreshed)
{
    Make();
    EXPECT_EQ(proxy->RefreshCurrent(), nullptr);
    EXPECT_EQ(proxy->SyncCurrent(), 0);
    EXPECT_EQ(proxy->IsCurrentEnabled(), 1) << "no current record";
    AddFolder("a", 1);
    ASSERT_TRUE(proxy->Bind(list));
    CDescribe* first = proxy->MoveTo(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(proxy->RefreshCurrent(), first);
    ASSERT_EQ(proxy->DeleteCurrent(), 1);
    EXPECT_EQ(proxy->RefreshCurrent(), nullptr);
    EXPECT_EQ(proxy->SyncCurrent(), 0);
    EXPECT_EQ(proxy->IsCurrentEnabled(), 1) << "no current record";
}

// The current mark is the record's enable flag: ClearCurrentMark clears it (1 only when it
// changed) and IsCurrentEnabled reads it.
TEST_F(ProxyList, ClearCurrentMarkClearsWhatIsCurrentEnabledReads)
{
    AddFolder("a", 1);
    Make();
    ASSERT_TRUE(proxy->Bind(list));
    CDescribe* first = proxy->MoveTo(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(proxy->SetCurrentMark(true), 1);
    EXPECT_EQ(proxy->IsCurrentEnabled(), 1);
    EXPECT_EQ(proxy->ClearCurrentMark(), 1);
    EXPECT_EQ(first->status & CDescribe::StatusEnableWork, 0u);
    EXPECT_EQ(proxy->IsCurrentEnabled(), 0);
    EXPECT_EQ(proxy->ClearCurrentMark(), 0) << "already clear";
}

// The chain of proxies of one list: each proxy holds its next one with a reference, given back
// when replaced and when the proxy goes; a proxy is never its own next one.
TEST_F(ProxyList, TheNextProxyIsHeldUntilReplacedOrTheProxyGoes)
{
    Make();
    CProxyListItem* next = CreateInterObjAs<CProxyListItem>(kClassProxyListItem, kIdProxyListItem);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(proxy->GetNextProxy(), nullptr);
    proxy->SetNextProxy(next);
    EXPECT_EQ(proxy->GetNextProxy(), static_cast<CInterListClient*>(next));
    const long withChain = next->AddRef();
    next->Release();
    proxy->SetNextProxy(nullptr);
    EXPECT_EQ(proxy->GetNextProxy(), nullptr);
    EXPECT_EQ(next->AddRef(), withChain - 1) << "the replaced next proxy was given back";
    next->Release();
    proxy->SetNextProxy(proxy);
    EXPECT_EQ(proxy->GetNextProxy(), nullptr);
    // Held when the proxy goes: TearDown's live count proves it was given back.
    proxy->SetNextProxy(next);
    next->ReleaseObject();
}

} // namespace
} // namespace comptest

namespace comptest {
namespace {

// The mirrored lists of the station links see their list through a proxy in queued mode whose
// notifications carry record handles; their own changes are not told to them.
// A change whose journal write fails is answered as failed, with the reason, by the list
// component: the caller does not take an unsaved change for a saved one.
TEST_F(ProxyList, AnEditTheJournalCouldNotTakeIsAnsweredAsFailed)
{
    CDescribeOfFolder* kept = AddFolder("kept", 1);
    ASSERT_NE(kept, nullptr);
    IUlvoListOfItems* editor = OpenList(CGID_List::GetGID_ListOfFolder());
    ASSERT_NE(editor, nullptr);
    struct NoFault {
        ~NoFault() { StoreLock().SetTestFailJournalWriteAfter(0); }
    } noFault;

    storetest::Image f(IDI_EDescribeOfFolder);
    f.as<CDescribeOfFolder>()->gid = CGID_Folder(2);
    std::strcpy(f.as<CDescribeOfFolder>()->name, "unsaved");
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_NE(editor->AddNewObject(f.record), 0);
    EXPECT_NE(std::string(editor->GetLastError().GetString()).find("journal"), std::string::npos)
        << editor->GetLastError().GetString();

    CDescribe* rec = nullptr;
    ASSERT_EQ(editor->SelectByKey(kept->idRecord, &rec), 0);
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_NE(editor->Uodate(), 0);
    EXPECT_NE(std::string(editor->GetLastError().GetString()).find("journal"), std::string::npos);
    EXPECT_EQ(editor->Uodate(), 0) << "the journal takes changes again";

    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_NE(editor->Delete(), 0);
    EXPECT_NE(std::string(editor->GetLastError().GetString()).find("journal"), std::string::npos);
    editor->Release();

    // A mirrored list's view answers the same.
    CProxyListSource source;
    std::unique_ptr<IExternList> view = source.OpenList(CGID_List::GetGID_ListOfFolder());
    ASSERT_NE(view, nullptr);
    storetest::Image g(IDI_EDescribeOfFolder);
    g.as<CDescribeOfFolder>()->gid = CGID_Folder(3);
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_EQ(view->Add(g.record), nullptr) << "an add the journal did not take answers as failed";
    CDescribeOfFolder* other = AddFolder("other", 4);
    ASSERT_NE(other, nullptr);
    std::strcpy(other->name, "changed");
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_EQ(view->Commit(other), 0);
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_EQ(view->Delete(other), 0);
}

TEST_F(ProxyList, AMirroredListViewHearsOthersByHandleAndNotItself)
{
    AddFolder("a", 1);
    CProxyListSource source;
    std::unique_ptr<IExternList> view = source.OpenList(CGID_List::GetGID_ListOfFolder());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(source.OpenList(CGID_List(0x12345, 3)), nullptr) << "no such list";
    Recorder notes(Recorder::Role::List, 1124);
    view->SetReaction(notes.window(), notes.base(), 9);
    EXPECT_EQ(view->ItemType(), IDI_EDescribeOfFolder);

    // Its own add is not told.
    storetest::Image f(IDI_EDescribeOfFolder);
    f.as<CDescribeOfFolder>()->gid = CGID_Folder(2);
    CDescribe* own = view->Add(f.record);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(view->FindByHandle(view->HandleOf(own)), own);

    // Another consumer's add, change and delete are, by handle.
    CDescribeOfFolder* other = AddFolder("c", 3);
    ASSERT_NE(other, nullptr);
    std::strcpy(other->name, "cc");
    IUlvoListOfItems* editor = OpenList(CGID_List::GetGID_ListOfFolder());
    CDescribe* rec = nullptr;
    ASSERT_EQ(editor->SelectByKey(other->idRecord, &rec), 0);
    ASSERT_EQ(editor->Uodate(), 0);
    ASSERT_EQ(editor->Delete(), 0);
    ASSERT_TRUE(notes.waitFor(3));
    EXPECT_EQ(notes.batches(), 1u);
    EXPECT_EQ(notes.notes()[0].offset, ListReattach);
    EXPECT_EQ(notes.notes()[1].offset, ListChange);
    EXPECT_EQ(notes.notes()[2].offset, ListDelete);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes.notes()[i].lParam, static_cast<LPARAM>(other->idRecord));
        EXPECT_EQ(notes.notes()[i].word, 9u);
    }
    int seen = 0;
    view->ForEach([&](CDescribe*) { ++seen; });
    EXPECT_EQ(seen, 2) << "the deleted record is gone from the walk";
    editor->Release();
}

} // namespace
} // namespace comptest
