/*
 * Turns entry messages into bytes and back by copying packed structs whole, so the struct layout
 * is the wire format. Each builder fills one record, with the shortened station id in its head,
 * and returns the bytes as a string. parseEntryMessage goes the other way: it cuts to the maximum,
 * picks the record by the type byte and checks the length before read copies anything.
 */
#include "station/gate/entrymessages.h"

#include <algorithm>
#include <cstring>

namespace stationentry {

namespace {
template <class Record>
std::string bytesOf(const Record& r)
{
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// The field is zeroed first, so the bytes behind the text never carry old memory. A limit below N
// keeps a closing zero: 59 of 60 bytes for a permission's name, 60 of 80 for an instance. The cut
// counts bytes, not characters.
template <std::size_t N>
void putText(char (&field)[N], std::string_view text, std::size_t limit = N)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min({text.size(), limit, N}));
}

EntryHead head(std::uint32_t station, EntryType type) { return EntryHead{stationByte(station), type}; }

// Copies the record out, so the result outlives the message buffer. There is no length check here:
// the caller must have made sure that sizeof(Record) bytes are present.
template <class Record>
Record read(std::string_view bytes)
{
    Record r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}
} // namespace

std::string registration(std::uint32_t station, std::int64_t sessionStart, RegistrationKind kind, std::uint32_t port,
                         std::string_view instance)
{
    if (kind == KindEnd) {
        EntryRegistrationEnd r{head(station, TypeRegistration), sessionStart, kind};
        return bytesOf(r);
    }
    EntryRegistration r{};
    r.head = head(station, TypeRegistration);
    r.sessionStart = sessionStart;
    r.kind = kind;
    r.localPort = port;
    putText(r.instance, instance, 60);
    r.station = station;
    return bytesOf(r);
}

std::string timeQuery(std::uint32_t station, std::int64_t serverTime, std::int64_t shift)
{
    EntryTimeQuery r{head(station, TypeTimeQuery), serverTime, shift, station};
    return bytesOf(r);
}

std::string timeCorrection(std::uint32_t station, std::int64_t milliseconds)
{
    EntryTimeCorrection r{head(station, TypeTimeCorrection), milliseconds, station};
    return bytesOf(r);
}

std::string permission(std::uint32_t station, std::uint32_t recordId, std::uint32_t port, std::uint32_t serverPort,
                       std::string_view name, std::string_view project)
{
    EntryPermission r{};
    r.head = head(station, TypePermission);
    r.enable = 1;
    r.recordId = recordId;
    r.port = port;
    r.serverPort = serverPort;
    putText(r.name, name, 59);
    putText(r.project, project, 59);
    r.station = station;
    return bytesOf(r);
}

std::string refusal(std::uint32_t station)
{
    EntryRefusal r{};
    r.head = head(station, TypePermission);
    r.enable = 0;
    return bytesOf(r);
}

std::string sessionQuery(std::uint32_t station)
{
    EntrySessionQuery r{head(station, TypeSessionQuery), station};
    return bytesOf(r);
}

std::optional<EntryMessage> parseEntryMessage(std::string_view bytes)
{
    EntryMessage m;
    // Cutting loses no record field, as the longest record has 179 bytes.
    if (bytes.size() > kMaxMessage) {
        bytes = bytes.substr(0, kMaxMessage);
        m.cut = true;
    }
    if (bytes.size() < sizeof(EntryHead))
        return std::nullopt;
    m.length = bytes.size();
    m.stationByte = static_cast<std::uint8_t>(bytes[0]);
    m.type = static_cast<EntryType>(static_cast<std::uint8_t>(bytes[1]));
    switch (m.type) {
    case TypeRegistration: {
        if (bytes.size() < sizeof(EntryRegistrationEnd))
            return std::nullopt;
        // Both registration forms hold kind at offset 10, so the 11-byte form is enough to tell
        // them apart. A 50-byte message of kind 0 gets past this read but fails the check for 99
        // bytes.
        const auto end = read<EntryRegistrationEnd>(bytes);
        if (end.kind == KindEnd) {
            m.end = end;
            return m;
        }
        if (bytes.size() < sizeof(EntryRegistration))
            return std::nullopt;
        m.registration = read<EntryRegistration>(bytes);
        return m;
    }
    case TypeTimeQuery:
        if (bytes.size() < sizeof(EntryTimeQuery))
            return std::nullopt;
        m.timeQuery = read<EntryTimeQuery>(bytes);
        return m;
    case TypeTimeCorrection:
        if (bytes.size() < sizeof(EntryTimeCorrection))
            return std::nullopt;
        m.correction = read<EntryTimeCorrection>(bytes);
        return m;
    case TypePermission:
        // The enable byte alone decides a refusal, so 3 bytes are enough for it; a non-zero enable
        // needs the full 179.
        if (bytes.size() < 3)
            return std::nullopt;
        if (bytes[2] == 0) {
            m.refused = true;
            return m;
        }
        if (bytes.size() < sizeof(EntryPermission))
            return std::nullopt;
        m.permission = read<EntryPermission>(bytes);
        return m;
    case TypeSessionQuery:
        if (bytes.size() < sizeof(EntrySessionQuery))
            return std::nullopt;
        m.sessionQuery = read<EntrySessionQuery>(bytes);
        return m;
    }
    return std::nullopt;
}

} // namespace stationentry
