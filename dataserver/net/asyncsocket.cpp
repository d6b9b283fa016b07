// Asynchronous stream sockets with notifications posted to a mailbox window.
#include "dataserver/net/asyncsocket.h"

#include "platform/win/errors.h"
#include "platform/win/handletable.h"
#include "platform/winmsg/winmsg.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Turns epoll readiness into window messages and those back into virtual notifications. The socket
// methods work on a non-blocking descriptor and call Arm, which asks the notifier for one event;
// the notifier's thread posts that event to the routed window, and Dispatch leads it to Notify,
// which calls the handler and then usually arms again. Routes and posts awaiting a retry are
// shared between threads under one mutex, while a socket's own flags have no lock. A socket must
// be registered before it is armed, because an event whose id has no route is dropped.
int wsaOf(int err)
{
    switch (err) {
    case 0: return 0;
    case EPIPE: return static_cast<int>(WSAECONNRESET);
    case EAGAIN: return static_cast<int>(WSAEWOULDBLOCK);
    default: return static_cast<int>(win::errorFromErrno(err));
    }
}

// The one notifier thread of the process.
class Notifier {
public:
    static Notifier& Instance()
    {
        static Notifier* n = new Notifier; // never destroyed: its thread waits until the process ends
        return *n;
    }

    void Add(DWORD id, int fd, HWND window, UINT message)
    {
        std::lock_guard hold(m_mutex);
        // Replaces an existing route, which is how AttachWindow moves a socket to another window
        // under the same id.
        m_routes[id] = Route{fd, window, message};
    }
    void Remove(DWORD id, int fd)
    {
        // Post holds this mutex while it posts, so a message is either posted before the removal
        // or finds no route.
        std::lock_guard hold(m_mutex);
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        m_routes.erase(id);
        std::erase_if(m_retry, [id](const Pending& p) { return p.id == id; });
    }
    void Arm(DWORD id, int fd, std::uint32_t events)
    {
        epoll_event e{};
        // After one event the descriptor stays silent until it is armed again, so unread bytes do
        // not make the notifier thread spin.
        e.events = events | EPOLLONESHOT;
        e.data.u32 = id;
        // The first arming finds the descriptor absent from the epoll set and adds it; later ones
        // re-enable it. Epoll looks at the readiness at that moment, so whatever arrived while the
        // descriptor was silent is reported at once.
        if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &e) != 0 && errno == ENOENT)
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
    }

private:
    struct Route {
        int fd;
        HWND window;
        UINT message;
    };
    struct Pending {
        DWORD id;
        std::uint32_t events;
    };

    Notifier()
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        std::thread([this] { Run(); }).detach();
    }

    // Posts a notification; false when the window's queue is full (tried again shortly).
    bool Post(DWORD id, std::uint32_t events)
    {
        std::lock_guard hold(m_mutex);
        auto it = m_routes.find(id);
        // True means nothing is left to do, which includes dropping the event of a socket closed
        // in the meantime.
        if (it == m_routes.end())
            return true;
        if (PostMessageA(it->second.window, it->second.message, id, static_cast<LPARAM>(events)))
            return true;
        // A failed post to a living window is taken as a full queue and kept for a retry; with the
        // window gone a retry would never end, so the route goes instead.
        if (!IsWindow(it->second.window)) {
            m_routes.erase(it);
            return true;
        }
        return false;
    }

    void Run()
    {
        epoll_event events[64];
        for (;;) {
            int timeout = -1;
            {
                // Entries are added to m_retry by this thread alone, so one cannot appear during
                // an endless wait.
                std::lock_guard hold(m_mutex);
                if (!m_retry.empty())
                    timeout = 10;
            }
            // A failed wait, for example one interrupted by a signal, gives -1; the loop over the
            // events then does nothing and the wait starts again.
            const int n = epoll_wait(m_epoll, events, 64, timeout);
            std::vector<Pending> retry;
            {
                std::lock_guard hold(m_mutex);
                // Taken out before posting, because Post locks the same mutex and it is not
                // recursive.
                retry.swap(m_retry);
            }
            for (const Pending& p : retry)
                if (!Post(p.id, p.events)) {
                    std::lock_guard hold(m_mutex);
                    m_retry.push_back(p);
                }
            for (int i = 0; i < n; ++i)
                if (!Post(events[i].data.u32, events[i].events)) {
                    std::lock_guard hold(m_mutex);
                    m_retry.push_back(Pending{events[i].data.u32, events[i].events});
                }
        }
    }

    int m_epoll = -1;
    std::mutex m_mutex;
    std::map<DWORD, Route> m_routes;
    // Events that could not be posted yet. Their one-shot arming is already used up, so epoll
    // would not report them a second time.
    std::vector<Pending> m_retry;
};

// Not null while Dispatch runs a notification on this thread. Send and Receive then skip Arm,
// since Notify arms the socket it is serving after the handler returns.
thread_local bool* tInNotify = nullptr;

} // namespace

CNetSocket::CNetSocket() = default;

CNetSocket::~CNetSocket() { CloseSocket(); }

