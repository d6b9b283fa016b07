#pragma once
// What the loader's window tests share: one QApplication (offscreen, or Xvfb when asked).
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QFont>

namespace loadertest {

inline QApplication* app()
{
    static int argc = 1;
    static char name[] = "sheetloader-window-test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        testsupport::startXvfbWhenAsked();
        auto* a = new QApplication(argc, argv);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
        return a;
    }();
    return instance;
}

} // namespace loadertest
