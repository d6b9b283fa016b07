#include "station/service/heapkeeper.h"

#include <cstdlib>
#include <malloc.h>

namespace stationservice {

void HeapKeeper::limitArenas()
{
    const char* chosen = std::getenv("MALLOC_ARENA_MAX");
    if (!chosen || !*chosen)
        mallopt(M_ARENA_MAX, kArenas);
}

HeapKeeper::HeapKeeper(std::chrono::milliseconds period, std::function<void()> trim)
    : m_period(period), m_trim(trim ? std::move(trim) : [] { malloc_trim(0); }), m_thread([this] { run(); })
{
}

HeapKeeper::~HeapKeeper()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void HeapKeeper::run()
{
    std::unique_lock guard(m_lock);
    while (!m_wake.wait_for(guard, m_period, [this] { return m_stop; })) {
        guard.unlock();
        m_trim();
        guard.lock();
    }
}

} // namespace stationservice
