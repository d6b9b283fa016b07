// Event trains and their binary stream form.
#include "runtime/events/train.h"

#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

using runtime::detail::cp1251;

constexpr auto kShortNoRoom = cp1251(u8"Вектору не хватает места в потоке");
constexpr auto kShortNoData = cp1251(u8"Вектору не хватает данных в потоке");
constexpr auto kLongNoRoom = cp1251(u8"bstream<<CTrainVectorEvent.Вектору не хватает места в потоке");
constexpr auto kLongNoData = cp1251(u8"bstream>>CTrainVectorEvent.Вектору не хватает данных в потоке");
constexpr auto kLongTooMany = cp1251(u8"bstream>>CTrainVectorEvent.В потоке больше событий, чем вмещает вектор");
constexpr const char* kShortReadOwner = "Binary::stream& operator>>CShortTrainVectorEvent";
constexpr const char* kLongReadOwner = "Binary::stream& operator>>CTrainVectorEvent";
// Events go to the stream as raw copies of their memory, so the size in memory is also the size in
// the stream. A change to the event's layout changes the stream form.
constexpr std::size_t kEvent = sizeof(CValueEvent);
// The limit of one vector is also that of one written train, whose prefix has 16 bits for the
// number of events.
constexpr std::uint32_t kMaxEvents = CVectorEvent::kMaxCapacity;

void report(const char* text) { runtime::events::reportError(text, nullptr, DirectThreadPage | DirectCommonPage); }

// The vectors of a ring from `oldest` to `newest` through the next links. A broken ring (a link
// that names no live vector, or a loop that misses the newest) ends the walk.
std::vector<CVectorEvent*> walk(CVectorEvent* newest)
{
    std::vector<CVectorEvent*> out;
    if (!newest)
        return out;
    std::unordered_set<CVectorEvent*> seen;
    // The ring is entered at its newest vector, whose next link closes the ring and names the
    // oldest.
    CVectorEvent* v = newest->NextVector();
    // A null link is taken as a lone vector that is its own oldest.
    if (!v)
        v = newest;
    // insert().second is false for a vector met before, which stops a loop that would otherwise
    // run forever.
    while (v && seen.insert(v).second) {
        out.push_back(v);
        if (v == newest)
            break;
        v = v->NextVector();
    }
    return out;
}

// Stores the low byte first on any machine: 0x00070005 becomes 05 00 07 00.
void putWord(std::byte* to, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<std::byte>(v >> (8 * i));
}

std::uint32_t getWord(const std::byte* from)
{
    std::uint32_t v = 0;
    // Widening to 32 bits unsigned before the shift keeps the top byte from overflowing a signed
    // int.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(from[i]) << (8 * i);
    return v;
}

// Writes the prefix and the vectors that fit (each vector whole, at most 65535 events in all);
// every vector left out is reported. `high` goes into the prefix's high 16 bits.
void writeTrain(Binary::stream& s, const std::vector<CVectorEvent*>& vectors, std::uint32_t high, const char* noRoom)
{
    if (s.room() < 4) {
        report(noRoom);
        s.setFail();
        return;
    }
    // Subtracted after the check above; with fewer than 4 bytes left the unsigned result would
    // wrap to a huge room.
    const std::size_t room = s.room() - 4;
    std::vector<CVectorEvent*> chosen;
    std::uint32_t written = 0;
    bool lost = false;
    // The vectors are chosen before anything is written, because the prefix comes first and must
    // state the final total. One that does not fit is skipped, and a later, smaller one may still
    // go in.
    for (CVectorEvent* v : vectors) {
        const std::uint32_t n = v->Count();
        if (n == 0)
            continue;
        // With 104 bytes left, 100 remain for events, which is room for 7 of 14 bytes each.
        if (written + n <= kMaxEvents && (written + n) * kEvent <= room) {
            chosen.push_back(v);
            written += n;
        } else {
            report(noRoom);
            lost = true;
        }
    }
    std::byte prefix[4];
    // `written` is at most 65535, so it can't spill into the high half.
    putWord(prefix, high << 16 | written);
    s.write(prefix, 4);
    for (CVectorEvent* v : chosen)
        s.write(v->Vector(), v->Count() * kEvent);
    // The chosen vectors are in the stream in full and match the prefix; the failure tells the
    // caller that others are missing.
    if (lost)
        s.setFail();
}

