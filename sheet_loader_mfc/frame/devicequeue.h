#pragma once
// Calls queued for the device thread from the GUI thread: the loader's window there hands the
// engineer's edits and presses to the device thread's frame through it. A call is kept here and
// only a wake-up message (no payload) goes to the frame's window, so nothing is lost or leaked
// when the window goes first: once closed, the queue drops what it holds and refuses more.
//
// post: any thread. runPending and close: the device thread.
#include "platform/win/wintypes.h"
#include "sheet_loader_mfc/model/pump.h"

#include <deque>
#include <functional>
#include <mutex>

namespace sheetloader {

class DeviceQueue {
public:
    // The frame's wake-up message, held back while an import or export runs (pump.h).
    static constexpr UINT kMessageRun = kQueuedCallMessage;

    explicit DeviceQueue(HWND window) : m_window(window) {}

    // Queues `call` and wakes the frame; false once closed.
    bool post(std::function<void()> call);
    // Runs what is queued now, in order.
    void runPending();
    void close();

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_calls;
    HWND m_window;
    bool m_closed = false;
};

} // namespace sheetloader
