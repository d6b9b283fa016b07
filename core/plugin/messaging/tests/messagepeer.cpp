// A station in a process of its own with one message service on the router component, for the
// tests between two processes (the broker named by the station settings of the inherited
// registry).
//
//   messaging_peer --nameinst NAME [--project NAME] --service NAME
//
// Output lines:
//   READY                  the router reported its broker connection
//   MSG <part1> <part2> <part3> <sender host> <sender service>   each message that is no notice
//                          of the router (hexadecimal, "-" for empty); one whose second part begins
//                          "echo" is answered to its sender (as the router names it) with "re:"
//                          before that part and the same third part
//   SENT <1|0>             the answer of each send
// Input lines:
//   send <address> <a> <b>     (a and b hexadecimal) sends a and b to the own service there
//   quit
#include "core/plugin/messaging/messageservice.h"
#include "core/types/stringconvert.h"
#include "platform/servicepoint/tests/hex.h"
#include "platform/win/cmdline.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hexOf(const QByteArray& bytes) { return sptest::toHex(bytes.toStdString()); }

QByteArray bytesOf(const std::string& hex) { return QByteArray::fromStdString(hex == "-" ? "" : sptest::fromHex(hex)); }

} // namespace

int main(int argc, char** argv)
{
    std::string instance, project = "prj", serviceName;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--nameinst")
            instance = next();
        else if (a == "--project")
            project = next();
        else if (a == "--service")
            serviceName = next();
        else {
            std::fprintf(stderr, "messaging_peer: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (instance.empty() || serviceName.empty()) {
        std::fprintf(stderr, "messaging_peer: --nameinst and --service are needed\n");
        return 2;
    }
    win::setCommandLine(("messaging_peer /nameinst=" + instance + " /project=" + project).c_str());

    int qtArgc = 1;
    char name[] = "messaging_peer";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    MessageService service(QString::fromStdString(serviceName));
    bool ready = false;
    QObject::connect(&service, &MessageService::messageReceived, &service, [&](SPMessagePtr m) {
        if (m->routerEvent) {
            if (!ready && m->part2.contains("event=onconnect") && m->part2.contains("result=1")) {
                ready = true;
                say("READY");
            }
            return;
        }
        say("MSG " + hexOf(m->part1) + " " + hexOf(m->part2) + " " + hexOf(m->part3) + " " + hexOf(m->senderHost) +
            " " + hexOf(m->senderService));
        if (m->part2.startsWith("echo")) {
            // To the sender the router names, not to the station the blocks name.
            const QString sender = TextCodecWindows1251::instance()->toUnicode(m->senderHost);
            const QString senderService = QString::fromUtf8(m->senderService);
            say(std::string("SENT ") +
                (service.sendMessage(sender, senderService, "re:" + m->part2, m->part3) ? "1" : "0"));
        }
    });

    // Commands come from a reader thread and run in the service's thread.
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::vector<std::string> w;
            for (std::string word; in >> word;)
                w.push_back(word);
            if (w.empty())
                continue;
            if (w[0] == "quit")
                break;
            if (w[0] == "send" && w.size() == 4) {
                QMetaObject::invokeMethod(&service, [&service, w] {
                    const bool sent = service.sendMessage(QString::fromStdString(w[1]), bytesOf(w[2]), bytesOf(w[3]));
                    say(std::string("SENT ") + (sent ? "1" : "0"));
                });
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int code = app.exec();
    reader.join();
    return code;
}
