#pragma once
// The application the oscilloscope model's fuzz targets run in: the model lays out its lanes by
// the application's font, so a GUI application, as the oscilloscope's own, on the offscreen
// platform. Made once and never destroyed (its end at exit tears down the platform's thread
// storage after the platform itself); Qt's messages are silenced.
#include <QGuiApplication>

namespace trendscope::fuzz {

inline QGuiApplication& guiApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QGuiApplication(argc, argv);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return made;
    }();
    return *app;
}

} // namespace trendscope::fuzz
