#pragma once
// Packets between the data servers of two stations: the byte layout of packets and items, the
// builders every sender uses, the exchange buffers with their packing, the LZO1X compression of a
// packet body, and the receiver's checks and walk.
//
// ---- A packet as it travels (all words little-endian, unsigned unless said)
//   OFFSET  SIZE  DESCRIPTION
//        0     4  total length of the packet, this word included (11 .. 4116 on the wire)
//        4     4  compression flag: 0 plain, 1 bytes 8.. are LZO1X (the plain bytes 8..length-1)
//        8     4  item count (signed; 0 .. payload capacity / 12)
//       12     4  payload capacity (signed; 0 .. 0x8000; 4096 in every packet built here)
//       16     4  total capacity (signed; above 23 and not below the payload capacity; 4116)
//       20     .  the items, one after another, no padding
//
// ---- An item
//   OFFSET  SIZE  DESCRIPTION
//        0     4  item length, head included (12 .. 0x3FFF)
//        4     4  class: 1 registration, 2 keep-alive, 3 mailbox note, 4 list operation,
//                 5 parameter operation, 6 block
//        8     4  address: a handle the receiving station announced (its channel's mailbox or
//                 the owner object of the link), 0 for the receiving channel's mailbox
//   The layouts of the classes follow below as packed structures, each with its size asserted.
//
// Handles: every word that names an object of a station (mailbox, owner, socket thread, list
// entry, record, proxy, reply block) is a 32-bit id of the process-wide handle table
// (platform/win/handletable.h) or a number of the station's own, never an address. A word from a
// peer is only compared or looked up, never dereferenced.
//
// ---- What a receiver trusts (the rules below are checked before any copy or walk)
//   - the length word: 11 .. 4116, else the link closes (the socket side);
//   - the flag word: 0 or 1, else the packet is dropped;
//   - a compressed body: decompressed into at most 4108 bytes; a failure, input left after the
//     end of the stream, or an empty result drops the packet;
//   - the header (its words read signed): count 0 .. payload / 12, payload 0 .. 0x8000, total
//     above 23 and not below payload; a header the received bytes do not cover drops the packet;
//   - the walk never reads past the bytes received (nor past the total capacity); an item
//     shorter than its head, of length 0x4000 or more, or of class above 6 ends the walk; the
//     items before it were delivered;
//   - every field of an item is read only when the item's length covers it (ItemCovers).
//
// Threads: builders and buffer operations may run on any thread; a buffer belongs to one thread
// at a time. CZipOperator serialises its callers.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/heaps.h"
#include "runtime/events/valueevent.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

class CVectorEvent;

