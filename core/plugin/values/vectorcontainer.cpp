// The time-ordered set of event vectors of one parameter.
#include "core/plugin/values/vectorcontainer.h"

#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/vector.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace {

using runtime::detail::cp1251;

constexpr char kEventFormat[] = "yyyy.MM.dd hh:mm:ss.zzzuuu %SName %Value (%SState)";
// These remarks are Windows-1251 bytes: the std::ostream log writes them as they are, the
// QTextStream log decodes them first.
constexpr auto kSize = cp1251(u8".Размер ");
constexpr auto kSameTime = cp1251(u8" .Два события с одинаковым временем!");
constexpr auto kBrokenOrder = cp1251(u8" .Нарушена последовательность времени!");

qint64 firstTime(const CVectorEvent& v) { return v.Vector()->m_Time.m_Ticks; }
// The time of the event stored last, which is the latest time only in a vector that is in time
// order; spanEnd() covers the other case. Both helpers need a vector with at least one event.
qint64 lastTime(const CVectorEvent& v) { return v.Last()->m_Time.m_Ticks; }

// The first event of [first, last] whose time is not less than t (with `strict`: greater than t);
// `last` + 1 when there is none. Every event of the vector takes part, the last one included.
const CValueEvent* searchTime(const CValueEvent* first, const CValueEvent* end, qint64 t, bool strict)
{
    // A binary search, so it relies on time order. With times 10, 20, 20, 30 and t = 20 it gives
    // the first 20, or with `strict` the 30.
    return std::partition_point(first, end, [t, strict](const CValueEvent& e) {
        return strict ? e.m_Time.m_Ticks <= t : e.m_Time.m_Ticks < t;
    });
}

QString toUnicode(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength()); }

// The remark after an event that breaks the time order of its vector.
const char* orderRemark(const CVectorEvent& v, unsigned i)
{
    // The first event has nothing to be compared with, and i - 1 would wrap round.
    if (i == 0)
        return "";
    const qint64 previous = v[i - 1].m_Time.m_Ticks;
    const qint64 time = v[i].m_Time.m_Ticks;
    if (time == previous)
        return kSameTime.data();
    if (time < previous)
        return kBrokenOrder.data();
    return "";
}

} // namespace

// ---- VectorContainer::Iterator

VectorContainer::Iterator::Iterator(const VectorContainer& container)
    : map_(&container.m_vectors), entry_(container.m_vectors.constEnd())
{
}

// Starts at the first event of the first vector that has any, or at the last event of the last
// such vector. Once the current-time vector exists it is the last one, so the right bound then
// lands on its event.
VectorContainer::Iterator::Iterator(const VectorContainer& container, BoundTime side) : Iterator(container)
{
    if (map_->isEmpty())
        return;
    if (side == LeftBound) {
        for (auto it = map_->constBegin(); it != map_->constEnd(); ++it)
            if (enter(it, false))
                return;
    } else {
        for (auto it = map_->constEnd(); it != map_->constBegin();)
            if (enter(--it, true))
                return;
    }
    invalidate();
}

// Bounds for a walk that also takes in the neighbours of t. The left bound is the last event
// before t, or the very first event when none is earlier. The right bound is exclusive and lies
// one event beyond the first event after t.
VectorContainer::Iterator::Iterator(const VectorContainer& container, const CTimeUlvo& t, BoundTime side)
    : Iterator(container)
{
    if (map_->isEmpty())
        return;
    const qint64 time = t.m_Ticks;
    if (side == LeftBound) {
        // Steps to the vector before even when a key equals t, because the event before t ends
        // that vector. With vectors 10, 20, 30 and 40, 50, t = 40 leads to the first vector and to
        // event 30; t = 45 leads to the second and to 40.
        auto it = map_->lowerBound(time);
        if (it == map_->constEnd())
            --it;
        else if (it != map_->constBegin())
            --it;
        if (!enter(it, false)) {
            invalidate();
            return;
        }
        const CValueEvent* found = searchTime(event_, end_, time, false);
        event_ = found == event_ ? event_ : found - 1;
        if (event_->m_Time.m_Ticks == time)
            forward();
    } else {
        // The first event after t may lie inside the vector that begins at or before t. With 10,
        // 20, 30 and 40, 50, t = 20 goes back to the first vector because 30 is later than 20; t =
        // 30 stays at the second.
        auto it = map_->upperBound(time);
        if (it == map_->constEnd())
            --it;
        if (it != map_->constBegin()) {
            const VectorEventPtr& previous = std::prev(it).value();
            if (previous && previous->Count() && lastTime(*previous) > time)
                --it;
        }
        if (!enter(it, false)) {
            invalidate();
            return;
        }
        const CValueEvent* found = searchTime(event_, end_, time, true);
        // For t = 20 in that example the search finds 30 and backward() moves on to 40, the
        // exclusive end. When nothing is later than t, the last event is taken, so that the step
        // leads past it.
        event_ = found == end_ ? end_ - 1 : found;
        backward();
    }
}

