#pragma once
// The owner to which a full event vector hands the events it cannot keep (the history controller
// is the one in this system). The ranges point into the caller's memory and are valid only during
// the call: the receiver moves the events out of them (CRangeEvent::MoveEventsTo) and returns when
// it has taken what it wants; it never fails towards the caller.
#include "runtime/events/range.h"

class CInterfaceContainerEvent {
public:
    // New events, and events displaced from the vector to make room for them.
    virtual void TakeEvents(CRangeEvent& events, CRangeEvent& displaced) = 0;
    // One range of events.
    virtual void TakeEvents(CRangeEvent& events) = 0;

protected:
    virtual ~CInterfaceContainerEvent() = default;
};
