#pragma once
// The binding of a station entry party (the entry client, the registrator) to the service point
// router: the component "ServicePoint" made through an outer device holder whose record carries
// the title "<caller>:ServicePoint" and the arguments "/server=<configuration server> /http=0
// /cmd=0", then the caller's client attached to it. Everything on the caller's thread.
#include "platform/servicepoint/servicepoint.h"
#include "runtime/components/ulvocomdevice.h"

namespace stationentry {

class ServicePointChannel {
public:
    ServicePointChannel() = default;
    ServicePointChannel(const ServicePointChannel&) = delete;
    ServicePointChannel& operator=(const ServicePointChannel&) = delete;
    ~ServicePointChannel() { unbind(); }

    // Binds `client` (an earlier binding is released first); true when `*router` was set.
    bool bind(const char* caller, IServicePointClient* client);
    // Detaches the client, releases the router device and unregisters its name.
    void unbind();

    // The client's channel; cleared by the client's ReleaseFromRouter too.
    IServicePointRouter* router = nullptr;
    // "ServicePoint" while bound, empty otherwise.
    CString component;

private:
    CUlvoComDevice m_Holder{CUlvoComDevice::Flavor::Core};
};

} // namespace stationentry
