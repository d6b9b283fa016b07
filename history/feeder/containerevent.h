#pragma once
// CContainerEvent: the events of one archived parameter on their way to the storage. Incoming
// events are thinned by a swinging door (a point is kept when the state changes, when 60 s have
// passed since the last kept point, or when no straight line from the last kept point passes
// within the deviation of every point offered since), stored in time-ordered vectors of up to
// 100 events keyed by their start time (sized to use: most parameters hold a few events between
// two hand-overs), and handed over as trains of vectors (at most 4680 events, the most a train's
// 16-bit stream size can state).
//
// An unfiltered container (an outflow parameter, or a duplicate period of 0) keeps every event
// as it comes, without time-order check and without the door.
//
// Everything runs on the history controller's device thread; no locks.
#include "runtime/basetypes/timeulvo.h"
#include "runtime/events/eventcontainer.h"
#include "runtime/events/train.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class CDescribeOfParameter;

// What a container needs of the parameter that holds it.
class IContainerOwner {
public:
    // The parameter's type (CDescribeOfParameter::Type...), name and short name (never null).
    virtual std::uint32_t ContainerType() const = 0;
    virtual const char* ContainerName() const = 0;
    virtual const char* ContainerShortName() const = 0;
    // Takes a train of vectors: the owner sends it and leaves the train empty.
    virtual void SendTrain(CShortTrainVectorEvent& train) = 0;

protected:
    ~IContainerOwner() = default;
};

// The vectors of a container by their start time, as one sorted array: a parameter holds one or
// two between two hand-overs, where a tree would cost a node of 48 bytes each and 48 bytes of its
// own. The operations are those of std::map that the container uses; an insertion moves what
// follows, so no iterator is kept across one.
class CVectorsByStart {
public:
    using Entry = std::pair<std::int64_t, CVectorEvent*>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;

    iterator begin() { return m_Entries.begin(); }
    iterator end() { return m_Entries.end(); }
    const_iterator begin() const { return m_Entries.begin(); }
    const_iterator end() const { return m_Entries.end(); }
    std::vector<Entry>::reverse_iterator rbegin() { return m_Entries.rbegin(); }
    bool empty() const { return m_Entries.empty(); }
    std::size_t size() const { return m_Entries.size(); }
    // Gives the room back: between hand-overs most parameters hold nothing.
    void clear() { std::vector<Entry>().swap(m_Entries); }
    iterator erase(iterator it) { return m_Entries.erase(it); }

    iterator find(std::int64_t key)
    {
        const auto it = lowerBound(key);
        return it != end() && it->first == key ? it : end();
    }
    iterator upper_bound(std::int64_t key)
    {
        return std::upper_bound(begin(), end(), key, [](std::int64_t k, const Entry& e) { return k < e.first; });
    }
    CVectorEvent*& operator[](std::int64_t key)
    {
        auto it = lowerBound(key);
        if (it == end() || it->first != key)
            it = m_Entries.insert(it, Entry(key, nullptr));
        return it->second;
    }

private:
    iterator lowerBound(std::int64_t key)
    {
        return std::lower_bound(begin(), end(), key, [](const Entry& e, std::int64_t k) { return e.first < k; });
    }

    std::vector<Entry> m_Entries;
};

class CContainerEvent : public CInterfaceContainerEvent {
public:
    // The most events a train carries: its stream (4 + 14 per event) must fit 16 bits.
    static constexpr unsigned kMaxTrainEvents = 4680;
    static constexpr unsigned kVectorCapacity = 100;
    // A new vector's places: it doubles as events come, up to kVectorCapacity.
    static constexpr unsigned kFirstCapacity = 4;

    explicit CContainerEvent(IContainerOwner* owner) : m_pOwner(owner) {}
    ~CContainerEvent() override;
    CContainerEvent(const CContainerEvent&) = delete;
    CContainerEvent& operator=(const CContainerEvent&) = delete;

    // From the parameter's subscription: door state kept, deviation by the parameter's type.
    void Init(std::uint32_t duplicatePeriod);
    // Offers an event (compress: through the door); true when it was stored.
    bool Add(const CValueEvent& event, bool compress);
    // Stores the held point when 60 s have passed since the last kept one; true when it did.
    bool CheckTimeout();
    // Hands every vector over as trains; final: the held point and a closing event first. 0.
    unsigned Flush(bool final);
    // Hands over the vectors that overlap `send` and drops what lies before `keep` (leaving one
    // marker event per gap); the number of vectors left.
    unsigned SendWindow(const CTimeUlvoRange& keep, const CTimeUlvoRange& send);
    // Drops every vector; the door and the last handed-over time stay.
    void Clear();

    bool Unfiltered() const;
    bool IsEmpty() const { return m_Vectors.empty(); }
    std::size_t VectorCount() const { return m_Vectors.size(); }
    // The number of events held, and the bytes of the vectors holding them.
    std::size_t EventCount() const;
    std::size_t HeldBytes() const;
    CTimeUlvo LastHandedOver() const { return m_LastHandedOver; }
    const CTimeUlvoRange& Interval() const { return m_Interval; }
    std::uint32_t& DuplicatePeriod() { return m_DuplicatePeriod; }

    // CInterfaceContainerEvent: the overflow of a full vector.
    void TakeEvents(CRangeEvent& first, CRangeEvent& second) override;
    void TakeEvents(CRangeEvent& events) override;

private:
    const char* OwnerName() const;
    // The door: true with `out` the event to store, false when swallowed.
    bool Offer(const CValueEvent& event, CValueEvent& out);
    bool DoorOpens();
    void SetSlopes();
    bool TakeHeld(bool forced, CValueEvent& out);
    bool CloseDoor(CValueEvent& out);
    void Store(const CValueEvent& event);
    // A copy of the full vector v with twice the places (at most kVectorCapacity) filed in its
    // place; v itself when none could be made.
    CVectorEvent* Grow(CVectorEvent* v);
    static unsigned CapacityFor(unsigned events);
    void Extend(const CTimeUlvo& t);
    CVectorEvent* Find(const CTimeUlvo& t);
    void File(CVectorEvent* v);
    void AddToTrain(CShortTrainVectorEvent& train, CVectorEvent* v);
    void Send(CShortTrainVectorEvent& train);

    IContainerOwner* m_pOwner;
    // Door
    bool m_First = true;
    double m_E = 0.001;
    LONGLONG m_MaxInterval = 1;
    double m_Lower = 0, m_Upper = 0;
    CValueEvent m_Current{0, 0, 1, 0}, m_Previous{0, 0, 1, 0}, m_Pivot{0, 0, 1, 0};
    // Storage
    CTimeUlvo m_LastHandedOver;
    CTimeUlvoRange m_Interval;
    CVectorsByStart m_Vectors;
    CValueEvent m_LastPassed{0, 0, 1, 0};
    std::uint32_t m_Marker = 0;
    std::uint32_t m_DuplicatePeriod = 600;
};
