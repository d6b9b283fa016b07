/*
 * Turns records and segment answers into datagrams of at most 1200 bytes and back. On the way out
 * answerBytes() flattens an answer and its train into one run of bytes, and makeDatagrams() cuts
 * that into numbered fragments under one request number. On the way in readDatagram() checks a
 * datagram, Reassembly joins answer fragments by channel and request, and readAnswer() rebuilds
 * the object from the joined bytes. Reassembly::add() uses the header's fragment numbers as
 * indexes, so it must be given datagrams that readDatagram() accepted.
 */
#include "platform/storewire/datagram_p.h"

#include "runtime/events/vector.h"

#include <algorithm>
#include <cstring>

namespace storewire {

std::size_t recordSize(std::uint8_t kind)
{
    switch (kind) {
    case KindDescSrvStorage:
        return sizeof(Root::CDescSrvStorage);
    case KindDescVault:
        return sizeof(Root::CDescVault);
    case KindGetSegment:
        return sizeof(Root::CGetSegment);
    case KindGetListVault:
        return sizeof(Root::CGetListVault);
    case KindGetListVaultEof:
        return sizeof(Root::CGetListVaultEof);
    case KindStorageOff:
        return sizeof(Root::CStorageOff);
    default:
        return 0;
    }
}

// `out.payload` points into `bytes`, so the buffer has to live as long as the Datagram is used. It
// is set only when the result is None, while the header may be filled on a refusal too.
Drop readDatagram(const std::uint8_t* bytes, std::size_t size, Datagram& out)
{
    if (size > kMaxDatagram)
        return Drop::Oversized;
    if (!bytes || size < kHeader)
        return Drop::Truncated;
    std::memcpy(&out.header, bytes, kHeader);
    const Header& h = out.header;
    if (h.magic != kMagic || h.version != kVersion)
        return Drop::Malformed;
    if (h.kind < KindDescSrvStorage || h.kind > KindStorageOff)
        return Drop::BadKind;
    if (h.payload > size - kHeader)
        return Drop::Truncated;
    if (h.payload < size - kHeader)
        return Drop::Malformed;
    if (h.kind == KindGetSegmentAnswer) {
        if (h.count == 0 || h.count > kMaxFragments || h.index >= h.count || h.payload == 0)
            return Drop::Malformed;
    } else if (h.index != 0 || h.count != 1 || h.payload != recordSize(h.kind)) {
        return Drop::Malformed;
    }
    out.payload = bytes + kHeader;
    out.size = h.payload;
    return Drop::None;
}

// A size of 0 still gives one datagram, with an empty payload. 3000 bytes give (3000 + 1183) /
// 1184 = 3 datagrams with payloads of 1184, 1184 and 632 bytes; add() relies on every fragment but
// the last being full.
std::vector<std::string> makeDatagrams(std::uint8_t kind, std::uint32_t request, const void* payload, std::size_t size)
{
    std::vector<std::string> out;
    const auto* data = static_cast<const std::uint8_t*>(payload);
    const std::size_t count = std::max<std::size_t>(1, (size + kMaxPayload - 1) / kMaxPayload);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kMaxPayload;
        const std::size_t n = std::min(kMaxPayload, size - at);
        Header h{kMagic, kVersion, kind, std::uint16_t(i), std::uint16_t(count), std::uint16_t(n), request};
        std::string d(kHeader + n, '\0');
        std::memcpy(d.data(), &h, kHeader);
        if (n)
            std::memcpy(d.data() + kHeader, data + at, n);
        out.push_back(std::move(d));
    }
    return out;
}

std::string answerBytes(const Root::CGetSegmentAnswer& answer)
{
    Root::CGetSegmentAnswer head = answer;
    head.m_Train.m_pVector = nullptr;
    std::string out(reinterpret_cast<const char*>(&head), sizeof head);
    unsigned count = 0;
    const CShortTrainVectorEvent& train = answer.m_Train;
    if (CVectorEvent* newest = train.Newest()) {
        CVectorEvent* v = train.Oldest();
        while (v) {
            const unsigned n = std::min<unsigned>(v->Count(), kMaxAnswerEvents - count);
            out.append(reinterpret_cast<const char*>(v->Vector()), n * sizeof(CValueEvent));
            count += n;
            if (v == newest || count >= kMaxAnswerEvents)
                break;
            v = v->NextVector();
        }
    }
    Root::CGetSegmentAnswer* wire = reinterpret_cast<Root::CGetSegmentAnswer*>(out.data());
    // Known only after the walk, which stops at 4999 events; readAnswer() refuses an answer whose
    // count differs from the events that follow.
    wire->m_Count = count;
    return out;
}

