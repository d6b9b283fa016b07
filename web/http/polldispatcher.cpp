/*
 * Runs a thread's Qt events in rounds built around one poll() call. Registered notifiers are kept
 * in m_watches, from which processEvents builds the poll set; markPending moves what poll()
 * reports into m_pending, and activateNotifiers delivers from that queue before the due timers of
 * m_timers fire. Other threads reach a round through the two atomic flags and the eventfd; the
 * remaining state has no lock and belongs to the dispatcher's own thread.
 */
#include "web/http/polldispatcher_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QtDebug>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using win::msg::Clock;

const char* typeName(int type)
{
    switch (type) {
    case QSocketNotifier::Read:
        return "Read";
    case QSocketNotifier::Write:
        return "Write";
    default:
        return "Exception";
    }
}

} // namespace

PollDispatcher::PollDispatcher(QObject* parent) : QAbstractEventDispatcher(parent)
{
    // Non-blocking, so that reading a counter that is already zero returns instead of stopping the
    // thread.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        qCritical("PollDispatcher: cannot create its wake-up descriptor: %s", strerror(errno));
}

PollDispatcher::~PollDispatcher()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool PollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    // An interrupt() from before this line loses its flag here, but its wakeUp() normally leaves
    // the eventfd readable, so poll() below still returns at once.
    m_interrupted.store(false, std::memory_order_relaxed);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool timers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool sockets = !(flags & QEventLoop::ExcludeSocketNotifiers);
    // Read after the posted events are sent, since one of them may have called interrupt(), as
    // ending a local event loop does.
    const bool mayWait = (flags & QEventLoop::WaitForMoreEvents) && !m_interrupted.load(std::memory_order_acquire);
    if (mayWait)
        emit aboutToBlock();
    // Read again because a slot of aboutToBlock or another thread may have interrupted meanwhile;
    // a later interrupt ends the poll() through the eventfd.
    if (m_interrupted.load(std::memory_order_acquire))
        return false;

    // 0 only looks at the descriptors. When waiting is allowed, a first timer due in 25 ms gives
    // 25 and no timer gives -1, which poll() takes as no limit; without a wake-up descriptor both
    // become 10.
    int timeout = 0;
    if (mayWait) {
        timeout = timers ? timerWait() : -1;
        // Without a descriptor to wake it, it may not sleep for ever.
        if (m_wakeFd < 0 && (timeout < 0 || timeout > 10))
            timeout = 10;
    }
    // The watched descriptors (the client socket's notifiers share one), then the wake-up
    // descriptor; the vector keeps its room from round to round. A local event loop's rounds,
    // run from the activations below, refill it: this round reads it only before them.
    std::vector<pollfd>& fds = m_fds;
    fds.clear();
    if (sockets) {
        for (const Watch& watch : m_watches) {
            short events = 0;
            if (watch.notifiers[QSocketNotifier::Read])
                events |= POLLIN;
            if (watch.notifiers[QSocketNotifier::Write])
                events |= POLLOUT;
            if (watch.notifiers[QSocketNotifier::Exception])
                events |= POLLPRI;
            fds.push_back(pollfd{watch.fd, events, 0});
        }
    }
    // Stays last, as fds.back() is read as the wake-up entry below. If the eventfd could not be
    // made, the entry holds -1, which poll() skips with revents 0.
    fds.push_back(pollfd{m_wakeFd, POLLIN, 0});

    int events = 0;
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
    // A signal (EINTR) is no failure: the round goes on to the notifiers still queued and the due
    // timers.
    if (ready < 0 && errno != EINTR)
        qWarning("PollDispatcher: poll failed: %s", strerror(errno));
    if (ready > 0) {
        const pollfd& wake = fds.back();
        if (wake.revents & POLLIN) {
            eventfd_t value = 0;
            (void)::eventfd_read(m_wakeFd, &value);
            // Cleared only after the read: the other way round, the read could swallow a new write
            // while the flag stayed true, and later wake-ups would write nothing. A wakeUp()
            // between the two writes nothing either, but its posted event is sent at the start of
            // the next round.
            m_wakePending.store(false, std::memory_order_release);
            ++events;
        }
        // Passes the descriptor, not the index: disabling a notifier in markPending can erase a
        // watch and shift the ones behind it.
        for (std::size_t i = 0; i + 1 < fds.size(); ++i)
            if (fds[i].revents)
                markPending(fds[i].fd, fds[i].revents);
    }
    // When notifiers are excluded, those queued by an outer round stay in m_pending for a later
    // one.
    if (sockets)
        events += activateNotifiers();
    if (timers)
        events += m_timers.fireDue(Clock::now());
    return events > 0;
}

