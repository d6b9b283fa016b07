// A service for the stop test of the service host's run as a service: its end takes a while (as a
// station's close does) and then leaves a mark, the file named by its first argument.
#include "station/service/servicecontrol.h"

#include "runtime/devruntime.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mark = argv[1];
    const char* name = std::getenv("ULVO_SERVICE_NAME");
    DevRuntimeInstall();
    const DWORD error = stationservice::runAsService(name ? name : "", {[] {}, [] {},
                                                                       [mark] {
                                                                           std::this_thread::sleep_for(
                                                                               std::chrono::milliseconds(1500));
                                                                           std::ofstream(mark) << "ended\n";
                                                                       }});
    DevRuntimeUninstall();
    return error == 0 ? 0 : 3;
}
