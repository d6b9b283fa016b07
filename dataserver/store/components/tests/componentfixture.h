#pragma once
// The components' tests: a record store in a folder of its own per test (storetest::StoreTest), the
// process's server data component, and consumer windows that record notifications
// (inmemory::Recorder: a receiver, not the in-memory server).
#include "dataserver/store/components/listofitems.h"
#include "dataserver/store/components/parameter.h"
#include "dataserver/store/components/serverdata.h"
#include "dataserver/store/tests/storefixture.h"
#include "runtime/records/describe.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "tests/support/inmemoryrecorder.h"

#include <memory>

#include <string>

namespace comptest {

class ComponentTest : public storetest::StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A component from the runtime's creators (what every client calls), with one reference.
    IUlvoListOfItems* NewList();
    IUlvoParameter* NewParameter();
    // A list component created and opened on `list` with the reaction and mode given.
    IUlvoListOfItems* OpenList(const CGID_List& list, HWND window = nullptr, UINT base = 0, UINT mode = 0);
    // Adds a folder named `name` through the store; its record.
    CDescribeOfFolder* AddFolder(const char* name, DWORD number = 0xFFFFFFFFu);

    IUlvoServerData* server = nullptr;
};

// The same with the runtime side: the tree of runtime objects, its records through list proxies
// and the loader that makes a runtime object per record.
class RuntimeTest : public ComponentTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adds the parameter image (taken over, enabled) through the store; its runtime object exists
    // when this returns.
    CDescribeOfParameter* AddParameter(CDescribeOfParameter* image);

    std::unique_ptr<CTreeObject> tree;
    std::unique_ptr<CProxyRuntimeRecords> records;
    std::unique_ptr<CRuntimeObjectLoader> loader;
};

} // namespace comptest
