// Insertion into event vectors keeping the time order. Among equal times a new event goes behind
// the events already held. What a full vector cannot keep goes to a container, when one is given.
//
// Merging a range: events of the range that are earlier than the vector's first event go in front
// of it. (Appending them behind the last event, as a search that finds no place would suggest,
// breaks the order on which every seek of the vector relies.)
#include "runtime/events/eventcontainer.h"
#include "runtime/events/vector.h"

#include "runtime/cp1251literal.h"
#include "runtime/events/valueeventreport.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kEarlyEventColor = 0x8080FF;

LONGLONG timeOf(const CValueEvent& e) { return e.m_Time; }

// The index of the first event later than t (the count when there is none).
unsigned upperIndex(const CValueEvent* events, unsigned count, LONGLONG t)
{
    unsigned lo = 0;
    unsigned hi = count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (timeOf(events[mid]) > t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The number of leading events of r earlier than t (r sorted); at least 1 when r's first event is.
unsigned countBefore(const CRangeEvent& r, LONGLONG t)
{
    unsigned lo = 0;
    unsigned hi = r.Count();
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (timeOf(r.first[mid]) < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::max(lo, 1u);
}

CString localText(LONGLONG t)
{
    CTimeUlvo local;
    CTimeUlvo(t).AsLocal(local);
    CString s;
    return local.StringAsExist(s);
}

void copyEvents(CValueEvent* to, const CValueEvent* from, unsigned n)
{
    if (n)
        std::memmove(static_cast<void*>(to), from, n * sizeof(CValueEvent));
}

} // namespace

void CVectorEvent::mergeFromBack(CRangeEvent& r, unsigned k)
{
    CValueEvent* events = Vector();
    int i = static_cast<int>(Count()) - 1;
    int j = static_cast<int>(k) - 1;
    int w = i + j + 1;
    while (j >= 0) {
        // Among equal times the vector's own event stays first.
        if (i >= 0 && timeOf(events[i]) > timeOf(r.first[j]))
            events[w--] = events[i--];
        else
            events[w--] = r.first[j--];
    }
    m_Count = static_cast<std::uint16_t>(m_Count + k);
    r.first += k;
}

int CVectorEvent::Insert(const CValueEvent& e)
{
    if (!CanAdd())
        return 0;
    const LONGLONG t = e.m_Time;
    if (IsEmpty() || t >= LONGLONG(Stop())) {
        Put(e);
        return 1;
    }
    if (t < LONGLONG(Start()))
        return 1; // dropped: earlier than everything held
    const unsigned at = upperIndex(Vector(), Count(), t);
    openGap(at, 1);
    Vector()[at] = e;
    return 1;
}

int CVectorEvent::Insert(const CValueEvent& e, CInterfaceContainerEvent* container)
{
    const LONGLONG t = e.m_Time;
    if (CanAdd()) {
        if (!IsEmpty() && t < LONGLONG(Start())) {
            CString text;
            text.Format("Event.m_Time=%s, vectBegin=%s, vectEnd=%s, vectSize=%d, vectSizeMax=%d",
                        localText(t).GetString(), localText(Start()).GetString(), localText(Stop()).GetString(),
                        static_cast<int>(Count()), static_cast<int>(MaxCount()));
            runtime::events::traceCommon(text, kEarlyEventColor);
            return 0;
        }
        return Insert(e);
    }
    if (!container || IsEmpty())
        return 0;

    const LONGLONG last = Stop();
    if (last < t) {
        CValueEvent copy = e;
        CRangeEvent events(&copy);
        container->TakeEvents(events);
        return 1;
    }
    // The run of events at the last time leaves the vector.
    unsigned runStart = Count() - 1;
    while (runStart > 0 && timeOf(Vector()[runStart - 1]) == last)
        --runStart;
    CRangeEvent removed(Vector() + runStart, Last());
    m_Count = static_cast<std::uint16_t>(runStart);
    if (last == t) {
        CValueEvent copy = e;
        CRangeEvent events(&copy);
        container->TakeEvents(events, removed);
        return 1;
    }
    container->TakeEvents(removed);
    if (IsEmpty() || t >= LONGLONG(Stop())) {
        Put(e);
        return 1;
    }
    if (t < LONGLONG(Start()))
        return 0; // dropped: earlier than everything left
    return Insert(e);
}

CRangeEvent& CVectorEvent::Insert(CRangeEvent& r) { return Insert(r, nullptr); }

CRangeEvent& CVectorEvent::Insert(CRangeEvent& r, CInterfaceContainerEvent* container)
{
    if (r.IsEmpty())
        return r;
    if (IsEmpty() || LONGLONG(r.Start()) >= LONGLONG(Stop())) {
        r.MoveEventsTo(this);
        return r;
    }
    if (!container || r.Count() <= Available()) {
        // Nothing leaves the vector: the leading events of r that fit are merged in one pass from
        // the back, which gives the same order as merging part by part.
        mergeFromBack(r, std::min(r.Count(), Available()));
        return r;
    }
    while (!r.IsEmpty()) {
        const unsigned at = upperIndex(Vector(), Count(), r.Start());
        if (at == Count()) {
            // The rest lies at or after the last event: appended while places are free.
            r.MoveEventsTo(this);
            break;
        }
        const unsigned part = std::min(countBefore(r, Vector()[at].m_Time), r.Count());
        const unsigned free = Available();
        if (part <= free) {
            openGap(at, part);
            copyEvents(Vector() + at, r.first, part);
            r.first += part;
            continue;
        }
        // The part does not fit: the vector's tail from `at` on leaves for the container.
        const unsigned tail = Count() - at;
        CRangeEvent removed(Vector() + at, Last());
        m_Count = static_cast<std::uint16_t>(at);
        if (part <= free + tail) {
            container->TakeEvents(removed);
            copyEvents(Vector() + at, r.first, part);
            m_Count = static_cast<std::uint16_t>(m_Count + part);
            r.first += part;
            continue;
        }
        const unsigned fit = free + tail;
        CRangeEvent rest(r.first + fit, r.first + (part - 1));
        container->TakeEvents(rest, removed);
        copyEvents(Vector() + at, r.first, fit);
        m_Count = static_cast<std::uint16_t>(m_Count + fit);
        r.first += part;
        break;
    }
    return r;
}