int CNetSocket::Fail(int error)
{
    m_lastError = error;
    ::SetLastError(static_cast<DWORD>(error));
    return error;
}

BOOL CNetSocket::Create(HWND window, UINT message, unsigned port, const char* bindAddress)
{
    if (m_fd >= 0)
        return FALSE;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail(wsaOf(errno));
        return FALSE;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Without a port the socket stays unbound, and the system picks a local port at the connect.
    if (port) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bindAddress && *bindAddress && ::inet_pton(AF_INET, bindAddress, &a.sin_addr) != 1) {
            Fail(static_cast<int>(WSAEINVAL));
            ::close(fd);
            return FALSE;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // The error is taken before close, which may change errno.
            Fail(wsaOf(errno));
            ::close(fd);
            return FALSE;
        }
    }
    // Set only after every step that can fail, so a failed Create leaves the object uncreated and
    // it can be tried again.
    m_fd = fd;
    m_listening = m_connecting = m_connected = m_wantWrite = m_closeTold = m_readPaused = false;
    Register(window, message);
    return TRUE;
}

void CNetSocket::Register(HWND window, UINT message)
{
    m_window = window;
    m_message = message;
    // The id, not the pointer, travels in the messages; a message still queued after CloseSocket
    // then fails the lookup in Dispatch.
    m_id = win::HandleTable::addPointer(this, win::ObjectKind::Other);
    Notifier::Instance().Add(m_id, m_fd, window, message);
}

// Derives the wanted events from the state flags, so callers change the flags first and then call
// this. A connecting socket waits for writability, which is how the end of a non-blocking connect
// shows.
void CNetSocket::Arm()
{
    if (m_fd < 0)
        return;
    std::uint32_t events = 0;
    if (m_listening) {
        events = EPOLLIN;
    } else if (m_connecting) {
        events = EPOLLOUT;
    } else {
        // Once the close is told, or while a handler leaves bytes unread, read readiness would be
        // reported again at each arming; it is therefore not asked for.
        if (!m_closeTold && !m_readPaused)
            events |= EPOLLIN | EPOLLRDHUP;
        if (m_wantWrite)
            events |= EPOLLOUT;
    }
    Notifier::Instance().Arm(m_id, m_fd, events);
}

BOOL CNetSocket::Listen(int backlog)
{
    if (m_fd < 0 || ::listen(m_fd, backlog) != 0) {
        Fail(m_fd < 0 ? static_cast<int>(WSAENOTSOCK) : wsaOf(errno));
        return FALSE;
    }
    m_listening = true;
    Arm();
    return TRUE;
}

BOOL CNetSocket::Connect(const char* address, unsigned port)
{
    if (m_fd < 0) {
        Fail(static_cast<int>(WSAENOTSOCK));
        return FALSE;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!address || ::inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        Fail(static_cast<int>(WSAEINVAL));
        return FALSE;
    }
    const int r = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // EINPROGRESS is the normal result of a non-blocking connect and not a failure.
    if (r != 0 && errno != EINPROGRESS) {
        Fail(wsaOf(errno));
        return FALSE;
    }
    // The end of the connect is told by OnConnect in every case, as on Windows.
    m_connecting = true;
    Arm();
    if (r == 0)
        return TRUE;
    Fail(static_cast<int>(WSAEWOULDBLOCK));
    return FALSE;
}

BOOL CNetSocket::Accept(CNetSocket& into, HWND window, UINT message)
{
    if (m_fd < 0 || into.m_fd >= 0) {
        Fail(static_cast<int>(WSAEINVAL));
        return FALSE;
    }
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        Fail(wsaOf(errno));
        return FALSE;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    into.m_fd = fd;
    into.m_listening = into.m_connecting = into.m_closeTold = into.m_readPaused = false;
    into.m_connected = true;
    into.m_wantWrite = true; // a new connection can write: told once, as Windows does
    into.Register(window, message);
    // Without a window the socket is registered but not armed. Bytes arriving meanwhile wait in
    // the kernel, and the Arm in AttachWindow gets them reported.
    if (window)
        into.Arm();
    return TRUE;
}

void CNetSocket::AttachWindow(HWND window, UINT message)
{
    if (m_fd < 0)
        return;
    m_window = window;
    m_message = message;
    Notifier::Instance().Add(m_id, m_fd, window, message);
    Arm();
}

