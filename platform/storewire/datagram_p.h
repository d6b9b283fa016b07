#pragma once
// Private to StoreWire: the datagram format (see storewire.h), the reader of one datagram and the
// reassembly of answers. Nothing here trusts a length, a count or an index of the bytes it reads.
#include "platform/storewire/storewire.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace storewire {

inline constexpr std::uint32_t kMagic = 0x72577453; // "StWr"
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeader = 16;
inline constexpr std::size_t kMaxDatagram = 1200;
inline constexpr std::size_t kMaxPayload = kMaxDatagram - kHeader;
inline constexpr unsigned kMaxAnswerEvents = 4999;
inline constexpr std::size_t kMaxAnswerBytes = sizeof(Root::CGetSegmentAnswer) + kMaxAnswerEvents * 14;
inline constexpr unsigned kMaxFragments = unsigned((kMaxAnswerBytes + kMaxPayload - 1) / kMaxPayload);

enum Kind : std::uint8_t {
    KindDescSrvStorage = 1,
    KindDescVault = 2,
    KindGetSegment = 3,
    KindGetSegmentAnswer = 4,
    KindGetListVault = 5,
    KindGetListVaultEof = 6,
    KindStorageOff = 7,
};

#pragma pack(push, 1)
struct Header {
    std::uint32_t magic;
    std::uint8_t version;
    std::uint8_t kind;
    std::uint16_t index;
    std::uint16_t count;
    std::uint16_t payload;
    std::uint32_t request;
};
#pragma pack(pop)
static_assert(sizeof(Header) == kHeader);

// Why a datagram was not taken (None: taken).
enum class Drop { None, Truncated, Oversized, Malformed, BadKind };

// One datagram read: its header and where its payload lies.
struct Datagram {
    Header header{};
    const std::uint8_t* payload = nullptr;
    std::size_t size = 0;
};

// Reads one datagram of `size` bytes. Checks: the size (at least the header, at most 1200), the
// magic and version, the kind, the payload length against the bytes, the fragment numbers
// (count 1 to kMaxFragments, index below count; single-record kinds index 0 of 1 and exactly
// their record's size).
STOREWIRE_PRIVATE_API Drop readDatagram(const std::uint8_t* bytes, std::size_t size, Datagram& out);
// The record size of a single-record kind, 0 for the answer and unknown kinds.
STOREWIRE_PRIVATE_API std::size_t recordSize(std::uint8_t kind);
// The datagrams of one record (an answer is cut into fragments).
STOREWIRE_PRIVATE_API std::vector<std::string> makeDatagrams(std::uint8_t kind, std::uint32_t request,
                                                             const void* payload, std::size_t size);
// The bytes of an answer on the wire: its 80 bytes with the train slot zeroed, then the events.
STOREWIRE_PRIVATE_API std::string answerBytes(const Root::CGetSegmentAnswer& answer);
// An answer of those bytes, its events in a new vector of its train; null when the bytes are not
// one answer (size, count against the bytes, count above 4999).
STOREWIRE_PRIVATE_API Root::CGetSegmentAnswer* readAnswer(const std::uint8_t* bytes, std::size_t size);

// Answers being put together, per channel and request. Bounds: 8 per channel, 64 in all, an
// answer not complete after 5 ticks is dropped; a fragment that does not fit the answer it
// belongs to (another count, an index taken twice with other bytes, more bytes than an answer
// holds) drops that answer.
class STOREWIRE_PRIVATE_API Reassembly {
public:
    static constexpr std::size_t kPerChannel = 8;
    static constexpr std::size_t kTotal = 64;
    static constexpr unsigned kMaxAge = 5;

    // Takes a fragment of an answer; the whole answer's bytes in `complete` when it is the last
    // missing one (true). `dropped` counts fragments and partial answers given up.
    bool add(std::uint32_t channel, const Datagram& fragment, std::string& complete, std::uint64_t& dropped);
    // One timer tick: drops answers too old. Answers the number dropped.
    std::size_t tick();
    void forget(std::uint32_t channel);
    std::size_t size() const { return m_Partials.size(); }

private:
    struct Partial {
        std::uint16_t count = 0;
        std::vector<std::string> fragmentBytes;
        std::vector<bool> have;
        std::size_t got = 0;
        std::size_t bytes = 0;
        unsigned age = 0;
        std::uint64_t serial = 0;
    };
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    void evictOldest(std::uint32_t channel, bool sameChannel);

    std::map<Key, Partial> m_Partials;
    std::uint64_t m_Serial = 0;
};

} // namespace storewire