namespace netpacket {

// ---- sizes and limits
constexpr std::uint32_t kPayloadCapacity = 4096;
constexpr std::uint32_t kHeaderSize = 20;
constexpr std::uint32_t kBufferSize = kPayloadCapacity + kHeaderSize; // 4116
constexpr std::uint32_t kMinPacket = 11;
constexpr std::uint32_t kMaxItem = 0x4000;           // an item of this length or more is damaged
constexpr std::uint32_t kMaxClass = 6;
constexpr std::uint32_t kMaxPayloadRule = 0x8000;
constexpr std::uint32_t kCompressAbove = 64;         // used lengths above this are compressed
constexpr std::uint32_t kZipLimit = 8192;            // CZipOperator's largest input
constexpr std::uint32_t kFreeToStop = 32;            // packing stops with fewer bytes free
constexpr std::uint32_t kDecompressRoom = kBufferSize - 8; // 4108

// Item classes.
enum : std::uint32_t {
    ClassRegistration = 1,
    ClassKeepAlive = 2,
    ClassMailboxNote = 3,
    ClassList = 4,
    ClassParameter = 5,
    ClassBlock = 6,
};

// List operations (class 4).
enum : std::uint32_t {
    ListOpen = 0,
    ListOpened = 1,
    ListClose = 2,
    ListCloseOld = 3, // never built; received like ListClose
    ExternChange = 4,
    ExternAttach = 5,
    RecordAttached = 6,
    ExternAdd = 7,
    RecordAdded = 8,
    RecordDelete = 9,
    ListRequestAll = 10,
    ListEnd = 11,
    ListEndConfirmed = 12,
    ExternFreeChange = 13,
};

// Parameter operations (class 5).
enum : std::uint32_t {
    OpenParameter = 0,
    ParameterOpened = 1,
    CloseParameter = 2,
    ParameterClosed = 3,
    StateEvent = 4,
    ValueEvent = 5,
    EventVector = 6,
    SetMode = 8,
    LockStream = 9,
    CorrectValue = 10,
    QueryLastEvent = 11,
    LastEventAnswer = 12,
    QueryIoInfo = 13,
    IoInfoText = 14,
};

#pragma pack(push, 1)

// ---- the packet header
struct PacketHeader {
    std::uint32_t length;
    std::uint32_t flag;
    std::uint32_t count;
    std::uint32_t payloadCapacity;
    std::uint32_t totalCapacity;
};
static_assert(sizeof(PacketHeader) == 20);

// The value event inside items: 14 bytes (time, value, state, extra).
struct WireEvent {
    std::int64_t time;
    std::uint32_t value;
    std::uint8_t state;
    std::uint8_t extra;
};
static_assert(sizeof(WireEvent) == 14);

// ---- class 1: registration (288 bytes)
struct RegistrationItem {
    CItemHead head;            // 0   288, 1, far mailbox (0 until known)
    char channelName[60];      // 12  59 characters at most
    std::uint32_t ownMailbox;  // 72  the sender's own mailbox handle
    std::uint32_t owner;       // 76  the sender's owner object of the link (class 4 and 5 items)
    std::uint32_t thread;      // 80  the sender's socket thread of the link
    std::uint32_t station;     // 84  the sender's station number
    char stationName[80];      // 88  79 characters at most
    char stationHost[30];      // 168 29 characters at most
    char pad198[2];            // 198
    std::uint32_t stationPort; // 200
    std::uint32_t zero204;     // 204
    char stationName2[80];     // 208 the station name again
};
static_assert(sizeof(RegistrationItem) == 288);

// ---- class 3: mailbox note (72 bytes; built by nobody here, accepted like a keep-alive)
constexpr std::uint32_t kMailboxNoteLength = 72;

// ---- class 4: list operations
struct ListItemHead {
    CItemHead head;
    std::uint32_t operation; // 12
    std::uint32_t entry;     // 16 the addressee's list entry (0 in ListOpen)
};
static_assert(sizeof(ListItemHead) == 20);

struct ListOpenItem {           // 64 bytes
    ListItemHead h;
    std::uint32_t senderOwner;  // 20
    std::uint32_t listDevice;   // 24 list identifier (CGID_List: device word, list number)
    std::uint32_t listNumber;   // 28
    std::uint32_t keyPosition;  // 32
    std::uint32_t senderEntry;  // 36
    std::uint32_t transitOffset;// 40
    std::uint32_t transitLength;// 44
    std::uint32_t option;       // 48
    std::uint32_t filterValue;  // 52
    std::uint32_t filterMask;   // 56
    std::uint32_t filterOffset; // 60
};
static_assert(sizeof(ListOpenItem) == 64);

struct ListOpenedItem {         // 24 bytes
    ListItemHead h;
    std::uint32_t senderEntry;  // 20
};
static_assert(sizeof(ListOpenedItem) == 24);

// ExternChange, ExternAttach, ExternAdd, ExternFreeChange: 28 + n
struct ListImageItem {
    ListItemHead h;
    std::uint32_t record;       // 20 a record handle or index (by operation)
    std::uint32_t imageLength;  // 24 n
    // 28: the transit image
};
static_assert(sizeof(ListImageItem) == 28);

// RecordAttached, RecordAdded: 28
struct ListRecordPairItem {
    ListItemHead h;
    std::uint32_t first;        // 20
    std::uint32_t second;       // 24
};
static_assert(sizeof(ListRecordPairItem) == 28);

// RecordDelete: 24
struct ListRecordItem {
    ListItemHead h;
    std::uint32_t record;       // 20
};
static_assert(sizeof(ListRecordItem) == 24);

// ---- class 5: parameter operations
struct ParamItemHead {
    CItemHead head;
    std::uint32_t operation;    // 12
};
static_assert(sizeof(ParamItemHead) == 16);

struct OpenParameterItem {      // 40
    ParamItemHead h;
    std::uint32_t zero16;       // 16
    std::uint32_t replyHandle;  // 20
    std::uint32_t parameter;    // 24
    std::uint32_t tag;          // 28
    std::uint32_t level;        // 32
    std::uint32_t zero36;       // 36
};
static_assert(sizeof(OpenParameterItem) == 40);

// ParameterOpened, StateEvent, ValueEvent, CorrectValue: 40 (two words, an event in a 16-byte slot)
struct ParamEventItem {
    ParamItemHead h;
    std::uint32_t word1;        // 16
    std::uint32_t word2;        // 20
    WireEvent event;            // 24
    std::uint16_t zero38;       // 38
};
static_assert(sizeof(ParamEventItem) == 40);

// CloseParameter, ParameterClosed: 20
struct ParamWordItem {
    ParamItemHead h;
    std::uint32_t word1;        // 16
};
static_assert(sizeof(ParamWordItem) == 20);

// EventVector: 40 + n (the vector's useful bytes at 24, then 16 zero bytes)
struct ParamVectorItem {
    ParamItemHead h;
    std::uint32_t word1;        // 16
    std::uint32_t word2;        // 20
    // 24: n bytes of the vector, then 16 zero bytes
};
static_assert(sizeof(ParamVectorItem) == 24);
constexpr std::uint32_t kVectorTrailer = 16;

// SetMode: 44 with the requester's event, 32 without
struct SetModeItem {
    ParamItemHead h;
    std::uint32_t word1;        // 16 owner proxy identity
    std::uint32_t word2;        // 20 requester identifier
    std::uint32_t level;        // 24
    std::uint32_t zero28;       // 28 (32-byte form ends here)
};
static_assert(sizeof(SetModeItem) == 32);
struct SetModeEventItem {
    SetModeItem m;
    WireEvent event;            // 28 (overlays zero28 and what follows)
};
constexpr std::uint32_t kSetModeShort = 32;
constexpr std::uint32_t kSetModeLong = 44;
constexpr std::uint32_t kSetModeEventOffset = 28;

// LockStream: 28
struct LockStreamItem {
    ParamItemHead h;
    std::uint32_t word1;        // 16
    std::uint32_t word2;        // 20
    std::uint16_t lock;         // 24
    std::uint16_t zero26;       // 26
};
static_assert(sizeof(LockStreamItem) == 28);

// QueryLastEvent, QueryIoInfo: 28
struct QueryItem {
    ParamItemHead h;
    std::uint32_t parameter;    // 16
    std::uint32_t replyHandle;  // 20
    std::uint32_t tag;          // 24
};
static_assert(sizeof(QueryItem) == 28);

// LastEventAnswer: 40 with the event, 24 without
struct AnswerItem {
    ParamItemHead h;
    std::uint32_t parameter;    // 16
    std::uint32_t tag;          // 20
};
static_assert(sizeof(AnswerItem) == 24);
struct AnswerEventItem {
    AnswerItem a;
    WireEvent event;            // 24
    std::uint16_t zero38;
};
static_assert(sizeof(AnswerEventItem) == 40);
// IoInfoText: 25 + n (n characters and a NUL at 24)
constexpr std::uint32_t kIoInfoHead = 24;

#pragma pack(pop)

// ---- reading items safely

// Whether the item's declared length covers `bytes` bytes (the item itself was bounded by the
// walk, so its declared length never lies beyond the bytes received).
inline bool ItemCovers(const CItemHead* item, std::uint32_t bytes) { return item && item->length >= bytes; }

// The operation word of a class-4 or class-5 item; false when the item is shorter than 16 bytes.
DATANEXUS_API bool ItemOperation(const CItemHead* item, std::uint32_t* operation);

// A copy of a field of `T` at the item's start (items lie unaligned inside packets).
template <class T>
T ReadItem(const CItemHead* item)
{
    T out;
    std::memcpy(&out, item, sizeof(T));
    return out;
}

DATANEXUS_API WireEvent ToWire(const CValueEvent& event);
DATANEXUS_API CValueEvent FromWire(const WireEvent& event);

// ---- builders (items from the item heap, zero-filled, head filled; null when the heap is
// exhausted). Texts are cut to their field less one. The caller hands the item to a channel
// (CChanalSocket::PutOutgoing), which owns it from then on.
struct RegistrationInfo {
    std::uint32_t station = 0;
    const char* stationName = "";
    const char* stationHost = "";
    std::uint32_t stationPort = 0;
};
// This station's registration information (CGID_UserUlvo::sm_pInfoThis; the current user's
// station number when there is none).
DATANEXUS_API RegistrationInfo ThisStationInfo();

DATANEXUS_API CItemHead* BuildRegistration(std::uint32_t farMailbox, std::uint32_t ownMailbox, const char* name,
                                           std::uint32_t owner, std::uint32_t thread, const RegistrationInfo& info);
DATANEXUS_API CItemHead* BuildKeepAlive(std::uint32_t farMailbox);

DATANEXUS_API CItemHead* BuildListOpen(std::uint32_t address, std::uint32_t senderOwner, std::uint32_t listDevice,
                                       std::uint32_t listNumber, std::uint32_t keyPosition, std::uint32_t senderEntry,
                                       std::uint32_t transitOffset, std::uint32_t transitLength, std::uint32_t option,
                                       std::uint32_t filterValue, std::uint32_t filterMask, std::uint32_t filterOffset);
DATANEXUS_API CItemHead* BuildListOpened(std::uint32_t address, std::uint32_t entry, std::uint32_t senderEntry);
DATANEXUS_API CItemHead* BuildListClose(std::uint32_t address, std::uint32_t entry);
// ExternChange (4), ExternAttach (5), ExternAdd (7), ExternFreeChange (13): 28 + n.
DATANEXUS_API CItemHead* BuildListImage(std::uint32_t operation, std::uint32_t address, std::uint32_t entry,
                                        std::uint32_t record, const void* image, std::uint32_t length);
inline CItemHead* BuildExternChange(std::uint32_t a, std::uint32_t e, std::uint32_t r, const void* i, std::uint32_t n)
{
    return BuildListImage(ExternChange, a, e, r, i, n);
}
inline CItemHead* BuildExternAttach(std::uint32_t a, std::uint32_t e, std::uint32_t r, const void* i, std::uint32_t n)
{
    return BuildListImage(ExternAttach, a, e, r, i, n);
}
inline CItemHead* BuildExternAdd(std::uint32_t a, std::uint32_t e, std::uint32_t r, const void* i, std::uint32_t n)
{
    return BuildListImage(ExternAdd, a, e, r, i, n);
}
inline CItemHead* BuildExternFreeChange(std::uint32_t a, std::uint32_t e, std::uint32_t r, const void* i, std::uint32_t n)
{
    return BuildListImage(ExternFreeChange, a, e, r, i, n);
}
// RecordAttached (6), RecordAdded (8): 28.
DATANEXUS_API CItemHead* BuildRecordPair(std::uint32_t operation, std::uint32_t address, std::uint32_t entry,
                                         std::uint32_t first, std::uint32_t second);
inline CItemHead* BuildRecordAttached(std::uint32_t a, std::uint32_t e, std::uint32_t index, std::uint32_t record)
{
    return BuildRecordPair(RecordAttached, a, e, index, record);
}
inline CItemHead* BuildRecordAdded(std::uint32_t a, std::uint32_t e, std::uint32_t senderRecord, std::uint32_t record)
{
    return BuildRecordPair(RecordAdded, a, e, senderRecord, record);
}
DATANEXUS_API CItemHead* BuildRecordDelete(std::uint32_t address, std::uint32_t entry, std::uint32_t record);
// ListRequestAll (10), ListEnd (11), ListEndConfirmed (12), ListClose (2): 20.
DATANEXUS_API CItemHead* BuildListSimple(std::uint32_t operation, std::uint32_t address, std::uint32_t entry);
inline CItemHead* BuildListRequestAll(std::uint32_t a, std::uint32_t e) { return BuildListSimple(ListRequestAll, a, e); }
inline CItemHead* BuildListEnd(std::uint32_t a, std::uint32_t e) { return BuildListSimple(ListEnd, a, e); }
inline CItemHead* BuildListEndConfirmed(std::uint32_t a, std::uint32_t e) { return BuildListSimple(ListEndConfirmed, a, e); }

DATANEXUS_API CItemHead* BuildOpenParameter(std::uint32_t address, std::uint32_t replyHandle, std::uint32_t parameter,
                                            std::uint32_t tag, std::uint32_t level);
// ParameterOpened (1), StateEvent (4), ValueEvent (5), CorrectValue (10): 40.
DATANEXUS_API CItemHead* BuildParamEvent(std::uint32_t operation, std::uint32_t address, std::uint32_t word1,
                                         std::uint32_t word2, const CValueEvent& event);
// CloseParameter (2), ParameterClosed (3): 20.
DATANEXUS_API CItemHead* BuildParamWord(std::uint32_t operation, std::uint32_t address, std::uint32_t word1);
// EventVector (6): 40 + the vector's useful bytes; null for a vector too long for one item.
DATANEXUS_API CItemHead* BuildEventVector(std::uint32_t address, std::uint32_t word1, std::uint32_t word2,
                                          const CVectorEvent& vector);
DATANEXUS_API CItemHead* BuildSetMode(std::uint32_t address, std::uint32_t word1, std::uint32_t word2,
                                      std::uint32_t level, const CValueEvent* event);
DATANEXUS_API CItemHead* BuildLockStream(std::uint32_t address, std::uint32_t word1, std::uint32_t word2,
                                         std::uint16_t lock);
// QueryLastEvent (11), QueryIoInfo (13): 28.
DATANEXUS_API CItemHead* BuildQuery(std::uint32_t operation, std::uint32_t address, std::uint32_t parameter,
                                    std::uint32_t replyHandle, std::uint32_t tag);
DATANEXUS_API CItemHead* BuildLastEventAnswer(std::uint32_t address, std::uint32_t parameter, std::uint32_t tag,
                                              const CValueEvent* event);
// IoInfoText: the text cut so that the item stays below the largest item.
DATANEXUS_API CItemHead* BuildIoInfoText(std::uint32_t address, std::uint32_t parameter, std::uint32_t tag,
                                         const char* text);

// The events of an EventVector item as a vector in `room` (a buffer of at least the item's
// length, 8-byte aligned): null when the item's declared sizes do not agree with its length (the
// vector's count and the byte count n both bounded by the item), or the vector is empty. The
// vector's words A and B are set to all ones (a peer's words name nothing here).
DATANEXUS_API CVectorEvent* VectorOfItem(const CItemHead* item, void* room, std::size_t roomSize);

// ---- exchange buffers (the exchange-buffer heap; kBufferSize bytes each)

// A send buffer: length 20, flag 0, count 0, payload 4096, total 4116. Null when exhausted.
DATANEXUS_API PacketHeader* NewSendBuffer();
// A 4116-byte receive buffer with `announced` in its length word and the flag word 0.
DATANEXUS_API PacketHeader* NewReceiveBuffer(std::uint32_t announced);
// Appends a copy of the whole item: 0 (nothing changed) when used + item length would exceed the
// buffer, else 1.
DATANEXUS_API int AppendItem(PacketHeader* buffer, const CItemHead* item);
// Frees the buffer and clears the pointer.
DATANEXUS_API void FreeBuffer(PacketHeader** buffer);

// Whether the header's words keep the rules above (read signed).
DATANEXUS_API bool HeaderValid(const PacketHeader& header);
// Whether an item keeps the item rules (length 12 .. 0x3FFF, class 0 .. 6).
DATANEXUS_API bool ItemValid(const CItemHead& item);

// ---- compression

// One per data server: compresses and decompresses in place, at most kZipLimit bytes, under its
// own lock, through the device runtime's LZO1X compressor and a work area made on first use.
class DATANEXUS_API CZipOperator {
public:
    CZipOperator();
    ~CZipOperator();
    CZipOperator(const CZipOperator&) = delete;
    CZipOperator& operator=(const CZipOperator&) = delete;

