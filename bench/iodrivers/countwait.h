#pragma once
// Waiting, on a driver's device thread, for a count that the driver's reader thread raises (its
// polling cycles, the requests its stations received) to reach a target, while the thread's
// events are served (the driver delivers its readings there).
//
// A benchmark's driver and its peer share two processors: a wait that looked every half
// millisecond would wake hundreds of times a round, each wake taking a processor from the reader
// or the peer for a moment. This one sleeps about half of what the rest should take at the rate
// seen so far, so it looks a dozen times a round and still sees the target within a fifth of a
// millisecond or so.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

namespace benchwait {

// False when `count()` has not reached `target` within `seconds`.
template <class Count>
bool untilCount(Count count, long long target, int seconds = 120)
{
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    const auto end = begun + std::chrono::seconds(seconds);
    const long long first = static_cast<long long>(count());
    for (;;) {
        const long long now = static_cast<long long>(count());
        if (now >= target)
            return true;
        const auto at = Clock::now();
        if (at > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto pause = std::chrono::duration<double>(0.0005);
        if (now > first) {
            const auto rest = (at - begun) * double(target - now) / double(now - first);
            pause = std::clamp<std::chrono::duration<double>>(rest / 2, std::chrono::duration<double>(0.0002),
                                                              std::chrono::duration<double>(0.05));
        }
        std::this_thread::sleep_for(pause);
    }
}

} // namespace benchwait
