#pragma once
// The one QApplication of a test program whose windows show Qt WebEngine pages, and the loop that
// serves it while a test waits. Qt WebEngine cannot start under `offscreen`: the application
// runs on an X server of the test's own (xvfb.h), with shared OpenGL contexts set before it is
// made and, as root, Chromium's sandbox off. Main thread.
//
//   QApplication* application() { return testsupport::webEngineApplication("applets_web_tests"); }
//   ...
//   if (!application())
//       GTEST_SKIP() << "no X server";
//   ASSERT_TRUE(testsupport::serveEventsUntil([&] { return page.loaded; }, 30000));
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>
#include <string>
#include <unistd.h>

namespace testsupport {

// Made by the first call under the first call's `name` and never destroyed (Chromium's threads
// outlive any scope); null when no X server could be started.
inline QApplication* webEngineApplication(const char* name)
{
    static std::string program = name;
    static QApplication* app = [] {
        if (!startXvfb())
            return static_cast<QApplication*>(nullptr);
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char* argv[] = {program.data(), nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

// Serves the Qt events of this thread until `done` holds (true) or `limitMs` pass (false). Unlike
// pumpUntil (pump.h) it serves no mailbox and deletes nothing left to deleteLater outside a
// running loop: a page's objects live as a user's loop would keep them.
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
