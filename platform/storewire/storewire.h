#pragma once
// StoreWire: the storage interface library through which a storage proxy puts a storage server on
// the network. Our stand-in: a UDP socket (RootUDP::CSocket) with a callback interface
// (RootUDP::SocketCallBack), the storage records it carries (namespace Root), and a face on the
// service point router once its owner hands it a router.
//
// ---- Records (packed little-endian; their sizes are asserted). Multi-byte fields are
// little-endian except where a field says "network order".
//
// CDescSrvStorage (80): a storage server and where it listens
//   0 u32 storage number   4 u16 address family (2)   6 u16 UDP port (network order)
//   8 u32 IPv4 address (network order)   12 char[40] station name (at most 39, terminated)
//   52 12 bytes reserved, 0   64 16 bytes zero area
// CDescVault (72): a vault of a storage
//   0 u32 parameter id   4 u32 storage number   8 i64 first segment start   16 i64 last segment
//   start   24 u32 segments   28 u32 flags (bit 0: primary)   32 char[40] vault name
// CGetSegment (64): a reader's request for one segment
//   0 u32 parameter id (registrator low 16 bits, parameter high 16 bits)   4 u32 flags (bit 0:
//   the segment after the wanted one)   8 i64 wanted time   16 u32 wanted state   20 u32 storage
//   number asked   24 i64 current key time   32 u32 current state   36 u32 reserved   40 i64 end
//   key time   48 u32 end state   52 u32[2] reserved   60 u32 request id
// CGetSegmentAnswer (80, then count x 14-byte events on the wire)
//   0 u32 parameter id   4 u32 request id   8 i32 result (1 segment, 0 none, 2 nothing new)
//   12 u32 flags (the request's)   16 i64 wanted time   24 i64 segment start   32 u32 segment
//   state   36 u32 state of the segment after it   40 i64 start of the segment after it (0:
//   none)   48 i64 newest segment start   56 u32 newest segment state   60 u32 events carried
//   64 u32[2] reserved   72 the events' train (in memory a CShortTrainVectorEvent; 8 zero bytes
//   on the wire)
// CGetListVault (24): 0 u32 storage   4 u32 request id   8 u32 first parameter id   12 u32 most
//   vaults   16 i64 reserved
// CGetListVaultEof (24): 0 u32 storage   4 u32 request id   8 u32 vaults listed   12 u32 result
//   16 i64 reserved
// CStorageOff (4): 0 u32 storage number
//
// ---- Datagrams (one format of our own; a datagram is at most 1200 bytes)
//   0 u32 magic "StWr" (0x72577453)   4 u8 version (1)   5 u8 kind   6 u16 fragment index
//   8 u16 fragment count   10 u16 payload bytes   12 u32 request id   16 payload
// Kinds: 1 CDescSrvStorage, 2 CDescVault, 3 CGetSegment, 4 CGetSegmentAnswer, 5 CGetListVault,
// 6 CGetListVaultEof, 7 CStorageOff. Every kind but 4 is one datagram (index 0, count 1) whose
// payload is exactly its record. An answer (header and events, up to 80 + 4999 x 14 bytes) is cut
// into fragments of at most 1184 payload bytes, all with the answer's request id; the receiver
// puts them together by index and accepts only an answer to a request it sent on that channel.
//
// ---- Peers and channels
// A channel is one peer address (IPv4 address and UDP port), or one sender on the router (host
// and service). A registered description's channel has the description's storage number as its
// id; other peers get ids from 0x80000000 on, are at most 64 at a time and are dropped after 60
// timer ticks without traffic. Datagrams are taken only from addresses of registered descriptions
// (any port) or of the peer list (SetPeerList: "a.b.c.d" or "a.b.c.d:port", comma separated);
// everything else, and every datagram that is malformed, truncated, oversized, of an unknown
// kind, an unasked answer or a fragment beyond the bounds, is dropped and counted (Statistics).
//
// ---- Requests
// Send of a CGetSegment takes the record: it is kept until its answer arrives or it failed. A
// request unanswered for 2 timer ticks is recalled (callback slot 11, with a copy the receiver
// sends again through Send); after three tries it fails (slot 6 with a copy) and is forgotten.
//
// ---- Threads
// Every call runs on the thread that created the socket (the proxy's), except DataReady and
// ReleaseFromRouter of the service point face (router threads). A reader thread of the socket
// only posts: `message` (2025) when datagrams wait, `message` + 1 (2026) when a blocked send may
// go on, and the face posts `message` + 2 (2027) when router messages wait. Callbacks come on the
// socket's thread from OnRead, OnTimer, OnServicePointDataReady and ReleaseChanal; every record a
// callback gets is new and belongs to the callee (delete it; release an answer's train first).
#include "platform/servicepoint/servicepoint.h"
#include "platform/storewire/storewire_api.h"
#include "platform/win/wintypes.h"
#include "runtime/events/train.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ulvo {
class ITracePage;
}

