// Qt event loops and message loops serving each other.
#include "platform/winmsg/tests/testwindow.h"
#include "tests/support/runin.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace testwin;
using testsupport::runIn;

namespace {

#if defined(__SANITIZE_THREAD__)
// Under the thread sanitizer Qt runs its own event dispatcher instead of the GLib one: GLib's
// wake-up descriptor is handed between threads under Qt's locks, which the sanitizer cannot
// see, so it would report races inside GLib.
const bool g_noGlib = qputenv("QT_NO_GLIB", "1");
#endif

constexpr UINT WM_PING = WM_USER + 1;
constexpr UINT WM_PONG = WM_USER + 2;
constexpr UINT WM_CLEANUP = WM_USER + 9;

struct App {
    int argc = 1;
    char arg0[8] = "winmsg";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication app{argc, argv};
};

// A QThread running its own Qt event loop; `code` is what exec() answered.
class LoopThread : public QThread {
public:
    std::atomic<int> code{-100};

    // Starts the thread and waits until its event dispatcher exists. (Qt's own handshake is
    // invisible to the thread sanitizer; this one is not.)
    void startAndWait()
    {
        std::promise<void> running;
        auto connection = QObject::connect(this, &QThread::started, [&] { running.set_value(); });
        start();
        running.get_future().wait();
        QObject::disconnect(connection);
    }

protected:
    void run() override { code = exec(); }
};

} // namespace

TEST(QtLoops, QueuedCallsAndQtTimersReachAMailboxThreadInItsMessageLoop)
{
    App app;
    QObject* receiver = nullptr;
    Handler there = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CLEANUP) {
            delete receiver;
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    };
    MailboxThread peer(there, [&] { receiver = new QObject; });

    Event timerFired, signalled;
    std::atomic<DWORD> callOn{0}, timerOn{0}, slotOn{0};
    QMetaObject::invokeMethod(receiver, [&] {
        callOn = GetCurrentThreadId();
        QTimer::singleShot(20, receiver, [&] {
            timerOn = GetCurrentThreadId();
            timerFired.set();
        });
    }, Qt::QueuedConnection);
    EXPECT_TRUE(timerFired.wait());
    EXPECT_EQ(callOn, peer.threadId());
    EXPECT_EQ(timerOn, peer.threadId());

    // A queued signal from an object of the main thread.
    QObject sender;
    QObject::connect(&sender, &QObject::objectNameChanged, receiver, [&](const QString&) {
        slotOn = GetCurrentThreadId();
        signalled.set();
    }, Qt::QueuedConnection);
    sender.setObjectName(QStringLiteral("changed"));
    EXPECT_TRUE(signalled.wait());
    EXPECT_EQ(slotOn, peer.threadId());
    SendMessageA(peer.hwnd(), WM_CLEANUP, 0, 0);
}