// Reads one announced run of `n` events into a new vector; null (nothing consumed, failure set)
// when the stream holds fewer bytes than announced or the vector cannot be had.
CVectorEvent* readVector(Binary::stream& s, std::uint32_t n, const char* owner, const char* noData)
{
    // Both callers have peeked the 4 prefix bytes, so the subtraction can't wrap. Checking before
    // Create means that a count the stream can't back allocates nothing.
    if (s.room() - 4 < std::size_t(n) * kEvent) {
        report(noData);
        s.setFail();
        return nullptr;
    }
    CVectorEvent* v = CVectorEvent::Create(n, owner);
    if (!v) {
        s.setFail();
        return nullptr;
    }
    std::byte prefix[4];
    // The prefix is consumed here, after both checks, which is why a failure above leaves the read
    // position where it was.
    s.read(prefix, 4);
    s.read(v->Vector(), n * kEvent);
    // The events were copied in directly and not through Put, so the count must be set by hand.
    // Both callers keep n within 16 bits.
    v->RefCount() = static_cast<std::uint16_t>(n);
    return v;
}

} // namespace

// ---- Binary::stream

namespace Binary {

// All or nothing: a write that is too long copies nothing, leaves the position and sets the
// failure flag. The flag does not block later writes that fit.
bool stream::write(const void* data, std::size_t n)
{
    if (n > room()) {
        m_Fail = true;
        return false;
    }
    // memcpy needs valid pointers even for zero bytes, so an empty write skips it.
    if (n)
        std::memcpy(m_Pos, data, n);
    m_Pos += n;
    return true;
}

bool stream::read(void* data, std::size_t n)
{
    if (!peek(data, n)) {
        m_Fail = true;
        return false;
    }
    m_Pos += n;
    return true;
}

// Moves neither the position nor the failure flag. The readers use it to look at a prefix before
// deciding whether to consume it.
bool stream::peek(void* data, std::size_t n) const
{
    if (n > room())
        return false;
    if (n)
        std::memcpy(data, m_Pos, n);
    return true;
}

} // namespace Binary

// ---- CShortTrainVectorEvent

const char* const CShortTrainVectorEvent::spThis = "CShortTrainVectorEvent";

// The train stores just its newest vector; the link from there leads round to the oldest. A null
// link means the vector stands alone.
CVectorEvent* CShortTrainVectorEvent::Oldest() const
{
    if (!m_pVector)
        return nullptr;
    CVectorEvent* oldest = m_pVector->NextVector();
    return oldest ? oldest : m_pVector;
}

// The state of the whole train lives in its newest vector, so it moves to v before v's events are
// added: a count of 5 plus a vector of 3 gives 8 in v.
void CShortTrainVectorEvent::insert(CIterator v)
{
    if (!v)
        return;
    CVectorEvent* newest = m_pVector;
    if (newest) {
        // Must come before the next line, which overwrites the newest vector's link, the sole way
        // to the oldest.
        v->NextVector() = Oldest();
        newest->NextVector() = v;
        v->StateTrain() = newest->StateTrain();
    } else {
        v->NextVector() = v;
        v->StateTrain() = CEventUlvoBase::CStateTrain{0, 0};
    }
    m_pVector = v;
    v->StateTrain().m_Count = static_cast<std::uint16_t>(v->StateTrain().m_Count + v->Count());
}

// Unlinks the oldest vector and hands it to the caller. It is not released here, and the train's
// Release no longer reaches it.
CShortTrainVectorEvent::CIterator CShortTrainVectorEvent::erase()
{
    if (!m_pVector)
        return nullptr;
    CVectorEvent* oldest = Oldest();
    if (oldest == m_pVector) {
        m_pVector = nullptr;
    } else {
        CVectorEvent* next = oldest->NextVector();
        m_pVector->NextVector() = next ? next : m_pVector;
        m_pVector->StateTrain().m_Count = static_cast<std::uint16_t>(m_pVector->StateTrain().m_Count - oldest->Count());
    }
    // Linked to itself, the vector keeps no path back into the train it left.
    oldest->NextVector() = oldest;
    return oldest;
}

void CShortTrainVectorEvent::Release()
{
    // walk has collected the pointers before the first release, so no link is read from a vector
    // already released.
    for (CVectorEvent* v : walk(m_pVector))
        CVectorEvent::Release(&v, spThis);
    m_pVector = nullptr;
}

std::uint16_t CShortTrainVectorEvent::SizeBinaryStream() const
{
    if (!m_pVector)
        return 4;
    std::uint64_t events = 0;
    for (CVectorEvent* v : walk(m_pVector))
        events += v->Count();
    // The result has 16 bits, so the number of events is capped: 4 + 14 * 4680 = 65524 still fits,
    // and one more event would not.
    constexpr std::uint64_t kMost = (0xFFFF - 4) / kEvent; // 4680
    return static_cast<std::uint16_t>(4 + kEvent * (events < kMost ? events : kMost));
}

Binary::stream& operator<<(Binary::stream& s, const CShortTrainVectorEvent& train)
{
    // The low half of the prefix is the number of events actually written, not the stored m_Count;
    // from the state just m_Hold is taken.
    const std::uint32_t high = train.m_pVector ? train.m_pVector->StateTrain().m_Hold : 0;
    writeTrain(s, walk(train.m_pVector), high, kShortNoRoom.data());
    return s;
}

