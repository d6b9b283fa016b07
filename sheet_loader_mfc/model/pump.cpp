/*
 * Empties the calling thread's message queue in the middle of a long run. pumpMessages finds the
 * innermost PumpRun through a thread-local pointer, hands it the messages to hold and the quit
 * code, and dispatches the rest. Runs form a stack through m_outer, so they must end in the
 * reverse order of their start.
 */
#include "sheet_loader_mfc/model/pump.h"

namespace sheetloader {

namespace {
thread_local PumpRun* t_run = nullptr;

constexpr UINT kCloseMessage = WM_USER + 402;
constexpr UINT_PTR kDeferTimer = 1001;
constexpr UINT_PTR kCycleTimer = 1002;
} // namespace

PumpRun::PumpRun() : m_outer(t_run) { t_run = this; }

PumpRun::~PumpRun()
{
    t_run = m_outer;
    if (m_outer) {
        // An inner run hands its held messages to the outer one, which ends later.
        for (const MSG& msg : m_held)
            m_outer->hold(msg);
        if (m_quit)
            m_outer->quit(m_quitCode);
        return;
    }
    for (const MSG& msg : m_held)
        PostMessageA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    if (m_quit)
        PostQuitMessage(m_quitCode);
}

PumpRun* PumpRun::current() { return t_run; }

bool PumpRun::holdsBack(const MSG& msg)
{
    switch (msg.message) {
    case WM_COMMAND:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case kCloseMessage:
    case kQueuedCallMessage:
        return true;
    case WM_TIMER:
        return msg.wParam == kDeferTimer || msg.wParam == kCycleTimer;
    default:
        return false;
    }
}

bool pumpMessages()
{
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // GetMessageA gives 0 for WM_QUIT, whose wParam is the exit code, and -1 for an error;
        // only the 0 is passed to the run.
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got != 1) {
            if (got == 0 && t_run)
                t_run->quit(static_cast<int>(msg.wParam));
            return false;
        }
        if (t_run && PumpRun::holdsBack(msg)) {
            // Kept outside the queue: posted back now, it would be peeked again and the loop would
            // not run dry.
            t_run->hold(msg);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

} // namespace sheetloader
