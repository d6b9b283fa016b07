// The list clients against the real data server: each client's filtered view follows the records
// that are added, changed and deleted.
#include "runtime/aids/tests/aidstesting.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/aids/listclients.h"
#include "runtime/components/dllloaders.h"

#include <cstddef>
#include <map>
#include <set>
#include <vector>

using namespace aidstest;
using inmemory::Recorder;

namespace {

// Record changes made through the fixture's helpers reach a client as window messages, which
// ListOwner turns into calls on a LoggingRecord, which writes one line to the owner's log. The
// tests change records, pump the thread until the log or the view has the expected size, and then
// compare the text. Filter and count tests open a list without a window and read its count
// directly. The fixture holds a server reference around each test, and the owners are locals, so
// they are gone before that reference is released.
constexpr UINT kBase = 1200;
const CGID_List& parameters() { return CGID_List::GID_ListOfParameter; }

// The value filter on the parameter type word (offset 60).
CFilterUINT typeFilter(std::uint32_t type) { return CFilterUINT{type, 0xFFFFFFFFu, 60}; }

// What a record object was told, as "added P1", "deleted P1#3" and so on.
class LoggingRecord : public CListItemsEx_Base::CRecordBase {
public:
    // Only a reference to the log is kept, so the log must outlive this object.
    explicit LoggingRecord(std::vector<std::string>& log) : m_log(log) {}
    int Release(void*) override
    {
        m_log.push_back("released #" + std::to_string(m_Data));
        return 0;
    }
    void OnAdded(void*) override
    {
        // Per-item state in the item's own word survives the record's deletion.
        m_Data = ++m_serial;
        WriteItem();
        m_log.push_back("added " + name() + "#" + std::to_string(m_Data));
    }
    void OnChanged(void*) override { m_log.push_back("changed " + name()); }
    // The number is logged instead of the name because it is kept with the item and does not
    // depend on the record still being there.
    void OnDeleted(void*) override { m_log.push_back("deleted #" + std::to_string(m_Data)); }

private:
    std::string name() const
    {
        return m_pDescribe ? static_cast<CDescribeOfParameter*>(m_pDescribe)->GetName() : std::string("-");
    }
    std::vector<std::string>& m_log;
    std::uint32_t m_serial = 0;
};

// A window of the test's thread that routes the notices of one CListItemsEx_Base as an owner
// must.
class ListOwner {
public:
    explicit ListOwner(UINT base = kBase) : m_base(base)
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &ListOwner::procedure;
        wc.lpszClassName = "AidsListOwner";
        RegisterClassExA(&wc);
        // Passing this as the creation parameter lets the window procedure find its owner. m_base
        // is already set here, so messages sent during creation can be compared with it.
        m_window = CreateWindowExA(0, "AidsListOwner", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
    }
    ~ListOwner()
    {
        // The release comes first because it calls the record object, which writes to the log.
        // Members are destroyed in reverse order, so the log would already be gone by the time the
        // list's own destructor ran.
        list.Release();
        DestroyWindow(m_window);
    }

    bool open(const CGID_List& id, const CFilterUINT& filter)
    {
        // A result of 0 means success. The record object is set only after that, and notice()
        // ignores a message that finds no record object, so no pumping may happen between the two
        // calls.
        if (list.Create(id, m_window, m_base, filter) != 0)
            return false;
        list.SetRecord(new LoggingRecord(log));
        return true;
    }

    // The records of the view that have their record, by name.
    std::set<std::string> view() const
    {
        std::set<std::string> names;
        CListRecordCursor cursor(list.m_pList);
        // This first read comes before m_Count is used as the loop's bound. Its result is ignored,
        // since item 0 may be one emptied by a deletion; the loop skips such items.
        cursor.ReadItem(0);
        for (std::uint32_t i = 0; i < cursor.m_Count; ++i)
            if (cursor.ReadItem(i) && cursor.m_pDescribe)
                names.insert(static_cast<CDescribeOfParameter*>(cursor.m_pDescribe)->GetName());
        return names;
    }

