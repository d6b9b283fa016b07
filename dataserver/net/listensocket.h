#pragma once
// The listener and the incoming links. A data server accepts the links of other stations on one
// listening socket, run by CListenSocketThread (class 6, ids 14 and 15; the connection object of
// this station's listener record, netconnection.h) with its window CListenSocketWnd and the socket
// CListenSocket (class 5, ids 12 and 13). For every accepted connection it adds a client record
// (kind 2) to its list of clients and starts an incoming link: CPassiveSocket (class 2, ids 6 and
// 7) with CPassiveSocketThread (class 3, ids 8 and 9) and its window CPassiveSocketWnd, a channel
// and a passive-side worker (psworker.h) that serves the far station's requests.
//
// The listening port is 1001 on station 1, else the listener record's port; the socket listens on
// every address, or only on the record's address when that is a loopback address (the tests).
//
// An incoming link is shut down through the listener: its window posts 1057 to the listener (on
// stop, on silence, on errors 12003 and 12004, and when the far station is refused), the listener
// shuts the socket down, the link closes its channel, stops its worker and ends; the listener then
// waits for the link's thread, releases the socket and removes the client record. Stopping the
// listener closes the listen socket, stops every link, and ends the listener once the last link
// has ended.
//
// Hostile hosts: an incoming link whose far side has not registered within
// LinkLimits::registerTicks is shut down (chanal.h), and while links wait for their registration
// at most LinkLimits::unregisteredLinks of them, and unregisteredPerAddress from one address, are
// kept: a connection past either bound is closed at once, before any thread is made for it, and
// traced ("refused a connection from ...").
//
// Client records live in memory, one per link, while the link lives (ClientRecords).
#include "dataserver/net/asyncsocket.h"
#include "dataserver/net/chanal.h"
#include "dataserver/net/linksocket.h"
#include "dataserver/net/netconnection.h"
#include "dataserver/net/nettrace.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr int kClassPassiveSocket = 2;
constexpr int kClassPassiveSocketThread = 3;
constexpr int kClassListenSocket = 5;
constexpr int kClassListenSocketThread = 6;
enum : int {
    kIdInterPassiveSocket = 6,
    kIdPassiveSocket = 7,
    kIdInterPassiveSocketThread = 8,
    kIdPassiveSocketThread = 9,
    kIdInterListenSocket = 12,
    kIdListenSocket = 13,
    kIdInterListenSocketThread = 14,
    kIdListenSocketThread = 15,
};

class CPassiveSocketThread;
class CPassiveSocketWnd;
class CListenSocketWnd;

class DATANEXUS_API CListenSocket : public CInterCounted<CInterObj>, public CNetSocket {
public:
    int QueryObject(int id, void** out) override;
    void SetContext(LinkRecordPtr record) { m_record = std::move(record); }
    void SetWindow(CListenSocketWnd* window) { m_window = window; }
    int LastSocketError() const { return m_error; }
    CString ErrorText() const;
    // The port it listens on (after Init).
    UINT Port() const { return LocalPort(); }

protected:
    int OnInit() override;
    int OnOpen() override { return 1; }
    int OnClose(int) override { return 1; }
    void OnSocketAccept(int error) override;

private:
    LinkRecordPtr m_record;
    CListenSocketWnd* m_window = nullptr;
    int m_error = 0;
};

class DATANEXUS_API CPassiveSocket : public CInterCounted<CInterObj>, public CNetSocket {
public:
    CPassiveSocket();
    ~CPassiveSocket() override;
    int QueryObject(int id, void** out) override;

    void SetChannel(CChanalSocket* channel);
    void SetLinkRecord(LinkRecordPtr listener) { m_listener = std::move(listener); }
    void SetClientRecord(LinkRecordPtr client);
    void SetListenerWindow(HWND window) { m_listenerWindow = window; }
    // The peer's address and port into the client record.
    void TakePeerName();
    int SendPacket(netpacket::PacketHeader* packet, std::uint32_t* position);
    void ReceivePackets();
    // Shuts the socket down both ways and posts 1058 to the link's window (any thread).
    void ShutDownChanal();
    // Closes the socket under the socket lock (the link's window, when it goes).
    void CloseStream();
    CPassiveSocketThread* Thread() const { return m_thread; }
    HANDLE ThreadHandle() const;
    bool IsClosedFlag() const { return m_closed; }
    const LinkRecordPtr& Client() const { return m_client; }

protected:
    int OnInit() override;
    int OnOpen() override;
    int OnClose(int wait) override;
    void OnSocketSend(int error) override;
    void OnSocketReceive(int error) override;
    void OnSocketClose(int error) override;

private:
    void Fail(const char* text, int error);
    void PostToLink(UINT message);

