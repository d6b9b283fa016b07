/*
 * Hands calls over to the window's thread: post stores a call and sends an empty wake-up message,
 * and runPending takes the calls out in order.
 */
#include "sheet_loader_mfc/frame/devicequeue.h"

#include "platform/winmsg/winmsg.h"

namespace sheetloader {

bool DeviceQueue::post(std::function<void()> call)
{
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return false;
        m_calls.push_back(std::move(call));
    }
    PostMessageA(m_window, kMessageRun, 0, 0);
    return true;
}

void DeviceQueue::runPending()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_lock);
            if (m_closed || m_calls.empty())
                return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        // Runs without the lock, which is not recursive: a call may itself post or close the
        // queue.
        call();
    }
}

void DeviceQueue::close()
{
    // Outlives the lock, so the dropped calls are destroyed after it is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        dropped.swap(m_calls);
    }
}

} // namespace sheetloader
