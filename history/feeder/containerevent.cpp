// The event container of an archived parameter: the swinging door, the vectors, the trains.
#include "history/feeder/containerevent.h"

#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runtime::detail::cp1251;

constexpr auto kLate = cp1251(u8"архив в событии время меньше чем отдал архиву");
constexpr auto kMerged = cp1251(u8"Слияние векторов с одним временем начала ");
constexpr auto kController = cp1251(u8"Контроллер истории");
constexpr auto kSplit = cp1251(u8"Вектор разделён между цепями: событий ");

const ulvo::TraceColor kErrorColor = ulvo::TraceColor(RGB(255, 128, 128));

// Compares only Code(), so a change in the other bits of the state does not open the door.
bool sameState(const CValueEvent& a, const CValueEvent& b) { return a.m_State.Code() == b.m_State.Code(); }

} // namespace

CContainerEvent::~CContainerEvent() { Clear(); }

const char* CContainerEvent::OwnerName() const { return m_pOwner ? m_pOwner->ContainerName() : "NULL"; }

// Without an owner the container counts as filtered, even with a duplicate period of 0.
bool CContainerEvent::Unfiltered() const
{
    return m_pOwner && (m_pOwner->ContainerType() == CDescribeOfParameter::TypeOutflow || m_DuplicatePeriod == 0);
}

std::size_t CContainerEvent::EventCount() const
{
    std::size_t n = 0;
    for (const auto& [key, v] : m_Vectors)
        n += v ? v->Count() : 0;
    return n;
}

std::size_t CContainerEvent::HeldBytes() const
{
    std::size_t n = 0;
    for (const auto& [key, v] : m_Vectors)
        n += v ? v->SizeOf() : 0;
    return n;
}

void CContainerEvent::Init(std::uint32_t duplicatePeriod)
{
    m_LastPassed = CValueEvent(0, 0, 0, 0);
    m_LastHandedOver = CTimeUlvo(0);
    m_DuplicatePeriod = duplicatePeriod;
    // A deviation of 0 makes DoorOpens compare raw values, so for types other than analog a
    // differing value counts as a change, however small.
    m_E = m_pOwner && m_pOwner->ContainerType() == CDescribeOfParameter::TypeAnalog ? 0.001 : 0.0;
    m_MaxInterval = 60 * CTimeUlvoBase::Second;
}

// An event passes the time-order check, then the door, then goes into a vector. With `compress`
// false, or when it is not later than the last event the door let through, it skips the door and
// is stored as it came.
bool CContainerEvent::Add(const CValueEvent& event, bool compress)
{
    const bool unfiltered = Unfiltered();
    CValueEvent store = event;
    if (!unfiltered) {
        // Equality is refused too: with a last handed-over time of 5000, an event at 5000 is late
        // and one at 5001 is accepted.
        if (LONGLONG(event.m_Time) <= LONGLONG(m_LastHandedOver)) {
            ulvo::Tracer::traceCommonPage(kLate.data(), m_pOwner ? m_pOwner->ContainerShortName() : "desc=null",
                                          kErrorColor);
            return false;
        }
        if (compress && LONGLONG(event.m_Time) > LONGLONG(m_LastPassed.m_Time)) {
            // The door may return an earlier point than the one offered, so from here on `store`
            // counts and not `event`.
            if (!Offer(event, store))
                return false;
            m_LastPassed = store;
        }
    }
    Store(store);
    Extend(store.m_Time);
    return true;
}

// ---- the door

void CContainerEvent::SetSlopes()
{
    // The two slopes, in value per tick, bound the lines from the pivot that pass within m_E of
    // the current point. Pivot value 10.0 and a point 100 ticks later at 10.5 with m_E 0.001 give
    // about 0.00499 and 0.00501.
    const double dt = double(LONGLONG(m_Current.m_Time) - LONGLONG(m_Pivot.m_Time));
    const double dv = double(m_Current.GetFloat() - m_Pivot.GetFloat());
    m_Lower = (dv - m_E) / dt;
    m_Upper = (dv + m_E) / dt;
}

bool CContainerEvent::DoorOpens()
{
    const LONGLONG span = LONGLONG(m_Current.m_Time) - LONGLONG(m_Pivot.m_Time);
    if (!sameState(m_Current, m_Pivot) || span >= m_MaxInterval)
        return true;
    if (m_E == 0.0 && m_Current.m_Value != m_Pivot.m_Value)
        return true;
    const double dt = double(span);
    const double dv = double(m_Current.GetFloat()) - double(m_Pivot.GetFloat());
    m_Lower = std::max(m_Lower, dv / dt - m_E / dt);
    m_Upper = std::min(m_Upper, dv / dt + m_E / dt);
    return m_Lower > m_Upper;
}

