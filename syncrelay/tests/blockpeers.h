#pragma once
// Test helpers of block transfers: the packets as a client builds and reads them, and a master
// station played by a scripted router peer.
#include "tests/support/routerpeer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace blockpeers {

inline void putBE(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t getBE(const std::string& in, std::size_t pos, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(in.at(pos + static_cast<std::size_t>(i)));
    return v;
}

// A data packet; `statedLength` >= 0 states a block length other than the block's.
inline std::string dataPacket(const std::string& name, std::int32_t count, std::int32_t index, const std::string& block,
                              std::int32_t statedLength = -1)
{
    std::string p = "?type=blockCat\r\nD";
    putBE(p, name.size(), 2);
    p += name;
    putBE(p, static_cast<std::uint32_t>(count), 4);
    putBE(p, static_cast<std::uint32_t>(statedLength < 0 ? static_cast<std::int32_t>(block.size()) : statedLength), 4);
    putBE(p, static_cast<std::uint32_t>(index), 4);
    return p + block;
}

// A take-over packet: laid out as a data packet.
inline std::string takeOverPacket(const std::string& name, std::int32_t count, std::int32_t index,
                                  const std::string& block)
{
    std::string p = dataPacket(name, count, index, block);
    p[16] = 'W';
    return p;
}

inline std::string statusPacket(std::int16_t status, std::int32_t value)
{
    std::string p = "?type=blockCat\r\nS";
    putBE(p, static_cast<std::uint16_t>(status), 2);
    putBE(p, static_cast<std::uint32_t>(value), 4);
    return p;
}

// The receiver's abort.
inline std::string receiverAbort()
{
    return std::string("?type=blockCat\r\nS\xFF\xFF", 19);
}

// The index of the block in a data packet (-1 when it is none).
inline std::int64_t blockIndexOf(const std::string& p)
{
    if (p.size() < 19 || p.compare(0, 17, "?type=blockCat\r\nD") != 0)
        return -1;
    const std::size_t at = 19 + getBE(p, 17, 2);
    return p.size() < at + 12 ? -1 : static_cast<std::int64_t>(getBE(p, at + 8, 4));
}

// A master of a slave played by a scripted peer of the service "SyncRelay": it answers the
// session and the forwarded records as a master does (the slave's keys back, marked as the
// master's), and its status for a relayed block is the one the test puts in with `answer` (by
// block index; 2 with the index when not given).
class ScriptedMaster {
public:
    ScriptedMaster(testsupport::RouterPeer::Attach attach, const std::string& host) : peer(std::move(attach), "SyncRelay", host)
    {
        peer.on("cmd=getSession", [this](const testsupport::PeerMessage& request) {
            peer.send(request.senderHost, "SyncRelay", "cmd=getSession&time=17.12.2026_10:00:00.000",
                      peer.context() + "&sprelay=2");
            return std::vector<testsupport::RouterPeer::Reply>{};
        });
        peer.on("cmd=addData", [this](const testsupport::PeerMessage& request) {
            const std::size_t at = request.context.find("toWB=");
            const std::string number =
                at == std::string::npos ? std::string()
                                        : request.context.substr(at + 5, request.context.find('&', at) - at - 5);
            const std::int64_t index = blockIndexOf(request.body);
            std::string status;
            if (index >= 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                const auto it = m_statusFor.find(index);
                status = it != m_statusFor.end() ? it->second : statusPacket(2, static_cast<std::int32_t>(index));
            }
            peer.send(request.senderHost, "SyncRelay", request.data, peer.context() + "&toWB=" + number + "&asMst=1",
                      status);
            return std::vector<testsupport::RouterPeer::Reply>{};
        });
    }
    void answer(std::int64_t index, const std::string& status)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_statusFor[index] = status;
    }

    testsupport::RouterPeer peer;

private:
    std::mutex m_lock;
    std::map<std::int64_t, std::string> m_statusFor;
};

} // namespace blockpeers
