#include "platform/ui/guithread_p.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

namespace win::detail {

bool hasGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

bool hasWidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool isGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return qobject_cast<QGuiApplication*>(app) && QThread::currentThread() == app->thread();
}

namespace {
// Runs `dropped` when the queued call is destroyed without having run.
struct DropGuard {
    std::function<void()> dropped;
    bool ran = false;
    ~DropGuard()
    {
        if (!ran && dropped)
            dropped();
    }
};
} // namespace

void postToGui(std::function<void()> work, std::function<void()> dropped)
{
    QCoreApplication* app = QCoreApplication::instance();
    auto guard = std::make_shared<DropGuard>();
    guard->dropped = std::move(dropped);
    if (!qobject_cast<QGuiApplication*>(app))
        return; // the guard drops the call
    QMetaObject::invokeMethod(
        app,
        [guard, work = std::move(work)] {
            guard->ran = true;
            work();
        },
        Qt::QueuedConnection);
}

} // namespace win::detail