    CListItemsEx_Base list;
    std::vector<std::string> log;
    std::size_t notices = 0;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // WM_NCCREATE carries the creation parameter, so the owner is stored here before any
        // notice can arrive. Messages that come earlier find a null pointer and go to the default
        // procedure, as does this one, whose answer lets the creation go on.
        if (message == WM_NCCREATE)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<ListOwner*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        // Offsets run from 0 to ListAttach inclusive. With a base of 1200, message 1200 is offset
        // 0.
        if (self && message >= self->m_base && message <= self->m_base + ListAttach)
            return self->notice(message - self->m_base, wParam, static_cast<std::uint32_t>(lParam));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    LRESULT notice(UINT offset, WPARAM word, std::uint32_t index)
    {
        ++notices;
        // The message word must be the address of this owner's list. A notice still queued when
        // the list is released finds m_pList null and is dropped.
        if (word != reinterpret_cast<WPARAM>(&list) || !list.m_pList)
            return 0;
        CListItemsEx_Base::CRecordBase* record = list.GetRecord();
        // ReadItem loads the item's word and record into the record object, so it must come before
        // the handlers that use them.
        if (!record || !record->ReadItem(index))
            return 0;
        switch (offset) {
        case ListReattach:
        case ListAttach: record->OnAdded(this); break;
        case ListChange: record->OnChanged(this); break;
        default:
            // Every other offset in the range counts as a deletion. The record object is told
            // first, then the owner itself removes the item.
            record->OnDeleted(this);
            list.m_pList->RemoveItem(static_cast<int>(index));
            break;
        }
        return 0;
    }

    UINT m_base;
    HWND m_window = nullptr;
};

DWORD addParameter(std::uint16_t number, const char* name, std::uint32_t type)
{
    auto record = parameterRecord(number, name);
    // The type is set before the record enters the list, so a type filter judges it correctly from
    // the start.
    record->type = type;
    return addRecord(parameters(), *record);
}

class ListClients : public AidsTest {
protected:
    void SetUp() override
    {
        AidsTest::SetUp();
        ASSERT_EQ(UlvoCreateServer(&m_server), 0);
    }
    void TearDown() override
    {
        m_server->Release();
        AidsTest::TearDown();
    }
    IUlvoServerData* m_server = nullptr;
};

} // namespace

// Two clients with different filters each follow their own part of the list: additions,
// changes, deletions, and records that move from one view to the other.
TEST_F(ListClients, FilteredViewsFollowTheList)
{
    const DWORD a1 = addParameter(1, "A1", CDescribeOfParameter::TypeAnalog);
    addParameter(2, "D2", CDescribeOfParameter::TypeDiscrete);
    ListOwner analog;
    ListOwner discrete(kBase + 20);
    ASSERT_TRUE(analog.open(parameters(), typeFilter(CDescribeOfParameter::TypeAnalog)));
    ASSERT_TRUE(discrete.open(parameters(), typeFilter(CDescribeOfParameter::TypeDiscrete)));
    ASSERT_TRUE(pumpUntil([&] { return analog.log.size() == 1 && discrete.log.size() == 1; }));
    EXPECT_EQ(analog.log[0], "added A1#1");
    EXPECT_EQ(discrete.log[0], "added D2#1");

    const DWORD a3 = addParameter(3, "A3", CDescribeOfParameter::TypeAnalog);
    changeRecord(parameters(), a1, [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).SetName("A1x"); });
    // Three lines are the first addition, then A3 and the renaming of A1, in the order the changes
    // were made.
    ASSERT_TRUE(pumpUntil([&] { return analog.log.size() == 3; }));
    EXPECT_EQ(analog.log[1], "added A3#2");
    EXPECT_EQ(analog.log[2], "changed A1x");
    EXPECT_EQ(analog.view(), (std::set<std::string>{"A1x", "A3"}));

    // A3 becomes discrete: it leaves one view and enters the other.
    changeRecord(parameters(), a3,
                   [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).type = CDescribeOfParameter::TypeDiscrete; });
    // The analog client sees the change of type as a deletion, and the discrete client sees it as
    // an addition. Both lines say #2 because A3 was the second addition in each view.
    ASSERT_TRUE(pumpUntil([&] { return analog.log.size() == 4 && discrete.log.size() == 2; }));
    EXPECT_EQ(analog.log[3], "deleted #2");
    EXPECT_EQ(discrete.log[1], "added A3#2");
    EXPECT_EQ(analog.view(), (std::set<std::string>{"A1x"}));
    EXPECT_EQ(discrete.view(), (std::set<std::string>{"D2", "A3"}));

    removeRecord(parameters(), a1);
    ASSERT_TRUE(pumpUntil([&] { return analog.log.size() == 5; }));
    EXPECT_EQ(analog.log[4], "deleted #1");
    EXPECT_TRUE(analog.view().empty());
    // Pumping a little longer gives a wrongly sent notice time to arrive before the discrete log
    // is found unchanged.
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(discrete.log.size(), 2u);
}

