#pragma once
// CNetSocket: an asynchronous IPv4 stream socket whose notifications arrive as messages at a
// mailbox window of the thread that owns it, the way a Windows socket selected for window
// notifications works. The links between stations use it for their outgoing, listening and
// incoming sockets; it lives here until a second user of sockets moves it to the platform.
//
// Notifications (virtual, called on the window's thread from Dispatch):
//   OnSocketConnect(error)  once per Connect: 0, or the error of a connect that failed;
//   OnSocketSend(0)         after a connect succeeded, and after a Send that would have blocked once
//                     the socket can write again;
//   OnSocketReceive(0)      bytes are waiting (again after every Dispatch while bytes remain);
//   OnSocketAccept(0)       a listening socket has a connection waiting;
//   OnSocketClose(error)    the far side closed (0) or the connection failed; once, after which only
//                     the bytes still waiting can be read.
// Errors are Windows socket codes (WSAEWOULDBLOCK, WSAECONNRESET ...), also in GetLastError.
//
// Mechanics: one process-wide notifier thread waits on every socket (epoll, one-shot); when a
// socket becomes ready it posts (message, id, events) to the socket's window; the window's
// handler calls CNetSocket::Dispatch(wParam, lParam), which finds the socket by id (ids of the
// process-wide handle table; a stale id finds nothing), calls the notification and arms the
// socket again. At most one notification of a socket is on its way at any time.
//
// Threads: create, use, close and destroy a socket on its window's thread; only ShutDown and
// BytesWaiting may be called from elsewhere. Nothing here blocks.
#include "dataserver/datanexus_api.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <cstdint>

class DATANEXUS_API CNetSocket {
public:
    CNetSocket();
    virtual ~CNetSocket();
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    // Makes the socket and routes its notifications to `window` as `message`. With `port` not 0
    // it is bound to that port (SO_REUSEADDR) of `bindAddress`, or of every local address when
    // that is null or empty. FALSE with the error.
    BOOL Create(HWND window, UINT message, unsigned port = 0, const char* bindAddress = nullptr);
    // Listens (after Create with a port). FALSE with the error.
    BOOL Listen(int backlog);
    // Starts a connect to an IPv4 address text and port: FALSE with WSAEWOULDBLOCK while it goes
    // on (OnConnect tells the end), TRUE when it connected at once, FALSE with another error.
    BOOL Connect(const char* address, unsigned port);
    // Takes a waiting connection into `into` (which must not be created), whose notifications go
    // to `window` as `message`; with a null window nothing is told until AttachWindow. FALSE with
    // the error (WSAEWOULDBLOCK when none waits).
    BOOL Accept(CNetSocket& into, HWND window, UINT message);
    // Routes the notifications to another window (on that window's thread) and starts them.
    void AttachWindow(HWND window, UINT message);
    // The bytes written (possibly fewer than asked), or -1 with the error (WSAEWOULDBLOCK: the
    // socket cannot take more now; OnSend tells when it can).
    int Send(const void* data, int length);
    // The bytes read, 0 when the far side has closed, or -1 with the error.
    int Receive(void* data, int length);
    // The bytes waiting to be read (FIONREAD); 0 without a socket.
    DWORD BytesWaiting() const;
    // Shuts the connection down both ways (any thread). FALSE with the error.
    BOOL ShutDown();
    // Closes the socket; no notification arrives after it. Nothing without a socket.
    void CloseSocket();
    // The far side's address text and port of a connected socket.
    BOOL GetPeerName(CString& address, UINT& port) const;
    // The port the socket is bound to.
    UINT LocalPort() const;
    BOOL IsCreated() const { return m_fd >= 0; }
    int GetLastError() const { return m_lastError; }

    // For the window handler of the notification message: finds the socket and notifies it.
    // FALSE when the id names no live socket (it was closed meanwhile).
    static BOOL Dispatch(WPARAM id, LPARAM events);

protected:
    virtual void OnSocketConnect(int error) {}
    virtual void OnSocketSend(int error) {}
    virtual void OnSocketReceive(int error) {}
    virtual void OnSocketAccept(int error) {}
    virtual void OnSocketClose(int error) {}

private:
    // Whether the far side ended the stream (or it failed): a readiness with no bytes waiting is no
    // proof, since a read made elsewhere may have taken the bytes the readiness was about.
    bool streamEnded() const;
    void Register(HWND window, UINT message);
    void Arm();
    void Notify(std::uint32_t events);
    int Fail(int error);

    int m_fd = -1;
    DWORD m_id = 0;
    HWND m_window = nullptr;
    UINT m_message = 0;
    bool m_listening = false;
    bool m_connecting = false;
    bool m_connected = false;
    bool m_wantWrite = false;
    bool m_closeTold = false;
    bool m_readPaused = false;
    bool m_readCalled = false;
    int m_lastError = 0;
};
