/*
 * Keeps one thread's posted messages, sent messages, timers and quit flag, and puts the thread to
 * sleep until some of them need handling. Producers change this state under the queue's lock, note
 * in a Notice whom to wake, and call deliver() after releasing it. The owner thread sleeps in
 * wait() and takes input out with serveSent() and fetch(). Two views of the input drive the waits:
 * changeBits_ tells what came since the owner last looked, wakeBitsLocked() what is there now. A
 * queue is born in current() on first use and ends in endThread(), after which it refuses new
 * input.
 */
#include "platform/winmsg/queue.h"

#include "platform/win/threads.h"
#include "platform/winmsg/qtbridge.h"
#include "platform/winmsg/window.h"

#include <algorithm>
#include <unordered_map>

namespace win::msg {

namespace {

// Applies to each queue separately. post() reads it for every message, so a lower limit takes
// effect at once but drops nothing already queued.
std::atomic<std::size_t> g_postLimit{10000};
std::atomic<UINT_PTR> g_nextThreadTimer{1};

constexpr DWORD kPostedBits = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
constexpr auto kHungAfter = std::chrono::seconds(5);

// Holds weak pointers, so being listed here does not keep a queue alive.
struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

Registry& registry()
{
    static Registry* r = new Registry; // used by threads that end during static teardown
    return *r;
}

// Stands in once a thread's slot is gone: current() returns a reference and so needs some object,
// and the dead flag makes post(), send() and setTimer() refuse.
ThreadQueue& deadQueue()
{
    static QueuePtr* q = new QueuePtr(std::make_shared<ThreadQueue>(0, true));
    return **q;
}

// A plain bool outside QueueSlot, because it has to stay readable after the slot has been
// destroyed.
thread_local bool t_ended = false;
thread_local bool t_inSend = false;

// Holds the thread's queue; its destructor runs when the thread ends.
struct QueueSlot {
    QueuePtr queue;
    ~QueueSlot()
    {
        // Set first, so that code reached from endThread() which asks for the current queue gets
        // the dead one instead of the slot being destroyed.
        t_ended = true;
        if (queue)
            queue->endThread();
    }
};
thread_local QueueSlot t_slot;

} // namespace

DWORD tickCount()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the tick wraps to 0 after about 49.7 days; compare ticks
    // by subtraction.
    return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

DWORD millisecondsUntil(Clock::time_point t, Clock::time_point now)
{
    const std::int64_t ms = wholeMillisecondsUntil(t, now);
    // INFINITE is the largest DWORD and would turn a long but finite wait into an endless one, so
    // the result stops one below it.
    return ms >= static_cast<std::int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

bool Filter::matches(const MSG& m) const
{
    if (m.message == WM_QUIT)
        return true;
    // Both bounds zero means no range check; otherwise both ends are inclusive.
    if ((min || max) && (m.message < min || m.message > max))
        return false;
    if (threadOnly)
        return m.hwnd == nullptr;
    if (windows)
        return std::find(windows->begin(), windows->end(), m.hwnd) != windows->end();
    return true;
}

// Saving the old value lets scopes nest: when an inner scope ends, the outer message's state is
// back.
InSendScope::InSendScope(bool crossThread) : previous_(t_inSend) { t_inSend = crossThread; }
InSendScope::~InSendScope() { t_inSend = previous_; }
bool InSendScope::active() { return t_inSend; }

ThreadQueue::ThreadQueue(DWORD threadId, bool dead) : tid_(threadId), dead_(dead), lastActive_(Clock::now()) {}

ThreadQueue::~ThreadQueue() = default;

ThreadQueue& ThreadQueue::current()
{
    if (t_ended)
        return deadQueue();
    QueueSlot& slot = t_slot;
    if (!slot.queue) {
        auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId(), false);
        {
            std::lock_guard guard(registry().mutex);
            registry().queues[q->tid_] = q;
        }
        // Stored before attachQt() runs, so that a call to current() from there finds this queue
        // and does not create a second one.
        slot.queue = q;
        attachQt(*q);
    }
    return *slot.queue;
}

ThreadQueue* ThreadQueue::currentIfAny()
{
    if (t_ended)
        return nullptr;
    return t_slot.queue.get();
}

// The pointer keeps the queue object alive, not its thread. The thread may end right after this
// returns, which is why the producers check dead_ again under the lock.
QueuePtr ThreadQueue::find(DWORD threadId)
{
    std::lock_guard guard(registry().mutex);
    auto it = registry().queues.find(threadId);
    return it == registry().queues.end() ? nullptr : it->second.lock();
}

void ThreadQueue::endThread()
{
    std::deque<SentPtr> sent;
    {
        std::lock_guard guard(mutex_);
        // Makes a second call harmless, as when a finished QThread has already ended its queue and
        // the slot's destructor follows.
        if (dead_)
            return;
        dead_ = true;
        sent.swap(sent_);
        posted_.clear();
        timers_.clear();
        quit_ = false;
    }
    // Answered after the lock is released, because reply() takes the sender's queue lock and two
    // queue locks must not nest. The senders waiting for these messages would otherwise not learn
    // that no result is coming.
    for (auto& m : sent)
        reply(*m, 0, false);
    // A thread that has ended can no longer run window procedures: its windows go silently.
    auto owned = std::move(windows);
    // The loop below walks the local list, so changes that discardWindow() may cause in `windows`
    // cannot disturb it.
    windows.clear();
    for (auto& w : owned)
        discardWindow(*w);
    {
        std::lock_guard guard(registry().mutex);
        auto it = registry().queues.find(tid_);
        // Thread ids can be reused, so the entry is erased only while it still refers to this
        // queue.
        if (it != registry().queues.end() && it->second.lock().get() == this)
            registry().queues.erase(it);
    }
    detachQt(*this);
}

bool ThreadQueue::isDead() const
{
    std::lock_guard guard(mutex_);
    return dead_;
}

ThreadQueue::Notice ThreadQueue::notifyLocked(DWORD bits)
{
    changeBits_ |= bits;
    Notice notice{sleeping_, false};
    // pumpPosted_ folds a burst into one event: of three posts before pumpDelivered(), only the
    // first asks for a pump event.
    if (pump_ && !pumpPosted_) {
        pumpPosted_ = true;
        notice.pump = true;
    }
    return notice;
}

void ThreadQueue::deliver(const Notice& notice)
{
    // Runs without the queue's lock, since wakeWaiters() belongs to the wait lock, which comes
    // first in the lock order.
    if (notice.sleep == Sleep::Alone)
        wakeUp_.notify_one();
    else if (notice.sleep == Sleep::WithObjects)
        wakeWaiters();
    if (notice.pump) {
        std::lock_guard guard(pumpMutex_);
        // Checked again because takePump() may have run since the notice was made.
        if (pump_)
            postPump(pump_);
    }
}

DWORD ThreadQueue::post(const MSG& m, const Window* window)
{
    Notice notice;
    {
        std::lock_guard guard(mutex_);
        if (dead_)
            return window ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID;
        // purgeWindow() sets Gone under this same lock, so a message is either queued before the
        // purge and erased by it, or refused here.
        if (window && window->state.load() == Window::Gone)
            return ERROR_INVALID_WINDOW_HANDLE;
        // With the limit at 10000, the 10001st waiting message is refused. Sent messages, timers
        // and the quit flag do not count.
        if (posted_.size() >= g_postLimit.load(std::memory_order_relaxed))
            return ERROR_NOT_ENOUGH_QUOTA;
        posted_.push_back(m);
        notice = notifyLocked(kPostedBits);
    }
    deliver(notice);
    return 0;
}

bool ThreadQueue::send(SentPtr m)
{
    Notice notice;
    {
        std::lock_guard guard(mutex_);
        // Checked under the lock in which endThread() empties sent_, so no message can slip in
        // afterwards and stay unanswered.
        if (dead_)
            return false;
        sent_.push_back(std::move(m));
        notice = notifyLocked(QS_SENDMESSAGE);
    }
    deliver(notice);
    return true;
}

void ThreadQueue::reply(SentMessage& m, LRESULT result, bool delivered)
{
    if (!m.sender)
        return;
    ThreadQueue& sender = *m.sender;
    Notice notice;
    {
        std::lock_guard guard(sender.mutex_);
        m.result = result;
        m.delivered = delivered;
        m.done = true;
        // Read under the lock that guards `done`: the sender either sees the reply before it
        // sleeps or is already marked as sleeping and gets woken. No change bit is needed, as
        // signaledLocked() looks at `awaited` itself.
        notice.sleep = sender.sleeping_;
    }
    sender.deliver(notice);
}

bool ThreadQueue::replied(const SentMessage& m, LRESULT& result, bool& delivered) const
{
    // Call this on the sender's own queue: its lock is the one under which reply() writes these
    // fields.
    std::lock_guard guard(mutex_);
    if (!m.done)
        return false;
    result = m.result;
    delivered = m.delivered;
    return true;
}

bool ThreadQueue::setTimer(HWND hwnd, UINT_PTR& id, UINT interval, TIMERPROC proc)
{
    const auto now = Clock::now();
    Notice notice;
    {
        std::lock_guard guard(mutex_);
        if (dead_)
            return false;
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        // Asking for id 7 without a window, when no such timer exists, yields the next counter
        // value in `id`, not 7. A window's timer keeps the id it was given.
        if (!hwnd && (id == 0 || it == timers_.end())) {
            // A thread timer gets an id of its own unless the caller names one of its timers.
            do
                id = g_nextThreadTimer.fetch_add(1);
            while (id == 0);
            it = timers_.end();
        }
        if (it == timers_.end()) {
            timers_.push_back(Timer{hwnd, id, interval, proc, {}, false});
            it = timers_.end() - 1;
        }
        it->interval = interval;
        it->proc = proc;
        it->due = now + std::chrono::milliseconds(interval);
        // Replacing a timer restarts its period and withdraws a WM_TIMER that was ready but not
        // yet taken.
        it->ready = false;
        notice = notifyLocked(kQsTimersChanged);
    }
    deliver(notice);
    return true;
}

bool ThreadQueue::killTimer(HWND hwnd, UINT_PTR id)
{
    std::lock_guard guard(mutex_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

bool ThreadQueue::hasTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) const
{
    std::lock_guard guard(mutex_);
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

void ThreadQueue::killWindowTimers(HWND hwnd)
{
    std::lock_guard guard(mutex_);
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                  timers_.end());
}

void ThreadQueue::purgeWindow(Window& window)
{
    std::lock_guard guard(mutex_);
    // Messages in sent_ are left alone; serveSent() still passes them to deliverSent().
    window.state.store(Window::Gone);
    const HWND hwnd = window.hwnd;
    posted_.erase(std::remove_if(posted_.begin(), posted_.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                  posted_.end());
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                  timers_.end());
}

bool ThreadQueue::isHung() const
{
    std::lock_guard guard(mutex_);
    // lastActive_ moves only when fetch() or serveSent() looks at the queue. A thread busy for six
    // seconds in one window procedure counts as hung, while one asleep in wait() for an hour does
    // not.
    return !dead_ && sleeping_ == Sleep::No && Clock::now() - lastActive_ > kHungAfter;
}

void ThreadQueue::qtWakeUp()
{
    // The flag is set before the lock is taken, and the owner tests it under that lock before it
    // sleeps, so no wake is lost. While it stays set, further calls have nothing to add.
    if (qtWake_.exchange(true))
        return;
    Notice notice;
    {
        std::lock_guard guard(mutex_);
        notice.sleep = sleeping_;
    }
    deliver(notice);
}

bool ThreadQueue::serveSent()
{
    bool any = false;
    for (;;) {
        SentPtr m;
        {
            std::lock_guard guard(mutex_);
            if (sent_.empty())
                break;
            // Takes one message per round and handles it unlocked, because a window procedure may
            // post, send or enter this method again; a nested call simply goes on with the next
            // message.
            m = std::move(sent_.front());
            sent_.pop_front();
            if (sent_.empty())
                changeBits_ &= ~DWORD(QS_SENDMESSAGE);
            lastActive_ = Clock::now();
        }
        any = true;
        deliverSent(*m, tid_);
    }
    return any;
}

void ThreadQueue::expireTimersLocked(Clock::time_point now)
{
    for (auto& t : timers_) {
        if (now < t.due)
            continue;
        if (!t.ready) {
            t.ready = true; // one pending WM_TIMER at most: expiries coalesce
            changeBits_ |= QS_TIMER;
        }
        const auto interval = std::chrono::milliseconds(t.interval);
        // Moves to the first multiple of the interval after now. With an interval of 100 ms, due
        // at 1000 and now 1250, 250 / 100 + 1 = 3 periods are added, giving 1300.
        t.due += interval * ((now - t.due) / interval + 1);
    }
}

Clock::time_point ThreadQueue::nextTimerDueLocked() const
{
    auto next = Clock::time_point::max();
    for (const auto& t : timers_)
        if (!t.ready)
            next = std::min(next, t.due);
    return next;
}

Clock::time_point ThreadQueue::nextTimerDue() const
{
    std::lock_guard guard(mutex_);
    return nextTimerDueLocked();
}

Fetch ThreadQueue::fetch(MSG& out, const Filter& filter, bool remove, bool takeQuit)
{
    const auto now = Clock::now();
    std::lock_guard guard(mutex_);
    lastActive_ = now;
    expireTimersLocked(now);
    // Looking uses up the change bits even if the filter takes nothing, so a later wait without
    // `inputAvailable` reacts only to newer input. Sent messages keep their bit because they are
    // not taken here.
    changeBits_ = sent_.empty() ? 0 : QS_SENDMESSAGE;
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        // A WM_QUIT may also have been posted as an ordinary message; without `takeQuit` it is
        // stepped over and keeps its place.
        if ((it->message == WM_QUIT && !takeQuit) || !filter.matches(*it))
            continue;
        out = *it;
        if (remove)
            posted_.erase(it);
        // Reads the copy, since erasing has invalidated the iterator.
        return out.message == WM_QUIT ? Fetch::Quit : Fetch::Message;
    }
    if (quit_ && takeQuit) {
        out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, tickCount(), {0, 0}};
        if (remove)
            quit_ = false;
        return Fetch::Quit;
    }
    // Timers come last: a WM_TIMER is made only when no posted message is waiting.
    for (auto& t : timers_) {
        if (!t.ready)
            continue;
        MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), tickCount(), {0, 0}};
        if (!filter.matches(m))
            continue;
        out = m;
        // When only peeking, the timer stays ready and the next call finds it again.
        if (remove)
            t.ready = false;
        return Fetch::Message;
    }
    return Fetch::None;
}

