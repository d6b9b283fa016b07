#pragma once
// What the tests of the station network share: this station's identity, the heaps the main window
// makes, a fast time scale, the lines the network traces, and a scripted peer on a plain blocking
// socket that speaks the packet format byte by byte (and breaks it on purpose).
#include "dataserver/net/chanal.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/packet.h"
#include "platform/win/time.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

using namespace std::chrono_literals;
using testsupport::eventually;

// A TCP port on 127.0.0.1 that was free a moment ago.
using testsupport::freePort;

// This process as station `station`, named "Station<n>" at 127.0.0.1 and `port`.
inline void BecomeStation(unsigned station, unsigned port, unsigned configStation = 1)
{
    CRegInfoStation me{};
    me.Ид = static_cast<INT>(station);
    me.m_Port = static_cast<INT>(port);
    std::snprintf(me.m_Name, sizeof me.m_Name, "Station%u", station);
    std::snprintf(me.m_Address, sizeof me.m_Address, "127.0.0.1");
    CRegInfoStation config{};
    config.Ид = static_cast<INT>(configStation);
    config.m_Port = 1001;
    std::snprintf(config.m_Name, sizeof config.m_Name, "Config");
    std::snprintf(config.m_Address, sizeof config.m_Address, "127.0.0.1");
    CGID_UserUlvo::SetUser(station, &me, &config);
}

// A connection record of `kind` for station `station` at 127.0.0.1:`port` (made in memory).
inline LinkRecordPtr MakeLinkRecord(std::int32_t kind, unsigned station, unsigned port, std::uint32_t id = 1)
{
    auto* r = static_cast<CDescribeOfComputer*>(CDescribe::CreateDescribe(IDI_EDescribeOfComputer));
    r->type = kind;
    r->idRecord = id;
    r->gid = station;
    r->ipPort = static_cast<std::int32_t>(port);
    std::snprintf(r->ipAddress, sizeof r->ipAddress, "127.0.0.1");
    std::snprintf(r->name, sizeof r->name, "Station%u", station);
    return std::make_shared<CLinkRecord>(r, true);
}

// The fixture of every network test: station 1 by default, heaps, time scale 50, traces kept.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::setTimeScale(50); // a tick is 20 ms: silence after ~1 s, reconnect after 0.2 s
        SetLinkLimits(LinkLimits{}); // the defaults, whatever the machine's deployment settings say
        ItemHeap().Create();
        ExchangeBufferHeap().Create();
        ListEntryHeap().Create();
        BecomeStation(1, 0);
        nettrace::SetNetTraceHook([this](const std::string& page, const std::string& text) {
            std::lock_guard hold(m_traceMutex);
            m_traces.push_back(page + ": " + text);
        });
        SetLinkRecordWriter([this](CDescribe*) { ++commits; });
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const std::string& line : Traces())
                std::fprintf(stderr, "trace: %s\n", line.c_str());
        nettrace::SetNetTraceHook(nullptr);
        SetLinkRecordWriter(nullptr);
        SetFarStationCheck(nullptr);
        SetLinkLimits(LinkLimits{});
        win::setTimeScale(1);
    }
    // Whether a line containing `part` was traced.
    bool Traced(const std::string& part)
    {
        std::lock_guard hold(m_traceMutex);
        for (const std::string& line : m_traces)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    void ClearTraces()
    {
        std::lock_guard hold(m_traceMutex);
        m_traces.clear();
    }
    std::vector<std::string> Traces()
    {
        std::lock_guard hold(m_traceMutex);
        return m_traces;
    }

    std::atomic<int> commits{0};

private:
    std::mutex m_traceMutex;
    std::vector<std::string> m_traces;
};

// One item as the peer received it (a copy of its bytes).
struct PeerItem {
    std::vector<unsigned char> bytes;
    const CItemHead* head() const { return reinterpret_cast<const CItemHead*>(bytes.data()); }
    std::uint32_t itemClass() const { return head()->itemClass; }
    std::uint32_t address() const { return head()->address; }
    std::uint32_t operation() const
    {
        std::uint32_t op = 0xFFFFFFFFu;
        netpacket::ItemOperation(head(), &op);
        return op;
    }
    template <class T>
    T as() const
    {
        return netpacket::ReadItem<T>(head());
    }
};