    // The compressed length when LZO1X made the `length` bytes shorter (copied over them), else 0.
    // Inputs above kZipLimit are refused (0) and reported.
    unsigned Compress(unsigned char* data, unsigned length);
    // Decompresses `length` bytes of `data` (room bytes available there) and copies the result
    // over them: its length, or 0 for a failure, input left after the stream's end, an empty
    // result or a result longer than `room`. Inputs above kZipLimit are refused and reported.
    unsigned Uncompress(unsigned char* data, unsigned length, unsigned room);

private:
    struct Impl;
    std::mutex m_mutex;
    std::unique_ptr<Impl> d;
};

// The data server's operator (made on first use, kept for the process).
DATANEXUS_API CZipOperator& ZipOperator();

// ---- the sender's side of a packet

// Compresses a filled send buffer in place when its used length is above 64 and LZO1X shortens
// it (length word := compressed + 8, flag := 1). Answers the length that travels.
DATANEXUS_API std::uint32_t PreparePacket(PacketHeader* buffer, CZipOperator& zip, bool compress = true);

// ---- the receiver's side of a packet

// Why a packet or its walk ended (for the traces and the tests).
enum class Unbundle {
    Whole,          // every item was delivered
    Damaged,        // an item broke the item rules or its chain left the buffer; the walk ended
    BadFlag,        // dropped: flag word other than 0 or 1
    BadCompression, // dropped: the body did not decompress, or to nothing, or too long
    BadHeader,      // dropped: the header broke its rules or lay beyond the bytes received
};

// The items of one received packet, in order: `buffer` is a receive buffer (kBufferSize bytes)
// whose length word says how many bytes were received (11 .. 4116). Decompresses in place when
// flagged, checks the header and walks the items; each good item goes to `deliver`. The item
// number that ended a damaged walk (1 for the first) goes to `*damagedAt`.
DATANEXUS_API Unbundle UnbundlePacket(PacketHeader* buffer, CZipOperator& zip,
                                      const std::function<void(const CItemHead*)>& deliver, int* damagedAt = nullptr);

} // namespace netpacket
