// The child of the crash test: writes points through channels (analog with the filter off, stock,
// logical), prints "S" when it starts writing and one line per finished flush:
//     F <last flushed index of channel 0> <... of channel 1> ...
// Point i of channel c: time T0 + i s, value c * 1,000,000 + i, state 1 + (i / 100) % 3.
//
//     lgst_crash_writer <root> <seed> <from0> <from1> ...   writes from the given indexes on
//     lgst_crash_writer <root> check                          opens every channel and closes it
#include "lgst/processing/channels/lgst_channel.h"
#include "lgst/processing/operations/lgst_operation_write.h"
#include "lgst/storage/lgst_storage_manager.h"
#include "platform/win/time.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace norvane::lgst;

namespace {

constexpr int kChannels = 3;
const char* const kTypes[kChannels] = {"A", "S", "L"};

class quiet_manager : public channel::lgst_channel_manager_iif {
public:
    bool send(std::unique_ptr<communication::lgst_task>) override { return true; }
    ulvo::ITracePage* trace_page() override { return nullptr; }
    void channel_started(std::uint32_t) override {}
    void channel_finished(std::uint32_t) override {}
    void channel_notify(std::uint32_t) override {}
    QThreadPool* read_pool() override { return &pool; }
    QThreadPool* write_pool() override { return nullptr; }
    QThreadPool pool;
};

std::int64_t t0()
{
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 5;
    st.wDay = 1;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return static_cast<std::int64_t>(win::fileTimeTicks(ft));
}

std::string points(int c, long long from, long long n)
{
    std::string out(static_cast<std::size_t>(n) * 14, '\0');
    for (long long k = 0; k < n; ++k) {
        const long long i = from + k;
        char* p = out.data() + k * 14;
        const std::int64_t t = t0() + i * 10000000LL;
        const float v = static_cast<float>(c * 1000000 + i);
        std::memcpy(p, &t, 8);
        std::memcpy(p + 8, &v, 4);
        p[12] = static_cast<char>(1 + (i / 100) % 3);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    storage::set_storage_root(QString::fromLocal8Bit(argv[1]));
    // A descriptor budget below the channels' files: every write closes its pair through the
    // close queue.
    if (const char* budget = std::getenv("LGST_CRASH_WRITER_BUDGET"))
        storage::set_storage_file_budget(std::atoi(budget));
    operation::global_data_filter() = 0;
    quiet_manager manager;
    std::vector<channel_config> configs(kChannels);
    std::vector<std::unique_ptr<channel::lgst_channel>> channels;
    for (int c = 0; c < kChannels; ++c) {
        configs[c].gid = static_cast<std::uint32_t>((c + 1) << 16 | 3);
        configs[c].type = QString::fromLatin1(kTypes[c]);
        channels.push_back(std::make_unique<channel::lgst_channel>(&configs[c], &manager));
    }
    if (std::strcmp(argv[2], "check") == 0) {
        channels.clear();
        storage::lgst_storage_manager::destroy();
        return 0;
    }
    if (argc < 3 + kChannels)
        return 2;
    std::mt19937 random(static_cast<unsigned>(std::atoll(argv[2])));
    std::vector<long long> next(kChannels);
    for (int c = 0; c < kChannels; ++c)
        next[c] = std::atoll(argv[3 + c]);
    // The test kills at random moments of the writing, counted from here: a slow start (a loaded
    // machine, a sanitizer) would otherwise eat every round.
    std::printf("S\n");
    std::fflush(stdout);
    for (;;) {
        for (int c = 0; c < kChannels; ++c) {
            const long long n = 1 + random() % 60;
            const std::string bytes = points(c, next[c], n);
            auto task = std::make_unique<communication::lgst_task>(
                std::size_t(9), "cmd=write", bytes.size(), bytes.data(), std::size_t(0), nullptr);
            channels[c]->put(std::move(task));
            channels[c]->run();
            next[c] += n;
        }
        // Paced, so the files stay small enough for fifty rounds of full checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (random() % 4 == 0) {
            if (storage::lgst_storage_manager::instance()->flush_all()) {
                std::printf("F");
                for (int c = 0; c < kChannels; ++c)
                    std::printf(" %lld", next[c] - 1);
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
}
