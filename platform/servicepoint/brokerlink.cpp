#include "platform/servicepoint/brokerlink.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace servicepoint {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records handed to libmosquitto per turn; more wait in the outbox until the socket takes them.
constexpr std::size_t kBatch = 256;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string describe(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(savedErrno);
    return mosquitto_strerror(rc);
}

// Holds the socket's data back while a batch is written, and lets it go at the end.
class Cork {
public:
    Cork(int fd, bool on) : m_fd(on ? fd : -1) { set(1); }
    ~Cork() { set(0); }
    Cork(const Cork&) = delete;
    Cork& operator=(const Cork&) = delete;

private:
    void set(int v)
    {
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
    }
    int m_fd;
};

} // namespace

// ---- the MQTT side, used on the network thread only
struct BrokerLink::Mqtt {
    enum class State { Idle, Connecting, Up };

    explicit Mqtt(BrokerLink& link) : link(link), backoff(std::max(1, link.m_settings.reconnectMinMs))
    {
        initLibrary();
        mosq = mosquitto_new(link.m_clientId.c_str(), true, this);
        if (!mosq) {
            trace("no broker connection: the MQTT client could not be made");
            return;
        }
        mosquitto_connect_callback_set(mosq, &Mqtt::onConnect);
        mosquitto_disconnect_callback_set(mosq, &Mqtt::onDisconnect);
        mosquitto_message_callback_set(mosq, &Mqtt::onMessage);
        mosquitto_subscribe_callback_set(mosq, &Mqtt::onSubscribe);
        mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
        nextAttempt = Clock::now();
    }

    ~Mqtt()
    {
        if (!mosq)
            return;
        if (state == State::Up) {
            mosquitto_disconnect(mosq);
            mosquitto_loop_write(mosq, 1);
        }
        mosquitto_destroy(mosq);
    }

    std::string where() const
    {
        return "broker " + link.m_settings.brokerHost + ":" + std::to_string(link.m_settings.brokerPort) + ": ";
    }

    void trace(const std::string& text)
    {
        if (link.m_settings.trace)
            link.m_settings.trace("servicepoint: " + text);
    }

    int socket() const { return mosq && state != State::Idle ? mosquitto_socket(mosq) : -1; }

    void step(Clock::time_point now)
    {
        if (!mosq)
            return;
        if (state == State::Idle && now >= nextAttempt)
            attempt(now);
        if (state == State::Connecting && now >= connectDeadline)
            failed("connection attempt timed out");
        if (state == State::Up) {
            syncTopics();
            drain();
        }
    }

    Clock::time_point deadline(Clock::time_point now) const
    {
        if (!mosq)
            return now + std::chrono::hours(1);
        switch (state) {
        case State::Idle:
            return nextAttempt;
        case State::Connecting:
            return std::min(connectDeadline, now + milliseconds(1000));
        case State::Up:
            break;
        }
        return now + milliseconds(1000);
    }

    void attempt(Clock::time_point now)
    {
        errno = 0;
        int rc = mosquitto_connect_async(mosq, link.m_settings.brokerHost.c_str(), link.m_settings.brokerPort,
                                         std::max(5, link.m_settings.keepAliveSeconds));
        int saved = errno;
        if (rc != MOSQ_ERR_SUCCESS) {
            failed(describe(rc, saved));
            return;
        }
        state = State::Connecting;
        connectDeadline = now + milliseconds(std::max(100, link.m_settings.connectTimeoutMs));
    }

    void failed(const std::string& reason)
    {
        bool wasUp = state == State::Up;
        state = State::Idle;
        subscribed.clear();
        pendingSubs.clear();
        nextAttempt = Clock::now() + milliseconds(backoff);
        backoff = std::min(std::max(backoff, 1) * 2, std::max(1, link.m_settings.reconnectMaxMs));
        {
            std::lock_guard l(link.m_mutex);
            link.m_stats.connected = false;
            link.m_stats.settled = false;
            link.m_stats.lastError = where() + reason;
        }
        if (wasUp || !downReported) {
            downReported = true;
            trace(where() + (wasUp ? "connection lost: " : "no connection: ") + reason);
            link.m_events.linkDown(where() + reason);
        }
    }

    void io(short revents)
    {
        if (revents & (POLLIN | POLLERR | POLLHUP)) {
            for (int i = 0; i < 256 && state != State::Idle; ++i) {
                if (mosquitto_loop_read(mosq, 1) != MOSQ_ERR_SUCCESS)
                    break;
                int fd = mosquitto_socket(mosq);
                if (fd < 0)
                    break;
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                    break;
            }
        }
        if (state != State::Idle && (revents & POLLOUT))
            mosquitto_loop_write(mosq, 1);
        checkSocket();
    }