void VectorContainer::Iterator::invalidate()
{
    entry_ = map_->constEnd();
    event_ = nullptr;
    end_ = nullptr;
}

// Changes the position only on success. Callers can therefore try one entry after another and
// still stand where they were if none has events.
bool VectorContainer::Iterator::enter(Map::const_iterator entry, bool atLast)
{
    const VectorEventPtr& v = entry.value();
    if (!v || v->Count() == 0)
        return false;
    entry_ = entry;
    end_ = v->Eof();
    event_ = atLast ? v->Last() : v->Vector();
    return true;
}

// Moves one event later in time, crossing into the next vector that has events; after the last
// event the iterator becomes invalid.
void VectorContainer::Iterator::backward()
{
    if (!event_)
        return;
    if (++event_ != end_)
        return;
    for (auto it = std::next(entry_); it != map_->constEnd(); ++it)
        if (enter(it, false))
            return;
    invalidate();
}

// Moves one event earlier in time, entering an earlier vector at its last event.
void VectorContainer::Iterator::forward()
{
    if (!event_)
        return;
    if (event_ != entry_.value()->Vector()) {
        --event_;
        return;
    }
    for (auto it = entry_; it != map_->constBegin();)
        if (enter(--it, true))
            return;
    // At the very first event it stays.
}

// ---- VectorContainer

VectorContainer::VectorContainer() = default;

VectorContainer::~VectorContainer() { clear(); }

// Takes one live event. While the collecting vector has room the event is appended to it, even out
// of time order; otherwise it either merges among the stored events or begins a new collecting
// vector. The current-time key is refused because it is reserved for the vector that repeats the
// newest value.
bool VectorContainer::insert(const CValueEvent& event)
{
    qint64 key = event.m_Time.m_Ticks;
    if (key == kCurrentTimeKey)
        return false;
    if (!m_collecting || !m_collecting->CanAdd()) {
        // The collecting vector, when there is one, is the newest stored vector. An event at or
        // before the newest stored event takes its place in time among the stored ones, as a
        // part of one event would (a stored event of the same time keeps its value).
        const Map::iterator newest = newestEntry();
        // If the newest vector reaches 30, an event at 25 or 30 is merged and one at 31 begins a
        // new vector.
        if (newest != m_vectors.end() && key <= spanEnd(newest.value()))
            return mergePart(&event, &event + 1, nullptr);
        // The logs recognise a realtime vector by exactly this capacity.
        VectorEventPtr collecting(kCollectingCapacity);
        if (!collecting)
            return false;
        // A vector already begins at this time: the new one goes under the next free key, so that
        // its events are kept (it still sorts after the one that holds the key).
        while (m_vectors.contains(key)) {
            if (++key == kCurrentTimeKey)
                return false;
        }
        m_collecting = collecting;
        m_vectors.insert(key, m_collecting);
        m_ordered.insert(m_collecting.data());
    }
    // Tested before the event is added, since lastTime() would afterwards return the new event's
    // own time. Without its mark the vector is scanned by spanEnd() and sorted when it is merged.
    if (m_collecting->Count() > 0 && event.m_Time.m_Ticks < lastTime(*m_collecting))
        m_ordered.remove(m_collecting.data());
    m_collecting->PutEx(event);
    updateCurrentTimeEvent();
    return true;
}

