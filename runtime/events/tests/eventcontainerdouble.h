#pragma once
// A stand-in for the history controller's event container: it takes what a full vector hands on
// the way the history controller does (vectors of 100 events named after its parameter, queued
// for writing, displaced events after the new ones), and records every call for the tests.
#include "runtime/events/eventcontainer.h"
#include "runtime/events/vector.h"

#include <string>
#include <vector>

class CDescribeOfParameter;

class CContainerEventDouble : public CInterfaceContainerEvent {
public:
    static constexpr unsigned kVectorCapacity = 100;

    // The vectors are named after the parameter's name, "NULL" without a parameter.
    explicit CContainerEventDouble(const CDescribeOfParameter* parameter = nullptr);
    ~CContainerEventDouble() override;

    void TakeEvents(CRangeEvent& events, CRangeEvent& displaced) override;
    void TakeEvents(CRangeEvent& events) override;

    // One call as it came: 1 or 2 ranges, with the times of their events.
    struct Call {
        int ranges;
        std::vector<LONGLONG> events;
        std::vector<LONGLONG> displaced;
    };
    std::vector<Call> calls;
    // The vectors queued for writing, in order; released with the container.
    std::vector<CVectorEvent*> queue;
    bool changed = false;
    // All queued events' times in queue order.
    std::vector<LONGLONG> queuedTimes() const;

private:
    // Moves the range's events into queued vectors, using the room of the last one first when
    // `fillLast` is set.
    void take(CRangeEvent& range, bool fillLast);
    std::string m_Owner;
};
