// The other program of the clipboard tests: on the X server it is given (DISPLAY), it copies a
// stand-alone archive record named by its first argument to the clipboard, writes "copied" and
// keeps the clipboard served until its standard input closes.
#include "platform/clipboard/clipboard.h"

#include "core/model/describearchive.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    DescribeArchiveDummy archive;
    archive.setName(QString::fromUtf8(argv[1]));
    Clipboard::copyToClipboard(archive);
    std::printf("copied\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
