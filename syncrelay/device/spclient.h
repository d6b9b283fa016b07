#pragma once
// The synchronisation device's connection to the service point router: it creates its own
// instance of the router device "ServicePoint" through an outer device object, attaches to it
// under the device's service name, reads every waiting message on the owner's thread and sends
// messages with the reply envelope ("host=<instance>&service=<service>&...") in front of the
// context.
//
// Who sent a message is what the router stamps on it (ServicePointSender), never the context's
// "host=" and "service=": the owner answers and checks that sender.
//
// Threads: the router calls DataReady and ReleaseFromRouter on threads of its own; DataReady only
// forwards to the owner (which queues the reading to its thread). readAll and send run on the
// owner's thread. The destructor detaches first, so no callback reaches a client that is gone.
#include "platform/mfc/cstring.h"
#include "platform/servicepoint/servicepoint.h"
#include "runtime/components/ulvocomdevice.h"
#include "syncrelay/device/spowner.h"
#include "syncrelay/moduleheap.h"
#include "syncrelay/readheap.h"

#include <QByteArray>

#include <atomic>

namespace syncrelay {

class ServicePointClient final : public IServicePointClient, public ModuleObject {
public:
    // Creates the router instance with the options "/server=<server host> /http=0 /cmd=0
    // /process=<service>" (and " /event=<service>" in event mode; at most 79 characters) and
    // attaches. Without a router the client reads nothing and drops its sends.
    ServicePointClient(const QByteArray& serviceName, bool eventMode, ServicePointClientOwner* owner);
    ~ServicePointClient();
    ServicePointClient(const ServicePointClient&) = delete;
    ServicePointClient& operator=(const ServicePointClient&) = delete;

    bool attached() const { return m_router.load() != nullptr; }
    // The parameter text given to the router instance.
    QByteArray routerOptions() const { return m_options; }

    // ---- IServicePointClient (router threads)
    void GetServiceName(char* buffer, unsigned size) override;
    void DataReady() override;
    void ReleaseFromRouter() override;

    // Reads every waiting message and hands each with non-empty data to the owner, its texts kept
    // in the read heap until the next pass. Owner's thread.
    void readAll();
    // Sends one message to `service` on `host`; the context gets the reply envelope in front.
    // Fire-and-forget. Owner's thread.
    void send(const QByteArray& host, const QByteArray& service, const QByteArray& data, const QByteArray& content,
              const QByteArray& context);
    // The context as sent: "host=<instance>&service=<service>" then "&" unless the context begins
    // with one, then the context.
    QByteArray envelope(const QByteArray& context) const;

private:
    QByteArray m_serviceName;
    QByteArray m_options;
    ServicePointClientOwner* m_owner;
    CUlvoComDevice m_routerHost{CUlvoComDevice::Flavor::Runtime};
    std::atomic<IServicePointRouter*> m_router{nullptr};
    // Read passes: the router's texts of one message, and the heap that keeps the texts of a pass.
    CString m_readData, m_readContext, m_readContent;
    ServicePointSender m_readSender;
    ReadHeap m_readHeap;
};

} // namespace syncrelay