// Release visits every item of the list, also past an item emptied by a deletion.
TEST_F(ListClients, ReleaseVisitsEveryItemPastGaps)
{
    const DWORD first = addParameter(1, "A1", CDescribeOfParameter::TypeAnalog);
    addParameter(2, "A2", CDescribeOfParameter::TypeAnalog);
    addParameter(3, "A3", CDescribeOfParameter::TypeAnalog);
    ListOwner owner;
    ASSERT_TRUE(owner.open(parameters(), typeFilter(CDescribeOfParameter::TypeAnalog)));
    ASSERT_TRUE(pumpUntil([&] { return owner.log.size() == 3; }));
    removeRecord(parameters(), first);
    ASSERT_TRUE(pumpUntil([&] { return owner.log.size() == 4; }));
    owner.log.clear();
    // The released lines are written during the call itself, so nothing is pumped before the
    // comparison. The owner's destructor calls Release again on the list, which by then has no
    // component.
    owner.list.Release();
    EXPECT_EQ(owner.log, (std::vector<std::string>{"released #2", "released #3"}));
    EXPECT_EQ(owner.list.m_pList, nullptr);
}

// A value filter with a mask of 0 removes the filter: every record enters the view.
TEST_F(ListClients, ZeroMaskRemovesTheValueFilter)
{
    addParameter(1, "A1", CDescribeOfParameter::TypeAnalog);
    addParameter(2, "D2", CDescribeOfParameter::TypeDiscrete);
    ListOwner owner;
    ASSERT_TRUE(owner.open(parameters(), typeFilter(CDescribeOfParameter::TypeAnalog)));
    ASSERT_TRUE(pumpUntil([&] { return owner.log.size() == 1; }));
    EXPECT_TRUE(owner.list.SetFilter(CFilterUINT{}));
    // The wait is on the view and not on the log, so the test does not depend on which notices a
    // change of filter sends.
    ASSERT_TRUE(pumpUntil([&] { return owner.view().size() == 2; }));
    EXPECT_EQ(owner.view(), (std::set<std::string>{"A1", "D2"}));
    CListItemsEx_Base none;
    EXPECT_FALSE(none.SetFilter(CFilterUINT{}));
    EXPECT_FALSE(none.SetFilterUser(nullptr));
}

// A filter object is installed only when its pass-all test answers 0; the list keeps its own
// reference.
TEST_F(ListClients, FilterObjects)
{
    struct NameFilter final : IFilterUser {
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        int IsPassAll() override { return passAll; }
        int IsAccept(CDescribe* r) override { return static_cast<CDescribeOfParameter*>(r)->GetName()[0] == 'D'; }
        // The count starts at 1 for the test's own reference, and Release only counts down,
        // because the object lives on the stack. A count of 2 therefore shows that the list holds
        // a reference.
        ULONG refs = 1;
        int passAll = 0;
    };
    addParameter(1, "A1", CDescribeOfParameter::TypeAnalog);
    addParameter(2, "D2", CDescribeOfParameter::TypeDiscrete);
    NameFilter onlyD;
    CListItems list;
    ASSERT_EQ(list.Create(parameters(), nullptr, 0, &onlyD), 0);
    EXPECT_EQ(onlyD.refs, 2u);
    int count = 0;
    list.m_pList->GetCount(&count);
    EXPECT_EQ(count, 1);
    list.Release();
    EXPECT_EQ(onlyD.refs, 1u);

    NameFilter passAll;
    passAll.passAll = 1;
    // With a pass-all answer of 1 the filter is not installed: the count stays 1 and both records
    // are in the list.
    ASSERT_EQ(list.Create(parameters(), nullptr, 0, &passAll), 0);
    EXPECT_EQ(passAll.refs, 1u);
    list.m_pList->GetCount(&count);
    EXPECT_EQ(count, 2);
}

