#pragma once
// What a polling reader thread shares with its device thread: the requests it polls, the
// messages it gathered for the device thread to take, and the figures of its last cycle. The
// device thread adds and removes requests and takes messages; the reader thread copies the
// requests at the start of each cycle, so a change waits for at most one exchange.
//
// A polling reader pushes its readings with pushLatest: a reading superseded by a newer reading of
// the same request before the device thread took it is dropped, so a device thread that falls
// behind (a long start, a loaded data server) finds at most the latest reading of each request
// waiting instead of every cycle since its last turn.
#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace iodrivers {

template <class Request, class Message>
class PollQueue {
public:
    void add(const Request& request)
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }
    // Removes every equal request; true when none is left.
    bool remove(const Request& request)
    {
        std::lock_guard lock(m_mutex);
        m_requests.removeAll(request);
        return m_requests.isEmpty();
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

    // A cycle starts: the requests to poll; the period since the last start is recorded and
    // `duration` restarts.
    QList<Request> beginCycle(QElapsedTimer& cycle, QElapsedTimer& duration)
    {
        std::lock_guard lock(m_mutex);
        m_lastPeriod = cycle.restart();
        duration.restart();
        return m_requests;
    }
    void endCycle(const QElapsedTimer& duration)
    {
        std::lock_guard lock(m_mutex);
        m_lastDuration = duration.elapsed();
        ++m_cycles;
    }
    // The cycles ended so far.
    quint64 cycles() const
    {
        std::lock_guard lock(m_mutex);
        return m_cycles;
    }
    // The last cycle's period and duration in ms (0 before the first cycle).
    void lastCycle(qint64* period, qint64* duration) const
    {
        std::lock_guard lock(m_mutex);
        *period = m_lastPeriod;
        *duration = m_lastDuration;
    }

    // A message with no request to supersede it: every one is kept until taken.
    void push(const Message& message)
    {
        std::lock_guard lock(m_messageLock);
        m_waiting.push_back({message, true});
        ++m_live;
    }
    // A reading of `request`: it supersedes the reading of the same request still waiting, so
    // that what waits is bounded by the requests polled, whatever the device thread's delay.
    // A failed reading is never lost to a later success: a success is kept behind a waiting
    // failure of its request (at most a failure and the latest success wait), and a failure
    // supersedes both. What is taken keeps the order of reading. Needs qHash(Request).
    void pushLatest(const Request& request, const Message& message, bool failed)
    {
        std::lock_guard lock(m_messageLock);
        Latest& latest = m_latest[request];
        if (failed) {
            drop(latest.failure);
            drop(latest.success);
            latest.failure = static_cast<int>(m_waiting.size());
        } else {
            drop(latest.success);
            latest.success = static_cast<int>(m_waiting.size());
        }
        m_waiting.push_back({message, true});
        ++m_live;
        // Superseded places are reclaimed once they outnumber the live ones.
        if (m_waiting.size() > 2 * static_cast<std::size_t>(m_live) + 64)
            compact();
    }
    bool hasMessages() const
    {
        std::lock_guard lock(m_messageLock);
        return m_live > 0;
    }
    // The messages waiting (for tests and benchmarks).
    int waiting() const
    {
        std::lock_guard lock(m_messageLock);
        return m_live;
    }
    // The messages gathered so far, in the order they were pushed (the caller owns them).
    QList<Message> take()
    {
        std::vector<Entry> waiting;
        {
            std::lock_guard lock(m_messageLock);
            waiting.swap(m_waiting);
            m_latest.clear();
            m_live = 0;
        }
        QList<Message> out;
        out.reserve(static_cast<int>(waiting.size()));
        for (Entry& e : waiting)
            if (e.live)
                out.append(std::move(e.message));
        return out;
    }

private:
    struct Entry {
        Message message;
        bool live;
    };
    // Where the waiting failure and success of a request are in m_waiting (-1: none).
    struct Latest {
        int failure = -1;
        int success = -1;
    };
    void drop(int& index)
    {
        if (index < 0)
            return;
        Entry& e = m_waiting[static_cast<std::size_t>(index)];
        e.live = false;
        e.message = Message();
        --m_live;
        index = -1;
    }
    void compact()
    {
        std::vector<int> moved(m_waiting.size(), -1);
        std::vector<Entry> kept;
        kept.reserve(static_cast<std::size_t>(m_live));
        for (std::size_t i = 0; i < m_waiting.size(); ++i) {
            if (!m_waiting[i].live)
                continue;
            moved[i] = static_cast<int>(kept.size());
            kept.push_back(std::move(m_waiting[i]));
        }
        m_waiting.swap(kept);
        for (Latest& latest : m_latest) {
            if (latest.failure >= 0)
                latest.failure = moved[static_cast<std::size_t>(latest.failure)];
            if (latest.success >= 0)
                latest.success = moved[static_cast<std::size_t>(latest.success)];
        }
    }

    // std::mutex: the thread sanitizer sees its ordering (Qt's own locks are not instrumented).
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    qint64 m_lastPeriod = 0;
    qint64 m_lastDuration = 0;
    quint64 m_cycles = 0;
    mutable std::mutex m_messageLock;
    std::vector<Entry> m_waiting; // in the order of pushing, superseded places marked
    QHash<Request, Latest> m_latest;
    int m_live = 0;
};

} // namespace iodrivers
