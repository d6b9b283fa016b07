#include "web/http/polldispatcher_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

qint64 nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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
    m_interrupted.store(false, std::memory_order_relaxed);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool timers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool sockets = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool mayWait = (flags & QEventLoop::WaitForMoreEvents) && !m_interrupted.load(std::memory_order_acquire);
    if (mayWait)
        emit aboutToBlock();
    if (m_interrupted.load(std::memory_order_acquire))
        return false;

    int timeout = 0;
    if (mayWait) {
        timeout = timers ? timerWait() : -1;
        // Without a descriptor to wake it, it may not sleep for ever.
        if (m_wakeFd < 0 && (timeout < 0 || timeout > 10))
            timeout = 10;
    }
    // A few descriptors: the client socket's notifiers share one, and the wake-up descriptor.
    pollfd stackFds[8];
    std::vector<pollfd> heapFds;
    const std::size_t count = (sockets ? m_watches.size() : 0) + 1;
    pollfd* fds = stackFds;
    if (count > sizeof stackFds / sizeof stackFds[0]) {
        heapFds.resize(count);
        fds = heapFds.data();
    }
    std::size_t used = 0;
    if (sockets) {
        for (const Watch& watch : m_watches) {
            short events = 0;
            if (watch.notifiers[QSocketNotifier::Read])
                events |= POLLIN;
            if (watch.notifiers[QSocketNotifier::Write])
                events |= POLLOUT;
            if (watch.notifiers[QSocketNotifier::Exception])
                events |= POLLPRI;
            fds[used++] = pollfd{watch.fd, events, 0};
        }
    }
    fds[used++] = pollfd{m_wakeFd, POLLIN, 0};

    int events = 0;
    const int ready = ::poll(fds, nfds_t(used), timeout);
    if (ready < 0 && errno != EINTR)
        qWarning("PollDispatcher: poll failed: %s", strerror(errno));
    if (ready > 0) {
        const pollfd& wake = fds[used - 1];
        if (wake.revents & POLLIN) {
            eventfd_t value = 0;
            (void)::eventfd_read(m_wakeFd, &value);
            m_wakePending.store(false, std::memory_order_release);
            ++events;
        }
        for (std::size_t i = 0; i + 1 < used; ++i)
            if (fds[i].revents)
                markPending(fds[i].fd, fds[i].revents);
    }
    if (sockets)
        events += activateNotifiers();
    if (timers)
        events += activateTimers();
    return events > 0;
}

bool PollDispatcher::hasPendingEvents()
{
    // What Qt's own dispatchers answer: whether events wait to be posted.
    return m_wakePending.load(std::memory_order_acquire);
}

void PollDispatcher::markPending(int fd, short revents)
{
    const auto watch = std::find_if(m_watches.begin(), m_watches.end(), [fd](const Watch& w) { return w.fd == fd; });
    if (watch == m_watches.end())
        return;
    static const short kFlags[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI | POLLHUP | POLLERR};
    // Copied: disabling a notifier below changes the watch.
    QSocketNotifier* notifiers[3] = {watch->notifiers[0], watch->notifiers[1], watch->notifiers[2]};
    for (int type = 0; type < 3; ++type) {
        QSocketNotifier* notifier = notifiers[type];
        if (!notifier)
            continue;
        if (revents & POLLNVAL) {
            qWarning("QSocketNotifier: Invalid socket %d with type %s, disabling...", fd, typeName(type));
            notifier->setEnabled(false);
            continue;
        }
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
    auto watch = std::find_if(m_watches.begin(), m_watches.end(), [fd](const Watch& w) { return w.fd == fd; });
    if (watch == m_watches.end()) {
        m_watches.push_back(Watch{fd, {nullptr, nullptr, nullptr}});
        watch = m_watches.end() - 1;
    }
    if (watch->notifiers[type] && watch->notifiers[type] != notifier)
        qWarning("%s: Multiple socket notifiers for same socket %d and type %s", Q_FUNC_INFO, fd, typeName(type));
    watch->notifiers[type] = notifier;
}

void PollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const int type = notifier->type();
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), notifier), m_pending.end());
    const auto watch = std::find_if(m_watches.begin(), m_watches.end(), [fd](const Watch& w) { return w.fd == fd; });
    if (watch == m_watches.end() || watch->notifiers[type] != notifier)
        return;
    watch->notifiers[type] = nullptr;
    if (!watch->notifiers[0] && !watch->notifiers[1] && !watch->notifiers[2])
        m_watches.erase(watch);
}

