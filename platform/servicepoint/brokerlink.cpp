#include "platform/servicepoint/brokerlink.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace servicepoint {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records handed to libmosquitto per turn; more wait in the outbox until the socket takes them.
constexpr std::size_t kBatch = 256;
// The largest publish that packs several messages for one topic.
constexpr std::size_t kPackBytes = 64u << 10;
// How often the watchdog looks at the driver's client calls.
constexpr milliseconds kWatchPeriod{50};

// An encoded record of a message (the kind byte of the header), which may travel in a batch.
bool isMessage(const std::string& record)
{
    return record.size() > 5 && static_cast<wire::Kind>(record[5]) == wire::Kind::Message;
}

// The link whose connection lock this thread holds (the driver, while it works on the connection).
thread_local const BrokerLink* t_holding = nullptr;

class Holding {
public:
    Holding(std::mutex& m, const BrokerLink* link) : m_lock(m) { t_holding = link; }
    ~Holding() { t_holding = nullptr; }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

// The first line of a file, without its line end; nothing when it cannot be read.
std::optional<std::string> firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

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

// ---- the MQTT side, used under the connection lock only (the driver, or a sending thread that
// took the lock when it was free)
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
        const Settings& s = link.m_settings;
        if (!s.brokerCaFile.empty()) {
            // The files are looked at here; a TLS setting that cannot be used keeps the router
            // off the broker rather than letting it talk in clear.
            int rc = mosquitto_tls_set(mosq, s.brokerCaFile.c_str(), nullptr,
                                       s.brokerCertFile.empty() ? nullptr : s.brokerCertFile.c_str(),
                                       s.brokerKeyFile.empty() ? nullptr : s.brokerKeyFile.c_str(), nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                setupError = std::string("the TLS files cannot be used: ") + mosquitto_strerror(rc);
        } else if (!s.brokerCertFile.empty() || !s.brokerKeyFile.empty()) {
            setupError = "a TLS certificate is set but no CA file";
        }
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
        if (!setupError.empty()) {
            failed(setupError);
            return;
        }
        // The login is read at each attempt, so that a changed password file is taken.
        const Settings& s = link.m_settings;
        std::optional<std::string> password;
        if (!s.brokerPasswordFile.empty()) {
            password = firstLine(s.brokerPasswordFile);
            if (!password) {
                failed("the password file " + s.brokerPasswordFile + " cannot be read");
                return;
            }
        }
        mosquitto_username_pw_set(mosq, wire::encodeLevel(s.senderName()).c_str(),
                                  password ? password->c_str() : nullptr);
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

    void io(short revents, Deliveries& out)
    {
        deliveries = &out;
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
        deliveries = nullptr;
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
            const std::size_t packLimit = std::min(kPackBytes, link.m_settings.maxMessageBytes);
            std::vector<std::string_view> pack;
            while (i < batch.size()) {
                // Messages in a row for one topic go as one publish: the broker's work is per
                // publish, and a burst is mostly that.
                const std::string& topic = batch[i].first;
                std::size_t end = i + 1;
                std::size_t bytes = batch[i].second.size() + wire::kBatchEntryBytes;
                if (isMessage(batch[i].second)) {
                    while (end < batch.size() && batch[end].first == topic && isMessage(batch[end].second) &&
                           bytes + batch[end].second.size() + wire::kBatchEntryBytes <= packLimit) {
                        bytes += batch[end].second.size() + wire::kBatchEntryBytes;
                        ++end;
                    }
                }
                std::string packed;
                const std::string* payload = &batch[i].second;
                if (end - i > 1) {
                    pack.clear();
                    for (std::size_t k = i; k < end; ++k)
                        pack.emplace_back(batch[k].second);
                    packed = wire::encodeBatch(pack);
                    payload = &packed;
                }
                int rc = mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload->size()),
                                           payload->data(), 0, false);
                if (rc == MOSQ_ERR_SUCCESS) {
                    sent += end - i;
                } else if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
                    break; // the rest waits for the next connection
                } else {
                    dropped += end - i;
                    trace("a record for " + topic + " was refused: " + mosquitto_strerror(rc));
                }
                i = end;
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

    // One record handed to the connection by a sending thread; false when it must wait in the
    // outbox (no connection).
    bool publishNow(const std::string& topic, const std::string& payload)
    {
        if (state != State::Up)
            return false;
        int rc = mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0,
                                   false);
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO)
            return false; // the driver finds the loss on its next turn
        std::lock_guard l(link.m_mutex);
        if (rc == MOSQ_ERR_SUCCESS) {
            ++link.m_stats.published;
        } else {
            ++link.m_stats.dropped;
            refusedNow = topic + " was refused: " + mosquitto_strerror(rc);
        }
        return true;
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
        Deliveries ignored;
        self->link.m_events.linkRecord(msg->topic, msg->payload, msg->payloadlen > 0 ? std::size_t(msg->payloadlen) : 0,
                                       self->deliveries ? *self->deliveries : ignored);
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
    std::string setupError;             // TLS settings that cannot be used
    std::string refusedNow;             // a record publishNow could not hand over (traced after)
    Deliveries* deliveries = nullptr;   // while io() reads
};

