#pragma once
// Waiting in tests for something another thread does: `done` is asked every 2 ms until it holds
// (true) or `limit` has passed (false). Limits are generous: a loaded machine may be slow, and
// nothing waits that long when things work. No events are served while waiting.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testsupport
