#include "platform/winmsg/qtbridge.h"
#include "platform/winmsg/qttimers.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <poll.h>
#include <unistd.h>

namespace win::msg {

namespace {

constexpr int kBatch = 256; // posted messages per round of a Qt loop
constexpr auto kSocketPoll = std::chrono::milliseconds(5);

bool isProcessMainThread() { return ::gettid() == ::getpid(); }

QEvent::Type pumpEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Qt's main thread is the first thread that touches Qt's thread data. Touch it on the main
// thread while the library loads, before any mailbox thread can.
void adoptMainThread()
{
    if (isProcessMainThread())
        QThread::currentThread();
}
Q_CONSTRUCTOR_FUNCTION(adoptMainThread)

// When an application object is created, the main thread's queue (if it has one) gets its pump.
void attachMainQueue()
{
    if (ThreadQueue* q = ThreadQueue::currentIfAny())
        attachQt(*q);
}
Q_COREAPP_STARTUP_FUNCTION(attachMainQueue)

} // namespace

// The event dispatcher of threads that had none: the thread's queue is its only wait.
class MailboxDispatcher final : public QAbstractEventDispatcher {
public:
    explicit MailboxDispatcher(QueuePtr queue) : queue_(std::move(queue)) {}
    ~MailboxDispatcher() override
    {
        if (queue_->dispatcher == this)
            queue_->dispatcher = nullptr;
    }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override
    {
        interrupted_.store(false);
        emit awake();
        for (;;) {
            bool did = serveQt(!(flags & QEventLoop::X11ExcludeTimers), !(flags & QEventLoop::ExcludeSocketNotifiers));
            bool served = false;
            serveFromQtLoop(*queue_, served); // input left over is served by the next call
            did |= served;
            if (did || !(flags & QEventLoop::WaitForMoreEvents) || interrupted_.load())
                return did;
            emit aboutToBlock();
            std::vector<WaitablePtr> none;
            queue_->wait(none, false, INFINITE, QS_ALLINPUT | kQsQt, false);
            emit awake();
        }
    }

    bool hasPendingEvents() override { return queue_->qtWakePending() || queue_->hasInput(); }

    void registerSocketNotifier(QSocketNotifier* notifier) override { notifiers_.push_back(notifier); }
    void unregisterSocketNotifier(QSocketNotifier* notifier) override
    {
        notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
    }

    void registerTimer(int timerId, int interval, Qt::TimerType type, QObject* object) override
    {
        timers_.add(timerId, interval, type, object, Clock::now());
    }
    bool unregisterTimer(int timerId) override { return timers_.remove(timerId); }
    bool unregisterTimers(QObject* object) override { return timers_.removeAll(object); }
    QList<TimerInfo> registeredTimers(QObject* object) const override { return timers_.of(object); }
    int remainingTime(int timerId) override { return timers_.remaining(timerId, Clock::now()); }

    void wakeUp() override { queue_->qtWakeUp(); }
    void interrupt() override
    {
        interrupted_.store(true);
        wakeUp();
    }
    void flush() override {}

    // Posted Qt events, due Qt timers, ready sockets.
    bool serveQt(bool timers = true, bool sockets = true)
    {
        bool did = false;
        if (queue_->takeQtWake()) {
            QCoreApplication::sendPostedEvents();
            did = true;
        }
        if (timers)
            did |= timers_.fireDue(Clock::now()) > 0;
        if (sockets)
            did |= pollSockets();
        return did;
    }

    Clock::time_point nextDue() const
    {
        auto next = timers_.nextDue();
        if (!notifiers_.empty())
            next = std::min(next, lastPoll_ + kSocketPoll);
        return next;
    }

private:
    bool pollSockets()
    {
        if (notifiers_.empty())
            return false;
        lastPoll_ = Clock::now();
        std::vector<pollfd> fds;
        fds.reserve(notifiers_.size());
        for (QSocketNotifier* n : notifiers_) {
            short events = n->type() == QSocketNotifier::Read    ? POLLIN
                           : n->type() == QSocketNotifier::Write ? POLLOUT
                                                                 : POLLPRI;
            fds.push_back(pollfd{static_cast<int>(n->socket()), events, 0});
        }
        if (::poll(fds.data(), fds.size(), 0) <= 0)
            return false;
        std::vector<QSocketNotifier*> ready;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents)
                ready.push_back(notifiers_[i]);
        for (QSocketNotifier* n : ready) {
            // An earlier notification may have disabled or deleted it.
            if (std::find(notifiers_.begin(), notifiers_.end(), n) == notifiers_.end())
                continue;
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(n, &event);
        }
        return !ready.empty();
    }