int CNetSocket::Send(const void* data, int length)
{
    if (m_fd < 0) {
        Fail(static_cast<int>(WSAENOTSOCK));
        return -1;
    }
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE instead of a SIGPIPE that would
    // end the process. A partial write returns its count without asking for a write notification;
    // that takes a further Send that fails with WSAEWOULDBLOCK.
    const ssize_t n = ::send(m_fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    Fail(wsaOf(errno));
    if (m_lastError == static_cast<int>(WSAEWOULDBLOCK)) {
        m_wantWrite = true;
        if (!tInNotify)
            Arm();
    }
    return -1;
}

int CNetSocket::Receive(void* data, int length)
{
    if (m_fd < 0) {
        Fail(static_cast<int>(WSAENOTSOCK));
        return -1;
    }
    // Set before the read and whatever its result, so Notify counts even a failed attempt as the
    // handler having read.
    m_readCalled = true;
    if (m_readPaused) {
        m_readPaused = false;
        if (!tInNotify)
            Arm();
    }
    const ssize_t n = ::recv(m_fd, data, static_cast<std::size_t>(length), 0);
    if (n >= 0)
        return static_cast<int>(n);
    Fail(wsaOf(errno));
    return -1;
}

DWORD CNetSocket::BytesWaiting() const
{
    int n = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<DWORD>(n);
}

bool CNetSocket::streamEnded() const
{
    char probe;
    // MSG_PEEK leaves the byte in place for Receive. A result of 0 is the orderly end; EAGAIN
    // means the stream is open with nothing to read.
    const ssize_t n = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

BOOL CNetSocket::ShutDown()
{
    // The descriptor stays open and registered; CloseSocket is still needed to free it.
    if (m_fd < 0 || ::shutdown(m_fd, SHUT_RDWR) != 0) {
        m_lastError = m_fd < 0 ? static_cast<int>(WSAENOTSOCK) : wsaOf(errno);
        return FALSE;
    }
    return TRUE;
}

void CNetSocket::CloseSocket()
{
    if (m_fd < 0)
        return;
    // The descriptor leaves epoll and the route goes before close, since the system may hand the
    // same number to a new socket at once.
    Notifier::Instance().Remove(m_id, m_fd);
    win::HandleTable::remove(m_id);
    ::close(m_fd);
    m_fd = -1;
    m_id = 0;
    m_listening = m_connecting = m_connected = false;
}

BOOL CNetSocket::GetPeerName(CString& address, UINT& port) const
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (m_fd < 0 || ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return FALSE;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    address = text;
    port = ntohs(a.sin_port);
    return TRUE;
}

UINT CNetSocket::LocalPort() const
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return 0;
    return ntohs(a.sin_port);
}

BOOL CNetSocket::Dispatch(WPARAM id, LPARAM events)
{
    auto* socket = static_cast<CNetSocket*>(win::HandleTable::getPointer(static_cast<DWORD>(id), win::ObjectKind::Other));
    if (!socket || socket->m_id != static_cast<DWORD>(id) || socket->m_fd < 0)
        return FALSE;
    bool alive = true;
    // Saved and restored so that a Dispatch nested inside a handler, as when the handler pumps
    // messages, does not end the outer one's state.
    bool* outer = tInNotify;
    tInNotify = &alive;
    socket->Notify(static_cast<std::uint32_t>(events));
    tInNotify = outer;
    return TRUE;
}

void CNetSocket::Notify(std::uint32_t events)
{
    // The notification may destroy this socket: `alive` is cleared by the destructor's Close via
    // the id going; we look at the id instead of this object afterwards.
    const DWORD id = m_id;
    // The table is asked first, and m_fd is read only if the id still leads here; after a handler
    // has deleted the object, its members are not touched.
    auto stillHere = [id, this] {
        return win::HandleTable::getPointer(id, win::ObjectKind::Other) == this && m_fd >= 0;
    };
    if (m_listening) {
        // One call per event, however many connections wait. If the handler accepts one of three,
        // the Arm below gets the other two reported.
        if (events & EPOLLIN)
            OnSocketAccept(0);
        if (stillHere())
            Arm();
        return;
    }
    if (m_connecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            Arm();
            return;
        }
        int err = 0;
        // Writability alone does not tell success from failure; SO_ERROR holds the result of the
        // connect, and reading it clears it.
        socklen_t size = sizeof err;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &size);
        m_connecting = false;
        if (err) {
            Fail(wsaOf(err));
            m_closeTold = true; // a connect that failed tells nothing more
            // The socket is not armed again after a failed connect; the descriptor remains until
            // CloseSocket.
            OnSocketConnect(m_lastError);
            return;
        }
        m_connected = true;
        OnSocketConnect(0);
        if (!stillHere())
            return;
        m_wantWrite = false;
        OnSocketSend(0);
        if (stillHere())
            Arm();
        return;
    }
    if (events & EPOLLOUT) {
        // Cleared before the call, so that a Send in the handler that would block can set it again
        // for the Arm at the end.
        m_wantWrite = false;
        OnSocketSend(0);
        if (!stillHere())
            return;
    }
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        // Waiting bytes come before the end of the stream. With 100 bytes and a close pending, the
        // first event calls OnSocketReceive; once the handler has read them, the next event finds
        // 0 bytes and calls OnSocketClose.
        if (const DWORD before = BytesWaiting(); before > 0) {
            m_readCalled = false;
            OnSocketReceive(0);
            if (!stillHere())
                return;
            // A handler that read nothing is not told again until it reads (as on Windows, where
            // only a read enables the next notification of bytes waiting).
            if (!m_readCalled && BytesWaiting() >= before)
                m_readPaused = true;
        } else if (!m_closeTold && streamEnded()) {
            int err = 0;
            socklen_t size = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &size);
            m_closeTold = true;
            if (err)
                Fail(wsaOf(err));
            OnSocketClose(err ? wsaOf(err) : 0);
            if (!stillHere())
                return;
        }
    }
    Arm();
}
