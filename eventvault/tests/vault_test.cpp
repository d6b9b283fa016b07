// The vault core: the search of the map, registering keys, the index file and its states, the
// maintenance predicates, and creating a vault over damaged or hostile files.
#include "eventvault/tests/vaulttesting.h"

#include "platform/win/time.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/environment/projectenv.h"

#include <cstring>
#include <filesystem>

using namespace vaulttest;
using VaultEventSpace::CKey;
using VaultEventSpace::CState;

namespace {

class VaultCoreTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        m_Folder = freshFolder("core");
        m_Controller = std::make_unique<Controller>(m_Folder);
    }
    void TearDown() override
    {
        win::setTimeScale(1);
        VaultTest::TearDown();
    }
    std::string m_Folder;
    std::unique_ptr<Controller> m_Controller;
};

TEST_F(VaultCoreTest, FindAnswersTheSituationOfATimeInTheMap)
{
    Copy v;
    struct Case {
        std::vector<LONGLONG> map;
        LONGLONG time;
        int result;
        LONGLONG at; // the entry the iterator designates, 0 for end
    };
    const Case cases[] = {
        {{10, 20, 30}, 5, 1, 10},  {{10, 20, 30}, 10, 4, 10}, {{10, 20, 30}, 15, 3, 10},
        {{10, 20, 30}, 20, 2, 20}, {{10, 20, 30}, 25, 5, 20}, {{10, 20, 30}, 30, 2, 30},
        {{10, 20, 30}, 35, 7, 30}, {{10}, 10, 6, 10},         {{}, 10, 0, 0},
    };
    for (const Case& c : cases) {
        v.Map().clear();
        for (LONGLONG t : c.map)
            v.Map()[t] = 1;
        CVaultEvents::CIterator it;
        EXPECT_EQ(v.Find(c.time, it), c.result) << "time " << c.time << " in " << c.map.size() << " entries";
        if (c.at)
            EXPECT_EQ(it->first, c.at) << "time " << c.time;
        else
            EXPECT_TRUE(it == v.Map().end());
    }
}

TEST_F(VaultCoreTest, FindFirstBeforeTheFirstSegmentFailsButNamesIt)
{
    Copy v;
    v.Map() = {{10, 3}, {20, 4}};
    CKey key;
    CVaultEvents::CIterator it;
    EXPECT_EQ(v.FindFirst(5, key, it), 0);
    EXPECT_EQ(key.m_Time, 10);
    EXPECT_EQ(key.Count(), 3u);
    EXPECT_EQ(v.FindFirst(25, key, it), 1);
    EXPECT_EQ(key.m_Time, 20);
    v.Map().clear();
    EXPECT_EQ(v.FindFirst(25, key, it), 0);
    EXPECT_TRUE(key.IsEmpty());
}

TEST_F(VaultCoreTest, RegisterTakesCountAndConfirmationAndKeepsOtherBits)
{
    Copy v;
    v.Create(m_Controller.get());
    const LONGLONG t = baseDay();
    struct Case {
        DWORD stored;
        DWORD registered;
        DWORD after;
        bool changed;
    };
    const Case cases[] = {
        {5, 5, 5, false},
        {5 | CState::AfterConfirmed, 5, 5 | CState::AfterConfirmed, false},       // only bit 17 differs
        {5 | CState::AfterConfirmed, 6, 6 | CState::AfterConfirmed, true},        // count taken, bit 17 kept
        {5, 5 | CState::Unconfirmed, 5 | CState::Unconfirmed, true},              // bit 16 taken
        {5 | CState::Unconfirmed | 0x40000, 7, 7 | 0x40000, true},                // unused bits kept
    };
    for (const Case& c : cases) {
        v.Map() = {{t, c.stored}};
        v.ClearIndexChg();
        EXPECT_EQ(v.Register(CKey(t, c.registered)), 1);
        EXPECT_EQ(v.Map()[t], c.after) << std::hex << c.stored << " + " << c.registered;
        EXPECT_EQ(bool(v.IsIndexChg()), c.changed) << std::hex << c.stored << " + " << c.registered;
    }
    v.Map().clear();
    v.ClearIndexChg();
    v.Register(CKey(t + 5, 2));
    EXPECT_EQ(v.Map()[t + 5], 2u);
    EXPECT_TRUE(v.IsIndexChg()) << "a new key changes the map";
    v.Release();
}

