#pragma once
// CChanalSocket (class 9, ids 20 and 21): the protocol end of one link between two data servers.
// One per connection, made by the link's socket window and living on its thread. It queues the
// items any thread wants to send (two levels, level 0 packed first), packs them into packets when
// the socket can write, takes complete packets from the socket, unbundles them and hands each item
// to the object its address names; it introduces itself with a registration item, keeps the link
// alive, notices a silent far side and reports errors to its window.
//
// Addresses on the link (handle-table ids, never addresses): the own mailbox (this channel,
// announced in our registration), the owner object of the link (the server registration link on
// the outgoing side, the passive-side worker on the incoming side; held by the link record), and
// 0 for the receiving channel's mailbox. Mailbox notes (class 3) count as a sign of life; blocks
// (class 6) are accepted and ignored wherever they are addressed. Items to the owner are delivered
// only once the far side's registration was accepted (CLinkRecord::AcceptFarRegistration); an item
// to any other address is error 12000.
//
// Messages posted to the window: 1059 dispatch received packets, 1060 send the next packet, 1061
// the far side has been silent too long, 1062 the far side registered (wParam a copy of its
// registration item, which the window or its owner frees), 1063 an error (wParam the code).
//
// Timing: the window ticks the channel once a second of the time scale (win::scaled(1000) ms);
// a keep-alive goes after 8 s without any item queued (only once the far mailbox is known); more
// than 51 ticks without a sign of life of the far side posts 1061. Signs of life count only once
// the far side's registration was accepted: before it, keep-alives and mailbox notes are taken
// but the silence count goes on, and a far side that has not registered within
// LinkLimits::registerTicks is refused as a stranger would be (the record says why, 1057 is
// posted), so a host that never registers cannot keep a link and its threads.
//
// The outgoing queues are bounded (LinkLimits::queuedBytes for both levels together): a far side
// that stops reading while it keeps asking cannot grow this server's memory. An item past the
// bound is refused and the link reports error 12004 once, which ends it (the incoming side shuts
// it down, the outgoing side reconnects), so the far side starts afresh rather than silently
// missing items.
//
// Threads: PutOutgoing and SendRegistration from any thread; everything else on the window's
// thread. The outgoing queues have a lock each, the received packets the receive lock; the
// posted flags are atomic, so at most one 1059 and one 1060 are on their way.
#include "dataserver/net/inter.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/packet.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

constexpr int kClassChanalSocket = 9;
enum : int { kIdInterChanalSocket = 20, kIdChanalSocket = 21 };

// Whether packets are compressed (on unless a benchmark compares); process-wide.
DATANEXUS_API void SetNetCompression(bool on);
DATANEXUS_API bool NetCompression();

// What a far side may hold of this server before it has proved to be a station of the
// configuration, and what a link may queue. Process-wide; read from the deployment settings
// (REG_SZ decimal texts under HKEY_LOCAL_MACHINE "Software\ulvo\Deployment": "LinkRegisterSeconds",
// "LinkUnregistered", "LinkUnregisteredPerAddress", "LinkQueueBytes") the first time they are
// needed, unless SetLinkLimits set them first. A value that is missing, not a number or not
// positive keeps the default.
struct LinkLimits {
    // Ticks (seconds of the time scale) a link may stay without an accepted far registration.
    DWORD registerTicks = 30;
    // Incoming links not yet registered, at most, in all and from one peer address; a connection
    // past either is closed at once and traced.
    int unregisteredLinks = 64;
    int unregisteredPerAddress = 8;
    // Bytes of items a link's outgoing queues may hold (a slow far reader of a busy station
    // queues some megabytes; this is several times that).
    std::uint64_t queuedBytes = 32ull << 20;
};
DATANEXUS_API void SetLinkLimits(const LinkLimits& limits);
DATANEXUS_API LinkLimits CurrentLinkLimits();
// Forgets the limits set or read, so that the next CurrentLinkLimits reads the settings again.
DATANEXUS_API void ReloadLinkLimits();

class DATANEXUS_API CChanalSocket : public CInterCounted<CInterObj> {
public:
    CChanalSocket();
    ~CChanalSocket() override;

    int QueryObject(int id, void** out) override;

