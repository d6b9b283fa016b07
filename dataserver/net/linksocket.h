#pragma once
// What the outgoing and the incoming socket of a link share: reading packets off the stream into
// receive buffers and handing the complete ones to the channel, and writing packets, each whole
// and in order even when the socket takes only part of one at a time.
//
// Reading (the socket side of the packet format, packet.h): the 4-byte length word first (it may
// come in pieces), checked to be 11..4116 before anything is allocated, then the rest of the
// packet into a 4116-byte receive buffer. A notification reads what is waiting, at most 64
// packets or, after 50 reads, 16000 bytes; the rest waits for the next notification, so that the
// channel's dispatch keeps pace with a peer that floods.
//
// Writing: a packet the socket took only in part is held with its position; the next write goes
// on from there, so the stream never carries a packet twice or a part of one (the Windows design
// sent the whole packet again).
#include "dataserver/datanexus_api.h"
#include "dataserver/net/asyncsocket.h"
#include "dataserver/net/packet.h"

#include <cstdint>

class CChanalSocket;

class DATANEXUS_API CPacketReader {
public:
    enum class Result {
        Done,        // nothing more waits now (or the limits of one notification were reached)
        WouldBlock,  // the socket had less than it said
        BadLength,   // a length word outside 11..4116 (in `Length()`)
        NoMemory,    // no receive buffer
        Failed,      // a read error (in `Error()`)
        Ended,       // the far side closed the stream
    };
    CPacketReader() = default;
    ~CPacketReader() { Reset(); }
    CPacketReader(const CPacketReader&) = delete;
    CPacketReader& operator=(const CPacketReader&) = delete;

    Result Read(CNetSocket& socket, CChanalSocket* channel);
    // Frees the packet under way.
    void Reset();
    std::uint32_t Length() const { return m_length; }
    int Error() const { return m_error; }
    std::uint32_t BytesRead() const { return m_total; }
    int Iterations() const { return m_iterations; }

private:
    netpacket::PacketHeader* m_buffer = nullptr;
    unsigned char m_lengthBytes[4] = {};
    unsigned m_lengthHave = 0;
    std::uint32_t m_length = 0;
    std::uint32_t m_have = 0;
    int m_error = 0;
    std::uint32_t m_total = 0;
    int m_iterations = 0;
};

// A packet being written: whole (1), held back with its position (0, the socket would block;
// -1, it failed: the error in `*error`).
DATANEXUS_API int WritePacket(CNetSocket& socket, netpacket::PacketHeader* packet, std::uint32_t* position, int* error);
