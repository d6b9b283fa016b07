// Costs on the trace thread: a message reaching a full page (drop the oldest, tell the views),
// a log line (format, write, flush), a model's notification, and a message record with its local
// time stamp.
#include "bench/scratch.h"
#include "tracing/logger.h"
#include "tracing/modelhost.h"
#include "tracing/notifications.h"
#include "tracing/pagemodel.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace traceulvo;

// Its hooks are empty and logsToFile() answers false, so a page timed on this host is charged for
// no log file and no live list kept by the host.
class QuietHost final : public ModelHost {
public:
    void addLivePage(PageModel*) override {}
    void removeLivePage(PageModel*) override {}
    void addLiveTable(TableModel*) override {}
    void removeLiveTable(TableModel*) override {}
    void notifySpace(mvc::MvcCommand&) override {}
    bool logsToFile() const override { return false; }
    void writeLogLine(DWORD, const QString&, const QString&) override {}
};

// Lives on the benchmark's stack: AddRef and Release answer a constant 1 and delete nothing, so
// the scope that declares a view must also detach it.
class CountingView final : public IObserver {
public:
    // The comma expression first clears *out, then answers false, so `out` must not be null.
    bool QueryGuid(const GUID&, void** out) override { return *out = nullptr, false; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject*, IMessage* message) override { benchmark::DoNotOptimize(message); ++seen; }
    long seen = 0;
};

void BM_MessageIntoFullPage(benchmark::State& state)
{
    QuietHost host;
    // Declared after `host`, which it refers to, so this handle is let go before the host is
    // destroyed.
    SmartPtr<PageModel> page = new PageModel(host, 15000, nullptr, QStringLiteral("Page"), 0, 1);
    CountingView view;
    page->Attach(&view);
    const QString text = QStringLiteral("Value of parameter 17 changed to 42.5 at station Alpha");
    // Fills the page to its 15000 messages untimed, so the first timed message already meets a
    // full page.
    for (int i = 0; i < 15000; ++i)
        page->addMessage(std::make_unique<MsgReport>(text, 0, page.get(), ulvo::TraceColor{}));
    // The timed part includes allocating the record as well as adding it.
    for (auto _ : state)
        page->addMessage(std::make_unique<MsgReport>(text, 0, page.get(), ulvo::TraceColor{}));
    // `view` is destroyed before `page`, so it must leave the page's observers first.
    page->Detach(&view);
}
BENCHMARK(BM_MessageIntoFullPage);

void BM_MessageRecordWithLocalStamp(benchmark::State& state)
{
    const QString text = QStringLiteral("Value of parameter 17 changed to 42.5 at station Alpha");
    for (auto _ : state) {
        // A new record on the stack each pass: no heap allocation for the object itself, and no
        // stamp carried over from an earlier pass.
        MsgReport m(text, nullptr, ulvo::TraceColor{});
        benchmark::DoNotOptimize(m.time());
    }
}
BENCHMARK(BM_MessageRecordWithLocalStamp);

void BM_FormatLogLine(benchmark::State& state)
{
    const QString source = QString::fromUtf8("Станция\\Опрос");
    const QString text = QString::fromUtf8("Значение параметра 17 изменилось: 42.5");
    // Fixed time and ids keep the clock and system calls for them out of the call's arguments.
    for (auto _ : state)
        benchmark::DoNotOptimize(Logger::formatLine(133'000'000'000'000'000LL, 4242, 4243, source, text));
}
BENCHMARK(BM_FormatLogLine);

void BM_WriteLogLine(benchmark::State& state)
{
    QTemporaryDir dir;
    // Declared after `dir`, so the logger is gone before the temporary folder is removed.
    Logger logger(dir.path(), QStringLiteral("bench"));
    const QString source = QString::fromUtf8("Станция\\Опрос");
    const QString text = QString::fromUtf8("Значение параметра 17 изменилось: 42.5");
    for (auto _ : state)
        logger.write(4243, source, text);
}
BENCHMARK(BM_WriteLogLine);

void BM_NotifyFourViews(benchmark::State& state)
{
    mvc::MvcModel model;
    CountingView views[4];
    for (CountingView& v : views)
        model.Attach(&v);
    for (auto _ : state) {
        // Built inside the loop, so its construction is timed too; it lives only until the pass
        // ends, and a view must not keep the pointer.
        NotifyPageUpdate update(5);
        model.Notify(nullptr, &update);
    }
    for (CountingView& v : views)
        model.Detach(&v);
}
BENCHMARK(BM_NotifyFourViews);

} // namespace

ULVO_BENCHMARK_MAIN()
