#include "runtime/aids/guicall_p.h"

#include "platform/win/sync.h"
#include "platform/winmsg/winmsg.h"

#include <QApplication>
#include <QThread>

#include <atomic>
#include <memory>

namespace deviceaids::detail {

bool hasWidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool isGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

void postToGui(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

namespace {

struct Wait {
    Wait() : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Wait() { CloseHandle(event); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    HANDLE event;
    std::atomic<bool> ran{false};
};

// Signals the wait when the queued call goes, whether it ran or was dropped.
struct Finisher {
    explicit Finisher(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
    ~Finisher() { SetEvent(wait->event); }
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;
    std::shared_ptr<Wait> wait;
};

} // namespace

bool runOnGuiModal(std::function<void()> work, std::function<void()> cancel)
{
    if (!hasWidgetApplication())
        return false;
    if (isGuiThread()) {
        work();
        return true;
    }
    auto wait = std::make_shared<Wait>();
    {
        auto finisher = std::make_shared<Finisher>(wait);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [finisher, work = std::move(work)] {
                work();
                finisher->wait->ran = true;
            },
            Qt::QueuedConnection);
    }
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &wait->event, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (!quit && cancel)
                    postToGui(cancel);
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (quit)
        PostQuitMessage(quitCode);
    return wait->ran;
}

} // namespace deviceaids::detail
