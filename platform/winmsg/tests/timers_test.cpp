/*
 * Checks SetTimer, KillTimer and the WM_TIMER messages they lead to, for window timers, thread
 * timers and a timer set on another thread's window. Except in the last test, the test thread owns
 * the timers and pumps its queue by hand, so a timer message is dispatched only where the test
 * does it.
 */
#include "platform/winmsg/tests/testwindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace testwin;

namespace {

// Reads the queue until a WM_TIMER comes or `ms` pass; answers whether one came.
bool nextTimer(MSG& m, DWORD ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Messages other than WM_TIMER are removed and dropped. The timer message found is handed
        // back undispatched, so no procedure has run for it yet.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == WM_TIMER)
                return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to 0 and ends the wait. Otherwise only the
        // remainder is waited for, so unrelated messages do not restart the full `ms`.
        if (left.count() <= 0)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

std::atomic<int> g_procCalls{0};
std::atomic<UINT_PTR> g_procId{0};
void CALLBACK countingProc(HWND, UINT message, UINT_PTR id, DWORD)
{
    if (message == WM_TIMER) {
        g_procId = id;
        ++g_procCalls;
    }
}

} // namespace

TEST(Timers, AWindowTimerDeliversItsIdUntilKilled)
{
    Handler h;
    HWND hwnd = makeWindow(&h);
    EXPECT_EQ(SetTimer(hwnd, 42, 15, nullptr), UINT_PTR(42));
    MSG m;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(nextTimer(m, 10000));
        EXPECT_EQ(m.hwnd, hwnd);
        EXPECT_EQ(m.wParam, UINT_PTR(42));
    }
    EXPECT_TRUE(KillTimer(hwnd, 42));
    // A killed timer must leave neither a pending message nor a later expiry; 100 ms covers about
    // six periods of 15 ms.
    EXPECT_FALSE(nextTimer(m, 100));
    EXPECT_FALSE(KillTimer(hwnd, 42));

    // A window's timers go with it.
    SetTimer(hwnd, 1, 10, nullptr);
    DestroyWindow(hwnd);
    EXPECT_FALSE(nextTimer(m, 60));
    EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), UINT_PTR(0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Timers, ExpiriesCoalesceIntoOnePendingTimerMessage)
{
    Handler h;
    HWND hwnd = makeWindow(&h);
    SetTimer(hwnd, 1, 200, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // five expiries or more
    MSG m;
    int timers = 0;
    // Expiries fell at about 200, 400, 600, 800 and 1000 ms and the next is due near 1200, so the
    // drain should find the one coalesced message and end before another is made.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        timers += m.message == WM_TIMER;
    EXPECT_EQ(timers, 1);
    DestroyWindow(hwnd);
}

TEST(Timers, TimerMessagesWaitForThePostedOnes)
{
    Handler h;
    HWND hwnd = makeWindow(&h);
    SetTimer(hwnd, 5, 10, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The timer has been ready for some 40 ms when these are posted, yet its message has to come
    // last.
    for (WPARAM i = 0; i < 3; ++i)
        PostMessageA(hwnd, WM_USER, i, 0);
    std::vector<UINT> order;
    MSG m;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
        order.push_back(m.message);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER, WM_USER, WM_TIMER}));
    DestroyWindow(hwnd);
}

TEST(Timers, AThreadTimerGetsAnIdAndItsProcedureIsCalledByDispatch)
{
    g_procCalls = 0;
    const UINT_PTR id = SetTimer(nullptr, 0, 10, countingProc);
    ASSERT_NE(id, UINT_PTR(0));
    MSG m;
    ASSERT_TRUE(nextTimer(m, 10000));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, id);
    // nextTimer only took the message off the queue; the procedure runs here, which moves the
    // count from 0 to 1.
    DispatchMessageA(&m);
    EXPECT_EQ(g_procCalls, 1);
    EXPECT_EQ(g_procId, id);
    // Setting it again by its id replaces it rather than adding one.
    EXPECT_EQ(SetTimer(nullptr, id, 10, countingProc), id);
    // One kill has to be enough: a second timer left behind by the repeated SetTimer would show up
    // in the 60 ms wait.
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(nextTimer(m, 60));

    // A WM_TIMER posted with a procedure address that is no live timer never calls it.
    std::vector<UINT> seen;
    Handler h = [&](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        seen.push_back(msg);
        return DefWindowProcA(w, msg, wp, lp);
    };
    HWND hwnd = makeWindow(&h);
    // Drops the creation messages, so that `seen` ends up with just the dispatched WM_TIMER.
    seen.clear();
    PostMessageA(hwnd, WM_TIMER, 77, reinterpret_cast<LPARAM>(&countingProc));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&m);
    EXPECT_EQ(g_procCalls, 1);
    EXPECT_EQ(seen, std::vector<UINT>{WM_TIMER});
    DestroyWindow(hwnd);
}

TEST(Timers, ATimerSetFromAnotherThreadWakesTheOwner)
{
    Event fired;
    std::atomic<DWORD> firedOn{0};
    Handler there = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TIMER && w == 7) {
            // Stored before the event is set, so the test reads the final value once its wait
            // returns.
            firedOn = GetCurrentThreadId();
            KillTimer(h, 7);
            fired.set();
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    };
    // Declared after the locals its handler captures, so it is destroyed first and its thread is
    // joined while they still exist.
    MailboxThread peer(there);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the peer is asleep in GetMessage
    EXPECT_EQ(SetTimer(peer.hwnd(), 7, 20, nullptr), UINT_PTR(7));
    EXPECT_TRUE(fired.wait());
    EXPECT_EQ(firedOn, peer.threadId());
}