void PollDispatcher::registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject* object)
{
    const qint64 now = nowMs();
    Timer timer{timerId, interval, timerType, object, now + interval, false};
    if (timerType == Qt::VeryCoarseTimer) {
        // Whole seconds, rounded, due on a second's boundary of the clock (as Qt's own).
        timer.interval = (interval + 500) / 1000 * 1000;
        timer.due = (now + 500) / 1000 * 1000 + timer.interval;
    }
    m_timers.push_back(timer);
}

bool PollDispatcher::unregisterTimer(int timerId)
{
    const auto timer = findTimer(timerId);
    if (timer == m_timers.end())
        return false;
    m_timers.erase(timer);
    return true;
}

bool PollDispatcher::unregisterTimers(QObject* object)
{
    const auto end = std::remove_if(m_timers.begin(), m_timers.end(), [object](const Timer& t) { return t.object == object; });
    const bool any = end != m_timers.end();
    m_timers.erase(end, m_timers.end());
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> PollDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> list;
    for (const Timer& timer : m_timers)
        if (timer.object == object)
            list.append(TimerInfo(timer.id, timer.interval, timer.type));
    return list;
}

int PollDispatcher::remainingTime(int timerId)
{
    const auto timer = findTimer(timerId);
    if (timer == m_timers.end())
        return -1;
    return int(qBound<qint64>(0, timer->due - nowMs(), INT_MAX));
}

std::vector<PollDispatcher::Timer>::iterator PollDispatcher::findTimer(int timerId)
{
    return std::find_if(m_timers.begin(), m_timers.end(), [timerId](const Timer& t) { return t.id == timerId; });
}

int PollDispatcher::timerWait() const
{
    qint64 first = -1;
    for (const Timer& timer : m_timers)
        if (!timer.delivering && (first < 0 || timer.due < first))
            first = timer.due;
    if (first < 0)
        return -1;
    return int(qBound<qint64>(0, first - nowMs(), INT_MAX));
}

int PollDispatcher::activateTimers()
{
    if (m_timers.empty())
        return 0;
    const qint64 now = nowMs();
    // The timers due now, by id: an event may stop or start timers, its own included.
    int dueIds[16];
    std::vector<int> moreIds;
    int due = 0;
    for (const Timer& timer : m_timers) {
        if (timer.delivering || timer.due > now)
            continue;
        if (due < 16)
            dueIds[due] = timer.id;
        else
            moreIds.push_back(timer.id);
        ++due;
    }
    for (int i = 0; i < due; ++i) {
        const int id = i < 16 ? dueIds[i] : moreIds[std::size_t(i - 16)];
        auto timer = findTimer(id);
        if (timer == m_timers.end() || timer->delivering)
            continue;
        timer->due += timer->interval;
        if (timer->due <= now)
            timer->due = now + timer->interval;
        timer->delivering = true;
        QObject* object = timer->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        // The event may have killed the timer, and started another under the same id.
        timer = findTimer(id);
        if (timer != m_timers.end())
            timer->delivering = false;
    }
    return due;
}

void PollDispatcher::wakeUp()
{
    if (m_wakeFd < 0 || m_wakePending.exchange(true, std::memory_order_acq_rel))
        return;
    (void)::eventfd_write(m_wakeFd, 1);
}

void PollDispatcher::interrupt()
{
    m_interrupted.store(true, std::memory_order_release);
    wakeUp();
}

void PollDispatcher::flush() {}
