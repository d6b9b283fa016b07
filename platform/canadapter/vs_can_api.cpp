// The adapter's client library over TCP: one connection and one receive thread per handle.
#include "platform/canadapter/vs_can_api.h"

#include "platform/win/sync.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int kConnectMs = 3000;
constexpr auto kAnswerWait = std::chrono::seconds(3);
constexpr size_t kWireSize = 20;

enum Kind : uint32_t { kFrame = 1, kSpeed = 2, kFlagsQuery = 3, kMode = 4, kFlagsAnswer = 5 };

void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t getLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

VSCAN_MSG msgFromBody(const uint8_t* body)
{
    VSCAN_MSG m{};
    m.Id = getLe32(body);
    m.Size = body[4] > 8 ? 8 : body[4];
    std::memcpy(m.Data, body + 5, 8);
    m.Flags = body[13];
    m.Timestamp = uint16_t(body[14] | body[15] << 8);
    return m;
}

void bodyFromMsg(const VSCAN_MSG& m, uint8_t* body)
{
    putLe32(body, m.Id);
    body[4] = m.Size;
    std::memcpy(body + 5, m.Data, 8);
    body[13] = m.Flags;
    body[14] = uint8_t(m.Timestamp);
    body[15] = uint8_t(m.Timestamp >> 8);
}

struct Connection {
    int fd = -1;
    std::mutex sendLock;
    std::mutex lock;
    std::condition_variable answered;
    std::deque<VSCAN_MSG> received;
    DWORD apiFlags = 0;
    bool flagsAnswered = false;
    DWORD flags = 0;
    bool broken = false;
    HANDLE event = nullptr;
    std::atomic<bool> closing{false};
    std::thread reader;

    ~Connection()
    {
        closing = true;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            ::close(fd);
    }

