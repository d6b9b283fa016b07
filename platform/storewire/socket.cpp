// The socket: channels, allowed peers, requests and their recalls, the reader thread, the send
// queue and the face on the service point router.
#include "platform/storewire/datagram_p.h"
#include "platform/storewire/storewire.h"

#include "platform/mfc/cstring.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/vector.h"
#include "tracing/itracepage.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct Counters {
    std::atomic<ULONGLONG> received{0}, strangers{0}, truncated{0}, oversized{0}, malformed{0}, badKind{0},
        unasked{0}, fragments{0}, channelsFull{0}, sent{0}, sendFailed{0};
};
Counters g_counters;

constexpr DWORD kFirstDynamic = 0x80000000u;
constexpr std::size_t kMaxDynamic = 64;
constexpr unsigned kIdleTicks = 60;
constexpr unsigned kRecallTicks = 2;
constexpr unsigned kTries = 3;
constexpr std::size_t kMaxQueue = 4096;
constexpr std::size_t kReadsPerCall = 256;

std::string addressText(DWORD address, WORD port)
{
    char buffer[64];
    const unsigned a = ntohl(address);
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255,
                  unsigned(ntohs(port)));
    return buffer;
}

} // namespace

void Root::Free(CGetSegmentAnswer* answer)
{
    if (!answer)
        return;
    answer->m_Train.Release();
    delete answer;
}

RootUDP::CStatistics RootUDP::Statistics()
{
    CStatistics s;
    s.received = g_counters.received;
    s.strangers = g_counters.strangers;
    s.truncated = g_counters.truncated;
    s.oversized = g_counters.oversized;
    s.malformed = g_counters.malformed;
    s.badKind = g_counters.badKind;
    s.unasked = g_counters.unasked;
    s.fragments = g_counters.fragments;
    s.channelsFull = g_counters.channelsFull;
    s.sent = g_counters.sent;
    s.sendFailed = g_counters.sendFailed;
    return s;
}

namespace RootUDP {

class CSocket::Impl : public IServicePointClient {
public:
    struct Channel {
        DWORD id = 0;
        bool registered = false;
        bool viaRouter = false;
        DWORD address = 0; // network order
        WORD port = 0;     // network order
        std::string host, service;
        unsigned idle = 0;
    };
    struct Pending {
        Root::CGetSegment* record = nullptr;
        unsigned tries = 1;
        unsigned ticks = 0;
    };

    ~Impl() { release(); }

    // ---- IServicePointClient (router threads)
    void GetServiceName(char* buffer, unsigned size) override
    {
        if (!buffer || !size)
            return;
        std::snprintf(buffer, size, "StoreWire%u", m_Port.load());
    }
    void DataReady() override
    {
        if (!m_RouterPosted.exchange(true) && !PostMessageA(m_Window, m_Message + 2, 0, 0))
            m_RouterPosted = false;
    }
    // The router keeps a channel it closed answering with nothing, so a call that raced with this
    // one is harmless; the pointer is only forgotten.
    void ReleaseFromRouter() override { m_Router = nullptr; }

