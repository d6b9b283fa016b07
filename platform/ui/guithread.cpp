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

// ---- waiting for the GUI while serving sent messages

#include "platform/win/sync.h"
#include "platform/winmsg/winmsg.h"

namespace win::detail {
namespace {
// One manual-reset event that every finished call pulses: waiters re-check their own state.
HANDLE doneEvent()
{
    static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}
} // namespace

void wakeSentMessageWaiters() { PulseEvent(doneEvent()); }

bool waitServingSentMessages(const std::function<bool()>& finished, std::optional<std::chrono::milliseconds> timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    // A short slice covers a pulse that comes between the check and the wait.
    constexpr DWORD kSlice = 50;
    HANDLE event = doneEvent();
    while (!finished()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        DWORD wait = kSlice;
        if (timeout)
            wait = static_cast<DWORD>(std::min<long long>(
                kSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        if (MsgWaitForMultipleObjects(1, &event, FALSE, wait, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // serves the sent messages only
        }
    }
    return true;
}

} // namespace win::detail
