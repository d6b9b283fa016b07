#pragma once
// Private: running work on the GUI thread (the thread of the QGuiApplication) from any thread.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace win::detail {

// The property set on a box or a modal dialog that the process's end closed with its default
// answer (setProcessEnding).
inline constexpr char kClosedByEnding[] = "ulvoClosedByEnding";

bool hasGuiApplication();    // a QGuiApplication (or QApplication) exists
bool hasWidgetApplication(); // a QApplication exists
bool isGuiThread();          // a QGuiApplication exists and this is its thread

// Queues `work` to the GUI thread. When the application goes before it runs, the work is
// dropped and `dropped` runs instead (on whichever thread lets the queued call go).
void postToGui(std::function<void()> work, std::function<void()> dropped = {});

// Runs `work` on the GUI thread and answers its result: directly when called there, else through
// a queued call that the caller waits for. Nothing when the call was dropped or the wait timed
// out; a timed-out call may still run later, so `work` must own what it uses.
// Waits until `finished` is set while still serving messages sent to this thread, so a thread
// that waits for the GUI never deadlocks with a GUI that sends to it. False on timeout.
bool waitServingSentMessages(const std::function<bool()>& finished, std::optional<std::chrono::milliseconds> timeout);
// Wakes the waits of waitServingSentMessages on every thread (they re-check `finished`).
void wakeSentMessageWaiters();

template <class T>
std::optional<T> callOnGui(std::function<T()> work, std::optional<std::chrono::milliseconds> timeout = {})
{
    if (isGuiThread())
        return work();
    struct State {
        std::mutex lock;
        bool finished = false;
        std::optional<T> result;
        void finish(std::optional<T> value)
        {
            {
                std::lock_guard guard(lock);
                if (finished)
                    return;
                result = std::move(value);
                finished = true;
            }
            wakeSentMessageWaiters();
        }
        bool isFinished()
        {
            std::lock_guard guard(lock);
            return finished;
        }
    };
    auto state = std::make_shared<State>();
    postToGui([state, work = std::move(work)] { state->finish(work()); }, [state] { state->finish(std::nullopt); });
    if (!waitServingSentMessages([&] { return state->isFinished(); }, timeout))
        return std::nullopt;
    std::lock_guard guard(state->lock);
    return state->result;
}

} // namespace win::detail
