// The heap cost of a trace page, one run: 50,000 pages (or the count given as the first argument,
// rounded down to whole channels) made through the tracing API as the long-term storage makes
// them: a thread page "channels" and, under it, a page per channel with its "read", "write",
// "storage" and "cache" pages, five pages a channel. The heap in use (glibc's mallinfo2 over every
// arena: the trace thread's pages and the callers' handles both count) is read:
//   - with every page made and none holding a message;
//   - with what the station adds: a table of three counters in every "cache" page, their values
//     written three times, and one line in every "storage" page;
//   - after one message traced into each page and delivered;
//   - after every handle is released (what the pages left behind).
// Each line gives the growth over the start in MB and in bytes per page.
// No viewer runs (no QApplication): what a viewer keeps for each page is not counted here.
#include "bench/memory.h"
#include "bench/scratch.h"
#include "tracing/pagespace.h"
#include "tracing/tracer.h"
#include "tracing/tracethread.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {

using traceulvo::MainFrame;
using traceulvo::PageSpace;
using traceulvo::TraceThread;

constexpr int kPagesPerChannel = 5;
constexpr int kDeliverEvery = 4096;

TraceThread& tt() { return TraceThread::instance(); }

using benchmemory::heapInUse;

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int channels = std::max(wanted / kPagesPerChannel, 1);
    const int pages = channels * kPagesPerChannel + 1;

    // The trace thread runs before the count starts; the pages keep messages in memory only.
    ulvo::ITracePage* root = ulvo::Tracer::createRootPage(100, "bench root", nullptr);
    if (!root) {
        std::fprintf(stderr, "the trace thread could not be started\n");
        return 1;
    }
    tt().callOnTraceThread([](PageSpace& space, MainFrame&) {
        space.setLogging(true);
        space.setLoggingToFile(false);
    });
    std::vector<ulvo::ITracePage*> handles;
    handles.reserve(static_cast<std::size_t>(pages));
    const QString read = QStringLiteral("read");
    const QString write = QStringLiteral("write");
    const QString storage = QStringLiteral("storage");
    const QString cache = QStringLiteral("cache");
    ::malloc_trim(0);
    const std::size_t base = heapInUse();

    auto report = [&](const char* what) {
        tt().deliverNow();
        const double growth = static_cast<double>(heapInUse()) - static_cast<double>(base);
        std::printf("%-46s growth %8.2f MB  %7.0f bytes/page\n", what, growth / (1024.0 * 1024.0),
                    growth / pages);
        std::fflush(stdout);
    };

    std::printf("%d pages (%d channels of %d pages and their parent)\n", pages, channels, kPagesPerChannel);
    ulvo::ITracePage* manager = ulvo::Tracer::createThreadPage(100, "channels", nullptr);
    handles.push_back(manager);
    for (int c = 0; c < channels; ++c) {
        ulvo::ITracePage* channel = manager->createPage(100, QString::number(1 + c), nullptr);
        handles.push_back(channel);
        handles.push_back(channel->createPage(1000, read, nullptr));
        handles.push_back(channel->createPage(1000, write, nullptr));
        handles.push_back(channel->createPage(500, storage, nullptr));
        handles.push_back(channel->createPage(500, cache, nullptr));
    }
    report("made, no message");

    // As the station has them: a table of three counters in each "cache" page, written now and
    // then, and one line in each "storage" page.
    const QStringList counters{QStringLiteral("blocks"), QStringLiteral("add"), QStringLiteral("del")};
    std::vector<ulvo::ITraceTable*> tables;
    tables.reserve(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        ulvo::ITracePage* channelCache = handles[static_cast<std::size_t>(1 + c * kPagesPerChannel + 4)];
        ulvo::ITracePage* channelStorage = handles[static_cast<std::size_t>(1 + c * kPagesPerChannel + 3)];
        ulvo::ITraceTable* table = channelCache->createTable(counters.size());
        for (int i = 0; i < counters.size(); ++i)
            table->setItemName(i, counters.at(i));
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < counters.size(); ++i)
                table->setItemValue(i, round * 5 + i, 0);
        tables.push_back(table);
        channelStorage->trace(QStringLiteral("data storage for channel %1 created").arg(100000 + c),
                              ulvo::TraceColor(0x0080FF80));
        if ((c + 1) % (kDeliverEvery / 8) == 0)
            tt().deliverNow();
    }
    report("the station's: tables, a line in each storage");
    for (ulvo::ITraceTable* table : tables)
        table->release();
    tables.clear();

    int traced = 0;
    for (ulvo::ITracePage* page : handles) {
        page->trace("channel opened, gid=17 type=S", ulvo::TraceColor(0x0080FF80));
        if (++traced % kDeliverEvery == 0)
            tt().deliverNow();
    }
    report("one message each");

    for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        (*it)->release();
    handles.clear();
    report("released");

    root->release();
    return 0;
}
