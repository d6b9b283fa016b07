/*
 * Checks posting, sending, waiting, filtering, quitting and message registration against real
 * windows and threads. A test gives a window a handler lambda, which runs on the thread that owns
 * the window, and drives it from the test thread or a helper thread. Results come back through
 * captured variables: atomics or events where threads overlap, plain variables where a join comes
 * before the read. A thread must pump its queue or wait inside a send before another thread's send
 * to it can be answered, so the order of event sets, joins and peeks is part of what is tested.
 */
#include "platform/winmsg/tests/testwindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

using namespace testwin;

namespace {

// Both numbers lie just above WM_USER, in the range left to window classes, so DefWindowProcA
// attaches no meaning to them and the handlers decide what they do.
constexpr UINT WM_PING = WM_USER + 1;
constexpr UINT WM_PONG = WM_USER + 2;

// The post limit outlives a single test. Setting it in a destructor puts it at 10000 even when a
// failed ASSERT leaves the test early. It sets that fixed number and does not remember the earlier
// value.
struct LimitGuard {
    ~LimitGuard() { win::setPostQueueLimit(10000); }
};

} // namespace

TEST(Messages, PostedMessagesCrossThreadsInBothDirectionsInOrder)
{
    constexpr int kCount = 200;
    // Declared before the handlers because the peer's handler captures it by reference. It gets
    // its value before the peer thread starts, so that thread never sees null.
    HWND mine = nullptr;
    // Needs no lock: only the handler of the test thread's own window appends to it, and that
    // handler runs inside this thread's DispatchMessageA.
    std::vector<WPARAM> pongs;
    Handler here = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PONG)
            pongs.push_back(w);
        return DefWindowProcA(h, m, w, l);
    };
    mine = makeWindow(&here);
    Handler there = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PING) {
            EXPECT_TRUE(PostMessageA(mine, WM_PONG, w * 2, 0));
        }
        return DefWindowProcA(h, m, w, l);
    };
    MailboxThread peer(there);
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(PostMessageA(peer.hwnd(), WM_PING, i, 0));
    MSG m;
    // Stops after 200 pongs. The > 0 test also ends the loop on WM_QUIT, where GetMessageA answers
    // 0, and on an error, where it answers -1.
    while (pongs.size() < kCount && GetMessageA(&m, nullptr, 0, 0) > 0) {
        EXPECT_EQ(m.hwnd, mine);
        DispatchMessageA(&m);
    }
    ASSERT_EQ(pongs.size(), std::size_t(kCount));
    // Ping i comes back as 2 * i, so slot 0 holds 0, slot 1 holds 2 and slot 199 holds 398. One
    // swapped pair in either direction would break the match.
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(pongs[i], WPARAM(i * 2));
    DestroyWindow(mine);
}

TEST(Messages, SendAcrossThreadsAnswersTheProceduresResult)
{
    std::atomic<bool> inSend{false};
    std::atomic<DWORD> handledOn{0};
    Handler there = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PING) {
            inSend = InSendMessage() != FALSE;
            handledOn = GetCurrentThreadId();
            return static_cast<LRESULT>(w) + 1;
        }
        if (m == WM_COPYDATA) {
            auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
            // Adds up all three fields, so a lost or altered one changes the answer: 100 for
            // dwData, 4 for cbData (three letters and the terminator) and 3 from strlen give 107.
            return static_cast<LRESULT>(cds->dwData + cds->cbData + std::strlen(static_cast<char*>(cds->lpData)));
        }
        return DefWindowProcA(h, m, w, l);
    };
    MailboxThread peer(there);
    EXPECT_EQ(SendMessageA(peer.hwnd(), WM_PING, 41, 0), 42);
    EXPECT_TRUE(inSend);
    EXPECT_EQ(handledOn, peer.threadId());

    char text[] = "abc";
    COPYDATASTRUCT cds{100, 4, text};
    EXPECT_EQ(SendMessageA(peer.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 107);
    // WM_COPYDATA carries a pointer that is only good while the sender waits. A post would return
    // before the message is handled, so it is refused.
    EXPECT_FALSE(PostMessageA(peer.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);

    // On the owner thread a send is a direct call.
    Handler here = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PING) {
            // inSend is still true from the peer's send, so finding it false afterwards shows that
            // this handler ran and stored a new value.
            inSend = InSendMessage() != FALSE;
            return 5;
        }
        return DefWindowProcA(h, m, w, l);
    };
    HWND mine = makeWindow(&here);
    EXPECT_EQ(SendMessageA(mine, WM_PING, 0, 0), 5);
    EXPECT_FALSE(inSend);
    DestroyWindow(mine);
}

