#pragma once
// The lists' tests: the object model's fixture over the in-memory data server, with a few more
// seeds and a message loop for the list objects.
#include "core/model/describeparameter.h"
#include "core/model/tests/modelfixture.h"
#include "tests/support/pump.h"

#include <QString>

#include <functional>

namespace liststest {

class ListTest : public modeltest::ModelTest {
protected:
    // A parameter with the given fields (folder and archive left empty when -1).
    static DescribeParameter parameter(std::uint16_t station, std::uint16_t number, const char* name,
                                       std::uint32_t type = CDescribeOfParameter::TypeAnalog,
                                       std::uint32_t folder = 0xFFFFFFFFu, std::uint32_t archive = 0xFFFFFFFFu);
};

// The process's Qt application (made on first use, on the main thread), which queued signals and
// timers need.
void application();

// Runs the calling thread's message loop (which also serves its Qt events on a thread of our own)
// until `done` answers true or the time is up.
using testsupport::pumpUntil;
// Runs it for a while.
void pumpFor(int ms);

} // namespace liststest
