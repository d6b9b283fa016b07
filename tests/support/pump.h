#pragma once
// Waiting in tests for something the calling thread itself must serve: its mailbox messages and
// its Qt events (the posted ones, timers, sockets and objects left to deleteLater) are served
// until `done` holds (true) or `limit` has passed (false). `done` is asked again after every
// message, so a test can stop at the message it waits for. The default limit is generous: a
// loaded machine may be slow, and nothing waits that long when things work. A test that only
// waits for another thread uses eventually() instead.
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <functional>

namespace testsupport {

inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    MSG msg;
    while (!done()) {
        // A thread without a Qt dispatcher has nothing here; its mailbox is served below.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Outside a running Qt loop, objects left to deleteLater are deleted only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        while (!done() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// Serves them for `time` (a test that lets queued work run, or shows that something stays away).
inline void pumpFor(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(1));
}

} // namespace testsupport
