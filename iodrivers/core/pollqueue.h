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

#include <algorithm>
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
        ++m_version;
    }
    // Removes every equal request; true when none is left.
    bool remove(const Request& request)
    {
        std::lock_guard lock(m_mutex);
        if (m_requests.removeAll(request) > 0)
            ++m_version;
        return m_requests.isEmpty();
    }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

    // A cycle starts: the requests to poll; the period since the last start is recorded and
    // `duration` restarts. `version` (when given) names this list of requests for pushLatest.
    QVector<Request> beginCycle(QElapsedTimer& cycle, QElapsedTimer& duration, quint64* version = nullptr)
    {
        std::lock_guard lock(m_mutex);
        if (version)
            *version = m_version;
        m_lastPeriod = cycle.restart();
        duration.restart();
        // The requests come one by one at the start: the room left over from growing goes.
        if (m_requests.capacity() > m_requests.size() + m_requests.size() / 4 + 16)
            m_requests.squeeze();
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
    void push(Message message)
    {
        std::lock_guard lock(m_messageLock);
        m_waiting.push_back({std::move(message), m_generation, -1, false, true});
        ++m_live;
    }
    // A reading of `request`. The readings of the same request that the device thread was already
    // told of (announce) and has not taken are superseded by it: a device thread that keeps up
    // takes every reading, one that falls behind finds the latest (and the readings since its
    // last announcement), so what waits stays bounded whatever its delay. A failure is not
    // superseded by a success, only by a later failure: a failed read is always reported. What
    // is taken keeps the order of reading. Needs qHash(Request).
    void pushLatest(const Request& request, Message message, bool failed)
    {
        std::lock_guard lock(m_messageLock);
        auto found = m_latest.find(request);
        if (found == m_latest.end())
            found = m_latest.insert(request, -1);
        supersede(*found, std::move(message), failed);
    }
    // The same for the request at `index` of the list of requests that beginCycle named
    // `version`: no table of requests is kept, only a place per index. Readings pushed under an
    // older list are not superseded (the list changes only when the device thread adds or
    // removes a request, so what waits for a device thread that does not turn stays bounded).
    void pushLatest(quint64 version, int index, Message message, bool failed)
    {
        Batch(*this).pushLatest(version, index, std::move(message), failed);
    }
    // Readings pushed under one taking of the lock: a reader that gets many readings from one
    // read (neighbouring registers) pushes them together. The device thread waits for the whole
    // batch, so a batch holds what one read answered, not more.
    class Batch {
    public:
        explicit Batch(PollQueue& queue) : m_queue(queue), m_lock(queue.m_messageLock) {}
        // pushLatest by index, as above.
        void pushLatest(quint64 version, int index, Message message, bool failed)
        {
            m_queue.pushByIndex(version, index, std::move(message), failed);
        }

    private:
        PollQueue& m_queue;
        std::lock_guard<std::mutex> m_lock;
    };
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
        QVector<Message> out;
        takeEach([&out](Message& m) { out.append(std::move(m)); }, [&out](int live) { out.reserve(live); });
        return out;
    }
    // The same, handed one by one to `deliver(Message&)` (outside the lock): no list of them is
    // made. `ready(count)` first learns how many come.
    template <class Deliver, class Ready>
    void takeEach(Deliver&& deliver, Ready&& ready)
    {
        std::vector<Entry> waiting;
        std::vector<Entry> tooSmall; // freed outside the lock
        int live = 0;
        {
            std::lock_guard lock(m_messageLock);
            waiting.swap(m_waiting);
            m_latest.clear();
            std::fill(m_slots.begin(), m_slots.end(), -1);
            live = m_live;
            m_live = 0;
            // The next batch is likely about as large as this one: it goes where the batch before
            // this one went, when that room holds this one and an eighth more, else into room made
            // at this one's size and the quarter that append would grow it by (not doubled, which
            // would hold up to half as much again). The reader then writes to memory it has
            // written before, instead of fresh pages, and a batch a little larger than the last
            // does not move every reading it holds to a larger room halfway through.
            const auto size = static_cast<std::size_t>(live);
            if (m_spare.capacity() >= size + size / 8)
                m_waiting.swap(m_spare);
            else
                m_waiting.reserve(size + size / 4 + 64);
            tooSmall.swap(m_spare);
        }
        ready(live);
        for (Entry& e : waiting)
            if (e.live)
                deliver(e.message);
        waiting.clear();
        std::lock_guard lock(m_messageLock);
        m_spare.swap(waiting);
    }
    template <class Deliver>
    void takeEach(Deliver&& deliver)
    {
        takeEach(std::forward<Deliver>(deliver), [](int) {});
    }

