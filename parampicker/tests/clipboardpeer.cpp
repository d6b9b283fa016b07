// The other program of the picker's X11 tests: on the X server it is given (DISPLAY), copies
// stand-alone parameter records with the identifiers of its arguments ("registrator.number") to
// the clipboard as one parameter list, writes "copied" and serves the clipboard until its
// standard input closes.
#include "core/model/describeparameterdummy.h"
#include "platform/clipboard/clipboard.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<DescribeParameterDummy> copies;
    for (int i = 1; i < argc; ++i) {
        const QList<QByteArray> parts = QByteArray(argv[i]).split('.');
        if (parts.size() != 2)
            return 2;
        copies.append(DescribeParameterDummy());
        copies.last().setGid(GID_Par(std::uint16_t(parts[0].toUInt()), std::uint16_t(parts[1].toUInt())));
        copies.last().setName(QStringLiteral("copy %1").arg(i));
    }
    QList<Describe> handles;
    for (const DescribeParameterDummy& copy : copies)
        handles.append(copy);
    Clipboard::copyToClipboard(handles);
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
