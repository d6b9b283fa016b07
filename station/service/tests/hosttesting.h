#pragma once
// The service host as a process of its own, for the tests that run it: started without a display
// (so its Qt devices take the headless road), and waited for within a bound.
#include "platform/win/process.h"
#include "tests/support/testenv.h"

#include <string>
#include <vector>

namespace hosttesting {

inline const win::EnvironmentAdditions kHeadless = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}};

inline win::ProcessPtr host(const std::vector<std::string>& args)
{
    return win::startProcess(testenv::binDir() + "/StationService", args, {}, kHeadless);
}

// The host's exit code; a host that does not end within `ms` fails the test and is not left
// behind (0xFFFFFFFF).
inline DWORD finish(const win::ProcessPtr& p, DWORD ms = 60000)
{
    if (!p)
        return 0xFFFFFFFFu;
    if (!p->wait(ms)) {
        p->terminate(9);
        p->wait(ms);
        return 0xFFFFFFFFu;
    }
    return p->exitCode();
}

} // namespace hosttesting
