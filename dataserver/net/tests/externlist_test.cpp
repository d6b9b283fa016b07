// Mirrored lists: two registries joined by a channel pair in memory, each over lists of its own.
// Side A opens the list (as the server registration link does), side B answers (as the passive-side
// worker does). The whole exchange, local changes both ways, the clean-up after the exchange, the
// receive-only mode, and what a far side may not do.
#include "dataserver/net/externlist.h"
#include "dataserver/net/tests/channelpair.h"
#include "dataserver/net/tests/fakelist.h"
#include "dataserver/store/storehooks.h"

using namespace nettest;
using namespace netpacket;

namespace {

const CGID_List& parameters() { return CGID_List::GetGID_ListOfParameter(); }

class ExternListTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        StoreHooks().eraseEnabled = true;
        pair = std::make_unique<ChannelPair>();
        listA = &sourceA.Add(parameters(), IDI_EDescribeOfParameter);
        listB = &sourceB.Add(parameters(), IDI_EDescribeOfParameter);
        regA.Setup(nullptr, 1124, &sourceA, pair->Record(0));
        regB.Setup(nullptr, 1124, &sourceB, pair->Record(1));
        pair->OnItem(0, [this](const CItemHead* item) { regA.ReceiveListItem(item); });
        pair->OnItem(1, [this](const CItemHead* item) { regB.ReceiveListItem(item); });
    }
    void TearDown() override
    {
        regA.DestroyAll();
        regB.DestroyAll();
        pair.reset();
        StoreHooks().eraseEnabled = false;
        NetTest::TearDown();
    }

    // A parameter of `station` in `list`; its handle.
    static DWORD AddParameter(FakeList& list, std::uint16_t station, std::uint16_t number, const char* name)
    {
        return list.Make([&](CDescribe* r) {
            auto* p = static_cast<CDescribeOfParameter*>(r);
            p->gid = CGID_Par(station, number);
            p->type = CDescribeOfParameter::TypeAnalog;
            std::snprintf(p->name, sizeof p->name, "%s", name);
        });
    }
    static CDescribeOfParameter* FindParameter(FakeList& list, std::uint16_t station, std::uint16_t number)
    {
        for (auto& [h, r] : list.Records()) {
            auto* p = static_cast<CDescribeOfParameter*>(r);
            if (p->gid == CGID_Par(station, number))
                return p;
        }
        return nullptr;
    }
    // Side A mirrors the parameters of station 2 (mode as asked) and opens them at B.
    ExternListEntry* OpenAtFar(int mode = 0)
    {
        ExternListEntry* e = regA.OpenLocal(parameters(), parameters(), 60, 712, 788, 64, CFilterUINT{2, 0xFFFF, 64}, 2, mode);
        regA.OpenAllAtFar(pair->OwnerHandle(0), pair->OwnerHandle(1));
        pair->Pump();
        return e;
    }
    // Gives the record a new name (the record must exist).
    static void Rename(CDescribe* record, const char* name)
    {
        ASSERT_NE(record, nullptr);
        auto* p = static_cast<CDescribeOfParameter*>(record);
        std::memset(p->name, 0, sizeof p->name);
        std::memcpy(p->name, name, std::strlen(name));
    }
    const ExternListEntry* EntryB() { return regB.Entries().empty() ? nullptr : regB.Entries().front(); }

    std::unique_ptr<ChannelPair> pair;
    FakeSource sourceA, sourceB;
    FakeList* listA = nullptr;
    FakeList* listB = nullptr;
    ExternListRegistry regA, regB;
};

} // namespace

TEST_F(ExternListTest, TheFullExchangeMirrorsTheFarStationsRecordsAndBothSidesBecomeReady)
{
    AddParameter(*listB, 2, 1, "P1");
    AddParameter(*listB, 2, 2, "P2");
    AddParameter(*listB, 2, 3, "P3");
    AddParameter(*listB, 3, 1, "another station's");
    ExternListEntry* a = OpenAtFar();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(EntryB(), nullptr);
    EXPECT_TRUE(a->ready);
    EXPECT_TRUE(EntryB()->ready);
    EXPECT_EQ(listA->Size(), 3u) << "the far station's parameters, not another station's";
    ASSERT_NE(FindParameter(*listA, 2, 2), nullptr);
    EXPECT_STREQ(FindParameter(*listA, 2, 2)->name, "P2");
    EXPECT_TRUE(FindParameter(*listA, 2, 2)->status & CDescribe::StatusEnableWork);
    // Both sides know each other's handle of every record.
    FakeView* viewA = sourceA.views.front();
    FakeView* viewB = sourceB.views.front();
    for (auto& [h, r] : listA->Records())
        EXPECT_NE(viewA->FarHandle(h), kNoFarHandle);
    int known = 0;
    for (auto& [h, r] : listB->Records())
        known += viewB->FarHandle(h) != kNoFarHandle ? 1 : 0;
    EXPECT_EQ(known, 3);
}

