#pragma once
// Payloads of the parameter component's notices, freed as their receiver must: value-event blocks
// (base + 3, + 8, + 10) go back to the value-event heap, vectors (base + 4, + 9) are released,
// query replies (base + 11, + 12) go back with their answers; the other notices carry none.
#include "platform/win/wintypes.h"
#include "runtime/aids/deviceaids_api.h"

class CValueEvent;

namespace deviceaids {

// Frees a value-event block of a notice (null does nothing).
DEVICEAIDS_API void FreeEventBlock(CValueEvent* block);
// Frees the payload of the parameter notice at `offset` from its base message.
DEVICEAIDS_API void FreeParameterPayload(UINT offset, LPARAM payload);
// Takes the parameter notices (base + 0 to base + 13) still queued for `window` on the calling
// thread out of its queue and frees their payloads. For a receiver that goes away while notices
// are on their way (after it stopped them with the reaction cleared).
DEVICEAIDS_API void DrainParameterNotices(HWND window, UINT base);

} // namespace deviceaids