void ThreadQueue::postQuit(int exitCode)
{
    Notice notice;
    {
        std::lock_guard guard(mutex_);
        if (dead_)
            return;
        // A flag, not a queued message: it escapes the post limit, and of two calls before it is
        // taken only the last exit code remains.
        quit_ = true;
        quitCode_ = exitCode;
        notice = notifyLocked(kPostedBits);
    }
    deliver(notice);
}

DWORD ThreadQueue::wakeBitsLocked() const
{
    DWORD bits = 0;
    if (!posted_.empty() || quit_)
        bits |= kPostedBits;
    if (!sent_.empty())
        bits |= QS_SENDMESSAGE;
    if (std::any_of(timers_.begin(), timers_.end(), [](const Timer& t) { return t.ready; }))
        bits |= QS_TIMER;
    return bits;
}

DWORD ThreadQueue::queueStatus(UINT flags)
{
    std::lock_guard guard(mutex_);
    expireTimersLocked(Clock::now());
    const DWORD now = wakeBitsLocked() & flags & 0xFFFF;
    const DWORD changed = changeBits_ & flags & 0xFFFF;
    // Only the kinds asked about lose their change mark. The 16-bit mask keeps this layer's own
    // wait bits out of it.
    changeBits_ &= ~DWORD(flags & 0xFFFF);
    return MAKELONG(static_cast<WORD>(now), static_cast<WORD>(changed));
}

