#include "platform/servicepoint/channel.h"

#include <utility>

namespace servicepoint {

Channel::Channel(ChannelOwner& owner, IServicePointClient* client, std::string service, Limits limits)
    : m_owner(owner), m_client(client), m_service(std::move(service)), m_limits(limits)
{
    m_stats.service = m_service;
}

Channel::~Channel()
{
    stopNotifier();
}

void Channel::start()
{
    std::lock_guard tl(m_threadMutex);
    if (m_notifier.joinable())
        return;
    m_notifier = std::thread([self = shared_from_this()] {
        self->notifierLoop();
        std::lock_guard l(self->m_mutex);
        self->m_notifierDone = true;
        self->m_cv.notify_all();
    });
    m_notifierId = m_notifier.get_id();
}

bool Channel::enter()
{
    std::lock_guard l(m_mutex);
    if (m_state != State::Open)
        return false;
    ++m_calls;
    return true;
}

void Channel::leave(int sent)
{
    std::lock_guard l(m_mutex);
    if (sent > 0)
        ++m_stats.sent;
    else if (sent == 0)
        ++m_stats.refused;
    // Only a closing router waits for the calls to end.
    if (--m_calls == 0 && m_state == State::Closed)
        m_cv.notify_all();
}

int Channel::Send(const char* host, const char* service, const char* query, int queryLength, const char* context,
                  int contextLength, const char* body, int bodyLength)
{
    if (!enter())
        return 0;
    struct Leave {
        Channel* c;
        int result = 0;
        ~Leave() { c->leave(result); }
    } leave{this};

    auto badText = [](const char* p, int n) { return n < 0 || (!p && n > 0); };
    if (!host || !*host || !service || !*service || badText(query, queryLength) ||
        badText(context, contextLength) || badText(body, bodyLength)) {
        m_owner.trace("servicepoint: a send of " + m_service + " was refused: missing host or service, or a bad length");
        return 0;
    }
    Message m;
    if (queryLength > 0)
        m.data.assign(query, static_cast<std::size_t>(queryLength));
    if (contextLength > 0)
        m.context.assign(context, static_cast<std::size_t>(contextLength));
    if (bodyLength > 0)
        m.body.assign(body, static_cast<std::size_t>(bodyLength));
    m.fromService = m_service;
    leave.result = m_owner.route(*this, host, service, std::move(m));
    return leave.result;
}

BOOL Channel::Read(CString& query, CString& context, CString& body, int& more)
{
    ServicePointSender sender;
    return ReadFrom(query, context, body, more, sender);
}

BOOL Channel::ReadFrom(CString& query, CString& context, CString& body, int& more, ServicePointSender& sender)
{
    Message m;
    {
        std::lock_guard l(m_mutex);
        if (m_state != State::Open || m_queue.empty()) {
            m_armed = true;
            more = 0;
            query.Empty();
            context.Empty();
            body.Empty();
            sender = ServicePointSender{};
            return FALSE;
        }
        m = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= m.size();
        ++m_stats.read;
        more = m_queue.empty() ? 0 : 1;
        if (m_queue.empty())
            m_armed = true;
    }
    query = CString(std::move(m.data));
    context = CString(std::move(m.context));
    body = CString(std::move(m.body));
    sender.host = CString(std::move(m.fromHost));
    sender.service = CString(std::move(m.fromService));
    sender.routerEvent = m.routerEvent ? TRUE : FALSE;
    return TRUE;
}

void Channel::Detach()
{
    auto self = shared_from_this(); // the router lets go of the channel below
    {
        std::lock_guard l(m_mutex);
        if (m_state != State::Open)
            return;
        m_state = State::Detached;
        m_queue.clear();
        m_queuedBytes = 0;
        ++m_calls; // the router may not go away while it forgets this channel
    }
    m_owner.detached(*this);
    leave(-1);
    stopNotifier();
    awaitDirectCall();
}

Channel::Push Channel::push(const Message& message, bool byCaller)
{
    return pushImpl(message, byCaller);
}

Channel::Push Channel::push(Message&& message, bool byCaller)
{
    return pushImpl(std::move(message), byCaller);
}

template <class M>
Channel::Push Channel::pushImpl(M&& message, bool byCaller)
{
    std::string dropTrace;
    {
        std::lock_guard l(m_mutex);
        if (m_state != State::Open)
            return Push::Refused;
        std::size_t size = message.size();
        if (m_queue.size() >= m_limits.messages || m_queuedBytes + size > m_limits.bytes) {
            ++m_stats.dropped;
            auto now = std::chrono::steady_clock::now();
            if (m_stats.dropped == 1 || now - m_lastDropTrace >= std::chrono::seconds(1)) {
                m_lastDropTrace = now;
                dropTrace = "servicepoint: the queue of " + m_service + " is full (" +
                            std::to_string(m_queue.size()) + " waiting); " + std::to_string(m_stats.dropped) +
                            " message(s) dropped so far";
                ++m_calls; // the router stays while the line is written
            }
        } else {
            m_queue.push_back(std::forward<M>(message));
            m_queuedBytes += size;
            ++m_stats.received;
            if (!m_armed)
                return Push::Queued;
            m_armed = false;
            if (byCaller && m_direct && !m_calling && !m_notify)
                return Push::Deliver;
            m_notify = true;
            m_cv.notify_all();
            return Push::Queued;
        }
    }
    if (!dropTrace.empty()) {
        m_owner.trace(dropTrace);
        leave(-1);
    }
    return Push::Refused;
}

void Channel::deliver()
{
    {
        std::lock_guard l(m_mutex);
        if (m_state != State::Open || m_stopping)
            return;
        if (m_calling) {
            // The running call may already have read past this arrival; the notifier calls again
            // after it, and a reader that finds nothing loses nothing.
            m_notify = true;
            m_cv.notify_all();
            return;
        }
        m_calling = true;
        m_callingThread = std::this_thread::get_id();
    }
    if (m_client)
        m_client->DataReady();
    std::lock_guard l(m_mutex);
    m_calling = false;
    m_callingThread = {};
    if (m_notify || m_stopping)
        m_cv.notify_all();
}

void Channel::setDirect(bool on)
{
    std::lock_guard l(m_mutex);
    m_direct = on;
}

void Channel::closeByRouter()
{
    bool wasOpen;
    {
        std::unique_lock l(m_mutex);
        wasOpen = m_state == State::Open;
        m_state = State::Closed;
        m_queue.clear();
        m_queuedBytes = 0;
        m_cv.wait(l, [this] { return m_calls == 0; });
    }
    stopNotifier(true);
    awaitDirectCall();
    if (wasOpen && m_client)
        m_client->ReleaseFromRouter();
}

ClientStats Channel::stats() const
{
    std::lock_guard l(m_mutex);
    ClientStats s = m_stats;
    s.queued = m_queue.size();
    return s;
}

void Channel::notifierLoop()
{
    std::unique_lock l(m_mutex);
    for (;;) {
        m_cv.wait(l, [this] { return (m_notify && !m_calling) || m_stopping; });
        if (m_stopping)
            return;
        m_notify = false;
        m_calling = true;
        m_callingThread = std::this_thread::get_id();
        l.unlock();
        if (m_client)
            m_client->DataReady();
        l.lock();
        m_calling = false;
        m_callingThread = {};
    }
}

void Channel::stopNotifier(bool traceStall)
{
    std::unique_lock l(m_mutex);
    m_stopping = true;
    m_cv.notify_all();
    l.unlock();
    std::lock_guard tl(m_threadMutex);
    if (!m_notifier.joinable())
        return;
    if (std::this_thread::get_id() == m_notifierId) {
        // Called from inside DataReady: the thread ends when it returns, holding the channel.
        m_notifier.detach();
        return;
    }
    l.lock();
    // A client stuck in DataReady does not hold the router: its thread finishes on its own.
    const bool done = m_cv.wait_for(l, kNotifierStopWait, [this] { return m_notifierDone; });
    l.unlock();
    if (done) {
        m_notifier.join();
        return;
    }
    m_notifier.detach();
    if (traceStall) // the router is there only while it closes its channels
        m_owner.trace("servicepoint: " + m_service + " did not return from DataReady in time; the router goes on without it");
}

void Channel::awaitDirectCall()
{
    std::unique_lock l(m_mutex);
    const auto self = std::this_thread::get_id();
    // A client that detaches from inside its own DataReady cannot wait for it.
    if (!m_calling || m_callingThread == self)
        return;
    m_cv.wait_for(l, kNotifierStopWait, [&] { return !m_calling || m_callingThread == self; });
}

} // namespace servicepoint
