// The other program of the wizard's X11 tests: on the X server it is given (DISPLAY), reads the
// parameter list from the clipboard through the Clipboard library and prints the identifiers
// ("station.number", one line, in order) or "none" when the clipboard holds no list.
#include "core/model/describeparameterdummy.h"
#include "platform/clipboard/clipboard.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QList<DescribeParameterDummy> read = Clipboard::putListParameterFromClipboard();
    QStringList gids;
    for (const DescribeParameterDummy& parameter : read)
        gids << parameter.gid().toString();
    std::printf("%s\n", read.isEmpty() ? "none" : qPrintable(gids.join(QLatin1Char(' '))));
    return 0;
}