private:
    // pushLatest by index, under the message lock.
    void pushByIndex(quint64 version, int index, Message&& message, bool failed)
    {
        if (version != m_slotsVersion) {
            m_slotsVersion = version;
            std::fill(m_slots.begin(), m_slots.end(), -1);
        }
        if (index < 0) {
            m_waiting.push_back({std::move(message), m_generation, -1, failed, true});
            ++m_live;
            return;
        }
        if (static_cast<std::size_t>(index) >= m_slots.size())
            m_slots.resize(static_cast<std::size_t>(index) + 1, -1);
        supersede(m_slots[static_cast<std::size_t>(index)], std::move(message), failed);
    }
    // Pushes `message`, superseding what it supersedes of the readings linked from `newest`,
    // which then names it. Under the message lock.
    void supersede(int& newest, Message&& message, bool failed)
    {
        // Nothing announced since the request's newest reading: the readings of its chain are
        // those not yet announced, which stay, and what an earlier walk kept of the announced
        // ones (a failure at most). Only a failure, when such a one is left, needs the walk: a
        // reader polling faster than the device thread turns would otherwise walk every reading
        // since the last announcement at each push.
        if (newest >= 0) {
            const Entry& top = m_waiting[static_cast<std::size_t>(newest)];
            if (top.generation == m_generation && (!failed || !top.holdsAnnounced)) {
                append(newest, std::move(message), failed, top.holdsAnnounced);
                return;
            }
        }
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
        append(newest, std::move(message), failed, failureKept);
    }
    // Pushes `message` on top of the request's chain `newest`, which then names it.
    // `holdsAnnounced`: the chain keeps an announced reading.
    void append(int& newest, Message&& message, bool failed, bool holdsAnnounced)
    {
        if (m_waiting.size() == m_waiting.capacity()) {
            // Full: the superseded places are reclaimed when there are enough of them, else the
            // room grows by a quarter (doubling could hold twice what waits).
            if (m_waiting.size() - static_cast<std::size_t>(m_live) >= m_waiting.size() / 8 + 16)
                compact();
            else
                m_waiting.reserve(m_waiting.size() + m_waiting.size() / 4 + 64);
        }
        m_waiting.push_back({std::move(message), m_generation, newest, failed, true, holdsAnnounced});
        newest = static_cast<int>(m_waiting.size()) - 1;
        ++m_live;
        // Superseded places are reclaimed once they outnumber the live ones.
        if (m_waiting.size() > 2 * static_cast<std::size_t>(m_live) + 64)
            compact();
    }

    struct Entry {
        Message message;
        quint64 generation; // the announcements made before it was pushed
        int previous;       // the request's next older live reading (-1: none)
        bool failed;
        bool live;
        bool holdsAnnounced = false; // the readings from this one down keep one announced before it was pushed
    };
    void compact()
    {
        // In place: the live readings move towards the front, each to a place at or before its
        // own, and a reading's older reading (`previous`) has moved already.
        std::vector<int> moved(m_waiting.size(), -1);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_waiting.size(); ++i) {
            if (!m_waiting[i].live)
                continue;
            moved[i] = static_cast<int>(kept);
            if (kept != i)
                m_waiting[kept] = std::move(m_waiting[i]);
            Entry& e = m_waiting[kept];
            if (e.previous >= 0)
                e.previous = moved[static_cast<std::size_t>(e.previous)];
            ++kept;
        }
        m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(kept), m_waiting.end());
        for (int& newest : m_latest)
            if (newest >= 0)
                newest = moved[static_cast<std::size_t>(newest)];
        for (int& newest : m_slots)
            if (newest >= 0)
                newest = moved[static_cast<std::size_t>(newest)];
    }

    // std::mutex: the thread sanitizer sees its ordering (Qt's own locks are not instrumented).
    mutable std::mutex m_mutex;
    QVector<Request> m_requests; // by value: requests are larger than a pointer
    quint64 m_version = 1;       // changes with the list of requests
    qint64 m_lastPeriod = 0;
    qint64 m_lastDuration = 0;
    quint64 m_cycles = 0;
    mutable std::mutex m_messageLock;
    std::vector<Entry> m_waiting; // in the order of pushing, superseded places marked
    std::vector<Entry> m_spare;   // empty: the room of the last batch taken, for the next one
    QHash<Request, int> m_latest;  // the newest live reading of each request pushed with pushLatest
    std::vector<int> m_slots;      // the same by index in the list of requests m_slotsVersion
    quint64 m_slotsVersion = 0;
    int m_live = 0;
    quint64 m_generation = 0;
};

} // namespace iodrivers