bool VectorContainer::insert(const VectorEventPtr& vector)
{
    if (!vector || vector->Count() == 0)
        return false;
    const qint64 key = firstTime(*vector);
    // An absent key yields a null handle, which cannot equal the non-null vector, so this refuses
    // only the very same vector stored again.
    if (key == kCurrentTimeKey || m_vectors.value(key) == vector)
        return false;
    const CValueEvent* first = vector->Vector();
    const CValueEvent* end = first + vector->Count();
    // Equal neighbouring times still count as ordered, because only a step back in time fails the
    // test.
    const bool ordered = std::is_sorted(first, end, [](const CValueEvent& a, const CValueEvent& b) {
        return a.m_Time.m_Ticks < b.m_Time.m_Ticks;
    });
    // The handle goes along so that mergePart() can store the vector itself when no stored event
    // is in its way.
    if (ordered)
        return mergePart(first, end, &vector);
    if (!m_vectors.contains(key)) {
        // Out of time order as it came: kept as it is, for the walk to give as it stands.
        m_collecting.reset();
        m_vectors.insert(key, vector);
        m_ordered.remove(vector.data());
        updateCurrentTimeEvent();
        return true;
    }
    // Its first time is taken: its events join the stored ones in time order.
    std::vector<CValueEvent> sorted(first, end);
    // Works on a copy, leaving the caller's vector unchanged; the stable sort keeps events of one
    // time in the order they arrived.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CValueEvent& a, const CValueEvent& b) { return a.m_Time.m_Ticks < b.m_Time.m_Ticks; });
    return mergePart(sorted.data(), sorted.data() + sorted.size(), nullptr);
}

// Skips the current-time vector, which sorts last but only repeats a value, as well as empty
// entries. Gives end() when nothing else is stored.
VectorContainer::Map::iterator VectorContainer::newestEntry()
{
    auto it = m_vectors.end();
    while (it != m_vectors.begin()) {
        --it;
        if (it.value() != m_current && it.value() && it.value()->Count() > 0)
            return it;
    }
    return m_vectors.end();
}

// The latest time held in a vector that is not empty. For times 10, 30, 20 the last event says 20,
// but the scan finds 30.
qint64 VectorContainer::spanEnd(const VectorEventPtr& v) const
{
    if (m_ordered.contains(v.data()))
        return lastTime(*v);
    const CValueEvent* first = v->Vector();
    return std::max_element(first, first + v->Count(), [](const CValueEvent& a, const CValueEvent& b) {
               return a.m_Time.m_Ticks < b.m_Time.m_Ticks;
           })->m_Time.m_Ticks;
}

