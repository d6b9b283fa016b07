#pragma once
// The threading and dispatch skeleton of the long-term storage: units that take tasks one at a
// time and hand each to a handler looked up by the task's "cmd".
//
// Runnable family (a QThreadPool runs them): runnable_unit -> task_runnable_unit<T> ->
// queue_runnable_unit<T> (a locked queue; one run takes every task queued when it starts and
// those that arrive while it runs) -> command_runnable_unit<Obj, Fn, T> (the command table).
// The channel is one; the read and write operations are task_runnable_units.
//
// Processing family (a unit owns a thread for its whole life): processing_unit ->
// task_processing_unit<T> -> queue_processing_unit<T> (run() is the thread's body: it waits for
// tasks and handles them in arrival order until stop()) -> command_processing_unit. The channel
// manager is the one processing unit.
//
// Threads: push() may be called from any thread; run() of a runnable unit from one pool thread
// at a time (its owner starts it only while it is not busy); stop() of a processing unit from
// any thread other than the unit's own.
#include "lgst/common/lgst_common.h"
#include "platform/win/threads.h"

#include <QDebug>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace norvane::processingunit {

// ---- Runnable family

class runnable_unit : public QRunnable {
public:
    ~runnable_unit() override { m_active = false; }
    virtual void stop() { m_active = false; }
    virtual void on_begin() {}
    virtual void on_end() {}

protected:
    std::atomic<bool> m_active{true};
    std::uint32_t m_thread_id = 0;
    ulvo::ITracePage* m_trace_page = nullptr; // set by the deriving class, not owned
};

template <typename T>
class task_runnable_unit : public runnable_unit {
public:
    virtual void process(std::unique_ptr<T> task) = 0;
};

template <typename T>
class queue_runnable_unit : public task_runnable_unit<T> {
public:
    explicit queue_runnable_unit(const QString& name) : m_name(name) {}

    // Appends the task; starts nothing (the owner decides when to hand the unit to its pool).
    void push(std::unique_ptr<T> task)
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(task));
    }
    std::size_t size() const
    {
        std::lock_guard guard(m_lock);
        return m_queue.size();
    }

    // One pass: on_begin, then every queued task in arrival order (also those pushed meanwhile),
    // then on_end. A run never leaves a task behind for a run that nobody starts.
    void run() override
    {
        this->on_begin();
        for (;;) {
            std::unique_ptr<T> task;
            {
                std::lock_guard guard(m_lock);
                if (m_queue.empty())
                    break;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (task)
                this->process(std::move(task));
        }
        this->on_end();
    }

protected:
    // The unit's name in trace lines; a unit of many (one per channel) makes it when asked.
    virtual QString name() const { return m_name; }

private:
    mutable std::mutex m_lock;
    // A list, not a deque: a station has one unit per channel, mostly with nothing queued, and an
    // empty list holds no memory where a deque takes a chunk at construction.
    std::list<std::unique_ptr<T>> m_queue;
    QString m_name;
};

template <typename Obj, typename Fn, typename T>
class command_runnable_unit : public queue_runnable_unit<T> {
public:
    command_runnable_unit(Obj object, const QString& name) : queue_runnable_unit<T>(name), m_object(object) {}

    void process(std::unique_ptr<T> task) override
    {
        const QString command = task->value(T::part_data, QStringLiteral("cmd"));
        const auto it = m_commands.constFind(command);
        if (it != m_commands.constEnd())
            (m_object->*(it.value()))(std::move(task));
        else
            unknown_handler(std::move(task));
    }
    virtual void unknown_handler(std::unique_ptr<T> task) = 0;
    virtual void unhandled_command(std::unique_ptr<T> task)
    {
        const QString command = task->value(T::part_data, QStringLiteral("cmd"));
        lgst::trace(this->m_trace_page, QStringLiteral("unhandled command %1").arg(command) + this->name(),
                    lgst::color_warning);
    }
    void add_command(const QString& name, Fn handler) { m_commands.insert(name, handler); }

protected:
    QMap<QString, Fn> m_commands;
    Obj m_object;
};

// ---- Processing family

class processing_unit : public QObject {
public:
    ~processing_unit() override { m_active = false; }
    virtual void stop() { m_active = false; }
    virtual void run() = 0;
    virtual void clear() = 0;

protected:
    std::atomic<bool> m_active{true};
    std::atomic<std::uint32_t> m_thread_id{0};
    ulvo::ITracePage* m_trace_page = nullptr; // created and released by the deriving class
};

template <typename T>
class task_processing_unit : public processing_unit {
public:
    virtual void process(std::unique_ptr<T> task) = 0;
};

template <typename T>
class queue_processing_unit : public task_processing_unit<T> {
public:
    explicit queue_processing_unit(const QString& name) : m_name(name) {}

