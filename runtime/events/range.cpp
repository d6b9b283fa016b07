// Event ranges: borders, time seek, block moves and copies of events.
#include "runtime/events/range.h"

#include "runtime/events/vector.h"

#include <algorithm>
#include <cstring>

namespace {

LONGLONG timeOf(const CValueEvent* e) { return e->m_Time; }

// The first event in [lo, hi] whose time is at or after t (`after` false) or after t (`after`
// true); hi when none before it qualifies. The caller knows that hi qualifies.
CValueEvent* boundary(CValueEvent* lo, CValueEvent* hi, LONGLONG t, bool after)
{
    // Events before lo do not qualify and hi does. Since mid is always below hi, each step shrinks
    // the gap until both meet at the answer. With times 10, 20, 20, 30 and t = 20, the first 20 is
    // found, or 30 when `after` is true.
    while (lo < hi) {
        CValueEvent* mid = lo + (hi - lo) / 2;
        const LONGLONG m = timeOf(mid);
        if (after ? m > t : m >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return hi;
}

// memmove, because ShiftEvents moves events within one array and the two places can overlap. The
// zero count is tested first, so the pointers do not matter then.
void moveEvents(CValueEvent* to, const CValueEvent* from, unsigned n)
{
    if (n && to != from)
        std::memmove(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(CValueEvent));
}

} // namespace

CTimeUlvoRange& CRangeEvent::Range(CTimeUlvoRange& out) const
{
    if (IsEmpty())
        out = CTimeUlvoRange();
    else
        out = CTimeUlvoRange(Start(), Stop());
    return out;
}

void CRangeEvent::Move(CValueEvent* f, const unsigned& count)
{
    first = f;
    // With a count of 0 only `last` becomes null. `first` keeps its place, so a later SetCount can
    // open the range again from there.
    last = f && count ? f + (count - 1) : nullptr;
}

void CRangeEvent::Move(CVectorEvent* vector)
{
    if (!vector || vector->IsEmpty())
        Empty();
    else
        Move(vector->First(), vector->Last());
}

void CRangeEvent::Move(const CTimeUlvo& t1, const CTimeUlvo& t2, EStyleSeek style1, EStyleSeek style2)
{
    // The order matters, as the second seek runs in the already shortened range. With times 10,
    // 20, 30, LeftInclusive and the span 12 to 18, `first` becomes the event at 20; 18 now lies
    // before the start, so `last` is null and the range is empty. With equal times style2 is not
    // used.
    first = Seek(t1, style1);
    if (LONGLONG(t1) == LONGLONG(t2))
        last = first;
    else
        last = Seek(t2, style2);
}

// ---- seek

CValueEvent* CRangeEvent::Seek(const CTimeUlvo& time, EStyleSeek style, CValueEvent* hint) const
{
    if (IsEmpty())
        return nullptr;
    if (hint && (hint < first || hint > last))
        return nullptr;
    CValueEvent* start = hint ? hint : first;
    const LONGLONG t = time;
    const LONGLONG ts = timeOf(start);
    const LONGLONG tl = timeOf(last);
    // Past this line t lies between the first and the last time, which gives boundary() the
    // qualifying upper end it relies on.
    if (t < ts || t > tl)
        return nullptr;

    if (!(style & 1)) {
        // LeftInclusive (0) and RightExclusive (2): the first event not earlier than t, or the one
        // before it.
        if (ts == t)
            return start;
        // The start is earlier than t here, so both branches leave p at start + 1 or later, and p
        // - 1 stays inside the range. With times 10, 20, 20, 30 and t = 20, LeftInclusive gives
        // the first 20 and RightExclusive the 10.
        CValueEvent* p;
        if (tl == t) {
            p = last;
            while (p > start && timeOf(p - 1) == t)
                --p;
        } else {
            p = boundary(start + 1, last, t, false);
        }
        return style == CEventUlvoBase::LeftInclusive ? p : p - 1;
    }
    // RightInclusive (1) and LeftExclusive (3): the first event later than t, or the one before it.
    if (tl == t)
        return last;
    // The last event is later than t here, so p + 1 exists in the first branch and `last`
    // qualifies for the search below. With the same times and t = 20, RightInclusive gives the
    // second 20 and LeftExclusive the 30.
    CValueEvent* p;
    if (ts == t) {
        p = start;
        while (p < last && timeOf(p + 1) == t)
            ++p;
        return style == CEventUlvoBase::RightInclusive ? p : p + 1;
    }
    p = boundary(start + 1, last, t, true);
    return style == CEventUlvoBase::LeftExclusive ? p : p - 1;
}

// ---- moving events

unsigned CRangeEvent::ShiftEvents(unsigned n)
{
    if (!IsEmpty())
        moveEvents(first + n, first, Count());
    return n;
}

unsigned CRangeEvent::Shift(unsigned n)
{
    // The events go first: ShiftEvents finds them through the borders, which must still mark the
    // old place.
    ShiftEvents(n);
    return ShiftBorders(n);
}

unsigned CRangeEvent::ShiftBorders(unsigned n)
{
    // A null border stays null, so an empty range does not turn into one with stray pointers.
    if (first)
        first += n;
    if (last)
        last += n;
    return n;
}

unsigned CRangeEvent::CreateSpace(unsigned n)
{
    ShiftEvents(n);
    // The freed places still hold the old bytes until the caller fills them. With 3 events and n =
    // 2, the events move to places 2 to 4 and the range covers 0 and 1.
    Move(first, n);
    return n;
}

// ---- copies

unsigned CRangeEvent::CopyEventsFrom(const CRangeEvent& src) { return CopyEventsFrom(src, src.Count()); }

unsigned CRangeEvent::CopyEventsFrom(const CRangeEvent& src, unsigned n)
{
    if (IsEmpty() || src.IsEmpty())
        return 0;
    // The target's own count is a limit too: a copy overwrites events in the range and never makes
    // it longer.
    const unsigned k = std::min({n, Count(), src.Count()});
    moveEvents(first, src.first, k);
    return k;
}

unsigned CRangeEvent::CopyEventsFrom(const CVectorEvent* v) { return v ? CopyEventsFrom(v, v->Count()) : 0; }

unsigned CRangeEvent::CopyEventsFrom(const CVectorEvent* v, unsigned n)
{
    if (IsEmpty() || !v || v->IsEmpty())
        return 0;
    const unsigned k = std::min({n, Count(), v->Count()});
    moveEvents(first, v->Vector(), k);
    return k;
}

unsigned CRangeEvent::CopyEventsTo(CRangeEvent& dst) const { return CopyEventsTo(dst, Count()); }

unsigned CRangeEvent::CopyEventsTo(CRangeEvent& dst, unsigned n) const { return dst.CopyEventsFrom(*this, n); }

unsigned CRangeEvent::CopyEventsTo(CVectorEvent* v) const { return CopyEventsTo(v, Count()); }

unsigned CRangeEvent::CopyEventsTo(CVectorEvent* v, unsigned n) const
{
    if (IsEmpty() || !v)
        return 0;
    // Takes what fits: with 5 events asked for and 3 free places, 3 are copied and the caller
    // learns it from the answer. The times are not compared, so keeping the vector sorted is up to
    // the caller.
    const unsigned k = std::min({n, Count(), v->Available()});
    moveEvents(v->Eof(), first, k);
    v->RefCount() = static_cast<std::uint16_t>(v->Count() + k);
    return k;
}

unsigned CRangeEvent::MoveEventsTo(CRangeEvent& dst) { return MoveEventsTo(dst, Count()); }

unsigned CRangeEvent::MoveEventsTo(CRangeEvent& dst, unsigned n)
{
    const unsigned k = CopyEventsTo(dst, n);
    // Taking all events leaves `first` one place behind `last`, which IsEmpty counts as empty.
    // `last` does not move, so after a partial move the range covers exactly the events not taken.
    if (k)
        first += k;
    return k;
}

unsigned CRangeEvent::MoveEventsTo(CVectorEvent* v) { return MoveEventsTo(v, Count()); }

unsigned CRangeEvent::MoveEventsTo(CVectorEvent* v, unsigned n)
{
    const unsigned k = CopyEventsTo(v, n);
    if (k)
        first += k;
    return k;
}

CRangeEvent& CRangeEvent::CutLeftPart(const CTimeUlvo& t, const unsigned& n, CRangeEvent& out)
{
    out.first = first;
    // Seek answers null for a time outside the range, so a t later than the last event cuts
    // nothing instead of everything. A t equal to the last time cuts all events and leaves this
    // range empty. n acts only as a switch; its size does not limit the cut.
    out.last = Seek(t, CEventUlvoBase::RightInclusive);
    if (!out.IsEmpty() && n != 0)
        first = out.last + 1;
    return out;
}