// Without a window the list opens without notices.
TEST_F(ListClients, NoWindowNoNotices)
{
    addParameter(1, "A1", CDescribeOfParameter::TypeAnalog);
    CListItemsExBase list;
    ASSERT_EQ(list.Create(parameters(), nullptr, kBase), 0);
    // The count is right straight after Create, without pumping.
    int count = 0;
    list.m_pList->GetCount(&count);
    EXPECT_EQ(count, 1);
}

// A release without a record object only releases the component.
TEST_F(ListClients, ReleaseWithoutRecordObject)
{
    addParameter(1, "A1", CDescribeOfParameter::TypeAnalog);
    CListItemsEx_Base list;
    ASSERT_EQ(list.Create(parameters(), nullptr, kBase), 0);
    EXPECT_EQ(list.GetRecord(), nullptr);
    EXPECT_EQ(list.Release(), 1);
    EXPECT_EQ(list.m_pList, nullptr);
}

// The working mark: only records without it (with it) are marked (cleared) and committed.
TEST_F(ListClients, WorkingMarks)
{
    addParameter(1, "A1", CDescribeOfParameter::TypeAnalog);
    addParameter(2, "A2", CDescribeOfParameter::TypeAnalog);
    CListItemsExBase list;
    ASSERT_EQ(list.Create(parameters(), nullptr, 0), 0);
    Recorder changes(Recorder::Role::List, kBase);
    // The second client exists only to make commits visible: its window belongs to the recorder.
    // The notices for the records already present are pumped and cleared before the cases start.
    CListItems watcher(ListModePostAttach);
    ASSERT_EQ(watcher.Create(parameters(), changes.window(), kBase), 0);
    changes.pumpFor(20);
    changes.clear();

    struct Case {
        std::function<int()> mark;
        std::size_t commits;
        bool working;
    };
    // The cases must run in this order, as each starts from the marks the last one left. Setting
    // the mark commits both records the first time and none the second time, and clearing it does
    // the same.
    const Case cases[] = {
        {[&] { return list.SetIsWorkingItems(); }, 2, true},
        {[&] { return list.SetIsWorkingItems(); }, 0, true},
        {[&] { return list.ResetIsWorkingItems(); }, 2, false},
        {[&] { return list.ResetIsWorkingItems(); }, 0, false},
    };
    for (const Case& c : cases) {
        changes.clear();
        EXPECT_EQ(c.mark(), 1);
        if (c.commits) {
            ASSERT_TRUE(changes.waitFor(c.commits));
        }
        // The extra pumping catches surplus notices, so the equality also fails on too many
        // commits. For the cases with 0 commits it is the only wait.
        changes.pumpFor(30);
        EXPECT_EQ(changes.notes().size(), c.commits);
        for (CDescribe* r : listRecords(parameters()))
            EXPECT_EQ((r->status & CDescribe::StatusWork) != 0, c.working);
    }
}

// A failed creation is reported with the client's text.
TEST_F(ListClients, CreationFailuresAreReported)
{
    // Without a registered creator each Create must answer with a value other than 0, and each
    // class is recognised by its own text in the trace.
    RegisterCreatorList(nullptr);
    CListItems plain;
    CListItemsExBase ex;
    CListItemsEx_Base exRecord;
    EXPECT_NE(plain.Create(parameters(), nullptr, 0), 0);
    EXPECT_NE(ex.Create(parameters(), nullptr, 0), 0);
    EXPECT_NE(exRecord.Create(parameters(), nullptr, 0, CFilterUINT{}), 0);
    for (const char* text : {"CListItems::Create1", "CListItemsExBase::Create", "CListItemsEx_Base::Create"})
        EXPECT_TRUE(tracedInBothPages(text)) << text;
}