bool ThreadQueue::hasInput() const
{
    std::lock_guard guard(mutex_);
    return wakeBitsLocked() != 0;
}

bool ThreadQueue::signaledLocked(DWORD mask, bool inputAvailable)
{
    // Nothing watches the timers in the background, so due ones have to be turned into QS_TIMER
    // bits before the bits are read.
    if (mask & QS_TIMER)
        expireTimersLocked(Clock::now());
    DWORD bits = changeBits_;
    if (inputAvailable)
        bits |= wakeBitsLocked();
    if (bits & mask)
        return true;
    if ((mask & kQsReply) && awaited && awaited->done)
        return true;
    return (mask & kQsQt) && qtWake_.load();
}

bool ThreadQueue::isSignaledLocked(DWORD) const
{
    // Only the owner thread waits on its queue, so the wait mask is its own.
    auto* self = const_cast<ThreadQueue*>(this);
    std::lock_guard guard(mutex_);
    const bool signaled = self->signaledLocked(waitMask_, waitInputAvailable_);
    // Recorded under the same lock as the check, so input that arrives right afterwards finds the
    // owner marked as sleeping and wakes it.
    self->sleeping_ = signaled ? Sleep::No : Sleep::WithObjects;
    return signaled;
}

DWORD ThreadQueue::wait(std::vector<WaitablePtr>& objects, bool waitAll, DWORD milliseconds, DWORD mask,
                        bool inputAvailable)
{
    if (isDead()) {
        // Only after the thread's end (during its teardown): the objects alone.
        if (objects.empty()) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return WAIT_FAILED;
        }
        return waitForObjects(objects, waitAll, milliseconds);
    }
    if (objects.empty())
        return waitAlone(milliseconds, mask, inputAvailable);
    const std::size_t self = objects.size();
    // The queue joins as the last object, so with two objects input answers WAIT_OBJECT_0 + 2.
    // PopSelf gives the caller's list back unchanged on every way out.
    objects.push_back(shared_from_this());
    struct PopSelf {
        std::vector<WaitablePtr>& v;
        ~PopSelf() { v.pop_back(); }
    } popSelf{objects};

    const bool forever = milliseconds == INFINITE;
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
    DWORD waitMask = mask;
    // Left out with `waitAll`, where this internal bit would make the queue count as signalled and
    // could complete the wait without real input.
    if ((mask & QS_TIMER) && !waitAll)
        waitMask |= kQsTimersChanged;
    for (;;) {
        const auto now = Clock::now();
        auto wakeAt = deadline;
        if (mask & QS_TIMER)
            wakeAt = std::min(wakeAt, nextTimerDue());
        if (mask & kQsQt) {
            const auto qtDue = nextQtTimerDue(*this);
            if (qtDue <= now && !waitAll)
                return WAIT_OBJECT_0 + static_cast<DWORD>(self);
            wakeAt = std::min(wakeAt, qtDue);
        }
        // Sleeps only to the nearest due time. In a 500 ms wait with a timer due in 120 ms, the
        // slice is 120 ms; its timeout is not the caller's, so the loop goes round and finds the
        // timer ready.
        const DWORD slice = wakeAt == Clock::time_point::max() ? INFINITE : millisecondsUntil(wakeAt, now);
        waitMask_ = waitMask;
        waitInputAvailable_ = inputAvailable;
        const DWORD r = waitForObjects(objects, waitAll, slice);
        waitMask_ = 0;
        bool onlyTimersChanged = false;
        {
            std::lock_guard guard(mutex_);
            // Another object may have ended the wait while the queue was still marked as sleeping.
            sleeping_ = Sleep::No;
            if (r == WAIT_OBJECT_0 + self && !waitAll && (changeBits_ & kQsTimersChanged)) {
                changeBits_ &= ~kQsTimersChanged;
                // A newly set timer is no input by itself. Unless the caller's own mask is
                // satisfied too, the loop goes round with the new due time.
                onlyTimersChanged = !signaledLocked(mask, inputAvailable);
            }
        }
        if (r == WAIT_TIMEOUT) {
            if (Clock::now() >= deadline)
                return WAIT_TIMEOUT;
            continue; // a timer is due: the next round sees it
        }
        if (onlyTimersChanged)
            continue;
        return r;
    }
}