    std::recursive_mutex m_lock; // the listener shuts the socket down from its thread
    CPassiveSocketThread* m_thread = nullptr;
    std::atomic<bool> m_closed{true}; // read by the sending thread
    CPacketReader m_reader;
    CChanalSocket* m_channel = nullptr;
    LinkRecordPtr m_listener;
    LinkRecordPtr m_client;
    HWND m_listenerWindow = nullptr;
    std::unique_ptr<nettrace::LinkPage> m_page;
};

class DATANEXUS_API CPassiveSocketThread : public CNetThread<CInterObj> {
public:
    CPassiveSocketThread();
    ~CPassiveSocketThread() override;
    int QueryObject(int id, void** out) override;
    int Deliver(void* item) override;
    void SetSocket(CPassiveSocket* socket) { m_socket = socket; }
    void SetLinkRecord(LinkRecordPtr listener) { m_listener = std::move(listener); }
    void SetClientRecord(LinkRecordPtr client) { m_client = std::move(client); }
    void SetListenerWindow(HWND window) { m_listenerWindow = window; }

protected:
    BOOL InitInstance() override;
    void ExitInstance() override;
    BOOL AfterStart() override;

private:
    CPassiveSocket* m_socket = nullptr; // the socket owns this thread
    LinkRecordPtr m_listener;
    LinkRecordPtr m_client;
    HWND m_listenerWindow = nullptr;
    HANDLE m_started = nullptr;
    std::unique_ptr<CPassiveSocketWnd> m_wnd;
};

class DATANEXUS_API CPassiveSocketWnd : public CNetWindow {
public:
    CPassiveSocketWnd(CPassiveSocket* socket, LinkRecordPtr listener, LinkRecordPtr client, HWND listenerWindow);
    ~CPassiveSocketWnd() override;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SendNext();
    void StopWorker();
    void PostListener(UINT message);
    void UpdateStatistics();

    CPassiveSocket* m_socket;
    LinkRecordPtr m_listener;
    LinkRecordPtr m_client;
    HWND m_listenerWindow;
    CChanalSocket* m_channel = nullptr;
    CInterObj* m_worker = nullptr;
    CLinkSender m_sender;
    bool m_closing = false;
    int m_ticks = 0;
};

class DATANEXUS_API CListenSocketThread : public CNetConnectionThread {
public:
    CListenSocketThread();
    ~CListenSocketThread() override;
    int QueryObject(int id, void** out) override;
    int Deliver(void* item) override;
    void TakeRecord(LinkRecordPtr record) override { m_record = std::move(record); }
    const LinkRecordPtr& Record() const { return m_record; }

    // Tests and statistics: the links running now, the port listened on (0 before).
    int RunningLinks();
    UINT Port();
    // The client records of the running links (copies of the pointers).
    std::vector<LinkRecordPtr> Clients();

protected:
    BOOL InitInstance() override;
    void ExitInstance() override;

private:
    LinkRecordPtr m_record;
    std::unique_ptr<CListenSocketWnd> m_wnd;
};

class DATANEXUS_API CListenSocketWnd : public CNetWindow {
public:
    explicit CListenSocketWnd(LinkRecordPtr record);
    ~CListenSocketWnd() override;

    // From the listen socket's accept notification (this window's thread).
    void Accept();
    int RunningLinks();
    UINT Port();
    std::vector<LinkRecordPtr> Clients();

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Link {
        LinkRecordPtr client;
        CPassiveSocket* socket = nullptr;
        std::int32_t id = 0;
        CString address;         // the peer's
        bool registered = false; // the far registration was accepted
    };
    void Start();
    // Why a new connection from `address` is refused (the bounds of LinkLimits on links not yet
    // registered), or null.
    const char* RefuseUnregistered(const CString& address);
    void MarkRegistered(std::int32_t id);
    void LinkEnded(std::int32_t id);
    void CheckEnd();

    LinkRecordPtr m_record;
    CListenSocket* m_listen = nullptr;
    bool m_closing = false;
    int m_started = 0;
    int m_running = 0;
    std::int32_t m_nextClient = 1;
    std::mutex m_linksMutex;
    std::vector<Link> m_links;
    std::unique_ptr<nettrace::LinkPage> m_page;
};
