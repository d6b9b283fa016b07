#pragma once
// Runs a function in the thread of a Qt object and waits until it has run. The wait is a promise
// rather than Qt's blocking queued call: that call hands back through Qt's own semaphore (on Linux
// a futex inside Qt's library), which the thread sanitizer cannot see, so what the function did
// looked unordered with what the caller does afterwards (a loaded run reported the test's freeing
// of a vector that the function had read).
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <future>

namespace testsupport {

inline void runIn(QObject* context, const std::function<void()>& f)
{
    std::promise<void> done;
    QMetaObject::invokeMethod(context, [&] {
        f();
        done.set_value();
    }, Qt::QueuedConnection);
    done.get_future().wait();
}

} // namespace testsupport