TEST_F(VaultCoreTest, TheIndexExistsOnlyWhileItMatchesTheMap)
{
    const LONGLONG t = baseDay();
    {
        Orig v(3);
        v.Create(m_Controller.get());
        v.Insert(vectorOf(t, 3));
        v.Insert(vectorOf(t + 10 * kSecond, 2));
        v.Release();
    }
    ASSERT_TRUE(exists(m_Folder + ".Index"));
    EXPECT_FALSE(exists(m_Folder + ".~Index"));

    Orig v(100);
    v.Create(m_Controller.get());
    EXPECT_FALSE(v.IsIndexChg());
    const CTimeUlvo written = v.LastIndexWrite();
    EXPECT_EQ(v.WriteIndex(), 1);
    EXPECT_EQ(v.LastIndexWrite(), written) << "nothing changed: nothing written";

    v.IndexChg();
    EXPECT_FALSE(exists(m_Folder + ".Index"));
    EXPECT_TRUE(exists(m_Folder + ".~Index"));
    writeFile(m_Folder + ".Index", "x");
    v.IndexChg();
    EXPECT_EQ(readFile(m_Folder + ".Index"), "x") << "renamed only once until the next write";

    EXPECT_EQ(v.WriteIndex(), 1);
    EXPECT_FALSE(v.IsIndexChg());
    EXPECT_FALSE(exists(m_Folder + ".~Index"));
    EXPECT_EQ(readFile(m_Folder + ".Index").size(), v.Map().size() * 12);
    v.Release();
    EXPECT_TRUE(pythonChecks(m_Folder));
}

TEST_F(VaultCoreTest, AnIndexThatCannotBeWrittenStaysChangedAndIsWrittenLater)
{
    Orig v(100);
    v.Create(m_Controller.get());
    v.Insert(vectorOf(baseDay(), 2));
    std::filesystem::create_directories(m_Folder + ".Index/keep"); // the rename over it fails
    EXPECT_EQ(v.WriteIndex(), 0);
    EXPECT_TRUE(v.IsIndexChg()) << "the change is not forgotten";
    std::filesystem::remove_all(m_Folder + ".Index");
    EXPECT_EQ(v.WriteIndex(), 1);
    EXPECT_FALSE(v.IsIndexChg());
    EXPECT_EQ(readFile(m_Folder + ".Index").size(), 12u);
    v.Release();
}

TEST_F(VaultCoreTest, ADamagedOrMissingIndexIsTracedAndMarksTheVaultForRebuilding)
{
    const LONGLONG t = baseDay();
    {
        Orig v(100);
        v.Create(m_Controller.get());
        v.Insert(vectorOf(t, 3));
        v.Release();
    }
    // Only the file of a changed map is left, as after a crash.
    std::filesystem::rename(m_Folder + ".Index", m_Folder + ".~Index");
    {
        Orig v(100);
        v.Create(m_Controller.get());
        EXPECT_TRUE(v.IsIndexFail());
        EXPECT_TRUE(v.traced(cp1251(u8"Открыл поврежденный индекс.")));
        EXPECT_EQ(v.Map().size(), 1u) << "what could be read is used";
        v.Release();
    }
    std::filesystem::remove(m_Folder + ".~Index");
    Orig v(100);
    v.Create(m_Controller.get());
    EXPECT_TRUE(v.IsIndexFail());
    EXPECT_TRUE(v.traced(cp1251(u8"Не смог открыть индексы.")));
    v.Release();
}

