#pragma once
// The station entry messages: the byte records that a station's entry client and the registrator
// of the configuration server exchange on the service point service "EntrySystem". Packed,
// little-endian, at most 200 bytes; times are CTimeUlvo ticks (100 ns since 1601-01-01 UTC).
//
//   type  record                     bytes  direction
//   0     EntryRegistration          99     client -> registrator (kind 0 start, 1 continuation)
//   0     EntryRegistrationEnd       11     client -> registrator (kind 2 end of the session)
//   1     EntryTimeQuery             22     client -> registrator
//   2     EntryTimeCorrection        14     registrator -> client
//   3     EntryPermission            179    registrator -> client (enable 1)
//   3     EntryRefusal               7      registrator -> client (enable 0; nothing behind it read)
//   4     EntrySessionQuery          6      registrator -> client
//
// The head's station id byte holds the station id when it is below 255, else 255; the full id is
// in the record's last field. Readers check each record's length before they read it:
// parseEntryMessage answers nothing for a message shorter than its type's record.
#include "platform/win/wintypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stationentry {

constexpr const char kServiceName[] = "EntrySystem";
constexpr std::size_t kMaxMessage = 200;

enum EntryType : std::uint8_t {
    TypeRegistration = 0,
    TypeTimeQuery = 1,
    TypeTimeCorrection = 2,
    TypePermission = 3,
    TypeSessionQuery = 4,
};

enum RegistrationKind : std::uint8_t { KindStart = 0, KindContinue = 1, KindEnd = 2 };

#pragma pack(push, 1)
struct EntryHead {
    std::uint8_t stationByte; // 0
    std::uint8_t type;        // 1
};
static_assert(sizeof(EntryHead) == 2);

struct EntryRegistrationEnd {
    EntryHead head;
    std::int64_t sessionStart; // 2
    std::uint8_t kind;         // 10
};
static_assert(sizeof(EntryRegistrationEnd) == 11);

struct EntryRegistration {
    EntryHead head;
    std::int64_t sessionStart; // 2
    std::uint8_t kind;         // 10
    std::uint32_t localPort;   // 11
    char instance[80];         // 15: at most 60 bytes of the instance name, zero-padded
    std::uint32_t station;     // 95
};
static_assert(sizeof(EntryRegistration) == 99);

struct EntryTimeQuery {
    EntryHead head;
    std::int64_t serverTime; // 2: the client's clock plus its shift
    std::int64_t shift;      // 10: the client's shift (ticks)
    std::uint32_t station;   // 18
};
static_assert(sizeof(EntryTimeQuery) == 22);

struct EntryTimeCorrection {
    EntryHead head;
    std::int64_t milliseconds; // 2: how far the client's server time is ahead
    std::uint32_t station;     // 10
};
static_assert(sizeof(EntryTimeCorrection) == 14);

struct EntryRefusal {
    EntryHead head;
    std::uint8_t enable;      // 2: 0
    std::uint8_t unused[4];   // 3: written 0, never read
};
static_assert(sizeof(EntryRefusal) == 7);

struct EntryPermission {
    EntryHead head;
    std::uint8_t enable;        // 2: 1
    std::uint32_t recordId;     // 3: station id of the station record
    std::uint32_t port;         // 7
    std::uint32_t serverPort;   // 11
    char name[60];              // 15
    std::uint8_t reserved75[20];
    char project[60];           // 95: "/prj=" and the quoted instance name of the server
    std::uint8_t reserved155[20];
    std::uint32_t station;      // 175
};
static_assert(sizeof(EntryPermission) == 179);

struct EntrySessionQuery {
    EntryHead head;
    std::uint32_t station; // 2
};
static_assert(sizeof(EntrySessionQuery) == 6);

// The received-message buffer of both sides: the length, the receive time, the bytes.
struct EntryReceived {
    std::uint32_t length;
    std::int64_t received;
    std::uint8_t data[kMaxMessage + 1];
};
static_assert(sizeof(EntryReceived) == 213);
#pragma pack(pop)

// The head's station id byte of a station id.
constexpr std::uint8_t stationByte(std::uint32_t station) { return station < 255 ? std::uint8_t(station) : 255; }

// Builders: the bytes of each record (texts are cut to their fields, zero-padded).
std::string registration(std::uint32_t station, std::int64_t sessionStart, RegistrationKind kind, std::uint32_t port,
                         std::string_view instance);
std::string timeQuery(std::uint32_t station, std::int64_t serverTime, std::int64_t shift);
std::string timeCorrection(std::uint32_t station, std::int64_t milliseconds);
std::string permission(std::uint32_t station, std::uint32_t recordId, std::uint32_t port, std::uint32_t serverPort,
                       std::string_view name, std::string_view project);
std::string refusal(std::uint32_t station);
std::string sessionQuery(std::uint32_t station);

// One message read: its type, the station it names (full width where the record has it, else the
// id byte) and its record copied out. `cut` is set when the message was longer than 200 bytes
// (it was read as its first 200).
struct EntryMessage {
    EntryType type = TypeRegistration;
    std::uint8_t stationByte = 0;
    bool cut = false;
    std::size_t length = 0;
    // Set for the type read (the registration's kind 2 form fills `end` only).
    std::optional<EntryRegistration> registration;
    std::optional<EntryRegistrationEnd> end;
    std::optional<EntryTimeQuery> timeQuery;
    std::optional<EntryTimeCorrection> correction;
    std::optional<EntryPermission> permission; // enable 1
    bool refused = false;                      // enable 0
    std::optional<EntrySessionQuery> sessionQuery;
};

// Reads a message; nothing for an empty message, an unknown type or one too short for its record.
std::optional<EntryMessage> parseEntryMessage(std::string_view bytes);

} // namespace stationentry
