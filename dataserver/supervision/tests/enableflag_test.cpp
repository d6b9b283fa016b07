// The enable flag decides which records the runtime serves: a disabled record is bound but gets no
// runtime object and the item word 0; enabling makes the object, disabling releases it unless a
// device still runs the record; inputs and modules wait for their owners; a far station's
// parameter waits for its first change or a consumer's request.
#include "dataserver/net/proxyrecords.h"
#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/tests/storefixture.h"

#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace paramtest;

namespace {

template <class T>
T* Make(EInterface kind)
{
    return static_cast<T*>(CDescribe::CreateDescribe(kind));
}

CDescribe* NewInputRecord(CGID_Input at, bool enabled)
{
    CDescribe* r = nullptr;
    if (at.GetIdInput() != 0xFFFF) {
        auto* in = Make<CDescribeOfInput>(IDI_EDescribeOfInput);
        in->gid = at;
        in->type = static_cast<EInterface>(851);
        r = in;
    } else if (at.GetIdModule() != 0xFF) {
        auto* m = Make<CDescribeOfModul>(IDI_EDescribeOfModul);
        m->gid = at;
        r = m;
    } else {
        auto* c = Make<CDescribeOfComplex>(IDI_EDescribeOfComplex);
        c->gid = at;
        r = c;
    }
    r->SetStatusBit(CDescribe::StatusEnableWork, enabled);
    return r;
}

CDescribe* NewDevice(DWORD number, bool enabled)
{
    auto* d = Make<CDescribeOfIUDevice>(IDI_EDescribeOfIUDevice);
    d->gid = CGID_IUDevice(1, static_cast<std::uint16_t>(number));
    d->SetStatusBit(CDescribe::StatusEnableWork, enabled);
    return d;
}

CDescribe* NewGroup(int number, bool enabled)
{
    auto* g = Make<CDescribeOfGroupUser>(IDI_EDescribeOfGroupUser);
    g->gid = CGID_GroupUser(static_cast<std::uint32_t>(number));
    g->SetStatusBit(CDescribe::StatusEnableWork, enabled);
    return g;
}

CDescribe* NewFolder(int number, bool enabled)
{
    auto* f = Make<CDescribeOfFolder>(IDI_EDescribeOfFolder);
    f->gid = CGID_Folder(number);
    f->SetStatusBit(CDescribe::StatusEnableWork, enabled);
    return f;
}

CDescribe* NewParameterRecord(std::uint16_t station, std::uint16_t number, bool enabled)
{
    CDescribeOfParameter* p = NewAnalog(station, number);
    p->SetStatusBit(CDescribe::StatusEnableWork, enabled);
    return p;
}

class EnableFlag : public Runtime {
protected:
    CInterParameter* ObjectOfRecord(CDescribe* record)
    {
        int kind = 0;
        DWORD id = 0;
        EXPECT_TRUE(RuntimeKeyOf(record, &kind, &id));
        return loader->ObjectOf(kind, id);
    }
    CTreeObjectNode* NodeOfRecord(CDescribe* record)
    {
        int kind = 0;
        DWORD id = 0;
        RuntimeKeyOf(record, &kind, &id);
        switch (kind) {
        case RecordParameter: return tree->FindParameterNode(id);
        case RecordInput: return tree->FindInputNode(id);
        case RecordIUDevice: return tree->FindIUDeviceNode(id);
        case RecordGroupUser: return tree->FindGroupUserNode(id);
        case RecordFolder: return tree->FindFolderNode(id);
        default: return nullptr;
        }
    }
    bool Bound(CDescribe* record)
    {
        TreeLockGuard hold;
        CTreeObjectNode* node = NodeOfRecord(record);
        return node && node->Record() == record;
    }
    // The last item word committed for the record; -1 when none was.
    long long Word(CDescribe* record)
    {
        auto it = records.itemData.find(record);
        return it == records.itemData.end() ? -1 : static_cast<long long>(it->second);
    }
    void Change(CDescribe* record, const std::function<void(CDescribe&)>& change)
    {
        change(*record);
        records.Changed(record);
    }
};

// Added records of every served kind: only enabled ones get a runtime object (folders are served
// whenever their record is there); every one is bound and its word committed.
TEST_F(EnableFlag, AnAddedRecordIsServedOnlyWhenEnabled)
{
    struct Case {
        const char* what;
        std::function<CDescribe*()> make;
        bool served;
    };
    const Case cases[] = {
        {"enabled parameter", [] { return NewParameterRecord(1, 5, true); }, true},
        {"disabled parameter", [] { return NewParameterRecord(1, 6, false); }, false},
        {"enabled complex", [] { return NewInputRecord(CGID_Input(3, 0xFF, 0xFFFF), true); }, true},
        {"disabled complex", [] { return NewInputRecord(CGID_Input(4, 0xFF, 0xFFFF), false); }, false},
        {"enabled interface device", [] { return NewDevice(7, true); }, true},
        {"disabled interface device", [] { return NewDevice(8, false); }, false},
        {"enabled user group", [] { return NewGroup(2, true); }, true},
        {"disabled user group", [] { return NewGroup(3, false); }, false},
        {"folder without the flag", [] { return NewFolder(4, false); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDescribe* record = records.Add(c.make());
        EXPECT_EQ(ObjectOfRecord(record) != nullptr, c.served);
        EXPECT_TRUE(Bound(record));
        EXPECT_EQ(Word(record), c.served ? 1 : 0);
    }
}

// Changes of the flag: enabling makes the object, disabling releases it, except for records a
// device runs (inputs, modules, complexes, devices, groups with the running mark), which keep it
// and their word. A parameter's object marks its record with that bit itself: it says nothing there.
TEST_F(EnableFlag, AChangeOfTheFlagMakesOrReleasesTheObject)
{
    records.AddOwnersOf(CGID_Input(1, 1, 0));
    struct Case {
        const char* what;
        std::function<CDescribe*()> make;
        bool enable;  // the flag after the change
        bool running; // the running mark at the change
        bool served;  // an object after it
    };
    const Case cases[] = {
        {"parameter enabled", [] { return NewParameterRecord(1, 10, false); }, true, false, true},
        {"parameter disabled", [] { return NewParameterRecord(1, 11, true); }, false, false, false},
        {"parameter disabled while marked", [] { return NewParameterRecord(1, 12, true); }, false, true, false},
        {"input enabled", [] { return NewInputRecord(CGID_Input(1, 1, 1), false); }, true, false, true},
        {"input disabled", [] { return NewInputRecord(CGID_Input(1, 1, 2), true); }, false, false, false},
        {"input disabled while running", [] { return NewInputRecord(CGID_Input(1, 1, 3), true); }, false, true, true},
        {"device enabled", [] { return NewDevice(20, false); }, true, false, true},
        {"device disabled", [] { return NewDevice(21, true); }, false, false, false},
        {"device disabled while running", [] { return NewDevice(22, true); }, false, true, true},
        {"group disabled", [] { return NewGroup(30, true); }, false, false, false},
        {"group disabled while running", [] { return NewGroup(31, true); }, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDescribe* record = records.Add(c.make());
        CInterParameter* before = ObjectOfRecord(record);
        Change(record, [&](CDescribe& r) {
            r.SetStatusBit(CDescribe::StatusEnableWork, c.enable);
            r.SetStatusBit(CDescribe::StatusWork, c.running);
        });
        CInterParameter* after = ObjectOfRecord(record);
        EXPECT_EQ(after != nullptr, c.served);
        if (before && c.served) {
            EXPECT_EQ(after, before) << "a kept object is the same one";
        }
        EXPECT_EQ(Word(record), c.served ? 1 : 0);
        EXPECT_TRUE(Bound(record));
    }
}

// An input waits for its module, a module for its complex: they are bound and committed meanwhile.
// Enabling the owner makes its enabled children; disabling it releases them, except a running one.
TEST_F(EnableFlag, InputsAndModulesFollowTheirOwners)
{
    CDescribe* complex = records.Add(NewInputRecord(CGID_Input(2, 0xFF, 0xFFFF), false));
    CDescribe* module = records.Add(NewInputRecord(CGID_Input(2, 1, 0xFFFF), true));
    CDescribe* on = records.Add(NewInputRecord(CGID_Input(2, 1, 0), true));
    CDescribe* off = records.Add(NewInputRecord(CGID_Input(2, 1, 1), false));
    CDescribe* running = records.Add(NewInputRecord(CGID_Input(2, 1, 2), true));
    for (CDescribe* r : {complex, module, on, off, running}) {
        EXPECT_EQ(ObjectOfRecord(r), nullptr);
        EXPECT_TRUE(Bound(r));
        EXPECT_EQ(Word(r), 0);
    }

    Change(complex, [](CDescribe& r) { r.SetStatusBit(CDescribe::StatusEnableWork, true); });
    EXPECT_NE(ObjectOfRecord(complex), nullptr);
    EXPECT_NE(ObjectOfRecord(module), nullptr) << "the complex makes its enabled module";
    EXPECT_NE(ObjectOfRecord(on), nullptr) << "the module makes its enabled inputs";
    EXPECT_NE(ObjectOfRecord(running), nullptr);
    EXPECT_EQ(ObjectOfRecord(off), nullptr) << "a disabled input stays without";
    EXPECT_EQ(Word(module), 1);
    EXPECT_EQ(Word(on), 1);
    EXPECT_EQ(Word(off), 0);

    running->SetStatusBit(CDescribe::StatusWork, true); // a device runs it
    Change(module, [](CDescribe& r) { r.SetStatusBit(CDescribe::StatusEnableWork, false); });
    EXPECT_EQ(ObjectOfRecord(module), nullptr);
    EXPECT_EQ(ObjectOfRecord(on), nullptr) << "its inputs go with the module";
    EXPECT_EQ(Word(on), 0);
    EXPECT_NE(ObjectOfRecord(running), nullptr) << "but not one a device runs";
    EXPECT_EQ(Word(running), 1);

    // A module added later to a served complex is made with its inputs.
    CDescribe* late = records.Add(NewInputRecord(CGID_Input(2, 2, 0), true));
    EXPECT_EQ(ObjectOfRecord(late), nullptr);
    CDescribe* lateModule = records.Add(NewInputRecord(CGID_Input(2, 2, 0xFFFF), true));
    EXPECT_NE(ObjectOfRecord(lateModule), nullptr);
    EXPECT_NE(ObjectOfRecord(late), nullptr);
    EXPECT_EQ(Word(late), 1);
}

// Removing a record releases its object and commits the word 0; an input a device runs keeps its
// object until the runtime closes.
TEST_F(EnableFlag, ARemovedRecordIsReleased)
{
    records.AddOwnersOf(CGID_Input(1, 1, 0));
    CDescribe* parameter = records.Add(NewParameterRecord(1, 40, true));
    CDescribe* input = records.Add(NewInputRecord(CGID_Input(1, 1, 5), true));
    CDescribe* running = records.Add(NewInputRecord(CGID_Input(1, 1, 6), true));
    running->SetStatusBit(CDescribe::StatusWork, true);
    const DWORD inputId = static_cast<CDescribeOfInput*>(input)->gid.AsValue();
    const DWORD runningId = static_cast<CDescribeOfInput*>(running)->gid.AsValue();
    records.Remove(parameter);
    records.Remove(input);
    records.Remove(running);
    EXPECT_EQ(loader->ObjectOf(RecordParameter, CGID_Par(1, 40).AsValue()), nullptr);
    EXPECT_EQ(loader->ObjectOf(RecordInput, inputId), nullptr);
    EXPECT_NE(loader->ObjectOf(RecordInput, runningId), nullptr);
    EXPECT_EQ(Word(parameter), 0);
    EXPECT_EQ(Word(input), 0);
    TreeLockGuard hold;
    CTreeObjectNode* node = tree->FindParameterNode(CGID_Par(1, 40).AsValue());
    EXPECT_TRUE(!node || !node->Record()) << "the node lets go of the record";
}

// The first load: a far station's parameter is bound, not made; its first change makes it, and so
// does a consumer's request. Parameters of this station and of station 0 are made at once.
TEST_F(EnableFlag, AFarParameterIsMadeOnItsFirstChangeOrOnRequest)
{
    records.SetObserver(nullptr);
    struct Case {
        const char* what;
        std::uint16_t station;
        std::uint16_t number;
        bool enabled;
        bool madeAtLoad;
    };
    const Case cases[] = {
        {"this station", 1, 1, true, true},
        {"station 0", 0, 2, true, true},
        {"far, changed later", 2, 3, true, false},
        {"far, asked for later", 3, 4, true, false},
        {"far and disabled", 3, 5, false, false},
        {"this station, disabled", 1, 6, false, false},
    };
    std::vector<CDescribe*> added;
    for (const Case& c : cases)
        added.push_back(records.Add(NewParameterRecord(c.station, c.number, c.enabled)));
    records.SetObserver(loader.get());
    {
        CStoreLockGuard store;
        loader->LoadAll();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(ObjectOfRecord(added[i]) != nullptr, cases[i].madeAtLoad);
        EXPECT_TRUE(Bound(added[i]));
        EXPECT_EQ(Word(added[i]), cases[i].madeAtLoad ? 1 : 0);
    }

    records.Changed(added[2]);
    EXPECT_NE(ObjectOfRecord(added[2]), nullptr);
    EXPECT_EQ(Word(added[2]), 1);
    {
        CStoreLockGuard store;
        EXPECT_TRUE(loader->ServeParameter(CGID_Par(3, 4).AsValue()));
        EXPECT_FALSE(loader->ServeParameter(CGID_Par(3, 5).AsValue())) << "a disabled one is not made";
        EXPECT_FALSE(loader->ServeParameter(CGID_Par(3, 9).AsValue())) << "no such record";
    }
    EXPECT_NE(ObjectOfRecord(added[3]), nullptr);
    EXPECT_EQ(Word(added[3]), 1);
    EXPECT_EQ(ObjectOfRecord(added[4]), nullptr);
}

// A parameter whose object no longer suits its record (its type changed) gets a new one.
TEST_F(EnableFlag, AnUnsuitableObjectIsMadeAgain)
{
    CDescribeOfParameter* p = records.Add(NewParameter(1, 50, CDescribeOfParameter::TypeString));
    p->SetStatusBit(CDescribe::StatusEnableWork, true);
    records.Changed(p);
    CInterParameter* before = Object(p);
    ASSERT_NE(before, nullptr);
    const std::string name = translator::TranslatorName(before);
    p->type = CDescribeOfParameter::TypeAnalog;
    records.Changed(p);
    ASSERT_NE(Object(p), nullptr);
    EXPECT_NE(std::string(translator::TranslatorName(Object(p))), name);
    EXPECT_EQ(records.itemData[p], 1u);
}

// Through the record store: the item word lives in the table of the list's proxy (SetEntryData).
class EnableFlagOnStore : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        Open();
        tree = std::make_unique<CTreeObject>();
        records = std::make_unique<CProxyRuntimeRecords>();
        SetRuntimeRecords(records.get());
        loader = std::make_unique<CRuntimeObjectLoader>(*records, *tree);
        CStoreLockGuard hold;
        loader->LoadAll();
    }
    void TearDown() override
    {
        paramtest::CloseStoreRuntime(records, loader, tree);
        StoreTest::TearDown();
    }
    void SetEnabled(CDescribe* record, bool on)
    {
        CInterListItem* list = List(CGID_List::GetGID_ListOfParameter());
        list->Lock();
        record->SetStatusBit(CDescribe::StatusEnableWork, on);
        list->CommitRecord(record, 1);
        list->Unlock();
        records->Flush();
    }

    std::unique_ptr<CTreeObject> tree;
    std::unique_ptr<CProxyRuntimeRecords> records;
    std::unique_ptr<CRuntimeObjectLoader> loader;
};

TEST_F(EnableFlagOnStore, TheItemWordFollowsTheServedState)
{
    storetest::Image image(IDI_EDescribeOfParameter);
    auto* p = image.as<CDescribeOfParameter>();
    p->gid = CGID_Par(1, 7);
    p->type = CDescribeOfParameter::TypeAnalog;
    p->gidDonor.AsRef() = 0xFFFFFFFFu;
    p->gidInput.AsRef() = 0xFFFFFFFFu;
    CDescribe* record = Add(CGID_List::GetGID_ListOfParameter(), image.record);
    ASSERT_NE(record, nullptr);
    records->Flush();
    const DWORD id = CGID_Par(1, 7).AsValue();
    EXPECT_EQ(loader->ObjectOf(RecordParameter, id), nullptr);
    EXPECT_EQ(records->ItemData(record), 0u);

    SetEnabled(record, true);
    EXPECT_NE(loader->ObjectOf(RecordParameter, id), nullptr);
    EXPECT_EQ(records->ItemData(record), 1u);

    SetEnabled(record, false);
    EXPECT_EQ(loader->ObjectOf(RecordParameter, id), nullptr);
    EXPECT_EQ(records->ItemData(record), 0u);
}

} // namespace
