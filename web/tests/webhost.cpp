// A web server in a process of its own for the tests that kill it: "webhost <app web folder>
// <project web folder>" starts the server on the in-memory data server, prints "listening <port>"
// and serves until it is ended.
#include "tests/support/inmemory.h"
#include "tracing/tracer.h"
#include "web/startup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    inmemory::registerWithRuntime();
    ulvo::ITracePage* page = ulvo::Tracer::createRootPage(500, QStringLiteral("device: HttpGate"), nullptr);
    StartUp startUp(page);
    startUp.setFolders(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    startUp.readConfig();
    if (startUp.boundPort() == 0)
        return 1;
    std::printf("listening %d\n", startUp.boundPort());
    std::fflush(stdout);
    return app.exec();
}
