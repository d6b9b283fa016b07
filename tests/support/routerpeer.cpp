/*
 * Plays a scripted service on the router: DataReady pulls each waiting message, shows it to the
 * observer, records it, lets handle answer it and then wakes waitFor. Test threads add rules and
 * read the record meanwhile, so one mutex guards the router pointer, the rules and the record. It
 * is released before the observer or a script runs, which leaves both free to call back into the
 * peer. A second mutex is held over the whole reading loop.
 */
#include "tests/support/routerpeer.h"

#include "platform/servicepoint/router.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

// By the time `attach` runs, every member is initialised, so the router may already call back. An
// empty or refusing `attach` leaves the pointer null: attached() and send() then answer false.
RouterPeer::RouterPeer(Attach attach, std::string service, std::string ownHost)
    : m_service(std::move(service)), m_host(std::move(ownHost))
{
    // The router sets the pointer before its first DataReady can come.
    if (attach && !attach(this, &m_router))
        m_router = nullptr;
}

RouterPeer::RouterPeer(servicepoint::Router& router, std::string service, std::string ownHost)
    : RouterPeer([&router](IServicePointClient* c, IServicePointRouter** r) { return router.AttachClient(c, r); },
                 std::move(service), std::move(ownHost))
{
}

RouterPeer::~RouterPeer()
{
    IServicePointRouter* r;
    {
        std::lock_guard l(m_mutex);
        r = m_router;
        m_router = nullptr;
    }
    // Called with the mutex free, since ReleaseFromRouter takes the same non-recursive mutex and
    // would block if it came from within Detach.
    if (r)
        r->Detach();
}

bool RouterPeer::attached() const
{
    std::lock_guard l(m_mutex);
    return m_router != nullptr;
}

void RouterPeer::on(std::string dataPrefix, std::vector<Reply> replies)
{
    on(std::move(dataPrefix), [replies = std::move(replies)](const PeerMessage&) { return replies; });
}

void RouterPeer::on(std::string dataPrefix, Script script)
{
    std::lock_guard l(m_mutex);
    // Order matters, as handle takes the first match: with "get" added before "getall", a request
    // "getall=1" goes to "get".
    m_rules.push_back({std::move(dataPrefix), std::move(script)});
}

void RouterPeer::answerPings(bool answer, std::string name)
{
    std::lock_guard l(m_mutex);
    m_answerPings = answer;
    m_pingName = std::move(name);
}

void RouterPeer::onReceived(std::function<void(const PeerMessage&)> observer)
{
    std::lock_guard l(m_mutex);
    m_observer = std::move(observer);
}

std::vector<PeerMessage> RouterPeer::received() const
{
    std::lock_guard l(m_mutex);
    return m_received;
}

std::vector<PeerMessage> RouterPeer::messages() const
{
    std::lock_guard l(m_mutex);
    std::vector<PeerMessage> out;
    for (const PeerMessage& m : m_received)
        if (!m.isLoopEvent())
            out.push_back(m);
    return out;
}

// `match` runs with the mutex held, so it must not call the peer's locking methods such as
// received() or send().
bool RouterPeer::waitFor(const std::function<bool(const PeerMessage&)>& match, std::chrono::milliseconds timeout,
                         PeerMessage* found) const
{
    std::unique_lock l(m_mutex);
    std::size_t checked = 0;
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // `checked` survives the waits, so each message is tested once. The bound is m_handled,
        // not the record's size, which leaves out a message still being answered.
        for (; checked < m_handled; ++checked) {
            if (match(m_received[checked])) {
                if (found)
                    *found = m_received[checked];
                return true;
            }
        }
        // Tested after the scan, so even a zero timeout looks at what is already there.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        m_cv.wait_until(l, until);
    }
}

bool RouterPeer::send(const std::string& host, const std::string& service, const std::string& data,
                      const std::string& context, const std::string& body)
{
    // Held through Send, so the pointer cannot be cleared between the check and the call.
    std::lock_guard l(m_mutex);
    if (!m_router)
        return false;
    return m_router->Send(host.c_str(), service.c_str(), data.data(), static_cast<int>(data.size()), context.data(),
                          static_cast<int>(context.size()), body.data(), static_cast<int>(body.size())) != 0;
}

bool RouterPeer::send(const servicepoint::Outgoing& o)
{
    return send(o.host, o.service, o.data, o.context, o.body);
}

std::string RouterPeer::context() const
{
    return "?host=" + m_host + "&service=" + m_service;
}

void RouterPeer::GetServiceName(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return;
    // Leaves room for the terminator: "rt_tyvela" in a buffer of 4 becomes "rt_".
    std::size_t n = std::min<std::size_t>(m_service.size(), size - 1);
    std::memcpy(buffer, m_service.data(), n);
    buffer[n] = '\0';
}

void RouterPeer::DataReady()
{
    std::lock_guard reader(m_readMutex);
    for (;;) {
        CString data, context, body;
        ServicePointSender from;
        int more = 0;
        BOOL got;
        {
            std::lock_guard l(m_mutex);
            if (!m_router)
                return;
            got = m_router->ReadFrom(data, context, body, more, from);
        }
        if (!got)
            return;
        PeerMessage m{data.toStdString(), context.toStdString(), body.toStdString(), from.host.toStdString(),
                      from.service.toStdString(), from.routerEvent != FALSE};
        std::function<void(const PeerMessage&)> observer;
        {
            std::lock_guard l(m_mutex);
            observer = m_observer;
        }
        // The message is not in received() yet, and a rule the observer adds now can still answer
        // it.
        if (observer)
            observer(m);
        // Recorded before it is answered: whoever holds the answer finds the request among the
        // messages. Waiters are woken once the answer has gone.
        {
            std::lock_guard l(m_mutex);
            m_received.push_back(m);
        }
        handle(m);
        {
            std::lock_guard l(m_mutex);
            // Loop events and messages without a rule count too, so waitFor can find them.
            ++m_handled;
        }
        m_cv.notify_all();
        if (!more)
            return;
    }
}

void RouterPeer::ReleaseFromRouter()
{
    std::lock_guard l(m_mutex);
    m_router = nullptr;
}

void RouterPeer::handle(const PeerMessage& m)
{
    if (m.isLoopEvent())
        return;
    servicepoint::Message request{m.data, m.context, m.body, m.senderHost, m.senderService};
    Script script;
    bool ping = false;
    std::string pingName;
    {
        std::lock_guard l(m_mutex);
        ping = m_answerPings && m.data.starts_with("ping=");
        pingName = m_pingName.empty() ? m_host : m_pingName;
        // Rules for "ping=" are reached only while automatic ping answers are off.
        if (!ping) {
            for (const Rule& r : m_rules) {
                if (m.data.starts_with(r.prefix)) {
                    script = r.script;
                    break;
                }
            }
        }
    }
    if (ping) {
        if (auto a = servicepoint::answerTo(request, m_host, m_service, "echo=" + pingName))
            send(*a);
        return;
    }
    if (!script)
        return;
    std::vector<Reply> replies = script(m);
    if (auto pr = servicepoint::prefixRequest(request)) {
        // With three replies only i = 2 is flagged as last; with none, nothing is sent, not even
        // an end mark.
        for (std::size_t i = 0; i < replies.size(); ++i)
            send(servicepoint::prefixAnswer(*pr, replies[i].data, replies[i].body, i + 1 == replies.size()));
        return;
    }
    for (const Reply& r : replies)
        if (auto a = servicepoint::answerTo(request, m_host, m_service, r.data, r.body))
            send(*a);
}

} // namespace testsupport