TEST(QtLoops, MessagesTimersAndQuitReachAQtThreadInItsEventLoop)
{
    App app;
    LoopThread qt;
    qt.startAndWait();
    QObject anchor;
    anchor.moveToThread(&qt);

    Event posted, timerFired;
    std::atomic<DWORD> postedOn{0}, sentOn{0}, timerOn{0};
    Handler h = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        switch (m) {
        case WM_PING:
            sentOn = GetCurrentThreadId();
            return LRESULT(w) + 1;
        case WM_PONG:
            postedOn = GetCurrentThreadId();
            posted.set();
            return 0;
        case WM_TIMER:
            timerOn = GetCurrentThreadId();
            KillTimer(hwnd, w);
            timerFired.set();
            return 0;
        case WM_CLEANUP:
            PostQuitMessage(5);
            return 0;
        default:
            return DefWindowProcA(hwnd, m, w, l);
        }
    };
    HWND hwnd = nullptr;
    DWORD qtThread = 0;
    runIn(&anchor, [&] {
        hwnd = makeWindow(&h);
        qtThread = GetCurrentThreadId();
    });
    ASSERT_NE(hwnd, nullptr);

    EXPECT_TRUE(PostMessageA(hwnd, WM_PONG, 0, 0));
    EXPECT_TRUE(posted.wait());
    EXPECT_EQ(postedOn, qtThread);
    EXPECT_EQ(SendMessageA(hwnd, WM_PING, 1, 0), 2);
    EXPECT_EQ(sentOn, qtThread);
    EXPECT_EQ(SetTimer(hwnd, 3, 20, nullptr), UINT_PTR(3));
    EXPECT_TRUE(timerFired.wait());
    EXPECT_EQ(timerOn, qtThread);

    // WM_QUIT ends the Qt loop with its exit code; the thread's windows go with the thread.
    EXPECT_TRUE(PostMessageA(hwnd, WM_CLEANUP, 0, 0));
    EXPECT_TRUE(qt.wait(10000));
    EXPECT_EQ(qt.code, 5);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(QtLoops, AQtThreadAndAMailboxThreadTalkInBothDirections)
{
    App app;
    constexpr WPARAM kRounds = 100;
    LoopThread qt;
    qt.startAndWait();
    QObject anchor;
    anchor.moveToThread(&qt);

    QObject* mailboxObject = nullptr;
    std::atomic<HWND> qtWindow{nullptr};
    std::atomic<int> wrongThread{0};
    std::atomic<LRESULT> cycleAnswer{0};
    Event finished;
    DWORD qtThread = 0;

    // The mailbox thread's window answers sends by sending on to the Qt thread's window.
    Handler mailboxHandler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PONG)
            return SendMessageA(qtWindow.load(), WM_PING, 1000, 0) + 1;
        if (m == WM_CLEANUP) {
            delete mailboxObject;
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    };
    MailboxThread mailbox(mailboxHandler, [&] { mailboxObject = new QObject; });
    const DWORD mailboxThread = mailbox.threadId();
    const HWND mailboxWindow = mailbox.hwnd();

    // The Qt thread's window bounces each ping to the mailbox thread as a queued Qt call, which
    // posts the next ping back.
    Handler qtHandler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != WM_PING)
            return DefWindowProcA(h, m, w, l);
        if (GetCurrentThreadId() != qtThread)
            ++wrongThread;
        if (w == 1000)
            return 1000; // sent back by the mailbox thread while this thread waits for it
        if (w < kRounds) {
            QMetaObject::invokeMethod(mailboxObject, [&, w] {
                if (GetCurrentThreadId() != mailboxThread)
                    ++wrongThread;
                PostMessageA(qtWindow.load(), WM_PING, w + 1, 0);
            }, Qt::QueuedConnection);
        } else {
            cycleAnswer = SendMessageA(mailboxWindow, WM_PONG, 0, 0);
            finished.set();
        }
        return 0;
    };
    runIn(&anchor, [&] {
        qtWindow = makeWindow(&qtHandler);
        qtThread = GetCurrentThreadId();
    });

    ASSERT_TRUE(PostMessageA(qtWindow.load(), WM_PING, 0, 0));
    EXPECT_TRUE(finished.wait(30000));
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(cycleAnswer, 1001);

    SendMessageA(mailboxWindow, WM_CLEANUP, 0, 0);
    runIn(&anchor, [&] { DestroyWindow(qtWindow.load()); });
    qt.quit();
    qt.wait();
}

TEST(QtLoops, AQtEventLoopOnAMailboxThreadServesMessagesAndEndsOnQuit)
{
    App app;
    std::atomic<int> code{-100};
    std::atomic<int> pings{0};
    std::promise<HWND> created;
    std::thread t([&] {
        Handler h = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_PING && ++pings == 2)
                PostQuitMessage(4);
            return DefWindowProcA(hwnd, m, w, l);
        };
        HWND hwnd = makeWindow(&h);
        QEventLoop loop;
        // One ping from a Qt timer of this thread, one from the main thread.
        QTimer::singleShot(10, &loop, [hwnd] { PostMessageA(hwnd, WM_PING, 0, 0); });
        created.set_value(hwnd);
        code = loop.exec();
        DestroyWindow(hwnd);
    });
    HWND hwnd = created.get_future().get();
    EXPECT_TRUE(PostMessageA(hwnd, WM_PING, 0, 0));
    t.join();
    EXPECT_EQ(code, 4);
    EXPECT_EQ(pings, 2);
}

