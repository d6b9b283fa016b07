// Global named events of a project.
#include "runtime/environment/readiness.h"

#include "runtime/environment/projectenv.h"
#include "runtime/environment/sharedfolders.h"

#include "platform/win/sync.h"

namespace project {

CString MakeGlobalEventName(const char* a, const char* b, const char* c)
{
    CString parts;
    parts.Format("%s.%s.%s", a ? a : "", b ? b : "", c ? c : "");
    for (char bad : {'\\', '/', ':', '?'})
        parts.Replace(bad, '_');
    return "Global\\" + parts;
}

CString ReadinessEventName(const char* host, const char* instance)
{
    return MakeGlobalEventName(host, instance, const_rt_tyvela());
}

HANDLE OpenReadinessEvent(const char* host, const char* instance)
{
    const CString name = ReadinessEventName(host, instance);
    if (HANDLE h = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name))
        return h;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    GetDefaultSecurityDescriptor(sa.lpSecurityDescriptor);
    return CreateEventA(&sa, TRUE, FALSE, name);
}

} // namespace project
