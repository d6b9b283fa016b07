// The connection handlers' event dispatcher on a thread of its own: timers, socket notifiers,
// events posted from other threads, quitting, and a local event loop run from inside an event,
// as the forwarding of the static file controller and the REST controller's waits run one.
#include "web/http/polldispatcher_p.h"
#include "tests/support/eventually.h"
#include "web/http/httpconnectionhandler.h"
#include "web/http/httprequesthandler.h"
#include "web/tests/webtesting.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

using testsupport::eventually;

namespace {

// A thread whose loop runs on the dispatcher; `body` runs in it once the loop runs, and what it
// makes with the scope object as parent goes when the loop has ended.
class DispatcherThread : public QThread {
public:
    explicit DispatcherThread(std::function<void(QObject*)> body) : m_body(std::move(body))
    {
        setEventDispatcher(new PollDispatcher);
    }
    ~DispatcherThread() override
    {
        quit();
        wait(10000);
    }

protected:
    void run() override
    {
        auto* scope = new QObject;
        QTimer::singleShot(0, scope, [this, scope] { m_body(scope); });
        exec();
        delete scope;
    }

private:
    std::function<void(QObject*)> m_body;
};

TEST(PollDispatcherTest, TheHandlerThreadsRunOnIt)
{
    webtesting::application();
    HttpRequestHandler requests;
    HttpConnectionHandler handler(&requests, nullptr);
    std::atomic<bool> ours{false};
    // The handler lives on its own thread: a call to it runs there.
    QMetaObject::invokeMethod(
        &handler, [&] { ours = dynamic_cast<PollDispatcher*>(QThread::currentThread()->eventDispatcher()) != nullptr; },
        Qt::BlockingQueuedConnection);
    EXPECT_TRUE(ours.load()) << "a connection handler's thread runs its loop on the poll dispatcher";
}

TEST(PollDispatcherTest, TimersFireNotBeforeTheirIntervalAndRepeatUntilStopped)
{
    webtesting::application();
    std::atomic<int> ticks{0};
    std::atomic<qint64> firstAfter{-1};
    std::atomic<int> singleShots{0};
    std::atomic<int> remaining{-2};
    std::atomic<int> sinceStart{-1};
    std::atomic<bool> stopped{false};
    QElapsedTimer clock;
    DispatcherThread thread([&](QObject* scope) {
        clock.start();
        auto* repeating = new QTimer(scope);
        repeating->setInterval(20);
        QObject::connect(repeating, &QTimer::timeout, [&, repeating] {
            if (ticks.fetch_add(1) == 0)
                firstAfter = clock.elapsed();
            if (ticks.load() == 5) {
                repeating->stop();
                stopped = true;
            }
        });
        repeating->start();
        auto* longOne = new QTimer(scope);
        longOne->setSingleShot(true);
        QElapsedTimer started;
        started.start();
        longOne->start(60000);
        remaining = longOne->remainingTime();
        sinceStart = int(started.elapsed()); // a loaded machine may stop the thread in between
        QTimer::singleShot(30, [&] { ++singleShots; });
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return stopped.load(); })) << "a repeating timer fires again and again";
    EXPECT_GE(firstAfter.load(), 19) << "no timer fires before its interval";
    EXPECT_TRUE(eventually([&] { return singleShots.load() == 1; }));
    QThread::msleep(100);
    EXPECT_EQ(ticks.load(), 5) << "a stopped timer fires no more";
    EXPECT_EQ(singleShots.load(), 1) << "a single shot fires once";
    EXPECT_GE(remaining.load() + sinceStart.load(), 59999) << "the remaining time of a running timer";
    EXPECT_LE(remaining.load(), 60000);
}

TEST(PollDispatcherTest, ATimerRestartedBeforeItFiresWaitsItsWholeIntervalAgain)
{
    // The read timer of a handler is restarted at every request: a client that keeps asking never
    // sees it fire, one that stops does after the interval.
    webtesting::application();
    std::atomic<int> before{-1}, after{-1};
    std::atomic<int> fired{0};
    std::atomic<qint64> firedAfter{-1};
    QElapsedTimer restarted; // used on the thread only
    DispatcherThread thread([&](QObject* scope) {
        auto* timer = new QTimer(scope);
        timer->setSingleShot(true);
        timer->start(60000);
        QThread::msleep(500);
        before = timer->remainingTime();
        timer->stop();
        timer->start(60000);
        after = timer->remainingTime();
        // Restarted once more with a short interval, then left alone.
        QObject::connect(timer, &QTimer::timeout, [&] {
            ++fired;
            firedAfter = restarted.elapsed();
        });
        restarted.start();
        timer->start(80);
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return fired.load() == 1; })) << "it fires once left alone";
    EXPECT_LE(before.load(), 59500) << "its time ran down";
    EXPECT_GT(after.load(), before.load()) << "a restart gives it its whole interval again";
    EXPECT_GE(firedAfter.load(), 79) << "no sooner than its interval after the last restart";
    QThread::msleep(200);
    EXPECT_EQ(fired.load(), 1) << "a single shot fires once";
}