// Two timers due in the same round: the first one's event runs a round of its own (a local event
// loop would), which fires the second; back in the outer round the second is not due any more and
// must not fire again there.
TEST(QtLoops, ATimerFiredInsideAnEarlierTimersEventIsNotFiredAgainInItsRound)
{
    App app;
    constexpr int kIntervalMs = 400;
    struct Timers : QObject {
        int first = 0, second = 0;
        int secondFires = 0, secondInsideFirst = 0;
        bool inFirst = false;
        void timerEvent(QTimerEvent* e) override
        {
            if (e->timerId() == second) {
                ++secondFires;
                secondInsideFirst += inFirst;
                return;
            }
            if (e->timerId() != first)
                return;
            killTimer(first);
            first = 0;
            inFirst = true;
            QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
            inFirst = false;
        }
    };
    std::atomic<int> fires{-1}, inside{-1};
    std::atomic<long long> roundMs{-1};
    std::thread t([&] {
        Handler h = [](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcA(hwnd, m, w, l); };
        HWND hwnd = makeWindow(&h); // the thread's queue, and with it our dispatcher
        Timers timers;
        timers.first = timers.startTimer(kIntervalMs, Qt::PreciseTimer);
        timers.second = timers.startTimer(kIntervalMs, Qt::PreciseTimer);
        std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs + 50)); // both due
        const auto started = std::chrono::steady_clock::now();
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        roundMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        fires = timers.secondFires;
        inside = timers.secondInsideFirst;
        timers.killTimer(timers.second);
        DestroyWindow(hwnd);
    });
    t.join();
    EXPECT_EQ(inside, 1) << "the inner round fired the second timer";
    // A round slower than the interval may find the second timer due again (a loaded machine).
    if (roundMs < kIntervalMs)
        EXPECT_EQ(fires, 1) << "and the outer round did not fire it again";
}

TEST(QtLoops, SocketNotifiersWorkOnAMailboxThread)
{
    App app;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Event readable;
    std::atomic<char> got{0};
    QSocketNotifier* notifier = nullptr;
    Handler there = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CLEANUP) {
            delete notifier;
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    };
    MailboxThread peer(there, [&] {
        notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            char c = 0;
            if (::read(fds[0], &c, 1) == 1) {
                got = c;
                readable.set();
            }
        });
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_TRUE(readable.wait());
    EXPECT_EQ(got, 'x');
    SendMessageA(peer.hwnd(), WM_CLEANUP, 0, 0);
    peer.stop();
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(QtLoops, TheApplicationLoopServesTheMainThreadsWindows)
{
    // The window exists before the application object: its queue joins the loop when it comes.
    Handler h = [](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PING)
            PostQuitMessage(9);
        return DefWindowProcA(hwnd, m, w, l);
    };
    HWND hwnd = makeWindow(&h);
    App app;
    std::thread([hwnd] { PostMessageA(hwnd, WM_PING, 0, 0); }).join();
    EXPECT_EQ(QCoreApplication::exec(), 9);
    DestroyWindow(hwnd);
}

TEST(QtLoops, ANewApplicationServesWhatWaitedWhenTheOldOneWent)
{
    // A message posted while one application object lives, which goes before its loop ran: the
    // next application object serves it (its pump event went with the old one).
    int pings = 0;
    Handler h = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PING)
            ++pings;
        return DefWindowProcA(hwnd, m, w, l);
    };
    HWND hwnd = makeWindow(&h);
    {
        App first;
        PostMessageA(hwnd, WM_PING, 0, 0);
    }
    EXPECT_EQ(pings, 0);
    App second;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pings == 0 && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(pings, 1);
    // And what comes later too.
    PostMessageA(hwnd, WM_PING, 0, 0);
    while (pings == 1 && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(pings, 2);
    DestroyWindow(hwnd);
}
