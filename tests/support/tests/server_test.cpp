// The server data component of the in-memory data server, and what all three components share.
#include "tests/support/tests/inmemorytestutil.h"

using namespace inmemorytest;
using inmemory::store;

namespace {
// Adds nothing to StoreTest, so tests that care about the number of live components check it
// themselves.
struct InMemoryServer : StoreTest {};
} // namespace

TEST_F(InMemoryServer, AnswersVersionTagAndServiceStates)
{
    // The station id is set before the server is made; both GetTag and Create report it.
    store().setStationId(7);
    IUlvoServerData* server = inmemory::createServer();
    DWORD version = 0;
    // GetVersion returns 1 where GetTag returns 0, so the return values here do not share one
    // meaning of success.
    EXPECT_EQ(server->GetVersion(&version), 1);
    EXPECT_EQ(version, 4096u);
    UINT_PTR tag = 0;
    EXPECT_EQ(server->GetTag(&tag), 0);
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(server->Create(), 7);

    struct Case {
        const char* name;
        int state;
        CString text;
    };
    // Names match in any case: SYNCRELAY gets the answer of a known service, not the unknown-key
    // text. An unknown key still returns 0 from the call and is told apart by its text.
    const Case cases[] = {
        {"ServicePoint", 2, cp1251(u8"Не требуется").data()},
        {"SYNCRELAY", 2, cp1251(u8"Не требуется").data()},
        {"lgst", 2, cp1251(u8"Не требуется").data()},
        {"lasterror", 0, ""},
        {"whatever", 0, cp1251(u8"Неизвестный ключ").data()},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a state left unwritten would be noticed.
        int state = -1;
        CString text;
        EXPECT_EQ(server->QueryServiceState(c.name, 0, &state, &text), 0);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // A state set by the test replaces the default 2, and the server that already exists reports
    // it.
    store().setServiceState("syncrelay", 1, "up");
    int state = -1;
    CString text;
    server->QueryServiceState("SyncRelay", 0, &state, &text);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(text, CString("up"));
    server->Release();
}

TEST_F(InMemoryServer, FindsObjectsByKind)
{
    const DWORD par = store().add(parameters(), *parameter(1, 5, "P5"));
    store().add(CGID_List::GID_ListOfFolder, *folder(3, "F3"));
    store().add(CGID_List::GID_ListOfStation, *station(2, "S2"));
    ASSERT_NE(par, 0xFFFFFFFFu);

    IUlvoServerData* server = inmemory::createServer();
    struct Case {
        DWORD id;
        int kind;
        int type; // 0: not found
    };
    // A number is looked up only within its kind: 2 is found as a station but not as a folder, and
    // 3 is found as a folder but not under kind 6.
    const Case cases[] = {
        {CGID_Par(1, 5).AsValue(), UlvoGidParameter, IDI_EDescribeOfParameter},
        {CGID_Par(1, 6).AsValue(), UlvoGidParameter, 0},
        {3, UlvoGidFolder, IDI_EDescribeOfFolder},
        {2, UlvoGidStation, IDI_EDescribeOfStation},
        {2, UlvoGidFolder, 0},
        {3, 6, 0},
    };
    for (const Case& c : cases) {
        // The non-null start value proves that a failed search writes null; the call returns 0
        // either way, so only the pointer tells.
        CDescribe* found = reinterpret_cast<CDescribe*>(1);
        EXPECT_EQ(server->FindObject(c.id, c.kind, &found), 0);
        if (c.type)
            ASSERT_TRUE(found && found->typeDescribe == c.type) << c.id << " kind " << c.kind;
        else
            EXPECT_EQ(found, nullptr) << c.id << " kind " << c.kind;
    }
    EXPECT_EQ(server->FindObject(1, 0, nullptr), 0);
    // The parameter's own id and the record id returned by add are different keys that must lead
    // to the same record object.
    EXPECT_EQ(store().find(inmemory::ObjectKind::Parameter, CGID_Par(1, 5).AsValue()),
              store().record(parameters(), par));
    server->Release();
}

TEST_F(InMemoryServer, ComponentsAnswerTheirInterfacesAndCount)
{
    EXPECT_EQ(store().liveComponents(), 0);
    IUlvoUnknown* made[3] = {};
    ASSERT_EQ(inmemory::createServerComponent(&made[0]), 0);
    ASSERT_EQ(inmemory::createListComponent(&made[1]), 0);
    ASSERT_EQ(inmemory::createParameterComponent(&made[2]), 0);
    // A null output pointer is refused with 1 and creates nothing, so the count below stays at 3.
    EXPECT_EQ(inmemory::createListComponent(nullptr), 1);
    EXPECT_EQ(store().liveComponents(), 3);

    const DWORD own[3] = {IID_IUlvoServerDataNumber, IID_IUlvoListOfItemsNumber, IID_IUlvoParameterNumber};
    // The list and parameter components hold their server: they go first.
    for (int i = 2; i >= 0; --i) {
        for (DWORD number : {IID_IUlvoUnknownNumber, IID_IUlvoObjectNumber, own[i]}) {
            IUlvoUnknown* got = nullptr;
            // QueryInterface returns non-zero on success and 0 on failure, the reverse of the COM
            // habit. Each success adds a reference, which must be released for the final Release
            // to reach 0.
            EXPECT_NE(made[i]->QueryInterface(ULVOIID{number}, &got), 0);
            EXPECT_EQ(got, made[i]);
            got->Release();
        }
        IUlvoUnknown* got = made[i];
        // Each component is asked for its neighbour's interface: the parameter for the server's,
        // the list for the parameter's, the server for the list's. The refusal must also overwrite
        // got with null.
        EXPECT_EQ(made[i]->QueryInterface(ULVOIID{own[(i + 1) % 3]}, &got), 0);
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(made[i]->Release(), 0);
    }
    EXPECT_EQ(store().liveComponents(), 0);
}

TEST_F(InMemoryServer, ListsAreFoundOnlyWhileTheProcessHasAServer)
{
    store().add(parameters(), *parameter(1, 1, "P1"));
    IUlvoListOfItems* list = inmemory::createList();
    list->Create();
    list->SetList(parameters());
    list->Open();
    int count = -1;
    list->GetCount(&count);
    EXPECT_EQ(count, 0);

    IUlvoServerData* server = inmemory::createServer();
    // The list must be opened again: the count of 0 came from the Open made while there was no
    // server.
    list->Open();
    list->GetCount(&count);
    EXPECT_EQ(count, 1);
    server->Release();
    list->Release();
}

TEST_F(InMemoryServer, ComponentsBindToTheServerOfTheirThread)
{
    IUlvoServerData* mine = inmemory::createServer();
    IUlvoListOfItems* list = inmemory::createList();
    IUlvoParameter* par = inmemory::createParameter();
    EXPECT_EQ(list->GetServerData(), mine);
    EXPECT_EQ(par->GetServerObject(), mine);

    // A server of another thread is not taken; one of this thread is.
    IUlvoServerData* other = nullptr;
    // The join ensures that other is set before it is used, and the server outlives the thread
    // that made it.
    std::thread([&] { other = inmemory::createServer(); }).join();
    list->SetServer(other);
    EXPECT_EQ(list->GetServerData(), mine);
    // A second server on this thread does not take over by itself; the list moves to it only
    // through SetServer.
    IUlvoServerData* second = inmemory::createServer();
    list->SetServer(second);
    EXPECT_EQ(list->GetServerData(), second);

    // A refused change passes its reason to the server's last error.
    store().add(parameters(), *parameter(1, 1, "P1"));
    store().refuseChanges("no");
    list->Create();
    list->SetList(parameters());
    list->Open();
    CDescribe* r = nullptr;
    // First selects the record that Uodate then tries to store; the refusal set above makes Uodate
    // return 1.
    list->First(&r);
    EXPECT_EQ(list->Uodate(), 1);
    int state = 0;
    CString text;
    // The reason is read from second because the list was moved to it. Without a refusal this key
    // gives 0 and an empty text.
    second->QueryServiceState("lasterror", 0, &state, &text);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(text, CString("no"));

    list->Release();
    par->Release();
    other->Release();
    second->Release();
    mine->Release();
    EXPECT_EQ(store().liveComponents(), 0);
}
