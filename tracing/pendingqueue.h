#pragma once
// A bounded queue of records from any thread to the trace thread. When it holds its limit, a new
// record is dropped and counted, so a trace thread that stalls costs bounded memory; the trace
// thread takes the whole backlog at once and learns how many were dropped meanwhile.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace traceulvo {

// The default limit of each of the page space's two queues.
inline constexpr std::size_t kDefaultQueueLimit = 65536;

template <class Record>
class PendingQueue {
public:
    using Batch = std::vector<std::unique_ptr<Record>>;

    enum class Push {
        Queued,
        // Queued, and the queue just reached its early mark: the trace thread should be woken.
        QueuedWake,
        Dropped,
    };

    explicit PendingQueue(std::size_t limit = kDefaultQueueLimit)
        : m_limit(limit ? limit : 1), m_wakeMark(std::max<std::size_t>(m_limit / 8, 1))
    {
    }
    PendingQueue(const PendingQueue&) = delete;
    PendingQueue& operator=(const PendingQueue&) = delete;

    std::size_t limit() const { return m_limit; }

    Push push(std::unique_ptr<Record> record)
    {
        std::lock_guard lock(m_mutex);
        if (m_records.size() >= m_limit) {
            ++m_dropped;
            return Push::Dropped;
        }
        m_records.push_back(std::move(record));
        if (m_records.size() >= m_wakeMark && !m_wakeAsked) {
            m_wakeAsked = true;
            return Push::QueuedWake;
        }
        return Push::Queued;
    }

    // Takes every queued record (oldest first) into `out`, which must be empty, and answers how
    // many were dropped since the last take.
    std::uint64_t takeAll(Batch& out)
    {
        std::lock_guard lock(m_mutex);
        out.swap(m_records);
        m_wakeAsked = false;
        return std::exchange(m_dropped, 0);
    }

    // Deletes what is queued (outside the lock) and forgets the drops.
    void clear()
    {
        Batch gone;
        takeAll(gone);
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_records.size();
    }

private:
    const std::size_t m_limit;
    const std::size_t m_wakeMark;
    mutable std::mutex m_mutex;
    Batch m_records;
    std::uint64_t m_dropped = 0;
    bool m_wakeAsked = false;
};

} // namespace traceulvo