bool PollDispatcher::hasPendingEvents()
{
    // What Qt's own dispatchers answer: whether events wait to be posted.
    return m_wakePending.load(std::memory_order_acquire);
}

void PollDispatcher::markPending(int fd, short revents)
{
    const auto watch = findWatch(fd);
    if (watch == m_watches.end())
        return;
    // poll() reports POLLHUP and POLLERR without being asked, so a hang-up alone queues both the
    // read and the write notifier of a descriptor.
    static const short kFlags[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI | POLLHUP | POLLERR};
    // Copied: disabling a notifier below changes the watch.
    QSocketNotifier* notifiers[3] = {watch->notifiers[0], watch->notifiers[1], watch->notifiers[2]};
    for (int type = 0; type < 3; ++type) {
        QSocketNotifier* notifier = notifiers[type];
        if (!notifier)
            continue;
        // poll() returns at once for an invalid descriptor, so a notifier left enabled would keep
        // the thread spinning.
        if (revents & POLLNVAL) {
            qWarning("QSocketNotifier: Invalid socket %d with type %s, disabling...", fd, typeName(type));
            notifier->setEnabled(false);
            continue;
        }
        // A notifier still queued from an outer round is not queued twice, so it gets one
        // activation for both.
        if ((revents & kFlags[type]) && std::find(m_pending.begin(), m_pending.end(), notifier) == m_pending.end())
            m_pending.push_back(notifier);
    }
}

int PollDispatcher::activateNotifiers()
{
    int activated = 0;
    QEvent event(QEvent::SockAct);
    // One at a time from the front: a notifier may run a local event loop whose rounds take
    // further ones, and may unregister others.
    while (!m_pending.empty()) {
        QSocketNotifier* notifier = m_pending.front();
        // Taken out before delivery, so that a nested round does not activate it again and no
        // iterator is held while the handler changes the queue.
        m_pending.erase(m_pending.begin());
        QCoreApplication::sendEvent(notifier, &event);
        ++activated;
    }
    return activated;
}

void PollDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const int type = notifier->type();
    auto watch = findWatch(fd);
    if (watch == m_watches.end()) {
        m_watches.push_back(Watch{fd, {nullptr, nullptr, nullptr}});
        watch = m_watches.end() - 1;
    }
    // The newer notifier takes the slot; the older one gets no more activations from this watch.
    if (watch->notifiers[type] && watch->notifiers[type] != notifier)
        qWarning("%s: Multiple socket notifiers for same socket %d and type %s", Q_FUNC_INFO, fd, typeName(type));
    watch->notifiers[type] = notifier;
}

void PollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const int type = notifier->type();
    // Done before the early return below: a notifier replaced in its watch may still be queued,
    // and its pointer must not outlive it there.
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), notifier), m_pending.end());
    const auto watch = findWatch(fd);
    if (watch == m_watches.end() || watch->notifiers[type] != notifier)
        return;
    watch->notifiers[type] = nullptr;
    // An empty watch would still be polled, and a hang-up on it would end every wait at once.
    if (!watch->notifiers[0] && !watch->notifiers[1] && !watch->notifiers[2])
        m_watches.erase(watch);
}

void PollDispatcher::registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject* object)
{
    m_timers.add(timerId, interval, timerType, object, Clock::now());
}

bool PollDispatcher::unregisterTimer(int timerId) { return m_timers.remove(timerId); }

bool PollDispatcher::unregisterTimers(QObject* object) { return m_timers.removeAll(object); }

QList<QAbstractEventDispatcher::TimerInfo> PollDispatcher::registeredTimers(QObject* object) const { return m_timers.of(object); }

int PollDispatcher::remainingTime(int timerId) { return m_timers.remaining(timerId, Clock::now()); }

// The iterator is good only until m_watches next grows or loses an entry.
std::vector<PollDispatcher::Watch>::iterator PollDispatcher::findWatch(int fd)
{
    return std::find_if(m_watches.begin(), m_watches.end(), [fd](const Watch& w) { return w.fd == fd; });
}

int PollDispatcher::timerWait() const
{
    const auto next = m_timers.nextDue();
    return next == Clock::time_point::max() ? -1 : win::msg::QtTimers::untilMs(next, Clock::now());
}

// The exchange lets one caller write for many: three wake-ups before the round reads the eventfd
// cost one write.
void PollDispatcher::wakeUp()
{
    if (m_wakeFd < 0 || m_wakePending.exchange(true, std::memory_order_acq_rel))
        return;
    (void)::eventfd_write(m_wakeFd, 1);
}

void PollDispatcher::interrupt()
{
    // The flag goes first, so a thread about to wait either sees it or finds the eventfd readable.
    m_interrupted.store(true, std::memory_order_release);
    wakeUp();
}

void PollDispatcher::flush() {}