    bool send(uint32_t kind, const uint8_t* body)
    {
        uint8_t buf[kWireSize] = {};
        putLe32(buf, kind);
        if (body)
            std::memcpy(buf + 4, body, 16);
        std::lock_guard<std::mutex> g(sendLock);
        size_t done = 0;
        while (done < sizeof buf) {
            const ssize_t n = ::send(fd, buf + done, sizeof buf - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    void receive()
    {
        uint8_t buf[kWireSize];
        size_t have = 0;
        while (!closing) {
            const ssize_t n = ::recv(fd, buf + have, sizeof buf - have, 0);
            if (n <= 0)
                break;
            have += size_t(n);
            if (have < sizeof buf)
                continue;
            have = 0;
            const uint32_t kind = getLe32(buf);
            HANDLE signal = nullptr;
            {
                std::lock_guard<std::mutex> g(lock);
                if (kind == kFrame) {
                    if (received.size() >= VSCAN_RX_QUEUE) {
                        received.pop_front();
                        apiFlags |= VSCAN_FLAG_API_RX_FIFO_FULL;
                    }
                    received.push_back(msgFromBody(buf + 4));
                    signal = event;
                } else if (kind == kFlagsAnswer) {
                    flags = getLe32(buf + 4);
                    flagsAnswered = true;
                    answered.notify_all();
                }
                // Other kinds are not sent by an adapter: ignored.
            }
            if (signal)
                SetEvent(signal);
        }
        std::lock_guard<std::mutex> g(lock);
        broken = true;
        answered.notify_all();
    }
};

std::mutex g_tableLock;
std::map<VSCAN_HANDLE, std::shared_ptr<Connection>> g_table;
VSCAN_HANDLE g_next = 1;

std::shared_ptr<Connection> find(VSCAN_HANDLE h)
{
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = g_table.find(h);
    return it == g_table.end() ? nullptr : it->second;
}

int connectTo(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            rc = (::poll(&p, 1, kConnectMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                ? 0 : -1;
        }
        if (rc != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Blocking from here on: the receive thread waits in recv, sends are short.
        const int fl = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

} // namespace

extern "C" {

VSCAN_HANDLE VSCAN_Open(const char* port, DWORD mode)
{
    (void)mode;
    if (!port || !*port)
        return VSCAN_ERR_BAD_PARAM;
    std::string text(port);
    std::string host = text, service = "2001";
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
    }
    // Serial adapters are not reachable here.
    if (host.size() > 3 && strncasecmp(host.c_str(), "COM", 3) == 0
        && host.find_first_not_of("0123456789", 3) == std::string::npos)
        return VSCAN_ERR_NO_DEVICE;
    if (host.empty() || service.empty() || service.find_first_not_of("0123456789") != std::string::npos)
        return VSCAN_ERR_BAD_PARAM;
    const int fd = connectTo(host, service);
    if (fd < 0)
        return VSCAN_ERR_NO_DEVICE;
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    Connection* raw = c.get();
    c->reader = std::thread([raw] { raw->receive(); });
    std::lock_guard<std::mutex> g(g_tableLock);
    const VSCAN_HANDLE h = g_next++;
    if (g_next <= 0)
        g_next = 1;
    g_table[h] = std::move(c);
    return h;
}

VSCAN_STATUS VSCAN_Close(VSCAN_HANDLE handle)
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        auto it = g_table.find(handle);
        if (it == g_table.end())
            return VSCAN_ERR_INVALID_HANDLE;
        c = std::move(it->second);
        g_table.erase(it);
    }
    return VSCAN_ERR_OK;
}

VSCAN_STATUS VSCAN_Ioctl(VSCAN_HANDLE handle, DWORD request, void* value)
{
    auto c = find(handle);
    if (!c)
        return VSCAN_ERR_INVALID_HANDLE;
    uint8_t body[16] = {};
    switch (request) {
    case VSCAN_IOCTL_SET_SPEED:
    case VSCAN_IOCTL_SET_MODE:
        putLe32(body, uint32_t(reinterpret_cast<uintptr_t>(value)));
        return c->send(request == VSCAN_IOCTL_SET_SPEED ? kSpeed : kMode, body) ? VSCAN_ERR_OK : VSCAN_ERR_IO;
    case VSCAN_IOCTL_GET_FLAGS: {
        if (!value)
            return VSCAN_ERR_BAD_PARAM;
        {
            std::lock_guard<std::mutex> g(c->lock);
            c->flagsAnswered = false;
        }
        if (!c->send(kFlagsQuery, body))
            return VSCAN_ERR_IO;
        std::unique_lock<std::mutex> g(c->lock);
        if (!c->answered.wait_for(g, kAnswerWait, [&] { return c->flagsAnswered || c->broken; }))
            return VSCAN_ERR_TIMEOUT;
        if (!c->flagsAnswered)
            return VSCAN_ERR_IO;
        *static_cast<DWORD*>(value) = c->flags | c->apiFlags;
        c->apiFlags = 0;
        return VSCAN_ERR_OK;
    }
    default:
        return VSCAN_ERR_BAD_PARAM;
    }
}

VSCAN_STATUS VSCAN_Write(VSCAN_HANDLE handle, const VSCAN_MSG* messages, DWORD count, DWORD* written)
{
    if (written)
        *written = 0;
    auto c = find(handle);
    if (!c)
        return VSCAN_ERR_INVALID_HANDLE;
    if (!messages && count)
        return VSCAN_ERR_BAD_PARAM;
    for (DWORD i = 0; i < count; ++i) {
        uint8_t body[16];
        bodyFromMsg(messages[i], body);
        if (!c->send(kFrame, body))
            return VSCAN_ERR_IO;
        if (written)
            ++*written;
    }
    return VSCAN_ERR_OK;
}

VSCAN_STATUS VSCAN_Read(VSCAN_HANDLE handle, VSCAN_MSG* messages, DWORD count, DWORD* read)
{
    if (read)
        *read = 0;
    auto c = find(handle);
    if (!c)
        return VSCAN_ERR_INVALID_HANDLE;
    if (!messages && count)
        return VSCAN_ERR_BAD_PARAM;
    std::lock_guard<std::mutex> g(c->lock);
    DWORD n = 0;
    while (n < count && !c->received.empty()) {
        messages[n++] = c->received.front();
        c->received.pop_front();
    }
    if (read)
        *read = n;
    if (n == 0 && c->broken)
        return VSCAN_ERR_IO;
    return VSCAN_ERR_OK;
}

void VSCAN_GetErrorString(VSCAN_STATUS status, char* text, DWORD maxLength)
{
    if (!text)
        return;
    const char* s = "Unknown error";
    switch (status) {
    case VSCAN_ERR_OK: s = "Ok"; break;
    case VSCAN_ERR_ERR: s = "Error"; break;
    case VSCAN_ERR_NO_DEVICE: s = "No device: the adapter could not be reached"; break;
    case VSCAN_ERR_IO: s = "I/O error: the connection to the adapter is lost"; break;
    case VSCAN_ERR_INVALID_HANDLE: s = "Invalid handle"; break;
    case VSCAN_ERR_TIMEOUT: s = "The adapter did not answer in time"; break;
    case VSCAN_ERR_BAD_PARAM: s = "Bad parameter"; break;
    }
    const size_t n = std::min<size_t>(std::strlen(s), maxLength);
    std::memcpy(text, s, n);
    text[n] = 0;
}

VSCAN_STATUS VSCAN_SetRcvEvent(VSCAN_HANDLE handle, HANDLE event)
{
    auto c = find(handle);
    if (!c)
        return VSCAN_ERR_INVALID_HANDLE;
    bool waiting;
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->event = event;
        waiting = !c->received.empty();
    }
    if (event && waiting)
        SetEvent(event);
    return VSCAN_ERR_OK;
}
}
