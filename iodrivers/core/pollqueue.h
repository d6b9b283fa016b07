#pragma once
// What a polling reader thread shares with its device thread: the requests it polls, the
// messages it gathered for the device thread to take, and the figures of its last cycle. The
// device thread adds and removes requests and takes messages; the reader thread copies the
// requests at the start of each cycle, so a change waits for at most one exchange.
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QReadWriteLock>

namespace iodrivers {

template <class Request, class Message>
class PollQueue {
public:
    void add(const Request& request)
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
    }
    // Removes every equal request; true when none is left.
    bool remove(const Request& request)
    {
        QMutexLocker lock(&m_mutex);
        m_requests.removeAll(request);
        return m_requests.isEmpty();
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests.size();
    }

    // A cycle starts: the requests to poll; the period since the last start is recorded and
    // `duration` restarts.
    QList<Request> beginCycle(QElapsedTimer& cycle, QElapsedTimer& duration)
    {
        QMutexLocker lock(&m_mutex);
        m_lastPeriod = cycle.restart();
        duration.restart();
        return m_requests;
    }
    void endCycle(const QElapsedTimer& duration)
    {
        QMutexLocker lock(&m_mutex);
        m_lastDuration = duration.elapsed();
    }
    // The last cycle's period and duration in ms (0 before the first cycle).
    void lastCycle(qint64* period, qint64* duration) const
    {
        QMutexLocker lock(&m_mutex);
        *period = m_lastPeriod;
        *duration = m_lastDuration;
    }

    void push(const Message& message)
    {
        QWriteLocker lock(&m_messageLock);
        m_messages.append(message);
    }
    bool hasMessages() const
    {
        QReadLocker lock(&m_messageLock);
        return !m_messages.isEmpty();
    }
    // The messages gathered so far (the caller owns them).
    QList<Message> take()
    {
        QWriteLocker lock(&m_messageLock);
        QList<Message> out;
        out.swap(m_messages);
        return out;
    }

private:
    mutable QMutex m_mutex;
    QList<Request> m_requests;
    qint64 m_lastPeriod = 0;
    qint64 m_lastDuration = 0;
    mutable QReadWriteLock m_messageLock;
    QList<Message> m_messages;
};

} // namespace iodrivers
