// The writer of the kill test: rewrites "state.txt" of the applet folder given as argument through
// System.writeFile, 4 MiB of "A" then of "B", over and over, saying "written" after the first.
#include "applets/jssystem.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    JsSystem system;
    system.setAppletFolder(QString::fromLocal8Bit(argv[1]));
    const QString a(4 * 1024 * 1024, QLatin1Char('A'));
    const QString b(4 * 1024 * 1024, QLatin1Char('B'));
    for (long i = 0;; ++i) {
        if (!system.writeFile(QStringLiteral("state.txt"), i % 2 ? b : a))
            return 1;
        if (i == 0) {
            std::puts("written");
            std::fflush(stdout);
        }
    }
}
