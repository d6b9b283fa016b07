#pragma once
// VectorContainer: the history and live events of one parameter as a time-ordered set of event
// vectors, so that a chart can walk the events of any time window, ask how much of a window is
// covered and show the latest value at the current time. History answers arrive as whole vectors;
// live events arrive one at a time and are collected into vectors of 111 events of their own.
//
// The map is keyed by the time of each vector's first event; one extra entry under the largest
// key, the current-time vector, holds one event at that time with the value and state code of the
// newest stored event (it exists once anything was inserted).
//
// VectorContainer::Iterator walks single events across vector boundaries: ++ goes one event later
// in time, -- one event earlier. VectorEnumerator enumerates the events of a time window together
// with the last event before it and the first event after it.
//
// The container and its iterators belong to one thread.
#include "core/types/timeulvo.h"
#include "core/types/vectoreventptr.h"
#include "core/ulvocore_api.h"
#include "runtime/events/valueevent.h"

#include <QMap>
#include <QSet>
#include <QTextStream>

#include <iosfwd>

class CDescribeOfParameter;

class ULVOCORE_API VectorContainer {
public:
    using Map = QMap<qint64, VectorEventPtr>;

    // Capacity of the vectors that collect single events.
    static constexpr unsigned kCollectingCapacity = 111;
    // Key and time of the current-time vector.
    static constexpr qint64 kCurrentTimeKey = 0x7FFFFFFFFFFFFFFFLL;

    enum BoundTime : int {
        LeftBound = 0,  // the last event before a time
        RightBound = 1, // one past the first event after a time
    };

    class ULVOCORE_API Iterator {
    public:
        Iterator(const Iterator&) = default;
        Iterator& operator=(const Iterator&) = default;
        // Not valid.
        explicit Iterator(const VectorContainer& container);
        // LeftBound: the first event of the container; RightBound: its last event (the current-time
        // event when there is one).
        Iterator(const VectorContainer& container, BoundTime side);
        // LeftBound: the last event before `t` (the first event of the container when none is
        // earlier). RightBound: the event after the first event later than `t` (not valid when
        // that one is the last).
        Iterator(const VectorContainer& container, const CTimeUlvo& t, BoundTime side);

        bool operator==(const Iterator& other) const { return entry_ == other.entry_ && event_ == other.event_; }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

        operator const CValueEvent*() const { return event_; }
        const CValueEvent* value() const { return event_; }
        bool isValid() const { return event_ != nullptr; }

        // One event later in time; past the last event the iterator is not valid.
        Iterator& operator++()
        {
            backward();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before(*this);
            backward();
            return before;
        }
        // One event earlier in time; at the very first event it stays.
        Iterator& operator--()
        {
            forward();
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator before(*this);
            forward();
            return before;
        }

    protected:
        void backward();
        void forward();

    private:
        void invalidate();
        // The current entry's events; false for an empty vector.
        bool enter(Map::const_iterator entry, bool atLast);

        const Map* map_;
        Map::const_iterator entry_;
        const CValueEvent* event_ = nullptr;
        const CValueEvent* end_ = nullptr; // one past the current vector's last event
    };

    VectorContainer();
    VectorContainer(const VectorContainer&) = delete;
    VectorContainer& operator=(const VectorContainer&) = delete;
    virtual ~VectorContainer();

    bool isEmpty() const { return m_vectors.isEmpty(); }
    const Map& vectorMap() const { return m_vectors; }

    // Appends a live event to the collecting vector (a new one when there is none or it is full).
    // Without a collecting vector to take it, an event at or before the newest stored event joins
    // the stored events in time order as a part of one event does. False only for an event at the
    // current-time key, which cannot be stored apart from it.
    bool insert(const CValueEvent& event);
    // Adds a part (a history answer or a long live vector). The stored vectors lie apart in time,
    // so that a walk meets every event in time order: a part in time order that meets stored
    // vectors is merged with them, every event of both kept and each time held once (a stored
    // event keeps its value against the part's event of the same time). A part out of time order
    // is kept as it came under a free key; when its first time is a key already, its events are
    // put in time order and merged. False (nothing changed) for a null or empty vector, one held
    // already, or one that begins at the current-time key.
    bool insert(const VectorEventPtr& vector);