// A peer on a blocking loopback socket: a client (Connect) or the one connection a listener
// takes (Accept).
class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Connects to the port of 127.0.0.1; a receive buffer of `receiveBuffer` bytes when not 0 (set
    // before the connection, so the far side sees a small window); from the loopback address
    // `source` when given (so that hosts of a test have addresses of their own).
    bool Connect(int port, int receiveBuffer = 0, const char* source = nullptr)
    {
        auto open = [&] {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (receiveBuffer)
                ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            if (source) {
                sockaddr_in from{};
                from.sin_family = AF_INET;
                ::inet_pton(AF_INET, source, &from.sin_addr);
                ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            }
        };
        open();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 500; ++i) {
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                return true;
            ::close(m_fd);
            open();
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Listens on `port` of `address` (once) and takes the next connection within the time.
    bool Accept(int port, std::chrono::milliseconds limit = 20s, const char* address = "127.0.0.1")
    {
        if (m_listen < 0) {
            m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
            const int one = 1;
            ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, address, &a.sin_addr);
            if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 5) != 0)
                return false;
        }
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
            return false;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = ::accept(m_listen, nullptr, nullptr);
        return m_fd >= 0;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void CloseListen()
    {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
    }
    bool SendBytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const char*>(data);
        while (size) {
            const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // A packet of the items (freed here), compressed when asked and shorter.
    bool SendItems(std::vector<CItemHead*> items, bool compress = false)
    {
        netpacket::PacketHeader* b = netpacket::NewSendBuffer();
        for (CItemHead* item : items) {
            netpacket::AppendItem(b, item);
            FreeItem(&item);
        }
        const std::uint32_t length = netpacket::PreparePacket(b, netpacket::ZipOperator(), compress);
        const bool sent = SendBytes(b, length);
        netpacket::FreeBuffer(&b);
        return sent;
    }
    // Reads one packet and appends its items; false when none came in time or the stream ended.
    bool ReadPacket(std::vector<PeerItem>& items, std::chrono::milliseconds limit = 20s)
    {
        std::uint32_t length = 0;
        if (!ReadExactly(&length, 4, limit) || length < netpacket::kMinPacket || length > netpacket::kBufferSize)
            return false;
        netpacket::PacketHeader* b = netpacket::NewReceiveBuffer(length);
        const bool whole = ReadExactly(reinterpret_cast<char*>(b) + 4, length - 4, limit);
        if (whole)
            netpacket::UnbundlePacket(b, netpacket::ZipOperator(), [&](const CItemHead* item) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(item);
                items.push_back(PeerItem{std::vector<unsigned char>(bytes, bytes + item->length)});
            });
        netpacket::FreeBuffer(&b);
        return whole;
    }
    // Reads packets until an item satisfies `match` (true, the item in `out`).
    template <class F>
    bool ReadUntil(F match, PeerItem* out = nullptr, std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<PeerItem> items;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (!ReadPacket(items, left))
                return false;
            for (PeerItem& i : items)
                if (match(i)) {
                    if (out)
                        *out = i;
                    return true;
                }
        }
        return false;
    }
    // Whether the far side closed the stream within the time (data that comes is read and dropped).
    bool WaitClosed(std::chrono::milliseconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
        return false;
    }
    int fd() const { return m_fd; }
    // Reads exactly `size` bytes (the connection line of a link, before its packets).
    bool ReadBytes(void* data, std::size_t size, std::chrono::milliseconds limit = 20s)
    {
        return ReadExactly(data, size, limit);
    }

private:
    bool ReadExactly(void* data, std::size_t size, std::chrono::milliseconds limit)
    {
        auto* p = static_cast<char*>(data);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd poll{m_fd, POLLIN, 0};
            if (::poll(&poll, 1, static_cast<int>(left.count())) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, p, size, 0);
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_fd = -1;
    int m_listen = -1;
};

// A registration as a far station sends it.
inline CItemHead* PeerRegistration(std::uint32_t address, std::uint32_t ownMailbox, std::uint32_t owner, unsigned station)
{
    char name[32];
    std::snprintf(name, sizeof name, "Station%u", station);
    return netpacket::BuildRegistration(address, ownMailbox, "peer", owner, 0x7777, netpacket::RegistrationInfo{station, name, "127.0.0.1", 0});
}

} // namespace nettest
