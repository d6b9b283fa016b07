#pragma once
// The one QApplication of a test program whose windows show Qt WebEngine pages (serveevents.h
// serves it while a test waits). Qt WebEngine cannot start under `offscreen`: the application
// runs on an X server of the test's own (xvfb.h), with shared OpenGL contexts set before it is
// made and, as root, Chromium's sandbox off. Main thread.
//
//   QApplication* application() { return testsupport::webEngineApplication("applets_web_tests"); }
//   ...
//   if (!application())
//       GTEST_SKIP() << "no X server";
//   ASSERT_TRUE(testsupport::serveEventsUntil([&] { return page.loaded; }, 30000));
#include "tests/support/serveevents.h"
#include "tests/support/xvfb.h"

#include <QApplication>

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


} // namespace testsupport
