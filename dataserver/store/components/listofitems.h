#pragma once
// CUlvoListOfItems: the list-of-records component (IUlvoListOfItems,
// dataserver/store/ulvolistofitems.h). It holds the list identifier, its tag, its server and its
// name and forwards every item operation to its list proxy (dataserver/net/proxylistitem.h), which
// keeps the consumer's table and sends the notifications.
//
// The seam with the clients:
//   - Open finds the list among the store's open lists while the process has a server (the first
//     server data component made); the list proxy then fills its table and notifies;
//   - AddNewObject writes the new record's identifier and list back into the caller's image, so
//     that the typed lists of core/ find what they appended;
//   - a deleted record's item stays in place without record, and the count does not fall, until
//     the consumer releases it (RemoveEmptyItem): indexes stay stable within one batch.
//
// Record changes of folders (and of parameters from migration level 3) are routed through the
// synchronisation service's profile management while the project uses that service
// (components::SyncRelayMode not 0): sent through the data server's service point client
// (ServicePointDataCommand) and awaited until the service answers, the router goes away or five
// minutes pass. When nothing could be sent the change fails at once, so a caller never waits for
// a reply nobody was asked for. The record changes only when the service's stream comes back.
//
// Threads: free-threaded; item operations run in the caller's thread under the proxy's lock.
#include "dataserver/store/components/serverdata.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/records/gid.h"

#include <mutex>

class CProxyListItem;

class DATANEXUS_API CUlvoListOfItems final : public CUnknown, public IUlvoListOfItems {
public:
    ULVO_COMPONENT_ON_HEAP(components::ListComponentHeap)

    CUlvoListOfItems();

    int AddRef() override { return DelegateAddRef(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    int Release() override { return DelegateRelease(); }

#include "dataserver/store/components/listofitemsslots.inc"

    // The text becomes the last error of this component and of its server.
    void SetLastError(const CString& text);
    CProxyListItem* Proxy() const { return m_proxy; }
    // The list's text with the label once opened.
    CString Name() const override;

protected:
    ~CUlvoListOfItems() override;
    void* FindInterface(REFIID iid) override;

private:
    enum ProfileAction { ProfileAdd, ProfileChange, ProfileDelete };
    // 0 done directly (or nothing to do), 1 refused; the change itself in `direct`. A routed
    // change goes to the synchronisation service instead (Profile).
    template <class Direct>
    HRESULT Change(const char* operation, Direct direct, ProfileAction action, CDescribe* record);
    // One change sent to the synchronisation service and its answer awaited: 0 done, 1 failed
    // (the last error says why). `record` is the caller's image for an add, else the current item.
    HRESULT Profile(ProfileAction action, int type, CDescribe* record);
    void DropProxy();

    mutable std::mutex m_mutex;
    UINT_PTR m_tag = static_cast<UINT_PTR>(-1);
    CGID_List m_list{0xFFFFFFFFu, 0xFFFFFFFFu};
    CProxyListItem* m_proxy = nullptr;
    CServerBinding m_server;
    CString m_lastError;
    CString m_name;
};
