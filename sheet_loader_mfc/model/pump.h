#pragma once
// Letting the device thread's own messages through in the middle of an import or an export, so
// that the form shows each log text and progress step at once.
//
// pumpMessages() dispatches what waits in the calling thread's queue: true when the queue ran
// empty, false when it met the quit message. Inside a PumpRun (one per import or export) it holds
// back what must not start while the run works, and posts it again, in its order, when the run
// ends: commands (WM_COMMAND, among them a second load or export), Alt+key accelerators
// (WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR), the device's close request (WM_USER+402, 1426) and the
// present-space frame's timers 1001 and 1002, and the engineer's actions that the loader's window
// queued for the device thread (kQueuedCallMessage, its edits among them). Paints, list notices and the status bar's clock
// (timer 2001) pass. A quit met while pumping is posted again at the run's end, so that the
// thread's message loop still ends after the run.
//
// Threads: the calling thread's own queue only; runs do not nest across threads.
#include "platform/winmsg/winmsg.h"

#include <vector>

namespace sheetloader {

// The wake-up of the calls that the loader's window queues for the device thread (WM_USER+470).
constexpr UINT kQueuedCallMessage = WM_USER + 470;

bool pumpMessages();

class PumpRun {
public:
    PumpRun();
    ~PumpRun();
    PumpRun(const PumpRun&) = delete;
    PumpRun& operator=(const PumpRun&) = delete;

    // The run of the calling thread, or null.
    static PumpRun* current();
    // Whether a run holds this message back.
    static bool holdsBack(const MSG& msg);
    void hold(const MSG& msg) { m_held.push_back(msg); }
    void quit(int code)
    {
        m_quit = true;
        m_quitCode = code;
    }
    std::size_t heldCount() const { return m_held.size(); }

private:
    PumpRun* m_outer;
    std::vector<MSG> m_held;
    bool m_quit = false;
    int m_quitCode = 0;
};

} // namespace sheetloader
