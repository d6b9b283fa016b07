#pragma once
// PollDispatcher: the event dispatcher of the connection handlers' threads. Not API.
//
// A handler thread waits on one client socket, its read timer and what other threads post to it;
// Qt's default dispatcher on this system runs every round of such a thread through glib's main
// context (prepare, query, poll, check and dispatch over several sources, each with its lock),
// which cost more than the rest of a small answer's own work. This one waits in one poll() on the
// registered sockets and an eventfd that other threads write to wake it, and serves, in each
// round, what Qt's own poll dispatcher serves: posted events first, then ready sockets, then due
// timers.
//
// What it keeps of Qt's behaviour:
// - Socket notifiers: a read notifier is activated on POLLIN, POLLHUP or POLLERR, a write notifier
//   on POLLOUT, POLLHUP or POLLERR, an exception notifier on POLLPRI, POLLHUP or POLLERR; a
//   descriptor the kernel calls invalid (POLLNVAL) disables its notifiers with a warning. A
//   notifier unregistered (disabled or deleted) while others are activated is not activated.
// - Timers (the table the mailbox threads' dispatcher keeps too, platform/winmsg/qttimers.h): a
//   timer fires no earlier than its interval; a repeating one is due again on the next multiple of
//   its interval. A timer whose event is being delivered does not fire again inside it (a local
//   event loop run from a timer event). Coarse and very coarse timers are kept as precisely as
//   precise ones.
// - Posted events and wake-ups: wakeUp() may be called from any thread; every posted event wakes
//   the thread, so a round never sleeps with an event posted before it. interrupt() makes the
//   round that runs, or the next, return without waiting.
// - Local event loops (QEventLoop::exec inside an event) run rounds of their own on the same
//   dispatcher; notifiers found ready by an outer round and not yet activated are activated by
//   whichever round comes first.
//
// Threads: every operation but wakeUp() and interrupt() is called on the dispatcher's own thread
// (Qt makes sure of that); those two from any thread.
#include "platform/winmsg/qttimers.h"

#include <QAbstractEventDispatcher>

#include <atomic>
#include <poll.h>
#include <vector>

class QSocketNotifier;

class PollDispatcher final : public QAbstractEventDispatcher {
public:
    explicit PollDispatcher(QObject* parent = nullptr);
    ~PollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    bool hasPendingEvents() override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;
    void flush() override;

private:
    // The notifiers of one descriptor, by QSocketNotifier::Type (Read, Write, Exception).
    struct Watch {
        int fd;
        QSocketNotifier* notifiers[3];
    };
    void markPending(int fd, short revents);
    int activateNotifiers();
    // Milliseconds until the first timer that may fire is due: 0 when one is due, -1 when none.
    int timerWait() const;
    std::vector<Watch>::iterator findWatch(int fd);

    std::vector<Watch> m_watches;
    std::vector<pollfd> m_fds; // one round's poll() set
    win::msg::QtTimers m_timers;
    // Notifiers found ready and not yet activated (shared by the rounds of local event loops).
    std::vector<QSocketNotifier*> m_pending;
    int m_wakeFd = -1;
    std::atomic<bool> m_wakePending{false};
    std::atomic<bool> m_interrupted{false};
};