    // Appends the task and wakes the loop; any thread.
    void push(std::unique_ptr<T> task)
    {
        {
            std::lock_guard guard(m_lock);
            m_queue.push_back(std::move(task));
        }
        m_wake.notify_one();
    }
    // A hint: the number of queued tasks.
    std::size_t size() const
    {
        std::lock_guard guard(m_lock);
        return m_queue.size();
    }

    // The thread's body: handles tasks in arrival order until stop().
    void run() override
    {
        this->m_thread_id = GetCurrentThreadId();
        {
            std::lock_guard guard(m_lock);
            m_running = true;
        }
        m_stopped_cv.notify_all();
        lgst::trace(this->m_trace_page, QStringLiteral("unit thread %1 %2").arg(this->m_thread_id.load()).arg(m_name),
                    lgst::color_log);
        std::vector<std::unique_ptr<T>> batch;
        batch.reserve(kBatch);
        while (this->m_active) {
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return !m_queue.empty() || m_stop_requested; });
                if (m_stop_requested) {
                    lgst::trace(this->m_trace_page,
                                QStringLiteral("stop thread %1 %2").arg(this->m_thread_id.load()).arg(m_name),
                                lgst::color_info);
                    this->m_active = false;
                    break;
                }
                // What is queued goes in one turn of the lock, not one turn a task.
                while (!m_queue.empty() && batch.size() < kBatch) {
                    batch.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
            }
            this->batch_begins();
            for (std::unique_ptr<T>& task : batch) {
                if (task && this->m_active)
                    this->process(std::move(task));
            }
            batch.clear();
            this->batch_ends();
        }
        clear();
        qDebug().noquote() << QStringLiteral("%1 exit").arg(m_name);
        // The owner may delete the unit as soon as stop() sees the loop stopped: the wake-up goes
        // out under the lock, which stop() must take again before it returns, and nothing of the
        // unit is touched after it.
        std::lock_guard guard(m_lock);
        m_running = false;
        m_stopped = true;
        m_stopped_cv.notify_all();
    }

    // Around each run of tasks that the loop took from the queue together (the loop's thread):
    // a unit may keep work that is cheaper done once for the run than once a task.
    virtual void batch_begins() {}
    virtual void batch_ends() {}

    // Waits until the loop runs or has run: an owner deletes the unit only after that, since a
    // loop that starts on a deleted unit cannot be stopped. False after `timeout`.
    bool wait_running(std::chrono::milliseconds timeout)
    {
        std::unique_lock guard(m_lock);
        return m_stopped_cv.wait_for(guard, timeout, [this] { return m_running || m_stopped; });
    }

    // Ends the loop and waits for it (at most 60 s); returns at once when the loop never ran.
    void stop() override
    {
        qDebug() << "lgst.qpu stop";
        std::unique_lock guard(m_lock);
        this->m_active = false;
        m_stop_requested = true;
        m_wake.notify_all();
        if (m_running)
            m_stopped_cv.wait_for(guard, std::chrono::seconds(60), [this] { return m_stopped; });
        qDebug() << "lgst.qpu stoped";
    }

    void clear() override
    {
        std::deque<std::unique_ptr<T>> dropped;
        std::lock_guard guard(m_lock);
        dropped.swap(m_queue);
    }

protected:
    const QString& name() const { return m_name; }

private:
    // Tasks the loop takes from the queue in one turn of its lock.
    static constexpr std::size_t kBatch = 256;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_stopped_cv;
    std::deque<std::unique_ptr<T>> m_queue;
    bool m_stop_requested = false;
    bool m_running = false;
    bool m_stopped = false;
    QString m_name;
};

template <typename Obj, typename Fn, typename T>
class command_processing_unit : public queue_processing_unit<T> {
public:
    command_processing_unit(Obj object, const QString& name) : queue_processing_unit<T>(name), m_object(object) {}

    void add_command(const QString& name, Fn handler) { m_commands.insert(name, handler); }

    void process(std::unique_ptr<T> task) override
    {
        const QString command = task->value(T::part_data, QStringLiteral("cmd"));
        const auto it = m_commands.constFind(command);
        if (it != m_commands.constEnd())
            (m_object->*(it.value()))(std::move(task));
        else
            unknown_handler(std::move(task));
    }
    virtual void unknown_handler(std::unique_ptr<T> task) = 0;
    virtual void unhandled_command(std::unique_ptr<T> task)
    {
        lgst::trace(this->m_trace_page, QStringLiteral("unhandled command") + this->name(), lgst::color_warning);
    }

protected:
    QMap<QString, Fn> m_commands;
    Obj m_object;
};

} // namespace norvane::processingunit
