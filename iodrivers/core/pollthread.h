#pragma once
// PollThread: a polling reader's thread over its PollQueue (pollqueue.h). The device thread adds
// and removes requests: the first request starts the thread, removing the last one stops it. The
// reader's run() polls while m_run holds, testing it between exchanges. A reader stops itself in
// its own destructor (stopReading), while its run() still exists.
#include "iodrivers/core/pollqueue.h"

#include <QThread>

#include <atomic>

namespace iodrivers {

template <class Request, class Message>
class PollThread : public QThread {
public:
    // Adds a request; starts the thread when it is not running.
    void addRequest(const Request& request)
    {
        m_polls.add(request);
        if (!isRunning()) {
            m_run = true;
            start(QThread::InheritPriority);
        }
    }
    // Removes every equal request; stops the thread when none is left.
    void removeRequest(const Request& request)
    {
        if (m_polls.remove(request))
            stopReading();
    }
    int requestCount() const { return m_polls.count(); }
    // Clears the run flag and waits for the exchange in progress to end.
    void stopReading()
    {
        m_run = false;
        if (isRunning())
            wait();
    }
    // The messages gathered so far, in the order read (the caller owns them).
    QVector<Message> takeMessages() { return m_polls.take(); }
    // The last cycle's period and duration in ms (0 before the first cycle).
    void lastCycle(qint64* period, qint64* duration) const { m_polls.lastCycle(period, duration); }

protected:
    std::atomic<bool> m_run{false};
    PollQueue<Request, Message> m_polls;
};

} // namespace iodrivers
