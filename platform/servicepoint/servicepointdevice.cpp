// The component "ServicePoint": the router as a device of the component runtime. A client
// creates the device through its outer object (the start arguments in the device record's local
// options), asks it for the entry interface and attaches.
//
// The routers themselves are shared: devices with the same settings attach their clients to one
// router of the process, which lives while a device holds it.
#include "platform/servicepoint/router.h"
#include "platform/servicepoint/routerpage.h"
#include "platform/servicepoint/stationsettings.h"
#include "runtime/components/components.h"
#include "runtime/components/plaindevice.h"
#include "runtime/records/describe.h"
#include "runtime/components/iudevice.h"
#include "runtime/report.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr char kComponentName[] = "ServicePoint";

LONG g_instances = 0;

class ServicePointDevice final : public CPlainDevice<IServicePointEntry, IID_IServicePointEntryNumber> {
public:
    explicit ServicePointDevice(IUlvoUnknown* outer) : CPlainDevice(outer, kComponentName, &g_instances)
    {
        Install(ULVOIID{IID_IServicePointEntryNumber});
        servicepoint::RouterPage::instance().deviceMade();
    }

    ~ServicePointDevice() override
    {
        dropRouter();
        servicepoint::RouterPage::instance().deviceGone();
    }

    // ---- IIUDevice: the router needs no opening; the protocol is answered plainly (CPlainDevice).
    void OnDestroyObject() override { dropRouter(); }
    void DeleteObject() override { delete this; }

    // ---- IServicePointEntry
    BOOL AttachClient(IServicePointClient* client, IServicePointRouter** router) override
    {
        if (router)
            *router = nullptr;
        if (!client || !router)
            return FALSE;
        std::shared_ptr<servicepoint::Router> r = obtainRouter();
        return r ? r->AttachClient(client, router) : FALSE;
    }

    ulvo::ITracePage* GetTracePage() override { return servicepoint::RouterPage::instance().page(); }

private:
    // The router is made at the first attachment: a device made only to be asked for its
    // interfaces starts nothing.
    std::shared_ptr<servicepoint::Router> obtainRouter()
    {
        std::lock_guard l(m_mutex);
        if (!m_router) {
            char options[sizeof m_pDescribe->localOptions + 1] = {};
            if (m_pDescribe)
                std::memcpy(options, m_pDescribe->localOptions, sizeof m_pDescribe->localOptions);
            servicepoint::Settings settings = servicepoint::stationSettings(
                servicepoint::parseStartArguments(options),
                [](std::string_view text) { servicepoint::RouterPage::instance().trace(text); });
            m_router = servicepoint::Router::obtain(settings);
        }
        return m_router;
    }

    void dropRouter()
    {
        std::shared_ptr<servicepoint::Router> r;
        {
            std::lock_guard l(m_mutex);
            r.swap(m_router);
        }
        // The last holder ends the router here (its clients that did not detach are told).
    }

    std::mutex m_mutex;
    std::shared_ptr<servicepoint::Router> m_router;
};

} // namespace

ULVO_CREATE_OBJECT_EXPORT
{
    if (out)
        *out = nullptr;
    if (clsid.CompareNoCase(kComponentName) != 0) {
        CString text;
        text.Format("CreateObject: %s is not %s", clsid.GetString(), kComponentName);
        ReportUlvoError(text, kComponentName, 3);
        return 0;
    }
    auto* device = new ServicePointDevice(outer);
    device->AddRef(); // the creation's own reference, given back below
    const int answer = device->QueryInterface(iid, out);
    device->Release();
    return answer;
}
