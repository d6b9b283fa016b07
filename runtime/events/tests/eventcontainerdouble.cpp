/*
 * Records each delivery of events and then moves the events into a queue of vectors. Both
 * TakeEvents overloads note the times before they call take, because take empties the ranges. The
 * queue holds the vectors until the destructor releases them under the owner name they were
 * created with.
 */
#include "runtime/events/tests/eventcontainerdouble.h"

#include "runtime/records/describe.h"

namespace {
std::vector<LONGLONG> timesOf(const CRangeEvent& r)
{
    std::vector<LONGLONG> out;
    for (unsigned i = 0; i < r.Count(); ++i)
        out.push_back(r.first[i].m_Time);
    return out;
}
} // namespace

CContainerEventDouble::~CContainerEventDouble()
{
    for (CVectorEvent* v : queue)
        CVectorEvent::Release(&v, m_Owner.c_str());
}

CContainerEventDouble::CContainerEventDouble(const CDescribeOfParameter* parameter)
    : m_Owner(parameter ? parameter->GetName() : "NULL")
{
}

void CContainerEventDouble::TakeEvents(CRangeEvent& events, CRangeEvent& displaced)
{
    calls.push_back(Call{2, timesOf(events), timesOf(displaced)});
    take(events, false);
    take(displaced, true);
}

void CContainerEventDouble::TakeEvents(CRangeEvent& events)
{
    calls.push_back(Call{1, timesOf(events), {}});
    take(events, false);
}

void CContainerEventDouble::take(CRangeEvent& range, bool fillLast)
{
    // Only displaced events top up the last vector; new events start a fresh one even if the last
    // has room.
    if (fillLast && !range.IsEmpty() && !queue.empty())
        range.MoveEventsTo(queue.back());
    while (!range.IsEmpty()) {
        changed = true;
        CVectorEvent* v = CVectorEvent::Create(kVectorCapacity, m_Owner.c_str());
        // Events not yet moved stay in the caller's range.
        if (!v)
            return;
        range.MoveEventsTo(v);
        queue.push_back(v);
    }
}

std::vector<LONGLONG> CContainerEventDouble::queuedTimes() const
{
    std::vector<LONGLONG> out;
    for (CVectorEvent* v : queue)
        for (unsigned i = 0; i < v->Count(); ++i)
            out.push_back((*v)[i].m_Time);
    return out;
}