    // ---- setup
    int create(const CAddress& where, HWND window, UINT message, SocketCallBack* callback, ulvo::ITracePage* page)
    {
        release();
        m_Window = window;
        m_Message = message;
        m_Callback = callback;
        m_Page = page;
        m_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_Fd < 0)
            return 0;
        const int buffer = 1 << 20;
        ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        ::setsockopt(m_Fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = where.m_Port;
        a.sin_addr.s_addr = where.m_Address;
        if (::bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_Fd);
            m_Fd = -1;
            return 0;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&bound), &length);
        m_Port = ntohs(bound.sin_port);
        if (::pipe2(m_Wake, O_NONBLOCK | O_CLOEXEC) != 0) {
            ::close(m_Fd);
            m_Fd = -1;
            return 0;
        }
        m_Stop = false;
        m_Reader = std::thread([this] { readerLoop(); });
        return 1;
    }

    void release()
    {
        if (m_Reader.joinable()) {
            m_Stop = true;
            poke();
            m_Reader.join();
        }
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
        for (int& w : m_Wake) {
            if (w >= 0)
                ::close(w);
            w = -1;
        }
        for (auto& [key, p] : m_Pending)
            delete p.record;
        m_Pending.clear();
        m_Channels.clear();
        m_Queue.clear();
        m_Reassembly = storewire::Reassembly();
        if (IServicePointRouter* router = m_Router.exchange(nullptr))
            router->Detach();
        m_Port = 0;
    }

    bool valid() const { return m_Fd >= 0; }

    // ---- peers and channels
    int registerDescription(const Root::CDescSrvStorage& d)
    {
        m_Allowed.insert(d.m_Address);
        char name[41] = {};
        std::memcpy(name, d.m_Name, 40);
        if (*name)
            m_AllowedNames.insert(name);
        Channel& c = m_Channels[d.m_Number];
        c.id = d.m_Number;
        c.registered = true;
        c.viaRouter = false;
        c.address = d.m_Address;
        c.port = d.m_Port;
        c.host = name;
        return 1;
    }

    void setPeerList(const char* list)
    {
        m_PeerAddresses.clear();
        m_PeerEndpoints.clear();
        m_PeerNames.clear();
        std::stringstream s(list ? list : "");
        std::string item;
        while (std::getline(s, item, ',')) {
            const auto b = item.find_first_not_of(" \t");
            const auto e = item.find_last_not_of(" \t");
            if (b == std::string::npos)
                continue;
            item = item.substr(b, e - b + 1);
            const auto colon = item.find(':');
            in_addr a{};
            if (::inet_pton(AF_INET, item.substr(0, colon).c_str(), &a) == 1) {
                if (colon == std::string::npos) {
                    m_PeerAddresses.insert(a.s_addr);
                } else {
                    const unsigned long port = std::strtoul(item.c_str() + colon + 1, nullptr, 10);
                    if (port > 0 && port < 65536)
                        m_PeerEndpoints.insert({a.s_addr, htons(WORD(port))});
                }
            } else {
                m_PeerNames.insert(item);
            }
        }
    }

    bool allowed(DWORD address, WORD port) const
    {
        return m_Allowed.count(address) || m_PeerAddresses.count(address) || m_PeerEndpoints.count({address, port});
    }

    std::size_t dynamicCount() const
    {
        std::size_t n = 0;
        for (const auto& [id, c] : m_Channels)
            n += !c.registered;
        return n;
    }

    bool busy(DWORD id) const
    {
        for (const auto& [key, p] : m_Pending)
            if (key.first == id)
                return true;
        return false;
    }

    // The channel of a peer; 0 (and counted) when the table is full.
    DWORD channelFor(DWORD address, WORD port, const std::string& host, const std::string& service, bool viaRouter)
    {
        for (auto& [id, c] : m_Channels) {
            if (c.viaRouter != viaRouter)
                continue;
            if (viaRouter ? (c.host == host && c.service == service) : (c.address == address && c.port == port)) {
                c.idle = 0;
                return id;
            }
        }
        if (dynamicCount() >= kMaxDynamic) {
            // The idlest peer without requests makes room; otherwise the newcomer waits.
            DWORD idlest = 0;
            unsigned most = 0;
            for (const auto& [id, c] : m_Channels) {
                if (!c.registered && !busy(id) && c.idle >= most) {
                    idlest = id;
                    most = c.idle;
                }
            }
            if (!idlest) {
                ++g_counters.channelsFull;
                return 0;
            }
            dropChannel(idlest, true);
        }
        DWORD id = m_NextDynamic;
        while (m_Channels.count(id) || id < kFirstDynamic)
            id = id == 0xFFFFFFFFu ? kFirstDynamic : id + 1;
        m_NextDynamic = id == 0xFFFFFFFFu ? kFirstDynamic : id + 1;
        Channel& c = m_Channels[id];
        c.id = id;
        c.viaRouter = viaRouter;
        c.address = address;
        c.port = port;
        c.host = host;
        c.service = service;
        auto* d = describe(c);
        trace("StoreWire: new channel " + std::to_string(id) + " " + peerText(c));
        m_Callback->FireChanalOpen(id, d);
        return id;
    }

    Root::CDescSrvStorage* describe(const Channel& c) const
    {
        auto* d = new Root::CDescSrvStorage;
        d->m_Number = c.registered ? c.id : 0;
        d->m_Port = c.port;
        d->m_Address = c.address;
        std::strncpy(d->m_Name, c.host.c_str(), sizeof d->m_Name - 1);
        return d;
    }

    std::string peerText(const Channel& c) const
    {
        return c.viaRouter ? c.host + "/" + c.service : addressText(c.address, c.port);
    }

    void dropChannel(DWORD id, bool notify)
    {
        auto it = m_Channels.find(id);
        if (it == m_Channels.end())
            return;
        Root::CDescSrvStorage* d = notify ? describe(it->second) : nullptr;
        trace("StoreWire: channel " + std::to_string(id) + " dropped " + peerText(it->second));
        m_Reassembly.forget(id);
        m_Channels.erase(it);
        if (d)
            m_Callback->FireChanalClose(id, d);
    }

    int releaseChanal(DWORD id, const char* text)
    {
        if (!m_Channels.count(id))
            return 0;
        trace(std::string("StoreWire: ") + (text ? text : ""));
        for (auto it = m_Pending.begin(); it != m_Pending.end();) {
            if (it->first.first == id) {
                Root::CGetSegment* record = it->second.record;
                it = m_Pending.erase(it);
                m_Callback->FireGetSegmentFail(id, record, text ? text : "");
            } else {
                ++it;
            }
        }
        dropChannel(id, false);
        return 1;
    }

    // ---- sending
    int sendRecord(DWORD channel, std::uint8_t kind, std::uint32_t request, const void* payload, std::size_t size)
    {
        auto it = m_Channels.find(channel);
        if (it == m_Channels.end() || !valid())
            return 0;
        const Channel& c = it->second;
        bool ok = true;
        for (const std::string& d : storewire::makeDatagrams(kind, request, payload, size))
            ok = sendDatagram(c, d) && ok;
        return ok ? 1 : 0;
    }

    bool sendDatagram(const Channel& c, const std::string& d)
    {
        if (c.viaRouter) {
            IServicePointRouter* router = m_Router;
            const std::string context = "service=StoreWire" + std::to_string(m_Port.load());
            const bool ok = router && router->Send(c.host.c_str(), c.service.c_str(), "storewire", 9, context.c_str(),
                                                       int(context.size()), d.data(), int(d.size()));
            ++(ok ? g_counters.sent : g_counters.sendFailed);
            return ok;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = c.port;
        to.sin_addr.s_addr = c.address;
        if (m_Queue.empty()) {
            const ssize_t n = ::sendto(m_Fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            if (n == ssize_t(d.size())) {
                ++g_counters.sent;
                return true;
            }
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)) {
                ++g_counters.sendFailed;
                return false;
            }
        }
        if (m_Queue.size() >= kMaxQueue) {
            ++g_counters.sendFailed;
            return false;
        }
        m_Queue.emplace_back(to, d);
        m_WantWrite = true;
        poke();
        return true;
    }

    void onSend()
    {
        m_WritePosted = false;
        while (!m_Queue.empty()) {
            auto& [to, d] = m_Queue.front();
            const ssize_t n = ::sendto(m_Fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
                m_WantWrite = true;
                poke();
                return;
            }
            ++(n == ssize_t(d.size()) ? g_counters.sent : g_counters.sendFailed);
            m_Queue.pop_front();
        }
        m_WantWrite = false;
    }

    int sendSegmentRequest(DWORD channel, Root::CGetSegment* record)
    {
        if (!record)
            return 0;
        if (!m_Channels.count(channel)) {
            delete record;
            return 0;
        }
        const std::pair<DWORD, DWORD> key{channel, record->m_IdQuery};
        auto it = m_Pending.find(key);
        if (it != m_Pending.end()) {
            // A recall: the same request once more.
            if (it->second.record != record)
                delete it->second.record;
            it->second.record = record;
            ++it->second.tries;
            it->second.ticks = 0;
        } else {
            m_Pending[key] = Pending{record, 1, 0};
        }
        return sendRecord(channel, storewire::KindGetSegment, record->m_IdQuery, record, sizeof *record);
    }

    // ---- receiving
    void onRead()
    {
        std::uint8_t buffer[storewire::kMaxDatagram + 1];
        std::size_t reads = 0;
        while (valid() && reads < kReadsPerCall) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_Fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                break;
            ++reads;
            if (std::size_t(n) > storewire::kMaxDatagram) {
                ++g_counters.oversized;
                continue;
            }
            if (!allowed(from.sin_addr.s_addr, from.sin_port)) {
                ++g_counters.strangers;
                continue;
            }
            take(buffer, std::size_t(n), from.sin_addr.s_addr, from.sin_port, {}, {}, false);
        }
        if (reads == kReadsPerCall) {
            // More may wait: come back through the mailbox so other messages get their turn.
            if (!PostMessageA(m_Window, m_Message, 0, 0))
                m_ReadPosted = false;
            return;
        }
        m_ReadPosted = false;
        poke();
    }

    void onRouterData()
    {
        m_RouterPosted = false;
        CString query, context, body;
        ServicePointSender from;
        int more = 0;
        for (int i = 0; i < 1000; ++i) {
            IServicePointRouter* router = m_Router;
            if (!router || !router->ReadFrom(query, context, body, more, from))
                break;
            if (from.routerEvent)
                continue;
            const std::string host = from.host.toStdString();
            if (!m_AllowedNames.count(host) && !m_PeerNames.count(host)) {
                ++g_counters.strangers;
                continue;
            }
            if (std::size_t(body.GetLength()) > storewire::kMaxDatagram) {
                ++g_counters.oversized;
                continue;
            }
            take(reinterpret_cast<const std::uint8_t*>(body.GetString()), std::size_t(body.GetLength()), 0, 0, host,
                 from.service.toStdString(), true);
        }
    }

    void take(const std::uint8_t* bytes, std::size_t size, DWORD address, WORD port, const std::string& host,
              const std::string& service, bool viaRouter)
    {
        storewire::Datagram d;
        switch (storewire::readDatagram(bytes, size, d)) {
        case storewire::Drop::None:
            break;
        case storewire::Drop::Truncated:
            ++g_counters.truncated;
            return;
        case storewire::Drop::Oversized:
            ++g_counters.oversized;
            return;
        case storewire::Drop::Malformed:
            ++g_counters.malformed;
            return;
        case storewire::Drop::BadKind:
            ++g_counters.badKind;
            return;
        }
        const DWORD channel = channelFor(address, port, host, service, viaRouter);
        if (!channel)
            return;
        ++g_counters.received;
        const std::uint8_t* p = d.payload;
        switch (d.header.kind) {
        case storewire::KindDescSrvStorage:
            m_Callback->FireDescSrvStorage(channel, copyOf<Root::CDescSrvStorage>(p));
            break;
        case storewire::KindDescVault:
            m_Callback->FireDescVault(channel, copyOf<Root::CDescVault>(p));
            break;
        case storewire::KindGetSegment:
            m_Callback->FireGetSegment(channel, copyOf<Root::CGetSegment>(p));
            break;
        case storewire::KindGetListVault:
            m_Callback->FireGetListVault(channel, copyOf<Root::CGetListVault>(p));
            break;
        case storewire::KindGetListVaultEof:
            m_Callback->FireGetListVaultEof(channel, copyOf<Root::CGetListVaultEof>(p));
            break;
        case storewire::KindStorageOff:
            m_Callback->FireStorageOff(channel, copyOf<Root::CStorageOff>(p));
            break;
        case storewire::KindGetSegmentAnswer:
            takeAnswer(channel, d);
            break;
        }
    }

    template <class T>
    static T* copyOf(const std::uint8_t* p)
    {
        T* record = new T;
        std::memcpy(static_cast<void*>(record), p, sizeof(T));
        return record;
    }

    void takeAnswer(DWORD channel, const storewire::Datagram& d)
    {
        const auto key = std::make_pair(channel, DWORD(d.header.request));
        if (!m_Pending.count(key)) {
            ++g_counters.unasked;
            return;
        }
        std::string whole;
        std::uint64_t dropped = 0;
        const bool complete = m_Reassembly.add(channel, d, whole, dropped);
        g_counters.fragments += dropped;
        if (!complete)
            return;
        Root::CGetSegmentAnswer* answer =
            storewire::readAnswer(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
        if (!answer || answer->m_IdQuery != key.second) {
            ++g_counters.malformed;
            Root::Free(answer);
            return;
        }
        auto it = m_Pending.find(key);
        delete it->second.record;
        m_Pending.erase(it);
        m_Callback->FireGetSegmentAnswer(channel, answer);
    }

    // ---- the timer
    void onTimer()
    {
        g_counters.fragments += m_Reassembly.tick();
        std::vector<std::pair<DWORD, DWORD>> due;
        for (auto& [key, p] : m_Pending) {
            if (++p.ticks >= kRecallTicks)
                due.push_back(key);
        }
        for (const auto& key : due) {
            auto it = m_Pending.find(key);
            if (it == m_Pending.end())
                continue;
            auto* copy = new Root::CGetSegment(*it->second.record);
            if (it->second.tries < kTries) {
                it->second.ticks = 0;
                m_Callback->FireGetSegmentRecall(key.first, copy);
            } else {
                delete it->second.record;
                m_Pending.erase(it);
                m_Callback->FireGetSegmentFail(key.first, copy, "no answer after 3 tries");
            }
        }
        std::vector<DWORD> idle;
        for (auto& [id, c] : m_Channels) {
            if (!c.registered && ++c.idle >= kIdleTicks && !busy(id))
                idle.push_back(id);
        }
        for (DWORD id : idle)
            dropChannel(id, true);
        const CStatistics now = Statistics();
        const ULONGLONG dropped = now.strangers + now.truncated + now.oversized + now.malformed + now.badKind +
                                  now.unasked + now.fragments + now.channelsFull;
        if (dropped != m_LastDropped) {
            m_LastDropped = dropped;
            std::ostringstream s;
            s << "StoreWire dropped: strangers=" << now.strangers << " truncated=" << now.truncated
              << " oversized=" << now.oversized << " malformed=" << now.malformed << " kinds=" << now.badKind
              << " unasked=" << now.unasked << " fragments=" << now.fragments << " full=" << now.channelsFull;
            trace(s.str());
        }
    }

    // ---- the reader thread: it only posts
    void readerLoop()
    {
        while (!m_Stop) {
            pollfd fds[2] = {{m_Wake[0], POLLIN, 0}, {m_Fd, 0, 0}};
            if (!m_ReadPosted)
                fds[1].events |= POLLIN;
            if (m_WantWrite && !m_WritePosted)
                fds[1].events |= POLLOUT;
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                char drain[64];
                while (::read(m_Wake[0], drain, sizeof drain) > 0) {
                }
            }
            if (m_Stop)
                break;
            if ((fds[1].revents & POLLIN) && !m_ReadPosted.exchange(true)) {
                if (!PostMessageA(m_Window, m_Message, 0, 0)) {
                    m_ReadPosted = false;
                    ::usleep(10000);
                }
            }
            if ((fds[1].revents & POLLOUT) && !m_WritePosted.exchange(true)) {
                if (!PostMessageA(m_Window, m_Message + 1, 0, 0)) {
                    m_WritePosted = false;
                    ::usleep(10000);
                }
            }
        }
    }

    void poke()
    {
        if (m_Wake[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_Wake[1], &c, 1);
        }
    }

    void trace(const std::string& text)
    {
        if (m_Page)
            m_Page->trace(text.c_str(), ulvo::TraceColor(0xC0C0C0));
        if (m_Callback)
            m_Callback->FireTrace(0, text.c_str());
    }

    HWND m_Window = nullptr;
    UINT m_Message = 0;
    SocketCallBack* m_Callback = nullptr;
    ulvo::ITracePage* m_Page = nullptr;
    int m_Fd = -1;
    int m_Wake[2] = {-1, -1};
    std::atomic<unsigned> m_Port{0};
    std::thread m_Reader;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_ReadPosted{false};
    std::atomic<bool> m_WantWrite{false};
    std::atomic<bool> m_WritePosted{false};
    std::atomic<bool> m_RouterPosted{false};

    std::map<DWORD, Channel> m_Channels;
    DWORD m_NextDynamic = kFirstDynamic;
    std::set<DWORD> m_Allowed;
    std::set<std::string> m_AllowedNames;
    std::set<DWORD> m_PeerAddresses;
    std::set<std::pair<DWORD, WORD>> m_PeerEndpoints;
    std::set<std::string> m_PeerNames;
    std::map<std::pair<DWORD, DWORD>, Pending> m_Pending;
    storewire::Reassembly m_Reassembly;
    std::deque<std::pair<sockaddr_in, std::string>> m_Queue;
    ULONGLONG m_LastDropped = 0;

    std::atomic<IServicePointRouter*> m_Router{nullptr};
};

