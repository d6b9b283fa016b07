#pragma once
// The router's network thread: the connection to the MQTT broker (libmosquitto), the outbox of
// messages for the broker, the subscriptions, the period of the registration in the network, and
// the announcing of messages from the broker to their clients. Without a broker host the thread
// only keeps the period.
//
// Threads and locks (in this order; none is taken while a later one is held):
//   the network thread ("driver") holds the connection lock while it works on the connection and
//   calls LinkEvents; it polls and calls clients (DataReady) without it;
//   a sending thread takes the connection lock only when it is free (try_lock) and the outbox is
//   empty, and then hands its record to the connection itself; else the record waits in the
//   outbox (m_mutex) for the driver;
//   the watchdog looks at the driver's client calls (the control block's lock).
//
// A client called by the driver (Channel::deliver) that has not returned after kStallLimit loses
// that privilege (its messages go by its own notifier thread from then on), and a new driver
// takes over the connection; the stalled thread ends when the client lets it go, touching nothing
// but the control block and the channel. stop() thus never waits for a client.
#include "platform/servicepoint/channel.h"
#include "platform/servicepoint/settings.h"
#include "platform/servicepoint/wire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace servicepoint {

// Channels whose DataReady the driver is to call after the turn's reading.
using Deliveries = std::vector<std::shared_ptr<Channel>>;

// Called on the network thread, with the connection lock held: no client code runs here.
class LinkEvents {
public:
    virtual void linkUp() = 0;
    // The connection broke, or an attempt failed while none had been reported since the last
    // connection (so a broker that stays away is reported once).
    virtual void linkDown(const std::string& reason) = 0;
    // A record arrived; channels that the driver is to announce it to go into `deliveries`.
    virtual void linkRecord(const std::string& topic, const void* payload, std::size_t size,
                            Deliveries& deliveries) = 0;
    // The registration period has come round.
    virtual void linkCycle() = 0;
    // Each turn of the network thread (after the connection's work).
    virtual void linkTurn() = 0;

protected:
    ~LinkEvents() = default;
};

struct LinkStats {
    bool enabled = false;
    bool connected = false;
    bool settled = false; // connected and every wanted subscription acknowledged
    std::string lastError;
    std::uint64_t connects = 0;
    std::uint64_t published = 0;
    std::uint64_t arrived = 0;
    std::uint64_t dropped = 0;
    std::size_t queued = 0;
    std::uint64_t stalls = 0; // drivers replaced because a client did not return
};

class BrokerLink {
public:
    // A client call of the driver that lasts longer than this costs the client its privilege.
    static constexpr std::chrono::milliseconds kStallLimit{200};

    BrokerLink(const Settings& settings, LinkEvents& events, std::string clientId);
    ~BrokerLink();
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    void start();
    // Ends the network thread (never waiting for a client) and closes the connection.
    void stop();

    // Hands a record to the broker (any thread): false when there is no broker or the outbox is
    // full. Records of one thread leave in the order they were given.
    bool publish(std::string topic, std::string payload);
    // The topics the router wants to receive.
    void setTopics(std::set<std::string> topics);
    // Brings the next registration period forward to now.
    void cycleSoon();
    // Makes the network thread take a turn.
    void wake();
    LinkStats stats() const;

    struct Mqtt;    // libmosquitto state, used under the connection lock
    struct Control; // the driver's generation, its client calls, the deliveries waiting

private:
    void run(std::shared_ptr<Control> control, std::uint64_t generation);
    void watch(std::shared_ptr<Control> control);
    void startDriver(std::uint64_t generation);
    // Calls the waiting deliveries; false when this driver was replaced meanwhile (it then ends
    // at once and touches nothing of the link).
    static bool deliver(const std::shared_ptr<Control>& control, std::uint64_t generation);
    void trace(const std::string& text) const;

    const Settings& m_settings;
    LinkEvents& m_events;
    const std::string m_clientId;
    const bool m_enabled;

    // Records given closer together than this are a burst: they wait in the outbox, which the
    // driver writes in batches, rather than each going onto the connection by itself.
    static constexpr std::chrono::nanoseconds kBurstGap{50000};
    std::atomic<std::int64_t> m_lastDirect{0}; // when the last record was given (steady ns)

    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cycleSoon{false};
    std::shared_ptr<Control> m_control;
    std::thread m_watchdog;
    // The drivers by generation: the current one is joined when the link stops (its last steps
    // run in this library, which may be unloaded after the stop); one replaced while a client held
    // it is let go then.
    std::mutex m_driversMutex;
    std::map<std::uint64_t, std::thread> m_drivers;

    // The connection lock and what it guards.
    std::mutex m_mosqMutex;
    std::unique_ptr<Mqtt> m_mq;
    std::chrono::steady_clock::time_point m_nextCycle{};
    std::chrono::steady_clock::time_point m_lastCycle{};

    mutable std::mutex m_mutex;
    std::deque<std::pair<std::string, std::string>> m_outbox;
    std::size_t m_outboxBytes = 0;
    std::set<std::string> m_topics;
    bool m_topicsChanged = false;
    LinkStats m_stats;

    friend struct Mqtt;
};

} // namespace servicepoint
