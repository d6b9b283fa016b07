#pragma once
// The record store behind the two seams that the station network and the parameter runtime expect
// of the parts still to come: the runtime records of the tree (IRuntimeRecords, what the main
// window's list proxies give the loader) and the lists that links mirror (IExternListSource, what
// the list component's proxies give the extern list entries). Built on the store's lists and their
// clients; the test host of two stations runs on them. The supervision and the list component
// replace them with the real main window and list proxies.
#include "dataserver/net/externlist.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/supervision/runtimerecords.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace nettest {

// IRuntimeRecords over the parameter and station lists of the store. The lists' changes reach the
// observer on a thread of its own, after the change returned (as the main window's list proxies
// post them): a runtime object that writes its record while it opens is not told of it inside its
// own open.
class StoreRuntimeRecords final : public IRuntimeRecords {
public:
    StoreRuntimeRecords();
    ~StoreRuntimeRecords();
    CDescribe* FindRecord(int kind, DWORD id) override;
    void ForEachRecord(int kind, const std::function<void(DWORD, CDescribe*)>& each) override;
    void AddRefRecord(CDescribe* record) override;
    void ReleaseRecord(CDescribe* record) override;
    int WriteRecord(CDescribe* record) override;
    void SetObserver(IRuntimeRecordsObserver* observer) override;

    // Waits until every change told so far has reached the observer.
    void Flush();

private:
    class Client;
    class Mailbox;
    std::vector<std::pair<CInterListItem*, Client*>> m_clients;
    std::atomic<IRuntimeRecordsObserver*> m_observer{nullptr};
    std::unique_ptr<Mailbox> m_mailbox;
};

// IExternListSource over the store's open lists.
class StoreListSource final : public IExternListSource {
public:
    std::unique_ptr<IExternList> OpenList(const CGID_List& list) override;
};

// Walks a store list: each record of the ring in order (no reference kept).
void ForEachStoreRecord(CInterListItem* list, const std::function<void(CDescribe*)>& each);

} // namespace nettest
