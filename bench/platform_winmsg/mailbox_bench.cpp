// Mailbox against Qt queued calls: one thread hands work to another and learns that it is done.
// Both sides use the same completion signal (a semaphore), so the figures differ only by the
// hand-over: PostMessage/SendMessage to a window of a message-loop thread, PostMessage to a
// window of a thread running Qt's own loop, and QMetaObject::invokeMethod to a QObject of a
// QThread (queued and blocking-queued).
#include "bench/scratch.h"
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_WORK = WM_USER + 1;
constexpr int kBatch = 1000;

using Clock = std::chrono::steady_clock;

// What the receiving side does per item: count, and tell the sender when `target` is reached.
struct Sink {
    std::atomic<long> count{0};
    long target = 1;
    std::atomic<Clock::rep> handledAt{0};
    std::binary_semaphore done{0};

    void handle(WPARAM value)
    {
        benchmark::DoNotOptimize(value);
        handledAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        if (count.fetch_add(1, std::memory_order_relaxed) + 1 == target) {
            count.store(0, std::memory_order_relaxed);
            done.release();
        }
    }
};

Sink* g_sink = nullptr;

LRESULT CALLBACK sinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WORK) {
        g_sink->handle(wParam);
        return static_cast<LRESULT>(wParam) + 1;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND makeSinkWindow()
{
    static const ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = sinkProc;
        wc.lpszClassName = "UlvoBenchSink";
        return RegisterClassExA(&wc);
    }();
    (void)atom;
    return CreateWindowExA(0, "UlvoBenchSink", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// A thread in a GetMessage loop with one window.
class MailboxThread {
public:
    MailboxThread()
    {
        std::promise<HWND> made;
        thread_ = std::thread([&made] {
            made.set_value(makeSinkWindow());
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0)
                DispatchMessageA(&m);
        });
        hwnd_ = made.get_future().get();
        tid_ = GetWindowThreadProcessId(hwnd_, nullptr);
    }
    ~MailboxThread()
    {
        PostThreadMessageA(tid_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD tid_ = 0;
};

// A QThread running Qt's event loop, with a QObject for queued calls and a window of its own.
class QtThread {
public:
    QtThread()
    {
        thread_.start();
        object_.moveToThread(&thread_);
        std::promise<HWND> made;
        QMetaObject::invokeMethod(&object_, [&made] { made.set_value(makeSinkWindow()); }, Qt::QueuedConnection);
        hwnd_ = made.get_future().get();
    }
    ~QtThread()
    {
        QMetaObject::invokeMethod(&object_, [this] { DestroyWindow(hwnd_); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QObject* object() { return &object_; }
    HWND hwnd() const { return hwnd_; }

private:
    QThread thread_;
    QObject object_;
    HWND hwnd_ = nullptr;
};

// The mean time of a run on a busy machine is mostly scheduling outliers; the median time from
// the post to the handler ("p50_ns") is the figure to compare.
void reportMedian(benchmark::State& state, std::vector<Clock::rep>& samples)
{
    if (samples.empty())
        return;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    state.counters["p50_ns"] = static_cast<double>(samples[samples.size() / 2]);
}

void runLatency(benchmark::State& state, const std::function<void(WPARAM)>& post)
{
    Sink sink;
    g_sink = &sink;
    std::vector<Clock::rep> samples;
    WPARAM i = 0;
    for (auto _ : state) {
        const auto start = Clock::now().time_since_epoch().count();
        post(i++);
        sink.done.acquire();
        samples.push_back(sink.handledAt.load(std::memory_order_relaxed) - start);
    }
    reportMedian(state, samples);
    g_sink = nullptr;
}

void runThroughput(benchmark::State& state, const std::function<void(WPARAM)>& post)
{
    Sink sink;
    sink.target = kBatch;
    g_sink = &sink;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            post(static_cast<WPARAM>(i));
        sink.done.acquire();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    g_sink = nullptr;
}

void BM_PostMessage_Latency(benchmark::State& state)
{
    MailboxThread peer;
    runLatency(state, [hwnd = peer.hwnd()](WPARAM i) { PostMessageA(hwnd, WM_WORK, i, 0); });
}

void BM_PostMessageToQtThread_Latency(benchmark::State& state)
{
    QtThread peer;
    runLatency(state, [hwnd = peer.hwnd()](WPARAM i) { PostMessageA(hwnd, WM_WORK, i, 0); });
}

void BM_QtQueuedCall_Latency(benchmark::State& state)
{
    QtThread peer;
    runLatency(state, [o = peer.object()](WPARAM i) {
        QMetaObject::invokeMethod(o, [i] { g_sink->handle(i); }, Qt::QueuedConnection);
    });
}

void BM_PostMessage_Throughput(benchmark::State& state)
{
    MailboxThread peer;
    runThroughput(state, [hwnd = peer.hwnd()](WPARAM i) { PostMessageA(hwnd, WM_WORK, i, 0); });
}

void BM_PostMessageToQtThread_Throughput(benchmark::State& state)
{
    QtThread peer;
    runThroughput(state, [hwnd = peer.hwnd()](WPARAM i) { PostMessageA(hwnd, WM_WORK, i, 0); });
}

void BM_QtQueuedCall_Throughput(benchmark::State& state)
{
    QtThread peer;
    runThroughput(state, [o = peer.object()](WPARAM i) {
        QMetaObject::invokeMethod(o, [i] { g_sink->handle(i); }, Qt::QueuedConnection);
    });
}

// Round trips that wait for the result.
void BM_SendMessage_RoundTrip(benchmark::State& state)
{
    MailboxThread peer;
    Sink sink;
    g_sink = &sink;
    std::vector<Clock::rep> samples;
    WPARAM i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(SendMessageA(peer.hwnd(), WM_WORK, i++, 0));
        samples.push_back((Clock::now() - start).count());
    }
    reportMedian(state, samples);
    g_sink = nullptr;
}

void BM_QtBlockingQueuedCall_RoundTrip(benchmark::State& state)
{
    QtThread peer;
    Sink sink;
    g_sink = &sink;
    std::vector<Clock::rep> samples;
    WPARAM i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        LRESULT r = 0;
        QMetaObject::invokeMethod(peer.object(), [&r, i] {
            g_sink->handle(i);
            r = static_cast<LRESULT>(i) + 1;
        }, Qt::BlockingQueuedConnection);
        benchmark::DoNotOptimize(r);
        samples.push_back((Clock::now() - start).count());
        ++i;
    }
    reportMedian(state, samples);
    g_sink = nullptr;
}

BENCHMARK(BM_PostMessage_Latency)->UseRealTime();
BENCHMARK(BM_PostMessageToQtThread_Latency)->UseRealTime();
BENCHMARK(BM_QtQueuedCall_Latency)->UseRealTime();
BENCHMARK(BM_PostMessage_Throughput)->UseRealTime();
BENCHMARK(BM_PostMessageToQtThread_Throughput)->UseRealTime();
BENCHMARK(BM_QtQueuedCall_Throughput)->UseRealTime();
BENCHMARK(BM_SendMessage_RoundTrip)->UseRealTime();
BENCHMARK(BM_QtBlockingQueuedCall_RoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    // Qt delivers queued calls only while an application object exists.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
