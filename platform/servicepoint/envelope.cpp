/*
 * Takes query texts apart and builds the texts of router events and answers. Everything that reads
 * parameters goes through params() and keyOf(), so lookup, removal and answer building split a
 * text the same way, and appendParam() places the separators when a text is put together again.
 * The functions keep no state. Values come back raw: nothing here undoes the escapes that
 * encodeValue() writes.
 */
#include "platform/servicepoint/envelope.h"
#include "platform/win/percentcode.h"

#include "platform/servicepoint/settings.h"

#include <vector>

namespace servicepoint {
namespace {

// The parameters of a query text, each as it stands ("key=value" or a bare word).
std::vector<std::string_view> params(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. Empty pieces are dropped,
    // so "?a=1&&b" gives "a=1" and "b".
    std::vector<std::string_view> out;
    if (!text.empty() && text.front() == '?')
        text.remove_prefix(1);
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view p = text.substr(0, amp);
        if (!p.empty())
            out.push_back(p);
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

std::string_view keyOf(std::string_view param)
{
    // Without a "=", find() gives npos and the whole word is the key.
    return param.substr(0, param.find('='));
}

void appendParam(std::string& out, std::string_view param)
{
    if (param.empty())
        return;
    // No "&" is added right after a leading "?" or an existing "&", so a context ending in either
    // gets no empty parameter.
    if (!out.empty() && out.back() != '&' && out.back() != '?')
        out += '&';
    out += param;
}

} // namespace

std::optional<std::string> queryValue(std::string_view text, std::string_view key)
{
    for (std::string_view p : params(text)) {
        if (keyOf(p) != key)
            continue;
        std::size_t eq = p.find('=');
        return eq == std::string_view::npos ? std::string() : std::string(p.substr(eq + 1));
    }
    return std::nullopt;
}

std::string withoutParam(std::string_view text, std::string_view key)
{
    std::string out;
    if (!text.empty() && text.front() == '?')
        out = "?";
    for (std::string_view p : params(text))
        if (keyOf(p) != key)
            appendParam(out, p);
    return out;
}

std::string encodeValue(std::string_view value)
{
    // Control bytes and the two bytes that would end or start an escape in a query text.
    static const win::text::PercentForm form{
        [](unsigned char c, bool) { return !(c < ' ' || c == 0x7F || c == '&' || c == '%'); }, true};
    return win::text::percentEncode(value, form);
}

// `event` and `extra` go in as they stand, so `extra` must bring its own leading "&"; only the
// target is encoded here.
Message loopEvent(std::string_view instance, std::string_view target, std::string_view event, std::string_view extra)
{
    Message m;
    if (!target.empty()) {
        m.data = "target=";
        m.data += encodeValue(target);
        m.data += '&';
    }
    m.data += "event=";
    m.data += event;
    m.data += extra;
    m.context = "?host=";
    m.context += instance;
    m.context += "&service=";
    m.context += kLoopService;
    m.fromHost = std::string(instance);
    m.fromService = kLoopService;
    m.routerEvent = true;
    return m;
}

bool looksLikeRouterEvent(const Message& m)
{
    // "loop" counts anywhere in the context: "?host=loophole&service=x" with data "event=1"
    // matches too.
    return m.context.find("loop") != std::string::npos && queryValue(m.data, "event").has_value();
}

Message onConnectEvent(std::string_view instance, std::string_view target, int result, std::string_view error)
{
    std::string extra = "&result=" + std::to_string(result);
    if (result == 0) {
        extra += "&error=";
        extra += encodeValue(error);
    }
    return loopEvent(instance, target, "onconnect", extra);
}

std::optional<Outgoing> answerTo(const Message& request, std::string_view ownHost, std::string_view ownService,
                                 std::string data, std::string body)
{
    // Both parts are needed to address the answer.
    if (request.fromHost.empty() || request.fromService.empty())
        return std::nullopt;
    Outgoing o;
    o.host = request.fromHost;
    o.service = request.fromService;
    o.data = std::move(data);
    o.body = std::move(body);
    o.context = "?host=";
    o.context += ownHost;
    o.context += "&service=";
    o.context += ownService;
    // With own host H and service S, a request context "host=A&service=B&id=7" becomes
    // "?host=H&service=S&id=7".
    for (std::string_view p : params(request.context))
        if (keyOf(p) != "host" && keyOf(p) != "service")
            appendParam(o.context, p);
    return o;
}

std::optional<PrefixRequest> prefixRequest(const Message& request)
{
    std::string_view data = request.data;
    // "prefix=1" is 8 bytes, so data[8] must be the separator: "prefix=1&rethost=A" passes this
    // test, "prefix=10" does not.
    if (!data.starts_with("prefix=1") || (data.size() > 8 && data[8] != '&'))
        return std::nullopt;
    auto host = queryValue(data, "rethost");
    auto point = queryValue(data, "retpoint");
    if (!host || !point || host->empty() || point->empty())
        return std::nullopt;
    return PrefixRequest{*host, *point, request.context};
}

Outgoing prefixAnswer(const PrefixRequest& request, std::string keys, std::string body, bool last)
{
    Outgoing o;
    o.host = request.retHost;
    o.service = request.retPoint;
    o.context = request.context;
    // The keys are copied into the context before they are moved into the data below. With "n=1"
    // on the last answer, "host=A&service=B" becomes "host=A&service=B&n=1&HTTPEOF".
    appendParam(o.context, keys);
    if (last)
        appendParam(o.context, kEndOfAnswers);
    o.data = std::move(keys);
    o.body = std::move(body);
    return o;
}

} // namespace servicepoint