// The event given out when the door opens is the previous one, the last that still fitted; the new
// event stays held in m_Current until a later offer, TakeHeld or CloseDoor deals with it.
bool CContainerEvent::Offer(const CValueEvent& event, CValueEvent& out)
{
    // Saved because a repetition at the pivot's time must leave the held points as they were.
    const CValueEvent oldPrevious = m_Previous, oldCurrent = m_Current;
    m_Previous = m_Current;
    m_Current = event;
    if (m_First) {
        m_First = false;
        m_Pivot = m_Current;
        // A point kept here is taken: the held-point test must not store it again.
        m_Previous = m_Current;
        out = m_Current;
        return true;
    }
    if (m_Current.m_Time == m_Pivot.m_Time) {
        // At the pivot's time no slope exists: an equal event is a repetition, another one is
        // kept and becomes the pivot.
        if (m_Current.m_Value == m_Pivot.m_Value && sameState(m_Current, m_Pivot)) {
            m_Previous = oldPrevious;
            m_Current = oldCurrent;
            return false;
        }
        m_Pivot = m_Current;
        m_Previous = m_Current;
        out = m_Current;
        return true;
    }
    // The first point after a pivot only sets the slopes. Even a changed state is just held here,
    // and the next offer or the timeout stores it.
    if (m_Previous.m_Time == m_Pivot.m_Time) {
        SetSlopes();
        return false;
    }
    if (!DoorOpens())
        return false;
    // The last fitting point becomes the new pivot, and the slopes restart from it towards the
    // event that opened the door.
    out = m_Previous;
    m_Pivot = m_Previous;
    SetSlopes();
    return true;
}

bool CContainerEvent::TakeHeld(bool forced, CValueEvent& out)
{
    // Equal times mean that nothing is held: the current point has already been given out as a
    // kept one.
    if (m_Current.m_Time == m_Previous.m_Time)
        return false;
    if (!forced && LONGLONG(_Now()) - LONGLONG(m_Pivot.m_Time) < m_MaxInterval)
        return false;
    // Making all three points equal keeps this point from being taken a second time and lets the
    // next event set new slopes.
    m_Previous = m_Current;
    out = m_Current;
    m_Pivot = m_Current;
    return true;
}

// Ends the series with a copy of the current point whose state code is cleared, then resets the
// door so that the next event is kept as a first one.
bool CContainerEvent::CloseDoor(CValueEvent& out)
{
    if (LONGLONG(m_Current.m_Time) == 0)
        return false;
    out = m_Current;
    // One tick later, the closing event still passes the check in Add when the last point was
    // already handed over: after 5000 it carries 5001.
    out.m_Time = CTimeUlvo(LONGLONG(m_Current.m_Time) + 1);
    out.m_State = CStateObject(static_cast<std::uint8_t>(std::uint8_t(m_Current.m_State) & ~CStateObject::kCodeMask));
    m_Current = m_Previous = m_Pivot = CValueEvent(0, 0, 1, 0);
    m_First = true;
    return true;
}

// Stores the held point directly, without running it through the checks of Add again.
bool CContainerEvent::CheckTimeout()
{
    CValueEvent held;
    if (!TakeHeld(false, held))
        return false;
    Store(held);
    Extend(held.m_Time);
    return true;
}

// ---- the vectors

void CContainerEvent::Extend(const CTimeUlvo& t)
{
    if (LONGLONG(m_Interval.m_Begin) == 0 || LONGLONG(t) < LONGLONG(m_Interval.m_Begin))
        m_Interval.m_Begin = t;
    if (LONGLONG(m_Interval.m_End) == 0 || LONGLONG(t) > LONGLONG(m_Interval.m_End))
        m_Interval.m_End = t;
}

// Finds the vector with the latest start at or before t. With starts 100, 200 and 300, t = 250
// gives the one at 200. Null means that t precedes everything held, or that nothing is held, and
// Store then begins a new vector.
CVectorEvent* CContainerEvent::Find(const CTimeUlvo& t)
{
    if (m_Interval.IsNull() || m_Vectors.empty())
        return nullptr;
    const LONGLONG ticks = t;
    if (ticks < LONGLONG(m_Interval.m_Begin))
        return nullptr;
    if (ticks >= LONGLONG(m_Interval.m_End))
        return m_Vectors.rbegin()->second;
    auto it = m_Vectors.upper_bound(ticks);
    if (it == m_Vectors.begin())
        return nullptr;
    return std::prev(it)->second;
}

