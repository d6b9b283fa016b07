/*
 * Sets up and takes down what the component tests stand on: first the record store, then the
 * server data component, and for runtime tests the object tree, the record proxies and the loader
 * on top. Teardown goes the other way round. The helpers make list and parameter components and
 * add records through the store, and a creator that fails is reported as a failed expectation.
 */
#include "dataserver/store/components/tests/componentfixture.h"

#include "dataserver/net/tests/runtimefixture.h"

#include "dataserver/store/storelock.h"
#include "runtime/components/dllloaders.h"

#include <cstring>

namespace comptest {

void ComponentTest::SetUp()
{
    StoreTest::SetUp();
    // In mode 0 folder edits need no synchronisation service. A test that wants the routed path
    // sets another mode, and TearDown puts back -1.
    components::SetSyncRelayMode(0);
    Open();
    ASSERT_EQ(UlvoCreateServer(&server), 0);
    ASSERT_NE(server, nullptr);
}

void ComponentTest::TearDown()
{
    if (server)
        server->Release();
    server = nullptr;
    components::SetSyncRelayMode(-1);
    StoreTest::TearDown();
    // Counted after the server's own release, so a list or parameter component that a test forgot
    // fails here.
    EXPECT_EQ(CUnknown::LiveCount(), 0) << "every component of the test was released";
}

IUlvoListOfItems* ComponentTest::NewList()
{
    IUlvoListOfItems* list = nullptr;
    EXPECT_EQ(UlvoCreateList(&list), 0);
    return list;
}

IUlvoParameter* ComponentTest::NewParameter()
{
    IUlvoParameter* parameter = nullptr;
    EXPECT_EQ(UlvoCreateParameter(&parameter), 0);
    return parameter;
}

IUlvoListOfItems* ComponentTest::OpenList(const CGID_List& id, HWND window, UINT base, UINT mode)
{
    IUlvoListOfItems* list = NewList();
    if (!list)
        return nullptr;
    EXPECT_EQ(list->Create(), 0);
    list->SetList(id);
    list->SetMode(mode);
    // The 7 comes back as the word of the notifications.
    list->SetReaction(window, base, 7);
    list->Open();
    return list;
}

CDescribeOfFolder* ComponentTest::AddFolder(const char* name, DWORD number)
{
    storetest::Image f(IDI_EDescribeOfFolder);
    std::strncpy(f.as<CDescribeOfFolder>()->name, name, sizeof f.as<CDescribeOfFolder>()->name - 1);
    // The default number leaves the gid as the image was made with it.
    if (number != 0xFFFFFFFFu)
        f.as<CDescribeOfFolder>()->gid = CGID_Folder(number);
    return static_cast<CDescribeOfFolder*>(Add(CGID_List::GetGID_ListOfFolder(), f.record));
}

void RuntimeTest::SetUp()
{
    ComponentTest::SetUp();
    tree = std::make_unique<CTreeObject>();
    records = std::make_unique<CProxyRuntimeRecords>();
    SetRuntimeRecords(records.get());
    loader = std::make_unique<CRuntimeObjectLoader>(*records, *tree);
    records->SetObserver(loader.get());
    CStoreLockGuard hold; // the loader's order: store lock, then its own
    loader->LoadAll();
}

void RuntimeTest::TearDown()
{
    paramtest::CloseStoreRuntime(records, loader, tree);
    ComponentTest::TearDown();
}

CDescribeOfParameter* RuntimeTest::AddParameter(CDescribeOfParameter* image)
{
    image->status |= CDescribe::StatusEnableWork;
    auto* rec = static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), image));
    {
        CDescribe* made = image;
        CDescribe::ReleaseDescribe(made);
    }
    // Without the flush the runtime object might not exist yet when the caller gets the record.
    records->Flush();
    return rec;
}

} // namespace comptest
