/*
 * Turns a Record into a flat byte string and back, and builds and parses the broker topics those
 * bytes travel under. encode and encodeBatch write the same 28-byte header, which decode checks in
 * full before it copies a text; batchRecords then runs decode on each entry of a batch's body. On
 * the topic side names pass through encodeLevel on the way out and decodeLevel on the way in, so a
 * "/" in a topic is a separator and not part of a name. The functions keep no state between calls,
 * and the parsing ones answer malformed input with nullopt.
 */
#include "platform/servicepoint/wire.h"
#include "platform/win/percentcode.h"

#include "platform/mfc/codepage.h"

#include <cstring>
#include <vector>

namespace servicepoint::wire {
namespace {

// Low byte first whatever the machine's own order: kMagic 0x314D5053 goes out as 53 50 4D 31, the
// text "SPM1".
void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Built byte by byte, so `p` needs no alignment; the caller must have checked that four bytes are
// there.
std::uint32_t getU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool plainTopicByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Topic levels escape every byte outside [A-Za-z0-9._-] with upper-case digits; a level is read
// back only in that one spelling, so a sender name has exactly one topic level.
const win::text::PercentForm kTopicLevel{[](unsigned char c, bool) { return plainTopicByte(c); }, true};

} // namespace

std::string encode(const Record& r)
{
    const Message& m = r.message;
    // This order is the wire format: decode fills its own `parts` in the same order, so a change
    // here must be made there too.
    const std::string* parts[5] = {&m.fromHost, &m.fromService, &m.data, &m.context, &m.body};
    std::string out;
    std::size_t total = sizeof(Header);
    for (const std::string* p : parts)
        total += p->size();
    out.reserve(total);
    putU32(out, kMagic);
    out += static_cast<char>(kVersion);
    out += static_cast<char>(r.kind);
    // The two zero bytes are the header's reserved field; they put the first length at offset 8,
    // where decode looks for it.
    out += '\0';
    out += '\0';
    for (const std::string* p : parts)
        putU32(out, static_cast<std::uint32_t>(p->size()));
    for (const std::string* p : parts)
        out += *p;
    return out;
}

// `maxBytes` bounds data, context and body together, while the two sender names have their own
// bound. The lengths must add up to exactly the bytes after the header, so both a cut record and
// one with trailing bytes are refused.
std::optional<Record> decode(const void* bytes, std::size_t size, std::size_t maxBytes)
{
    if (!bytes || size < sizeof(Header))
        return std::nullopt;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (getU32(p) != kMagic || p[4] != kVersion)
        return std::nullopt;
    Kind kind = static_cast<Kind>(p[5]);
    if (kind != Kind::Message && kind != Kind::RegisterQuery && kind != Kind::RegisterAnswer && kind != Kind::Batch)
        return std::nullopt;
    // 64-bit sums: five 32-bit lengths cannot wrap here, so huge lengths cannot add up to a small
    // total that matches `size`.
    std::uint64_t lengths[5];
    std::uint64_t total = 0;
    for (int i = 0; i < 5; ++i) {
        // The five lengths lie at offsets 8, 12, 16, 20 and 24, ending at byte 28 where the texts
        // begin.
        lengths[i] = getU32(p + 8 + 4 * i);
        total += lengths[i];
    }
    // The sender's names are short; the texts together are bounded like any message.
    if (lengths[0] > kMaxSenderName || lengths[1] > kMaxSenderName || lengths[2] + lengths[3] + lengths[4] > maxBytes ||
        total != size - sizeof(Header))
        return std::nullopt;
    // A batch names no sender of its own; each entry carries its sender in its own record.
    if (kind == Kind::Batch && (lengths[0] | lengths[1] | lengths[2] | lengths[3]) != 0)
        return std::nullopt;
    Record r;
    r.kind = kind;
    std::string* parts[5] = {&r.message.fromHost, &r.message.fromService, &r.message.data, &r.message.context,
                             &r.message.body};
    const char* cur = reinterpret_cast<const char*>(p + sizeof(Header));
    for (int i = 0; i < 5; ++i) {
        parts[i]->assign(cur, static_cast<std::size_t>(lengths[i]));
        cur += lengths[i];
    }
    return r;
}

std::string encodeBatch(const std::vector<std::string_view>& records)
{
    // Records of 30 and 40 bytes give a body of 4 + 30 + 4 + 40 = 78 and a payload of 106 bytes.
    std::size_t body = 0;
    for (std::string_view r : records)
        body += kBatchEntryBytes + r.size();
    std::string out;
    out.reserve(sizeof(Header) + body);
    putU32(out, kMagic);
    out += static_cast<char>(kVersion);
    out += static_cast<char>(Kind::Batch);
    out += '\0';
    out += '\0';
    for (int i = 0; i < 4; ++i)
        putU32(out, 0);
    putU32(out, static_cast<std::uint32_t>(body));
    for (std::string_view r : records) {
        putU32(out, static_cast<std::uint32_t>(r.size()));
        out += r;
    }
    return out;
}

// All or nothing: one bad entry discards the records already read. An empty body gives an empty
// list, not nullopt. `maxBytes` applies to each entry by itself, not to their sum.
std::optional<std::vector<Record>> batchRecords(std::string_view body, std::size_t maxBytes)
{
    std::vector<Record> out;
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    std::size_t left = body.size();
    while (left > 0) {
        if (left < kBatchEntryBytes)
            return std::nullopt;
        const std::uint32_t n = getU32(p);
        p += kBatchEntryBytes;
        left -= kBatchEntryBytes;
        // Compared after the entry's own four bytes are taken off, so decode cannot be sent past
        // the end of the body.
        if (n > left)
            return std::nullopt;
        auto r = decode(p, n, maxBytes);
        // Accepting messages alone also rules out a batch inside a batch.
        if (!r || r->kind != Kind::Message)
            return std::nullopt;
        out.push_back(std::move(*r));
        p += n;
        left -= n;
    }
    return out;
}

std::string hostKey(std::string_view host)
{
    std::string out(host);
    for (char& ch : out)
        ch = cp1251::toLower(ch);
    return out;
}

std::size_t recordLimit(std::size_t maxMessageBytes)
{
    // For messages of 1000 bytes: 28 + 2048 + 1000 = 3076.
    return sizeof(Header) + 2 * kMaxSenderName + maxMessageBytes;
}

std::string encodeLevel(std::string_view text)
{
    return win::text::percentEncode(text, kTopicLevel);
}

std::optional<std::string> decodeLevel(std::string_view level)
{
    return win::text::percentDecodeExact(level, kTopicLevel);
}

namespace {

// The levels of `topic` after `root` and a "/", or nothing when it does not begin so.
std::optional<std::vector<std::string_view>> levelsAfter(std::string_view topic, std::string_view root)
{
    // The "/" test keeps "servicepoint-ctl/..." from passing as a topic under "servicepoint". The
    // views returned point into `topic`, so its text must outlive them.
    if (!topic.starts_with(root) || topic.size() <= root.size() || topic[root.size()] != '/')
        return std::nullopt;
    topic.remove_prefix(root.size() + 1);
    std::vector<std::string_view> levels;
    for (;;) {
        std::size_t slash = topic.find('/');
        // Empty levels are kept: "a//b" gives "a", "" and "b". The callers refuse the empty ones.
        levels.push_back(topic.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        topic.remove_prefix(slash + 1);
    }
    return levels;
}

} // namespace

std::string messageTopic(std::string_view host, std::string_view service, std::string_view from)
{
    std::string t = kMessageRoot;
    t += '/';
    // Lower case first, then encoding: the other way round, escaped letters would keep their case
    // and the escapes' own digits would change. The byte CF becomes EF and then "%EF".
    t += encodeLevel(hostKey(host));
    t += '/';
    t += encodeLevel(service);
    t += '/';
    t += encodeLevel(from);
    return t;
}

std::string messageFilter(std::string_view host, std::string_view service)
{
    std::string t = kMessageRoot;
    t += '/';
    t += encodeLevel(hostKey(host));
    t += '/';
    t += encodeLevel(service);
    // The wildcard is added unencoded; a "+" inside a name is escaped and cannot act as one.
    t += "/+";
    return t;
}

std::optional<TopicAddress> parseMessageTopic(std::string_view topic)
{
    auto levels = levelsAfter(topic, kMessageRoot);
    if (!levels || levels->size() != 3)
        return std::nullopt;
    auto host = decodeLevel((*levels)[0]);
    auto service = decodeLevel((*levels)[1]);
    auto from = decodeLevel((*levels)[2]);
    if (!host || !service || !from || host->empty() || service->empty() || from->empty())
        return std::nullopt;
    return TopicAddress{*host, *service, *from};
}

std::string controlTopic(std::string_view root, std::string_view from)
{
    // `root` goes in as it stands, slashes included, so any name that is part of it must already
    // be encoded.
    std::string t(root);
    t += '/';
    t += encodeLevel(from);
    return t;
}

std::string controlFilter(std::string_view root)
{
    return std::string(root) + "/+";
}

std::optional<std::string> controlSender(std::string_view topic, std::string_view root)
{
    auto levels = levelsAfter(topic, root);
    // Exactly one level may follow `root`; for an answer topic `root` must therefore include the
    // router id.
    if (!levels || levels->size() != 1)
        return std::nullopt;
    auto from = decodeLevel(levels->front());
    if (!from || from->empty())
        return std::nullopt;
    return *from;
}

} // namespace servicepoint::wire