// Each thread's window passes a send on to the next thread's window until the count runs out;
// every thread waits in a send while it is itself sent to.
class SendCycle : public ::testing::TestWithParam<int> {};

TEST_P(SendCycle, DoesNotDeadlock)
{
    const int threads = GetParam();
    // Sized up front and filled as the peers start. The handlers read it by reference, which works
    // because the first send goes out only after the last slot is set.
    std::vector<HWND> ring(threads);
    std::vector<std::unique_ptr<MailboxThread>> peers;
    std::atomic<int> handled{0};
    for (int i = 0; i < threads; ++i) {
        peers.push_back(std::make_unique<MailboxThread>([&, i](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m != WM_PING)
                return DefWindowProcA(h, m, w, l);
            ++handled;
            if (w == 0)
                return 0;
            // Adds one on the way back for each hop, while w counts down on the way out. With w =
            // 2 the next windows see 1 and then 0, and the answers are 0, 1 and 2.
            return SendMessageA(ring[(i + 1) % threads], WM_PING, w - 1, 0) + 1;
        }));
        ring[i] = peers.back()->hwnd();
    }
    // More than three full turns, so a thread is sent to again while its earlier sends are still
    // waiting. Two threads give 7 hops and 8 handled messages, three give 10 and 11; the extra one
    // is the message that arrives with w at 0.
    const WPARAM hops = 3 * threads + 1;
    EXPECT_EQ(SendMessageA(ring[0], WM_PING, hops, 0), LRESULT(hops));
    EXPECT_EQ(handled, int(hops) + 1);
}

INSTANTIATE_TEST_SUITE_P(TwoAndThreeThreads, SendCycle, ::testing::Values(2, 3));

TEST(Messages, TwoThreadsSendingToEachOtherAtOnceBothGetAnswers)
{
    Event go;
    std::atomic<HWND> windows[2] = {nullptr, nullptr};
    // Zero stands for "not answered yet", so the real answers must not be zero; they are 10 and
    // 20.
    std::atomic<LRESULT> answers[2] = {0, 0};
    auto body = [&](int i) {
        Handler own = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            return m == WM_PING ? LRESULT(w) * 10 : DefWindowProcA(h, m, w, l);
        };
        HWND mine = makeWindow(&own);
        windows[i] = mine;
        go.wait();
        // Thread 0 sends 1 and gets 10, thread 1 sends 2 and gets 20, so answers that were mixed
        // up would show. Each may have to serve the other's send while its own is pending.
        answers[i] = SendMessageA(windows[1 - i].load(), WM_PING, i + 1, 0);
        // Keep serving until the other thread's send to this one has been answered too.
        MSG m;
        while (answers[1 - i].load() == 0) {
            // The other thread's store to answers posts no message, so the wait is cut to 10 ms
            // and the loop looks at the value again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
        }
        DestroyWindow(mine);
    };
    std::thread t0(body, 0), t1(body, 1);
    // Both handles must be published before the start signal, or a thread could send to a null
    // window.
    while (!windows[0].load() || !windows[1].load())
        std::this_thread::yield();
    go.set();
    t0.join();
    t1.join();
    EXPECT_EQ(answers[0], 10);
    EXPECT_EQ(answers[1], 20);
}