    void misc()
    {
        if (mosq && state != State::Idle) {
            mosquitto_loop_misc(mosq);
            checkSocket();
        }
    }

    void checkSocket()
    {
        if (state != State::Idle && mosquitto_socket(mosq) < 0)
            failed("connection lost");
    }

    void syncTopics()
    {
        std::set<std::string> want;
        {
            std::lock_guard l(link.m_mutex);
            if (!link.m_topicsChanged && !resync)
                return;
            want = link.m_topics;
            link.m_topicsChanged = false;
        }
        resync = false;
        for (const std::string& t : want) {
            if (subscribed.count(t))
                continue;
            int mid = 0;
            if (mosquitto_subscribe(mosq, &mid, t.c_str(), 0) == MOSQ_ERR_SUCCESS) {
                subscribed.insert(t);
                pendingSubs.insert(mid);
            } else {
                resync = true; // tried again next turn
            }
        }
        for (auto it = subscribed.begin(); it != subscribed.end();) {
            if (want.count(*it)) {
                ++it;
                continue;
            }
            mosquitto_unsubscribe(mosq, nullptr, it->c_str());
            it = subscribed.erase(it);
        }
        updateSettled();
    }

    void updateSettled()
    {
        std::lock_guard l(link.m_mutex);
        link.m_stats.settled = state == State::Up && pendingSubs.empty() && !resync && !link.m_topicsChanged;
    }

    void drain()
    {
        std::vector<std::pair<std::string, std::string>> batch;
        while (state == State::Up) {
            if (mosquitto_want_write(mosq)) {
                mosquitto_loop_write(mosq, 1);
                checkSocket();
                if (state != State::Up || mosquitto_want_write(mosq))
                    return; // the socket is full: on with the next POLLOUT
            }
            batch.clear();
            {
                std::lock_guard l(link.m_mutex);
                while (!link.m_outbox.empty() && batch.size() < kBatch) {
                    link.m_outboxBytes -= link.m_outbox.front().second.size();
                    batch.push_back(std::move(link.m_outbox.front()));
                    link.m_outbox.pop_front();
                }
            }
            if (batch.empty())
                return;
            std::uint64_t sent = 0, dropped = 0;
            std::size_t i = 0;
            // A batch leaves in as few segments as the socket allows: libmosquitto writes each
            // record on its own, and the connection does not wait to gather them (no Nagle).
            Cork cork(mosquitto_socket(mosq), batch.size() > 1);
            for (; i < batch.size(); ++i) {
                const auto& [topic, payload] = batch[i];
                int rc = mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                           payload.data(), 0, false);
                if (rc == MOSQ_ERR_SUCCESS) {
                    ++sent;
                } else if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
                    break; // the rest waits for the next connection
                } else {
                    ++dropped;
                    trace("a record for " + topic + " was refused: " + mosquitto_strerror(rc));
                }
            }
            {
                std::lock_guard l(link.m_mutex);
                link.m_stats.published += sent;
                link.m_stats.dropped += dropped;
                for (std::size_t k = batch.size(); k > i; --k) {
                    link.m_outboxBytes += batch[k - 1].second.size();
                    link.m_outbox.push_front(std::move(batch[k - 1]));
                }
            }
            checkSocket();
        }
    }

    static void onConnect(mosquitto*, void* obj, int rc)
    {
        auto* self = static_cast<Mqtt*>(obj);
        if (rc != 0) {
            self->failed(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
            mosquitto_disconnect(self->mosq);
            return;
        }
        self->state = State::Up;
        self->downReported = false;
        self->backoff = std::max(1, self->link.m_settings.reconnectMinMs);
        self->subscribed.clear();
        self->pendingSubs.clear();
        self->resync = true;
        {
            std::lock_guard l(self->link.m_mutex);
            self->link.m_stats.connected = true;
            self->link.m_stats.settled = false;
            ++self->link.m_stats.connects;
        }
        self->trace(self->where() + "connected");
        self->link.m_events.linkUp();
    }

    static void onDisconnect(mosquitto*, void* obj, int rc)
    {
        auto* self = static_cast<Mqtt*>(obj);
        if (self->state == State::Idle)
            return;
        self->failed(rc == 0 ? std::string("disconnected") : std::string(mosquitto_strerror(rc)));
    }

    static void onMessage(mosquitto*, void* obj, const mosquitto_message* msg)
    {
        auto* self = static_cast<Mqtt*>(obj);
        if (!msg || !msg->topic)
            return;
        {
            std::lock_guard l(self->link.m_mutex);
            ++self->link.m_stats.arrived;
        }
        self->link.m_events.linkRecord(msg->topic, msg->payload, msg->payloadlen > 0 ? std::size_t(msg->payloadlen) : 0);
    }

    static void onSubscribe(mosquitto*, void* obj, int mid, int, const int*)
    {
        auto* self = static_cast<Mqtt*>(obj);
        self->pendingSubs.erase(mid);
        self->updateSettled();
    }

    BrokerLink& link;
    mosquitto* mosq = nullptr;
    State state = State::Idle;
    bool downReported = false;
    bool resync = false;
    int backoff;
    Clock::time_point nextAttempt{};
    Clock::time_point connectDeadline{};
    std::set<std::string> subscribed;
    std::set<int> pendingSubs;
};