TEST_F(ExternListTest, LocalAddsChangesAndDeletesTravelBothWays)
{
    const DWORD p1 = AddParameter(*listB, 2, 1, "P1");
    OpenAtFar();
    ASSERT_EQ(listA->Size(), 1u);
    const ExternListEntry* b = EntryB();
    ExternListEntry* a = regA.Entries().front() == nullptr ? nullptr : const_cast<ExternListEntry*>(regA.Entries().front());

    // An add on B reaches A, and A's handle comes back.
    const DWORD p2 = AddParameter(*listB, 2, 2, "P2");
    regB.OnLocalAdd(b->handle, p2);
    pair->Pump();
    ASSERT_NE(FindParameter(*listA, 2, 2), nullptr);
    EXPECT_NE(sourceB.views.front()->FarHandle(p2), kNoFarHandle);

    // A change on B reaches A.
    Rename(listB->Get(p1), "renamed on B");
    regB.OnLocalChange(b->handle, p1);
    pair->Pump();
    EXPECT_STREQ(FindParameter(*listA, 2, 1)->name, "renamed on B");

    // A change of A's copy reaches B.
    CDescribeOfParameter* copy = FindParameter(*listA, 2, 1);
    Rename(copy, "renamed on A");
    regA.OnLocalChange(a->handle, copy->idRecord);
    pair->Pump();
    EXPECT_STREQ(static_cast<CDescribeOfParameter*>(listB->Get(p1))->name, "renamed on A");

    // A delete on B deletes A's copy (erasing enabled).
    listB->Remove(p2);
    regB.OnLocalDelete(b->handle, p2);
    pair->Pump();
    EXPECT_EQ(FindParameter(*listA, 2, 2), nullptr);
    EXPECT_EQ(listA->Size(), 1u);
}

