#pragma once
// Waiting in a GUI test for what this thread's Qt events bring: the events are served until `done`
// holds (true) or `limitMs` pass (false). Unlike pumpUntil (pump.h) it serves no mailbox and
// deletes nothing left to deleteLater outside a running loop: objects live as a user's loop would
// keep them. A test that waits for another thread uses eventually() instead.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace testsupport {

inline bool serveEventsUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace testsupport