TEST_F(VaultCoreTest, CreatingOverAMissingFolderMakesItAndLoadsNothingSilently)
{
    Orig v(100);
    EXPECT_EQ(v.Create(m_Controller.get()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(m_Folder));
    EXPECT_TRUE(std::filesystem::is_directory(m_Folder + "/zip"));
    EXPECT_TRUE(v.Map().empty());
    EXPECT_FALSE(v.IsIndexFail());
    EXPECT_TRUE(v.m_Traces.empty());
    EXPECT_EQ(m_Controller->m_Created, 1);
    v.Release();
}

TEST_F(VaultCoreTest, SegmentsDatedInTheFutureAreMovedAsideNeverDeleted)
{
    const LONGLONG past = baseDay();
    const LONGLONG future = _Now().m_Ticks + 3 * CTimeUlvoBase::Day;
    writeSegment(m_Folder, past, 3);
    writeSegment(m_Folder, future, 2);
    std::string index(reinterpret_cast<const char*>(&past), 8);
    const DWORD three = 3, two = 2;
    index.append(reinterpret_cast<const char*>(&three), 4);
    index.append(reinterpret_cast<const char*>(&future), 8);
    index.append(reinterpret_cast<const char*>(&two), 4);
    writeFile(m_Folder + ".Index", index);

    Orig v(100);
    v.Create(m_Controller.get());
    EXPECT_EQ(v.Map().size(), 1u);
    EXPECT_TRUE(v.IsIndexChg()) << "the map lost an entry";
    EXPECT_FALSE(exists(m_Folder + "/" + hex(future) + ".dat"));
    EXPECT_EQ(readFile(m_Folder + "/aside/" + hex(future) + ".dat").size(), 2u * 14) << "kept aside whole";
    v.Release();
}

TEST_F(VaultCoreTest, HostileIndexFilesAreRefusedWithoutCrashOrHugeAllocation)
{
    m_Hostile = true; // damaged files on purpose
    const LONGLONG t = baseDay();
    for (const char* kind : {"index-partial", "index-unordered", "index-count", "index-zero", "index-huge"}) {
        m_Folder = freshFolder(kind);
        m_Controller = std::make_unique<Controller>(m_Folder);
        std::filesystem::create_directories(m_Folder);
        writeSegment(m_Folder, t, 3);
        ASSERT_EQ(python({"hostile", m_Folder, kind, std::to_string(t)}), 0) << kind;
        Orig v(100);
        v.Create(m_Controller.get());
        EXPECT_TRUE(v.IsIndexFail()) << kind << ": the index is not trusted";
        for (const auto& [time, state] : v.Map()) {
            EXPECT_NE(time, 0) << kind;
            EXPECT_LE(state & 0xFFFF, 4999u) << kind;
        }
        v.Release();
    }
}

TEST_F(VaultCoreTest, CanZipWhenTheMapReachesIntoASecondTickDay)
{
    Copy copy;
    EXPECT_EQ(copy.CanZip(), 0) << "a copy vault is never zipped";
    Orig v(100);
    const LONGLONG day = baseDay();
    v.Map() = {{day + 1, 1}, {day + CTimeUlvoBase::Day - 1, 1}};
    EXPECT_EQ(v.CanZip(), 0) << "all in one day";
    v.Map()[day + CTimeUlvoBase::Day] = 1;
    EXPECT_EQ(v.CanZip(), 1) << "one entry after midnight";
    v.m_Flags |= CVaultEvents::FlagIndexFailed;
    EXPECT_EQ(v.CanZip(), 0) << "never while the index failed";
}

TEST_F(VaultCoreTest, TheBaseOverflowNeedsMoreThanTenEntriesSpanningMoreThanTheDays)
{
    const LONGLONG day = CTimeUlvoBase::Day;
    const LONGLONG start = baseDay() - 60 * day;
    struct Case {
        unsigned entries;
        LONGLONG span;
        int overflow;
    };
    const Case cases[] = {{10, 30 * day, 0}, {11, 10 * day, 0}, {11, 10 * day + 1, 1}, {12, 20 * day, 1}};
    for (const Case& c : cases) {
        Copy v;
        for (unsigned i = 0; i + 1 < c.entries; ++i)
            v.Map()[start + i] = 1;
        v.Map()[start + c.span] = 1;
        EXPECT_EQ(v.IsOverflow(), c.overflow) << c.entries << " entries over " << c.span << " ticks";
    }
    Copy one;
    one.Map()[start] = 1;
    EXPECT_EQ(one.GetCountDays(), 0u);
}

TEST_F(VaultCoreTest, IdleAndIndexAgeFollowTheTimeScale)
{
    Orig v(100);
    v.Create(m_Controller.get());
    const LONGLONG s = CTimeUlvoBase::Second;
    v.m_LastAccess = _Now().m_Ticks - 119 * s;
    EXPECT_EQ(v.CanClose(), 0);
    v.m_LastAccess = _Now().m_Ticks - 122 * s;
    EXPECT_EQ(v.CanClose(), 1);
    v.IndexChg();
    v.m_LastIndexWrite = _Now().m_Ticks - 5 * 60 * s;
    EXPECT_EQ(v.CanWriteIndex(), 0);
    v.m_LastIndexWrite = _Now().m_Ticks - 6 * 60 * s - s;
    EXPECT_EQ(v.CanWriteIndex(), 1);

    win::setTimeScale(100);
    v.m_LastAccess = _Now().m_Ticks - 3 * s; // 300 s on the scale
    EXPECT_EQ(v.CanClose(), 1);
    v.m_LastIndexWrite = _Now().m_Ticks - 3 * s; // 300 s: not more than 5 whole minutes
    EXPECT_EQ(v.CanWriteIndex(), 0);
    v.m_LastIndexWrite = _Now().m_Ticks - 4 * 60 * s / 10; // 2400 s
    EXPECT_EQ(v.CanWriteIndex(), 1);
    v.Release();
}

TEST_F(VaultCoreTest, SeekStateFindsOrCreatesAndWriteStateMarksTheIndex)
{
    Copy v;
    v.Create(m_Controller.get());
    CVaultEvents::CIterator it;
    CState state(4);
    v.SeekState(it, 100, state);
    EXPECT_EQ(v.Map()[100], 4u);
    EXPECT_TRUE(v.IsIndexChg());
    CState other(9);
    v.SeekState(it, 100, other);
    EXPECT_EQ(other.m_State, 4u) << "an existing entry answers its state";
    v.ClearIndexChg();
    CState written(7);
    v.WriteState(it, written);
    EXPECT_EQ(v.Map()[100], 7u);
    EXPECT_TRUE(v.IsIndexChg());
    CState found;
    EXPECT_EQ(v.FindState(it, 100, found), 1);
    EXPECT_EQ(v.FindState(it, 101, found), 0);
    EXPECT_EQ(v.SetState(101, 1), 0);
    EXPECT_EQ(v.GetState(100, found), 1);
    EXPECT_EQ(found.m_State, 7u);
    v.Map().clear();
    v.Release();
}

TEST_F(VaultCoreTest, OnAfterSignalServiceWritesOrAsksTheControllerToClose)
{
    Orig v(100);
    v.Create(m_Controller.get());
    v.RefData() = 1234;
    v.Insert(vectorOf(baseDay(), 3));
    v.OnAfterSignalService(CVaultEvents::CommandWrite);
    EXPECT_TRUE(v.traced(cp1251(u8"Записываю индекс")));
    EXPECT_EQ(readFile(m_Folder + "/" + hex(baseDay()) + ".dat").size(), 3u * 14) << "the open segment is flushed";
    EXPECT_TRUE(exists(m_Folder + ".Index"));
    v.OnAfterSignalService(CVaultEvents::CommandClose);
    ASSERT_EQ(m_Controller->m_Closed.size(), 1u);
    EXPECT_EQ(m_Controller->m_Closed[0], 1234u);
    v.OnAfterSignalService(CVaultEvents::CommandError);
    EXPECT_EQ(m_Controller->m_Closed.size(), 1u);
    v.Release();
}

// The storage switches are read once per process: each case runs in a fresh process.
void lockedProcess(const char* name, bool zip)
{
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.m_Value = 1u;
    reg.m_VarName = name;
    reg.Save();
    Orig v(100);
    const LONGLONG day = baseDay();
    v.Map() = {{day - 20 * CTimeUlvoBase::Day, 1}, {day, 1}};
    const int result = zip ? v.CanZip() : v.IsOverflow();
    // The registry is the test process's: leave it as it was.
    reg.m_Value = 0u;
    reg.Save();
    std::exit(result);
}

TEST(VaultLockTest, StorageSwitchesLockZippingAndUtilisation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lockedProcess("StorageZipIsLocked", true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(lockedProcess("StorageCompressIsLocked", false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(lockedProcess("Other", true), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(lockedProcess("Other", false), ::testing::ExitedWithCode(1), "");
}

} // namespace

namespace {

// The slot of a virtual operation (Itanium C++ ABI: a pointer to a virtual member holds 1 + its
// offset in the virtual table). A virtual destructor takes two slots.
template <class P>
std::size_t slot(P member)
{
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    static_assert(sizeof raw == sizeof member);
    std::memcpy(&raw, &member, sizeof raw);
    return (raw.ptr - 1) / sizeof(void*);
}

TEST(VaultSlotOrderTest, TheExportedClassesDeclareTheirOperationsInTheirSlotOrder)
{
    using V = CVaultEvents;
    using Ctx = VaultEventSpace::CContextVaultEvents;
    const std::size_t vault[] = {
        slot(&V::GetFromZip), slot(&V::IsOriginal), slot(&V::SetEventPerSegment), slot(&V::GetEventPerSegment),
        slot(&V::FlushData), slot(&V::WriteIndex), slot(&V::Create), slot(&V::AfterCreate), slot(&V::BeforeRelease),
        slot(&V::Release), slot(&V::GetState), slot(&V::SetState), slot(&V::GetKey), slot(&V::SetKey), slot(&V::Find),
        slot(&V::VerifyKey), slot(&V::FindFirst), slot(&V::FindNext), slot(&V::FindSegment), slot(&V::GetSegment),
        slot(&V::CreateNameSegment), slot(&V::CreateNameIndex), slot(&V::Register),
        slot(static_cast<void (V::*)(const char*, const char*, int)>(&V::Trace)),
        slot(static_cast<void (V::*)(const char*, int)>(&V::Trace)), slot(&V::Dump), slot(&V::CanClose),
        slot(&V::CanZip), slot(&V::GetCountMaxDays), slot(&V::GetNameVault), slot(&V::IsOverflow), slot(&V::GetRangeZip),
        slot(&V::SetRangeZip), slot(&V::GetRangeMap), slot(&V::SetNextCompress)};
    for (std::size_t i = 0; i < std::size(vault); ++i)
        EXPECT_EQ(vault[i], i) << "operation " << i << " of CVaultEvents";
    EXPECT_EQ(slot(&V::GetHistory), 37u) << "36 after the destructor (two slots here)";
    EXPECT_EQ(slot(static_cast<int (CVaultEventsOrig::*)(CShortTrainVectorEvent&)>(&CVaultEventsOrig::Insert)), 38u);
    EXPECT_EQ(slot(static_cast<int (CVaultEventsOrig::*)(CVectorEvent*)>(&CVaultEventsOrig::Insert)), 39u);
    EXPECT_EQ(slot(&CVaultEventsCopy::Insert), 38u);

    using C = CControllerVaultEvents;
    const std::size_t controller[] = {slot(&C::CloseVault),     slot(&C::OnVaultCreated), slot(&C::GetFolder),
                                      slot(&C::GetSecondFolder), slot(&C::RequestSegment), slot(&C::OnSegmentDone),
                                      slot(&C::Extension)};
    for (std::size_t i = 0; i < std::size(controller); ++i)
        EXPECT_EQ(controller[i], i) << "operation " << i << " of CControllerVaultEvents";

    using S = IServiceVaultEvents;
    const std::size_t service[] = {slot(&S::Attach), slot(&S::Detach), slot(&S::Release), slot(&S::OnSignal),
                                   slot(static_cast<void (S::*)(const char*, const char*, int)>(&S::Trace)),
                                   slot(static_cast<void (S::*)(const char*, int)>(&S::Trace))};
    for (std::size_t i = 0; i < std::size(service); ++i)
        EXPECT_EQ(service[i], i) << "operation " << i << " of IServiceVaultEvents";
    EXPECT_EQ(slot(&IOwnerVaultEvents::RequestSignal), 0u);
    EXPECT_EQ(slot(&CAnswerReadHistory::Answer), 0u);
    (void)sizeof(Ctx);
}

} // namespace