TEST(Messages, ASendToAThreadThatEndsWithoutServingItAnswersZero)
{
    Event release;
    Handler h;
    std::promise<HWND> created;
    std::thread owner([&] {
        created.set_value(makeWindow(&h));
        release.wait(); // never reads its queue
    });
    HWND target = created.get_future().get();
    std::atomic<bool> returned{false};
    LRESULT result = -1;
    DWORD error = 0;
    std::thread sender([&] {
        DWORD_PTR r = 99;
        // With an INFINITE timeout, only the end of the owner thread can release this call. The
        // owner may end before or after the send starts, and the expected result is the same
        // either way.
        result = SendMessageTimeoutA(target, WM_PING, 0, 0, SMTO_NORMAL, INFINITE, &r);
        // The last error belongs to the calling thread, so it has to be read here and carried out
        // in a variable.
        error = GetLastError();
        returned = true;
    });
    release.set();
    owner.join();
    sender.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageA(target, WM_PING, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Messages, SendMessageTimeoutGivesUpButTheMessageIsStillHandled)
{
    Event busy, release, handledLate;
    Handler there = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PING) {
            busy.set();
            release.wait();
            return 1;
        }
        if (m == WM_PONG) {
            handledLate.set();
            return 2;
        }
        return DefWindowProcA(h, m, w, l);
    };
    MailboxThread peer(there);
    ASSERT_TRUE(PostMessageA(peer.hwnd(), WM_PING, 0, 0));
    // Waits until the peer is inside its handler. From then on it cannot serve WM_PONG until
    // release is set, which makes the 50 ms timeout certain.
    ASSERT_TRUE(busy.wait());
    DWORD_PTR r = 99;
    EXPECT_EQ(SendMessageTimeoutA(peer.hwnd(), WM_PONG, 0, 0, SMTO_NORMAL, 50, &r), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // A timed-out send overwrites the result with zero; the 99 put there beforehand makes that
    // visible.
    EXPECT_EQ(r, 0u);
    // A notification does not wait at all.
    EXPECT_TRUE(SendNotifyMessageA(peer.hwnd(), WM_USER + 3, 0, 0));
    release.set();
    // Giving up ends only the sender's wait. The message stays with the peer, which handles it
    // once the WM_PING handler returns.
    EXPECT_TRUE(handledLate.wait());
    EXPECT_EQ(SendMessageTimeoutA(peer.hwnd(), WM_PONG, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 10000, &r), TRUE);
    EXPECT_EQ(r, 2u);
}

TEST(Messages, SendMessageTimeoutDoesNotQueueToAHungThreadWhenAskedNotTo)
{
    Event busy, release;
    std::atomic<int> pongs{0};
    Handler there = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PING) {
            busy.set();
            release.wait(30000);
            return 0;
        }
        if (m == WM_PONG)
            ++pongs;
        return DefWindowProcA(h, m, w, l);
    };
    MailboxThread peer(there);
    ASSERT_TRUE(PostMessageA(peer.hwnd(), WM_PING, 0, 0));
    ASSERT_TRUE(busy.wait());
    // A thread counts as hung after five seconds without looking at its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    DWORD_PTR r = 99;
    // Returns without using up its 20 seconds because the peer already counts as hung. The error
    // is ERROR_TIMEOUT here too, so the error alone does not tell this case from a real timeout.
    EXPECT_EQ(SendMessageTimeoutA(peer.hwnd(), WM_PONG, 0, 0, SMTO_ABORTIFHUNG, 20000, &r), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    release.set();
    // This send returns only after the peer has left its WM_PING handler and served it, so a
    // WM_PONG queued earlier would have been counted by the next check.
    SendMessageA(peer.hwnd(), WM_NULL, 0, 0); // the peer is responsive again
    EXPECT_EQ(pongs, 0);                      // the aborted message was never queued
    EXPECT_EQ(SendMessageTimeoutA(peer.hwnd(), WM_PONG, 0, 0, SMTO_ABORTIFHUNG, 20000, &r), TRUE);
    EXPECT_EQ(pongs, 1);
}