CSocket::CSocket() : d(std::make_unique<Impl>()) {}
CSocket::~CSocket() = default;

int CSocket::Create(const CAddress& port, HWND window, UINT message, SocketCallBack* callback, ulvo::ITracePage* page)
{
    if (!callback || port.m_Family != AF_INET)
        return 0;
    return d->create(port, window, message, callback, page);
}

CSocket::operator int() const { return d->valid() ? 1 : 0; }
int CSocket::Register(const Root::CDescSrvStorage& description) { return d->registerDescription(description); }
void CSocket::SetPeerList(const char* list) { d->setPeerList(list); }

int CSocket::Send(DWORD channel, Root::CDescSrvStorage* r)
{
    return r ? d->sendRecord(channel, storewire::KindDescSrvStorage, 0, r, sizeof *r) : 0;
}
int CSocket::Send(DWORD channel, Root::CDescVault* r)
{
    return r ? d->sendRecord(channel, storewire::KindDescVault, 0, r, sizeof *r) : 0;
}
int CSocket::Send(DWORD channel, Root::CGetSegment* r) { return d->sendSegmentRequest(channel, r); }
int CSocket::Send(DWORD channel, Root::CGetSegmentAnswer* r)
{
    if (!r)
        return 0;
    const std::string bytes = storewire::answerBytes(*r);
    return d->sendRecord(channel, storewire::KindGetSegmentAnswer, r->m_IdQuery, bytes.data(), bytes.size());
}
int CSocket::Send(DWORD channel, Root::CGetListVault* r)
{
    return r ? d->sendRecord(channel, storewire::KindGetListVault, r->m_IdQuery, r, sizeof *r) : 0;
}
int CSocket::Send(DWORD channel, Root::CGetListVaultEof* r)
{
    return r ? d->sendRecord(channel, storewire::KindGetListVaultEof, r->m_IdQuery, r, sizeof *r) : 0;
}
int CSocket::Send(DWORD channel, Root::CStorageOff* r)
{
    return r ? d->sendRecord(channel, storewire::KindStorageOff, 0, r, sizeof *r) : 0;
}

int CSocket::ReleaseChanal(DWORD channel, const char* text) { return d->releaseChanal(channel, text); }
void CSocket::Release() { d->release(); }
void CSocket::OnRead(LPARAM) { d->onRead(); }
void CSocket::OnSend() { d->onSend(); }
void CSocket::OnTimer() { d->onTimer(); }
void CSocket::OnServicePointDataReady() { d->onRouterData(); }
IServicePointClient* CSocket::AsServicePointClient() { return d.get(); }

void CSocket::OnQueryServicePointResult(IServicePointClient* client, IServicePointRouter* router)
{
    if (client == d.get())
        d->m_Router = router;
}

unsigned CSocket::BoundPort() const { return d->m_Port; }

} // namespace RootUDP