    QueuePtr queue_;
    QtTimers timers_;
    std::vector<QSocketNotifier*> notifiers_;
    Clock::time_point lastPoll_{};
    std::atomic<bool> interrupted_{false};
};

namespace {

// Serves the queue of a thread whose loop is Qt's own.
class QueuePump final : public QObject {
public:
    explicit QueuePump(QueuePtr queue) : queue_(std::move(queue)) {}

    bool event(QEvent* e) override
    {
        if (e->type() == pumpEventType()) {
            queue_->pumpDelivered();
            serve();
            return true;
        }
        if (e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e)->timerId() == timerId_) {
            killTimer(timerId_);
            timerId_ = 0;
            serve();
            return true;
        }
        return QObject::event(e);
    }

private:
    void serve()
    {
        bool served = false;
        if (serveFromQtLoop(*queue_, served))
            queue_->requestPump();
        schedule();
    }

    // Keeps a Qt timer running to the next mailbox timer.
    void schedule()
    {
        const auto due = queue_->nextTimerDue();
        if (timerId_ && due == timerDue_)
            return;
        if (timerId_) {
            killTimer(timerId_);
            timerId_ = 0;
        }
        timerDue_ = due;
        if (due != Clock::time_point::max())
            timerId_ = startTimer(static_cast<int>(std::min<DWORD>(millisecondsUntil(due, Clock::now()), 0x7FFFFFFF)),
                                  Qt::PreciseTimer);
    }

    QueuePtr queue_;
    int timerId_ = 0;
    Clock::time_point timerDue_{};
};

} // namespace

void attachQt(ThreadQueue& q)
{
    QThread* thread = QThread::currentThread();
    QAbstractEventDispatcher* existing = thread->eventDispatcher();
    if (!existing) {
        const QCoreApplication* app = QCoreApplication::instance();
        if (isProcessMainThread() || (app && app->thread() == thread))
            return;
        auto* ours = new MailboxDispatcher(q.shared_from_this());
        thread->setEventDispatcher(ours);
        if (thread->eventDispatcher() == ours)
            q.dispatcher = ours;
        else
            delete ours;
        return;
    }
    if (auto* ours = dynamic_cast<MailboxDispatcher*>(existing)) {
        q.dispatcher = ours;
        return;
    }
    if (q.hasPump()) {
        // A new application object on a thread that had one before: a pump event posted under
        // the old one went with it, and the queue would wait for it for ever. Post it anew.
        q.setPump(q.takePump());
        return;
    }
    auto* pump = new QueuePump(q.shared_from_this());
    if (!isProcessMainThread()) {
        // QThread::wait() returns before the thread's own end: the queue ends with the QThread
        // so that its windows are gone once wait() has returned.
        std::weak_ptr<ThreadQueue> weak = q.shared_from_this();
        QObject::connect(
            thread, &QThread::finished, pump,
            [weak, pump] {
                auto queue = weak.lock();
                if (!queue)
                    return;
                // Deleted at once: a deferred deletion posted while the thread finishes is never
                // delivered, and the pump and the queue it holds would outlive the thread.
                if (queue->takePump() == pump)
                    delete pump;
                queue->endThread();
            },
            Qt::DirectConnection);
    }
    q.setPump(pump);
}

void detachQt(ThreadQueue& q)
{
    delete q.takePump();
    q.dispatcher = nullptr;
}

void postPump(QObject* pump) { QCoreApplication::postEvent(pump, new QEvent(pumpEventType())); }

bool serveFromQtLoop(ThreadQueue& q, bool& served)
{
    served = q.serveSent();
    // Outside a running loop (processEvents called by hand) a quit stays for the message loop.
    const bool inLoop = QThread::currentThread()->loopLevel() > 0;
    const Filter all;
    MSG m;
    for (int n = 0; n < kBatch; ++n) {
        switch (q.fetch(m, all, true, inLoop)) {
        case Fetch::None:
            return false;
        case Fetch::Quit:
            served = true;
            QThread::currentThread()->exit(static_cast<int>(m.wParam));
            return false;
        case Fetch::Message:
            served = true;
            DispatchMessageA(&m);
            break;
        }
        q.serveSent();
    }
    return true;
}

bool serveQtEvents(ThreadQueue& q) { return q.dispatcher ? q.dispatcher->serveQt() : false; }

Clock::time_point nextQtTimerDue(const ThreadQueue& q)
{
    return q.dispatcher ? q.dispatcher->nextDue() : Clock::time_point::max();
}

} // namespace win::msg
