// The thread-local device slot.
#include "condition_map/model/mapcontext.h"

#include "modelspace_mfc/space/space.h"

namespace cmap {

namespace {
// Each thread starts at null and sees only the host set on that thread.
thread_local IMapHost* t_host = nullptr;
}

ReceiverHost* IMapHost::GetReceiverHost(const char* name)
{
    phm::Space* space = Space();
    // Until the space exists, callers get null and must check for it.
    return space ? space->GetReceiverHost(name) : nullptr;
}

IMapHost* CurrentHost() { return t_host; }
void SetCurrentHost(IMapHost* host) { t_host = host; }

} // namespace cmap
