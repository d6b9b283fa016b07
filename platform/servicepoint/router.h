#pragma once
// The service point router: carries short text messages between named services on the stations
// of a plant.
//
// A client attaches (AttachClient) and gets a channel of its own. A message sent to (host,
// service) reaches every client attached under that service name to a router that answers to
// that host:
// - inside this process directly, without any broker;
// - otherwise through the MQTT broker of the settings, on the topic
//   "servicepoint/<host>/<service>/<sender>" (a router subscribes under each of its names for each
//   service attached to it; wire.h).
// Messages from one sender to one receiver keep their order. Every message carries its sender
// (ServicePointSender, read with ReadFrom): the sending router's name and the sending client's
// service, never what the texts say.
//
// The router's own messages ("loop" events, context "?host=<instance>&service=loop") tell its
// clients about the broker connection ("onconnect": "result" 1 when made, 0 with "error" when it
// broke or failed) and about the registration in the network: every period a "querynetregister",
// followed by "netregister" when the configuration server's router answered. Loop events come only
// from this router: a message from a client or from the broker that a reader would take for one
// is refused (looksLikeRouterEvent).
//
// The first router of a station that binds the HTTP port serves a status page under
// "/servicepoint" (on loopback unless the settings name an address); the others go on without one
// and try again from time to time.
#include "platform/servicepoint/channel.h"
#include "platform/servicepoint/servicepoint.h"
#include "platform/servicepoint/settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace servicepoint {

struct RouterStats {
    bool brokerEnabled = false;
    bool brokerConnected = false;
    std::string brokerError; // the reason of the last failure or loss
    std::uint64_t connects = 0;
    std::uint64_t published = 0;
    std::uint64_t arrived = 0;        // records taken from the broker
    std::uint64_t outboxDropped = 0;  // messages for the broker that did not fit while it was away
    std::size_t outboxQueued = 0;
    std::uint64_t undeliverable = 0;  // no such service in this process and no broker
    std::uint64_t malformed = 0;      // records from the broker that were refused
    std::uint64_t registrations = 0;  // "netregister" events given
    std::uint64_t stalls = 0;         // clients that held the network thread too long in DataReady
    bool httpServing = false;
    std::vector<ClientStats> clients;
};

class Router {
public:
    explicit Router(Settings settings);
    // Closes every channel (clients that did not detach get ReleaseFromRouter), leaves the broker
    // and the HTTP port.
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // The router of this process for these settings (the same in everything that makes routers
    // differ, Settings::key: names, role, broker, login, configuration server's address), made
    // when there is none; it lives while somebody holds it.
    static std::shared_ptr<Router> obtain(const Settings& settings);

    // Attaches a client (its service name is asked once, here): nonzero and `*router` set to the
    // client's channel, or 0 and null when `client` is null.
    BOOL AttachClient(IServicePointClient* client, IServicePointRouter** router);

    const Settings& settings() const;
    RouterStats stats() const;
    // The broker connection is up and every subscription has been acknowledged (tests wait for
    // it before they send from another process).
    bool ready() const;
    // This router serves the station's HTTP face.
    bool httpServing() const;
    // The status page's text (what the HTTP face answers).
    std::string statusText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace servicepoint
