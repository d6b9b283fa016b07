/*
 * Connects the clients of a process with each other and, through a broker link, with other
 * routers. attach() gives a client a channel; what the client sends reaches route(), which pushes
 * it straight into matching channels found through the Directory or else publishes it. Records
 * from the broker enter at linkRecord(), are checked against their topic and go to the channels of
 * the addressed service. linkCycle() runs the periodic registration, which ends in a "netregister"
 * event. One mutex guards the channel list, and it is released before messages are pushed or the
 * link is called.
 */
#include "platform/servicepoint/router.h"

#include "platform/servicepoint/brokerlink.h"
#include "platform/servicepoint/directory.h"
#include "platform/servicepoint/httpface.h"
#include "platform/servicepoint/wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <unistd.h>

namespace servicepoint {
namespace {

using Clock = std::chrono::steady_clock;

// Service names longer than this are refused (they also name topics).
constexpr std::size_t kMaxNameBytes = 1024;

std::string randomId()
{
    std::random_device rd;
    std::uint64_t v = (std::uint64_t(rd()) << 32) ^ rd();
    char buf[17];
    // Sixteen lower-case hex digits and the terminator fill the 17 bytes; the result passes
    // isRouterId().
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// An id from a query becomes part of the topic that is answered, so only lower-case hex digits
// pass: no separator or wildcard can slip into the topic.
bool isRouterId(std::string_view s)
{
    return !s.empty() && s.size() <= 32 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Channels closed by their router while their client had not detached. A client may still hold
// the pointer for a moment after ReleaseFromRouter; the closed channel answers every call with
// nothing, and its memory stays while this code is there (to the end of the process, or until
// the component's library is unloaded, when no call could reach it anyway).
struct ClosedChannels {
    std::mutex mutex;
    std::vector<std::shared_ptr<Channel>> channels;
};
ClosedChannels& closedChannels()
{
    static ClosedChannels closed;
    return closed;
}

} // namespace

// Calls come in on several threads. The Link callbacks run on the network thread and alone use
// `cycle`, `answered`, `linkState` and `linkError`, which therefore need no lock. The channel
// list, `newcomers`, `detaching` and `closing` are shared and belong to `mutex`; the counters are
// atomic.
struct Router::Impl final : ChannelOwner, LinkEvents, DirectoryEntry {
    explicit Impl(Settings s) : settings(std::move(s)), id(randomId())
    {
        // Filled in before the host keys below are made from it. The buffer is zeroed and one byte
        // is held back, so the name stays terminated even when it is cut.
        if (settings.instanceName.empty()) {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            settings.instanceName = host[0] ? host : "localhost";
        }
        sender = settings.senderName();
        // The set is complete before the router enters the directory and does not change
        // afterwards, which is why other threads read it without the lock. Equal keys merge.
        names.insert(wire::hostKey(settings.instanceName));
        names.insert(wire::hostKey(sender));
        for (const std::string& n : settings.hostNames)
            if (!n.empty())
                names.insert(wire::hostKey(n));
        if (settings.configServer)
            names.insert(wire::hostKey(kConfigServerHost));
        answerRoot = std::string(wire::kAnswerRoot) + "/" + id;
        link = std::make_unique<BrokerLink>(settings, *this, "sp-" + id);
        if (settings.httpPort > 0)
            http = std::make_unique<HttpFace>(
                settings.httpAddress, settings.httpPort, [] { return "servicepoint\n" + Directory::instance().statusText(); },
                settings.trace);
        // The order matters: the first topics are set, then other routers may find this one, and
        // only then can the link's thread call back into an object whose members are all built.
        updateTopics();
        Directory::instance().add(this);
        link->start();
        if (http)
            http->start();
    }

    ~Impl()
    {
        // A client that detaches from inside DataReady does so on its channel's own thread; the
        // router may not go away while that thread still updates the broker's topics.
        {
            std::unique_lock l(mutex);
            // From here on a detached() call returns without touching the topics, so the count can
            // only fall and the wait ends.
            closing = true;
            detachDone.wait(l, [this] { return detaching == 0; });
        }
        // Leaves the directory first, so that no new lookup finds this router while its link and
        // channels are taken down.
        Directory::instance().remove(this);
        link->stop();
        if (http)
            http->stop();
        std::vector<std::shared_ptr<Channel>> open;
        {
            std::lock_guard l(mutex);
            // The list is taken out under the lock but the channels are closed without it, since a
            // detached() call on another thread needs the same mutex.
            open.swap(channels);
        }
        for (const auto& c : open)
            c->closeByRouter();
        if (!open.empty()) {
            ClosedChannels& closed = closedChannels();
            std::lock_guard l(closed.mutex);
            closed.channels.insert(closed.channels.end(), open.begin(), open.end());
        }
    }

    // ---- ChannelOwner
    int route(Channel& from, std::string_view host, std::string_view service, Message&& m) override
    {
        if (host.size() > kMaxNameBytes || service.size() > kMaxNameBytes) {
            trace("servicepoint: a message of " + from.service() + " was refused: host or service name too long");
            return 0;
        }
        // The limit applies to data, context and body together. A message of exactly the limit
        // passes.
        if (m.size() > settings.maxMessageBytes) {
            trace("servicepoint: a message of " + from.service() + " for " + std::string(host) + "\\" +
                  std::string(service) + " was refused: " + std::to_string(m.size()) + " bytes, more than " +
                  std::to_string(settings.maxMessageBytes));
            return 0;
        }
        if (looksLikeRouterEvent(m)) {
            // Only the router makes loop events: a reader going by the texts would take this one
            // for its router's.
            trace("servicepoint: a message of " + from.service() + " for " + std::string(host) + "\\" +
                  std::string(service) + " was refused: it looks like a loop event of the router");
            return 0;
        }
        // Overwrites whatever the message carried. The receiving router compares this name with
        // the sender in the topic and refuses the record if they differ.
        m.fromHost = sender;
        // Channels in this process take precedence: once one is found the broker is not used, even
        // if all of them refuse the message.
        auto targets = Directory::instance().find(wire::hostKey(host), service);
        if (!targets.empty()) {
            bool any = false;
            // push() stands to the left of "|| any", so it runs for each target; the other way
            // round, the first success would skip the rest. The last target gets the message
            // itself, the others get copies.
            for (std::size_t i = 0; i + 1 < targets.size(); ++i)
                any = targets[i]->push(m) != Channel::Push::Refused || any;
            any = targets.back()->push(std::move(m)) != Channel::Push::Refused || any;
            return any ? 1 : 0;
        }
        if (settings.brokerHost.empty()) {
            undeliverable("no service " + std::string(service) + " on " + std::string(host) + " in this process");
            return 0;
        }
        wire::Record r{wire::Kind::Message, std::move(m)};
        // A result of 1 means that the link took the record; no receiver's answer is awaited.
        return link->publish(wire::messageTopic(host, service, sender), wire::encode(r)) ? 1 : 0;
    }

    void detached(Channel& channel) override
    {
        {
            // Matched by address, because the channel knows itself only as a reference. Taking it
            // off the list first keeps its service out of the topics computed below, unless
            // another channel has the same one.
            std::lock_guard l(mutex);
            channels.erase(std::remove_if(channels.begin(), channels.end(),
                                          [&](const std::shared_ptr<Channel>& c) { return c.get() == &channel; }),
                           channels.end());
            if (closing)
                return; // the topics go with the router
            // Counted under the same lock that showed `closing` unset: either the destructor sees
            // this call and waits, or this call sees the destructor and returns.
            ++detaching;
        }
        // Called without the lock, since updateTopics() takes the same non-recursive mutex.
        updateTopics();
        std::lock_guard l(mutex);
        // Notified with the lock still held, so the destructor cannot leave its wait and destroy
        // the condition variable during the call.
        if (--detaching == 0)
            detachDone.notify_all();
    }

    void trace(std::string_view text) override
    {
        if (settings.trace)
            settings.trace(text);
    }

    // ---- LinkEvents (network thread)
    void linkUp() override
    {
        // Runs before the state changes: a newcomer first hears the state so far and then, through
        // emit(), the new one like all the others.
        welcomeNewcomers();
        linkState = 1;
        emit(onConnectEvent(settings.instanceName, settings.serverAddress, 1, {}));
        link->cycleSoon();
    }

    void linkDown(const std::string& reason) override
    {
        welcomeNewcomers();
        linkState = 0;
        // Kept for clients that attach while the link is down. It may stay set after a reconnect,
        // because an event with a nonzero result leaves the reason out.
        linkError = reason;
        emit(onConnectEvent(settings.instanceName, settings.serverAddress, 0, reason));
    }

    void linkTurn() override { welcomeNewcomers(); }

    // A client that attached after the last change of the broker connection learns its state
    // (on the network thread, so that it comes in order with the changes).
    void welcomeNewcomers()
    {
        // Weak pointers, so a client that detached before its turn is simply passed over.
        std::vector<std::weak_ptr<Channel>> fresh;
        {
            std::lock_guard l(mutex);
            fresh.swap(newcomers);
        }
        // While the state is still unknown the list is dropped without a message: the first
        // linkUp() or linkDown() reaches these clients through emit().
        if (linkState < 0 || fresh.empty())
            return;
        Message m = onConnectEvent(settings.instanceName, settings.serverAddress, linkState, linkError);
        for (const auto& w : fresh)
            if (auto c = w.lock())
                c->push(m);
    }

    void linkRecord(const std::string& topic, const void* payload, std::size_t size, Deliveries& deliveries) override
    {
        auto rec = wire::decode(payload, size, settings.maxMessageBytes);
        if (!rec) {
            refused("a malformed record on " + topic);
            return;
        }
        switch (rec->kind) {
        case wire::Kind::Message:
        case wire::Kind::Batch: {
            auto a = wire::parseMessageTopic(topic);
            // The host in the topic must be one of this router's own names; anything else is
            // counted as refused.
            if (!a || !names.count(a->hostKey)) {
                refused("a record on the foreign topic " + topic);
                return;
            }
            std::vector<std::shared_ptr<Channel>> targets;
            // May find nothing, for instance when the client has just detached. The message still
            // goes through the checks in arrived() and then ends there.
            channelsFor(a->service, targets);
            if (rec->kind == wire::Kind::Message) {
                arrived(topic, *a, std::move(rec->message), targets, deliveries);
                return;
            }
            auto records = wire::batchRecords(rec->message.body, settings.maxMessageBytes);
            if (!records) {
                refused("a malformed batch on " + topic);
                return;
            }
            // The records of a batch share the topic and the target list, but each has its own
            // sender checked, so one bad record does not stop the others.
            for (wire::Record& r : *records)
                arrived(topic, *a, std::move(r.message), targets, deliveries);
            break;
        }
        case wire::Kind::RegisterQuery:
            if (settings.configServer && wire::controlSender(topic, wire::kRegisterRoot) &&
                isRouterId(rec->message.data)) {
                wire::Record answer{wire::Kind::RegisterAnswer, {}};
                // Hands back the asker's cycle number, by which the asker matches the answer to
                // its current query.
                answer.message.context = rec->message.context;
                answer.message.fromHost = sender;
                link->publish(wire::controlTopic(std::string(wire::kAnswerRoot) + "/" + rec->message.data, sender),
                              wire::encode(answer));
            }
            break;
        case wire::Kind::RegisterAnswer: {
            // Only the configuration server (which logs in as "serverconfig") registers a router.
            auto from = wire::controlSender(topic, answerRoot);
            if (!from || wire::hostKey(*from) != kConfigServerHost) {
                refused("a registration answer on " + topic + " that is not the configuration server's");
                return;
            }
            // Takes the first answer of the current period only. In cycle 7 an answer carrying "6"
            // is too late and is ignored, and so is a second one carrying "7".
            if (!answered && rec->message.context == std::to_string(cycle)) {
                answered = true;
                registered();
            }
            break;
        }
        }
    }

    // One message from the broker for `targets`, the channels of its service.
    void arrived(const std::string& topic, const wire::TopicAddress& a, Message&& m,
                 std::vector<std::shared_ptr<Channel>>& targets, Deliveries& deliveries)
    {
        // The topic's sender is the one the broker vouches for; a record that names another is
        // forged or broken.
        if (m.fromHost != a.from) {
            refused("a record on " + topic + " that names another sender");
            return;
        }
        if (looksLikeRouterEvent(m)) {
            refused("a record on " + topic + " that looks like a loop event of the router");
            return;
        }
        // Cleared whatever the record said, because the flag is reserved for events this router
        // makes itself.
        m.routerEvent = false;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Channel::Push p = i + 1 < targets.size() ? targets[i]->push(m, true) : targets[i]->push(std::move(m), true);
            // A channel is listed once however many messages came for it: three messages of one
            // batch for the same client leave one entry.
            if (p == Channel::Push::Deliver &&
                std::find(deliveries.begin(), deliveries.end(), targets[i]) == deliveries.end())
                deliveries.push_back(targets[i]);
        }
    }

    void linkCycle() override
    {
        // Raised before the query goes out, so answers to earlier queries no longer match.
        ++cycle;
        answered = false;
        // Clients see "querynetregister" ahead of the "netregister" that may follow in the same
        // period.
        emit(loopEvent(settings.instanceName, settings.serverAddress, "querynetregister"));
        // With the configuration server in this process no query is needed, so registration works
        // without a broker too. If there is neither, the period passes without "netregister".
        if (Directory::instance().configServerPresent()) {
            answered = true;
            registered();
        } else if (link->stats().connected) {
            wire::Record q{wire::Kind::RegisterQuery, {}};
            q.message.data = id;
            q.message.context = std::to_string(cycle);
            q.message.fromHost = sender;
            link->publish(wire::controlTopic(wire::kRegisterRoot, sender), wire::encode(q));
        }
    }

    // ---- DirectoryEntry
    bool answersTo(const std::string& hostKey) const override { return names.count(hostKey) != 0; }

    void channelsFor(std::string_view service, std::vector<std::shared_ptr<Channel>>& out) const override
    {
        // A client without a service name can attach but cannot be addressed.
        if (service.empty())
            return;
        std::lock_guard l(mutex);
        // Several clients may share a service name, and each of them is added. The shared pointers
        // keep the channels alive after the lock is gone.
        for (const auto& c : channels)
            if (c->service() == service)
                out.push_back(c);
    }

    bool isConfigServer() const override { return settings.configServer; }

    std::string statusText() const override
    {
        // stats() takes and releases the lock itself, so this function must not be called with
        // `mutex` held.
        RouterStats s = stats();
        std::string t = "router " + settings.instanceName + "\n";
        t += "  names:";
        for (const std::string& n : names)
            t += " " + n;
        t += "\n  sends as: " + sender + "\n  configuration server: " + std::string(settings.configServer ? "yes" : "no") + "\n";
        if (s.brokerEnabled) {
            t += "  broker: " + settings.brokerHost + ":" + std::to_string(settings.brokerPort) +
                 (s.brokerConnected ? " connected" : " not connected");
            if (!s.brokerConnected && !s.brokerError.empty())
                t += " (" + s.brokerError + ")";
            t += "\n  published: " + std::to_string(s.published) + ", arrived: " + std::to_string(s.arrived) +
                 ", waiting: " + std::to_string(s.outboxQueued) + ", dropped: " + std::to_string(s.outboxDropped) +
                 "\n";
        } else {
            t += "  broker: none\n";
        }
        t += "  registrations: " + std::to_string(s.registrations) + ", undeliverable: " +
             std::to_string(s.undeliverable) + ", refused from the broker: " + std::to_string(s.malformed) + "\n";
        for (const ClientStats& c : s.clients)
            t += "  client " + c.service + ": waiting " + std::to_string(c.queued) + ", received " +
                 std::to_string(c.received) + ", read " + std::to_string(c.read) + ", dropped " +
                 std::to_string(c.dropped) + ", sent " + std::to_string(c.sent) + ", refused " +
                 std::to_string(c.refused) + "\n";
        return t;
    }

    // ---- own
    BOOL attach(IServicePointClient* client, IServicePointRouter** out)
    {
        // Cleared first, so a caller that gets FALSE does not go on with a stale pointer.
        if (out)
            *out = nullptr;
        if (!client || !out)
            return FALSE;
        // Room for 255 bytes and the terminator, which is written again after the call in case the
        // client filled the whole buffer.
        char name[256] = {};
        client->GetServiceName(name, sizeof name);
        name[sizeof name - 1] = '\0';
        auto channel = std::make_shared<Channel>(
            *this, client, std::string(name), Channel::Limits{settings.clientQueueMessages, settings.clientQueueBytes});
        {
            std::lock_guard l(mutex);
            // The list holds the owning reference; the client gets a plain pointer. Being listed
            // before updateTopics() is what brings the new service into the topics.
            channels.push_back(channel);
            if (!settings.brokerHost.empty())
                newcomers.push_back(channel);
        }
        updateTopics();
        // The client's pointer is set before the first DataReady can come.
        *out = channel.get();
        // Comes last among the channel's steps, when the client has its pointer and the topics
        // include its service.
        channel->start();
        // A client that has just come waits for "netregister": it need not wait a whole period.
        link->cycleSoon();
        // Success means attached, not registered: the client learns of that later through a
        // "netregister" event.
        return TRUE;
    }

    // Builds the whole set anew instead of adding and removing single topics, so a service stays
    // as long as one channel still has it. With 3 names and 2 services there are 6 message filters
    // and the one for answers, 7 in all, or 8 on the configuration server.
    void updateTopics()
    {
        std::set<std::string> topics{wire::controlFilter(answerRoot)};
        if (settings.configServer)
            topics.insert(wire::controlFilter(wire::kRegisterRoot));
        std::set<std::string> services;
        {
            std::lock_guard l(mutex);
            // Names that are empty or over the limit get no topic. The set merges clients with the
            // same service.
            for (const auto& c : channels)
                if (!c->service().empty() && c->service().size() <= kMaxNameBytes)
                    services.insert(c->service());
        }
        for (const std::string& n : names)
            for (const std::string& s : services)
                topics.insert(wire::messageFilter(n, s));
        link->setTopics(std::move(topics));
    }

    void emit(const Message& m)
    {
        std::vector<std::shared_ptr<Channel>> targets;
        {
            std::lock_guard l(mutex);
            // Works on a copy, so the mutex is free during the pushes and a channel detached
            // meanwhile stays alive until the loop ends.
            targets = channels;
        }
        for (const auto& c : targets)
            c->push(m);
    }

    void registered()
    {
        // Counts the periods that succeeded; linkCycle() or the first matching answer leads here,
        // at most once a period.
        ++registrations;
        emit(loopEvent(settings.instanceName, settings.serverAddress, "netregister"));
    }

    void undeliverable(const std::string& what)
    {
        // Each loss is counted but at most about one a second is traced, so the number in the text
        // also covers those passed over in silence.
        std::uint64_t n = ++undeliverableCount;
        if (rateLimit(lastUndeliverableTrace))
            trace("servicepoint: dropped " + what + " (" + std::to_string(n) + " so far)");
    }

    void refused(const std::string& what)
    {
        std::uint64_t n = ++malformedCount;
        if (rateLimit(lastRefusedTrace))
            trace("servicepoint: refused " + what + " (" + std::to_string(n) + " so far)");
    }

    bool rateLimit(std::atomic<std::int64_t>& last)
    {
        std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        std::int64_t prev = last.load();
        // If two threads get here together, the exchange succeeds for one of them and the other
        // stays silent.
        return now - prev >= 1000 && last.compare_exchange_strong(prev, now);
    }

    RouterStats stats() const
    {
        RouterStats s;
        // The link, the counters and the channels are read one after the other, so the figures are
        // not from a single instant.
        LinkStats ls = link->stats();
        s.brokerEnabled = ls.enabled;
        s.brokerConnected = ls.connected;
        s.brokerError = ls.lastError;
        s.connects = ls.connects;
        s.published = ls.published;
        s.arrived = ls.arrived;
        s.outboxDropped = ls.dropped;
        s.outboxQueued = ls.queued;
        s.undeliverable = undeliverableCount;
        s.malformed = malformedCount;
        s.registrations = registrations;
        s.stalls = ls.stalls;
        s.httpServing = http && http->serving();
        std::vector<std::shared_ptr<Channel>> cs;
        {
            std::lock_guard l(mutex);
            // The list is copied so that the channels are asked for their figures without the
            // router's lock.
            cs = channels;
        }
        for (const auto& c : cs)
            s.clients.push_back(c->stats());
        return s;
    }

    // Not const, because the constructor fills in an empty instance name; it is left alone after
    // that.
    Settings settings;
    const std::string id;
    std::string sender;          // the name it sends under (Settings::senderName)
    std::set<std::string> names; // host keys this router answers to
    std::string answerRoot;      // where the configuration server answers its queries
    std::unique_ptr<BrokerLink> link;
    std::unique_ptr<HttpFace> http;

    mutable std::mutex mutex;
    std::condition_variable detachDone;
    int detaching = 0;    // detached() calls still updating the topics
    bool closing = false; // the destructor has begun
    std::vector<std::shared_ptr<Channel>> channels;
    std::vector<std::weak_ptr<Channel>> newcomers; // not yet told the broker connection's state

    std::atomic<std::uint64_t> undeliverableCount{0};
    std::atomic<std::uint64_t> malformedCount{0};
    std::atomic<std::uint64_t> registrations{0};
    // Far enough in the past that the first event is traced even when the clock has just begun: 0
    // - (-1000000) is well over the 1000 ms needed.
    std::atomic<std::int64_t> lastUndeliverableTrace{-1000000};
    std::atomic<std::int64_t> lastRefusedTrace{-1000000};

    // On the network thread: the registration period's state and the broker connection's.
    std::uint64_t cycle = 0;
    // Starts as true so that an answer arriving before the first period is ignored.
    bool answered = true;
    int linkState = -1; // -1 not known yet, 0 down, 1 up
    std::string linkError;
};

Router::Router(Settings settings) : d(std::make_unique<Impl>(std::move(settings))) {}

Router::~Router() = default;

std::shared_ptr<Router> Router::obtain(const Settings& settings)
{
    static std::mutex m;
    // Weak, so the map does not keep a router alive: it ends when its last user lets go, and a
    // later call makes a new one.
    static std::map<std::string, std::weak_ptr<Router>> routers;
    const std::string key = settings.key();
    // Held while a router is built as well, so two threads asking for the same key cannot build
    // two.
    std::lock_guard l(m);
    for (auto it = routers.begin(); it != routers.end();)
        it = it->second.expired() ? routers.erase(it) : std::next(it);
    // operator[] adds an empty entry for a new key, whose lock() gives null. A router found here
    // keeps the settings it was built with, not those of this call.
    if (auto r = routers[key].lock())
        return r;
    auto r = std::make_shared<Router>(settings);
    routers[key] = r;
    return r;
}

BOOL Router::AttachClient(IServicePointClient* client, IServicePointRouter** router)
{
    return d->attach(client, router);
}

const Settings& Router::settings() const
{
    // Refers into the router and is valid only as long as it lives. An empty instance name has
    // been replaced by the host's name.
    return d->settings;
}

RouterStats Router::stats() const
{
    return d->stats();
}

bool Router::ready() const
{
    LinkStats s = d->link->stats();
    // Without a broker there is nothing to wait for, so the router is ready at once.
    return !s.enabled || s.settled;
}

bool Router::httpServing() const
{
    // There is no face at all when the port is 0 or less. False can also mean that another process
    // holds the port at the moment.
    return d->http && d->http->serving();
}

std::string Router::statusText() const
{
    return d->statusText();
}

} // namespace servicepoint
