#pragma once
// The router's forms on the broker: topic names and the record that carries one message.
//
// Topics name the receiver and, last, the sender (the name its router logs in as, so that a
// broker rule "pattern write servicepoint/+/+/%u" and "pattern write servicepoint-ctl/+/+/%u"
// refuses a record under another station's name):
//   "servicepoint/<to-host>/<service>/<from>"                  a message
//   "servicepoint-ctl/serverconfig/register/<from>"            a router's registration query
//   "servicepoint-ctl/router/<router id>/<from>"               the configuration server's answer
// Names are percent-encoded in a topic (bytes outside [A-Za-z0-9._-]), so 8-bit names and the
// broker's special characters stay apart; a receiving host is compared without regard to case.
// The router logs in under the encoded form of its name, so the rule matches any name.
//
// Payload: a packed little-endian header followed by the five texts, in this order: sender host,
// sender service, data, context, body. A burst of messages for one topic may travel as one batch
// (the broker's work is per publish): kind Batch, the five lengths 0, 0, 0, 0 and n, then n bytes
// of entries, each a 4-byte length and one Message record.
#include "platform/servicepoint/envelope.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    Batch = 4,          // body: Message records for the same topic, in order
};

struct Record {
    Kind kind = Kind::Message;
    Message message;
};

std::string encode(const Record& record);
// Nothing when the bytes are no well-formed record or larger than `maxBytes`.
std::optional<Record> decode(const void* bytes, std::size_t size, std::size_t maxBytes);

// A batch of encoded Message records (each whole, as encode() made it).
std::string encodeBatch(const std::vector<std::string_view>& records);
// The records of a batch's body, or nothing when one is malformed, no message, or larger than
// `maxBytes`.
std::optional<std::vector<Record>> batchRecords(std::string_view body, std::size_t maxBytes);
// The payload of an entry in a batch, besides the record itself.
inline constexpr std::size_t kBatchEntryBytes = 4;

// The key of a host name: every letter of the code page (Windows-1251) in lower case.
std::string hostKey(std::string_view host);
// The largest payload of a record that carries a message of at most `maxMessageBytes` (the
// header, the sender's two names at their bound, the texts): what a broker is told to accept.
std::size_t recordLimit(std::size_t maxMessageBytes);
// The bound of each of the sender's names in a record.
inline constexpr std::size_t kMaxSenderName = 1024;
// Percent-encoding of one topic level, and back (nothing for a malformed level).
std::string encodeLevel(std::string_view text);
std::optional<std::string> decodeLevel(std::string_view level);

inline constexpr const char kMessageRoot[] = "servicepoint";
inline constexpr const char kRegisterRoot[] = "servicepoint-ctl/serverconfig/register";
inline constexpr const char kAnswerRoot[] = "servicepoint-ctl/router";

// "servicepoint/<host key>/<service>/<from>", encoded.
std::string messageTopic(std::string_view host, std::string_view service, std::string_view from);
// What a router subscribes to for messages to `host` and `service`: any sender.
std::string messageFilter(std::string_view host, std::string_view service);
// Host key, service and sender of a message topic, or nothing.
struct TopicAddress {
    std::string hostKey;
    std::string service;
    std::string from;
};
std::optional<TopicAddress> parseMessageTopic(std::string_view topic);

// The registration's topics: "<root>/<from>" to publish, "<root>/+" to subscribe.
std::string controlTopic(std::string_view root, std::string_view from);
std::string controlFilter(std::string_view root);
// The sender of a control topic under `root`, or nothing when the topic is no such topic.
std::optional<std::string> controlSender(std::string_view topic, std::string_view root);

} // namespace servicepoint::wire
