#pragma once
// Outgoing links: a data server reaches the data server of another station through one
// CActiveSocketThread (class 1, ids 3 and 4) with its hidden mailbox window CActiveSocketWnd, one
// channel (chanal.h) and, while a connection exists, one CActiveSocket (class 0, ids 1 and 2).
// The owner is the server registration link (serverreg.h), which gives the thread the link record
// of the far station, starts and stops it and receives its notifications (1039, 1048, 1052, 1053,
// 1057, 1062 to the owner's window).
//
// The window runs a state machine on its one-second tick (win::scaled(1000) ms):
//   1 close the connection   the socket closed and released, then state 3 with a countdown of 10
//   2 connect now            a socket made and its connect started (connectpath.h); state 4
//   3 wait                   the countdown runs down, then state 2
//   4 connecting             more than 20 ticks without the connect's end: state 1
//   5 connected              the channel's tick
// A lost connection (the socket closed, a silent far side, errors 10053, 12003, 12004, a connect
// that does not end within 21 ticks) is closed and connected again ten ticks later. The statistics
// go into the record about every 6 ticks.
//
// Stopping: Close (1027) sets the closing flag and tells the owner (1057); the next tick closes
// the socket, the window is destroyed once the socket is gone, and the thread's end is posted to
// the owner (1039, wParam the thread's handle).
#include "dataserver/net/asyncsocket.h"
#include "dataserver/net/chanal.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/linksocket.h"
#include "dataserver/net/netthread.h"
#include "dataserver/net/nettrace.h"

#include <atomic>
#include <memory>
#include <string>

constexpr int kClassActiveSocket = 0;
constexpr int kClassActiveSocketThread = 1;
enum : int {
    kIdInterActiveSocket = 1,
    kIdActiveSocket = 2,
    kIdInterActiveSocketThread = 3,
    kIdActiveSocketThread = 4,
};

class DATANEXUS_API CActiveSocket : public CInterCounted<CInterObj>, public CNetSocket {
public:
    CActiveSocket();
    ~CActiveSocket() override;
    int QueryObject(int id, void** out) override;

    void SetChannel(CChanalSocket* channel);
    void SetContext(LinkRecordPtr record, HWND window);
    DWORD Waiting() const { return BytesWaiting(); }
    // Writes the packet from `*position` on: 1 when all of it went, 0 when it is held back (the
    // socket would block, or failed: then the link is closed).
    int SendPacket(netpacket::PacketHeader* packet, std::uint32_t* position);
    // Reads what is waiting (the socket side of the packet format).
    void ReceivePackets();
    // Chooses the path and starts the connect.
    void ConnectFar();
    void TraceRegistered();
    bool IsClosedFlag() const { return m_closed; }

protected:
    int OnInit() override;
    int OnOpen() override;
    int OnClose(int wait) override;
    void OnSocketConnect(int error) override;
    void OnSocketSend(int error) override;
    void OnSocketReceive(int error) override;
    void OnSocketClose(int error) override;

private:
    void Report(const char* text, int error);
    void PostToWindow(UINT message, WPARAM wParam = 0);

    std::atomic<bool> m_closed{false}; // set when the far side closed or the socket was closed; read by the sender
    CPacketReader m_reader;
    CChanalSocket* m_channel = nullptr;
    LinkRecordPtr m_record;
    HWND m_window = nullptr;
    CString m_line;
    int m_linePosition = 0;
    std::unique_ptr<nettrace::LinkPage> m_page;
    std::string m_traceName;
};

class CActiveSocketWnd;

class DATANEXUS_API CActiveSocketThread : public CNetThread<CInterObj> {
public:
    CActiveSocketThread();
    ~CActiveSocketThread() override;
    int QueryObject(int id, void** out) override;
    // Copies the item and posts it as 1066 (wParam the copy) to the window, which frees it.
    int Deliver(void* item) override;
    void SetContext(LinkRecordPtr record);

protected:
    BOOL InitInstance() override;
    void ExitInstance() override;

private:
    LinkRecordPtr m_record;
    std::unique_ptr<CActiveSocketWnd> m_wnd;
};

class DATANEXUS_API CActiveSocketWnd : public CNetWindow {
public:
    CActiveSocketWnd(CActiveSocketThread* thread, LinkRecordPtr record);
    ~CActiveSocketWnd() override;

    int LinkState() const { return m_state; }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnTick();
    void SendNext();
    void UpdateStatistics();
    void CloseSocket();
    void PostOwner(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    CActiveSocketThread* m_thread;
    LinkRecordPtr m_record;
    CActiveSocket* m_socket = nullptr;
    CChanalSocket* m_channel = nullptr;
    CLinkSender m_sender;
    int m_state = 0;
    bool m_connected = false;
    bool m_closing = false;
    int m_ticks = 0;
    int m_countdown = 0;
    int m_attempts = 0;
};
