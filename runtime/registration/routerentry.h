#pragma once
// The service point router's entry, reached as every client of the router reaches it: the router
// component is registered, made the inner device of a holder the client keeps (the router lives
// as long as a device holds it), and asked for its entry, through which the client attaches.
//
// The caller fills the holder's record first (local options, names), attaches through the entry
// and releases it; the channel it got stays until Detach.
#include "platform/servicepoint/servicepoint.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime_api.h"

// The entry of the router component `component` made (unless `holder` has an inner device
// already) as `holder`'s inner device, or null; then `holder` is left without an inner device.
DEVRUNTIME_API IServicePointEntry* OpenRouterEntry(CUlvoComDevice& holder, const char* component = "ServicePoint");
