#pragma once
// A window over a run of consecutive value events of an array sorted by time (usually an event
// vector): pointers to the first and the last event, both included. It owns nothing; the events
// belong to the array. Ranges are the unit in which events are sought by time, copied and moved.
//
// A range is empty when either pointer is null or the last lies before the first.
#include "runtime/basetypes/timeulvo.h"
#include "runtime/devruntime_api.h"
#include "runtime/events/valueevent.h"

class CVectorEvent;

class DEVRUNTIME_API CRangeEvent {
public:
    using EStyleSeek = CEventUlvoBase::EStyleSeek;

    CRangeEvent() = default;
    explicit CRangeEvent(CValueEvent* event) : first(event), last(event) {}
    CRangeEvent(CValueEvent* f, CValueEvent* l) : first(f), last(l) {}
    CRangeEvent(CValueEvent* f, const unsigned& count) { Move(f, count); }
    // All events of the vector; empty for a null or empty vector.
    explicit CRangeEvent(CVectorEvent* vector) { Move(vector); }

    void Empty() { first = last = nullptr; }
    bool IsEmpty() const { return !first || !last || last < first; }
    unsigned Count() const { return IsEmpty() ? 0 : static_cast<unsigned>(last - first + 1); }
    // The length in bytes.
    unsigned Lenght() const { return Count() * sizeof(CValueEvent); }

    // The times of the first and last event (the range must not be empty).
    CTimeUlvo Start() const { return first->m_Time; }
    CTimeUlvo Stop() const { return last->m_Time; }
    CTimeUlvoRange& Range(CTimeUlvoRange& out) const;

    void Move(CValueEvent* f, CValueEvent* l)
    {
        first = f;
        last = l;
    }
    // `count` events from `f`; a count of 0 gives an empty range.
    void Move(CValueEvent* f, const unsigned& count);
    void Move(CVectorEvent* vector);
    void Move(const CRangeEvent& other) { *this = other; }
    void SetCount(unsigned n) { Move(first, n); }

    // first = Seek(t, style) (null when nothing is found, which empties the range).
    void LeftMove(const CTimeUlvo& t, EStyleSeek style) { first = Seek(t, style); }
    // last = Seek(t, style).
    void RightMove(const CTimeUlvo& t, EStyleSeek style) { last = Seek(t, style); }
    // first = Seek(t1, style1); then last = first when t1 equals t2, otherwise Seek(t2, style2) in
    // the range whose first border has moved. Borders are not clipped: a time outside the events
    // empties the range.
    void Move(const CTimeUlvo& t1, const CTimeUlvo& t2, EStyleSeek style1, EStyleSeek style2);
    void Move(const CTimeUlvoRange& range, EStyleSeek style1, EStyleSeek style2)
    {
        Move(range.m_Begin, range.m_End, style1, style2);
    }

    // Moving events in the array: the caller guarantees room behind the range.
    // The range's events move n places up (overlapping move); the borders stay. Answers n.
    unsigned ShiftEvents(unsigned n);
    unsigned ShiftEvents() { return ShiftEvents(Count()); }
    // ShiftEvents, then the borders follow their events.
    unsigned Shift(unsigned n);
    unsigned Shift() { return Shift(Count()); }
    // Both borders advance n places; no event moves.
    unsigned ShiftBorders(unsigned n);
    // ShiftEvents(n), then the range covers the n places freed at its start.
    unsigned CreateSpace(unsigned n);

    // Copies; each answers the number of events copied (0 when either side is empty).
    unsigned CopyEventsFrom(const CRangeEvent& src);
    unsigned CopyEventsFrom(const CRangeEvent& src, unsigned n);
    unsigned CopyEventsFrom(const CVectorEvent* v);
    unsigned CopyEventsFrom(const CVectorEvent* v, unsigned n);
    unsigned CopyEventsTo(CRangeEvent& dst) const;
    unsigned CopyEventsTo(CRangeEvent& dst, unsigned n) const;
    // Appended behind the vector's last event, as many as its free places hold.
    unsigned CopyEventsTo(CVectorEvent* v) const;
    unsigned CopyEventsTo(CVectorEvent* v, unsigned n) const;
    // The same copies, after which `first` moves past the events taken.
    unsigned MoveEventsTo(CRangeEvent& dst);
    unsigned MoveEventsTo(CRangeEvent& dst, unsigned n);
    unsigned MoveEventsTo(CVectorEvent* v);
    unsigned MoveEventsTo(CVectorEvent* v, unsigned n);

    // out = the events from `first` up to Seek(t, RightInclusive). When that is not empty and n is
    // not zero, `first` moves behind out's last event. Answers out.
    CRangeEvent& CutLeftPart(const CTimeUlvo& t, const unsigned& n, CRangeEvent& out);

    // The event the style picks for time t, or null:
    //   LeftInclusive  the first event at or after t      RightInclusive the last at or before t
    //   RightExclusive the last event before t            LeftExclusive  the first after t
    // Only times within [start time, last time] answer (start = hint or first). A first event at
    // exactly t answers itself for styles 0 and 2, a last event at exactly t for styles 1 and 3.
    // Among equal times style 0 finds the earliest and style 1 the latest event. A hint outside
    // the range answers null.
    CValueEvent* Seek(const CTimeUlvo& t, EStyleSeek style, CValueEvent* hint = nullptr) const;

    CValueEvent* first = nullptr;
    CValueEvent* last = nullptr;
};
