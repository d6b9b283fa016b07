#pragma once
// IReceiver: what a receiver host (receiverhost.h) calls, in the receiver's own thread, for each
// notification of the data server addressed to it. The receiver owns every payload it is given:
// value events and last-event replies go back to the value-event heap (freeEventBlock,
// freeReplyBlock), vectors are released with CVectorEvent::Release or kept in a VectorEventPtr.
// Records are the data server's and are never freed.
#include "core/ulvocore_api.h"
#include "platform/win/wintypes.h"

class CDescribe;
class CValueEvent;
class CVectorEvent;
class EventSource;

class ULVOCORE_API IReceiver {
public:
    virtual void OnConnect(const CDescribe* record) = 0;       // kind 1
    virtual void OnDisconnect(const CDescribe* record) = 0;    // kind 2
    virtual void OnChgProperty(const CDescribe* record) = 0;   // kind 0
    virtual void OnChgVector(CVectorEvent* vector) = 0;        // kind 9
    virtual void OnChgValue(CValueEvent* event) = 0;           // kind 3
    virtual void OnChgState(CValueEvent* event) = 0;           // kind 8
    virtual void OnResetBlink(CValueEvent* event) = 0;         // kind 10
    virtual void OnReplyHistory(CVectorEvent* vector) = 0;     // kind 4
    virtual void OnEndHistory(UINT idRequest) = 0;             // kind 5
    // The holder is a reply block (CQueryReply, dataserver/store/notifications.h) whose first word
    // points at the answered event (or is null).
    virtual void OnReplyLastEvent(CValueEvent** holder) = 0;   // kind 11
    // The event source bound to the receiver, or null.
    virtual EventSource* eventSource() = 0;

protected:
    ~IReceiver() = default;
};

namespace ulvo::values {
// Returns a value-event block to the value-event heap (null does nothing).
ULVOCORE_API void freeEventBlock(CValueEvent* event);
// Frees a last-event reply: its answer block (when not null), then the reply block itself.
ULVOCORE_API void freeReplyBlock(CValueEvent** holder);
} // namespace ulvo::values
