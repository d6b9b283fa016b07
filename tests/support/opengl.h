#pragma once
// For tests that draw with OpenGL on an X server of their own (tests/support/xvfb.h): Mesa's
// software renderer through Qt's GLX integration, and a check that a context can be made at all.
// Without one Qt does not fail: it tries again at every paint of every window, printing the same
// warning, and a test waits out its deadlines instead of failing with the reason.
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QString>

#include <cstdlib>

namespace testsupport {

// startXvfb() with Qt's GLX integration, unless QT_XCB_GL_INTEGRATION names one already (the X
// server's start alone asks for none, for the tests that paint with the raster engine). Call it
// before the QApplication exists.
inline bool startXvfbWithOpenGL()
{
    ::setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);
    return startXvfb();
}

// Whether an OpenGL context can be made and made current on the application's display, with the
// reason when it cannot. Needs the QGuiApplication; the first call's answer is kept.
inline ::testing::AssertionResult openGlContextCanBeMade()
{
    static const QString why = [] {
        const QByteArray integration = qgetenv("QT_XCB_GL_INTEGRATION");
        const QString asked = QStringLiteral(" (QT_XCB_GL_INTEGRATION=%1; these tests draw through xcb_glx with "
                                             "Mesa's software renderer)")
                                  .arg(integration.isNull() ? QStringLiteral("unset") : QString::fromLocal8Bit(integration));
        QOpenGLContext context;
        if (!context.create())
            return QStringLiteral("no OpenGL context can be made on this display") + asked;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface))
            return QStringLiteral("an OpenGL context was made but cannot be made current") + asked;
        context.doneCurrent();
        return QString();
    }();
    if (why.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.toStdString();
}

} // namespace testsupport
