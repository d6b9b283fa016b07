// Packets between stations: items, builders, exchange buffers, compression and the receiver's walk.
#include "dataserver/net/packet.h"

#include "dataserver/net/nettrace.h"
#include "platform/win/heap.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/vector.h"
#include "runtime/lzocompressor.h"
#include "runtime/records/gid.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstring>

namespace netpacket {

using runtime::detail::cp1251;

namespace {

// Copies at most size - 1 bytes of `text` into the field (already zero).
void putText(char* field, std::size_t size, const char* text)
{
    if (!text || size == 0)
        return;
    // Stopping at size - 1 keeps the last byte of the field zero, so a text that is too long is
    // cut but still terminated: a field of 32 bytes takes at most 31.
    const std::size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
}

// The length is given apart from T because it need not equal sizeof(T): items with an image, a
// vector or a text are longer, and an answer without its event is shorter. A builder may touch
// just the fields that lie within the length it asked for.
template <class T>
T* newItemOf(std::uint32_t length, std::uint32_t itemClass, std::uint32_t address)
{
    return reinterpret_cast<T*>(NewItem(length, itemClass, address));
}

// The length of a buffer counts its header too, so it is also the offset at which the next item
// goes.
std::uint32_t usedOf(const PacketHeader* b) { return b->length; }

} // namespace

// The operation is the word at bytes 12 to 15, directly behind the item's head, so the item must
// cover 16 bytes. When it does not, the caller's variable is left as it was.
bool ItemOperation(const CItemHead* item, std::uint32_t* operation)
{
    if (!ItemCovers(item, 16))
        return false;
    std::memcpy(operation, reinterpret_cast<const char*>(item) + 12, 4);
    return true;
}

WireEvent ToWire(const CValueEvent& event)
{
    WireEvent w;
    // This copies the leading bytes of the event as they lie in memory, so the layout of
    // CValueEvent must begin with the fields of WireEvent in the same order and sizes. FromWire
    // goes the other way field by field, through the constructor.
    std::memcpy(&w, &event, sizeof w);
    return w;
}

CValueEvent FromWire(const WireEvent& event)
{
    return CValueEvent(event.time, event.value, event.state, event.extra);
}

RegistrationInfo ThisStationInfo()
{
    RegistrationInfo info;
    if (const CRegInfoStation* me = CGID_UserUlvo::sm_pInfoThis) {
        // The low 16 bits alone are kept: a number of 0x10005 becomes 5. The other branch narrows
        // its number in the same way.
        info.station = static_cast<std::uint32_t>(me->Ид) & 0xFFFF;
        info.stationName = me->m_Name;
        info.stationHost = me->m_Address;
        info.stationPort = static_cast<std::uint32_t>(me->m_Port);
    } else {
        // Without this station's own record just the number is known; the name, host and port keep
        // the defaults of RegistrationInfo.
        info.station = static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo);
    }
    return info;
}

// ---- builders

CItemHead* BuildRegistration(std::uint32_t farMailbox, std::uint32_t ownMailbox, const char* name, std::uint32_t owner,
                             std::uint32_t thread, const RegistrationInfo& info)
{
    auto* r = newItemOf<RegistrationItem>(sizeof(RegistrationItem), ClassRegistration, farMailbox);
    if (!r)
        return nullptr;
    // The texts are cut to their fields by putText, and a null text leaves its field empty, so
    // missing station details do not stop the registration.
    putText(r->channelName, sizeof r->channelName, name);
    r->ownMailbox = ownMailbox;
    r->owner = owner;
    r->thread = thread;
    r->station = info.station;
    putText(r->stationName, sizeof r->stationName, info.stationName);
    putText(r->stationHost, sizeof r->stationHost, info.stationHost);
    r->stationPort = info.stationPort;
    // The station name is sent twice, in two separate fields; a change to one has to consider the
    // other.
    putText(r->stationName2, sizeof r->stationName2, info.stationName);
    return &r->head;
}