TEST(PollDispatcherTest, EventsPostedFromOtherThreadsWakeTheThread)
{
    webtesting::application();
    std::atomic<int> delivered{0};
    QPointer<QObject> receiver;
    std::atomic<bool> ready{false};
    DispatcherThread thread([&](QObject* scope) {
        receiver = new QObject(scope);
        ready = true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    QObject* target = receiver.data();
    // The thread sleeps in poll() without timers: only the wake-up can bring these in.
    for (int i = 0; i < 200; ++i) {
        QMetaObject::invokeMethod(target, [&] { ++delivered; }, Qt::QueuedConnection);
        if (i % 50 == 0)
            QThread::msleep(20);
    }
    EXPECT_TRUE(eventually([&] { return delivered.load() == 200; })) << "delivered " << delivered.load() << " of 200";
    // Several threads at once.
    std::vector<std::unique_ptr<QThread>> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back(QThread::create([&, target] {
            for (int i = 0; i < 500; ++i)
                QMetaObject::invokeMethod(target, [&] { ++delivered; }, Qt::QueuedConnection);
        }));
        posters.back()->start();
    }
    for (auto& poster : posters)
        poster->wait();
    EXPECT_TRUE(eventually([&] { return delivered.load() == 2200; })) << "delivered " << delivered.load() << " of 2200";
    QMetaObject::invokeMethod(target, [target] { delete target; }, Qt::QueuedConnection);
}

TEST(PollDispatcherTest, QuitFromAnotherThreadEndsTheLoopThatWaits)
{
    webtesting::application();
    std::atomic<bool> running{false};
    DispatcherThread thread([&](QObject*) { running = true; });
    thread.start();
    ASSERT_TRUE(eventually([&] { return running.load(); }));
    QThread::msleep(50); // asleep in poll() now, with no timer to wake it
    thread.quit();
    EXPECT_TRUE(thread.wait(30000)) << "the loop ends on quit";
}

TEST(PollDispatcherTest, SocketNotifiersFireWhileDataWaitsAndNotWhenDisabled)
{
    webtesting::application();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<int> bytes{0};
    std::atomic<bool> ready{false};
    QPointer<QSocketNotifier> readNotifier;
    DispatcherThread thread([&](QObject* scope) {
        auto* reader = new QSocketNotifier(pair[0], QSocketNotifier::Read, scope);
        auto* writer = new QSocketNotifier(pair[0], QSocketNotifier::Write, scope);
        QObject::connect(reader, &QSocketNotifier::activated, [&] {
            char buffer[64];
            const ssize_t got = ::read(pair[0], buffer, sizeof buffer);
            if (got > 0)
                bytes += int(got);
            ++reads;
        });
        // A writable socket notifies at once; disabled in its own activation, as a socket does
        // once its bytes are out.
        QObject::connect(writer, &QSocketNotifier::activated, [&, writer] {
            ++writes;
            writer->setEnabled(false);
        });
        readNotifier = reader;
        ready = true;
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    ASSERT_TRUE(eventually([&] { return writes.load() == 1; })) << "a write notifier fires when the socket takes bytes";
    EXPECT_EQ(reads.load(), 0) << "no read notification without data";
    ASSERT_EQ(::write(pair[1], "hello", 5), 5);
    ASSERT_TRUE(eventually([&] { return bytes.load() == 5; })) << "a read notifier fires when bytes wait";
    QSocketNotifier* reader = readNotifier.data();
    QMetaObject::invokeMethod(reader, [reader] { reader->setEnabled(false); }, Qt::BlockingQueuedConnection);
    const int before = reads.load();
    ASSERT_EQ(::write(pair[1], "again", 5), 5);
    QThread::msleep(100);
    EXPECT_EQ(reads.load(), before) << "a disabled notifier does not fire";
    QMetaObject::invokeMethod(reader, [reader] { reader->setEnabled(true); }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(eventually([&] { return bytes.load() == 10; })) << "enabled again, it fires for what waits";
    EXPECT_EQ(writes.load(), 1);
    // A closed peer is a read notification too (the socket then reads its end).
    ::close(pair[1]);
    const int beforeClose = reads.load();
    EXPECT_TRUE(eventually([&] { return reads.load() > beforeClose; }));
    QMetaObject::invokeMethod(reader, [reader] { delete reader; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    ::close(pair[0]);
}

TEST(PollDispatcherTest, ALocalEventLoopInsideAnEventServesSocketsTimersAndPostedEvents)
{
    // What a handler does when a controller waits for a reply (forwarding, the REST controller):
    // a QEventLoop runs inside the socket's readyRead, with its own timer and its own socket.
    webtesting::application();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    std::atomic<bool> answered{false};
    std::atomic<bool> timedOut{false};
    std::atomic<int> posted{0};
    std::atomic<bool> deferredDeletedInside{false};
    std::atomic<bool> deferredDeletedAfter{false};
    std::atomic<bool> outerTimerFiredInside{false};
    std::atomic<bool> done{false};
    QPointer<QObject> postTarget;
    std::atomic<bool> inside{false};
    DispatcherThread thread([&](QObject* scope) {
        auto* outer = new QTimer(scope);
        outer->setSingleShot(true);
        QObject::connect(outer, &QTimer::timeout, [&] {
            if (inside.load())
                outerTimerFiredInside = true;
        });
        auto* trigger = new QTimer(scope);
        trigger->setSingleShot(true);
        QObject::connect(trigger, &QTimer::timeout, [&, outer] {
            inside = true;
            // Due while the local loop runs (it waits for an answer sent 60 ms after the question).
            outer->start(30);
            auto* doomed = new QObject;
            QObject::connect(doomed, &QObject::destroyed, [&] {
                if (inside)
                    deferredDeletedInside = true;
                else
                    deferredDeletedAfter = true;
            });
            doomed->deleteLater();
            QTcpSocket client;
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
                timedOut = true;
                loop.quit();
            });
            QObject::connect(&client, &QTcpSocket::readyRead, &loop, [&] {
                if (client.readAll().contains("pong"))
                    answered = true;
                if (answered && posted.load() > 0)
                    loop.quit();
            });
            QObject::connect(&client, &QTcpSocket::connected, &loop, [&] { client.write("ping"); });
            postTarget = &limit;
            limit.start(5000);
            client.connectToHost(QHostAddress::LocalHost, port);
            loop.exec();
            inside = false;
            done = true;
        });
        trigger->start(0);
    });
    thread.start();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(eventually([&] { return !postTarget.isNull(); }));
    QObject* target = postTarget.data();
    QMetaObject::invokeMethod(target, [&] { ++posted; }, Qt::QueuedConnection);
    ASSERT_TRUE(peer->waitForReadyRead(5000));
    EXPECT_EQ(peer->readAll(), QByteArray("ping"));
    QThread::msleep(60); // the outer loop's timer is due meanwhile
    peer->write("pong");
    peer->flush();
    ASSERT_TRUE(eventually([&] { return done.load(); })) << "the local loop ends";
    EXPECT_TRUE(answered.load()) << "the local loop served its socket";
    EXPECT_FALSE(timedOut.load());
    EXPECT_EQ(posted.load(), 1) << "and an event posted from another thread";
    EXPECT_TRUE(outerTimerFiredInside.load()) << "a timer of the outer loop fires inside the local one";
    EXPECT_TRUE(eventually([&] { return deferredDeletedAfter.load(); }))
        << "an object deleted later from inside the local loop goes once that loop has ended";
    EXPECT_FALSE(deferredDeletedInside.load());
}

TEST(PollDispatcherTest, ATimerDoesNotFireAgainInsideItsOwnEvent)
{
    webtesting::application();
    std::atomic<int> depth{0};
    std::atomic<int> deepest{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> done{false};
    DispatcherThread thread([&](QObject* scope) {
        auto* timer = new QTimer(scope);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            const int now = ++depth;
            deepest = std::max(deepest.load(), now);
            if (++ticks == 1) {
                // A local loop longer than many intervals of the timer.
                QEventLoop loop;
                QTimer::singleShot(60, &loop, &QEventLoop::quit);
                loop.exec();
            } else if (ticks.load() >= 3) {
                timer->stop();
                done = true;
            }
            --depth;
        });
        timer->start();
    });
    thread.start();
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_EQ(deepest.load(), 1) << "the timer's event never runs inside itself";
}

} // namespace