TEST(Messages, PostingToADestroyedWindowFailsAndDeliversNothing)
{
    std::vector<UINT> seen;
    Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        seen.push_back(m);
        return DefWindowProcA(w, m, wp, lp);
    };
    HWND doomed = makeWindow(&h);
    Handler h2;
    HWND survivor = makeWindow(&h2);
    ASSERT_TRUE(PostMessageA(doomed, WM_PING, 1, 0));
    ASSERT_TRUE(PostMessageA(survivor, WM_PONG, 2, 0));
    ASSERT_TRUE(PostMessageA(doomed, WM_PING, 3, 0));
    DestroyWindow(doomed);
    // Creating and destroying the window calls the handler as well. Clearing the list here leaves
    // only what might arrive after the window is gone.
    seen.clear();
    EXPECT_FALSE(PostMessageA(doomed, WM_PING, 4, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x12345), WM_PING, 4, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    MSG m;
    // Destroying the window dropped its messages 1 and 3 from the queue, so the first one found is
    // message 2 for the survivor.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, survivor);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(seen.empty());
    DestroyWindow(survivor);
}

TEST(Messages, AFullQueueRefusesPostsUntilItIsRead)
{
    LimitGuard restore;
    win::setPostQueueLimit(5);
    Handler h;
    HWND hwnd = makeWindow(&h);
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(PostMessageA(hwnd, WM_PING, i, 0));
        EXPECT_FALSE(PostMessageA(hwnd, WM_PING, 5, 0));
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
        // Messages posted to the thread count against the same limit as those posted to its
        // window.
        EXPECT_FALSE(PostThreadMessageA(GetWindowThreadProcessId(hwnd, nullptr), WM_PING, 5, 0));
        EXPECT_EQ(GetLastError(), 1816u);
    });
    poster.join();
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
    // Removing message 0 freed one place, so 6 fits. The refused 5 leaves no trace, and the order
    // is 1, 2, 3, 4, 6.
    EXPECT_TRUE(PostMessageA(hwnd, WM_PING, 6, 0));
    std::vector<WPARAM> order;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        order.push_back(m.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3, 4, 6}));
    DestroyWindow(hwnd);
}