DWORD ThreadQueue::waitAlone(DWORD milliseconds, DWORD mask, bool inputAvailable)
{
    const auto deadline =
        milliseconds == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(mutex_);
    for (;;) {
        // A timer set meanwhile wakes this loop, which then takes its due time into account.
        const auto now = Clock::now();
        // The lock is held from this check until the condition variable releases it, so no input
        // can arrive unnoticed in between. Checking before the deadline lets a wait of 0 ms still
        // report input that is already there.
        if (signaledLocked(mask, inputAvailable)) {
            sleeping_ = Sleep::No;
            return WAIT_OBJECT_0;
        }
        auto wakeAt = deadline;
        if (mask & QS_TIMER)
            wakeAt = std::min(wakeAt, nextTimerDueLocked());
        if (mask & kQsQt) {
            // Called with the queue's lock held, so nextQtTimerDue() must not use a method that
            // takes it; the mutex is not recursive.
            const auto qtDue = nextQtTimerDue(*this);
            if (qtDue <= now) {
                sleeping_ = Sleep::No;
                return WAIT_OBJECT_0;
            }
            wakeAt = std::min(wakeAt, qtDue);
        }
        if (now >= deadline) {
            sleeping_ = Sleep::No;
            return WAIT_TIMEOUT;
        }
        sleeping_ = Sleep::Alone;
        if (wakeAt == Clock::time_point::max())
            wakeUp_.wait(lock);
        else
            wakeUp_.wait_until(lock, wakeAt);
    }
}

