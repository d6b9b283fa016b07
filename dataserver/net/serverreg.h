#pragma once
// The server registration link: for every far station whose data server this station uses, one
// CServerRegThread (class 8, ids 18 and 19; the connection object of the far station's outgoing
// connection record, netconnection.h) with its hidden window CServerRegWnd. It makes the outgoing
// connection (activesocket.h) and follows its life, mirrors the far server's lists through its
// extern list registry (externlist.h), makes a requester proxy (proxynet.h) for every node of a
// parameter of that station that is wanted here, opens them once the far server registered,
// closes them when the channel closes, takes the far station's parameter items, and keeps the
// last-event and information queries that wait for the far station's answer (answered negatively
// after about three expiry passes of 3 s).
//
// The link is the station's object in the runtime object tree (CTreeObject::SetStationObject):
// the main window hands it the nodes of far parameters that consumers want through
// NetQueryService (any thread), which queues them; the queue is served once the far server has
// registered.
//
// Lists mirrored (entries made once per link when its net resources start):
//   - on the link to the configuration server (unless this station's server address is one of the
//     wks9 or wks10 servers): stations, interface devices (the word at 124 is 1), user groups;
//   - parameters of the far station (the station word at 64), with the transit part of the
//     location mode chosen by the far server's address: 712 bytes, or 628 in mode 15 and 372 in
//     mode 12 (deployment settings "LocationMode15Prefix" and "LocationMode12Prefix", empty by
//     default), when the migration to the synchronisation service is below stage 2 or a mode was
//     chosen.
//
// Items of the link reach the thread's Deliver (the link's owner object; its handle is announced
// in our registration), which queues copies for the window (message 1066, kind 21).
#include "dataserver/net/activesocket.h"
#include "dataserver/net/externlist.h"
#include "dataserver/net/netconnection.h"
#include "dataserver/net/proxynet.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

constexpr int kClassServerRegThread = 8;
enum : int { kIdInterServerRegThread = 18, kIdServerRegThread = 19 };

class CServerRegWnd;

class DATANEXUS_API CServerRegThread : public CNetConnectionThread {
public:
    CServerRegThread();
    ~CServerRegThread() override;
    int QueryObject(int id, void** out) override;
    // Queues a copy of the item for the window (kind 21 of message 1066); 1.
    int Deliver(void* item) override;
    void TakeRecord(LinkRecordPtr record) override;
    const LinkRecordPtr& Record() const { return m_record; }
    // Hands the node of a far parameter to the window's service queue.
    void QueryService(CTreeObjectNode* node);

    // Tests and statistics (taken on the link's thread's data under its lock).
    struct State {
        bool channelOpen = false;
        bool parametersOpened = false;
        DWORD farAddress = 0;
        std::size_t nodes = 0;
        std::size_t pendingQueries = 0;
        int readyEntries = 0;
        int entries = 0;
    };
    State Snapshot();

protected:
    BOOL InitInstance() override;
    void ExitInstance() override;

private:
    std::mutex m_wndMutex;
    LinkRecordPtr m_record;
    std::unique_ptr<CServerRegWnd> m_wnd;
};

class DATANEXUS_API CServerRegWnd : public CNetWindow {
public:
    CServerRegWnd(CServerRegThread* thread, LinkRecordPtr record);
    ~CServerRegWnd() override;

    void QueryService(CTreeObjectNode* node);
    CServerRegThread::State Snapshot();

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Pending {
        DWORD tag;
        CQueryReply* reply;
        int countdown;
    };
    void NotifyOwner();
    void CreateSocketThread();
    void OnOpenedObj(WPARAM wParam, LPARAM lParam);
    void OnChanalOpened();
    void OnChanalClosed();
    void OnFarRegistered(CItemHead* item);
    void ScanPendingRequests();
    int CreateProxyNetPar(CTreeObjectNode* node, bool queryService);
    void OpenParameters();
    void InitNetResources();
    void OnPostedItems(LPARAM queue);
    void OnItem(const CItemHead* item);
    void OnParameterItem(const CItemHead* item);
    void OnAnswer(const CItemHead* item, bool information);
    void Deliver(Pending& pending, bool information);
    void ExpirePending(bool all);
    void OnTimer();
    void OnStop(WPARAM wParam);
    void OnClosedObj(WPARAM wParam);
    void OnDestroyObj(WPARAM wParam);
    void ReleaseListAndPar();
    // Detaches one requester proxy (closing it at the owner while linked), takes it off its node
    // and drops the set's reference; the caller removes the set's entry.
    void ReleaseProxy(CTreeObjectNode* node, CProxyNetParameter* proxy);
    // A requester proxy's node has a string parameter's record now: the proxy goes.
    void OnProxyRecord(WPARAM word);
    CProxyNetParameter* ProxyOf(CTreeObjectNode* node);
    void SetLinkUp(bool up);

    CServerRegThread* m_thread;
    LinkRecordPtr m_record;
    DWORD m_station = 0xFFFFFFFFu;
    DWORD m_mailbox = 0;
    CActiveSocketThread* m_socketThread = nullptr;
    std::atomic<DWORD> m_farAddress{0};
    ExternListRegistry m_registry;
    std::map<CTreeObjectNode*, CProxyNetParameter*> m_nodes; // one reference each
    std::mutex m_serviceMutex;
    std::deque<CTreeObjectNode*> m_service;
    bool m_servicePosted = false;
    std::vector<Pending> m_pendingLast;
    std::vector<Pending> m_pendingInfo;
    bool m_notified = false;
    bool m_parametersOpened = false;
    bool m_channelOpen = false;
    bool m_shouldClose = false;
    bool m_closing = false;
    bool m_netInitialised = false;
    bool m_destroyPending = false;
    DWORD m_destroyIdentity = 0;
    int m_locationMode = 0;
    ULONGLONG m_lastExpiry = 0;
    int m_openedAnswers = 0;
    std::unique_ptr<nettrace::LinkPage> m_page;
    std::mutex m_snapshotMutex;
};

// The main window's way to the link of a far parameter's station: the link's QueryService, or
// nothing when the station has no link (any thread).
DATANEXUS_API void NetQueryService(CTreeObjectNode* node);
