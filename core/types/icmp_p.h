#pragma once
// Private: ICMP echo messages, and what an ICMP message received after a request means for it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ulvo::icmp {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::size_t kHeaderSize = 8;

// The Internet checksum (one's complement of the one's complement sum of 16-bit words).
inline std::uint16_t checksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An echo request with its identifier, sequence number and data (fields in network order).
inline std::vector<std::uint8_t> echoRequest(std::uint16_t id, std::uint16_t sequence, const char* data,
                                             std::size_t size)
{
    std::vector<std::uint8_t> message(kHeaderSize + size, 0);
    message[0] = kEchoRequest;
    message[4] = static_cast<std::uint8_t>(id >> 8);
    message[5] = static_cast<std::uint8_t>(id);
    message[6] = static_cast<std::uint8_t>(sequence >> 8);
    message[7] = static_cast<std::uint8_t>(sequence);
    std::memcpy(message.data() + kHeaderSize, data, size);
    const std::uint16_t sum = checksum(message.data(), message.size());
    message[2] = static_cast<std::uint8_t>(sum >> 8);
    message[3] = static_cast<std::uint8_t>(sum);
    return message;
}

enum class Answer {
    None,  // not about our request: keep waiting
    Reply, // the echo reply to it
    Error, // an error message about it: the host is not reachable
};

struct Request {
    std::uint32_t target = 0; // the address asked, in network order
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
    bool checkId = true; // a datagram socket's identifier is the system's, and it filters by it
};

namespace detail {
inline std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t address(const std::uint8_t* p)
{
    std::uint32_t a;
    std::memcpy(&a, p, 4);
    return a;
}
// An IPv4 header at p: its length, or 0 when it is no ICMP packet header.
inline std::size_t ipHeaderLength(const std::uint8_t* p, std::size_t size)
{
    if (size < 20 || (p[0] >> 4) != 4)
        return 0;
    const std::size_t length = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    return length >= 20 && length <= size && p[9] == 1 /* ICMP */ ? length : 0;
}
inline bool isOurEcho(const std::uint8_t* icmp, std::size_t size, const Request& request)
{
    return size >= kHeaderSize && (!request.checkId || word(icmp + 4) == request.id) &&
           word(icmp + 6) == request.sequence;
}
} // namespace detail

// Classifies one message read from the socket: from a raw socket it starts with the IPv4 header,
// from a datagram socket with the ICMP header.
inline Answer classify(const std::uint8_t* packet, std::size_t size, bool withIpHeader, const Request& request)
{
    using namespace detail;
    const std::uint8_t* icmp = packet;
    if (withIpHeader) {
        const std::size_t header = ipHeaderLength(packet, size);
        if (!header)
            return Answer::None;
        icmp = packet + header;
        size -= header;
        if (size < kHeaderSize)
            return Answer::None;
        const std::uint8_t type = icmp[0];
        if (type == kEchoReply)
            return address(packet + 12) == request.target && isOurEcho(icmp, size, request) ? Answer::Reply
                                                                                         : Answer::None;
    } else if (size < kHeaderSize) {
        return Answer::None;
    } else if (icmp[0] == kEchoReply) {
        return isOurEcho(icmp, size, request) ? Answer::Reply : Answer::None;
    }
    // Destination unreachable, source quench, redirect, time exceeded, parameter problem: they
    // quote the IPv4 header and the first 8 bytes of the message they are about.
    const std::uint8_t type = icmp[0];
    if (type != 3 && type != 4 && type != 5 && type != 11 && type != 12)
        return Answer::None;
    const std::uint8_t* quoted = icmp + kHeaderSize;
    const std::size_t quotedSize = size - kHeaderSize;
    const std::size_t header = ipHeaderLength(quoted, quotedSize);
    if (!header || quotedSize < header + kHeaderSize || address(quoted + 16) != request.target)
        return Answer::None;
    const std::uint8_t* original = quoted + header;
    return original[0] == kEchoRequest && isOurEcho(original, kHeaderSize, request) ? Answer::Error : Answer::None;
}

} // namespace ulvo::icmp