// The answering side has sent its records and ListEnd; the far side's confirmation is still on
// its way when a record is added or renamed there (a loaded station sees this window widen). The
// change must still reach the mirror, and nothing must be counted twice.
class ExternListWindowTest : public ExternListTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExternListWindowTest, ARecordAddedOrChangedWhileTheConfirmationTravelsStillReachesTheMirror)
{
    const bool add = GetParam();
    const DWORD p1 = AddParameter(*listB, 2, 1, "P1");
    bool done = false;
    pair->OnItem(1, [&](const CItemHead* item) {
        std::uint32_t op = 0;
        const bool requestAll = ItemOperation(item, &op) && op == ListRequestAll;
        regB.ReceiveListItem(item);
        if (!requestAll || done)
            return;
        done = true;
        ASSERT_NE(EntryB(), nullptr);
        ASSERT_FALSE(EntryB()->ready) << "the confirmation has not come back yet";
        if (add) {
            regB.OnLocalAdd(EntryB()->handle, AddParameter(*listB, 2, 2, "P2"));
        } else {
            Rename(listB->Get(p1), "renamed meanwhile");
            regB.OnLocalChange(EntryB()->handle, p1);
        }
    });
    OpenAtFar();
    ASSERT_TRUE(done);
    EXPECT_TRUE(EntryB()->ready);
    if (add) {
        ASSERT_NE(FindParameter(*listA, 2, 2), nullptr);
        EXPECT_STREQ(FindParameter(*listA, 2, 2)->name, "P2");
        EXPECT_EQ(listA->Size(), 2u);
    } else {
        ASSERT_NE(FindParameter(*listA, 2, 1), nullptr);
        EXPECT_STREQ(FindParameter(*listA, 2, 1)->name, "renamed meanwhile");
        EXPECT_EQ(listA->Size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(AddOrRename, ExternListWindowTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Added" : "Renamed"; });

TEST_F(ExternListTest, ADeleteIsNotForwardedWhileErasingIsDisabled)
{
    const DWORD p1 = AddParameter(*listB, 2, 1, "P1");
    OpenAtFar();
    StoreHooks().eraseEnabled = false;
    listB->Remove(p1);
    regB.OnLocalDelete(EntryB()->handle, p1);
    pair->Pump();
    EXPECT_NE(FindParameter(*listA, 2, 1), nullptr);
}

TEST_F(ExternListTest, TheCleanUpDeletesWhatTheFarSideNoLongerHasOnlyWhenErasingIsEnabled)
{
    for (bool erase : {true, false}) {
        SCOPED_TRACE(erase ? "erasing enabled" : "erase setting holds <disable>");
        regA.DestroyAll();
        regB.DestroyAll();
        for (auto& [h, r] : std::map(listA->Records()))
            listA->Remove(h);
        ClearTraces();
        StoreHooks().eraseEnabled = erase;
        AddParameter(*listB, 2, 1, "kept");
        AddParameter(*listA, 2, 9, "gone from the far side");
        AddParameter(*listA, 1, 9, "this station's own");
        AddParameter(*listA, 3, 9, "a third station's");
        OpenAtFar();
        EXPECT_NE(FindParameter(*listA, 2, 1), nullptr);
        EXPECT_EQ(FindParameter(*listA, 2, 9) == nullptr, erase);
        EXPECT_NE(FindParameter(*listA, 1, 9), nullptr);
        EXPECT_NE(FindParameter(*listA, 3, 9), nullptr);
        EXPECT_EQ(Traced("delete parameter"), erase);
        for (auto& [h, r] : std::map(listB->Records()))
            listB->Remove(h);
    }
}

TEST_F(ExternListTest, AListOpenFromAnotherOwnerCreatesNothing)
{
    AddParameter(*listB, 2, 1, "P1");
    OpenAtFar();
    ASSERT_EQ(regB.Entries().size(), 1u);
    // A second ListOpen that names another sender owner than the one B took.
    CItemHead* open = BuildListOpen(pair->OwnerHandle(1), 0x0BAD, parameters().GIdDevice(), parameters().LIdList(), 64, 999,
                                    60, 712, 788, 2, 0xFFFF, 64);
    regB.ReceiveListItem(open);
    FreeItem(&open);
    EXPECT_EQ(regB.Entries().size(), 1u);
}

TEST_F(ExternListTest, InReceiveOnlyModeLocalChangesStayButReceivedRecordsAreApplied)
{
    const DWORD p1 = AddParameter(*listB, 2, 1, "P1");
    ExternListEntry* a = OpenAtFar(1);
    ASSERT_NE(FindParameter(*listA, 2, 1), nullptr);
    CDescribeOfParameter* copy = FindParameter(*listA, 2, 1);
    Rename(copy, "local only");
    regA.OnLocalChange(a->handle, copy->idRecord);
    pair->Pump();
    EXPECT_STREQ(static_cast<CDescribeOfParameter*>(listB->Get(p1))->name, "P1");
}

TEST_F(ExternListTest, AChangeOfARecordWithoutFarHandleFindsTheFarRecordByItsKey)
{
    const DWORD p1 = AddParameter(*listB, 2, 1, "P1");
    ExternListEntry* a = OpenAtFar();
    CDescribeOfParameter* copy = FindParameter(*listA, 2, 1);
    sourceA.views.front()->SetFarHandle(copy->idRecord, kNoFarHandle);
    Rename(copy, "free change");
    regA.OnLocalChange(a->handle, copy->idRecord);
    pair->Pump();
    EXPECT_STREQ(static_cast<CDescribeOfParameter*>(listB->Get(p1))->name, "free change");
}

TEST_F(ExternListTest, AFarSideCannotWriteOutsideWhatItMirrors)
{
    AddParameter(*listB, 2, 1, "P1");
    ExternListEntry* a = OpenAtFar();
    const std::size_t entries = regB.Entries().size();
    const DWORD far = pair->OwnerHandle(0);
    const DWORD senderOwner = regA.OwnOwner();

    // Lists that links do not mirror, and transit parts over the record head or beyond the record.
    const CGID_List archives = CGID_List::GetGID_ListOfArchive();
    for (auto [list, offset, key] : {std::tuple{archives, 60u, 64u}, std::tuple{parameters(), 0u, 64u},
                                     std::tuple{parameters(), 60u, 4000u}}) {
        CItemHead* open = BuildListOpen(pair->OwnerHandle(1), senderOwner, list.GIdDevice(), list.LIdList(), key, 500 + offset,
                                        offset, 712, 788, 0, 0, 0);
        regB.ReceiveListItem(open);
        FreeItem(&open);
    }
    EXPECT_EQ(regB.Entries().size(), entries);

    // An image of another station's record is not added to A's mirror of station 2.
    CDescribeOfParameter image{};
    image.gid = CGID_Par(3, 5);
    std::snprintf(image.name, sizeof image.name, "injected");
    CItemHead* add = BuildExternAdd(far, a->handle, 1, reinterpret_cast<char*>(&image) + 60, 712);
    regA.ReceiveListItem(add);
    FreeItem(&add);
    EXPECT_EQ(FindParameter(*listA, 3, 5), nullptr);

    // A change that names a record by a stale handle whose key is another record's is refused.
    const DWORD other = AddParameter(*listA, 2, 7, "other");
    image.gid = CGID_Par(2, 1);
    std::snprintf(image.name, sizeof image.name, "through a stale handle");
    CItemHead* change = BuildExternChange(far, a->handle, other, reinterpret_cast<char*>(&image) + 60, 712);
    regA.ReceiveListItem(change);
    FreeItem(&change);
    EXPECT_STREQ(static_cast<CDescribeOfParameter*>(listA->Get(other))->name, "other");

    // Images longer than their item, and operations beyond the last, change nothing.
    CItemHead* lying = BuildExternChange(far, a->handle, other, reinterpret_cast<char*>(&image) + 60, 100);
    reinterpret_cast<ListImageItem*>(lying)->imageLength = 5000;
    regA.ReceiveListItem(lying);
    FreeItem(&lying);
    CItemHead* unknown = BuildListSimple(14, far, a->handle);
    regA.ReceiveListItem(unknown);
    FreeItem(&unknown);
    EXPECT_STREQ(static_cast<CDescribeOfParameter*>(listA->Get(other))->name, "other");
}
