// A web server in a process of its own for the tests that kill it: "webhost <app web folder>
// <project web folder> <station folder>" opens the real data server's store of the station folder
// (a project folder: its ".ulvoproj" and storage), starts the server on it, prints
// "listening <port>" and serves until it is ended. A host killed with SIGKILL leaves the store as
// a crash does (its lock goes with the process); the next host opens it again.
#include "dataserver/store/tests/realserver.h"
#include "tracing/tracer.h"
#include "web/startup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    realserver::Session station(argv[3]);
    if (!station.ok()) {
        std::printf("no data server: %s\n", station.reason().c_str());
        std::fflush(stdout);
        return 3;
    }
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
