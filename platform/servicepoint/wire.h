#pragma once
// The router's forms on the broker: topic names and the record that carries one message.
//
// Topics: "servicepoint/<host>/<service>" for messages, "servicepoint-ctl/serverconfig/register"
// for the registration queries of the routers and "servicepoint-ctl/router/<id>" for the answers.
// Host and service are percent-encoded in a topic (bytes outside [A-Za-z0-9._-]), so 8-bit names
// and the broker's special characters stay apart; a host is compared without regard to case.
//
// Payload: a packed little-endian header followed by the five texts, in this order: sender host,
// sender service, data, context, body.
#include "platform/servicepoint/envelope.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace servicepoint::wire {

#pragma pack(push, 1)
struct Header {
    std::uint32_t magic;      // kMagic
    std::uint8_t version;     // kVersion
    std::uint8_t kind;        // Kind
    std::uint16_t reserved;   // 0
    std::uint32_t lengths[5]; // sender host, sender service, data, context, body
};
#pragma pack(pop)
static_assert(sizeof(Header) == 28);

inline constexpr std::uint32_t kMagic = 0x314D5053; // "SPM1"
inline constexpr std::uint8_t kVersion = 1;

enum class Kind : std::uint8_t {
    Message = 1,        // a message for a service
    RegisterQuery = 2,  // data: the asking router's id; context: the cycle's number
    RegisterAnswer = 3, // context: the cycle's number being answered
};

struct Record {
    Kind kind = Kind::Message;
    Message message;
};

std::string encode(const Record& record);
// Nothing when the bytes are no well-formed record or larger than `maxBytes`.
std::optional<Record> decode(const void* bytes, std::size_t size, std::size_t maxBytes);

// The key of a host name: ASCII and Windows-1251 letters in lower case.
std::string hostKey(std::string_view host);
// Percent-encoding of one topic level, and back (nothing for a malformed level).
std::string encodeLevel(std::string_view text);
std::optional<std::string> decodeLevel(std::string_view level);

inline constexpr const char kMessageRoot[] = "servicepoint";
inline constexpr const char kRegisterTopic[] = "servicepoint-ctl/serverconfig/register";
inline constexpr const char kAnswerRoot[] = "servicepoint-ctl/router";

// "servicepoint/<host key>/<service>", encoded.
std::string messageTopic(std::string_view host, std::string_view service);
// Host key and service of a message topic, or nothing.
struct TopicAddress {
    std::string hostKey;
    std::string service;
};
std::optional<TopicAddress> parseMessageTopic(std::string_view topic);

} // namespace servicepoint::wire
