#pragma once
// Helpers of the component runtime's tests: what the runtime said (in UTF-8), waits for a
// condition, and the end of the registry after each test.
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "runtime/events/tests/valueeventreportcapture.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace componenttesting {

using testing_events::Said;

// Everything the runtime says while the object lives, readable as UTF-8.
class Heard {
public:
    std::vector<Said> all() const { return m_capture.all(); }
    void clear() { m_capture.clear(); }
    // Whether some message holds `part` (UTF-8).
    bool has(const std::string& part) const { return count(part) > 0; }
    int count(const std::string& part) const
    {
        const std::string cp = testing_events::cp(part.c_str());
        int n = 0;
        for (const Said& s : all()) {
            if (s.text.find(cp) != std::string::npos)
                ++n;
        }
        return n;
    }
    // The messages of one kind, as UTF-8.
    std::vector<std::string> texts(Said::Kind kind) const
    {
        std::vector<std::string> out;
        for (const Said& s : all()) {
            if (s.kind == kind)
                out.push_back(testing_events::utf8(s.text));
        }
        return out;
    }
    // The first message holding `part`, or an empty record.
    Said first(const std::string& part) const
    {
        const std::string cp = testing_events::cp(part.c_str());
        for (const Said& s : all()) {
            if (s.text.find(cp) != std::string::npos)
                return s;
        }
        return Said{};
    }

private:
    testing_events::Capture m_capture;
};

// Waits until `done` holds, up to a generous limit for a loaded machine.
using testsupport::eventually;

inline bool loaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

// The test components that a test may load; none stays loaded after a test.
inline constexpr const char* kTestComponents[] = {
    "TestCompA", "TestCompB", "TestDevice", "TestNoIds", "TestRefuse", "TestThrow", "TestNullObject",
    "TestOldDevice", "TestOldHalf", "TestOldRefuse", "TestDataServer",
};

// Each test starts with the real time scale, so that the check thread stays out of the way (its
// first check comes after 30 s), and without an interface cache (the file-value topic "CLSIDS"
// is in the test's own data folder); tests of the check thread speed it up before they make the
// registry. Each test ends by destroying the registry, which unloads
// the libraries it loaded; a library still loaded then would be seen by the next test.
struct ComponentTest : ::testing::Test {
    void SetUp() override { win::setTimeScale(1); }
    void TearDown() override
    {
        // The registry's end waits for its check thread, a wait for a condition: a test's faster
        // time scale would make a loaded machine's slow turn look like a thread that never ends
        // (the registry then stays, with the libraries it loaded).
        win::setTimeScale(1);
        runtime::destroyComponentRegistry();
        for (const char* name : kTestComponents)
            EXPECT_FALSE(loaded(name)) << name << " is left loaded for the next test";
    }
};

} // namespace componenttesting