// ---- the driver's control block, shared with the threads that run or ran the driver

struct BrokerLink::Control {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t generation = 0; // the current driver's
    int active = 0;               // drivers running (0 or 1)
    bool stop = false;
    // The client call the current driver is in.
    bool inCall = false;
    std::uint64_t callGeneration = 0;
    Clock::time_point callSince{};
    std::shared_ptr<Channel> callChannel;
    // Channels to announce, in the order their messages came.
    std::deque<std::shared_ptr<Channel>> pending;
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

void BrokerLink::trace(const std::string& text) const
{
    if (m_settings.trace)
        m_settings.trace("servicepoint: " + text);
}

void BrokerLink::start()
{
    if (m_control)
        return;
    m_stop = false;
    {
        std::lock_guard hold(m_mosqMutex);
        if (m_enabled)
            m_mq = std::make_unique<Mqtt>(*this);
    }
    m_control = std::make_shared<Control>();
    m_control->active = 1;
    startDriver(0);
    // Only messages from the broker are announced by the driver: without one there is nothing to
    // watch.
    if (m_enabled)
        m_watchdog = std::thread([this, c = m_control] { watch(c); });
}

void BrokerLink::startDriver(std::uint64_t generation)
{
    std::thread driver([this, c = m_control, generation] { run(c, generation); });
    std::lock_guard hold(m_driversMutex);
    m_drivers[generation] = std::move(driver);
}

void BrokerLink::stop()
{
    if (!m_control)
        return;
    m_stop = true;
    {
        std::lock_guard l(m_control->mutex);
        m_control->stop = true;
    }
    wake();
    {
        // The driver ends at its next turn; one held by a client is replaced by the watchdog
        // (and no new one is started), so this wait is bounded.
        std::unique_lock l(m_control->mutex);
        m_control->cv.wait(l, [this] { return m_control->active == 0; });
        m_control->cv.notify_all(); // the watchdog
    }
    if (m_watchdog.joinable())
        m_watchdog.join();
    {
        // The current driver has said it is done: it is only leaving. One that a client held
        // (an older generation) may never come back: it is let go, as it always was.
        std::uint64_t current = 0;
        {
            std::lock_guard l(m_control->mutex);
            current = m_control->generation;
        }
        std::map<std::uint64_t, std::thread> drivers;
        {
            std::lock_guard hold(m_driversMutex);
            drivers.swap(m_drivers);
        }
        for (auto& [generation, driver] : drivers) {
            if (generation == current && driver.get_id() != std::this_thread::get_id())
                driver.join();
            else
                driver.detach();
        }
    }
    {
        std::lock_guard hold(m_mosqMutex);
        m_mq.reset();
    }
    {
        std::lock_guard l(m_control->mutex);
        m_control->pending.clear();
    }
    m_control.reset();
    std::lock_guard l(m_mutex);
    m_stats.connected = false;
    m_stats.settled = false;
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
    // The fast way, for a message on its own: straight onto the connection, when nobody uses it
    // and nothing waits before. A burst goes by the outbox, where the driver writes it in batches.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    const bool alone = now - m_lastDirect.exchange(now, std::memory_order_relaxed) >= kBurstGap.count();
    if (alone && t_holding != this && m_mosqMutex.try_lock()) {
        std::unique_lock hold(m_mosqMutex, std::adopt_lock);
        bool empty;
        {
            std::lock_guard l(m_mutex);
            empty = m_outbox.empty();
        }
        if (empty && m_mq && m_mq->publishNow(topic, payload)) {
            const bool more = mosquitto_want_write(m_mq->mosq);
            std::string refused = std::move(m_mq->refusedNow);
            m_mq->refusedNow.clear();
            hold.unlock();
            if (more)
                wake(); // the rest goes when the socket takes it
            if (!refused.empty())
                trace("a record for " + refused);
            return refused.empty();
        }
    }
    bool accepted = false;
    bool wasEmpty = false;
    std::string dropTrace;
    {
        std::lock_guard l(m_mutex);
        if (m_outbox.size() >= m_settings.outboxMessages || m_outboxBytes + payload.size() > m_settings.outboxBytes) {
            if (m_stats.dropped++ % 1000 == 0)
                dropTrace = "the outbox for the broker is full; " + std::to_string(m_stats.dropped) +
                            " message(s) dropped so far";
        } else {
            accepted = true;
            wasEmpty = m_outbox.empty();
            m_outboxBytes += payload.size();
            m_outbox.emplace_back(std::move(topic), std::move(payload));
        }
    }
    if (!dropTrace.empty())
        trace(dropTrace);
    // The driver drains until the outbox is empty: only the first record wakes it, and one it
    // queues itself waits for no wake at all.
    if (wasEmpty && t_holding != this)
        wake();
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

bool BrokerLink::deliver(const std::shared_ptr<Control>& control, std::uint64_t generation)
{
    for (;;) {
        std::shared_ptr<Channel> channel;
        {
            std::lock_guard l(control->mutex);
            if (control->generation != generation)
                return false;
            if (control->pending.empty())
                return true;
            channel = std::move(control->pending.front());
            control->pending.pop_front();
            control->inCall = true;
            control->callGeneration = generation;
            control->callSince = Clock::now();
            control->callChannel = channel;
        }
        channel->deliver();
        std::shared_ptr<Channel> done;
        std::lock_guard l(control->mutex);
        if (control->generation != generation)
            return false; // replaced while the client held this thread
        control->inCall = false;
        done = std::move(control->callChannel);
    }
}

void BrokerLink::watch(std::shared_ptr<Control> control)
{
    std::unique_lock l(control->mutex);
    for (;;) {
        control->cv.wait_for(l, kWatchPeriod, [&] { return control->stop && control->active == 0; });
        if (control->stop && control->active == 0)
            return;
        if (!control->inCall || control->callGeneration != control->generation ||
            Clock::now() - control->callSince < kStallLimit)
            continue;
        // A client holds the driver: it is announced by its own thread from now on, and another
        // driver takes the connection over (none while stopping).
        std::shared_ptr<Channel> stalled = std::move(control->callChannel);
        control->inCall = false;
        ++control->generation;
        if (stalled)
            stalled->setDirect(false);
        if (control->stop) {
            control->active = 0;
            control->cv.notify_all();
        } else {
            startDriver(control->generation);
        }
        const std::string service = stalled ? stalled->service() : std::string("?");
        l.unlock();
        {
            std::lock_guard s(m_mutex);
            ++m_stats.stalls;
        }
        trace(service + " did not return from DataReady in time; its messages go by its own thread from now on");
        l.lock();
    }
}

void BrokerLink::run(std::shared_ptr<Control> control, std::uint64_t generation)
{
    const auto period = milliseconds(std::max(10, m_settings.registerIntervalMs));
    // A period brought forward comes at the earliest this long after the last one.
    const auto minGap = std::min<Clock::duration>(period, milliseconds(1000));
    // The period's times belong to the link, not to one driver: a new driver goes on with them.
    if (generation == 0) {
        std::lock_guard hold(m_mosqMutex);
        m_nextCycle = Clock::now();
        m_lastCycle = m_nextCycle - period;
    }
    Deliveries arrived;
    for (;;) {
        if (!deliver(control, generation))
            return;
        if (m_stop)
            break;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t n = 1;
        int timeout;
        {
            Holding hold(m_mosqMutex, this);
            auto now = Clock::now();
            if (m_cycleSoon.exchange(false))
                m_nextCycle = std::min(m_nextCycle, std::max(now, m_lastCycle + minGap));
            if (now >= m_nextCycle) {
                m_events.linkCycle();
                m_lastCycle = now;
                m_nextCycle = now + period;
            }
            if (m_mq)
                m_mq->step(now);
            m_events.linkTurn();
            if (m_mq) {
                int fd = m_mq->socket();
                if (fd >= 0) {
                    fds[1] = {fd, short(POLLIN | (mosquitto_want_write(m_mq->mosq) ? POLLOUT : 0)), 0};
                    n = 2;
                }
            }
            now = Clock::now();
            auto until = m_nextCycle;
            if (m_mq)
                until = std::min(until, m_mq->deadline(now));
            auto wait = std::chrono::duration_cast<milliseconds>(until - now).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
        }
        int r = ::poll(fds, n, timeout);
        {
            Holding hold(m_mosqMutex, this);
            if (r > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t v;
                [[maybe_unused]] auto k = ::read(m_wakeFd, &v, sizeof v);
            }
            if (m_mq) {
                if (r > 0 && n == 2 && fds[1].revents && m_mq->socket() == fds[1].fd)
                    m_mq->io(fds[1].revents, arrived);
                m_mq->misc();
            }
        }
        if (!arrived.empty()) {
            std::lock_guard l(control->mutex);
            for (auto& c : arrived)
                control->pending.push_back(std::move(c));
            arrived.clear();
        }
    }
    std::lock_guard l(control->mutex);
    if (control->generation == generation) {
        control->active = 0;
        control->cv.notify_all();
    }
}

} // namespace servicepoint