void CContainerEvent::Store(const CValueEvent& event)
{
    if (CVectorEvent* v = Find(event.m_Time)) {
        // Only a vector below the full capacity grows. At 100 places Insert hands the overflow
        // back through TakeEvents.
        if (!v->CanAdd() && v->MaxCount() < kVectorCapacity)
            v = Grow(v);
        v->Insert(event, this);
        return;
    }
    CVectorEvent* v = CVectorEvent::Create(kFirstCapacity, OwnerName());
    if (!v)
        return;
    *v->New() = event;
    File(v);
}

unsigned CContainerEvent::CapacityFor(unsigned events)
{
    // 2 events get 4 places, 37 get 37 and 180 get 100; the callers loop for the rest.
    return std::clamp(events, kFirstCapacity, kVectorCapacity);
}

CVectorEvent* CContainerEvent::Grow(CVectorEvent* v)
{
    // Most parameters hold a few events between two hand-overs: a vector starts small and doubles
    // up to the full size only when its parameter is that busy.
    auto filed = m_Vectors.find(LONGLONG(v->Start()));
    // The key may differ from the vector's present start time, so the entry is then searched by
    // address.
    if (filed == m_Vectors.end() || filed->second != v)
        filed = std::find_if(m_Vectors.begin(), m_Vectors.end(), [v](const auto& entry) { return entry.second == v; });
    if (filed == m_Vectors.end())
        return v;
    const unsigned count = v->Count();
    // The sizes run 4, 8, 16, 32, 64, 100; the last doubling is cut from 128.
    CVectorEvent* larger = CVectorEvent::Create(std::min(2 * v->MaxCount(), kVectorCapacity), OwnerName());
    if (!larger)
        return v; // the full vector hands its overflow on, as at the full size
    std::memcpy(static_cast<void*>(larger->Vector()), v->Vector(), count * sizeof(CValueEvent));
    // The copy bypasses New(), so the number of events has to be set by hand.
    larger->RefCount() = static_cast<std::uint16_t>(count);
    filed->second = larger;
    larger->Capture(OwnerName());
    // The old vector is gone after this; callers must go on with the returned pointer.
    CVectorEvent::Release(&v, OwnerName());
    return larger;
}

// Takes over v, which must already hold its events because its start time is the key. After the
// call v is either filed or released.
void CContainerEvent::File(CVectorEvent* v)
{
    const std::int64_t key = LONGLONG(v->Start());
    auto it = m_Vectors.find(key);
    if (it == m_Vectors.end() || !it->second) {
        m_Vectors[key] = v;
        v->Capture(OwnerName());
        return;
    }
    // A start time already taken: the events join the vector filed there (its overflow comes back
    // here as new vectors), and nothing is lost.
    CVectorEvent* held = it->second;
    const unsigned count = v->Count();
    // Insert can come back into File and move the entries, so the loop uses `held` and no longer
    // the iterator.
    for (unsigned i = 0; i < count; ++i)
        held->Insert(v->Vector()[i], this);
    CVectorEvent::Release(&v, OwnerName());
    char text[256];
    std::snprintf(text, sizeof text, "%s%s (%u)", kMerged.data(), OwnerName(), count);
    ReportUlvoError(text, kController.data(), 3);
}

// Fills vectors from the first range and tops up the last of them from the second. With 60 and 70
// events the vector has 100 places, so part of the second range joins the 60, and the remainder
// goes to the one-range overload.
void CContainerEvent::TakeEvents(CRangeEvent& first, CRangeEvent& second)
{
    while (!first.IsEmpty()) {
        CVectorEvent* v = CVectorEvent::Create(CapacityFor(first.Count() + second.Count()), OwnerName());
        if (!v)
            return;
        first.MoveEventsTo(v);
        if (first.IsEmpty() && v->CanAdd() && !second.IsEmpty())
            second.MoveEventsTo(v);
        File(v);
    }
    TakeEvents(second);
}

void CContainerEvent::TakeEvents(CRangeEvent& events)
{
    while (!events.IsEmpty()) {
        CVectorEvent* v = CVectorEvent::Create(CapacityFor(events.Count()), OwnerName());
        if (!v)
            return;
        events.MoveEventsTo(v);
        File(v);
    }
}

// ---- hand-over

void CContainerEvent::Send(CShortTrainVectorEvent& train)
{
    if (train.IsEmpty())
        return;
    if (m_pOwner)
        m_pOwner->SendTrain(train);
    train.Release();
}

