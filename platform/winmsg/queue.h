#pragma once
// The message queue of one thread (internal to the platform library).
//
// Posted messages, messages sent from other threads, timers and the quit flag of a thread live
// here, guarded by the queue's own lock. The queue is also a win::Waitable, so one
// win::waitForObjects call waits for kernel objects and for messages at once: the owner thread
// sets the kinds of input it waits for (a QS_ mask) before it waits, and the queue counts as
// signalled when such input has arrived since the owner last looked (or, with "input available",
// when such input is there at all).
//
// Lock order: the wait lock of win::Waitable, then a queue's lock; never the other way round
// (a poster releases the queue's lock before it wakes the owner).
#include "platform/win/sync.h"
#include "platform/winmsg/clock.h"
#include "platform/winmsg/winmsg.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace win::msg {

class Window;
class ThreadQueue;
class MailboxDispatcher;
using QueuePtr = std::shared_ptr<ThreadQueue>;
using WindowPtr = std::shared_ptr<Window>;

// Milliseconds of the system tick, as MSG::time carries them.
DWORD tickCount();
// Milliseconds from now to `t`, rounded up, at least 0 and below INFINITE.
DWORD millisecondsUntil(Clock::time_point t, Clock::time_point now);

// A message sent to a window of another thread; it waits in that thread's queue.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    QueuePtr sender;       // null when nobody waits for the result (SendNotifyMessageA)
    LRESULT result = 0;    // result, done and delivered are guarded by the sender's lock
    bool done = false;
    bool delivered = false; // false: the window or its thread was gone
};
using SentPtr = std::shared_ptr<SentMessage>;

// Wait bits of this layer beyond the QS_ ones.
constexpr DWORD kQsReply = 0x00100000;         // the reply the owner waits for has come
constexpr DWORD kQsQt = 0x00200000;            // Qt events or Qt timers for a thread with our dispatcher
constexpr DWORD kQsTimersChanged = 0x00400000; // a timer was set: the waiting owner recomputes its timeout

enum class Fetch { None, Message, Quit };

// Which messages GetMessageA/PeekMessageA take. WM_QUIT always matches.
struct Filter {
    const std::vector<HWND>* windows = nullptr; // the window and its descendants; null: any
    bool threadOnly = false;                    // only messages without a window
    UINT min = 0;
    UINT max = 0;
    bool matches(const MSG& m) const;
};

// Marks the calling thread as handling a message sent from another thread (InSendMessage).
class InSendScope {
public:
    explicit InSendScope(bool crossThread);
    ~InSendScope();
    InSendScope(const InSendScope&) = delete;
    InSendScope& operator=(const InSendScope&) = delete;
    static bool active();

private:
    bool previous_;
};

class ThreadQueue final : public Waitable, public std::enable_shared_from_this<ThreadQueue> {
public:
    ThreadQueue(DWORD threadId, bool dead);
    ~ThreadQueue() override;

    // The calling thread's queue, created on first use; after the thread has ended, a shared
    // dead queue that refuses everything.
    static ThreadQueue& current();
    static ThreadQueue* currentIfAny();
    // The queue of a living thread, or null.
    static QueuePtr find(DWORD threadId);

    ObjectKind kind() const override { return ObjectKind::Other; }
    bool isSignaledLocked(DWORD threadId) const override;

    DWORD threadId() const { return tid_; }
    bool isDead() const;
    // On the owner thread when it ends (or when its QThread finishes): answers the sends that
    // wait, drops the rest, removes the thread's windows without calling their procedures.
    void endThread();

