#pragma once
// The passive-side worker: when another station's data server has connected here and registered
// (an incoming link, listensocket.h), this station serves that station's requests for its own
// parameters and lists on a thread of its own, CPSWorkThread (class 4, ids 10 and 11) with its
// hidden window CPSWorkWnd. It receives the far station's parameter items (class 5) and list
// items (class 4), makes and ends the far network proxies (proxynet.h) that forward parameter
// events to the far station, answers last-event and information queries, and hands list items to
// its extern list registry (externlist.h).
//
// The worker is the owner object of the incoming link: its handle goes into the registration this
// side sends first (at the worker's start), and items the far side addresses to it reach Deliver,
// which queues copies for the window (message 1066, kind 21). Far proxies send to the registry's
// far owner word, which is 0 until the far side has opened its first list here, so nothing is sent
// to the far side before it can receive it; the far owner must be the one the far registration
// named.
//
// Bounds on what a far side can make here: at most kMaxFarProxies far proxies per link (an open
// beyond it is refused and traced); the nodes it names are made through the tree's bounded
// on-demand nodes.
#include "dataserver/net/externlist.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/netthread.h"
#include "dataserver/net/proxynet.h"

#include <map>
#include <memory>

constexpr int kClassPSWorkThread = 4;
enum : int { kIdInterPSWorkThread = 10, kIdPSWorkThread = 11 };
constexpr std::size_t kMaxFarProxies = 65536;

class CPSWorkWnd;

class DATANEXUS_API CPSWorkThread : public CNetThread<CInterObj> {
public:
    CPSWorkThread();
    ~CPSWorkThread() override;
    int QueryObject(int id, void** out) override;
    // Queues a copy of the item for the window (kind 21 of message 1066); 1.
    int Deliver(void* item) override;

    void SetFarRecord(LinkRecordPtr record) { m_record = std::move(record); }
    void SetPassiveWindow(HWND window) { m_passiveWindow = window; }
    // The far owner handle of the far registration (the first ListOpen must name it).
    void SetFarOwner(DWORD owner);

    // Tests: far proxies alive, the registry's far owner.
    struct State {
        std::size_t farProxies = 0;
        DWORD farOwner = 0;
        int entries = 0;
    };
    State Snapshot();

protected:
    BOOL InitInstance() override;
    void ExitInstance() override;
    BOOL AfterStart() override;

private:
    LinkRecordPtr m_record;
    HWND m_passiveWindow = nullptr;
    HANDLE m_started = nullptr;
    std::unique_ptr<CPSWorkWnd> m_wnd;
};

class DATANEXUS_API CPSWorkWnd : public CNetWindow {
public:
    CPSWorkWnd(CPSWorkThread* thread, LinkRecordPtr record);
    ~CPSWorkWnd() override;
    CPSWorkThread::State Snapshot();

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnStarted(HANDLE started);
    void OnPostedItems(LPARAM queue);
    void OnItem(const CItemHead* item);
    void OnParameterItem(const CItemHead* item);
    void EndFarProxies();
    CProxyNetFarParameter* FindProxy(DWORD key);
    bool HasChannel();
    void SendAnswer(CItemHead* item);

    CPSWorkThread* m_thread;
    LinkRecordPtr m_record;
    DWORD m_mailbox = 0;
    ExternListRegistry m_registry;
    std::map<DWORD, CProxyNetFarParameter*> m_proxies; // by own identity; one reference each
    bool m_closing = false;
};
