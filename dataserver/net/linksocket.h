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
//
// The window of either kind sends through one CLinkSender: at most 64 packets a turn from the
// channel's queue, the held one first; a packet the socket holds back stays with the sender until
// the socket's next write notification, one on a closed socket is dropped. The windows write the
// channel's counters into their link record with UpdateLinkStatistics, release the channel with
// ReleaseLinkChannel, and their threads hand queued items to the window with PostItemCopy.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/asyncsocket.h"
#include "dataserver/net/chanal.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/packet.h"
#include "platform/mfc/cstring.h"

#include <cstdint>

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

// "<text> <reason>" for a socket error, as both kinds trace and report it.
CString LinkErrorText(const char* text, int error);

// Copies a queued item and posts the copy as NetMsgItems (wParam) to `window`, which frees it; a
// copy that cannot be posted is freed here. Answers 1, as a link thread's Deliver does.
int PostItemCopy(HWND window, void* item);

// The channel's byte, keep-alive and silence counters into the record (about every few ticks);
// nothing while the data server closes or without a channel.
void UpdateLinkStatistics(CLinkRecord& record, CChanalSocket* channel);

// A socket's hold on its link's channel: takes a reference to `channel` (may be null) and releases
// the one it held before.
void HoldChannel(CChanalSocket*& slot, CChanalSocket* channel);

// Closes the channel at once, shuts it down and releases it; the pointer becomes null.
void ReleaseLinkChannel(CChanalSocket*& channel);

// The sending side of a link's window (its thread only). `Socket` is CActiveSocket or
// CPassiveSocket: SendPacket(packet, &position) answers 1 when the packet went whole, and
// IsClosedFlag() tells a socket that will send nothing more.
class CLinkSender {
public:
    CLinkSender() = default;
    ~CLinkSender() { Drop(); }
    CLinkSender(const CLinkSender&) = delete;
    CLinkSender& operator=(const CLinkSender&) = delete;

    template <class Socket>
    void SendNext(Socket* socket, CChanalSocket* channel)
    {
        if (!socket || !channel)
            return;
        for (int packets = 0; packets < kPacketsPerTurn; ++packets) {
            netpacket::PacketHeader* packet = m_held;
            const bool wasHeld = packet != nullptr;
            if (!packet && !channel->TakeNextPacket(&packet))
                return;
            m_held = nullptr;
            if (socket->SendPacket(packet, &m_position)) {
                m_position = 0;
                netpacket::FreeBuffer(&packet);
                if (wasHeld)
                    channel->ClearSendPosted();
                continue;
            }
            if (!socket->IsClosedFlag()) {
                m_held = packet; // the rest goes at the socket's next write notification
                channel->SendBlocked();
            } else {
                netpacket::FreeBuffer(&packet);
                m_position = 0;
            }
            return;
        }
        channel->PostSendIfReady();
    }
    // Frees the packet held back, if any (the socket is gone).
    void Drop()
    {
        netpacket::FreeBuffer(&m_held);
        m_position = 0;
    }

private:
    static constexpr int kPacketsPerTurn = 64;
    netpacket::PacketHeader* m_held = nullptr;
    std::uint32_t m_position = 0;
};