    // Handles an item addressed to the mailbox (a copy is what leaves it).
    int UserMailBox(const CItemHead* item);
    void SetWindow(HWND window) { m_window.store(window, std::memory_order_release); }
    HWND Window() const { return m_window.load(std::memory_order_acquire); }
    // The link record whose owner handle goes into our registration and whose far station is
    // expected (the outgoing side gives the same record twice).
    void SetOwnerRecord(LinkRecordPtr record);
    void SetLinkRecord(LinkRecordPtr record);
    // Takes a complete received packet (its length word says how much came); the caller's pointer
    // is cleared. 0 (and the buffer freed) when the channel is not open.
    int PutReceived(netpacket::PacketHeader** buffer);
    // Queues an item for sending; owns the item from the call on in every outcome. 0 when refused:
    // the channel is not open, the item is not a registration before ours was sent, the item
    // breaks the rules or can never fit in a packet (longer than 4096 bytes), or the queues hold
    // LinkLimits::queuedBytes already (then error 12004 is reported, once per opening).
    int PutOutgoing(int level, CItemHead* item);
    // Packs the next packet to write; 0 with null when there is nothing or the channel cannot send.
    int TakeNextPacket(netpacket::PacketHeader** out);
    // The one-second tick; `waiting` is the bytes waiting at the socket.
    void TickTimer(DWORD waiting);
    void SetName(const char* text);
    // Queues this channel's registration; what PutOutgoing answered.
    int SendRegistration();
    void SendKeepAlive();
    DWORD KeepAlivesReceived() const { return m_keepAlives.load(); }
    DWORD SilentTicks() const { return m_silent.load(); }
    std::uint64_t BytesQueued() const;
    std::size_t PacketsWaiting();
    std::uint64_t BytesSent() const { return m_bytesSent.load(); }
    // The bytes sent as they were before compression (the compression ratio is plain / sent).
    std::uint64_t BytesSentPlain() const { return m_bytesPlain.load(); }
    std::uint64_t BytesReceived() const { return m_bytesReceived.load(); }
    void ClearSendPosted() { m_sendPosted.store(false); }
    // Remembers the code and posts 1063 to the window.
    void ReportError(int code, const char* text);
    int LastError() const { return m_lastError.load(); }
    void SendReady();
    void SendBlocked() { m_ready.store(false); }
    // Unbundles the packets waiting (a few at a time; the rest at the next 1059).
    void DispatchMessageSocket();
    void PostSendIfReady();

    // The own mailbox handle (0 while not open) and the far one (0 until the far side registered).
    DWORD OwnMailbox() const { return m_ownMailbox.load(); }
    DWORD FarMailbox() const { return m_farMailbox.load(); }
    bool IsRegistered() const { return m_registered.load(); }
    bool FarAccepted() const { return m_farAccepted.load(); }

protected:
    int OnOpen() override;
    int OnClose(int wait) override;

private:
    struct Queue {
        std::mutex mutex;
        std::deque<CItemHead*> items;
        std::uint64_t bytes = 0;
    };
    void EmptyQueues();
    void FreeReceived();
    void Post(UINT message, WPARAM wParam = 0);
    void DeliverItem(const CItemHead* item);
    void RefuseFar(const std::string& why);
    // Fills `buffer` from a queue; false when the buffer has fewer than 32 bytes free.
    bool Fill(netpacket::PacketHeader* buffer, Queue& queue);

    Queue m_queues[2];
    std::mutex m_receiveMutex;
    std::deque<netpacket::PacketHeader*> m_received;
    char m_name[128] = {};
    std::atomic<int> m_lastError{0};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_sendPosted{false};
    std::atomic<bool> m_registered{false};
    std::atomic<bool> m_dispatchPosted{false};
    std::atomic<bool> m_farAccepted{false};
    std::atomic<bool> m_refused{false};    // RefuseFar was called in this opening
    std::atomic<bool> m_overflowed{false}; // the queue bound was reported in this opening
    std::atomic<DWORD> m_openTicks{0};     // ticks since the opening
    LinkRecordPtr m_linkRecord;
    LinkRecordPtr m_ownerRecord;
    std::atomic<std::uint64_t> m_bytesSent{0};
    std::atomic<std::uint64_t> m_bytesPlain{0};
    std::atomic<std::uint64_t> m_bytesReceived{0};
    std::atomic<ULONGLONG> m_lastQueued{0};
    std::atomic<DWORD> m_waiting{0};
    std::atomic<DWORD> m_ownMailbox{0};
    std::atomic<DWORD> m_farMailbox{0};
    std::atomic<DWORD> m_silent{0};
    std::atomic<DWORD> m_keepAlives{0};
    std::atomic<HWND> m_window{nullptr};
};
