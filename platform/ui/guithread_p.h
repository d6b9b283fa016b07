#pragma once
// Private: running work on the GUI thread (the thread of the QGuiApplication) from any thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace win::detail {

bool hasGuiApplication();    // a QGuiApplication (or QApplication) exists
bool hasWidgetApplication(); // a QApplication exists
bool isGuiThread();          // a QGuiApplication exists and this is its thread

// Queues `work` to the GUI thread. When the application goes before it runs, the work is
// dropped and `dropped` runs instead (on whichever thread lets the queued call go).
void postToGui(std::function<void()> work, std::function<void()> dropped = {});

// Runs `work` on the GUI thread and answers its result: directly when called there, else through
// a queued call that the caller waits for. Nothing when the call was dropped or the wait timed
// out; a timed-out call may still run later, so `work` must own what it uses.
template <class T>
std::optional<T> callOnGui(std::function<T()> work, std::optional<std::chrono::milliseconds> timeout = {})
{
    if (isGuiThread())
        return work();
    struct State {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::optional<T> result;
        void finish(std::optional<T> value)
        {
            std::lock_guard guard(lock);
            if (finished)
                return;
            result = std::move(value);
            finished = true;
            done.notify_all();
        }
    };
    auto state = std::make_shared<State>();
    postToGui([state, work = std::move(work)] { state->finish(work()); }, [state] { state->finish(std::nullopt); });
    std::unique_lock guard(state->lock);
    if (timeout) {
        if (!state->done.wait_for(guard, *timeout, [&] { return state->finished; }))
            return std::nullopt;
    } else {
        state->done.wait(guard, [&] { return state->finished; });
    }
    return state->result;
}

} // namespace win::detail