    // ---- any thread
    // Queues a posted message; answers 0 or the error (the window, when given, must be alive).
    DWORD post(const MSG& m, const Window* window);
    // Queues a sent message; false when the thread has ended.
    bool send(SentPtr m);
    // Hands the result to the sender and wakes it.
    static void reply(SentMessage& m, LRESULT result, bool delivered);
    // Sets or replaces a timer; false when the thread has ended. A thread timer gets a new id
    // (into `id`) unless `id` names one of the thread's timers.
    bool setTimer(HWND hwnd, UINT_PTR& id, UINT interval, TIMERPROC proc);
    bool killTimer(HWND hwnd, UINT_PTR id);
    bool hasTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) const;
    // No message looked at for five seconds while not waiting for messages.
    bool isHung() const;
    // A Qt event was posted to the thread (our dispatcher's wakeUp).
    void qtWakeUp();

    // ---- owner thread only
    // Calls the window procedures of the messages sent to this thread; true when there were any.
    bool serveSent();
    // Takes (or, without `remove`, reads) the next message: posted ones first, then the quit
    // flag, then a ready timer. Without `takeQuit` a quit stays where it is.
    Fetch fetch(MSG& out, const Filter& filter, bool remove, bool takeQuit);
    void postQuit(int exitCode);
    DWORD queueStatus(UINT flags);
    bool hasInput() const;
    // Waits for one of `objects`, or for input of `mask` (index objects.size() of the answer).
    DWORD wait(std::vector<WaitablePtr>& objects, bool waitAll, DWORD milliseconds, DWORD mask,
               bool inputAvailable);
    // Whether the reply to `m` has come; then its result.
    bool replied(const SentMessage& m, LRESULT& result, bool& delivered) const;
    Clock::time_point nextTimerDue() const;
    bool takeQtWake() { return qtWake_.exchange(false); }
    bool qtWakePending() const { return qtWake_.load(); }
    // Marks the window gone and drops its posted messages and timers.
    void purgeWindow(Window& window);
    void killWindowTimers(HWND hwnd);

    // Qt loop integration (qtbridge.cpp).
    void setPump(QObject* pump);
    QObject* takePump();
    bool hasPump() const;
    void pumpDelivered();
    void requestPump();

    // Owner thread only.
    SentMessage* awaited = nullptr;          // the innermost send this thread waits for
    std::vector<WindowPtr> windows;          // windows owned by this thread, oldest first
    MailboxDispatcher* dispatcher = nullptr; // our Qt dispatcher when the thread uses it

private:
    // Where the owner sleeps: alone on the queue's own condition variable (GetMessageA,
    // WaitMessage, sends, Qt loops) or in win::waitForObjects with other objects.
    enum class Sleep : std::uint8_t { No, Alone, WithObjects };
    struct Notice {
        Sleep sleep = Sleep::No;
        bool pump = false;
    };
    Notice notifyLocked(DWORD bits);
    // After the lock is released: wakes the owner and posts the pump event as noticed.
    void deliver(const Notice& notice);
    DWORD waitAlone(DWORD milliseconds, DWORD mask, bool inputAvailable);
    void expireTimersLocked(Clock::time_point now);
    DWORD wakeBitsLocked() const;
    bool signaledLocked(DWORD mask, bool inputAvailable);
    Clock::time_point nextTimerDueLocked() const;

    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        UINT interval;
        TIMERPROC proc;
        Clock::time_point due;
        bool ready;
    };

    const DWORD tid_;
    mutable std::mutex mutex_;
    bool dead_;
    std::deque<MSG> posted_;
    std::deque<SentPtr> sent_;
    std::vector<Timer> timers_;
    bool quit_ = false;
    int quitCode_ = 0;
    DWORD changeBits_ = 0; // kinds of input that came since the owner last looked
    Sleep sleeping_ = Sleep::No;
    std::condition_variable wakeUp_;
    Clock::time_point lastActive_;
    // The pump is set and taken under both locks; its event is posted under pumpMutex_ alone,
    // which keeps the pump alive without holding the queue's lock during the post.
    std::mutex pumpMutex_;
    QObject* pump_ = nullptr;
    bool pumpPosted_ = false; // guarded by mutex_
    std::atomic<bool> qtWake_{false};

    // Owner thread only: what the current wait is for.
    DWORD waitMask_ = 0;
    bool waitInputAvailable_ = false;
};

} // namespace win::msg
