#pragma once
// The message envelope: the texts the router and its clients put around a message, and the
// helpers an answering service uses to build its answers.
//
// A message is three counted 8-bit texts: data (the query: "key=value" pairs joined by "&"),
// context (reply address and correlation) and body (any bytes). A request's context begins
// "host=%s&service=%s" (or "?host=%s&service=%s") with the sender's own host and service.
// The router carries all three unchanged.
#include <optional>
#include <string>
#include <string_view>

namespace servicepoint {

struct Message {
    std::string data;
    std::string context;
    std::string body;
    // Where it came from, as the routers saw it, never as its texts claim (readers learn it
    // through ReadFrom): the sending router's sender name and the sending client's service.
    std::string fromHost;
    std::string fromService;
    // Made by the receiving router itself (a "loop" event); never set for a message that came
    // from a client or from the broker.
    bool routerEvent = false;

    std::size_t size() const { return data.size() + context.size() + body.size(); }
};

// ---- query texts
// The raw value of the first parameter named exactly `key` in a query text: a leading "?" is
// skipped, parameters are separated by "&", the value follows the first "="; a parameter without
// "=" has an empty value. Nothing when no parameter has that name.
std::optional<std::string> queryValue(std::string_view text, std::string_view key);
// The text without the parameters named `key` (separators kept tidy; a leading "?" stays).
std::string withoutParam(std::string_view text, std::string_view key);
// Percent-encodes the bytes of a value that would end it or be read as an escape ("&", "%",
// control bytes); other bytes, blanks and 8-bit letters included, stay.
std::string encodeValue(std::string_view value);

// ---- the router's own messages
// A "loop" event: data "target=%s&event=%s" (target left out when empty) followed by `extra`
// ("&result=..." and the like); context "?host=<instance>&service=loop".
Message loopEvent(std::string_view instance, std::string_view target, std::string_view event,
                  std::string_view extra = {});
// "onconnect": result nonzero for a connection made, 0 with the reason when it broke or failed.
Message onConnectEvent(std::string_view instance, std::string_view target, int result, std::string_view error);
// A message that a reader going by the texts would take for the router's own event: its context
// holds "loop" and its data has the key "event". The router carries no such message from a client
// or from the broker: only it makes loop events.
bool looksLikeRouterEvent(const Message& message);

// ---- answers
// A message to send: where, and the three texts.
struct Outgoing {
    std::string host;
    std::string service;
    std::string data;
    std::string context;
    std::string body;
};

// An answer to an ordinary request: to its sender (fromHost and fromService, as the router
// reported them; never the host or service its context names), with the context
// "?host=<own host>&service=<own service>" followed by the other keys of the request's context, so
// that the asker finds its request's keys there. Nothing when the sender is not known.
std::optional<Outgoing> answerTo(const Message& request, std::string_view ownHost, std::string_view ownService,
                                 std::string data, std::string body = {});

// A request whose data begins "prefix=1": its answers go to "rethost" and "retpoint" of the data.
struct PrefixRequest {
    std::string retHost;
    std::string retPoint;
    std::string context; // the request's context, as sent
};
// The request's return address, or nothing when the data does not begin "prefix=1" or lacks
// "rethost" or "retpoint".
std::optional<PrefixRequest> prefixRequest(const Message& request);
// One answer of a "prefix=1" request: data = the answerer's keys, context = the request's context
// followed by the same keys, and "HTTPEOF" on the last answer.
Outgoing prefixAnswer(const PrefixRequest& request, std::string keys, std::string body, bool last);

// The key "HTTPEOF" that marks the last answer of a "prefix=1" request.
inline constexpr const char kEndOfAnswers[] = "HTTPEOF";

} // namespace servicepoint