void ThreadQueue::setPump(QObject* pump)
{
    std::lock_guard pumpGuard(pumpMutex_);
    std::lock_guard guard(mutex_);
    pump_ = pump;
    // Input that came before there was a pump asked for no event, so it is made up for here.
    // Timers count even when not yet due, so that the pump learns of them.
    if (pump_ && !pumpPosted_ && (wakeBitsLocked() != 0 || !timers_.empty())) {
        pumpPosted_ = true;
        postPump(pump_);
    }
}

QObject* ThreadQueue::takePump()
{
    // Waits for a deliver() that is just posting to the pump. Once this returns, no other thread
    // can reach the pump through the queue, and the caller may delete it.
    std::lock_guard pumpGuard(pumpMutex_);
    std::lock_guard guard(mutex_);
    QObject* pump = pump_;
    pump_ = nullptr;
    pumpPosted_ = false;
    return pump;
}

bool ThreadQueue::hasPump() const
{
    std::lock_guard guard(mutex_);
    return pump_ != nullptr;
}

void ThreadQueue::pumpDelivered()
{
    std::lock_guard guard(mutex_);
    // From here on new input asks for another pump event; with the flag left set, none would be
    // posted again.
    pumpPosted_ = false;
}

void ThreadQueue::requestPump()
{
    Notice notice;
    {
        std::lock_guard guard(mutex_);
        // Asks for another round without new input: no change bit is set and the owner is not
        // woken.
        if (pump_ && !pumpPosted_) {
            pumpPosted_ = true;
            notice.pump = true;
        }
    }
    deliver(notice);
}

} // namespace win::msg

// A limit of 0 would make post() refuse every message, so it becomes 1.
void win::setPostQueueLimit(std::size_t limit) { msg::g_postLimit.store(limit ? limit : 1); }
std::size_t win::postQueueLimit() { return msg::g_postLimit.load(); }