    void clear();
    // Removes the vectors that lie entirely before or after `range` (and those whose events are not
    // in time order). With `keepCurrent` the current-time vector stays, and so does a single
    // vector before the range.
    void clearOutside(const TimeUlvoRange& range, bool keepCurrent);

    // From the first event to the last one: with `withCurrent` the current-time event ends it,
    // else the newest stored event. [0, 0] when there is nothing.
    TimeUlvoRange getRange(bool withCurrent) const;
    // The stored history (with the current-time event) and `range` share a moment: a walk of
    // `range` then goes from the last event before it to the first one after it.
    bool overlaps(const TimeUlvoRange& range) const;
    // The summed lengths of the vectors over the length of `range`, within [0, 1]; 0 for a range
    // that is not longer than zero.
    double calcFraction(const TimeUlvoRange& range) const;
    // The newest value and state at the server's present time; all zero when nothing was stored.
    CValueEvent getLastEvent() const;
    // True when `vector` is one of the container's and its events were in time order (no event
    // earlier than the one before it) as they were taken in: a whole vector is checked once as it
    // is inserted, a collecting vector as each event joins it. A reader may then search the
    // vector's events by time instead of checking each of them.
    bool isInTimeOrder(const CVectorEvent* vector) const { return m_ordered.contains(vector); }

    // Every vector but the last entry with its events, for diagnostics: texts in Windows-1251 to
    // the byte stream, in Unicode with "\r\n" line ends to the text stream. `record` names the
    // parameter in the event texts (may be null).
    void log(std::ostream& out, const CDescribeOfParameter* record) const;
    void log(QTextStream& out, const CDescribeOfParameter* record) const;

protected:
    // Makes the current-time vector when missing and copies the newest stored value and state
    // code into it.
    void updateCurrentTimeEvent();

private:
    void removeEntry(Map::iterator it);
    // The newest stored vector (not the current-time one); end() when there is none.
    Map::iterator newestEntry();
    // The latest time in a stored vector.
    qint64 spanEnd(const VectorEventPtr& v) const;
    // Takes in the events [first, end), which are in time order; `whole` is the vector they are
    // all of, when they came as one (it is then stored itself where it meets nothing).
    bool mergePart(const CValueEvent* first, const CValueEvent* end, const VectorEventPtr* whole);
    // Stores the events [first, end) (time order, apart from every stored vector) as new vectors.
    void storeRun(const CValueEvent* first, const CValueEvent* end);

    Map m_vectors;
    // The stored vectors found in time order (see isInTimeOrder).
    QSet<const CVectorEvent*> m_ordered;
    VectorEventPtr m_collecting;
    VectorEventPtr m_current;
};

// The events of a time window, with the last event before it and the first event after it.
class ULVOCORE_API VectorEnumerator {
public:
    // The container's whole range (with the current-time event).
    explicit VectorEnumerator(const VectorContainer& container);
    VectorEnumerator(const VectorContainer& container, const CTimeUlvo& t);
    VectorEnumerator(const VectorContainer& container, const TimeUlvoRange& range);
    virtual ~VectorEnumerator();

    // [t, t].
    void setTime(const CTimeUlvo& t);
    void setTimeRange(const TimeUlvoRange& range);
    // Back to the first event; nothing to enumerate when the container's range and the window do
    // not overlap.
    void rewind();

    // The next event in `out`, or 0 at the end. The answer is 1 for the first event after a
    // rewind and then tells the segment the previous event opened: 2 when its state code was not
    // 0, else 1.
    UINT event(const CValueEvent*& out);

    const TimeUlvoRange& range() const { return m_range; }

private:
    TimeUlvoRange m_range;
    const VectorContainer& m_container;
    VectorContainer::Iterator m_begin;
    VectorContainer::Iterator m_end;
    const CValueEvent* m_current = nullptr;
    UINT m_segment = 1;
};
