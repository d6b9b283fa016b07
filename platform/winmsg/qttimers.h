#pragma once
// The Qt timers of an event dispatcher of ours (a mailbox thread's, a web connection handler's):
// kept in registration order, looked up by id, and fired when due. A timer whose event is being
// delivered does not fire again inside it (a local event loop run from a timer's event), and an
// event may stop or start any timer, its own included. A repeating timer that fell behind is due
// again on its next multiple of the interval after now, not once for every period it missed. Only
// the owning thread calls these (Qt makes sure of that for a dispatcher's timer calls).
#include "platform/winmsg/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

namespace win::msg {

class QtTimers {
public:
    void add(int id, int interval, Qt::TimerType type, QObject* object, Clock::time_point now)
    {
        m_timers.push_back(Timer{id, interval, type, object, now + std::chrono::milliseconds(interval), false});
    }
    bool remove(int id)
    {
        const auto it = find(id);
        if (it == m_timers.end())
            return false;
        m_timers.erase(it);
        return true;
    }
    bool removeAll(QObject* object)
    {
        const auto end = std::remove_if(m_timers.begin(), m_timers.end(), [object](const Timer& t) { return t.object == object; });
        const bool any = end != m_timers.end();
        m_timers.erase(end, m_timers.end());
        return any;
    }
    QList<QAbstractEventDispatcher::TimerInfo> of(QObject* object) const
    {
        QList<QAbstractEventDispatcher::TimerInfo> list;
        for (const Timer& t : m_timers)
            if (t.object == object)
                list.append(QAbstractEventDispatcher::TimerInfo(t.id, t.interval, t.type));
        return list;
    }
    // Milliseconds until the timer is due (0 when it is), -1 for no such timer.
    int remaining(int id, Clock::time_point now) const
    {
        const auto it = std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
        return it == m_timers.end() ? -1 : untilMs(it->due, now);
    }
    // When the first timer that may fire is due; Clock::time_point::max() when none may.
    Clock::time_point nextDue() const
    {
        auto next = Clock::time_point::max();
        for (const Timer& t : m_timers)
            if (!t.delivering)
                next = std::min(next, t.due);
        return next;
    }
    // Delivers the event of every timer due at `now`; answers how many were due.
    int fireDue(Clock::time_point now)
    {
        std::vector<int> due;
        for (const Timer& t : m_timers)
            if (!t.delivering && t.due <= now)
                due.push_back(t.id);
        for (int id : due) {
            // An earlier timer's event may have stopped it, or fired it in a local event loop.
            auto it = find(id);
            if (it == m_timers.end() || it->delivering || it->due > now)
                continue;
            const auto interval = std::chrono::milliseconds(it->interval);
            if (interval.count() <= 0)
                it->due = now;
            else
                it->due += interval * ((now - it->due) / interval + 1);
            it->delivering = true;
            QTimerEvent event(id);
            QCoreApplication::sendEvent(it->object, &event);
            // The event may have stopped the timer, and another taken its id.
            it = find(id);
            if (it != m_timers.end())
                it->delivering = false;
        }
        return int(due.size());
    }
    // Milliseconds from `now` to `at`, rounded up, 0 when past, at most INT_MAX (a timer's wait).
    static int untilMs(Clock::time_point at, Clock::time_point now)
    {
        const std::int64_t ms = wholeMillisecondsUntil(at, now);
        return ms > INT_MAX ? INT_MAX : int(ms);
    }

private:
    struct Timer {
        int id;
        int interval; // milliseconds
        Qt::TimerType type;
        QObject* object;
        Clock::time_point due;
        bool delivering; // its event is being delivered: no second one meanwhile
    };

    std::vector<Timer>::iterator find(int id)
    {
        return std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; });
    }

    std::vector<Timer> m_timers;
};

} // namespace win::msg
