#pragma once
// The router's network thread: the connection to the MQTT broker (libmosquitto, driven from this
// one thread only), the outbox of messages for the broker, the subscriptions, and the period of
// the registration in the network. Without a broker host the thread only keeps the period.
#include "platform/servicepoint/settings.h"
#include "platform/servicepoint/wire.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace servicepoint {

// Called on the network thread.
class LinkEvents {
public:
    virtual void linkUp() = 0;
    // The connection broke, or an attempt failed while none had been reported since the last
    // connection (so a broker that stays away is reported once).
    virtual void linkDown(const std::string& reason) = 0;
    virtual void linkRecord(const std::string& topic, const void* payload, std::size_t size) = 0;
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
};

class BrokerLink {
public:
    BrokerLink(const Settings& settings, LinkEvents& events, std::string clientId);
    ~BrokerLink();
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    void start();
    void stop();

    // Queues a record for the broker (any thread): false when there is no broker or the outbox is
    // full. Records leave in the order they were queued.
    bool publish(std::string topic, std::string payload);
    // The topics the router wants to receive.
    void setTopics(std::set<std::string> topics);
    // Brings the next registration period forward to now.
    void cycleSoon();
    // Makes the network thread take a turn.
    void wake();
    LinkStats stats() const;

    struct Mqtt; // libmosquitto state, on the network thread

private:
    void run();

    const Settings& m_settings;
    LinkEvents& m_events;
    const std::string m_clientId;
    const bool m_enabled;

    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cycleSoon{false};

    mutable std::mutex m_mutex;
    std::deque<std::pair<std::string, std::string>> m_outbox;
    std::size_t m_outboxBytes = 0;
    std::set<std::string> m_topics;
    bool m_topicsChanged = false;
    LinkStats m_stats;

    friend struct Mqtt;
};

} // namespace servicepoint
