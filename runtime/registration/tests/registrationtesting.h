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

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace regtest {

using namespace std::chrono_literals;

// Generous: the machine may be loaded; nothing waits this long when things work.
constexpr unsigned kPatience = 30000;

struct RegistrationTest : ::testing::Test {
    void SetUp() override
    {
        // Nothing of an earlier test: its project, its server time and the time scale it gave child
        // processes (its station settings, a broker of its own, were in its own registry).
        win::setCommandLine("program /serverhost=10.0.0.1 /nameinst=st05 /project=prj");
        runtime::resetProjectEnvironment();
        CTimeUlvo::SetServerTimeShifting(CTimeUlvo(-LONGLONG(CTimeUlvo::GetServerTimeShifting())));
        if (const char* scale = std::getenv("ULVO_TIME_SCALE"))
            savedScale = scale;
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
        if (savedScale)
            ::setenv("ULVO_TIME_SCALE", savedScale->c_str(), 1);
        else
            ::unsetenv("ULVO_TIME_SCALE");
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
    std::optional<std::string> savedScale;
};

constexpr std::uint32_t kLightRed = 0x008080FF;

} // namespace regtest