namespace Root {

#pragma pack(push, 1)
struct CDescSrvStorage {
    DWORD m_Number = 0;
    WORD m_Family = 2;
    WORD m_Port = 0;    // network order
    DWORD m_Address = 0; // network order
    char m_Name[40] = {};
    BYTE m_Reserved[12] = {};
    BYTE m_Zero[16] = {};
};
struct CDescVault {
    DWORD m_Gid = 0;
    DWORD m_Storage = 0;
    LONGLONG m_First = 0;
    LONGLONG m_Last = 0;
    DWORD m_Segments = 0;
    DWORD m_Flags = 0;
    char m_Name[40] = {};
};
struct CGetSegment {
    enum : DWORD { FlagNext = 1 };
    DWORD m_Gid = 0;
    DWORD m_Flags = 0;
    LONGLONG m_WantTime = 0;
    DWORD m_WantState = 0;
    DWORD m_Storage = 0;
    LONGLONG m_CurrentTime = 0;
    DWORD m_CurrentState = 0;
    DWORD m_Reserved1 = 0;
    LONGLONG m_EndTime = 0;
    DWORD m_EndState = 0;
    DWORD m_Reserved2[2] = {};
    DWORD m_IdQuery = 0;
};
struct CGetSegmentAnswer {
    enum : LONG { ResultNone = 0, ResultSegment = 1, ResultUpToDate = 2 };
    DWORD m_Gid = 0;
    DWORD m_IdQuery = 0;
    LONG m_Result = 0;
    DWORD m_Flags = 0;
    LONGLONG m_WantTime = 0;
    LONGLONG m_KeyTime = 0;
    DWORD m_KeyState = 0;
    DWORD m_NextState = 0;
    LONGLONG m_NextTime = 0;
    LONGLONG m_EndTime = 0;
    DWORD m_EndState = 0;
    DWORD m_Count = 0;
    DWORD m_Reserved[2] = {};
    CShortTrainVectorEvent m_Train; // the events; never sent as such
};
struct CGetListVault {
    DWORD m_Storage = 0;
    DWORD m_IdQuery = 0;
    DWORD m_FromGid = 0;
    DWORD m_MaxCount = 0;
    LONGLONG m_Reserved = 0;
};
struct CGetListVaultEof {
    DWORD m_Storage = 0;
    DWORD m_IdQuery = 0;
    DWORD m_Count = 0;
    DWORD m_Result = 0;
    LONGLONG m_Reserved = 0;
};
struct CStorageOff {
    DWORD m_Number = 0;
};
#pragma pack(pop)
static_assert(sizeof(CDescSrvStorage) == 80);
static_assert(sizeof(CDescVault) == 72);
static_assert(sizeof(CGetSegment) == 64);
static_assert(offsetof(CGetSegment, m_IdQuery) == 60);
static_assert(sizeof(CGetSegmentAnswer) == 80 && sizeof(CShortTrainVectorEvent) == 8);
static_assert(offsetof(CGetSegmentAnswer, m_Train) == 72);
static_assert(sizeof(CGetListVault) == 24);
static_assert(sizeof(CGetListVaultEof) == 24);
static_assert(sizeof(CStorageOff) == 4);

// Releases an answer's train and frees the answer (null does nothing).
STOREWIRE_API void Free(CGetSegmentAnswer* answer);

} // namespace Root

