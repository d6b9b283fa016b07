// The kill test's child: the channel manager with its ring reader and channels, run until the
// test kills it. The project comes from the command line (/pathinstance, /pathstorage, /project,
// /nameinst).
#include "lgst/processing/channels/lgst_channel_manager.h"

#include <QCoreApplication>

#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto* manager = norvane::lgst::channel::lgst_channel_manager::instance();
    std::thread loop([manager] { manager->run(); });
    loop.join();
    return 0;
}
