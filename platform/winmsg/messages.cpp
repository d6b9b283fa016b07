// Posting, sending, reading and waiting for messages.
#include "platform/win/threads.h"
#include "platform/winmsg/qtbridge.h"
#include "platform/winmsg/queue.h"
#include "platform/winmsg/window.h"

#include <algorithm>

using namespace win;
using namespace win::msg;

namespace {

// Messages whose parameters carry pointers to the caller's data: they cannot wait in a queue.
bool isSyncOnly(UINT message)
{
    // The posting functions refuse these, as does SendNotifyMessageA to another thread, because
    // they return before the message is handled.
    switch (message) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_COPYDATA:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        return true;
    default:
        return false;
    }
}

// The filter of GetMessageA/PeekMessageA; false (last error set) when the window is not valid.
bool makeFilter(ThreadQueue& q, HWND hwnd, UINT min, UINT max, std::vector<HWND>& windows, Filter& filter)
{
    filter.min = min;
    filter.max = max;
    if (!hwnd)
        return true;
    // The handle value -1 asks for messages posted to the thread without a window.
    if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        filter.threadOnly = true;
        return true;
    }
    if (!windowFromHandle(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The window and its descendants among the windows of this thread.
    windows.assign(1, hwnd);
    // A child may stand before its parent in the list, so passes repeat until one adds nothing.
    // With C (child of B) listed before B (child of A) and a filter on A, the first pass adds B,
    // the second C, and the third ends the loop. The second find keeps out duplicates, without
    // which the loop would not end.
    for (bool added = true; added;) {
        added = false;
        for (const auto& w : q.windows) {
            if (w->parent && std::find(windows.begin(), windows.end(), w->parent) != windows.end() &&
                std::find(windows.begin(), windows.end(), w->hwnd) == windows.end()) {
                windows.push_back(w->hwnd);
                added = true;
            }
        }
    }
    // The filter only points to the caller's vector, which must live as long as the filter is
    // used.
    filter.windows = &windows;
    return true;
}

// The owner thread's share of Qt work before it reads its queue (threads with our dispatcher).
void serveQt(ThreadQueue& q)
{
    if (q.dispatcher)
        serveQtEvents(q);
}

// A mask with none of the three bits is returned unchanged, so pending Qt work is not added to
// what such a wait looks for.
DWORD waitMaskWithQt(const ThreadQueue& q, DWORD mask)
{
    // Qt events posted to the thread are served like sent messages, by the next read of the queue.
    if (q.dispatcher && (mask & (QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER)))
        mask |= kQsQt;
    return mask;
}

// Sends across threads and waits for the reply while serving messages sent to this thread
// (unless SMTO_BLOCK). False with the last error set when the message was not handled.
bool sendAcross(Window& w, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, LRESULT& result)
{
    ThreadQueue& self = ThreadQueue::current();
    if (self.isDead()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    // Checked once, before anything is sent; a receiver that stops responding later is covered
    // only by the timeout.
    if ((flags & SMTO_ABORTIFHUNG) && w.owner->isHung()) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    // Shared, so the message object can outlive this call when the sender gives up at the timeout
    // while the receiver still holds it.
    auto m = std::make_shared<SentMessage>();
    m->hwnd = w.hwnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    m->sender = self.shared_from_this();
    if (!w.owner->send(m)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Serving a sent message below can run a window procedure that sends again from this same
    // thread. The scope therefore saves the message awaited by the outer send and puts it back on
    // every way out.
    struct AwaitScope {
        ThreadQueue& q;
        SentMessage* previous;
        AwaitScope(ThreadQueue& queue, SentMessage* m) : q(queue), previous(queue.awaited) { q.awaited = m; }
        ~AwaitScope() { q.awaited = previous; }
    } await(self, m.get());

    const bool block = flags & SMTO_BLOCK;
    const bool forever = timeout == INFINITE;
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
    // Without SMTO_BLOCK, incoming sent messages also wake the wait; otherwise two threads sending
    // to each other would each wait for a reply the other cannot give.
    const DWORD mask = kQsReply | (block ? 0 : QS_SENDMESSAGE);
    std::vector<WaitablePtr> none;
    for (;;) {
        if (!block)
            self.serveSent();
        bool delivered = false;
        // The reply is looked for before the deadline, so one that has arrived counts even when
        // the time is up. A timeout of 0 still sends the message and checks once. `delivered`
        // tells a real answer from a message that ended unhandled.
        if (self.replied(*m, result, delivered)) {
            if (!delivered) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                result = 0;
                return false;
            }
            return true;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            SetLastError(ERROR_TIMEOUT);
            result = 0;
            return false;
        }
        // The wait may end for a sent message rather than the reply, so each round computes the
        // time left anew.
        self.wait(none, false, forever ? INFINITE : millisecondsUntil(deadline, now), mask, false);
    }
}

} // namespace

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isSyncOnly(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    DWORD error;
    // `error` stays 0 on success in both branches; otherwise it becomes the last error.
    if (!hwnd) {
        // A message without a window goes to the calling thread's own queue.
        error = ThreadQueue::current().post(MSG{nullptr, message, wParam, lParam, tickCount(), {0, 0}}, nullptr);
    } else {
        WindowPtr w = windowFromHandle(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        error = w->owner->post(MSG{hwnd, message, wParam, lParam, tickCount(), {0, 0}}, w.get());
    }
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// The message arrives with a null window, and DispatchMessageA has no window procedure to call for
// it, so the receiving loop must handle it itself.
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isSyncOnly(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    QueuePtr q = ThreadQueue::find(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    if (DWORD error = q->post(MSG{nullptr, message, wParam, lParam, tickCount(), {0, 0}}, nullptr)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// For a window of the calling thread the procedure runs at once, ahead of messages already posted.
// For another thread's window the call waits without a time limit. The result 0 can be the
// procedure's own answer or a failure.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr w = windowFromHandle(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->ownerTid == GetCurrentThreadId()) {
        // InSendMessage reads this scope; a call within one thread enters it with false.
        InSendScope scope(false);
        return w->call(message, wParam, lParam);
    }
    LRESULT result = 0;
    sendAcross(*w, message, wParam, lParam, SMTO_NORMAL, INFINITE, result);
    return result;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result)
{
    WindowPtr w = windowFromHandle(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LRESULT r = 0;
    // `flags` and `timeout` have no effect here: a procedure on the calling thread runs to its
    // end.
    if (w->ownerTid == GetCurrentThreadId()) {
        InSendScope scope(false);
        r = w->call(message, wParam, lParam);
    } else if (!sendAcross(*w, message, wParam, lParam, flags, timeout, r)) {
        if (result)
            *result = 0;
        return 0;
    }
    if (result)
        *result = static_cast<DWORD_PTR>(r);
    // The return value says only that the message was handled; the procedure's answer goes to
    // `result`, which may be null.
    return TRUE;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr w = windowFromHandle(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->ownerTid == GetCurrentThreadId()) {
        InSendScope scope(false);
        w->call(message, wParam, lParam);
        return TRUE;
    }
    // Tested only after the same-thread case, where the procedure has finished before the return
    // and the caller's pointers are still valid.
    if (isSyncOnly(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // No `sender` is set, unlike in sendAcross, as nobody waits for a reply.
    auto m = std::make_shared<SentMessage>();
    m->hwnd = hwnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    if (!w->owner->send(std::move(m))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Returns -1 on failure, which a loop testing only for non-zero takes for a message; callers
// should test for a result above 0.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    ThreadQueue& q = ThreadQueue::current();
    if (q.isDead()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return -1;
    }
    std::vector<HWND> windows;
    Filter filter;
    if (!makeFilter(q, hwnd, filterMin, filterMax, windows, filter))
        return -1;
    std::vector<WaitablePtr> none;
    // Sent messages and Qt work come before the queue is read. A wake-up may be for one of these,
    // or for a message the filter excludes, so the loop waits again until fetch yields something.
    for (;;) {
        q.serveSent();
        serveQt(q);
        switch (q.fetch(*msg, filter, true, true)) {
        case Fetch::Quit: return 0;
        case Fetch::Message: return TRUE;
        case Fetch::None: break;
        }
        q.wait(none, false, INFINITE, waitMaskWithQt(q, QS_ALLINPUT), false);
    }
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadQueue& q = ThreadQueue::current();
    std::vector<HWND> windows;
    Filter filter;
    if (!makeFilter(q, hwnd, filterMin, filterMax, windows, filter))
        return FALSE;
    // Even without PM_REMOVE, sent messages and Qt events are served here, so window procedures
    // can run during a mere look at the queue.
    q.serveSent();
    serveQt(q);
    // A quit also counts as found, so unlike GetMessageA this returns TRUE for it and the caller
    // must look for WM_QUIT in `msg`.
    return q.fetch(*msg, filter, (removeMsg & PM_REMOVE) != 0, true) != Fetch::None;
}

// Ignores its argument and adds no character messages to the queue.
BOOL TranslateMessage(const MSG*) { return TRUE; }

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure of a live timer of this thread is called, never an address that came
        // with a posted message.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (ThreadQueue::current().hasTimer(msg->hwnd, msg->wParam, proc)) {
            InSendScope scope(false);
            proc(msg->hwnd, WM_TIMER, msg->wParam, tickCount());
            return 0;
        }
    }
    // A timer message whose procedure is not live also gets here and goes to its window, if it has
    // one.
    if (!msg->hwnd)
        return 0;
    WindowPtr w = windowFromHandle(msg->hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window procedure runs only on the thread that owns the window, so a MSG handed to another
    // thread is refused.
    if (w->ownerTid != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    InSendScope scope(false);
    return w->call(msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) { ThreadQueue::current().postQuit(exitCode); }

// Only waits; the caller must then read the queue. The last argument is false, so input already
// seen by an earlier read does not end the wait.
BOOL WaitMessage()
{
    ThreadQueue& q = ThreadQueue::current();
    std::vector<WaitablePtr> none;
    return q.wait(none, false, INFINITE, waitMaskWithQt(q, QS_ALLINPUT), false) == WAIT_FAILED ? FALSE : TRUE;
}

DWORD GetQueueStatus(UINT flags) { return ThreadQueue::current().queueStatus(flags); }

BOOL InSendMessage() { return InSendScope::active() ? TRUE : FALSE; }

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags)
{
    // At most 63 objects, because the result WAIT_OBJECT_0 + count is needed to report queue
    // input. `handles` may be null when `count` is 0.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<WaitablePtr> objects;
    objects.reserve(count + 1);
    for (DWORD i = 0; i < count; ++i) {
        WaitablePtr w = waitableFromHandle(handles[i]);
        if (!w)
            return WAIT_FAILED;
        objects.push_back(std::move(w));
    }
    ThreadQueue& q = ThreadQueue::current();
    // Bits outside the public input flags are dropped before the internal Qt bit is added.
    const DWORD mask = waitMaskWithQt(q, wakeMask & (QS_ALLINPUT | QS_ALLPOSTMESSAGE));
    return q.wait(objects, (flags & MWMO_WAITALL) != 0, milliseconds, mask, (flags & MWMO_INPUTAVAILABLE) != 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask)
{
    // MWMO_INPUTAVAILABLE is not passed, so callers who need already seen input to count must use
    // the Ex form.
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}