bool VectorContainer::mergePart(const CValueEvent* first, const CValueEvent* end, const VectorEventPtr* whole)
{
    // `first`..`end` are in time order. The stored vectors keep their events apart in time, so
    // that a walk by their keys meets every event in time order: a part that meets stored
    // vectors is merged with them into one run of events, each time held once (a stored event
    // keeps its value against the part's event of the same time; the station repeats the
    // point before and the point after a range in the answers of neighbouring ranges).
    const qint64 lo = first->m_Time.m_Ticks;
    const qint64 hi = (end - 1)->m_Time.m_Ticks;
    std::vector<Map::iterator> met;
    // Keys from lo to hi begin inside the part. Of the vectors that begin earlier only the nearest
    // is looked at, and it is met if it reaches lo: a stored 10 to 30 is met by a part that begins
    // at 25.
    auto it = m_vectors.lowerBound(lo);
    if (it != m_vectors.begin()) {
        auto previous = std::prev(it);
        const VectorEventPtr& v = previous.value();
        if (v != m_current && v && v->Count() > 0 && spanEnd(v) >= lo)
            met.push_back(previous);
    }
    for (; it != m_vectors.end() && it.key() <= hi; ++it)
        if (it.value() != m_current)
            met.push_back(it);
    // Met only at its edges by the times of the neighbours' edge events (the usual answer: it
    // begins with the point the vector before ends with, or ends with the point the vector
    // after begins with): those events are held already.
    if (!met.empty() && met.front().key() < lo && m_ordered.contains(met.front().value().data())) {
        // With 10 to 30 stored and a part 30, 40, 50, the part shrinks to 40, 50 and the stored
        // vector is left alone. A part that begins at 25 still has an event before the edge, so
        // that vector stays in the merge.
        const qint64 edge = lastTime(*met.front().value());
        const CValueEvent* p = first;
        while (p != end && p->m_Time.m_Ticks == edge)
            ++p;
        if (p == end || p->m_Time.m_Ticks > edge) {
            first = p;
            met.erase(met.begin());
        }
    }
    if (!met.empty() && first != end && met.back().key() >= lo && m_ordered.contains(met.back().value().data())) {
        // The same at the other end: a part 40, 50, 60 before a vector that begins at 60 loses its
        // 60. The test above for an empty part is needed because the first trim may have used it
        // up.
        const qint64 edge = met.back().key();
        const CValueEvent* p = end;
        while (p != first && (p - 1)->m_Time.m_Ticks == edge)
            --p;
        if (p == first || (p - 1)->m_Time.m_Ticks < edge) {
            end = p;
            met.pop_back();
        }
    }
    // Drops only the collecting handle; the vector stays stored. What follows may put a later
    // vector into the map, and insert() counts on the collecting one being the newest.
    m_collecting.reset();
    // Everything was held already, which counts as success.
    if (first == end) {
        updateCurrentTimeEvent();
        return true;
    }
    if (met.empty()) {
        // Only an untrimmed part can be stored as the caller's own vector; otherwise the remaining
        // events are copied into new ones.
        if (whole && first == (*whole)->Vector() && end == first + (*whole)->Count()) {
            m_vectors.insert(first->m_Time.m_Ticks, *whole);
            m_ordered.insert(whole->data());
            updateCurrentTimeEvent();
            return true;
        }
        storeRun(first, end);
        updateCurrentTimeEvent();
        return true;
    }
    std::vector<CValueEvent> held;
    for (const Map::iterator& m : met) {
        const VectorEventPtr& v = m.value();
        const std::size_t from = held.size();
        held.insert(held.end(), v->Vector(), v->Vector() + v->Count());
        if (!m_ordered.contains(v.data()))
            std::stable_sort(held.begin() + std::ptrdiff_t(from), held.end(),
                             [](const CValueEvent& a, const CValueEvent& b) { return a.m_Time.m_Ticks < b.m_Time.m_Ticks; });
    }
    // The met vectors lie apart in time (each after the one before it), but one out of time order
    // may reach over another: the held events are put in time order as a whole.
    std::stable_sort(held.begin(), held.end(),
                     [](const CValueEvent& a, const CValueEvent& b) { return a.m_Time.m_Ticks < b.m_Time.m_Ticks; });
    std::vector<CValueEvent> merged;
    merged.reserve(held.size() + std::size_t(end - first));
    std::size_t i = 0;
    const CValueEvent* p = first;
    while (i < held.size() || p != end) {
        // On equal times the stored event is taken first, and the loop below it skips the part's
        // events of that time. Stored 10, 20 and part 20, 25 give 10, 20, 25, with the stored
        // value at 20.
        if (p == end || (i < held.size() && held[i].m_Time.m_Ticks <= p->m_Time.m_Ticks)) {
            const qint64 t = held[i].m_Time.m_Ticks;
            merged.push_back(held[i++]);
            while (p != end && p->m_Time.m_Ticks == t)
                ++p;
        } else {
            merged.push_back(*p++);
        }
    }
    // The events have been copied by now. The old entries must go before storeRun(), which would
    // otherwise find their keys taken and move the new vectors to later keys.
    for (auto m = met.rbegin(); m != met.rend(); ++m)
        removeEntry(*m);
    storeRun(merged.data(), merged.data() + merged.size());
    updateCurrentTimeEvent();
    return true;
}

