// The other program of the clipboard tests.
//   clipboard_peer NAME             on the X server it is given (DISPLAY), copies a stand-alone
//                                   archive record NAME to the clipboard, writes "copied" and keeps
//                                   the clipboard served until its standard input closes;
//   clipboard_peer --save N PATH    saves N stand-alone parameter records to the transfer file
//                                   PATH (the file dialog answered with PATH) and writes "saved".
#include "platform/clipboard/clipboard.h"

#include "core/model/describearchive.h"
#include "core/model/describeparameterdummy.h"
#include "platform/ui/dialogs.h"

#include <QList>

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (argc == 4 && qstrcmp(argv[1], "--save") == 0) {
        const int count = QByteArray(argv[2]).toInt();
        const QString path = QString::fromLocal8Bit(argv[3]);
        win::setDialogSink([path](const win::DialogRequest&) {
            win::DialogAnswer answer;
            answer.result = 1;
            answer.paths = QStringList{path};
            return answer;
        });
        QList<DescribeParameterDummy> copies;
        for (int i = 0; i < count; ++i) {
            copies.append(DescribeParameterDummy());
            copies.last().setName(QStringLiteral("p%1").arg(i));
        }
        QList<Describe> handles;
        for (const DescribeParameterDummy& copy : copies)
            handles.append(copy);
        Clipboard::storeToFile(handles);
        std::printf("saved\n");
        return 0;
    }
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
