#pragma once
// FasterTicks: a driver test that waits out many of its driver's scaled ticks (a silence counted
// in seconds, a reconnect check every minute) runs them at a faster time scale for the case's own
// length, and gives the binary's scale (ULVO_TIME_SCALE) back when it ends, so no later test of
// the same process runs at it.
#include "tests/support/timescale.h"

namespace drivertest {

using FasterTicks = testsupport::ScopedTimeScale;

} // namespace drivertest
