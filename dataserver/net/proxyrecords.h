#pragma once
// The record store as the runtime object tree and the station links see it, through list-item
// proxies (proxylistitem.h):
//
//   CProxyRuntimeRecords  IRuntimeRecords (dataserver/supervision/runtimerecords.h) over the
//                         store's lists: every kind is walked (inputs through the complexes' module
//                         lists and the modules' input lists); the station, parameter, interface
//                         device, user group, folder, complex and registrator lists (with the
//                         module list of every complex and the input list of every module, also
//                         of those added later) are followed by one proxy per list on
//                         a mailbox thread of its own. The lists' changes reach the observer there, after the change
//                         returned (a runtime object that writes its record while it opens is not
//                         told of it inside its own open), under the store lock as the store's
//                         own notifications (store lock before tree lock). Whoever builds the
//                         runtime side keeps that order too: the loader's LoadAll and CloseAll
//                         run under the store lock (CStoreLockGuard).
//   CProxyListSource      IExternListSource (externlist.h): each mirrored list is a proxy in queued
//                         mode whose notifications carry record handles; changes made through the
//                         view are not told to it (the proxy's quiet lock).
//
// Threads: the runtime records' observer is called on the mailbox thread; Flush waits until every
// change told so far has reached it. An extern list view is used on its registry's thread.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/externlist.h"
#include "dataserver/supervision/runtimerecords.h"

#include <atomic>
#include <memory>

class CInterListItem;

class DATANEXUS_API CProxyRuntimeRecords final : public IRuntimeRecords {
public:
    CProxyRuntimeRecords();
    ~CProxyRuntimeRecords();
    CProxyRuntimeRecords(const CProxyRuntimeRecords&) = delete;
    CProxyRuntimeRecords& operator=(const CProxyRuntimeRecords&) = delete;

    CDescribe* FindRecord(int kind, DWORD id) override;
    void ForEachRecord(int kind, const std::function<void(DWORD, CDescribe*)>& each) override;
    void AddRefRecord(CDescribe* record) override;
    void ReleaseRecord(CDescribe* record) override;
    int WriteRecord(CDescribe* record) override;
    void SetObserver(IRuntimeRecordsObserver* observer) override;
    // Kept in the table of the proxy that follows the record's list (SetEntryData).
    void CommitItemData(CDescribe* record, DWORD word) override;
    // The item word of the record in that table; 0xFFFFFFFF when no followed list holds it.
    DWORD ItemData(const CDescribe* record);

    // Waits until every change told so far has reached the observer.
    void Flush();

    class Mailbox;

private:
    std::unique_ptr<Mailbox> m_mailbox;
};

class DATANEXUS_API CProxyListSource final : public IExternListSource {
public:
    std::unique_ptr<IExternList> OpenList(const CGID_List& list) override;
};

// Walks a store list: each record of the ring in order (no reference kept), all under the store
// lock (`each` may take the tree lock, which comes after it, but must not wait for another thread).
DATANEXUS_API void ForEachListRecord(CInterListItem* list, const std::function<void(CDescribe*)>& each);
