// A station host of its own for the synchronisation device: loads SyncRelay by the older
// contract, creates the device by name with the given options and runs it until "quit" on its
// input (or until it is killed).
//
//   syncrelay_host --line "<command line of the station>" --options "<device options>"
//
// Output: "READY" once the device is open. The station settings (broker) come from the registry
// shared with the test through the inherited environment.
#include "platform/win/cmdline.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/ulvocomdevice.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// The owner: READY is said once the device reported its initialisation, so that everything the
// device thread did with the owner until then comes before what the main thread does next.
struct Owner : CUlvoComDevice {
    Owner() : CUlvoComDevice(CUlvoComDevice::Flavor::Core) {}
    void NtfOwner_Initialized() override
    {
        initialised.store(true, std::memory_order_release);
        initialised.notify_all();
    }
    std::atomic<bool> initialised{false};
};

} // namespace

int main(int argc, char** argv)
{
    std::string line = "program";
    std::string options = "/Device=SyncRelay /trace=1";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--line") == 0)
            line = argv[i + 1];
        else if (std::strcmp(argv[i], "--options") == 0)
            options = argv[i + 1];
    }
    win::setCommandLine(line.c_str());
    CDllDevice library;
    if (!library.Create("SyncRelay", nullptr, nullptr, DirectCommonPage))
        return 2;
    UlvoRegister("SyncRelay");
    Owner owner;
    std::strncpy(owner.Describe().localOptions, options.c_str(), sizeof owner.Describe().localOptions - 1);
    if (!owner.OpenInner("SyncRelay"))
        return 3;
    // Woken by the device thread itself: a station's start is not rounded up to a polling period.
    owner.initialised.wait(false, std::memory_order_acquire);
    std::printf("READY\n");
    std::fflush(stdout);
    std::string input;
    while (std::getline(std::cin, input))
        if (input == "quit")
            break;
    owner.CloseInner();
    owner.ReleaseInnerDevice();
    library.Release(1);
    std::printf("CLOSED\n");
    std::fflush(stdout);
    return 0;
}
