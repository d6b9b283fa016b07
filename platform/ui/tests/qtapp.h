#pragma once
// Test helpers: a Qt application for one test, and running work on another thread while this
// thread serves the application's events.
#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace uitest {

template <class App>
std::unique_ptr<App> makeApp()
{
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<App>(argc, argv);
}

// Runs `work` on a new thread and serves this thread's events until it ends.
inline void onWorker(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        else
            std::this_thread::yield();
    }
    worker.join();
}

} // namespace uitest
