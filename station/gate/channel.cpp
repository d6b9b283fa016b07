/*
 * Attaches a caller's client to the service point router and undoes it again. bind first drops an
 * earlier binding, then names the device, opens the entry and takes a filled router pointer as the
 * only sign of success; otherwise it rolls back device, name and component itself. unbind tests
 * each part separately, so it also copes with a binding that is only partly there.
 */
#include "station/gate/channel.h"

#include "runtime/components/components.h"
#include "runtime/environment/netaddress.h"
#include "runtime/registration/routerentry.h"

#include <cstdio>

namespace stationentry {

namespace {
constexpr const char kComponent[] = "ServicePoint";
}

bool ServicePointChannel::bind(const char* caller, IServicePointClient* client)
{
    unbind();
    component = kComponent;
    CDescribeOfIUDevice& r = m_Holder.Describe();
    std::snprintf(r.nameDevice, sizeof r.nameDevice, "%.79s", kComponent);
    std::snprintf(r.name, sizeof r.name, "%.79s", (CString(caller) + ":" + kComponent).GetString());
    std::snprintf(r.localOptions, sizeof r.localOptions, "%.79s",
                  (CString("/server=") + project::GetServerIp() + " /http=0 /cmd=0").GetString());
    if (IServicePointEntry* entry = OpenRouterEntry(m_Holder, kComponent)) {
        entry->ConnectClient(client, &router);
        entry->Release();
    }
    if (router)
        return true;
    m_Holder.ReleaseInnerDevice();
    UlvoUnRegister(kComponent);
    component.Empty();
    return false;
}

void ServicePointChannel::unbind()
{
    // The member is cleared before ReleaseClient, so a callback during the detach already finds no
    // router.
    if (IServicePointRouter* r = router) {
        router = nullptr;
        r->ReleaseClient();
    }
    if (m_Holder.GetInner())
        m_Holder.ReleaseInnerDevice();
    if (!component.IsEmpty()) {
        UlvoUnRegister(component);
        component.Empty();
    }
}

} // namespace stationentry