// Takes over v. A train is sent before it would pass the limit: 4650 events plus a vector of 100
// would make 4750, so the 4650 go out and v starts the next train.
void CContainerEvent::AddToTrain(CShortTrainVectorEvent& train, CVectorEvent* v)
{
    auto trainEvents = [&train] { return train.IsEmpty() ? 0u : unsigned(train.Newest()->StateTrain().m_Count); };
    if (v->Count() > kMaxTrainEvents) {
        // Larger than any train: cut into pieces that fit, each sent on its own.
        char text[128];
        std::snprintf(text, sizeof text, "%s%u", kSplit.data(), v->Count());
        ReportUlvoError(text, "HistoryFeeder", 3);
        CRangeEvent rest(v);
        while (!rest.IsEmpty()) {
            // 10000 events become pieces of 4680, 4680 and 640. No piece exceeds the limit, so the
            // recursion goes one level deep.
            const unsigned n = std::min(rest.Count(), kMaxTrainEvents);
            CVectorEvent* piece = CVectorEvent::Create(CRangeEvent(rest.first, n), OwnerName());
            rest.first += n;
            if (rest.Count() == 0)
                rest.Empty();
            if (piece)
                AddToTrain(train, piece);
        }
        CVectorEvent::Release(&v, "ContainerEvent");
        return;
    }
    if (trainEvents() + v->Count() > kMaxTrainEvents)
        Send(train);
    train.insert(v);
}

unsigned CContainerEvent::Flush(bool final)
{
    if (final && !Unfiltered()) {
        CValueEvent e;
        // The held point must be taken before CloseDoor, which resets the door and would lose it.
        if (TakeHeld(true, e))
            Add(e, false);
        if (CloseDoor(e))
            Add(e, false);
    }
    if (m_Vectors.empty())
        return 0;
    CShortTrainVectorEvent train;
    for (auto& [key, v] : m_Vectors) {
        if (!v)
            continue;
        // Read before AddToTrain, which may release v. From now on Add refuses filtered events up
        // to this time.
        m_LastHandedOver = v->Stop();
        AddToTrain(train, v);
    }
    // The vectors now belong to the train, so the entries are dropped without a release, unlike in
    // Clear.
    m_Vectors.clear();
    m_Interval = CTimeUlvoRange();
    Send(train);
    return 0;
}

unsigned CContainerEvent::SendWindow(const CTimeUlvoRange& keep, const CTimeUlvoRange& send)
{
    if (m_Vectors.empty())
        return 0;
    CShortTrainVectorEvent train;
    LONG r = CTimeUlvoBase::LeftOnly;
    bool removed = false;
    for (auto it = m_Vectors.begin(); it != m_Vectors.end();) {
        CVectorEvent* v = it->second;
        if (!v) {
            it = m_Vectors.erase(it);
            continue;
        }
        CTimeUlvoRange range;
        v->Range(range);
        // The vectors come in order of start time, so once one lies after the window the later
        // ones do too and need no comparison.
        if (r != CTimeUlvoBase::RightOnly)
            r = range.Relative(send);
        if (r >= CTimeUlvoBase::LeftIntersect && r <= CTimeUlvoBase::RightIntersect) {
            // Sending ends a gap, so the next dropped vector leaves a new marker. m_Marker
            // outlives the call, and a gap that spans several calls still gets a single one.
            m_Marker = 0;
            m_LastHandedOver = range.m_End;
            AddToTrain(train, v);
            it = m_Vectors.erase(it);
            removed = true;
            continue;
        }
        // The pass stops at the first unsent vector that is not wholly before `keep`. The last
        // vector stays even when it is.
        if (range.Relative(keep) != CTimeUlvoBase::LeftOnly || std::next(it) == m_Vectors.end()) {
            m_Interval.m_Begin = range.m_Begin;
            break;
        }
        // Entirely before the look-back: dropped, leaving one marker per gap.
        if (!m_Marker) {
            CValueEvent marker = *v->First();
            marker.m_State =
                CStateObject(static_cast<std::uint8_t>(std::uint8_t(marker.m_State) & ~CStateObject::kCodeMask));
            if (CVectorEvent* m = CVectorEvent::Create(1, OwnerName())) {
                *m->New() = marker;
                AddToTrain(train, m);
            }
            m_Marker = 1;
        }
        // Dropped time counts as handed over, so filtered events that arrive late for it are
        // refused.
        m_LastHandedOver = range.m_End;
        CVectorEvent::Release(&v, OwnerName());
        it = m_Vectors.erase(it);
        removed = true;
    }
    if (removed && m_Vectors.empty())
        m_Interval = CTimeUlvoRange();
    Send(train);
    return static_cast<unsigned>(m_Vectors.size());
}

void CContainerEvent::Clear()
{
    for (auto& [key, v] : m_Vectors)
        if (v)
            CVectorEvent::Release(&v, OwnerName());
    m_Vectors.clear();
    m_Interval = CTimeUlvoRange();
}