TEST(Messages, QuitEndsTheLoopAfterThePostedMessages)
{
    Handler h;
    HWND hwnd = makeWindow(&h);
    PostMessageA(hwnd, WM_PING, 1, 0);
    // The quit request does not take a place in line: message 2, posted after it, is still
    // delivered first.
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_PING, 2, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_PING)); // the posted messages come first
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 2u);
    // WM_QUIT comes whatever the filter says.
    PostMessageA(hwnd, WM_PING, 3, 0);
    // The waiting WM_PING is outside this filter, so no posted message matches and the quit shows
    // up. PM_NOREMOVE leaves it pending, which is why message 3 can still come before it below.
    ASSERT_TRUE(PeekMessageA(&m, hwnd, WM_USER + 100, WM_USER + 100, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    // The quit was used up by the GetMessageA that answered 0; it is not reported twice.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    // A WM_QUIT posted to the thread ends the loop the same way.
    MailboxThread peer(Handler{});
    ASSERT_TRUE(PostThreadMessageA(peer.threadId(), WM_QUIT, 3, 0));
    peer.join();
    EXPECT_EQ(peer.exitCode(), 3);
    DestroyWindow(hwnd);
}

TEST(Messages, PeekMessageFiltersByRangeAndWindow)
{
    Handler h;
    HWND a = makeWindow(&h);
    HWND b = makeWindow(&h);
    PostMessageA(a, WM_USER + 10, 1, 0);
    PostMessageA(b, WM_USER + 20, 2, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 30, 3, 0);
    PostMessageA(nullptr, WM_USER + 40, 4, 0); // no window: the calling thread's queue

    MSG m;
    // Message 1 is older but below the range. Messages 2 and 3 both fit, and the older of them
    // wins.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 15, WM_USER + 35, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
    // A window handle of -1 selects only messages without a window, so 3 is taken although 1 was
    // posted earlier and is still queued.
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(m.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.hwnd, a);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 4u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    DestroyWindow(b);
    // The answer for a bad window is -1, which counts as true in a plain condition; message loops
    // therefore compare with > 0.
    EXPECT_EQ(GetMessageA(&m, b, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(a);
}

TEST(Messages, PostThreadMessageNeedsTheThreadToHaveAQueue)
{
    Event started, hasQueue, done;
    std::atomic<DWORD> tid{0};
    std::atomic<WPARAM> got{0};
    std::atomic<bool> noWindow{false};
    std::thread t([&] {
        tid = GetCurrentThreadId();
        started.set();
        // Held here before any message call, so the thread has no queue yet when the first post is
        // tried.
        done.wait();
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        hasQueue.set();
        if (GetMessageA(&m, nullptr, 0, 0) > 0) {
            got = m.wParam;
            noWindow = m.hwnd == nullptr;
        }
    });
    started.wait();
    EXPECT_FALSE(PostThreadMessageA(tid, WM_PING, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    done.set();
    hasQueue.wait();
    EXPECT_TRUE(PostThreadMessageA(tid, WM_PING, 9, 0));
    t.join();
    EXPECT_EQ(got, 9u);
    EXPECT_TRUE(noWindow);
    EXPECT_FALSE(PostThreadMessageA(tid, WM_PING, 1, 0));
}

TEST(Messages, MsgWaitReturnsForAnObjectOrForNewInput)
{
    Event e;
    HANDLE handles[] = {e.handle()};
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    e.set();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    // With the event reset, the next wait can be ended only by the posted message.
    ResetEvent(e.handle());

    // A message posted while the thread waits wakes it.
    const DWORD self = GetCurrentThreadId();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostThreadMessageA(self, WM_PING, 0, 0);
    });
    // Input is reported as one past the last handle: WAIT_OBJECT_0 + 1 with one handle, plain
    // WAIT_OBJECT_0 with none. A post that came before the wait began would give the same result.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    // The wait before did not use up the new input; only looking at the queue does that, so a wait
    // with no time to spare still succeeds.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    // WaitMessage sleeps until something new comes.
    std::thread poster2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostThreadMessageA(self, WM_PING, 0, 0);
    });
    EXPECT_TRUE(WaitMessage());
    poster2.join();

    // Once the queue has been looked at, only new input counts, unless MWMO_INPUTAVAILABLE.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    // The high word tells which kinds arrived since the queue was last looked at, the low word
    // which kinds are in it now. The message was already peeked at but not removed, so only the
    // low word reports it.
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_ALLINPUT)), 0);
    EXPECT_EQ(LOWORD(GetQueueStatus(QS_POSTMESSAGE)), QS_POSTMESSAGE);
    // Input of another kind does not count.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_TIMER, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    HANDLE bad[] = {reinterpret_cast<HANDLE>(0x4321)};
    EXPECT_EQ(MsgWaitForMultipleObjects(1, bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
}

TEST(Messages, SentMessagesAreServedWhileTheOwnerWaitsForInput)
{
    // The loop shape the device code uses: dispatch, then wait a few milliseconds for input.
    Handler here = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_PING ? 11 : DefWindowProcA(h, m, w, l);
    };
    HWND mine = makeWindow(&here);
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] { answer = SendMessageA(mine, WM_PING, 0, 0); });
    // Zero means the sender has no answer yet. The send is served inside PeekMessageA without
    // being returned as a message, and the 5 ms limit on the wait lets the loop see the answer.
    while (answer.load() == 0) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    sender.join();
    EXPECT_EQ(answer, 11);
    DestroyWindow(mine);
}

TEST(Messages, RegisteredMessagesShareOneNumberPerTextAcrossThreads)
{
    const UINT here = RegisterWindowMessageA("UlvoUpdate");
    EXPECT_GE(here, 0xC000u);
    EXPECT_LE(here, 0xFFFFu);
    UINT there = 0, different = 0;
    std::thread([&] {
        // Differs from the first text only in case and must get the same number, since names are
        // matched without regard to case.
        there = RegisterWindowMessageA("ULVOUPDATE");
        different = RegisterWindowMessageA("UlvoRestart");
    }).join();
    EXPECT_EQ(there, here);
    EXPECT_NE(different, here);
    EXPECT_GE(different, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
