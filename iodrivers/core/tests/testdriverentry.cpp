// The component "IoTestDriver": the test driver behind the library entry, with a probe that the
// tests find by name.
#include "iodrivers/core/iodriverentry.h"
#include "iodrivers/core/tests/testdriver.h"

ULVO_IODRIVER_ENTRY(testdriver::TestDevice, "IoTestDriver")

extern "C" __attribute__((visibility("default"))) testdriver::Counters* ioTestDriverProbe()
{
    return &testdriver::counters();
}
