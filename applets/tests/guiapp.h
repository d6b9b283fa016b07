#pragma once
// The one application object of the applet tests (windows need a GUI application; offscreen).
#include <QApplication>

namespace appletstest {

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "applets_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process (never destroyed): fonts and screens that Qt caches in
    // statics and thread storage outlive any scope.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace appletstest
