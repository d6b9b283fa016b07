// The cost of a trace call as a caller sees it, and how many messages a second reach the log
// file from four threads, beside spdlog's asynchronous file logger doing the same work in the
// same run (a 55-character message, one line per message with time, process, thread and source,
// queues of 65536 records).
//
// Per-call costs are timed in batches of 4096 calls; between batches, with the timer stopped,
// the trace thread (or spdlog's worker) catches up, so neither queue is ever full and no call
// blocks or drops. The throughput runs time four threads tracing 100000 messages each until the
// last line is in the file: items per second are lines written per second; the tracer drops what
// does not fit its queue (counted, "dropped"), spdlog's callers block until it fits, so the
// tracer's figure is lines written, not messages offered.
#include "bench/scratch.h"
#include "tracing/pagespace.h"
#include "tracing/tracer.h"
#include "tracing/tracethread.h"

#include "platform/win/envnames.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using traceulvo::MainFrame;
using traceulvo::PageSpace;
using traceulvo::TraceThread;

constexpr char kText[] = "Value of parameter 17 changed to 42.5 at station Alpha";
constexpr int kBatch = 4096;
constexpr int kThreads = 4;
constexpr int kPerThread = 100000;
constexpr std::size_t kQueue = 65536;

std::string g_root;

TraceThread& tt() { return TraceThread::instance(); }

void setTracing(bool logging, bool toFile)
{
    tt().callOnTraceThread([&](PageSpace& space, MainFrame&) {
        space.setLogging(logging);
        space.setLoggingToFile(toFile);
    });
}

// Messages taken by the trace thread's top-level pages so far, their lines written to the log file
// (flushed, as spdlog's side is when its worker has written everything).
std::uint64_t deliveredMessages()
{
    std::uint64_t total = 0;
    tt().callOnTraceThread([&](PageSpace& space, MainFrame&) {
        space.deliverPending();
        space.flushLogFile();
        for (const auto& page : space.pages())
            total += page->addedCount();
    });
    return total;
}

// An asynchronous file logger on a worker of its own; the worker is joined, after writing
// everything queued, when the last owner of the pool lets it go.
struct SpdlogFile {
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;

    explicit SpdlogFile(const std::string& name)
        : pool(std::make_shared<spdlog::details::thread_pool>(kQueue, 1))
    {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            g_root + "/spdlog_" + name + ".log", true);
        logger = std::make_shared<spdlog::async_logger>(name, sink, pool,
                                                        spdlog::async_overflow_policy::block);
        logger->set_pattern("%Y.%m.%d %H:%M:%S.%e; pid=[%P]; tid=[%t]; \"%n\"; %v;");
    }
    void waitUntilWritten()
    {
        while (pool->queue_size() != 0)
            std::this_thread::yield();
    }
    void close()
    {
        logger.reset();
        pool.reset();
    }
};

std::unique_ptr<SpdlogFile> g_spdlog;

// ---- one call, logging off

void BM_TraceCall_LoggingOff(benchmark::State& state)
{
    setTracing(false, false);
    for (auto _ : state)
        ulvo::TracerCommonPage::info(kText);
    setTracing(true, false);
}
BENCHMARK(BM_TraceCall_LoggingOff);

void BM_Spdlog_LevelOff(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_spdlog->logger->set_level(spdlog::level::off);
    for (auto _ : state)
        g_spdlog->logger->info(kText);
    if (state.thread_index() == 0)
        g_spdlog->logger->set_level(spdlog::level::info);
}
BENCHMARK(BM_Spdlog_LevelOff);

// ---- one call, logging to file

void BM_TraceCall_ToFile(benchmark::State& state)
{
    if (state.thread_index() == 0)
        setTracing(true, true);
    int n = 0;
    for (auto _ : state) {
        ulvo::TracerCommonPage::info(kText);
        if (++n == kBatch) {
            n = 0;
            state.PauseTiming();
            tt().deliverNow();
            state.ResumeTiming();
        }
    }
    if (state.thread_index() == 0)
        setTracing(true, false);
}
BENCHMARK(BM_TraceCall_ToFile)->Threads(1)->Threads(4);

void BM_TraceCall_ToFile_ThreadPage(benchmark::State& state)
{
    if (state.thread_index() == 0)
        setTracing(true, true);
    ulvo::ITracePage* page = ulvo::Tracer::createThreadPage(15000, "bench", nullptr);
    int n = 0;
    for (auto _ : state) {
        ulvo::TracerThreadPage::info(kText);
        if (++n == kBatch) {
            n = 0;
            state.PauseTiming();
            tt().deliverNow();
            state.ResumeTiming();
        }
    }
    page->release();
    if (state.thread_index() == 0)
        setTracing(true, false);
}
BENCHMARK(BM_TraceCall_ToFile_ThreadPage)->Threads(1)->Threads(4);

void BM_Spdlog_Async_ToFile(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        g_spdlog->logger->info(kText);
        if (++n == kBatch) {
            n = 0;
            state.PauseTiming();
            g_spdlog->waitUntilWritten();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_Spdlog_Async_ToFile)->Threads(1)->Threads(4);

// ---- messages per second from four threads, until the last one is in the file

void BM_Throughput_Tracer_4Threads(benchmark::State& state)
{
    setTracing(true, true);
    std::uint64_t delivered = 0;
    for (auto _ : state) {
        const std::uint64_t before = deliveredMessages();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < kPerThread; ++i)
                    ulvo::TracerCommonPage::info(kText);
            });
        }
        for (std::thread& t : threads)
            t.join();
        delivered += deliveredMessages() - before;
    }
    setTracing(true, false);
    const std::uint64_t offered = static_cast<std::uint64_t>(state.iterations()) * kThreads * kPerThread;
    state.SetItemsProcessed(static_cast<int64_t>(delivered));
    // Messages dropped at the full queue, a burst of 400000 on average.
    state.counters["dropped"] =
        benchmark::Counter(static_cast<double>(offered - delivered), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Throughput_Tracer_4Threads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Throughput_Spdlog_4Threads(benchmark::State& state)
{
    for (auto _ : state) {
        SpdlogFile file("throughput");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&file] {
                for (int i = 0; i < kPerThread; ++i)
                    file.logger->info(kText);
            });
        }
        for (std::thread& t : threads)
            t.join();
        file.close(); // joins the worker once the queue is written
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_Throughput_Spdlog_4Threads)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Registry and log files go to a folder of this run, never to the user's own.
    benchscratch::Folder scratch;
    g_root = scratch.path();
    ::setenv(win::env::kLogDir, g_root.c_str(), 1);

    // A root page keeps the trace thread for the whole run.
    ulvo::ITracePage* root = ulvo::Tracer::createRootPage(100, "bench root", nullptr);
    g_spdlog = std::make_unique<SpdlogFile>("calls");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_spdlog->close();
    root->release();
    return 0;
}
