#pragma once
// What a polling reader thread shares with its device thread: the requests it polls, the
// messages it gathered for the device thread to take, and the figures of its last cycle. The
// device thread adds and removes requests and takes messages; the reader thread copies the
// requests at the start of each cycle, so a change waits for at most one exchange.
//
// A polling reader pushes its readings with pushLatest and announces them before it signals: a
// reading the device thread was told of and still has not taken when a newer reading of the same
// request comes is dropped, so a device thread that falls behind (a long start, a loaded data
// server) finds the latest reading of each request waiting instead of every cycle since its last
// turn, while one that keeps up takes every reading.
#include <QElapsedTimer>
#include <QHash>
#include <QVector>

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
    QVector<Request> beginCycle(QElapsedTimer& cycle, QElapsedTimer& duration)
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
        m_waiting.push_back({message, m_generation, -1, false, true});
        ++m_live;
    }
    // A reading of `request`. The readings of the same request that the device thread was already
    // told of (announce) and has not taken are superseded by it: a device thread that keeps up
    // takes every reading, one that falls behind finds the latest (and the readings since its
    // last announcement), so what waits stays bounded whatever its delay. A failure is not
    // superseded by a success, only by a later failure: a failed read is always reported. What
    // is taken keeps the order of reading. Needs qHash(Request).
    void pushLatest(const Request& request, const Message& message, bool failed)
    {
        std::lock_guard lock(m_messageLock);
        auto found = m_latest.find(request);
        if (found == m_latest.end())
            found = m_latest.insert(request, -1);
        int& newest = *found;
        // The request's live readings, newest first, linked through `previous`.
        int kept = -1; // the last kept reading of the walk, whose link is fixed
        bool failureKept = false;
        for (int i = newest; i >= 0;) {
            Entry& e = m_waiting[static_cast<std::size_t>(i)];
            const int previous = e.previous;
            const bool announced = e.generation < m_generation;
            const bool keep = !announced || (!failed && e.failed && !failureKept);
            if (keep) {
                failureKept = failureKept || (announced && e.failed);
                if (kept >= 0)
                    m_waiting[static_cast<std::size_t>(kept)].previous = i;
                else
                    newest = i;
                kept = i;
            } else {
                e.live = false;
                e.message = Message();
                --m_live;
            }
            i = previous;
        }
        if (kept >= 0)
            m_waiting[static_cast<std::size_t>(kept)].previous = -1;
        else
            newest = -1;
        m_waiting.push_back({message, m_generation, newest, failed, true});
        newest = static_cast<int>(m_waiting.size()) - 1;
        ++m_live;
        // Superseded places are reclaimed once they outnumber the live ones.
        if (m_waiting.size() > 2 * static_cast<std::size_t>(m_live) + 64)
            compact();
    }
    // Before the device thread is told that readings wait: true when some do, and from then on
    // they can be superseded.
    bool announce()
    {
        std::lock_guard lock(m_messageLock);
        if (m_live == 0)
            return false;
        ++m_generation;
        return true;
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
    QVector<Message> take()
    {
        std::vector<Entry> waiting;
        int live = 0;
        {
            std::lock_guard lock(m_messageLock);
            waiting.swap(m_waiting);
            m_latest.clear();
            live = m_live;
            m_live = 0;
        }
        // Held by value: a list of messages would hold each in a block of its own.
        QVector<Message> out;
        out.reserve(live);
        for (Entry& e : waiting)
            if (e.live)
                out.append(std::move(e.message));
        return out;
    }

private:
    struct Entry {
        Message message;
        quint64 generation; // the announcements made before it was pushed
        int previous;       // the request's next older live reading (-1: none)
        bool failed;
        bool live;
    };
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
        for (Entry& e : kept)
            if (e.previous >= 0)
                e.previous = moved[static_cast<std::size_t>(e.previous)];
        m_waiting.swap(kept);
        for (int& newest : m_latest)
            if (newest >= 0)
                newest = moved[static_cast<std::size_t>(newest)];
    }

    // std::mutex: the thread sanitizer sees its ordering (Qt's own locks are not instrumented).
    mutable std::mutex m_mutex;
    QVector<Request> m_requests; // by value: requests are larger than a pointer
    qint64 m_lastPeriod = 0;
    qint64 m_lastDuration = 0;
    quint64 m_cycles = 0;
    mutable std::mutex m_messageLock;
    std::vector<Entry> m_waiting; // in the order of pushing, superseded places marked
    QHash<Request, int> m_latest;  // the newest live reading of each request pushed with pushLatest
    int m_live = 0;
    quint64 m_generation = 0;
};

} // namespace iodrivers
