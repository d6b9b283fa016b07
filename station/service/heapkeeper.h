#pragma once
// HeapKeeper: the station host's malloc policy. A station is one long-lived process whose threads
// (devices, links, the web server) allocate and free all the time. glibc gives each thread that
// meets a busy lock an arena of its own, up to eight per core, and every arena keeps what was freed
// in it; nor does it give pages freed inside an arena back to the system until its top is free. A
// station with tens of thousands of parameters paid for both many times over. The keeper limits
// the arenas (unless MALLOC_ARENA_MAX says otherwise) and, on a thread of its own, hands freed
// pages back to the system now and then.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace stationservice {

class HeapKeeper {
public:
    // Arenas for the whole process; more threads share them.
    static constexpr int kArenas = 2;
    static constexpr std::chrono::seconds kPeriod{5};

    // Sets the process's arena limit: before the first thread starts, so every thread obeys it.
    static void limitArenas();

    // Calls `trim` every `period` until destroyed (by default, glibc's malloc_trim).
    explicit HeapKeeper(std::chrono::milliseconds period = kPeriod, std::function<void()> trim = {});
    ~HeapKeeper();
    HeapKeeper(const HeapKeeper&) = delete;
    HeapKeeper& operator=(const HeapKeeper&) = delete;

private:
    void run();

    const std::chrono::milliseconds m_period;
    const std::function<void()> m_trim;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace stationservice