void VectorContainer::storeRun(const CValueEvent* first, const CValueEvent* end)
{
    // In vectors of at most the largest capacity, each under its first time.
    while (first != end) {
        const auto n = static_cast<unsigned>(std::min<std::ptrdiff_t>(end - first, CVectorEvent::kMaxCapacity));
        VectorEventPtr v(n);
        if (!v)
            return;
        std::copy(first, first + n, v->Vector());
        v->RefCount() = static_cast<std::uint16_t>(n);
        qint64 key = first->m_Time.m_Ticks;
        // If more than kMaxCapacity events share time T, the first vector takes key T and the next
        // T + 1, while its events keep time T.
        while (m_vectors.contains(key) && key + 1 != kCurrentTimeKey)
            ++key; // only a full vector of one time could meet its own predecessor's key
        m_vectors.insert(key, v);
        m_ordered.insert(v.data());
        first += n;
    }
}

// Keeps a vector of one event under kCurrentTimeKey that repeats the value and state of the newest
// stored event, so that a walk ends with the value still in force. Both ways of inserting call it
// after they change the map. The vector is made on first use, and again after it has been removed.
void VectorContainer::updateCurrentTimeEvent()
{
    if (!m_current) {
        VectorEventPtr current(1u);
        if (!current)
            return;
        current->PutEx(CValueEvent(kCurrentTimeKey, 0, CStateObject::StateNormal));
        m_current = current;
        m_vectors.insert(kCurrentTimeKey, m_current);
        m_ordered.insert(m_current.data());
    }
    auto it = m_vectors.find(kCurrentTimeKey);
    ULVO_ASSERT(it != m_vectors.end(), "VectorContainer::updateCurrentTimeEvent");
    if (it == m_vectors.begin())
        return; // nothing stored yet besides the current-time vector
    // The current-time key sorts last, so the entry just before it is the newest stored vector.
    const VectorEventPtr& newest = std::prev(it).value();
    if (!newest || newest->Count() == 0)
        return;
    const CValueEvent& last = *newest->Last();
    CValueEvent& current = *m_current->Vector();
    current.m_Value = last.m_Value;
    current.m_State.SetCode(last.m_State.Code());
}

// All uses of the entry come before the erase, which ends the iterator. The order mark is kept by
// the vector's address and must not outlive it, or a new vector at that address would pass for
// ordered. Resetting the two handles stops insert() from appending to a vector that is no longer
// stored, and lets the current-time vector be made anew.
void VectorContainer::removeEntry(Map::iterator it)
{
    m_ordered.remove(it.value().data());
    if (it.value() == m_collecting)
        m_collecting.reset();
    if (it.value() == m_current)
        m_current.reset();
    m_vectors.erase(it);
}

void VectorContainer::clear()
{
    m_vectors.clear();
    m_ordered.clear();
    m_collecting.reset();
    m_current.reset();
}

// Removes whole vectors that lie entirely to one side of the range; one that overlaps it stays
// with all its events. With keepCurrent the current-time vector is spared.
void VectorContainer::clearOutside(const TimeUlvoRange& range, bool keepCurrent)
{
    const CTimeUlvoRange r(range.start().value(), range.stop().value());
    for (auto it = m_vectors.begin(); it != m_vectors.end();) {
        const VectorEventPtr& v = it.value();
        if (keepCurrent && v == m_current) {
            ++it;
            continue;
        }
        if (!v || v->Count() == 0) {
            // The iterator moves on before its entry is erased.
            auto gone = it++;
            removeEntry(gone);
            continue;
        }
        const CTimeUlvoRange w(firstTime(*v), lastTime(*v));
        bool remove = false;
        if (!w.IsValid()) {
            ulvoCritical("VectorContainer::clearOutside")
                << "VectorContainer::clearOutside, vector time range invalid, start:"
                << TimeUlvo(w.m_Begin).toString() << " stop:" << TimeUlvo(w.m_End).toString();
            remove = true;
        } else {
            switch (r.Relative(w)) {
            case CTimeUlvoRange::LeftOnly: remove = true; break;
            // The size shrinks as the loop removes entries, so one vector survives beside the
            // current-time one. With A, B and the current-time vector, A and B both on this side,
            // A goes at size 3 and B stays at size 2.
            case CTimeUlvoRange::RightOnly: remove = !(keepCurrent && m_vectors.size() == 2); break;
            default: break;
            }
        }
        if (remove) {
            auto gone = it++;
            removeEntry(gone);
        } else {
            ++it;
        }
    }
}

