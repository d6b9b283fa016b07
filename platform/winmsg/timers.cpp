// Window and thread timers. A timer belongs to the queue of its window's thread (or of the
// calling thread for a thread timer); when it expires it marks itself ready, and the queue makes
// one WM_TIMER of it when no posted message is waiting. Expiries that come while it is ready
// coalesce into that one message.
#include "platform/winmsg/queue.h"
#include "platform/winmsg/window.h"

#include <algorithm>

using namespace win::msg;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    const UINT interval = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    if (!hwnd) {
        if (!ThreadQueue::current().setTimer(nullptr, id, interval, proc)) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return 0;
        }
        return id;
    }
    WindowPtr w = windowFromHandle(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!w->owner->setTimer(hwnd, id, interval, proc)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    bool killed;
    if (!hwnd) {
        killed = ThreadQueue::current().killTimer(nullptr, id);
    } else {
        WindowPtr w = windowFromHandle(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        killed = w->owner->killTimer(hwnd, id);
    }
    if (!killed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
