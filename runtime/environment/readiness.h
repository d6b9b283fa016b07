#pragma once
// Global named events of a project: the lock of a project instance and the readiness of a data
// server's link to the service point router.
//
// Names have the form "Global\<a>.<b>.<c>"; "\", "/", ":" and "?" in the parts become "_", so
// the only backslash is the one after "Global".
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

namespace project {

DEVRUNTIME_API CString MakeGlobalEventName(const char* a, const char* b, const char* c);
// The readiness event of the data server with instance name `instance` on the configuration
// server host `host`: "Global\<host>.<instance>.rt_tyvela". A data server signals it while its
// link to the router is up; the project check of a station on the configuration server's
// computer waits for the one of "serverconfig".
DEVRUNTIME_API CString ReadinessEventName(const char* host, const char* instance);
// Opens that event, or creates it (manual reset, not signalled, shared access) when it does not
// exist. Null when neither works. The event exists while some process holds a handle to it.
DEVRUNTIME_API HANDLE OpenReadinessEvent(const char* host, const char* instance);

} // namespace project
