#pragma once
// The notifications the list and parameter components send to a consumer window: message offsets
// from the base message given with SetReaction, the mode bits that select them, and who frees each
// payload. wParam is always the word given with SetReaction.
//
// In queued mode (ListModeQueued, ParamModeQueued) the notifications that would be posted are
// appended to the window's event queue instead (deque_univerevent, eventqueue.h) and one message
// base + 13 (wParam 0, lParam the queue) is posted per batch; each entry then stands for the
// message base + offset, its kind being the offset (parameters) or 13 + offset (lists).
#include "platform/win/wintypes.h"

// ---- list component (IUlvoListOfItems); lParam is the item index
enum : UINT {
    ListReattach = 0,  // a record was added (appended and committed) and passes the filter
    ListChange = 1,    // a record of the view changed and still passes
    ListDelete = 2,    // a record of the view was deleted (its item stays, without record)
    ListDetach = 3,    // a record left the view: it no longer passes (its item stays, without record)
    ListAttach = 4,    // a record entered the view: at open, refilter, or changed so that it passes
    ListFillEnd = 5,   // open finished (lParam 1 bound, 0 not); only with a base message above 1024
    ListFilterEnd = 7, // refilter finished (lParam 0); only with a base message above 1024
    NotifyBatch = 13,  // queued mode: lParam a deque_univerevent
    ListQueuedKindBase = 13,
};
// Mode bits (IUlvoListOfItems::SetMode). Without a send bit a notification is posted; attach
// notifications go out only with ListModeSendAttach or ListModePostAttach.
enum : UINT {
    ListModeSendChange = 0x200,  // ListReattach and ListChange are sent, not posted
    ListModeSendDelete = 0x400,  // ListDelete is sent
    ListModeSendDetach = 0x800,  // ListDetach is sent
    ListModeSendAttach = 0x1000, // ListAttach is sent (and open and refilter notify by sending)
    ListModePostAttach = 0x2000, // ListAttach is posted (or queued)
    ListModeQueued = 0x4000,     // what would be posted is queued
    // RemoveEmptyItem takes the emptied item out: the items after it move down one place and the
    // count falls, as the rows of a view that removes the row do. Without it the item's place
    // stays, empty, and the count with it, so that a batch of notifications handled one by one
    // keeps pointing at the items it was made for.
    ListModeCompact = 0x8000,
};

// ---- parameter component (IUlvoParameter)
// offset              mode bit                          lParam                         freed by
// ParamProperty   0   ParamModeProperty                 the bound record               nobody
// ParamConnect    1   ParamModeConnect                  the record                     nobody
// ParamDisconnect 2   ParamModeDisconnect               the record                     nobody
// ParamValue      3   ParamModeValue                    CValueEvent block              the receiver
// ParamHistory    4   (history answers)                 CVectorEvent                   the receiver
// ParamHistoryEnd 5   (history answers)                 the request number             nobody
// ParamState      8   ParamModeState (state-change bit) CValueEvent block              the receiver
// ParamVector     9   ParamModeVector                   CVectorEvent copy              the receiver
// ParamBlink     10   ParamModeBlink                    CValueEvent block              the receiver
// ParamLastEvent 11   (QueryLastEvent)                  CQueryReply                    the receiver
// ParamIoInfo    12   (QueryIoInfo)                     CQueryReply                    the receiver
// An event block is 14 bytes from CValueEvent::sm_Heap: the receiver frees it there with HeapFree
// and decrements CValueEvent::sm_CountBlock. A vector is released with CVectorEvent::Release. A
// reply block and the answer it points to (an event block, or a text) both come from
// CValueEvent::sm_Heap and are freed the same way, the answer first.
enum : UINT {
    ParamProperty = 0,
    ParamConnect = 1,
    ParamDisconnect = 2,
    ParamValue = 3,
    ParamHistory = 4,
    ParamHistoryEnd = 5,
    ParamState = 8,
    ParamVector = 9,
    ParamBlink = 10,
    ParamLastEvent = 11,
    ParamIoInfo = 12,
};
enum : DWORD {
    ParamModeProperty = 0x00010000,
    ParamModeConnect = 0x00020000,
    ParamModeDisconnect = 0x00040000,
    ParamModeValue = 0x00080000,        // every value event
    ParamModeState = 0x00100000,        // only events whose state byte has the state-change bit 0x20
    ParamModeReflectFired = 0x00200000, // also the events this very component wrote
    ParamModeVector = 0x01000000,       // vectors as one notification (else event by event)
    ParamModeBlink = 0x02000000,
    ParamModeQueued = 0x04000000,
};

// The bits of a value event's state byte that the notifications look at.
enum : unsigned char {
    EventStateChanged = 0x20,
    EventBlink = 0x40,
};

// Reply block of a last-event or information query (ParamLastEvent, ParamIoInfo).
struct CQueryReply {
    void* answer;     // a 14-byte CValueEvent block, or a zero-terminated text; null: no answer
    UINT_PTR tag;     // the word given with the query
    void* requester;  // the data server's own words
    void* node;
    DWORD countdown;
};