// Compares the outer span only, current-time event included. With vectors 10 to 20 and 40 to 50, a
// range 25 to 30 in the gap still overlaps.
bool VectorContainer::overlaps(const TimeUlvoRange& range) const
{
    const TimeUlvoRange whole = getRange(true);
    const CTimeUlvoRange have(whole.start().value(), whole.stop().value());
    const CTimeUlvoRange want(range.start().value(), range.stop().value());
    switch (have.Relative(want)) {
    case CTimeUlvoRange::LeftIntersect:
    case CTimeUlvoRange::Contain:
    case CTimeUlvoRange::Equal:
    case CTimeUlvoRange::Inside:
    case CTimeUlvoRange::RightIntersect:
        return true;
    default:
        return false;
    }
}

TimeUlvoRange VectorContainer::getRange(bool withCurrent) const
{
    if (m_vectors.isEmpty())
        return TimeUlvoRange();
    auto last = std::prev(m_vectors.constEnd());
    if (!withCurrent && m_current && last.value() == m_current) {
        if (last == m_vectors.constBegin())
            return TimeUlvoRange(); // only the current-time vector
        --last;
    }
    const VectorEventPtr& first = m_vectors.constBegin().value();
    if (!first || first->Count() == 0 || !last.value() || last.value()->Count() == 0)
        return TimeUlvoRange();
    const qint64 start = firstTime(*first);
    const qint64 stop = lastTime(*last.value());
    // Possible when the vector at the end is out of time order; the answer is then an empty range.
    if (stop < start)
        return TimeUlvoRange();
    return TimeUlvoRange(TimeUlvo(start), TimeUlvo(stop));
}

// Adds up the spans of the vectors, so gaps between them lower the result and vectors of one event
// add nothing. For the range 100 to 200, vectors 110 to 150 and 160 to 190 give (40 + 30) / 100 =
// 0.7. Spans are added whole, not cut to the range, hence the clamp.
double VectorContainer::calcFraction(const TimeUlvoRange& range) const
{
    const double length = double(range.stop().value()) - double(range.start().value());
    if (length <= 0)
        return 0.0;
    double covered = 0.0;
    for (const VectorEventPtr& v : m_vectors) {
        if (v && v->Count())
            covered += double(lastTime(*v)) - double(firstTime(*v));
    }
    return std::clamp(covered / length, 0.0, 1.0);
}

// Gives the newest value with the server's present time in place of the reserved key. Before
// anything is stored the event is all zeros.
CValueEvent VectorContainer::getLastEvent() const
{
    if (!m_current || m_current->Count() == 0)
        return CValueEvent(0, 0, 0, 0);
    CValueEvent event = *m_current->Vector();
    event.m_Time = CTimeUlvo::GetServerTime();
    return event;
}

void VectorContainer::log(std::ostream& out, const CDescribeOfParameter* record) const
{
    if (m_vectors.isEmpty())
        return;
    // The last entry is left out of the listing: after an insert that is the current-time vector.
    const auto stop = std::prev(m_vectors.constEnd());
    int number = 0;
    for (auto it = m_vectors.constBegin(); it != stop; ++it, ++number) {
        const VectorEventPtr& v = it.value();
        if (!v)
            continue;
        out << "#" << number << kSize.data() << v->Count() << "/" << v->MaxCount()
            << (v->MaxCount() == kCollectingCapacity ? " (from realtime)" : " (from history)") << std::endl;
        if (v->Count()) {
            // Converted so that the range has the same encoding as the remarks written to this
            // stream.
            const QByteArray range = TextCodecWindows1251::instance()->fromUnicode(
                TimeUlvoRange(TimeUlvo(firstTime(*v)), TimeUlvo(lastTime(*v))).toString());
            out << "   " << range.constData() << std::endl;
        }
        for (unsigned i = 0; i < v->Count(); ++i) {
            CString text;
            (*v)[i].ToString(text, kEventFormat, record);
            out << "\t" << text.GetString() << orderRemark(*v, i) << std::endl;
        }
        out << std::endl;
    }
}