// A keep-alive is a bare head: it has no operation word, so ItemOperation must not be expected to
// find one.
CItemHead* BuildKeepAlive(std::uint32_t farMailbox) { return NewItem(sizeof(CItemHead), ClassKeepAlive, farMailbox); }

CItemHead* BuildListOpen(std::uint32_t address, std::uint32_t senderOwner, std::uint32_t listDevice,
                         std::uint32_t listNumber, std::uint32_t keyPosition, std::uint32_t senderEntry,
                         std::uint32_t transitOffset, std::uint32_t transitLength, std::uint32_t option,
                         std::uint32_t filterValue, std::uint32_t filterMask, std::uint32_t filterOffset)
{
    auto* i = newItemOf<ListOpenItem>(sizeof(ListOpenItem), ClassList, address);
    if (!i)
        return nullptr;
    i->h.operation = ListOpen;
    // The request has no entry to name yet and sends 0. The sender's own entry goes in
    // senderEntry, a field that the ListOpened item has as well, next to an entry.
    i->h.entry = 0;
    i->senderOwner = senderOwner;
    i->listDevice = listDevice;
    i->listNumber = listNumber;
    i->keyPosition = keyPosition;
    i->senderEntry = senderEntry;
    i->transitOffset = transitOffset;
    i->transitLength = transitLength;
    i->option = option;
    i->filterValue = filterValue;
    i->filterMask = filterMask;
    i->filterOffset = filterOffset;
    return &i->h.head;
}

CItemHead* BuildListOpened(std::uint32_t address, std::uint32_t entry, std::uint32_t senderEntry)
{
    auto* i = newItemOf<ListOpenedItem>(sizeof(ListOpenedItem), ClassList, address);
    if (!i)
        return nullptr;
    i->h.operation = ListOpened;
    i->h.entry = entry;
    i->senderEntry = senderEntry;
    return &i->h.head;
}

// Closing needs no more than the operation and the entry, which is the whole of a simple list
// item.
CItemHead* BuildListClose(std::uint32_t address, std::uint32_t entry) { return BuildListSimple(ListClose, address, entry); }

CItemHead* BuildListImage(std::uint32_t operation, std::uint32_t address, std::uint32_t entry, std::uint32_t record,
                          const void* image, std::uint32_t length)
{
    // The fixed part is subtracted from the capacity instead of being added to the length, because
    // the sum could wrap: a length of 0xFFFFFFFF plus the fixed part would come out small and
    // pass. A null image is accepted when the length is 0.
    if (length > kPayloadCapacity - sizeof(ListImageItem) || (length && !image))
        return nullptr;
    auto* i = newItemOf<ListImageItem>(sizeof(ListImageItem) + length, ClassList, address);
    if (!i)
        return nullptr;
    i->h.operation = operation;
    i->h.entry = entry;
    i->record = record;
    i->imageLength = length;
    // The image lies directly behind the fixed part, and imageLength repeats its size without that
    // part.
    if (length)
        std::memcpy(reinterpret_cast<char*>(i) + sizeof(ListImageItem), image, length);
    return &i->h.head;
}

// One layout serves several operations: the caller chooses the operation, and with it the meaning
// of the two record words.
CItemHead* BuildRecordPair(std::uint32_t operation, std::uint32_t address, std::uint32_t entry, std::uint32_t first,
                           std::uint32_t second)
{
    auto* i = newItemOf<ListRecordPairItem>(sizeof(ListRecordPairItem), ClassList, address);
    if (!i)
        return nullptr;
    i->h.operation = operation;
    i->h.entry = entry;
    i->first = first;
    i->second = second;
    return &i->h.head;
}

CItemHead* BuildRecordDelete(std::uint32_t address, std::uint32_t entry, std::uint32_t record)
{
    auto* i = newItemOf<ListRecordItem>(sizeof(ListRecordItem), ClassList, address);
    if (!i)
        return nullptr;
    i->h.operation = RecordDelete;
    i->h.entry = entry;
    i->record = record;
    return &i->h.head;
}

