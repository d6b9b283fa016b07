#pragma once
// The one application object of a test program, made on first use.
#include <QCoreApplication>

namespace qttesting {

inline QCoreApplication& application()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    static int argc = 1;
    static char name[] = "core_plugin_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace qttesting
