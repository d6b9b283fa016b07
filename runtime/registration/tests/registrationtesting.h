#pragma once
// The registration client's tests: a station "st05" of the project "prj" whose configuration
// server is 10.0.0.1, routers without an HTTP face, the registration period of the routers made
// short by the time scale, and what the runtime library says recorded.
#include "platform/win/cmdline.h"
#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/valueeventreport.h"
#include "runtime/registration/rtregistration.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace regtest {

using namespace std::chrono_literals;

// Generous: the machine may be loaded; nothing waits this long when things work.
constexpr unsigned kPatience = 30000;

struct RegistrationTest : ::testing::Test {
    void SetUp() override
    {
        // Nothing of an earlier test: its project and its server time (its station settings, a
        // broker of its own, were in its own registry, and the time scale it gave child processes
        // in its environment, which the test main puts back).
        win::setCommandLine("program /serverhost=10.0.0.1 /nameinst=st05 /project=prj");
        runtime::resetProjectEnvironment();
        CTimeUlvo::SetServerTimeShifting(CTimeUlvo(-LONGLONG(CTimeUlvo::GetServerTimeShifting())));
        win::setTimeScale(100); // the routers' registration period: 100 ms
        ASSERT_TRUE(testsupport::setStationSetting("HttpPort", DWORD{0}));
        runtime::events::setSink([this](const runtime::events::Said& s) {
            std::lock_guard l(saidLock);
            said.push_back(s);
        });
    }
    void TearDown() override
    {
        runtime::events::setSink({});
        win::setTimeScale(1);
    }

    // Whether some trace line holds `part`.
    bool saidSomething(const std::string& part, std::uint32_t color) const
    {
        std::lock_guard l(saidLock);
        for (const auto& s : said)
            if (s.text.find(part) != std::string::npos && s.color == color)
                return true;
        return false;
    }

    mutable std::mutex saidLock;
    std::vector<runtime::events::Said> said;
};

constexpr std::uint32_t kLightRed = 0x008080FF;

} // namespace regtest