// The item for operations that need nothing beyond their entry; the operation is passed through
// without a check.
CItemHead* BuildListSimple(std::uint32_t operation, std::uint32_t address, std::uint32_t entry)
{
    auto* i = newItemOf<ListItemHead>(sizeof(ListItemHead), ClassList, address);
    if (!i)
        return nullptr;
    i->operation = operation;
    i->entry = entry;
    return &i->head;
}

CItemHead* BuildOpenParameter(std::uint32_t address, std::uint32_t replyHandle, std::uint32_t parameter,
                              std::uint32_t tag, std::uint32_t level)
{
    auto* i = newItemOf<OpenParameterItem>(sizeof(OpenParameterItem), ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = OpenParameter;
    i->replyHandle = replyHandle;
    i->parameter = parameter;
    i->tag = tag;
    i->level = level;
    return &i->h.head;
}

// The event is carried in its wire form; as with the record pairs, the caller names the operation
// and so what the two words mean.
CItemHead* BuildParamEvent(std::uint32_t operation, std::uint32_t address, std::uint32_t word1, std::uint32_t word2,
                           const CValueEvent& event)
{
    auto* i = newItemOf<ParamEventItem>(sizeof(ParamEventItem), ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = operation;
    i->word1 = word1;
    i->word2 = word2;
    i->event = ToWire(event);
    return &i->h.head;
}

CItemHead* BuildParamWord(std::uint32_t operation, std::uint32_t address, std::uint32_t word1)
{
    auto* i = newItemOf<ParamWordItem>(sizeof(ParamWordItem), ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = operation;
    i->word1 = word1;
    return &i->h.head;
}

CItemHead* BuildEventVector(std::uint32_t address, std::uint32_t word1, std::uint32_t word2, const CVectorEvent& vector)
{
    const std::uint32_t n = vector.SizeUseful();
    // The length covers the fixed part, the useful bytes of the vector and a trailer. The trailer
    // is counted here but not filled by this function, and VectorOfItem subtracts it again.
    const std::uint32_t length = sizeof(ParamVectorItem) + n + kVectorTrailer;
    if (length > kPayloadCapacity)
        return nullptr;
    auto* i = newItemOf<ParamVectorItem>(length, ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = EventVector;
    i->word1 = word1;
    i->word2 = word2;
    char* body = reinterpret_cast<char*>(i) + sizeof(ParamVectorItem);
    std::memcpy(body, &vector, n);
    // The capacity travels as the count (the receiver needs no more room) and the holder's words
    // (train links of this process) as all ones.
    std::uint16_t count = static_cast<std::uint16_t>(vector.Count());
    // Bytes 0 and 1 of the vector hold its capacity, bytes 2 and 3 its count and bytes 4 to 11 the
    // holder's words. A vector with room for 100 events that holds 3 therefore travels with 3 in
    // both numbers.
    std::memcpy(body, &count, 2);
    std::memset(body + 4, 0xFF, 8);
    return &i->h.head;
}

CItemHead* BuildSetMode(std::uint32_t address, std::uint32_t word1, std::uint32_t word2, std::uint32_t level,
                        const CValueEvent* event)
{
    // The item has a short and a long form, and no field set here says which one it is: a reader
    // has to tell from the item's length whether an event follows.
    const std::uint32_t length = event ? kSetModeLong : kSetModeShort;
    auto* i = newItemOf<SetModeItem>(length, ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = SetMode;
    i->word1 = word1;
    i->word2 = word2;
    i->level = level;
    if (event) {
        const WireEvent w = ToWire(*event);
        // The event is placed by its byte offset and copied with memcpy, so the offset need not
        // suit the alignment of WireEvent.
        std::memcpy(reinterpret_cast<char*>(i) + kSetModeEventOffset, &w, sizeof w);
    }
    return &i->h.head;
}

CItemHead* BuildLockStream(std::uint32_t address, std::uint32_t word1, std::uint32_t word2, std::uint16_t lock)
{
    auto* i = newItemOf<LockStreamItem>(sizeof(LockStreamItem), ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = LockStream;
    i->word1 = word1;
    i->word2 = word2;
    i->lock = lock;
    return &i->h.head;
}

CItemHead* BuildQuery(std::uint32_t operation, std::uint32_t address, std::uint32_t parameter, std::uint32_t replyHandle,
                      std::uint32_t tag)
{
    // The words passed as replyHandle and tag go into the query unchanged; the builders of both
    // answers take a tag too, besides the parameter.
    auto* i = newItemOf<QueryItem>(sizeof(QueryItem), ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = operation;
    i->parameter = parameter;
    i->replyHandle = replyHandle;
    i->tag = tag;
    return &i->h.head;
}

CItemHead* BuildLastEventAnswer(std::uint32_t address, std::uint32_t parameter, std::uint32_t tag, const CValueEvent* event)
{
    // Without an event the item ends after the AnswerItem part. The pointer still has the longer
    // type, so i->event then lies outside the allocated length and must not be written.
    const std::uint32_t length = event ? sizeof(AnswerEventItem) : sizeof(AnswerItem);
    auto* i = newItemOf<AnswerEventItem>(length, ClassParameter, address);
    if (!i)
        return nullptr;
    i->a.h.operation = LastEventAnswer;
    i->a.parameter = parameter;
    i->a.tag = tag;
    if (event)
        i->event = ToWire(*event);
    return &i->a.h.head;
}

CItemHead* BuildIoInfoText(std::uint32_t address, std::uint32_t parameter, std::uint32_t tag, const char* text)
{
    // One byte is kept back for the terminator, so a longer text is cut instead of refused. A null
    // text gives an empty one, an item of kIoInfoHead + 1 bytes.
    const std::size_t room = kPayloadCapacity - kIoInfoHead - 1;
    const std::uint32_t n = static_cast<std::uint32_t>(text ? strnlen(text, room) : 0);
    auto* i = newItemOf<AnswerItem>(kIoInfoHead + n + 1, ClassParameter, address);
    if (!i)
        return nullptr;
    i->h.operation = IoInfoText;
    i->parameter = parameter;
    i->tag = tag;
    // Just the characters are copied. The terminator is the extra byte counted in the length,
    // which relies on NewItem handing out zeroed memory, as putText does.
    if (n)
        std::memcpy(reinterpret_cast<char*>(i) + kIoInfoHead, text, n);
    return &i->h.head;
}

CVectorEvent* VectorOfItem(const CItemHead* item, void* room, std::size_t roomSize)
{
    // The item must hold at least an empty vector and the trailer; this also keeps the subtraction
    // below from going under zero.
    if (!ItemCovers(item, sizeof(ParamVectorItem) + CVectorEvent::Size(0) + kVectorTrailer))
        return nullptr;
    const std::uint32_t n = item->length - sizeof(ParamVectorItem) - kVectorTrailer;
    // The vector is rebuilt in the caller's memory, and the result points into it, so it lives as
    // long as that room does.
    if (n > roomSize)
        return nullptr;
    const char* body = reinterpret_cast<const char*>(item) + sizeof(ParamVectorItem);
    std::uint16_t count = 0;
    std::memcpy(&count, body + 2, 2);
    // The count comes from the wire and is checked against the bytes that arrived: a count of 10
    // in an item with bytes for 3 events is refused, and so is an empty vector. Bytes beyond the
    // counted events are ignored.
    if (count == 0 || CVectorEvent::Size(count) > n)
        return nullptr;
    std::memcpy(room, body, CVectorEvent::Size(count));
    auto* vector = static_cast<CVectorEvent*>(room);
    // The capacity is set to the count, whatever the sender wrote, because the room is checked for
    // no more than that. The holder's words are overwritten too, as they would mean nothing in
    // this process.
    vector->RefMaxCount() = count;
    vector->RefCount() = count;
    std::memset(reinterpret_cast<char*>(room) + 4, 0xFF, 8);
    return vector;
}

// ---- buffers

PacketHeader* NewSendBuffer()
{
    // A fresh buffer has the header's own size as its length and a count of 0, which is the state
    // AppendItem builds on. It belongs to the caller until FreeBuffer.
    auto* b = static_cast<PacketHeader*>(ExchangeBufferHeap().Alloc(kBufferSize));
    if (!b)
        return nullptr;
    *b = PacketHeader{kHeaderSize, 0, 0, kPayloadCapacity, kBufferSize};
    return b;
}

PacketHeader* NewReceiveBuffer(std::uint32_t announced)
{
    // The buffer has the full size whatever length was announced. The announced length is just
    // stored here; UnbundlePacket checks it against kBufferSize.
    auto* b = static_cast<PacketHeader*>(ExchangeBufferHeap().Alloc(kBufferSize, true));
    if (!b)
        return nullptr;
    b->length = announced;
    b->flag = 0;
    return b;
}

// Copies the item to the end of the packet, so the caller keeps its own item in both cases. An
// answer of 0 leaves the buffer unchanged, and the same item can be offered to another buffer.
int AppendItem(PacketHeader* buffer, const CItemHead* item)
{
    if (!buffer || !item || item->length < sizeof(CItemHead))
        return 0;
    // The sum is made in 64 bits: in 32 bits a length near 0xFFFFFFFF would wrap to a small number
    // and pass the check.
    const std::uint64_t used = usedOf(buffer);
    if (used + item->length > kBufferSize || used + item->length > buffer->totalCapacity)
        return 0;
    std::memcpy(reinterpret_cast<char*>(buffer) + used, item, item->length);
    buffer->length = static_cast<std::uint32_t>(used + item->length);
    ++buffer->count;
    return 1;
}

void FreeBuffer(PacketHeader** buffer)
{
    // The caller's pointer is set to null after the release, so a second call with it does
    // nothing.
    if (!buffer || !*buffer)
        return;
    ExchangeBufferHeap().Free(*buffer);
    *buffer = nullptr;
}

bool HeaderValid(const PacketHeader& header)
{
    // The words are compared as signed numbers, so a value of 0x80000000 or more turns negative
    // and is refused.
    const auto payload = static_cast<std::int32_t>(header.payloadCapacity);
    const auto total = static_cast<std::int32_t>(header.totalCapacity);
    const auto count = static_cast<std::int32_t>(header.count);
    if (payload < 0 || payload > static_cast<std::int32_t>(kMaxPayloadRule))
        return false;
    if (total < payload || total <= 23)
        return false;
    // An item takes at least the 12 bytes of its head, which bounds the count: a payload capacity
    // of 120 allows 10 items and refuses 11.
    return count >= 0 && count <= payload / 12;
}

bool ItemValid(const CItemHead& item)
{
    // The lower bound makes every step of the walk move forward by at least one head. The upper
    // bound for the length is exclusive, the one for the class inclusive.
    return item.length >= sizeof(CItemHead) && item.length < kMaxItem && item.itemClass <= kMaxClass;
}

// ---- compression

struct CZipOperator::Impl {
    // The compressor and its work area are made on first use and then kept, so an operator that is
    // never used does not hold this memory.
    lzo_compressor::CZip zip;
    // Room for LZO1X's worst case of the largest input.
    unsigned char work[kZipLimit + kZipLimit / 16 + 64 + 3];
};

CZipOperator::CZipOperator() = default;
// The destructor is defined here, where Impl is complete, since deleting it needs the full type.
CZipOperator::~CZipOperator() = default;

// Compresses in place and returns the new length. On 0 the data is unchanged and can be sent as it
// is; that covers empty input, input over the limit, an error and data that did not get smaller.
unsigned CZipOperator::Compress(unsigned char* data, unsigned length)
{
    if (!data || length == 0)
        return 0;
    if (length > kZipLimit) {
        char text[96];
        std::snprintf(text, sizeof text, cp1251(u8"Попытка сжатия Буфера %d (Max %d)").data(), static_cast<int>(length),
                      static_cast<int>(kZipLimit));
        ReportUlvoError(text, "CZipOperator::Compress", 3);
        return 0;
    }
    // All callers of one operator share its compressor and work area, so the lock must be held
    // until the result has been copied out.
    std::lock_guard hold(m_mutex);
    try {
        if (!d)
            d.reset(new Impl);
        unsigned out = 0;
        // A result of the same size counts as no gain: 1000 bytes that pack to 1000 answer 0.
        if (d->zip.Compress(d->work, out, data, length) == lzo_compressor::CZip::kError || out >= length)
            return 0;
        // The result goes over the input after success is certain, which is what keeps the data
        // whole on failure.
        std::memcpy(data, d->work, out);
        return out;
    } catch (...) {
        // Exceptions, such as a failed allocation of Impl, are reported and turned into the
        // ordinary answer 0, so callers need no handler of their own.
        static constexpr auto kWhat = cp1251(u8"Исключительная ситуация");
        ReportUlvoError(kWhat.data(), "CZipOperator::Compress", 3);
        return 0;
    }
}

// Unpacks in place: `length` is the packed size, `room` the number of bytes the caller has from
// `data` on. Failure answers 0 and leaves the packed bytes as they were.
unsigned CZipOperator::Uncompress(unsigned char* data, unsigned length, unsigned room)
{
    if (!data || length == 0)
        return 0;
    if (length > kZipLimit) {
        char text[96];
        std::snprintf(text, sizeof text, cp1251(u8"Попытка распаковки Буфера %d (Max %d)").data(),
                      static_cast<int>(length), static_cast<int>(kZipLimit));
        ReportUlvoError(text, "CZipOperator::Uncompress", 3);
        return 0;
    }
    std::lock_guard hold(m_mutex);
    try {
        if (!d)
            d.reset(new Impl);
        // On entry `out` tells the decompressor how much it may write, on return how much it
        // wrote. It is limited by the work area as well as the room, because the output goes to
        // the work area first.
        unsigned out = std::min<unsigned>(room, sizeof d->work);
        if (d->zip.Uncompress(d->work, out, data, length) == lzo_compressor::CZip::kError || out == 0 || out > room)
            return 0;
        std::memcpy(data, d->work, out);
        return out;
    } catch (...) {
        static constexpr auto kWhat = cp1251(u8"Исключительная ситуация");
        ReportUlvoError(kWhat.data(), "CZipOperator::Uncompress", 3);
        return 0;
    }
}

CZipOperator& ZipOperator()
{
    static CZipOperator* zip = new CZipOperator; // outlives every link thread
    return *zip;
}

// Returns the number of bytes to send. Call it after the last AppendItem, because compression
// covers the item count and the items, and appending to a packed buffer would spoil it.
std::uint32_t PreparePacket(PacketHeader* buffer, CZipOperator& zip, bool compress)
{
    const std::uint32_t used = buffer->length;
    if (compress && used > kCompressAbove) {
        // The first 8 bytes stay plain, because the receiver has to read the length and the flag
        // before it can unpack the rest.
        auto* body = reinterpret_cast<unsigned char*>(buffer) + 8;
        // If the body packs to 1800 bytes, the length becomes 1808 and the flag 1. When Compress
        // answers 0, both stay as they are and the packet goes out plain.
        if (const unsigned d = zip.Compress(body, used - 8)) {
            buffer->length = d + 8;
            buffer->flag = 1;
        }
    }
    return buffer->length;
}

// ---- the walk

Unbundle UnbundlePacket(PacketHeader* buffer, CZipOperator& zip, const std::function<void(const CItemHead*)>& deliver,
                        int* damagedAt)
{
    // Cleared first, so that 0 after the call means no item was found damaged, also when the
    // packet was refused by its header.
    if (damagedAt)
        *damagedAt = 0;
    std::uint32_t received = buffer->length;
    // The length is checked before anything else uses it, since it bounds both the unpacking and
    // the walk.
    if (received < kMinPacket || received > kBufferSize)
        return Unbundle::BadHeader;
    if (buffer->flag > 1)
        return Unbundle::BadFlag;
    if (buffer->flag == 1) {
        auto* body = reinterpret_cast<unsigned char*>(buffer) + 8;
        // The unpacked body replaces the packed one behind the 8 plain bytes, so the buffer needs
        // that much room beyond its received length; kDecompressRoom sets the limit.
        const unsigned plain = zip.Uncompress(body, received - 8, kDecompressRoom);
        if (plain == 0)
            return Unbundle::BadCompression;
        // The header is brought into line with the plain contents; with the flag back at 0 the
        // buffer would not be unpacked a second time.
        received = plain + 8;
        buffer->length = received;
        buffer->flag = 0;
    }
    // The rest of the header can be judged only now, because in a compressed packet it was part of
    // the packed body. The size is tested again since the body may have unpacked to less than a
    // full header.
    if (received < kHeaderSize || !HeaderValid(*buffer))
        return Unbundle::BadHeader;
    // The walk is bounded by what was received, whatever the header's total capacity says.
    const std::uint32_t limit = std::min<std::uint32_t>(received, buffer->totalCapacity);
    const char* base = reinterpret_cast<const char*>(buffer);
    std::uint32_t offset = kHeaderSize;
    // HeaderValid has already refused counts that would be negative here.
    auto count = static_cast<std::int32_t>(buffer->count);
    int number = 0;
    while (count > 0) {
        ++number;
        // The whole head must lie inside the received bytes before it is read, or a count larger
        // than the real number of items would lead the walk past the end.
        if (offset + sizeof(CItemHead) > limit) {
            static constexpr auto kFirst = cp1251(u8"Поврежден буфер обмена 1-oe извлечение");
            static constexpr auto kNext = cp1251(u8"Поврежден буфер обмена N-oe извлечение");
            nettrace::Common(number == 1 ? kFirst.data() : kNext.data(), nettrace::kError);
            if (damagedAt)
                *damagedAt = number;
            return Unbundle::Damaged;
        }
        CItemHead head;
        // Items follow each other without padding, so a head can start at any address; it is
        // copied out instead of being read in place.
        std::memcpy(&head, base + offset, sizeof head);
        if (!ItemValid(head)) {
            if (damagedAt)
                *damagedAt = number;
            return Unbundle::Damaged;
        }
        // The head alone fitting is not enough: with a limit of 100, an item at offset 80 may be
        // 20 bytes long but not 21.
        if (offset + head.length > limit) {
            static constexpr auto kFirst = cp1251(u8"Поврежден буфер обмена 1-oe извлечение");
            static constexpr auto kNext = cp1251(u8"Поврежден буфер обмена N-oe извлечение");
            nettrace::Common(number == 1 ? kFirst.data() : kNext.data(), nettrace::kError);
            if (damagedAt)
                *damagedAt = number;
            return Unbundle::Damaged;
        }
        --count;
        // The receiver gets a pointer into the buffer, valid as long as the buffer is, and must
        // copy what it wants to keep. Items are delivered as the walk meets them: if the second of
        // three is damaged, the first has already been delivered and damagedAt is 2.
        deliver(reinterpret_cast<const CItemHead*>(base + offset));
        offset += head.length;
    }
    // The count decides the end of the walk, so bytes left behind the last counted item are
    // ignored, and a packet with a count of 0 is whole.
    return Unbundle::Whole;
}

} // namespace netpacket