// ---- BrokerLink

BrokerLink::BrokerLink(const Settings& settings, LinkEvents& events, std::string clientId)
    : m_settings(settings), m_events(events), m_clientId(std::move(clientId)), m_enabled(!settings.brokerHost.empty())
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stats.enabled = m_enabled;
}

BrokerLink::~BrokerLink()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void BrokerLink::start()
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void BrokerLink::stop()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void BrokerLink::wake()
{
    if (m_wakeFd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool BrokerLink::publish(std::string topic, std::string payload)
{
    if (!m_enabled)
        return false;
    bool accepted = false;
    bool wasEmpty = false;
    std::string dropTrace;
    {
        std::lock_guard l(m_mutex);
        if (m_outbox.size() >= m_settings.outboxMessages || m_outboxBytes + payload.size() > m_settings.outboxBytes) {
            if (m_stats.dropped++ % 1000 == 0)
                dropTrace = "servicepoint: the outbox for the broker is full; " + std::to_string(m_stats.dropped) +
                            " message(s) dropped so far";
        } else {
            accepted = true;
            wasEmpty = m_outbox.empty();
            m_outboxBytes += payload.size();
            m_outbox.emplace_back(std::move(topic), std::move(payload));
        }
    }
    if (!dropTrace.empty() && m_settings.trace)
        m_settings.trace(dropTrace);
    if (wasEmpty)
        wake(); // the network thread drains until the outbox is empty; only the first one wakes it
    return accepted;
}

void BrokerLink::setTopics(std::set<std::string> topics)
{
    {
        std::lock_guard l(m_mutex);
        if (topics == m_topics)
            return;
        m_topics = std::move(topics);
        m_topicsChanged = true;
        m_stats.settled = false;
    }
    wake();
}

void BrokerLink::cycleSoon()
{
    m_cycleSoon = true;
    wake();
}

LinkStats BrokerLink::stats() const
{
    std::lock_guard l(m_mutex);
    LinkStats s = m_stats;
    s.queued = m_outbox.size();
    return s;
}

void BrokerLink::run()
{
    std::unique_ptr<Mqtt> mq;
    if (m_enabled)
        mq = std::make_unique<Mqtt>(*this);
    const auto period = milliseconds(std::max(10, m_settings.registerIntervalMs));
    // A period brought forward comes at the earliest this long after the last one.
    const auto minGap = std::min<Clock::duration>(period, milliseconds(1000));
    auto nextCycle = Clock::now();
    auto lastCycle = nextCycle - period;
    while (!m_stop) {
        auto now = Clock::now();
        if (m_cycleSoon.exchange(false))
            nextCycle = std::min(nextCycle, std::max(now, lastCycle + minGap));
        if (now >= nextCycle) {
            m_events.linkCycle();
            lastCycle = now;
            nextCycle = now + period;
        }
        if (mq)
            mq->step(now);
        m_events.linkTurn();

        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t n = 1;
        if (mq) {
            int fd = mq->socket();
            if (fd >= 0) {
                fds[1] = {fd, short(POLLIN | (mosquitto_want_write(mq->mosq) ? POLLOUT : 0)), 0};
                n = 2;
            }
        }
        now = Clock::now();
        auto until = nextCycle;
        if (mq)
            until = std::min(until, mq->deadline(now));
        auto wait = std::chrono::duration_cast<milliseconds>(until - now).count();
        int timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
        int r = ::poll(fds, n, timeout);
        if (r > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t v;
            [[maybe_unused]] auto k = ::read(m_wakeFd, &v, sizeof v);
        }
        if (mq) {
            if (r > 0 && n == 2 && fds[1].revents)
                mq->io(fds[1].revents);
            mq->misc();
        }
    }
    mq.reset();
    std::lock_guard l(m_mutex);
    m_stats.connected = false;
    m_stats.settled = false;
}

} // namespace servicepoint