// 122 bytes are a head of 80 and three events of 14, and m_Count must then be 3. The caller owns
// the object returned.
Root::CGetSegmentAnswer* readAnswer(const std::uint8_t* bytes, std::size_t size)
{
    constexpr std::size_t head = sizeof(Root::CGetSegmentAnswer);
    if (!bytes || size < head || size > kMaxAnswerBytes || (size - head) % sizeof(CValueEvent) != 0)
        return nullptr;
    auto* answer = new Root::CGetSegmentAnswer;
    std::memcpy(static_cast<void*>(answer), bytes, head);
    // The copied head brought a pointer value from the wire; it is cleared before the train is
    // used or the answer deleted.
    answer->m_Train.m_pVector = nullptr;
    const std::size_t count = (size - head) / sizeof(CValueEvent);
    if (answer->m_Count != count) {
        delete answer;
        return nullptr;
    }
    if (count) {
        CVectorEvent* v = CVectorEvent::Create(unsigned(count), "StoreWire");
        if (!v) {
            delete answer;
            return nullptr;
        }
        std::memcpy(static_cast<void*>(v->Vector()), bytes + head, count * sizeof(CValueEvent));
        // The copy above does not go through New(), so the number of events is set by hand; at
        // most 4999, it fits 16 bits.
        v->RefCount() = std::uint16_t(count);
        answer->m_Train.insert(v);
    }
    return answer;
}

// ---- reassembly

void Reassembly::evictOldest(std::uint32_t channel, bool sameChannel)
{
    // The lowest serial is the partial begun first, however recently it got a fragment.
    auto oldest = m_Partials.end();
    for (auto it = m_Partials.begin(); it != m_Partials.end(); ++it) {
        if (sameChannel && it->first.first != channel)
            continue;
        if (oldest == m_Partials.end() || it->second.serial < oldest->second.serial)
            oldest = it;
    }
    if (oldest != m_Partials.end())
        m_Partials.erase(oldest);
}

bool Reassembly::add(std::uint32_t channel, const Datagram& fragment, std::string& complete, std::uint64_t& dropped)
{
    const Header& h = fragment.header;
    const Key key{channel, h.request};
    auto it = m_Partials.find(key);
    if (it == m_Partials.end()) {
        std::size_t onChannel = 0;
        for (const auto& p : m_Partials)
            onChannel += p.first.first == channel;
        // A flood of new answers pushes out the oldest, never grows the table.
        if (onChannel >= kPerChannel) {
            // One goes out before one comes in, so the channel stays at 8 and the total does not
            // grow.
            evictOldest(channel, true);
            ++dropped;
        } else if (m_Partials.size() >= kTotal) {
            evictOldest(channel, false);
            ++dropped;
        }
        Partial p;
        p.count = h.count;
        p.fragmentBytes.resize(h.count);
        p.have.assign(h.count, false);
        p.serial = ++m_Serial;
        it = m_Partials.emplace(key, std::move(p)).first;
    }
    Partial& p = it->second;
    const std::string bytes(reinterpret_cast<const char*>(fragment.payload), fragment.size);
    // The count is compared first: equal counts are what keep h.index inside `have` and
    // `fragmentBytes`.
    if (p.count != h.count || p.bytes + bytes.size() > kMaxAnswerBytes ||
        (p.have[h.index] && p.fragmentBytes[h.index] != bytes) ||
        (h.index + 1 < h.count && bytes.size() != kMaxPayload)) {
        m_Partials.erase(it);
        ++dropped;
        return false;
    }
    if (p.have[h.index])
        return false; // the same fragment again
    p.have[h.index] = true;
    p.fragmentBytes[h.index] = bytes;
    p.bytes += bytes.size();
    if (++p.got < p.count)
        return false;
    complete.clear();
    complete.reserve(p.bytes);
    // Fragments may come in any order; they are stored by index, so joining them in sequence
    // restores the answer.
    for (const std::string& s : p.fragmentBytes)
        complete += s;
    m_Partials.erase(it);
    return true;
}

std::size_t Reassembly::tick()
{
    std::size_t dropped = 0;
    for (auto it = m_Partials.begin(); it != m_Partials.end();) {
        // Age counts ticks since the first fragment, and later fragments do not reset it: ticks 1
        // to 5 keep a partial, the sixth drops it.
        if (++it->second.age > kMaxAge) {
            it = m_Partials.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

void Reassembly::forget(std::uint32_t channel)
{
    for (auto it = m_Partials.begin(); it != m_Partials.end();) {
        if (it->first.first == channel)
            it = m_Partials.erase(it);
        else
            ++it;
    }
}

} // namespace storewire
