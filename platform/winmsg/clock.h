#pragma once
// The clock of a thread's mailbox timers and Qt timers, and the waits on it in whole milliseconds.
#include <chrono>
#include <cstdint>

namespace win::msg {

using Clock = std::chrono::steady_clock;

// Milliseconds from `now` to `t`, rounded up (a wait that ended early would only wake to wait
// again), 0 when `t` has passed.
inline std::int64_t wholeMillisecondsUntil(Clock::time_point t, Clock::time_point now)
{
    if (t <= now)
        return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - now).count();
    return (us + 999) / 1000;
}

} // namespace win::msg
