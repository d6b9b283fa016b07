#pragma once
// The check that a project can be opened here and now, and the lock that keeps a second process
// from opening the same project instance on this computer.
//
// The lock is the global named event "Global\<server host>.<instance name>.Project" (readiness.h
// for the form of the name); the process that created it holds the lock while it keeps the
// handle, and the lock goes with the process.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

namespace project {

// Checks the configuration server's address, the storage and project folders (creating them
// when missing), waits up to 20 s (scaled by the process's time scale) for the readiness of a
// configuration server that runs on this computer, registers the station at the configuration
// server (stationregistration.h; up to 150 s, scaled) or falls back to an offline start profile
// ("<id in hex>fffe StartUp.Dev" in the project folder), and finally tests the lock. Fills the
// instance name, station id, local interface and port of the environment. Nonzero when the
// project may be opened; when problems were found `errors` receives the report text.
DEVRUNTIME_API int IsValid(CString& errors);
// Takes the lock: the lock handle, or null when another process holds the project (the text
// about the project being open already is appended to `errors`). A second call while this
// process holds the lock answers the held handle and appends the text too.
DEVRUNTIME_API HANDLE Lock(CString& errors);
// Releases the lock held by this process; nothing without one.
DEVRUNTIME_API void Free();
// The lock handle held by this process, or null.
DEVRUNTIME_API HANDLE GetEventControl();

} // namespace project