Binary::stream& operator>>(Binary::stream& s, CShortTrainVectorEvent& train)
{
    std::byte prefix[4];
    if (!s.peek(prefix, 4)) {
        report(kShortNoData.data());
        s.setFail();
        return s;
    }
    const std::uint32_t state = getWord(prefix);
    // The prefix 0x00070005 announces 5 events with a hold of 7.
    const std::uint32_t n = state & 0xFFFF;
    // An empty train is a valid input: its prefix is consumed and the train stays as it was,
    // m_Hold included.
    if (n == 0) {
        s.read(prefix, 4);
        return s;
    }
    CVectorEvent* v = readVector(s, n, kShortReadOwner, kShortNoData.data());
    if (!v)
        return s;
    // The order matters: insert overwrites the state of v with the train's former one or with
    // zeros, so m_Hold has to be stored afterwards. The events join the train as one new vector
    // behind those it holds.
    train.insert(v);
    v->StateTrain().m_Hold = static_cast<std::uint16_t>(state >> 16);
    return s;
}

// ---- CTrainVectorEvent

const char* const CTrainVectorEvent::spThis = "CTrainVectorEvent";

CVectorEvent* CTrainVectorEvent::Oldest() const
{
    if (!m_pVector)
        return nullptr;
    CVectorEvent* oldest = m_pVector->NextVector();
    return oldest ? oldest : m_pVector;
}

// Keeps links in both directions and the total in the train itself. Adding C to a ring of A and B
// sets C's next to A and its previous to B, then points B forward and A back to C.
void CTrainVectorEvent::insert(CIterator v)
{
    if (!v)
        return;
    if (!m_pVector) {
        v->NextVector() = v;
        v->PrevVector() = v;
    } else {
        CVectorEvent* oldest = Oldest();
        v->NextVector() = oldest;
        v->PrevVector() = m_pVector;
        m_pVector->NextVector() = v;
        oldest->PrevVector() = v;
    }
    m_pVector = v;
    m_Count += v->Count();
}

// Removes a vector from any place in the ring and returns it unreleased to the caller. The vector
// must belong to this train, since its events are subtracted without a check of membership.
CTrainVectorEvent::CIterator CTrainVectorEvent::erase(CIterator& v)
{
    if (!v || !m_pVector)
        return v;
    CVectorEvent* next = v->NextVector();
    CVectorEvent* prev = v->PrevVector();
    if (v == m_pVector && (next == v || !next)) {
        m_pVector = nullptr;
    } else {
        if (prev)
            prev->NextVector() = next;
        if (next)
            next->PrevVector() = prev;
        // When the newest vector leaves, the one before it becomes the newest.
        if (v == m_pVector)
            m_pVector = prev;
    }
    v->NextVector() = v;
    v->PrevVector() = v;
    // The vector's count is read now and may differ from the one added at insertion, so the total
    // stops at 0 instead of wrapping.
    m_Count = v->Count() > m_Count ? 0 : m_Count - v->Count();
    if (!m_pVector)
        m_Count = 0;
    return v;
}

void CTrainVectorEvent::Release()
{
    for (CVectorEvent* v : walk(m_pVector))
        CVectorEvent::Release(&v, spThis);
    m_pVector = nullptr;
    m_Count = 0;
}

std::uint32_t CTrainVectorEvent::SizeBinaryStream() const
{
    if (!m_pVector)
        return 4;
    // Multiplied in 64 bits, since 14 times a 32-bit count can exceed 32 bits; the result is then
    // capped. Ten events give 144.
    const std::uint64_t size = 4 + std::uint64_t(kEvent) * m_Count;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

Binary::stream& operator<<(Binary::stream& s, const CTrainVectorEvent& train)
{
    // The high half is written as 0, so the whole prefix reads as a plain 32-bit number of events.
    writeTrain(s, walk(train.m_pVector), 0, kLongNoRoom.data());
    return s;
}

Binary::stream& operator>>(Binary::stream& s, CTrainVectorEvent& train)
{
    std::byte prefix[4];
    if (!s.peek(prefix, 4)) {
        report(kLongNoData.data());
        s.setFail();
        return s;
    }
    const std::uint32_t n = getWord(prefix);
    if (n == 0) {
        s.read(prefix, 4);
        return s;
    }
    // Here all 32 bits are the count, so a value beyond one vector's capacity is possible. It is
    // refused before any allocation, with the prefix left unread.
    if (n > kMaxEvents) {
        report(kLongTooMany.data());
        s.setFail();
        return s;
    }
    if (CVectorEvent* v = readVector(s, n, kLongReadOwner, kLongNoData.data()))
        train.insert(v);
    return s;
}