void VectorContainer::log(QTextStream& out, const CDescribeOfParameter* record) const
{
    if (m_vectors.isEmpty())
        return;
    TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    // The remark is decoded up to its terminating zero; the two places are filled with the event
    // count and the capacity.
    const QString size = codec->toUnicode(kSize.data(), -1) + QStringLiteral("%1/%2");
    const auto stop = std::prev(m_vectors.constEnd());
    int number = 0;
    for (auto it = m_vectors.constBegin(); it != stop; ++it, ++number) {
        const VectorEventPtr& v = it.value();
        if (!v)
            continue;
        out << QStringLiteral("#%1").arg(number) << size.arg(v->Count()).arg(v->MaxCount())
            << (v->MaxCount() == kCollectingCapacity ? " (from realtime)" : " (from history)") << "\r\n";
        if (v->Count())
            out << TimeUlvoRange(TimeUlvo(firstTime(*v)), TimeUlvo(lastTime(*v))).toString() << "\r\n";
        for (unsigned i = 0; i < v->Count(); ++i) {
            CString text;
            (*v)[i].ToString(text, kEventFormat, record);
            out << "\t" << toUnicode(text) << codec->toUnicode(orderRemark(*v, i), -1) << "\r\n";
        }
        out << "\r\n";
    }
}

// ---- VectorEnumerator

VectorEnumerator::VectorEnumerator(const VectorContainer& container)
    : m_range(container.getRange(true)), m_container(container), m_begin(container), m_end(container)
{
    rewind();
}

VectorEnumerator::VectorEnumerator(const VectorContainer& container, const CTimeUlvo& t)
    : m_container(container), m_begin(container), m_end(container)
{
    setTime(t);
}

VectorEnumerator::VectorEnumerator(const VectorContainer& container, const TimeUlvoRange& range)
    : m_container(container), m_begin(container), m_end(container)
{
    setTimeRange(range);
}

VectorEnumerator::~VectorEnumerator() = default;

void VectorEnumerator::setTime(const CTimeUlvo& t)
{
    // A range of no length still gives the neighbours: with events 10, 20, 30, 40 and t = 20 the
    // bounds are 10 and 40, so the walk gives 10, 20 and 30.
    m_range = TimeUlvoRange(TimeUlvo(t), TimeUlvo(t));
    rewind();
}

void VectorEnumerator::setTimeRange(const TimeUlvoRange& range)
{
    m_range = range;
    rewind();
}

// Sets the walk back to the start of m_range. The bounds hold map iterators and event pointers, so
// call it again after the container has changed.
void VectorEnumerator::rewind()
{
    if (m_container.overlaps(m_range)) {
        m_begin = VectorContainer::Iterator(m_container, CTimeUlvo(m_range.start().value()), VectorContainer::LeftBound);
        m_end = VectorContainer::Iterator(m_container, CTimeUlvo(m_range.stop().value()), VectorContainer::RightBound);
    } else {
        // Two plain iterators stand at the same end position, so event() reports the end at once.
        m_begin = VectorContainer::Iterator(m_container);
        m_end = VectorContainer::Iterator(m_container);
    }
    m_current = m_begin.value();
    m_segment = 1;
}

// Gives the next event and a non-zero segment number, or 0 at the end with `out` left untouched.
// The pointer leads into the stored vector, so it must not be used after that vector is gone.
UINT VectorEnumerator::event(const CValueEvent*& out)
{
    if (m_begin == m_end || !m_begin.isValid())
        return 0;
    out = m_current;
    ++m_begin;
    m_current = m_begin.value();
    const UINT answer = m_segment;
    // The number returned with an event depends on the state of the event before it, so it is kept
    // for the next call. State codes 1, 0, 1 are answered with 1, 2, 1.
    m_segment = out->m_State.Code() != 0 ? 2 : 1;
    return answer;
}