namespace RootUDP {

// Where a socket listens: family 2, the port and the IPv4 address in network order (0: any).
struct CAddress {
    WORD m_Family = 2;
    WORD m_Port = 0;
    DWORD m_Address = 0;
};

// Implemented by the socket's user; called on the socket's thread. Every record belongs to the
// callee. Slot order is the interface.
class SocketCallBack {
public:
    // 0: a note of the socket (a channel made or dropped, a datagram dropped); nothing here.
    virtual void FireTrace(DWORD sender, const char* text) {}
    // 1: a storage description arrived.
    virtual void FireDescSrvStorage(DWORD sender, Root::CDescSrvStorage* record) = 0;
    // 2: a vault description arrived.
    virtual void FireDescVault(DWORD sender, Root::CDescVault* record) = 0;
    // 3: a segment request arrived.
    virtual void FireGetSegment(DWORD sender, Root::CGetSegment* record) = 0;
    // 4: a request for the list of vaults arrived.
    virtual void FireGetListVault(DWORD sender, Root::CGetListVault* record) = 0;
    // 5: the answer to a segment request sent on this channel (its events in the train).
    virtual void FireGetSegmentAnswer(DWORD sender, Root::CGetSegmentAnswer* record) = 0;
    // 6: a segment request failed (no answer after three tries, or its channel was released).
    virtual void FireGetSegmentFail(DWORD sender, Root::CGetSegment* record, const char* text) = 0;
    // 7: the end of a list of vaults arrived.
    virtual void FireGetListVaultEof(DWORD sender, Root::CGetListVaultEof* record) = 0;
    // 8: a storage announced that it goes off.
    virtual void FireStorageOff(DWORD sender, Root::CStorageOff* record) = 0;
    // 9: a channel to a new peer was made; the record describes the peer (number 0 for a peer of
    // no registered description).
    virtual void FireChanalOpen(DWORD sender, Root::CDescSrvStorage* record) = 0;
    // 10: a channel was dropped for being idle.
    virtual void FireChanalClose(DWORD sender, Root::CDescSrvStorage* record) = 0;
    // 11: a segment request went unanswered: send the copy again (Send) to try once more.
    virtual void FireGetSegmentRecall(DWORD sender, Root::CGetSegment* record) = 0;

protected:
    ~SocketCallBack() = default;
};

// What the sockets of this process dropped, by reason (process-wide, for all sockets).
struct CStatistics {
    ULONGLONG received = 0;      // datagrams taken
    ULONGLONG strangers = 0;     // from an address not allowed
    ULONGLONG truncated = 0;     // shorter than their header or payload says
    ULONGLONG oversized = 0;     // longer than 1200 bytes
    ULONGLONG malformed = 0;     // bad magic, version, fragment numbers or record size
    ULONGLONG badKind = 0;       // unknown kind
    ULONGLONG unasked = 0;       // answers to no request sent on their channel
    ULONGLONG fragments = 0;     // fragments dropped by the bounds of reassembly
    ULONGLONG channelsFull = 0;  // from a new peer while the channel table was full
    ULONGLONG sent = 0;          // datagrams sent
    ULONGLONG sendFailed = 0;    // datagrams that could not be sent
};
STOREWIRE_API CStatistics Statistics();

class STOREWIRE_API CSocket {
public:
    CSocket();
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Opens the UDP socket on `port` and starts its reader thread, which posts `message`
    // (readiness), `message` + 1 and `message` + 2 to `window`. Nonzero on success.
    int Create(const CAddress& port, HWND window, UINT message, SocketCallBack* callback, ulvo::ITracePage* page);
    // Nonzero while the socket is open.
    operator int() const;
    // Makes the description's address an allowed peer and its number a channel to its address
    // and port. Nonzero on success.
    int Register(const Root::CDescSrvStorage& description);
    // Allowed peers besides the registered descriptions' addresses.
    void SetPeerList(const char* list);
    // Sends a record on a channel: nonzero when every datagram was sent or queued. The caller
    // keeps the record, except a CGetSegment, which the socket takes (also on failure).
    int Send(DWORD channel, Root::CDescSrvStorage* record);
    int Send(DWORD channel, Root::CDescVault* record);
    int Send(DWORD channel, Root::CGetSegment* record);
    int Send(DWORD channel, Root::CGetSegmentAnswer* record);
    int Send(DWORD channel, Root::CGetListVault* record);
    int Send(DWORD channel, Root::CGetListVaultEof* record);
    int Send(DWORD channel, Root::CStorageOff* record);
    // Drops a channel (its requests fail with `text`); nonzero when it existed.
    int ReleaseChanal(DWORD channel, const char* text);
    // Closes the socket, stops the reader, leaves the router, forgets channels and requests.
    void Release();
    // The notifications the reader thread and the router face post.
    void OnRead(LPARAM lParam);
    void OnSend();
    void OnTimer();
    void OnServicePointDataReady();
    // The socket's client of the service point router (valid while the socket lives).
    IServicePointClient* AsServicePointClient();
    // The owner attached that client to a router: the face uses it from now on.
    void OnQueryServicePointResult(IServicePointClient* client, IServicePointRouter* router);
    // The port the socket is bound to (host order), 0 when closed.
    unsigned BoundPort() const;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace RootUDP
