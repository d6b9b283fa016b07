// DemoStation PROJECT_FOLDER [BROKER_PORT]: one station in this process. Loads the data server library by name,
// creates its server component (which locks the project, starts the station entry client, the main
// thread and, through it, the device supervisor and the station's devices), opens it and keeps it
// open until SIGTERM or SIGINT; then closes and destroys it and unloads the library.
//
// Standard output: "started station N" once the server is open, or one line saying why it could
// not start (exit code 1). The roots of the platform's stores come from the ULVO_* variables that
// the caller sets (scripts/run-demo places them inside the demonstration's working folder).
#include "dataserver/store/ulvoserverdata.h"
#include "platform/win/library.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/components/dllloaders.h"
#include "runtime/devruntime.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int fail(const char* why)
{
    std::printf("DemoStation: %s\n", why);
    std::fflush(stdout);
    return 1;
}
// The service point router of this station reaches the broker on loopback at `port`; its own HTTP
// face stays off (the station's web server is the page).
bool setRouterSettings(unsigned port)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\ServicePoint", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const char host[] = "127.0.0.1";
    const DWORD brokerPort = port;
    const DWORD httpPort = 0;
    bool ok = RegSetValueExA(key, "BrokerHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host) ==
              ERROR_SUCCESS;
    ok = ok && RegSetValueExA(key, "BrokerPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&brokerPort),
                              sizeof brokerPort) == ERROR_SUCCESS;
    ok = ok && RegSetValueExA(key, "HttpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&httpPort),
                              sizeof httpPort) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return fail("usage: DemoStation PROJECT_FOLDER [BROKER_PORT]");
    if (argc == 3) {
        const int port = std::atoi(argv[2]);
        if (port < 1 || port > 65535)
            return fail("the broker port is no port");
        if (!setRouterSettings(static_cast<unsigned>(port)))
            return fail("the router's settings could not be written to the registry");
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    DevRuntimeInstall();
    const std::string folder = argv[1];
    try {
        // The solution file first: the project file is read after it.
        solution::SetConfig((folder + "/solution.cfg").c_str());
        project::SetPath(folder.c_str());
    } catch (const std::exception& e) {
        std::printf("DemoStation: the project file of %s: %s\n", argv[1], e.what());
    } catch (...) {
    }
    HMODULE library = DevRuntimeLoadServer("DataNexus");
    if (!library)
        return fail("the data server library DataNexus could not be loaded");
    IUlvoServerData* server = nullptr;
    if (UlvoCreateServer(&server) != 0 || !server)
        return fail("the data server library made no server component");
    const HRESULT user = server->Create();
    if (user <= 0) {
        std::printf("DemoStation: the server's answer %ld\n", static_cast<long>(user));
        server->Release();
        DevRuntimeUninstall();
        fail(user == 0 ? "the configuration server refused this station"
                              : "the data server did not start (project locked or its files damaged; see the log)");
        _exit(1);
    }
    server->Open();
    std::printf("DemoStation: started station %ld\n", static_cast<long>(user));
    std::fflush(stdout);
    while (!g_stop)
        pause();
    std::printf("DemoStation: stopping\n");
    std::fflush(stdout);
    server->Close();
    server->Destroy();
    server->Release();
    DevRuntimeUninstall();
    std::printf("DemoStation: stopped\n");
    std::fflush(stdout);
    // Everything the station started has ended by now; the libraries' static objects are not
    // destroyed one by one (some wait for threads of their own at that point).
    _exit(0);
}
