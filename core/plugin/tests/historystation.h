#pragma once
// The stored points of one parameter as a station holds them and answers reads of them, for the
// tests of the history engine and of the graphs that own one: a point every `step` from `first`
// on, made at its time (and delivered live then); the long-term storage takes them from the
// feeder, which hands over what was made every 2 s, so the storage runs 1 to 3 s behind the live
// values. A read of [from, to] is answered as the station answers it: the stored points inside
// the range, the point before it and the point after it (when stored), in parts split where the
// storage's blocks of `block` points end, then the end of the read with its number. Every part
// carries the read's number in its request word.
#include "core/types/vectoreventptr.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace historysim {

constexpr qint64 kMs = 10'000;
constexpr qint64 kSecond = 1000 * kMs;
// The feeder's hand-over period.
constexpr qint64 kHandOver = 2 * kSecond;

// One message of an answer: a part, or the end of the read.
struct Message {
    UINT id = 0;
    std::vector<CValueEvent> part;
    bool end = false;
};

// A vector of these events whose request word names read `id`.
inline VectorEventPtr vectorOf(const std::vector<CValueEvent>& events, UINT id)
{
    VectorEventPtr v(static_cast<unsigned>(std::max<std::size_t>(events.size(), 1)));
    for (const CValueEvent& e : events)
        v->PutEx(e);
    v->IdQuery() = id;
    return v;
}

class Station {
public:
    Station(qint64 first, qint64 step, int block) : m_first(first), m_step(step), m_block(std::max(block, 1)) {}

    qint64 first() const { return m_first; }
    qint64 step() const { return m_step; }
    qint64 now() const { return m_now; }
    void setNow(qint64 now) { m_now = now; }

    // Point i: its time and its value (i).
    CValueEvent point(qint64 i) const
    {
        return CValueEvent(m_first + i * m_step, static_cast<std::uint32_t>(i), std::uint8_t{1});
    }
    // The number of points made by `t` (time at or before it).
    qint64 madeBy(qint64 t) const { return t < m_first ? 0 : (t - m_first) / m_step + 1; }
    // The number of points the storage holds now: those handed over at the last hand-over, a
    // second after each 2 s mark (the feeder's batch on its way).
    qint64 stored() const
    {
        const qint64 mark = m_now - kSecond;
        if (mark < m_first)
            return 0;
        const qint64 handedOver = m_first + (mark - m_first) / kHandOver * kHandOver;
        return std::min(madeBy(handedOver), madeBy(m_now));
    }

    // The points made in [from, to] by now, in time order.
    std::vector<CValueEvent> made(qint64 from, qint64 to) const
    {
        std::vector<CValueEvent> out;
        const qint64 n = madeBy(std::min(to, m_now));
        for (qint64 i = from <= m_first ? 0 : (from - m_first + m_step - 1) / m_step; i < n; ++i)
            out.push_back(point(i));
        return out;
    }

    // The station's answer, now, to read `id` of [from, to].
    std::vector<Message> answer(UINT id, qint64 from, qint64 to) const
    {
        const qint64 n = stored();
        // The first stored point at or after `from`, the first one after `to`.
        const qint64 begin = std::min(n, from <= m_first ? 0 : (from - m_first + m_step - 1) / m_step);
        const qint64 end = std::min(n, madeBy(to));
        const qint64 lo = begin > 0 ? begin - 1 : 0;    // with the point before
        const qint64 hi = end < n ? end + 1 : end;      // and the point after
        std::vector<Message> out;
        out.reserve(std::size_t((hi - lo) / m_block + 3));
        for (qint64 i = lo; i < hi; ++i) {
            if (out.empty() || i % m_block == 0)
                out.push_back(Message{id, {}, false});
            out.back().part.push_back(point(i));
        }
        out.push_back(Message{id, {}, true});
        return out;
    }

private:
    qint64 m_first;
    qint64 m_step;
    int m_block;
    qint64 m_now = 0;
};

// Moves the server's present (CTimeUlvo::GetServerTime) to `t`; the shift it had comes back when
// the object goes.
class ServerClock {
public:
    ServerClock() : m_initial(CTimeUlvo::GetServerTimeShifting().m_Ticks) {}
    ~ServerClock() { CTimeUlvo::SetServerTimeShifting(CTimeUlvo(m_initial - CTimeUlvo::GetServerTimeShifting().m_Ticks)); }
    ServerClock(const ServerClock&) = delete;
    ServerClock& operator=(const ServerClock&) = delete;

    void set(qint64 t) { CTimeUlvo::SetServerTimeShifting(CTimeUlvo(t - CTimeUlvo::GetServerTime().m_Ticks)); }

private:
    qint64 m_initial;
};

} // namespace historysim
